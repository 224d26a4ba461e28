// tarvel-load: starts tarvel-server (--speed max, a fresh database in a
// temporary directory), connects N clients over loopback, registers one
// account per client (which signs it in), then waits for the next new day and
// measures how long the server takes to deliver that whole day (241 slots of
// eight records) to every client. Only a day that begins after the last
// registration was answered is timed. Prints the figures and the server's peak
// resident memory (VmHWM).
//
//   tarvel-load [--clients N] [--server PATH] [--json FILE --name NAME]
//   tarvel-load [--clients N] [--json FILE] --storm        (--storm last)
//
// --storm: the sign-in storm. The server hashes with its real limits; one more
// connection pings every second from before the first registration; the run
// ends when every client is signed in. Prints (and writes as rows) the time
// until all are signed in, that time extrapolated linearly to 10,000 clients
// (the hashing on the server's two password slots is the bound) and the
// longest a ping waited.
//
// --json writes the day's delivery time and the server's peak memory as rows
// NAME/N and NAME_PeakRss/N in Google Benchmark's JSON form (scripts/bench
// reads them; bench/fanout.sh runs the server and its bare baseline). The
// server is also told N (TARVEL_LOAD_CLIENTS), which only the baseline uses.
//
// One thread, one epoll set; frames are cut and unscrambled here and only
// their headers (and a record's slot) are looked at. The server runs with
// TARVEL_SERVER_FAST_HASH=1, so registrations do not measure password
// hashing.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/messages.h"
#include "protocol/series_code.h"
#include "zazadurad/fsm.h"
#include "zazadurad/packet.h"
#include "zazadurad/packet_stream.h"
#include "client_frame.h"

