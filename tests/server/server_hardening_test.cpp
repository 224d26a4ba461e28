// tarvel-server as a child process under hostile clients, over loopback: a
// ping flood from a client that never reads, a client that pipelines
// thousands of requests, password guessing from many connections, half a
// frame and silence, damaged or read-only databases, a port in use. Each test
// is bounded in count and in time; the figures a test sees are recorded as
// test properties (and printed), never asserted against the clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/messages.h"
#include "server_process.h"
#include "wire_client.h"

namespace {

using namespace wiretest;
using namespace std::chrono_literals;

template <std::size_t N>
void Put(char (&field)[N], const std::string& text) {
  ASSERT_LT(text.size(), N);
  std::memcpy(field, text.data(), text.size());
  field[text.size()] = '\0';
}

long StatusKiB(pid_t pid, const char* field) {
  const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find(field);
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + std::strlen(field));
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

class ServerHardeningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Under AddressSanitizer freed memory waits in a quarantine of up to
    // 256 MiB, which would hide whether the server gives memory back.
    const char* asan = std::getenv("ASAN_OPTIONS");
    server_.SetEnv("ASAN_OPTIONS", std::string(asan ? asan : "") + ":quarantine_size_mb=4");
  }
  void TearDown() override {
    if (server_.Running()) {
      EXPECT_EQ(server_.Stop(), 0);
    }
    const std::string log = server_.Log();
    EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
    EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
  }

  std::unique_ptr<WireClient> Client(const char* from = "127.0.0.1", int receiveBuffer = 0) {
    auto c = std::make_unique<WireClient>();
    EXPECT_TRUE(c->Connect(server_.Port(), receiveBuffer, from));
    return c;
  }
  static int LoginResult(WireClient& c, std::uint32_t account, const std::string& password) {
    protocol::ReqUserLogin req;
    req.account = account;
    Put(req.password, password);
    if (!c.Send(req)) return -1;
    auto res = c.WaitFor<protocol::ResUserLogin>();
    return res ? res->result : -1;
  }
  // A ping's round trip, or a negative value when it got no answer.
  static double PingMs(WireClient& c) {
    protocol::ReqPing ping;
    const auto sent = Clock::now();
    if (!c.Send(ping)) return -1;
    return c.WaitFor<protocol::ResPing>() ? Ms(Clock::now() - sent) : -1;
  }
  void Record(const char* name, double value) {
    RecordProperty(name, std::to_string(value));
    std::printf("%s = %.1f\n", name, value);
  }

  ServerProcess server_;
};

// ---- bounded input

TEST_F(ServerHardeningTest, PingFloodFromAClientThatNeverReadsKeepsMemoryBounded) {
  ASSERT_TRUE(server_.Start());
  auto monitor = Client("127.0.0.2");
  ASSERT_GE(PingMs(*monitor), 0);
  const long idle = StatusKiB(server_.Pid(), "VmRSS:");

  auto flood = Client("127.0.0.1", 4096);
  ::fcntl(flood->Fd(), F_SETFL, O_NONBLOCK);
  // 2,000,000 pings, scrambled in chunks as the socket takes them; the
  // sending stops when they are all out, when the server has cut the
  // connection, or after a bounded while.
  constexpr long kPings = 2000000;
  Scrambler scrambler = Scrambler::P();  // the connecting side sends with P
  std::vector<std::uint8_t> chunk;
  long queued = 0, written = 0;
  std::size_t offset = 0;
  bool cut = false;
  long peak = idle;
  double worstPing = 0;
  const auto until = Clock::now() + 20s;
  while (written < kPings && !cut && Clock::now() < until) {
    if (offset == chunk.size()) {
      chunk.clear();
      offset = 0;
      for (int i = 0; i < 8192 && queued < kPings; ++i, ++queued) {
        std::uint8_t frame[8] = {0x78, 0x10, 0x00, 0x08, 0x20, 0x19, 0, 0};
        scrambler.Seal(frame, sizeof frame);
        chunk.insert(chunk.end(), frame, frame + sizeof frame);
      }
    }
    const ssize_t w = ::send(flood->Fd(), chunk.data() + offset, chunk.size() - offset, MSG_NOSIGNAL);
    if (w > 0) {
      offset += static_cast<std::size_t>(w);
      written = queued - static_cast<long>((chunk.size() - offset) / 8);
    } else if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      cut = true;
    } else {
      // The socket is full: the server has stopped reading this connection.
      // Meanwhile the other client is still answered.
      const double ping = PingMs(*monitor);
      ASSERT_GE(ping, 0) << "the server must go on answering other clients";
      worstPing = std::max(worstPing, ping);
      peak = std::max(peak, StatusKiB(server_.Pid(), "VmRSS:"));
    }
  }
  peak = std::max({peak, StatusKiB(server_.Pid(), "VmRSS:"), StatusKiB(server_.Pid(), "VmHWM:")});
  Record("pings_written", static_cast<double>(written));
  Record("rss_idle_kib", static_cast<double>(idle));
  Record("rss_peak_kib", static_cast<double>(peak));
  Record("worst_ping_ms_during_flood", worstPing);
  EXPECT_LT(written, kPings) << "the server must not take in everything a client sends";
  // Unbounded, the server took in all 16 MB and grew by more than 130 MiB.
  EXPECT_LT(peak - idle, 16 * 1024) << "resident memory grew by " << (peak - idle) << " KiB";
  EXPECT_GE(PingMs(*monitor), 0);
}

