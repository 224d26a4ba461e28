/*
 * Turns the argument list into a ServerOptions value or a one-line error, with no other effect.
 * ParseServerOptions walks the arguments through an ArgCursor and validates each serving option as
 * it arrives. It keeps flags for the checks that span several options. The word "user" hands the
 * rest of the list, with the options gathered so far, to ParseUserCommand. Every number goes
 * through ParseUnsigned, and the first failure returns at once.
 */
#include "server/server_options.h"

#include <arpa/inet.h>

#include <charconv>
#include <limits>
#include <utility>

#include "server/input_rules.h"

namespace server {

namespace {

// Texts of this unit: errors are one line, the option or value appended.
constexpr const char* kErrUnknownOption = "未知选项：";
constexpr const char* kErrMissingValue = "选项缺少取值：";
constexpr const char* kErrBadListen = "监听地址应为 IPv4地址:端口，例如 127.0.0.1:2000：";
constexpr const char* kErrBadSeed = "种子应为 0 到 4294967295 的整数：";
constexpr const char* kErrBadSpeed = "速度应为 1 到 60000 的整数或 max：";
constexpr const char* kErrBadSlot = "起始时段应为 0 到 240 的整数：";
constexpr const char* kErrBadMaxClients = "连接数上限应为 1 到 1000000 的整数：";
constexpr const char* kErrBadIdleTimeout = "空闲断开秒数应为 0 到 86400 的整数：";
constexpr const char* kErrPhoneDigits = "手机号只能由数字组成";
constexpr const char* kErrPasswordRule = "密码不能为空，也不能含控制字符";
constexpr const char* kErrDayAndSeed = "--day 与 --seed 只能选一个";
constexpr const char* kErrEmptyValue = "选项取值为空：";
constexpr const char* kErrUnknownCommand = "未知命令：";
constexpr const char* kErrUserCommand = "user 之后应为 add 或 list";
constexpr const char* kErrUserAddArgs = "用法：user add 帐号 密码 [--phone 手机] [--referrer 介绍人] [--member]";
constexpr const char* kErrBadAccount = "帐号应为 1 到 4294967295 的整数：";
constexpr const char* kErrBadReferrer = "介绍人应为 0 到 4294967295 的整数：";
constexpr const char* kErrPasswordLong = "密码最长 49 字节";
constexpr const char* kErrPhoneLong = "手机号最长 19 字节";
constexpr const char* kErrServeOptionWithUser = "user 命令只接受 --db 或 --db-url：";
constexpr const char* kErrBadBalancer = "负载均衡器地址应为点分 IPv4 地址：";
constexpr const char* kErrBadDbUrl = "--db-url 应为 postgresql:// 开头的地址：";
constexpr const char* kErrExtraArgument = "多余的参数：";
constexpr const char* kErrBadClock = "时钟应为 replay 或 wall：";
constexpr const char* kErrWallClockOptions = "--clock wall 按本地时间推送，不能与 --start-slot 或 1 以外的 --speed 同用";

constexpr std::size_t kPasswordMax = 49;  // a text field of capacity 50 on the wire
constexpr std::size_t kPhoneMax = 19;     // capacity 20
constexpr std::uint32_t kSpeedMax = 60000;

constexpr const char* kUsage =
    "用法：\n"
    "  tarvel-server [--listen 地址:端口] [--db 文件|地址] [--day 文件.csv | --seed N]\n"
    "                [--speed N|max] [--start-slot N] [--clock replay|wall] [--max-clients N]\n"
    "                [--idle-timeout 秒] [--balancer 地址]...\n"
    "  tarvel-server [--db 文件|地址] user add 帐号 密码 [--phone 手机] [--referrer 介绍人] [--member]\n"
    "  tarvel-server [--db 文件|地址] user list\n"
    "  tarvel-server --help\n"
    "\n"
    "  --listen      监听地址，默认 127.0.0.1:2000（端口 0：任一空闲端口）\n"
    "  --db          账户库文件，默认当前目录下的 tarvel.db；postgresql://... 为多节点共用的 PostgreSQL 库\n"
    "  --db-url      同 --db，只接受 postgresql:// 地址\n"
    "  --day         回放的交易日 CSV 文件\n"
    "  --seed        不给 --day 时按此种子生成交易日，默认 1\n"
    "  --speed       每分钟推送的时段数：1 为实时，60 为每秒一个，max 为尽快\n"
    "  --start-slot  从第几个时段开始回放（0-240），默认 0\n"
    "  --clock       replay：从启动时开始回放（默认）；wall：按本地时间推送，\n"
    "                9:30 的时段在本地 9:30 推送，多节点同一分钟推送同一时段\n"
    "  --max-clients 同时接受的连接数上限，默认 4096\n"
    "  --idle-timeout 已登录的连接多少秒收不到完整消息就断开，默认 30，0 为不断开\n"
    "  --balancer    前端负载均衡器的地址（可多次给出）：来自它的连接不按地址限制\n";

// Strict unsigned decimal: digits only, whole text, within [0, max].
template <typename T>
std::optional<T> ParseUnsigned(const std::string& text, T max = std::numeric_limits<T>::max()) {
  // Text over 20 characters cannot fit in unsigned long long, whose maximum has 20 digits, so it
  // is refused before parsing. Leading zeros are accepted, so "0002000" reads as 2000.
  if (text.empty() || text.size() > 20) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  unsigned long long v = 0;
  // from_chars reports out_of_range for values beyond unsigned long long. The bound check then
  // applies max, so 65536 fails against uint16_t's 65535.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v > static_cast<unsigned long long>(max)) return std::nullopt;
  return static_cast<T>(v);
}

bool ParseListen(const std::string& text, ServerOptions& o) {
  std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  std::string host = text.substr(0, colon);
  in_addr address{};
  if (inet_pton(AF_INET, host.c_str(), &address) != 1) return false;
  std::optional<std::uint16_t> port = ParseUnsigned<std::uint16_t>(text.substr(colon + 1));
  if (!port) return false;
  o.listenAddress = host;
  o.listenPort = *port;
  return true;
}

// Walks the arguments; "--name=value" and "--name value" are the same.
class ArgCursor {
 public:
  // Holds a reference, so the vector must outlive the cursor. Peek and Take require Done() to be
  // false.
  explicit ArgCursor(const std::vector<std::string>& args) : args_(args) {}
  bool Done() const { return pos_ >= args_.size(); }
  const std::string& Peek() const { return args_[pos_]; }
  // Takes the next argument; for an option, splits off an "=value".
  std::string Take() {
    const std::string& a = args_[pos_++];
    // Cleared on every Take, so a value split off one option is never handed to the next option's
    // Value.
    inline_value_.reset();
    // Only "--" words longer than two characters are split, so "--" alone and "-h=x" come back
    // whole. "--db=" splits into "--db" and an empty inline value.
    if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      std::size_t eq = a.find('=');
      if (eq != std::string::npos) {
        inline_value_ = a.substr(eq + 1);
        return a.substr(0, eq);
      }
    }
    return a;
  }
  std::optional<std::string> Value() {
    // An inline value wins and is consumed. Otherwise the next argument is taken whatever it looks
    // like, so "--db --seed" makes "--seed" the database path.
    if (inline_value_) return std::exchange(inline_value_, std::nullopt);
    if (Done()) return std::nullopt;
    return args_[pos_++];
  }
  bool HasInlineValue() const { return inline_value_.has_value(); }

