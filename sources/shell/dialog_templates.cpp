/*
 * Holds every client window's template as constant data: a DialogTemplate with id, caption, font
 * family, point size and client size, and for most windows an array of ControlTemplates in dialog
 * units. The arrays stay file-local and reach BuildFromTemplate only as spans from the accessor
 * functions, so each array's order is the order in which controls are created. An id may mean
 * different controls in different arrays (1008 is a password edit in one and a digits edit in
 * another), but apart from kNoId each id appears once per array, because Control<T> looks a
 * control up by id among one dialog's children.
 */
#include "shell/dialog_templates.h"

#include <array>

namespace shell::templates {

namespace {

using K = ControlKind;
// Font family for most templates; BuildFromTemplate passes it to ui::TemplateFont, and the
// dialog-unit-to-pixel scale comes from that font.
constexpr char kShellDlg[] = "MS Shell Dlg";
// The user-info view's font, the one whose bold face ListHeader keeps from being loaded.
constexpr char kSongTi[] = "宋体";
// The mail domain shown after a QQ number, so that it reads as an address.
constexpr char kQqMailDomain[] = "@qq.com";

// The ids here are the ones CLogin looks up and connects. Spacing example: the account edit spans
// 38 to 118, the domain label starts at 122; the last button ends at 122 + 50 = 172, leaving 11
// units to the width of 183.
const std::array kLoginControls{
    ControlTemplate{kNoId, K::Label, QRect(12, 12, 24, 10), "帐号："},
    ControlTemplate{1002, K::DigitsEdit, QRect(38, 10, 80, 13), ""},
    ControlTemplate{kNoId, K::Label, QRect(122, 12, 54, 10), kQqMailDomain},
    ControlTemplate{kNoId, K::Label, QRect(12, 30, 24, 10), "密码："},
    ControlTemplate{1003, K::PasswordEdit, QRect(38, 28, 80, 13), ""},
    ControlTemplate{1014, K::CheckBox, QRect(38, 46, 56, 10), "记住帐号"},
    ControlTemplate{1015, K::CheckBox, QRect(98, 46, 56, 10), "记住密码"},
    ControlTemplate{kIdOk, K::DefaultButton, QRect(12, 64, 50, 14), "登录"},
    ControlTemplate{1000, K::Button, QRect(67, 64, 50, 14), "注册"},
    ControlTemplate{1001, K::Button, QRect(122, 64, 50, 14), "找回密码"},
};

// CRegUser::OnRegister reads 1007, 1008, 1009, 1010 and check box 1003. The default button is
// centred: (176 - 50) / 2 = 63.
const std::array kRegUserControls{
    ControlTemplate{kNoId, K::Label, QRect(10, 11, 44, 10), "Q          Q："},
    ControlTemplate{1007, K::DigitsEdit, QRect(56, 9, 66, 13), ""},
    ControlTemplate{kNoId, K::Label, QRect(125, 11, 48, 10), kQqMailDomain},
    ControlTemplate{kNoId, K::Label, QRect(10, 28, 44, 10), "登录密码："},
    ControlTemplate{1008, K::PasswordEdit, QRect(56, 26, 66, 13), ""},
    ControlTemplate{kNoId, K::Label, QRect(10, 45, 44, 10), "重复密码："},
    ControlTemplate{1009, K::PasswordEdit, QRect(56, 43, 66, 13), ""},
    ControlTemplate{kNoId, K::Label, QRect(10, 62, 44, 10), "手  机  号："},
    ControlTemplate{1010, K::DigitsEdit, QRect(56, 60, 66, 13), ""},
    ControlTemplate{1003, K::CheckBox, QRect(10, 82, 156, 10), "同意自己承担风险，与本软件无关"},
    ControlTemplate{kIdOk, K::DefaultButton, QRect(63, 103, 50, 14), "注册"},
};

// The button is centred in the same way: (140 - 50) / 2 = 45.
const std::array kSetPasswordControls{
    ControlTemplate{kNoId, K::Label, QRect(10, 11, 44, 10), "当前密码："},
    ControlTemplate{1008, K::PasswordEdit, QRect(56, 9, 74, 13), ""},
    ControlTemplate{kNoId, K::Label, QRect(10, 28, 44, 10), "新  密  码："},
    ControlTemplate{1009, K::PasswordEdit, QRect(56, 26, 74, 13), ""},
    ControlTemplate{kNoId, K::Label, QRect(10, 45, 44, 10), "重复密码："},
    ControlTemplate{1010, K::PasswordEdit, QRect(56, 43, 74, 13), ""},
    ControlTemplate{kIdOk, K::DefaultButton, QRect(45, 63, 50, 14), "确定"},
};

// The button's left edge lines up with the edit's, both at 52.
const std::array kSetPhoneControls{
    ControlTemplate{kNoId, K::Label, QRect(8, 8, 42, 10), "新手机号："},
    ControlTemplate{1008, K::DigitsEdit, QRect(52, 6, 93, 13), ""},
    ControlTemplate{kIdOk, K::DefaultButton, QRect(52, 23, 50, 14), "确定"},
};

// 1012 starts empty and is filled by CRegTip::SetAccount; 1011 has an id even though nothing shown
// here writes to it.
const std::array kRegTipControls{
    ControlTemplate{1011, K::Label, QRect(12, 14, 127, 10), "您介绍的新用户："},
    ControlTemplate{1012, K::CenteredLabel, QRect(12, 36, 127, 12), ""},
};

// The sample values in 1006 to 1009 stand until the first ResUserData. The
// view stretches with the main window by pixel offsets from its bottom and
// right edges (see CViewUserInfo::resizeEvent); these positions are chosen so
// that the template's own size gives the same layout.
const std::array kUserInfoControls{
    ControlTemplate{1011, K::GroupBox, QRect(4, 1, 535, 24), "用户资料："},
    ControlTemplate{1006, K::Label, QRect(8, 11, 85, 9), "你的介绍人QQ：—"},
    ControlTemplate{1007, K::Label, QRect(95, 11, 60, 9), "用户名：—"},
    ControlTemplate{1008, K::Label, QRect(157, 11, 75, 9), "手机号：—"},
    ControlTemplate{1009, K::CenteredLabel, QRect(234, 11, 90, 9), "注册日期：—"},
    ControlTemplate{1001, K::Button, QRect(328, 9, 36, 12), "修改密码"},
    ControlTemplate{1002, K::Button, QRect(366, 9, 36, 12), "修改手机"},
    ControlTemplate{1010, K::GroupBox, QRect(4, 26, 535, 290), "推广信息： （总0人 会员0人 总计0 已结0 未结0）"},
    ControlTemplate{1016, K::Button, QRect(8, 36, 55, 12), "刷新推广信息"},
    ControlTemplate{1005, K::ReportList, QRect(8, 49, 527, 257), ""},
    ControlTemplate{1012, K::Label, QRect(4, 319, 30, 9), "推广语："},
    ControlTemplate{1003, K::ReadOnlyTextBox, QRect(35, 318, 473, 20), ""},
    ControlTemplate{1000, K::Button, QRect(514, 322, 25, 12), "复制"},
};

}  // namespace

const DialogTemplate kMainWindow{102, "客户机", kShellDlg, 9, QSize(467, 295)};
// The empty caption makes BuildFromTemplate leave the window title unset, since it only sets one
// when the first character is not NUL.
const DialogTemplate kUserInfo{101, "", kSongTi, 9, QSize(543, 341)};
const DialogTemplate kLogin{130, "帐号登录", kShellDlg, 8, QSize(183, 87)};
const DialogTemplate kRegUser{131, "帐号注册", kShellDlg, 8, QSize(176, 127)};
const DialogTemplate kSetPassword{135, "修改密码", kShellDlg, 8, QSize(140, 84)};
const DialogTemplate kSetPhone{136, "设置手机号", kShellDlg, 8, QSize(153, 40)};
const DialogTemplate kRegTip{137, "被介绍用户注册", kShellDlg, 8, QSize(151, 73)};

// Each span refers to a static array, so it stays valid for the whole run.
std::span<const ControlTemplate> UserInfoControls() { return kUserInfoControls; }
std::span<const ControlTemplate> LoginControls() { return kLoginControls; }
std::span<const ControlTemplate> RegUserControls() { return kRegUserControls; }
std::span<const ControlTemplate> SetPasswordControls() { return kSetPasswordControls; }
std::span<const ControlTemplate> SetPhoneControls() { return kSetPhoneControls; }
std::span<const ControlTemplate> RegTipControls() { return kRegTipControls; }

}  // namespace shell::templates
