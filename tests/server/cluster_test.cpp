// Several tarvel-server nodes on one PostgreSQL database, each a child
// process on loopback, with the test's own PostgreSQL (unix socket only) and,
// for the many-client case, HAProxy in TCP mode in front of two nodes.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "private_postgres.h"
#include "protocol/messages.h"
#include "protocol/text_codec.h"
#include "server/guess_throttle.h"
#include "server/sessions.h"
#include "server_process.h"
#include "wire_client.h"

namespace {

using namespace wiretest;

template <std::size_t N>
void Put(char (&field)[N], const std::string& text) {
  ASSERT_LT(text.size(), N);
  std::memcpy(field, text.data(), text.size());
  field[text.size()] = '\0';
}

// HAProxy in TCP mode on a free loopback port in front of the given nodes,
// as a child process; stopped with the object.
class HaProxy {
 public:
  static std::string Binary() {
    for (const char* path : {"/usr/sbin/haproxy", "/usr/bin/haproxy", "/usr/local/sbin/haproxy"}) {
      if (::access(path, X_OK) == 0) return path;
    }
    return {};
  }
  HaProxy() {
    const std::string name = "tarvel_haproxy_" + std::to_string(::getpid());
    dir_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(dir_);
  }
  ~HaProxy() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  bool Start(const std::vector<std::uint16_t>& nodes) {
    port_ = server_test::PrivatePostgres::FreeLoopbackPort();
    {
      std::ofstream cfg(dir_ / "haproxy.cfg");
      cfg << "global\n  maxconn 8000\ndefaults\n  mode tcp\n  timeout connect 5s\n  timeout client 5m\n"
             "  timeout server 5m\nfrontend clients\n  bind 127.0.0.1:"
          << port_ << "\n  default_backend nodes\nbackend nodes\n  balance roundrobin\n";
      for (std::size_t i = 0; i < nodes.size(); ++i) cfg << "  server node" << i << " 127.0.0.1:" << nodes[i] << "\n";
    }
    const std::string binary = Binary();
    const std::string config = (dir_ / "haproxy.cfg").string();
    const std::string log = (dir_ / "haproxy.log").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::execl(binary.c_str(), binary.c_str(), "-f", config.c_str(), "-db", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Ready once it accepts.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < guard) {
      WireClient probe;
      if (probe.Connect(port_)) return true;
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  std::uint16_t Port() const { return port_; }
  std::string Log() const { return ReadFile(dir_ / "haproxy.log"); }

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

class ClusterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_test::PrivatePostgres& pg = server_test::PrivatePostgres::Shared();
    if (!pg.Available()) GTEST_SKIP() << "PostgreSQL back end not tested: " << pg.Why();
    url_ = pg.Fresh();
    ASSERT_FALSE(url_.empty());
  }
  void TearDown() override {
    for (ServerProcess* node : {&a_, &b_}) {
      if (node->Running()) {
        EXPECT_EQ(node->Stop(), 0);
      }
      const std::string log = node->Log();
      EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
      EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
    }
  }
  bool StartBoth(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"--db-url", url_};
    args.insert(args.end(), extra.begin(), extra.end());
    return a_.Start(args) && b_.Start(args);
  }
  static std::unique_ptr<WireClient> Client(std::uint16_t port) {
    auto c = std::make_unique<WireClient>();
    EXPECT_TRUE(c->Connect(port));
    return c;
  }
  static int LoginResult(WireClient& c, std::uint32_t account, const std::string& password) {
    protocol::ReqUserLogin req;
    req.account = account;
    Put(req.password, password);
    if (!c.Send(req)) return -1;
    auto res = c.Expect<protocol::ResUserLogin>();
    return res ? res->result : -1;
  }
  static int RegisterResult(WireClient& c, std::uint32_t account, std::uint32_t referrer,
                            const std::string& password) {
    protocol::ReqUserRegister req;
    req.account = account;
    req.referrer = referrer;
    Put(req.password, password);
    Put(req.phone, "13700000000");
    if (!c.Send(req)) return -1;
    auto res = c.Expect<protocol::ResUserRegister>();
    return res ? res->result : -1;
  }
  // Reads the sign-in pushes up to the promotion text, which it answers.
  static std::string SignedIn(WireClient& c) {
    EXPECT_TRUE(c.Expect<protocol::ResUserData>());
    auto promoting = c.Expect<protocol::ResPromoting>();
    return promoting ? protocol::ToUtf8(promoting->text) : std::string("?");
  }

