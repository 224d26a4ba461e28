// tarvel-server: serves the protocol and replays a market day (the default),
// or runs the offline account commands.
//
// Serving runs the framework's main loop on this (the main) thread. SIGINT and
// SIGTERM only store an atomic flag that the loop polls, so the server stops
// through the framework's ordinary shutdown. SIGPIPE is ignored: a peer that
// went away shows up as a write error and a closed connection instead.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "server/accounts.h"
#include "server/open_account_store.h"
#include "server/server_main.h"
#include "server/server_options.h"
#include "server/server_texts.h"
#include "zazadurad/log_mgr.h"

namespace {

constexpr const char* kProgram = "tarvel-server";
// Set to 1 for tests and load runs only: passwords are hashed with the
// cheapest limits libsodium allows instead of the server's own.
constexpr const char* kFastHashVariable = "TARVEL_SERVER_FAST_HASH";
// For tests only: milliseconds a connection may stay signed out (default 60 s).
constexpr const char* kSignInTimeoutVariable = "TARVEL_SERVER_SIGNIN_TIMEOUT_MS";
constexpr const char* kErrOpenDb = "无法打开账户库：";
constexpr const char* kOutAdded = "已添加帐号 %u\n";
constexpr const char* kRegisterTexts[] = {"", "入库失败", "用户已存在！", "", "介绍人不存在！"};
constexpr const char* kListHeader = "帐号\t介绍人\t手机\t注册时间\t会员\n";

server::IAccountStore::HashLimits HashLimitsFromEnvironment() {
  const char* fast = std::getenv(kFastHashVariable);
  return fast && std::strcmp(fast, "1") == 0 ? server::IAccountStore::HashLimits::Minimal()
                                             : server::IAccountStore::HashLimits::Standard();
}

// Standard descriptors that are closed at start would be handed out to
// sockets, and the console reader would then read a client's bytes.
void KeepStandardDescriptorsOpen() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

// Every connection costs a descriptor; the soft limit (often 1024) is raised
// to the hard one.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  ZLOG_INFO(server::texts::kLogFdLimit, static_cast<unsigned long long>(limit.rlim_cur));
}

// A value that is not a whole positive number leaves the default.
std::uint64_t SignInTimeoutFromEnvironment(std::uint64_t fallback) {
  const char* text = std::getenv(kSignInTimeoutVariable);
  if (!text || *text == '\0') return fallback;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || v == 0 || text[0] == '-') return fallback;
  return v;
}

void OnStopSignal(int) { server::ServerMain::RequestStopFromSignal(); }

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  // A server started in the background of an interactive shell would be
  // stopped by the terminal the moment the console reader reads; ignored, the
  // read fails instead and the server serves on without console commands.
  std::signal(SIGTTIN, SIG_IGN);
}

int Serve(server::ServerOptions o) {
  KeepStandardDescriptorsOpen();
  RaiseDescriptorLimit();
  InstallSignalHandlers();
  o.signInTimeoutMs = SignInTimeoutFromEnvironment(o.signInTimeoutMs);
  server::ServerMain logic(o, HashLimitsFromEnvironment());
  zazadurad::GameMain::Startup(&logic);
  return logic.IsStopped() ? 0 : 1;
}

int UserAdd(server::IAccountStore& store, const server::ServerOptions& o) {
  server::RegisterResult r = store.Register(o.account, o.password, o.phone, o.referrer, o.member);
  if (r == server::RegisterResult::kOk) {
    std::printf(kOutAdded, o.account);
    return 0;
  }
  std::fprintf(stderr, "%s: %s\n", kProgram, kRegisterTexts[static_cast<int>(r)]);
  return 1;
}

int UserList(server::IAccountStore& store, const server::ServerOptions& o) {
  bool failed = false;
  const std::vector<server::AccountRecord> users = store.ListUsers(&failed);
  if (failed) {
    std::fprintf(stderr, "%s: %s%s（%s）\n", kProgram, kErrOpenDb, server::DbForLog(o.dbPath).c_str(),
                 store.LastError().c_str());
    return 1;
  }
  std::printf("%s", kListHeader);
  for (const server::AccountRecord& u : users) {
    std::time_t t = u.registeredAt;
    std::tm local{};
    char when[32] = "";
    if (localtime_r(&t, &local)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    std::printf("%u\t%u\t%s\t%s\t%d\n", u.account, u.referrer, u.phone.c_str(), when, u.member ? 1 : 0);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  server::ParsedOptions parsed = server::ParseServerOptions(args);
  if (!parsed.options) {
    std::fprintf(stderr, "%s: %s\n", kProgram, parsed.error.c_str());
    return 2;
  }
  const server::ServerOptions& o = *parsed.options;
  switch (o.mode) {
    case server::ServerOptions::Mode::kHelp:
      std::printf("%s", server::ServerUsage());
      return 0;
    case server::ServerOptions::Mode::kServe:
      return Serve(o);
    case server::ServerOptions::Mode::kUserAdd:
    case server::ServerOptions::Mode::kUserList:
      break;
  }
  std::unique_ptr<server::IAccountStore> store = server::MakeAccountStore(o.dbPath, HashLimitsFromEnvironment());
  if (!store->Open(o.dbPath)) {
    std::fprintf(stderr, "%s: %s%s（%s）\n", kProgram, kErrOpenDb, server::DbForLog(o.dbPath).c_str(),
                 store->LastError().c_str());
    return 1;
  }
  return o.mode == server::ServerOptions::Mode::kUserAdd ? UserAdd(*store, o) : UserList(*store, o);
}