// A client pipelining thousands of changes gets a share of each pass: a
// second sign-in on the same account, made once all the changes are in the
// server's hands, is answered long before the last change, and pings of
// another client go on being answered meanwhile.
TEST_F(ServerHardeningTest, PipelinedChangesDoNotHoldUpOtherClients) {
  ASSERT_EQ(server_.UserAdd({"1001", "pw1"}), 0);
  ASSERT_TRUE(server_.Start());
  auto busy = Client("127.0.0.1");
  ASSERT_EQ(LoginResult(*busy, 1001, "pw1"), 0);
  constexpr int kChanges = 10000;
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    for (int i = 0; i < kChanges; ++i) {
      protocol::ReqChangePhone change;
      std::snprintf(change.phone, sizeof change.phone, "%d", 100000 + i);
      if (!busy->Send(change)) break;
    }
    sent = true;
  });
  auto monitor = Client("127.0.0.2");
  std::vector<double> pings;
  while (!sent && pings.size() < 10000) pings.push_back(PingMs(*monitor));
  sender.join();
  for (int i = 0; i < 20; ++i) pings.push_back(PingMs(*monitor));
  // Every change is with the server now; sign in again as the same account
  // and read the phone number the server has reached.
  ASSERT_EQ(LoginResult(*monitor, 1001, "pw1"), 0);
  auto data = monitor->WaitFor<protocol::ResUserData>();
  ASSERT_NE(data, nullptr);
  const int reached = std::atoi(data->phone) - 100000;
  double worst = 0;
  for (double p : pings) {
    ASSERT_GE(p, 0);
    worst = std::max(worst, p);
  }
  Record("changes_done_when_the_login_was_answered", reached);
  Record("worst_ping_ms", worst);
  EXPECT_LT(reached, kChanges / 2) << "the second sign-in waited for the pipeline";
}

// Changes are written off the thread that answers the other clients, and
// answered only once committed: a client that pipelines changes and reads
// every answer gets them all (none refused, the connection kept: the server
// holds it by TCP instead of queueing without end), and a SIGKILL right
// after the last answer finds the last change in the file.
TEST_F(ServerHardeningTest, PipelinedChangesAreAllAnsweredAndAcknowledgedOnesSurviveAKill) {
  ASSERT_EQ(server_.UserAdd({"1001", "pw1"}), 0);
  ASSERT_TRUE(server_.Start());
  auto busy = Client("127.0.0.1");
  ASSERT_EQ(LoginResult(*busy, 1001, "pw1"), 0);
  constexpr int kChanges = 300;
  std::thread sender([&] {
    for (int i = 0; i < kChanges; ++i) {
      protocol::ReqChangePhone change;
      std::snprintf(change.phone, sizeof change.phone, "%d", 200000 + i);
      if (!busy->Send(change)) break;
    }
  });
  int stored = 0;
  for (int i = 0; i < kChanges; ++i) {
    auto answer = busy->WaitFor<protocol::ResChangePhone>();
    if (!answer) break;
    if (answer->result == 0) ++stored;
  }
  sender.join();
  EXPECT_EQ(stored, kChanges);
  EXPECT_EQ(server_.Stop(SIGKILL), -1);
  const auto listLog = server_.Db().parent_path() / "list.log";
  ASSERT_EQ(RunServerCommand({"--db", server_.Db().string(), "user", "list"}, listLog), 0);
  EXPECT_NE(ReadFile(listLog).find(std::to_string(200000 + kChanges - 1)), std::string::npos) << ReadFile(listLog);
}