  std::string url_;
  ServerProcess a_;
  ServerProcess b_;
};

TEST_F(ClusterTest, NodesShareAccountsReferralNoticesPasswordsAndThePromotion) {
  // An account made offline against the database, listed by both kinds of
  // command line.
  ASSERT_EQ(RunServerCommand({"--db", url_, "user", "add", "1001", "pw1"}, a_.LogPath()), 0);
  ASSERT_EQ(RunServerCommand({"--db-url", url_, "user", "add", "1001", "again"}, a_.LogPath()), 1);
  ASSERT_TRUE(StartBoth({"--start-slot", "0"}));

  // Registered on A, signed in on B.
  auto onA = Client(a_.Port());
  ASSERT_EQ(RegisterResult(*onA, 2002, 0, "pw2"), 0);
  SignedIn(*onA);
  auto referrer = Client(b_.Port());
  ASSERT_EQ(LoginResult(*referrer, 2002, "pw2"), 0);
  SignedIn(*referrer);

  // A referral made on A reaches the referrer signed in on B.
  auto referred = Client(a_.Port());
  ASSERT_EQ(RegisterResult(*referred, 3003, 2002, "pw3"), 0);
  auto notice = referrer->WaitFor<protocol::ResNewUser>();
  ASSERT_TRUE(notice) << b_.Log();
  EXPECT_EQ(notice->account, 3003u);
  // A referrer unknown to the database is refused on either node.
  auto refused = Client(b_.Port());
  EXPECT_EQ(RegisterResult(*refused, 4004, 999, "pw4"), 4);

  // A password changed on A is the one B checks.
  protocol::ReqChangePWD change;
  Put(change.oldPassword, "pw2");
  Put(change.newPassword, "fresh");
  auto changer = Client(a_.Port());
  ASSERT_EQ(LoginResult(*changer, 2002, "pw2"), 0);
  SignedIn(*changer);
  ASSERT_TRUE(changer->Send(change));
  auto changed = changer->WaitFor<protocol::ResChangePWD>();
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->result, 0);
  auto checker = Client(b_.Port());
  EXPECT_EQ(LoginResult(*checker, 2002, "pw2"), 2);
  EXPECT_EQ(LoginResult(*checker, 2002, "fresh"), 0);
  SignedIn(*checker);

  // The promotion set on A reaches B's signed-in clients and B's later
  // sign-ins, and a node started later.
  const std::string text = "多节点推广：今日开盘";
  a_.Command("promote " + text);
  auto pushed = referrer->WaitFor<protocol::ResPromoting>();
  ASSERT_TRUE(pushed);
  EXPECT_EQ(protocol::ToUtf8(pushed->text), text);
  auto later = Client(b_.Port());
  ASSERT_EQ(LoginResult(*later, 1001, "pw1"), 0);
  EXPECT_EQ(SignedIn(*later), text);
  ServerProcess c;
  ASSERT_TRUE(c.Start({"--db-url", url_}));
  auto third = Client(c.Port());
  ASSERT_EQ(LoginResult(*third, 3003, "pw3"), 0);
  EXPECT_EQ(SignedIn(*third), text);
  EXPECT_EQ(c.Stop(), 0);

  // Both nodes and the offline list see the same five... four accounts.
  const auto list = a_.LogPath().parent_path() / "list.log";
  ASSERT_EQ(RunServerCommand({"--db", url_, "user", "list"}, list), 0);
  const std::string listed = ReadFile(list);
  for (const char* account : {"1001\t", "2002\t", "3003\t"}) EXPECT_NE(listed.find(account), std::string::npos);
  EXPECT_EQ(listed.find("4004"), std::string::npos);
}