namespace {

using Clock = std::chrono::steady_clock;

// The tool's texts (its output is Chinese, like the server's).
constexpr const char* kErrRefused = "tarvel-load: 注册被拒绝（结果 %d）\n";
constexpr const char* kErrNoStart = "tarvel-load: 服务器没有启动，日志如下：\n%s";
constexpr const char* kErrConnect = "tarvel-load: 连接失败";
constexpr const char* kErrSend = "tarvel-load: 发送失败";
constexpr const char* kErrClosed = "tarvel-load: 服务器断开了一个连接\n";
constexpr const char* kErrIncomplete = "tarvel-load: %d 个客户端中只有 %d 个收到了整个交易日\n";
constexpr const char* kOutClients = "客户端数                    %d\n";
constexpr const char* kOutSignIn = "连接并注册，秒              %.2f\n";
constexpr const char* kOutDay = "整个交易日送达全部客户端，秒 %.2f\n";
constexpr const char* kOutRecords = "送达记录数                  %.0f\n";
constexpr const char* kOutRate = "每秒记录数                  %.0f\n";
constexpr const char* kOutStormExtrapolated = "按比例推算一万个客户端，秒  %.1f\n";
constexpr const char* kOutPingWait = "心跳最长等待，秒            %.3f\n";
constexpr const char* kOutPeak = "服务器内存峰值（VmHWM）     %.1f MiB\n";

constexpr int kSlots = protocol::kSlotCount;
constexpr int kSeries = protocol::kSeriesCodeCount;
constexpr std::uint32_t kFirstAccount = 700000;

struct Client {
  int fd = -1;
  zazadurad::FSM send{zazadurad::kSeedP};
  zazadurad::FSM recv{zazadurad::kSeedQ};
  std::vector<std::uint8_t> inbox;
  bool registered = false;
  bool measuring = false;  // in a day that began after the sign-ins
  bool pingAnswered = false;
  int records = 0;         // records of that day so far
  std::uint64_t day = 0;   // which day: the bits of its first record's value
  Clock::time_point dayBegan{};
};

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

long PeakKiB(pid_t pid) {
  std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  std::size_t at = status.find("VmHWM:");
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

bool SendFrame(Client& c, zazadurad::Packet& m) {
  bench::ClientFrameBuffer frame;
  const std::uint32_t length = bench::EncodeClientFrame(m, c.send, frame);
  // A fresh socket's send buffer takes a request whole.
  return ::send(c.fd, frame, length, MSG_NOSIGNAL) == static_cast<ssize_t>(length);
}

struct Totals {
  int clients = 0;
  int registered = 0;
  // Per day (see Client::day): how many clients got it whole, when the first
  // of them saw it begin and when the last of them got its last record.
  struct Day {
    int done = 0;
    Clock::time_point start{};
    Clock::time_point end{};
  };
  std::map<std::uint64_t, Day> days;
  int done = 0;  // clients that got the timed day whole
  Clock::time_point dayStart{};
  Clock::time_point dayEnd{};
  bool broken = false;
};

// Cuts and looks at every complete frame of one client.
void Consume(Client& c, Totals& t) {
  std::size_t at = 0;
  while (c.inbox.size() - at >= 8) {
    std::uint8_t* f = c.inbox.data() + at;
    const std::uint8_t k = c.recv.KeyByte();
    const unsigned length = static_cast<unsigned>((f[2] ^ k) << 8 | (f[3] ^ k));
    if (((f[0] ^ k) << 8 | (f[1] ^ k)) != zazadurad::Packet::kMagic || length < 8 || length > 2048) {
      t.broken = true;
      return;
    }
    if (c.inbox.size() - at < length) break;
    c.recv.Scramble(f, length);
    c.recv.Advance();
    at += length;
    const unsigned id = static_cast<unsigned>(f[4] << 8 | f[5]);
    if (id == protocol::ResUserRegister::kId && !c.registered) {
      if (f[8] != 0) {
        std::fprintf(stderr, kErrRefused, f[8]);
        t.broken = true;
        return;
      }
      c.registered = true;
      ++t.registered;
    } else if (id == protocol::ResPing::kId) {
      c.pingAnswered = true;
    } else if (id == protocol::ResClearYestoday::kId && t.registered < t.clients) {
      // Not armed yet: a day that began before every client was signed in
      // (the replay goes on during the sign-ins). Timing it would count the
      // rest of the sign-ins and the rest between days too.
    } else if (id == protocol::ResClearYestoday::kId) {
      // Every day from here on is followed; the first one that every client
      // gets whole is timed (a client that saw a day begin just before the
      // last answer was read waits for the next one, and so do the others).
      c.measuring = true;
      c.records = 0;
      c.dayBegan = Clock::now();
    } else if (id == protocol::ResUpdateRecord::kId && c.measuring) {
      const int slot = f[9] << 8 | f[10];
      if (c.records++ == 0) std::memcpy(&c.day, f + 13, sizeof c.day);
      if (slot == kSlots - 1 && c.records >= kSlots * kSeries) {
        c.measuring = false;
        Totals::Day& d = t.days[c.day];
        if (d.done == 0 || c.dayBegan < d.start) d.start = c.dayBegan;
        d.end = Clock::now();
        if (++d.done == t.clients) {
          t.done = d.done;
          t.dayStart = d.start;
          t.dayEnd = d.end;
        }
      }
    }
  }
  c.inbox.erase(c.inbox.begin(), c.inbox.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

int main(int argc, char** argv) {
  int clients = 1000;
  std::string server = TARVEL_SERVER_PATH;
  std::string json;
  std::string name = "Fanout";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--clients") == 0) clients = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--server") == 0) server = argv[i + 1];
    if (std::strcmp(argv[i], "--json") == 0) json = argv[i + 1];
    if (std::strcmp(argv[i], "--name") == 0) name = argv[i + 1];
  }
  bool storm = false;
  for (int i = 1; i < argc; ++i) storm |= std::strcmp(argv[i], "--storm") == 0;
  if (clients < 1) clients = 1;
  std::signal(SIGPIPE, SIG_IGN);
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);

