// tarvel-server: the offline account commands. Serving (listening and the
// market replay) joins once the socket manager is available.
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "server/account_store.h"
#include "server/server_options.h"

namespace {

constexpr const char* kProgram = "tarvel-server";
constexpr const char* kErrServeUnavailable = "服务模式尚未接入网络，目前只支持 user add / user list";
constexpr const char* kErrOpenDb = "无法打开账户库：";
constexpr const char* kOutAdded = "已添加帐号 %u\n";
constexpr const char* kRegisterTexts[] = {"", "入库失败", "用户已存在！", "", "介绍人不存在！"};
constexpr const char* kListHeader = "帐号\t介绍人\t手机\t注册时间\t会员\n";

int UserAdd(server::AccountStore& store, const server::ServerOptions& o) {
  server::RegisterResult r = store.Register(o.account, o.password, o.phone, o.referrer, o.member);
  if (r == server::RegisterResult::kOk) {
    std::printf(kOutAdded, o.account);
    return 0;
  }
  std::fprintf(stderr, "%s: %s\n", kProgram, kRegisterTexts[static_cast<int>(r)]);
  return 1;
}

int UserList(server::AccountStore& store) {
  std::printf("%s", kListHeader);
  for (const server::AccountRecord& u : store.ListUsers()) {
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
      std::fprintf(stderr, "%s: %s\n", kProgram, kErrServeUnavailable);
      return 2;
    case server::ServerOptions::Mode::kUserAdd:
    case server::ServerOptions::Mode::kUserList:
      break;
  }
  server::AccountStore store;
  if (!store.Open(o.dbPath)) {
    std::fprintf(stderr, "%s: %s%s\n", kProgram, kErrOpenDb, o.dbPath.c_str());
    return 1;
  }
  return o.mode == server::ServerOptions::Mode::kUserAdd ? UserAdd(store, o) : UserList(store);
}