TEST_F(ClusterTest, GuessesOnBothNodesCountTogetherPerAccount) {
  ASSERT_EQ(RunServerCommand({"--db", url_, "user", "add", "5005", "right"}, a_.LogPath()), 0);
  ASSERT_TRUE(StartBoth());
  const int limit = server::GuessLimits{}.perAccount;
  const int onA = limit / 2 + 1, onB = limit - onA;
  ASSERT_LT(onA, server::Sessions::kMaxFailedPasswords);
  auto guessA = Client(a_.Port());
  for (int i = 0; i < onA; ++i) ASSERT_EQ(LoginResult(*guessA, 5005, "guess" + std::to_string(i)), 2);
  auto guessB = Client(b_.Port());
  for (int i = 0; i < onB; ++i) ASSERT_EQ(LoginResult(*guessB, 5005, "again" + std::to_string(i)), 2);
  // Neither node has seen `limit` guesses itself, but together they have:
  // from the guessing address even the right password is not checked.
  auto right = Client(b_.Port());
  EXPECT_EQ(LoginResult(*right, 5005, "right"), 2);
  auto rightOnA = Client(a_.Port());
  EXPECT_EQ(LoginResult(*rightOnA, 5005, "right"), 2);
  EXPECT_NE(b_.Log().find("帐号 5005"), std::string::npos) << b_.Log();
}

TEST_F(ClusterTest, NodesRideOutADatabaseRestart) {
  ASSERT_EQ(RunServerCommand({"--db", url_, "user", "add", "6006", "ref"}, a_.LogPath()), 0);
  ASSERT_TRUE(StartBoth());
  auto referrer = Client(b_.Port());
  ASSERT_EQ(LoginResult(*referrer, 6006, "ref"), 0);
  SignedIn(*referrer);

  server_test::PrivatePostgres& pg = server_test::PrivatePostgres::Shared();
  ASSERT_TRUE(pg.Stop());
  // Meanwhile requests get the failure answers, at once: a registration "not
  // stored", a sign-in (which has no answer for it) its connection closed.
  auto during = Client(a_.Port());
  EXPECT_EQ(RegisterResult(*during, 7007, 6006, "pw7"), 1);
  auto signIn = Client(a_.Port());
  protocol::ReqUserLogin login;
  login.account = 6006;
  Put(login.password, "ref");
  ASSERT_TRUE(signIn->Send(login));
  EXPECT_TRUE(signIn->WaitClosed());

  ASSERT_TRUE(pg.Start());
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const char* back = "账户库已重新连接";
  while ((a_.Log().find(back) == std::string::npos || b_.Log().find(back) == std::string::npos) &&
         std::chrono::steady_clock::now() < guard) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(a_.Log().find(back), std::string::npos) << a_.Log();
  ASSERT_NE(b_.Log().find(back), std::string::npos) << b_.Log();

  // Both nodes serve again, notices included.
  auto after = Client(a_.Port());
  ASSERT_EQ(RegisterResult(*after, 7007, 6006, "pw7"), 0);
  auto notice = referrer->WaitFor<protocol::ResNewUser>();
  ASSERT_TRUE(notice) << b_.Log();
  EXPECT_EQ(notice->account, 7007u);
  auto onB = Client(b_.Port());
  EXPECT_EQ(LoginResult(*onB, 7007, "pw7"), 0);
}

