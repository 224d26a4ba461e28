/*
 * Implements the change-phone dialog. OK sends the typed text as ReqChangePhone. The later
 * ResChangePhone either accepts the dialog (result 0) or shows the storage-failure message and
 * leaves it open.
 */
#include "shell/set_phone_dialog.h"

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
constexpr std::size_t kPhoneChars = 18;
}

CSetPhone::CSetPhone(client::PacketWindowList& windows, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      windows_(windows) {
  setFixedSize(BuildFromTemplate(this, templates::kSetPhone, templates::SetPhoneControls()));
  connect(Control<QPushButton>(this, kIdOk), &QPushButton::clicked, this, &CSetPhone::OnSubmit);
}

CSetPhone::~CSetPhone() { windows_.RemovePacketWindow(this); }

void CSetPhone::OnSubmit() {
  protocol::ReqChangePhone* request = protocol::ReqChangePhone::Create();
  if (request == nullptr) return;
  // The text is narrowed with kPhoneChars and copied into the request's phone field. No format
  // check happens here.
  protocol::CopyToField(request->phone, ToNarrow(Control<QLineEdit>(this, 1008)->text(), kPhoneChars));
  SendIfConnected(request);
}

void CSetPhone::OnLogicPacket(std::uint16_t id, zazadurad::Packet* packet) {
  // Packets other than ResChangePhone, and null packets, are ignored.
  if (id != protocol::ResChangePhone::kId || packet == nullptr) return;
  if (static_cast<const protocol::ResChangePhone*>(packet)->result == 0) {
    accept();
  } else {
    ui::ShowMessageBox(this, QString::fromUtf8(texts::kPhoneStoreFailed));
  }
}

}  // namespace shell
