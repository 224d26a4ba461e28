#pragma once
// The serving side's own texts: console help and answers, and the log lines of
// the server's logic object. Console texts are printed to standard output as
// they are (UTF-8); log texts go through the framework's logger.
namespace server::texts {

// Console commands: names, then one help line each (the framework prints them
// with "help" and "?", latest registered first).
inline constexpr const char* kCmdSay = "say";
inline constexpr const char* kCmdPromote = "promote";
inline constexpr const char* kCmdNewDay = "newday";
inline constexpr const char* kCmdUsers = "users";
inline constexpr const char* kCmdStop = "stop";
inline constexpr const char* kHelpSay = "say 文本: 向所有已登录用户广播一条专家点评";
inline constexpr const char* kHelpPromote = "promote 文本: 设置推广语（已登录和以后登录的用户都会收到）";
inline constexpr const char* kHelpNewDay = "newday: 立即结束当天，开始新的交易日";
inline constexpr const char* kHelpUsers = "users: 列出已登录的用户";
inline constexpr const char* kHelpStop = "stop: 停止服务器";

// Console answers.
inline constexpr const char* kOutSaid = "已广播点评，收到的用户 %zu 个\n";
inline constexpr const char* kOutSayUsage = "用法：say 文本\n";
inline constexpr const char* kOutPromoted = "推广语已设置\n";
inline constexpr const char* kOutPromoteUsage = "用法：promote 文本\n";
inline constexpr const char* kOutNewDay = "第 %u 个交易日已开始\n";
inline constexpr const char* kOutUsersHeader = "已登录用户 %zu 个\n";
inline constexpr const char* kOutUserLine = "\t连接 %llu\t帐号 %u\t%s\n";
inline constexpr const char* kOutStopping = "正在停止服务器\n";

// Log lines of the server's logic object and its helpers.
inline constexpr const char* kLogListening = "正在监听 %s:%u";
inline constexpr const char* kLogListenFailed = "无法监听 %s:%u（%s）";
inline constexpr const char* kCausePortInUse = "端口已被占用";
inline constexpr const char* kCausePortDenied = "没有权限使用该端口";
inline constexpr const char* kCauseNoSuchAddress = "本机没有该地址";
inline constexpr const char* kCauseUnknown = "原因不明";
inline constexpr const char* kLogDbFailed = "无法打开账户库：%s（%s）";
inline constexpr const char* kLogDayFailed = "无法载入交易日：%s";
inline constexpr const char* kLogSpeed = "回放速度：每分钟 %u 个时段";
inline constexpr const char* kLogWallClock = "按本地时间推送：已推送到第 %d 个时段，其余时段在当天各自的那一分钟推送";
inline constexpr const char* kLogSpeedMax = "回放速度：客户端接收多快就推多快";
inline constexpr const char* kLogOutputBound = "连接 %llu 待发数据超过 %zu 字节（对方不读），断开";
inline constexpr const char* kLogCloseTimeout = "连接 %llu 关闭前的数据未能发完，强制断开";
inline constexpr const char* kLogTooManyClients = "连接数已达上限 %zu，拒绝 %s:%u";
inline constexpr const char* kLogSignInTimeout = "连接 %llu 在 %llu 毫秒内未登录，断开";
inline constexpr const char* kLogIdleTimeout = "连接 %llu 已 %llu 毫秒没有收到完整的消息，断开";
inline constexpr const char* kLogSignal = "收到停止信号";
inline constexpr const char* kLogStdinClosed = "标准输入已关闭，控制台命令停用，服务继续运行";
inline constexpr const char* kLogStdinLong = "控制台输入行超过 %zu 字节，已丢弃";
inline constexpr const char* kLogFdLimit = "文件描述符上限：%llu";

}  // namespace server::texts