 private:
  const std::vector<std::string>& args_;
  std::size_t pos_ = 0;
  std::optional<std::string> inline_value_;
};

ParsedOptions Fail(std::string text) { return ParsedOptions{std::nullopt, std::move(text)}; }

ParsedOptions ParseUserCommand(ArgCursor& args, ServerOptions o, bool servingOptionSeen,
                               const std::string& servingOption) {
  // o arrives by value, carrying whatever --db or --db-url set before "user". Any other option
  // seen earlier refuses the command, and the error names the first such option.
  if (servingOptionSeen) return Fail(kErrServeOptionWithUser + servingOption);
  if (args.Done()) return Fail(kErrUserCommand);
  std::string command = args.Take();
  if (command == "list") {
    if (!args.Done()) return Fail(kErrExtraArgument + args.Peek());
    o.mode = ServerOptions::Mode::kUserList;
    return ParsedOptions{o, {}};
  }
  if (command != "add") return Fail(kErrUserCommand);
  o.mode = ServerOptions::Mode::kUserAdd;
  std::vector<std::string> positional;
  // Options and the two positionals may come in any order. A repeated --phone or --referrer keeps
  // the last value.
  while (!args.Done()) {
    std::string a = args.Take();
    if (a == "--phone" || a == "--referrer") {
      std::optional<std::string> v = args.Value();
      if (!v) return Fail(kErrMissingValue + a);
      if (a == "--phone") {
        if (v->size() > kPhoneMax) return Fail(kErrPhoneLong);
        if (!IsValidPhone(*v)) return Fail(kErrPhoneDigits);
        o.phone = *v;
      } else {
        std::optional<std::uint32_t> r = ParseUnsigned<std::uint32_t>(*v);
        if (!r) return Fail(kErrBadReferrer + *v);
        o.referrer = *r;
      }
    } else if (a == "--member" && !args.HasInlineValue()) {
      o.member = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return Fail(kErrUnknownOption + a);
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2) return Fail(kErrUserAddArgs);
  std::optional<std::uint32_t> account = ParseUnsigned<std::uint32_t>(positional[0]);
  // Account 0 is refused even though ParseUnsigned accepts it; the referrer above may be 0.
  if (!account || *account == 0) return Fail(kErrBadAccount + positional[0]);
  // Length is checked before the character rule, so an overlong password reports its length first.
  if (positional[1].size() > kPasswordMax) return Fail(kErrPasswordLong);
  if (!IsValidPassword(positional[1])) return Fail(kErrPasswordRule);
  o.account = *account;
  o.password = positional[1];
  return ParsedOptions{o, {}};
}

}  // namespace

const char* ServerUsage() { return kUsage; }

ParsedOptions ParseServerOptions(const std::vector<std::string>& argv) {
  ServerOptions o;
  ArgCursor args(argv);
  bool dayGiven = false;
  bool seedGiven = false;
  bool speedGiven = false;  // other than 1
  bool startSlotGiven = false;
  std::string servingOption;  // the first option that only serving accepts
  while (!args.Done()) {
    std::string a = args.Take();
    // Help returns before anything after it is parsed, but options before it must already have
    // parsed.
    if (a == "--help" || a == "-h") {
      o.mode = ServerOptions::Mode::kHelp;
      return ParsedOptions{o, {}};
    }
    // "user" is recognised only where an option name is expected. Right after an option, it would
    // be taken as that option's value.
    if (a == "user") return ParseUserCommand(args, o, !servingOption.empty(), servingOption);
    // Any other word not starting with "--" ends parsing, including single-dash forms other than
    // "-h".
    if (a.size() < 2 || a.compare(0, 2, "--") != 0) return Fail(kErrUnknownCommand + a);
    if (a != "--listen" && a != "--db" && a != "--db-url" && a != "--day" && a != "--seed" && a != "--speed" &&
        a != "--start-slot" && a != "--max-clients" && a != "--idle-timeout" && a != "--balancer" &&
        a != "--clock")
      return Fail(kErrUnknownOption + a);
    std::optional<std::string> v = args.Value();
    if (!v) return Fail(kErrMissingValue + a);
    if (v->empty()) return Fail(kErrEmptyValue + a);
    // Only the first option other than --db and --db-url is kept, for the error ParseUserCommand
    // gives.
    if (a != "--db" && a != "--db-url" && servingOption.empty()) servingOption = a;

    // A repeated option overwrites its earlier value, except --balancer, which appends and keeps
    // duplicates.
    if (a == "--listen") {
      if (!ParseListen(*v, o)) return Fail(kErrBadListen + *v);
    } else if (a == "--db") {
      o.dbPath = *v;
    } else if (a == "--db-url") {
      if (v->rfind("postgresql://", 0) != 0 && v->rfind("postgres://", 0) != 0) return Fail(kErrBadDbUrl + *v);
      o.dbPath = *v;
    } else if (a == "--day") {
      o.dayFile = *v;
      dayGiven = true;
    } else if (a == "--seed") {
      std::optional<std::uint32_t> s = ParseUnsigned<std::uint32_t>(*v);
      if (!s) return Fail(kErrBadSeed + *v);
      o.seed = *s;
      seedGiven = true;
    } else if (a == "--speed") {
      if (*v == "max") {
        o.speedMax = true;
      } else {
        std::optional<std::uint32_t> s = ParseUnsigned<std::uint32_t>(*v, kSpeedMax);
        if (!s || *s == 0) return Fail(kErrBadSpeed + *v);
        o.speed = *s;
        o.speedMax = false;
      }
      // Recomputed on each --speed, so the last one counts: "--speed max --speed 1" leaves it
      // false.
      speedGiven = o.speedMax || o.speed != 1;
    } else if (a == "--max-clients") {
      std::optional<std::size_t> n = ParseUnsigned<std::size_t>(*v, ServerOptions::kMaxClientsLimit);
      if (!n || *n == 0) return Fail(kErrBadMaxClients + *v);
      o.maxClients = *n;
    } else if (a == "--balancer") {
      in_addr address{};
      if (inet_pton(AF_INET, v->c_str(), &address) != 1) return Fail(kErrBadBalancer + *v);
      o.balancers.push_back(*v);
    } else if (a == "--idle-timeout") {
      std::optional<std::uint64_t> n = ParseUnsigned<std::uint64_t>(*v, ServerOptions::kMaxIdleTimeoutSeconds);
      if (!n) return Fail(kErrBadIdleTimeout + *v);
      // The bound keeps the product small, since 86400 seconds become 86,400,000 ms. A value of 0
      // stays 0.
      o.idleTimeoutMs = *n * 1000;
    } else if (a == "--clock") {
      if (*v != "replay" && *v != "wall") return Fail(kErrBadClock + *v);
      // A later "--clock replay" turns an earlier wall setting off.
      o.wallClock = *v == "wall";
    } else {
      // --start-slot is the only listed option left for this branch; its upper bound is kSlotCount
      // - 1.
      std::optional<int> slot = ParseUnsigned<int>(*v, ServerOptions::kSlotCount - 1);
      if (!slot) return Fail(kErrBadSlot + *v);
      o.startSlot = *slot;
      startSlotGiven = true;
    }
    // Checked after every option, so the error comes as soon as the second of --day and --seed
    // appears.
    if (dayGiven && seedGiven) return Fail(kErrDayAndSeed);
  }
  // Checked once after the whole list, so wall conflicts with --speed or --start-slot in either
  // order. "--speed 1" with wall is allowed.
  if (o.wallClock && (speedGiven || startSlotGiven)) return Fail(kErrWallClockOptions);
  return ParsedOptions{o, {}};
}

}  // namespace server