// ---- guessing

TEST_F(ServerHardeningTest, GuessingFromManyConnectionsIsThrottledButTheRightPasswordWorksElsewhere) {
  ASSERT_EQ(server_.UserAdd({"1001", "pw1"}), 0);
  ASSERT_TRUE(server_.Start());
  // 20 connections from one address, four wrong guesses each: all answered 2.
  for (int i = 0; i < 20; ++i) {
    auto guesser = Client("127.0.0.1");
    for (int k = 0; k < 4; ++k) ASSERT_EQ(LoginResult(*guesser, 1001, "guess" + std::to_string(i * 4 + k)), 2);
  }
  // The right password from the guessing address is not even checked ...
  EXPECT_EQ(LoginResult(*Client("127.0.0.1"), 1001, "pw1"), 2);
  // ... but from another address it signs in.
  EXPECT_EQ(LoginResult(*Client("127.0.0.2"), 1001, "pw1"), 0);
  const std::string log = server_.Log();
  auto count = [&log](const std::string& text) {
    int n = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("帐号 1001 在 60 秒内密码错误已达 5 次"), 1) << "logged once per window";

  // Unknown accounts count against their address: after ten, the address is
  // held and even an unknown account is answered 2, without a look.
  for (int i = 0; i < 10; ++i) {
    auto spreader = Client("127.0.0.3");
    for (int k = 0; k < 2; ++k) ASSERT_EQ(LoginResult(*spreader, 5000 + i * 2 + k, "x"), i * 2 + k < 10 ? 1 : 2);
  }
  EXPECT_TRUE(server_.WaitForLog("地址 127.0.0.3 在 60 秒内密码错误已达 10 次"));
  EXPECT_EQ(LoginResult(*Client("127.0.0.3"), 1001, "pw1"), 2);
  EXPECT_EQ(LoginResult(*Client("127.0.0.5"), 1001, "pw1"), 0) << "a fresh address still gets its check";
}

// ---- idle connections

TEST_F(ServerHardeningTest, SignedInConnectionSilentAfterHalfAFrameIsClosed) {
  ASSERT_EQ(server_.UserAdd({"1001", "pw1"}), 0);
  ASSERT_TRUE(server_.Start({"--idle-timeout", "1"}));
  auto stuck = Client("127.0.0.1");
  auto alive = Client("127.0.0.2");
  ASSERT_EQ(LoginResult(*stuck, 1001, "pw1"), 0);
  ASSERT_EQ(LoginResult(*alive, 1001, "pw1"), 0);
  const std::uint8_t half[4] = {0x12, 0x34, 0x56, 0x78};
  ASSERT_TRUE(stuck->SendRaw(half, sizeof half));
  // The other client pings every 200 ms, as a live client does every second.
  while (!stuck->Closed()) {
    ASSERT_GE(PingMs(*alive), 0) << "a pinging client stays";
    stuck->Silent(200ms);
    ASSERT_TRUE(server_.Running());
  }
  EXPECT_TRUE(server_.WaitForLog("毫秒没有收到完整的消息，断开"));
  EXPECT_GE(PingMs(*alive), 0);
}

// ---- the database at start

