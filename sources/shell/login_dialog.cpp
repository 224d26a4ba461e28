/*
 * Implements the sign-in dialog. The constructor builds template 130, connects the buttons and
 * remember boxes, and fills in the saved account and password when their flags are 1. Every click
 * on a remember box writes both flags to ClientSettings and to the settings file. OnLogin checks
 * the account, saves the remembered values, then sends ReqUserLogin, and the answer arrives later
 * through OnLogicPacket. OnRegister runs the registration dialog modally and accepts this one when
 * it succeeds.
 */
#include "shell/login_dialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "client/client_settings.h"
#include "client/ini_file.h"
#include "protocol/messages.h"
#include "protocol/text_codec.h"
#include "shell/dialog_templates.h"
#include "shell/narrow_text.h"
#include "shell/reg_user_dialog.h"
#include "shell/requests.h"
#include "shell/shell_texts.h"
#include "ui/message_box.h"

namespace shell {

namespace {
// The account text is cut to 19 bytes before ParseAccount, which then refuses anything above
// 4294967295.
constexpr std::size_t kAccountChars = 19;
// Byte limit for the password kept in the settings file.
constexpr std::size_t kRememberedPasswordChars = 49;
// Byte limit for the password placed in the request.
constexpr std::size_t kSentPasswordChars = 48;
}  // namespace

CLogin::CLogin(client::PacketWindowList& windows, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint),
      windows_(windows) {
  // Must run first: every Control lookup below depends on the controls this creates.
  setFixedSize(BuildFromTemplate(this, templates::kLogin, templates::LoginControls()));
  connect(Control<QPushButton>(this, kIdOk), &QPushButton::clicked, this, &CLogin::OnLogin);
  connect(Control<QPushButton>(this, 1000), &QPushButton::clicked, this, &CLogin::OnRegister);
  connect(Control<QPushButton>(this, 1001), &QPushButton::clicked, this, &CLogin::OnFindPassword);
  connect(Control<QCheckBox>(this, 1014), &QCheckBox::clicked, this, &CLogin::OnRememberAccountClicked);
  connect(Control<QCheckBox>(this, 1015), &QCheckBox::clicked, this, &CLogin::OnRememberPasswordClicked);

  const client::ClientSettings& settings = client::ClientSettings::Instance();
  // Only the value 1 counts. The saved text is parsed again, so " 12345x" shows as "12345" and
  // text with no digits shows as "0".
  if (settings.rememberAccount == 1) {
    Control<QCheckBox>(this, 1014)->setChecked(true);
    Control<QLineEdit>(this, 1002)->setText(QString::number(ParseAccount(settings.savedAccount)));
  }
  if (settings.rememberPassword == 1) {
    Control<QCheckBox>(this, 1015)->setChecked(true);
    Control<QLineEdit>(this, 1003)->setText(FromNarrow(settings.savedPassword));
  }
}

CLogin::~CLogin() { windows_.RemovePacketWindow(this); }

void CLogin::StoreSwitches() {
  client::ClientSettings& settings = client::ClientSettings::Instance();
  // Both flags are rewritten on every click, even when only one box changed.
  settings.rememberAccount = Control<QCheckBox>(this, 1014)->isChecked() ? 1 : 0;
  client::IniWriteInt(client::kSectionRemember, client::kKeyRememberAccount, settings.rememberAccount,
                      client::kClientSettingsFile);
  settings.rememberPassword = Control<QCheckBox>(this, 1015)->isChecked() ? 1 : 0;
  client::IniWriteInt(client::kSectionRemember, client::kKeyRememberPassword, settings.rememberPassword,
                      client::kClientSettingsFile);
}

void CLogin::OnRememberAccountClicked() {
  // Clearing "remember account" clears "remember password" as well, so the password box never
  // stays checked on its own.
  if (!Control<QCheckBox>(this, 1014)->isChecked()) Control<QCheckBox>(this, 1015)->setChecked(false);
  StoreSwitches();
}

void CLogin::OnRememberPasswordClicked() {
  // The same rule from the other side: checking "remember password" also checks "remember
  // account".
  if (Control<QCheckBox>(this, 1015)->isChecked()) Control<QCheckBox>(this, 1014)->setChecked(true);
  StoreSwitches();
}

void CLogin::OnLogin() {
  client::ClientSettings& settings = client::ClientSettings::Instance();
  // For example, "12345" gives 12345, while "abc" or "4294967296" gives 0 and is refused below.
  const std::string accountText = ToNarrow(Control<QLineEdit>(this, 1002)->text(), kAccountChars);
  const std::uint32_t account = ParseAccount(accountText);
  if (account == 0) {
    ui::ShowMessageBox(this, QString::fromUtf8(texts::kBadAccount));
    return;
  }
  // The stored flag is used here; StoreSwitches keeps it equal to the box's state.
  if (settings.rememberAccount == 1) {
    // Saved as the typed text cut to 19 bytes, not as the parsed number.
    settings.savedAccount = accountText;
    client::IniWriteString(client::kSectionRemember, client::kKeyAccount, accountText, client::kClientSettingsFile);
  }
  const QString password = Control<QLineEdit>(this, 1003)->text();
  if (settings.rememberPassword == 1) {
    settings.savedPassword = ToNarrow(password, kRememberedPasswordChars);
    client::IniWriteString(client::kSectionRemember, client::kKeyPassword, settings.savedPassword,
                           client::kClientSettingsFile);
  }
  // If creation fails, the method returns without any message.
  protocol::ReqUserLogin* request = protocol::ReqUserLogin::Create();
  if (request == nullptr) return;
  request->account = account;
  protocol::CopyToField(request->password, ToNarrow(password, kSentPasswordChars));
  // A failed connection attempt shows nothing; the user may press again.
  ConnectAndSend(request);
}

void CLogin::OnLogicPacket(std::uint16_t id, zazadurad::Packet* packet) {
  // Any other packet id is ignored, so the dialog can sit in the packet window list next to other
  // windows.
  if (id != protocol::ResUserLogin::kId || packet == nullptr) return;
  // Result 0 accepts, which ends exec with Accepted; 1 and 2 show a message and leave the dialog
  // open; any other value is ignored.
  switch (static_cast<const protocol::ResUserLogin*>(packet)->result) {
    case 0:
      accept();
      break;
    case 1:
      ui::ShowMessageBox(this, QString::fromUtf8(texts::kNoSuchUser));
      break;
    case 2:
      ui::ShowMessageBox(this, QString::fromUtf8(texts::kWrongPassword));
      break;
    default:
      break;
  }
}

void CLogin::OnRegister() {
  // Lives on the stack for the modal exec; its destructor removes it from the packet list when
  // this method returns.
  CRegUser registration(windows_, this);
  windows_.AddPacketWindow(&registration);
  if (registration.exec() == QDialog::Accepted) accept();
}

void CLogin::OnFindPassword() { ui::ShowMessageBox(this, QString::fromUtf8(texts::kFindPassword)); }

}  // namespace shell
