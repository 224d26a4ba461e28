/*
 * Implements the change-password dialog. OK reads the three password fields, compares the new
 * password with its repetition and sends ReqChangePWD without waiting for an answer. The answer
 * arrives later as a forwarded ResChangePWD, which either accepts the dialog or reports why the
 * change failed.
 */
#include "shell/set_password_dialog.h"

#include <QLineEdit>
#include <QPushButton>

#include "protocol/messages.h"
#include "protocol/text_codec.h"
#include "shell/dialog_templates.h"
#include "shell/narrow_text.h"
#include "shell/requests.h"
#include "shell/shell_texts.h"
#include "ui/message_box.h"

namespace shell {

namespace {
constexpr std::size_t kPasswordChars = 48;
}

CSetPassword::CSetPassword(client::PacketWindowList& windows, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      windows_(windows) {
  setFixedSize(BuildFromTemplate(this, templates::kSetPassword, templates::SetPasswordControls()));
  connect(Control<QPushButton>(this, kIdOk), &QPushButton::clicked, this, &CSetPassword::OnSubmit);
}

CSetPassword::~CSetPassword() { windows_.RemovePacketWindow(this); }

void CSetPassword::OnSubmit() {
  const std::string newPassword = ToNarrow(Control<QLineEdit>(this, 1009)->text(), kPasswordChars);
  const std::string repeated = ToNarrow(Control<QLineEdit>(this, 1010)->text(), kPasswordChars);
  // The comparison runs on the narrowed texts, before the old password is even read. A mismatch
  // shows a message and sends nothing, leaving the dialog open for another try.
  if (newPassword != repeated) {
    ui::ShowMessageBox(this, QString::fromUtf8(texts::kNewPasswordsDiffer));
    return;
  }
  const std::string oldPassword = ToNarrow(Control<QLineEdit>(this, 1008)->text(), kPasswordChars);
  protocol::ReqChangePWD* request = protocol::ReqChangePWD::Create();
  // When Create yields null, nothing is sent and no message is shown.
  if (request == nullptr) return;
  protocol::CopyToField(request->oldPassword, oldPassword);
  protocol::CopyToField(request->newPassword, newPassword);
  // SendIfConnected takes the request. When not connected it is released, no answer comes, and the
  // dialog simply stays open.
  SendIfConnected(request);
}

void CSetPassword::OnLogicPacket(std::uint16_t id, zazadurad::Packet* packet) {
  // Every packet other than ResChangePWD, and any null packet, is ignored here.
  if (id != protocol::ResChangePWD::kId || packet == nullptr) return;
  switch (static_cast<const protocol::ResChangePWD*>(packet)->result) {
    case 0:
      ui::ShowMessageBox(this, QString::fromUtf8(texts::kPasswordChanged));
      accept();
      break;
    case 1:
      ui::ShowMessageBox(this, QString::fromUtf8(texts::kOldPasswordWrong));
      break;
    case 2:
      ui::ShowMessageBox(this, QString::fromUtf8(texts::kStoreFailed));
      break;
    // Any other result code is ignored silently and the dialog stays open.
    default:
      break;
  }
}

}  // namespace shell