class DatabaseAtStartTest : public ServerHardeningTest {
 protected:
  std::string Bytes(const std::filesystem::path& p) { return ReadFile(p); }
  void Write(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
};

TEST_F(DatabaseAtStartTest, DamagedFileIsRefusedAndNeverWritten) {
  for (int a = 1; a <= 60; ++a) ASSERT_EQ(server_.UserAdd({std::to_string(1000 + a), "pw"}), 0);
  const std::string pristine = Bytes(server_.Db());
  ASSERT_GE(pristine.size(), 3u * 4096);
  struct Case {
    const char* name;
    std::size_t at;
    std::size_t length;
    char fill;
  };
  const Case cases[] = {
      {"zeroed page", 4096, 4096, '\0'},
      {"overwritten page", 2 * 4096, 4096, '\xA5'},
      {"zeroed header", 0, 100, '\0'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string damaged = pristine;
    damaged.replace(c.at, c.length, std::string(c.length, c.fill));
    Write(server_.Db(), damaged);
    const std::size_t logBefore = server_.Log().size();
    EXPECT_FALSE(server_.Start());
    EXPECT_EQ(server_.StartExitStatus(), 1);
    const std::string log = server_.Log().substr(logBefore);
    EXPECT_NE(log.find("无法打开账户库"), std::string::npos) << log;
    EXPECT_TRUE(log.find("账户库已损坏") != std::string::npos || log.find("不是账户库") != std::string::npos) << log;
    EXPECT_EQ(Bytes(server_.Db()), damaged) << "a damaged file is never written";

    // The offline listing fails with the same error.
    const auto listLog = server_.Db().parent_path() / "list.log";
    std::filesystem::remove(listLog);
    EXPECT_EQ(RunServerCommand({"--db", server_.Db().string(), "user", "list"}, listLog), 1);
    const std::string listed = ReadFile(listLog);
    EXPECT_TRUE(listed.find("账户库已损坏") != std::string::npos || listed.find("不是账户库") != std::string::npos)
        << listed;
    EXPECT_EQ(Bytes(server_.Db()), damaged);
  }
  Write(server_.Db(), pristine);
  ASSERT_TRUE(server_.Start()) << "the sound file serves again";
}

TEST_F(DatabaseAtStartTest, NewFileIsOwnerOnlyAndReadOnlyFilesOrDirectoriesAreRefused) {
  ASSERT_TRUE(server_.Start());
  ASSERT_EQ(server_.Stop(), 0);
  struct stat st {};
  ASSERT_EQ(::stat(server_.Db().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  struct Case {
    const char* name;
    std::filesystem::path path;
    mode_t mode;
    const char* cause;
  };
  const Case cases[] = {
      {"read-only file", server_.Db(), 0400, "文件只读"},
      {"read-only directory", server_.Db().parent_path(), 0500, "所在目录不可写"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct stat before {};
    ASSERT_EQ(::stat(c.path.c_str(), &before), 0);
    ASSERT_EQ(::chmod(c.path.c_str(), c.mode), 0);
    EXPECT_FALSE(server_.Start());
    EXPECT_EQ(server_.StartExitStatus(), 1);
    EXPECT_NE(server_.Log().find(c.cause), std::string::npos) << server_.Log();
    ASSERT_EQ(::chmod(c.path.c_str(), before.st_mode & 07777), 0);
  }
  // A directory given as the database names itself.
  EXPECT_FALSE(server_.Start({"--db", server_.Db().parent_path().string()}));
  EXPECT_NE(server_.Log().find("是目录"), std::string::npos);
}

// ---- causes named

TEST_F(ServerHardeningTest, PortInUseAndDirectoryAsDayFileNameTheirCause) {
  ASSERT_TRUE(server_.Start());
  ServerProcess second;
  EXPECT_FALSE(second.Start({"--listen", "127.0.0.1:" + std::to_string(server_.Port())}));
  EXPECT_EQ(second.StartExitStatus(), 1);
  EXPECT_NE(second.Log().find("端口已被占用"), std::string::npos) << second.Log();

  ServerProcess third;
  EXPECT_FALSE(third.Start({"--day", std::filesystem::temp_directory_path().string()}));
  EXPECT_EQ(third.StartExitStatus(), 1);
  EXPECT_NE(third.Log().find("是目录"), std::string::npos) << third.Log();
}

}  // namespace
