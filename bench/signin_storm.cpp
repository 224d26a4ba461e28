// tarvel-storm: a sign-in storm against a running server or cluster. Connects
// N clients to ADDRESS:PORT at once, each logging in (or, with --register,
// registering) its own account, and times until every one has its answer.
//
//   tarvel-storm [--connect ADDRESS:PORT[,ADDRESS:PORT...]] [--clients N] [--sources S] [--register]
//                [--first K] [--keep-going]
//
// --sources S binds the clients to S loopback source addresses in turn
// (127.1.0.1, 127.1.0.2, ...): a server lets one address have only a few
// password operations waiting, so a storm of many users must come from many
// addresses, as it would in use.
// Several addresses (nodes reached directly) take the clients in turn;
// the default is 127.0.0.1:2000.
// Accounts are 800000 + K + i (K from --first, default 0), password "storm";
// run once with --register to make them (that is a storm too; several runs
// with --first make them in batches), then without to log them in. One thread, one
// epoll set; frames are cut and unscrambled here and only the answer's header
// and result are looked at. Prints the figures; exits 1 when an answer is
// refused or a connection is lost. With --keep-going refusals and lost
// connections are counted instead, the storm runs until every client has an
// answer or has lost its connection, and the counts are printed (exit 1 when
// any client did not succeed).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/messages.h"
#include "zazadurad/fsm.h"
#include "zazadurad/packet.h"
#include "zazadurad/packet_stream.h"
#include "client_frame.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kErrRefused = "tarvel-storm: 帐号 %u 的回答是 %d\n";
constexpr const char* kErrConnect = "tarvel-storm: 连接失败";
constexpr const char* kErrClosed = "tarvel-storm: 服务器断开了一个连接\n";
constexpr const char* kErrIncomplete = "tarvel-storm: %d 个客户端中只有 %d 个得到了回答\n";
constexpr const char* kOutClients = "客户端数          %d\n";
constexpr const char* kOutConnect = "全部连上，秒      %.2f\n";
constexpr const char* kOutAnswered = "全部%s成功，秒    %.2f\n";
constexpr const char* kOutRate = "每秒%s            %.0f\n";
constexpr const char* kOutEnded = "全部%s结束，秒    %.2f\n";
constexpr const char* kOutOutcome = "成功 %d，回答为失败 %d，被服务器断开 %d\n";

constexpr std::uint32_t kFirstAccount = 800000;

struct Client {
  int fd = -1;
  std::uint32_t account = 0;
  zazadurad::FSM send{zazadurad::kSeedP};
  zazadurad::FSM recv{zazadurad::kSeedQ};
  std::vector<std::uint8_t> inbox;
  bool answered = false;
  int result = -1;      // the answer's result byte
  bool closed = false;  // lost before its answer
};

bool SendFrame(Client& c, zazadurad::Packet& m) {
  bench::ClientFrameBuffer frame;
  const std::uint32_t length = bench::EncodeClientFrame(m, c.send, frame);
  return ::send(c.fd, frame, length, MSG_NOSIGNAL) == static_cast<ssize_t>(length);
}

// Cuts the complete frames; true when the answer came (result 0), false on a
// broken stream or a refusal.
bool Consume(Client& c, unsigned answerId, bool keepGoing, bool& failed) {
  std::size_t at = 0;
  while (c.inbox.size() - at >= 8) {
    std::uint8_t* f = c.inbox.data() + at;
    const std::uint8_t k = c.recv.KeyByte();
    const unsigned length = static_cast<unsigned>((f[2] ^ k) << 8 | (f[3] ^ k));
    if (((f[0] ^ k) << 8 | (f[1] ^ k)) != zazadurad::Packet::kMagic || length < 8 || length > 2048) {
      failed = true;
      return false;
    }
    if (c.inbox.size() - at < length) break;
    c.recv.Scramble(f, length);
    c.recv.Advance();
    at += length;
    const unsigned id = static_cast<unsigned>(f[4] << 8 | f[5]);
    if (id == answerId && !c.answered) {
      c.result = f[8];
      if (f[8] != 0 && !keepGoing) {
        std::fprintf(stderr, kErrRefused, c.account, f[8]);
        failed = true;
        return false;
      }
      c.answered = true;
    }
  }
  c.inbox.erase(c.inbox.begin(), c.inbox.begin() + static_cast<std::ptrdiff_t>(at));
  return c.answered;
}

}  // namespace

