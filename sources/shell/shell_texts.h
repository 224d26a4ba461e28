#pragma once
// Every text the desktop client shows, in one place (UTF-8). Captions and
// labels of the dialog templates are in dialog_templates.cpp.
namespace shell::texts {

// Main window.
inline constexpr char kMainTitle[] = "Tarvel股指期货分析软件";
inline constexpr char kDisconnected[] = "网络断开，请重启软件!";
inline constexpr char kStartFailedThread[] = "软件无法启动：无法创建后台通信线程。";
inline constexpr char kStartFailedInit[] = "软件无法启动：后台通信模块初始化失败，原因见日志。";

// Login.
inline constexpr char kBadAccount[] = "请输入正确的帐号!";
inline constexpr char kNoSuchUser[] = "没有此用户！";
inline constexpr char kWrongPassword[] = "密码错误！";
inline constexpr char kFindPassword[] =
    "请编辑短信：用户QQ号+重置密码517204 发送到：100-0000-0000 或联系客服QQ：1000000000";

// Registration.
inline constexpr char kBadQq[] = "请输入正确的QQ";
inline constexpr char kPasswordsDiffer[] = "再次输入的密码不一致";
inline constexpr char kBadPhone[] = "请输入正确的手机号";
inline constexpr char kTermsNeeded[] = "注册需要同意本软件使用条款";
inline constexpr char kRegisterCaption[] = "注册";
// %1: the QQ number, %2: the phone number.
inline constexpr char kRegisterConfirm[] =
    "    你的QQ：%1\n    手机：%2\n    只有真实QQ和手机号\n    才能找回密码请正确填写";
inline constexpr char kRegistered[] = "注册成功！";
inline constexpr char kMailFailed[] = "邮件发送失败！";
inline constexpr char kUserExists[] = "用户已存在！";
inline constexpr char kNoReferrer[] = "介绍人不存在！";
// %1: the new user's QQ number.
inline constexpr char kNewUserRegistered[] = "%1 注册成功！";

// Password and phone.
inline constexpr char kNewPasswordsDiffer[] = "两次密码不一致！";
inline constexpr char kPasswordChanged[] = "修改成功！";
inline constexpr char kOldPasswordWrong[] = "旧密码错误";
inline constexpr char kStoreFailed[] = "入库失败";
inline constexpr char kPhoneStoreFailed[] = "入库失败！";

// User info view.
inline constexpr char kReferrerLabel[] = "你的介绍人QQ：%1";
inline constexpr char kUserNameLabel[] = "用户名：%1";
inline constexpr char kPhoneLabel[] = "手机号：%1";
inline constexpr char kRegisteredAtLabel[] = "注册日期：%1";
inline constexpr char kIntroTotals[] = "推广信息：(总%1人 会员%2人 总计%3元 已结%4元 未结%5元)";
inline constexpr char kIntroTotalsEmpty[] = "推广信息： （总0人 会员0人 总计0 已结0 未结0）";
inline constexpr char kYuan[] = "%1元";
inline constexpr char kCopyFailed[] = "复制到剪切板失败！";
inline constexpr char kCopied[] = "复制成功！";
// Shown in 1003 until the server sends its own text.
inline constexpr char kBuiltInRecommendation[] =
    "我在做股指期货，一直用Tarvel股指期货分析软件看盘，推荐你也试试，下载地址："
    "http://www.tarvel.example/download/ ，注册时请把我的QQ号填作介绍人。";

}  // namespace shell::texts
