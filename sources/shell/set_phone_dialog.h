#pragma once
// CSetPhone: the modal change-phone dialog (template 136). Sends
// ReqChangePhone with whatever was typed and is accepted when the server
// confirms.
//
// Packets: the opener adds the dialog to the packet window list before exec;
// the destructor removes it. Threads: UI thread only.
#include <QDialog>

#include "client/packet_window_list.h"

namespace shell {

class CSetPhone final : public QDialog, public client::IPacketWindow {
 public:
  explicit CSetPhone(client::PacketWindowList& windows, QWidget* parent = nullptr);
  ~CSetPhone() override;

  void OnLogicPacket(std::uint16_t id, zazadurad::Packet* packet) override;

 private:
  void OnSubmit();

  client::PacketWindowList& windows_;
};

}  // namespace shell