int main(int argc, char** argv) {
  int clients = 10000;
  std::vector<sockaddr_in> targets;
  bool registering = false;
  bool keepGoing = false;
  int sources = 1;
  std::uint32_t first = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--register") == 0) registering = true;
    if (std::strcmp(argv[i], "--keep-going") == 0) keepGoing = true;
    if (i + 1 >= argc) continue;
    if (std::strcmp(argv[i], "--clients") == 0) clients = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--sources") == 0) sources = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--first") == 0) first = static_cast<std::uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    if (std::strcmp(argv[i], "--connect") == 0) {
      std::string list = argv[i + 1];
      for (std::size_t start = 0; start <= list.size();) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        const std::string one = list.substr(start, comma - start);
        const std::size_t colon = one.rfind(':');
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(colon == std::string::npos ? 2000 : std::atoi(one.c_str() + colon + 1)));
        ::inet_pton(AF_INET, one.substr(0, colon).c_str(), &a.sin_addr);
        targets.push_back(a);
        start = comma + 1;
      }
    }
  }
  if (clients < 1) clients = 1;
  std::signal(SIGPIPE, SIG_IGN);
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);

  if (targets.empty()) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(2000);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    targets.push_back(a);
  }

  int ep = ::epoll_create1(0);
  std::vector<Client> all(static_cast<std::size_t>(clients));
  const Clock::time_point begin = Clock::now();
  for (int i = 0; i < clients; ++i) {
    Client& c = all[static_cast<std::size_t>(i)];
    c.account = kFirstAccount + first + static_cast<std::uint32_t>(i);
    c.fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in& a = targets[static_cast<std::size_t>(i) % targets.size()];
    if (sources > 1 && c.fd >= 0) {
      const int k = i % sources;
      sockaddr_in from{};
      from.sin_family = AF_INET;
      from.sin_addr.s_addr = htonl((127u << 24) | (1u << 16) | (static_cast<unsigned>(k / 250) << 8) |
                                   static_cast<unsigned>(k % 250 + 1));
      if (::bind(c.fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
        std::perror(kErrConnect);
        return 1;
      }
    }
    if (c.fd < 0 || ::connect(c.fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
      std::perror(kErrConnect);
      return 1;
    }
    ::fcntl(c.fd, F_SETFL, O_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u32 = static_cast<std::uint32_t>(i);
    ::epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &ev);
  }
  const Clock::time_point connected = Clock::now();
  // Every request goes out at once: the storm.
  for (Client& c : all) {
    bool sent;
    if (registering) {
      protocol::ReqUserRegister reg;
      reg.account = c.account;
      std::strcpy(reg.password, "storm");
      std::strcpy(reg.phone, "13800000000");
      sent = SendFrame(c, reg);
    } else {
      protocol::ReqUserLogin login;
      login.account = c.account;
      std::strcpy(login.password, "storm");
      sent = SendFrame(c, login);
    }
    if (!sent) {
      std::perror(kErrConnect);
      return 1;
    }
  }
  const unsigned answerId = registering ? protocol::ResUserRegister::kId : protocol::ResUserLogin::kId;
  int answered = 0;
  int lost = 0;
  bool failed = false;
  const Clock::time_point guard = Clock::now() + std::chrono::minutes(20);
  std::vector<epoll_event> events(1024);
  std::uint8_t buf[65536];
  while (answered + lost < clients && !failed && Clock::now() < guard) {
    int n = ::epoll_wait(ep, events.data(), static_cast<int>(events.size()), 100);
    for (int e = 0; e < n; ++e) {
      Client& c = all[events[static_cast<std::size_t>(e)].data.u32];
      for (;;) {
        ssize_t r = ::recv(c.fd, buf, sizeof buf, 0);
        if (r > 0) {
          c.inbox.insert(c.inbox.end(), buf, buf + r);
          continue;
        }
        if (r == 0) {
          if (!keepGoing) {
            std::fprintf(stderr, "%s", kErrClosed);
            failed = true;
          } else if (!c.answered && !c.closed) {
            c.closed = true;
            ++lost;
          }
          ::epoll_ctl(ep, EPOLL_CTL_DEL, c.fd, nullptr);
        }
        break;
      }
      // What follows the answer (user data, the day so far) is not looked at.
      if (c.answered || c.closed) {
        c.inbox.clear();
        continue;
      }
      if (Consume(c, answerId, keepGoing, failed)) {
        ++answered;
        c.inbox.clear();
      }
    }
  }
  const Clock::time_point end = Clock::now();
  for (Client& c : all) ::close(c.fd);
  if (keepGoing && answered + lost == clients) {
    int ok = 0;
    for (const Client& c : all) ok += c.answered && c.result == 0;
    const double seconds = std::chrono::duration<double>(end - connected).count();
    std::printf(kOutClients, clients);
    std::printf(kOutConnect, std::chrono::duration<double>(connected - begin).count());
    std::printf(kOutEnded, registering ? "注册" : "登录", seconds);
    std::printf(kOutOutcome, ok, answered - ok, lost);
    std::printf(kOutRate, registering ? "注册" : "登录", ok / seconds);
    return ok == clients ? 0 : 1;
  }
  if (answered < clients) {
    std::fprintf(stderr, kErrIncomplete, clients, answered);
    return 1;
  }
  const char* what = registering ? "注册" : "登录";
  const double seconds = std::chrono::duration<double>(end - connected).count();
  std::printf(kOutClients, clients);
  std::printf(kOutConnect, std::chrono::duration<double>(connected - begin).count());
  std::printf(kOutAnswered, what, seconds);
  std::printf(kOutRate, what, clients / seconds);
  return 0;
}