  const auto dir = std::filesystem::temp_directory_path() / ("tarvel_load_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto log = dir / "server.log";
  const std::string db = (dir / "tarvel.db").string();

  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDONLY);
    int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(null, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    if (!storm) ::setenv("TARVEL_SERVER_FAST_HASH", "1", 1);
    ::setenv("TARVEL_LOAD_CLIENTS", std::to_string(clients).c_str(), 1);
    ::execl(server.c_str(), server.c_str(), "--listen", "127.0.0.1:0", "--speed", "max", "--db", db.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }

  std::uint16_t port = 0;
  const std::string marker = "正在监听 127.0.0.1:";
  for (int i = 0; i < 3000 && port == 0; ++i) {
    std::string text = ReadFile(log);
    std::size_t at = text.find(marker);
    if (at != std::string::npos && text.find('\n', at) != std::string::npos)
      port = static_cast<std::uint16_t>(std::atoi(text.c_str() + at + marker.size()));
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto finish = [&](int code) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    std::filesystem::remove_all(dir);
    return code;
  };
  if (port == 0) {
    std::fprintf(stderr, kErrNoStart, ReadFile(log).c_str());
    return finish(1);
  }

  int ep = ::epoll_create1(0);
  // The clients, then (storm) the pinger.
  std::vector<Client> all(static_cast<std::size_t>(clients) + (storm ? 1 : 0));
  Client* pinger = storm ? &all.back() : nullptr;
  Clock::time_point pingSent{};
  bool pingOutstanding = false;
  double maxPingWait = 0;
  const auto ping = [&] {
    protocol::ReqPing request;
    pingOutstanding = SendFrame(*pinger, request);
    pingSent = Clock::now();
  };
  if (pinger) {
    pinger->fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (pinger->fd < 0 || ::connect(pinger->fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      std::perror(kErrConnect);
      return finish(1);
    }
    ::fcntl(pinger->fd, F_SETFL, O_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u32 = static_cast<std::uint32_t>(clients);
    ::epoll_ctl(ep, EPOLL_CTL_ADD, pinger->fd, &ev);
    ping();
  }
  Totals t;
  t.clients = clients;
  const Clock::time_point begin = Clock::now();
  for (int i = 0; i < clients; ++i) {
    Client& c = all[static_cast<std::size_t>(i)];
    c.fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Each client from an address of its own (127.1.x.y, all local): the
    // server lets one address have only a few password operations waiting,
    // as real users would come from many addresses.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(0x7F010000u + static_cast<std::uint32_t>(i / 250) * 256u + 1u + static_cast<std::uint32_t>(i % 250));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (c.fd < 0 || ::bind(c.fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      std::perror(kErrConnect);
      return finish(1);
    }
    ::fcntl(c.fd, F_SETFL, O_NONBLOCK);
    protocol::ReqUserRegister reg;
    reg.account = kFirstAccount + static_cast<std::uint32_t>(i);
    std::strcpy(reg.password, "load");
    std::strcpy(reg.phone, "13800000000");
    if (!SendFrame(c, reg)) {
      std::perror(kErrSend);
      return finish(1);
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u32 = static_cast<std::uint32_t>(i);
    ::epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &ev);
  }

  Clock::time_point signedIn{};
  const Clock::time_point guard = Clock::now() + std::chrono::minutes(10);
  std::vector<epoll_event> events(1024);
  std::uint8_t buf[65536];
  while ((storm ? t.registered < clients : t.done < clients) && !t.broken && Clock::now() < guard) {
    int n = ::epoll_wait(ep, events.data(), static_cast<int>(events.size()), storm ? 10 : 100);
    if (pinger) {
      const double waited = std::chrono::duration<double>(Clock::now() - pingSent).count();
      if (pingOutstanding && pinger->pingAnswered) {
        maxPingWait = std::max(maxPingWait, waited);
        pingOutstanding = false;
        pinger->pingAnswered = false;
      }
      if (pingOutstanding) maxPingWait = std::max(maxPingWait, waited);
      if (!pingOutstanding && waited >= 1.0) ping();
    }
    for (int e = 0; e < n; ++e) {
      Client& c = all[events[static_cast<std::size_t>(e)].data.u32];
      for (;;) {
        ssize_t r = ::recv(c.fd, buf, sizeof buf, 0);
        if (r > 0) {
          c.inbox.insert(c.inbox.end(), buf, buf + r);
          continue;
        }
        if (r == 0) {
          std::fprintf(stderr, "%s", kErrClosed);
          t.broken = true;
        }
        break;
      }
      const int before = t.registered;
      Consume(c, t);
      if (before < clients && t.registered == clients) signedIn = Clock::now();
    }
  }
  const long peak = PeakKiB(pid);
  if (storm) {
    if (t.registered < clients) {
      std::fprintf(stderr, kErrIncomplete, clients, t.registered);
      return finish(1);
    }
    const double seconds = std::chrono::duration<double>(signedIn - begin).count();
    const double extrapolated = seconds * 10000.0 / clients;
    std::printf(kOutClients, clients);
    std::printf(kOutSignIn, seconds);
    std::printf(kOutStormExtrapolated, extrapolated);
    std::printf(kOutPingWait, maxPingWait);
    std::printf(kOutPeak, static_cast<double>(peak) / 1024.0);
    if (!json.empty()) {
      std::ofstream out(json);
      const std::string n = std::to_string(clients);
      out << "{\"context\": {}, \"benchmarks\": [{\"name\": \"SignInStorm/" << n << "\", \"run_type\": "
          << "\"iteration\", \"real_time\": " << seconds << ", \"tarvel_unit\": \"s\", \"label\": \"real hashing\"}, "
          << "{\"name\": \"SignInStorm/10000_extrapolated\", \"run_type\": \"iteration\", \"real_time\": "
          << extrapolated << ", \"tarvel_unit\": \"s\", \"baseline\": 60, \"label\": \"goal <= 1.00 (60 s)\"}, "
          << "{\"name\": \"SignInStormPingWait/" << n << "\", \"run_type\": \"iteration\", \"real_time\": "
          << maxPingWait << ", \"tarvel_unit\": \"s\", \"baseline\": 1, \"label\": \"goal <= 1.00 (1 s)\"}]}\n";
    }
    for (Client& c : all) ::close(c.fd);
    return finish(0);
  }
  if (t.done < clients) {
    std::fprintf(stderr, kErrIncomplete, clients, t.done);
    return finish(1);
  }
  const double signInSeconds = std::chrono::duration<double>(signedIn - begin).count();
  const double daySeconds = std::chrono::duration<double>(t.dayEnd - t.dayStart).count();
  const double records = static_cast<double>(clients) * kSlots * kSeries;
  std::printf(kOutClients, clients);
  std::printf(kOutSignIn, signInSeconds);
  std::printf(kOutDay, daySeconds);
  std::printf(kOutRecords, records);
  std::printf(kOutRate, records / daySeconds);
  std::printf(kOutPeak, static_cast<double>(peak) / 1024.0);
  if (!json.empty()) {
    std::ofstream out(json);
    const std::string n = std::to_string(clients);
    const bool baseline = name.size() > 9 && name.compare(name.size() - 9, 9, "_Baseline") == 0;
    const std::string stem = baseline ? name.substr(0, name.size() - 9) : name;
    const std::string peakName = stem + "PeakRss" + (baseline ? "_Baseline" : "");
    out << "{\"context\": {}, \"benchmarks\": [{\"name\": \"" << name << "/" << n << "\", \"run_type\": "
        << "\"iteration\", \"real_time\": " << daySeconds << ", \"time_unit\": \"ns\", \"tarvel_unit\": \"s\", "
        << "\"label\": \"" << (baseline ? "bare libevent writer" : "goal <= 2.00") << "\"}, {\"name\": \"" << peakName
        << "/" << n << "\", \"run_type\": \"iteration\", \"real_time\": " << static_cast<double>(peak) / 1024.0
        << ", \"time_unit\": \"ns\", \"tarvel_unit\": \"MiB\", \"label\": \"server peak RSS\"}]}\n";
  }
  for (Client& c : all) ::close(c.fd);
  return finish(0);
}
