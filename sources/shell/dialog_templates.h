#pragma once
// The client's dialog templates (the resource file of the shell): every
// window's caption, font and size and its controls, in dialog units.
#include <span>

#include "shell/dialog_template.h"

namespace shell::templates {

// Main window (template 102); its controls are the menu and the views.
extern const DialogTemplate kMainWindow;

extern const DialogTemplate kUserInfo;  // 101
std::span<const ControlTemplate> UserInfoControls();

extern const DialogTemplate kLogin;  // 130
std::span<const ControlTemplate> LoginControls();

extern const DialogTemplate kRegUser;  // 131
std::span<const ControlTemplate> RegUserControls();

extern const DialogTemplate kSetPassword;  // 135
std::span<const ControlTemplate> SetPasswordControls();

extern const DialogTemplate kSetPhone;  // 136
std::span<const ControlTemplate> SetPhoneControls();

extern const DialogTemplate kRegTip;  // 137
std::span<const ControlTemplate> RegTipControls();

}  // namespace shell::templates
