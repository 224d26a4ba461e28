/*
 * Implements the registration dialog. OnRegister checks the account number, the two matching
 * passwords, an 11-byte phone number and the terms box, and asks for confirmation. It then sends
 * ReqUserRegister, with the account remembered in the settings file as the referrer. The server's
 * answer arrives through OnLogicPacket, and acceptance there also makes the opening CLogin accept.
 */
#include "shell/reg_user_dialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "client/client_settings.h"
#include "client/ini_file.h"
#include "protocol/messages.h"
#include "protocol/text_codec.h"
#include "shell/dialog_templates.h"
#include "shell/narrow_text.h"
#include "shell/requests.h"
#include "shell/shell_texts.h"
#include "ui/message_box.h"

namespace shell {

namespace {
constexpr std::size_t kAccountChars = 19;
constexpr std::size_t kPasswordChars = 49;
constexpr std::size_t kSentPasswordChars = 48;
constexpr std::size_t kPhoneChars = 19;  // the phone field's capacity less its terminator
// The phone must be exactly this many bytes; digits are one byte each in GBK.
constexpr std::size_t kPhoneLength = 11;
}  // namespace

CRegUser::CRegUser(client::PacketWindowList& windows, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint),
      windows_(windows) {
  setFixedSize(BuildFromTemplate(this, templates::kRegUser, templates::RegUserControls()));
  connect(Control<QPushButton>(this, kIdOk), &QPushButton::clicked, this, &CRegUser::OnRegister);
}

CRegUser::~CRegUser() { windows_.RemovePacketWindow(this); }

void CRegUser::OnRegister() {
  // Read straight from the settings file, not from ClientSettings; it is 0 when the key is
  // missing.
  const std::int32_t referrer =
      client::IniReadInt(client::kSectionRemember, client::kKeyAccount, 0, client::kClientSettingsFile);
  const std::uint32_t account = ParseAccount(ToNarrow(Control<QLineEdit>(this, 1007)->text(), kAccountChars));
  if (account == 0) {
    ui::ShowMessageBox(this, QString::fromUtf8(texts::kBadQq));
    return;
  }
  const std::string password = ToNarrow(Control<QLineEdit>(this, 1008)->text(), kPasswordChars);
  const std::string repeated = ToNarrow(Control<QLineEdit>(this, 1009)->text(), kPasswordChars);
  // The comparison uses the 49-byte cut, so two entries that differ only after byte 49 count as
  // equal.
  if (password != repeated) {
    ui::ShowMessageBox(this, QString::fromUtf8(texts::kPasswordsDiffer));
    return;
  }
  // Read beyond 11 bytes, so that a longer number is refused rather than cut.
  const std::string phone = ToNarrow(Control<QLineEdit>(this, 1010)->text(), kPhoneChars);
  // For example, 12 digits give 12 bytes and are refused, and so do 10 digits.
  if (phone.size() != kPhoneLength) {
    ui::ShowMessageBox(this, QString::fromUtf8(texts::kBadPhone));
    return;
  }
  if (!Control<QCheckBox>(this, 1003)->isChecked()) {
    ui::ShowMessageBox(this, QString::fromUtf8(texts::kTermsNeeded));
    return;
  }
  // Cancel or closing the box returns without sending anything.
  const QString confirm = QString::fromUtf8(texts::kRegisterConfirm).arg(account).arg(FromNarrow(phone));
  if (ui::ShowMessageBox(this, confirm, ui::MessageButtons::OkCancel, QString::fromUtf8(texts::kRegisterCaption)) !=
      ui::MessageAnswer::Ok) {
    return;
  }
  protocol::ReqUserRegister* request = protocol::ReqUserRegister::Create();
  if (request == nullptr) return;
  // The remembered account is read as a signed number, as it is stored; its
  // bits are the referrer's number.
  request->referrer = static_cast<std::uint32_t>(referrer);
  request->account = account;
  // The password is read from the box again and cut to 48 bytes, not the 49 that were compared.
  protocol::CopyToField(request->password, ToNarrow(Control<QLineEdit>(this, 1008)->text(), kSentPasswordChars));
  protocol::CopyToField(request->phone, phone);
  ConnectAndSend(request);
}

void CRegUser::OnLogicPacket(std::uint16_t id, zazadurad::Packet* packet) {
  if (id != protocol::ResUserRegister::kId || packet == nullptr) return;
  // 0 shows a message and then accepts; 1, 2 and 4 show their messages and leave the dialog open;
  // 3 and any other value are ignored.
  switch (static_cast<const protocol::ResUserRegister*>(packet)->result) {
    case 0:
      ui::ShowMessageBox(this, QString::fromUtf8(texts::kRegistered));
      accept();
      break;
    case 1:
      ui::ShowMessageBox(this, QString::fromUtf8(texts::kMailFailed));
      break;
    case 2:
      ui::ShowMessageBox(this, QString::fromUtf8(texts::kUserExists));
      break;
    case 4:
      ui::ShowMessageBox(this, QString::fromUtf8(texts::kNoReferrer));
      break;
    default:
      break;
  }
}

}  // namespace shell
