#pragma once
// CRegUser: the modal registration dialog (template 131) that the login
// dialog opens. It checks the input in a fixed order, asks for confirmation,
// sends ReqUserRegister and is accepted when the server confirms.
//
// The referrer is not typed: it is the account remembered by the login
// dialog ("QQ" of section "Remember", read from the file at each press).
//
// Packets: the opener adds the dialog to the packet window list before exec;
// the destructor removes it. Threads: UI thread only.
#include <QDialog>

#include "client/packet_window_list.h"

namespace shell {

class CRegUser final : public QDialog, public client::IPacketWindow {
 public:
  explicit CRegUser(client::PacketWindowList& windows, QWidget* parent = nullptr);
  ~CRegUser() override;

  void OnLogicPacket(std::uint16_t id, zazadurad::Packet* packet) override;

 private:
  void OnRegister();

  client::PacketWindowList& windows_;
};

}  // namespace shell
