#pragma once
// CSetPassword: the modal change-password dialog (template 135). Sends
// ReqChangePWD when the new password and its repetition agree, and is
// accepted when the server confirms.
//
// Packets: the opener adds the dialog to the packet window list before exec;
// the destructor removes it. Threads: UI thread only.
#include <QDialog>

#include "client/packet_window_list.h"

namespace shell {

class CSetPassword final : public QDialog, public client::IPacketWindow {
 public:
  explicit CSetPassword(client::PacketWindowList& windows, QWidget* parent = nullptr);
  ~CSetPassword() override;

  void OnLogicPacket(std::uint16_t id, zazadurad::Packet* packet) override;

 private:
  void OnSubmit();

  client::PacketWindowList& windows_;
};

}  // namespace shell