TEST_F(ClusterTest, BalancerConnectionsAreNotHeldByAddress) {
  // Everything arrives from 127.0.0.1, as from a balancer; without
  // --balancer the guesses below would hold that address for everybody.
  ASSERT_TRUE(a_.Start({"--db-url", url_, "--balancer", "127.0.0.1"}));
  auto owner = Client(a_.Port());
  ASSERT_EQ(RegisterResult(*owner, 6006, 0, "mine"), 0);
  const int guesses = server::GuessLimits{}.perAddress + 2;
  for (int i = 0; i < guesses; ++i) {
    auto guesser = Client(a_.Port());
    ASSERT_EQ(LoginResult(*guesser, 7000 + static_cast<std::uint32_t>(i), "guess"), 1) << i;
  }
  auto later = Client(a_.Port());
  EXPECT_EQ(LoginResult(*later, 6006, "mine"), 0);
}

TEST_F(ClusterTest, BadDatabaseUrlRefusesStart) {
  ServerProcess node;
  EXPECT_FALSE(node.Start({"--db", "postgresql:///none?host=/nonexistent-tarvel&port=1"}));
  EXPECT_NE(node.Log().find("无法打开账户库"), std::string::npos) << node.Log();
  EXPECT_EQ(node.Log().find("Sanitizer"), std::string::npos) << node.Log();
}

std::size_t CountOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

TEST_F(ClusterTest, ManyClientsThroughHaproxyOverTwoNodesAllReceiveTheWholeDay) {
  if (HaProxy::Binary().empty()) GTEST_SKIP() << "haproxy not installed; install it with scripts/install-deps";
#if defined(__SANITIZE_THREAD__)
  // Under ThreadSanitizer the nodes run several times slower; fewer clients
  // still cover the spread over both nodes.
  constexpr int kClients = 200;
#else
  constexpr int kClients = 1000;
#endif
  constexpr int kRecords = 241 * 8;
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);
  ASSERT_GE(files.rlim_cur, static_cast<rlim_t>(kClients + 100)) << "too few descriptors for the clients";

  // The whole day is published, so every sign-in receives it at once.
  ASSERT_TRUE(StartBoth({"--start-slot", "240"}));
  HaProxy proxy;
  ASSERT_TRUE(proxy.Start({a_.Port(), b_.Port()})) << proxy.Log();

  // The nodes see every client at the proxy's address, and a node lets one
  // address have only a few password operations waiting: the clients register
  // a few at a time, each batch then reading its whole day.
  constexpr int kBatch = 4;
  int complete = 0;
  std::vector<std::unique_ptr<WireClient>> done;  // kept open: the nodes hold them all
  for (int first = 0; first < kClients; first += kBatch) {
    std::vector<std::unique_ptr<WireClient>> batch;
    for (int i = first; i < first + kBatch && i < kClients; ++i) {
      batch.push_back(Client(proxy.Port()));
      protocol::ReqUserRegister req;
      req.account = 100000 + static_cast<std::uint32_t>(i);
      Put(req.password, "pw" + std::to_string(i));
      ASSERT_TRUE(batch.back()->Send(req)) << i;
    }
    for (std::size_t k = 0; k < batch.size(); ++k) {
      WireClient& c = *batch[k];
      auto registered = c.Expect<protocol::ResUserRegister>();
      ASSERT_TRUE(registered) << first + k << "\n" << a_.Log() << b_.Log();
      ASSERT_EQ(registered->result, 0) << first + k;
      SignedIn(c);
      int records = 0;
      while (records < kRecords) {
        std::unique_ptr<zazadurad::Packet> m = c.Next();
        if (!m) break;
        records += m->id == protocol::ResUpdateRecord::kId;
      }
      EXPECT_EQ(records, kRecords) << first + k;
      complete += records == kRecords;
    }
    for (auto& c : batch) done.push_back(std::move(c));
  }
  EXPECT_EQ(complete, kClients);
  // Both nodes took their share.
  const std::size_t onA = CountOf(a_.Log(), "注册帐号"), onB = CountOf(b_.Log(), "注册帐号");
  EXPECT_EQ(onA + onB, static_cast<std::size_t>(kClients));
  EXPECT_GE(onA, static_cast<std::size_t>(kClients / 4));
  EXPECT_GE(onB, static_cast<std::size_t>(kClients / 4));
}

}  // namespace
