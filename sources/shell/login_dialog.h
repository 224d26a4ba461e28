#pragma once
// CLogin: the modal sign-in dialog (template 130). Accepted after a
// successful login or registration; any other end means the user gave up.
//
// It reads the remembered account and password from ClientSettings (loaded
// before the dialog opens) and writes every change of the remember boxes and
// the remembered values to the settings file at once.
//
// Packets: the opener adds the dialog to the packet window list before exec;
// the destructor removes it. Threads: UI thread only.
#include <QDialog>

#include "client/packet_window_list.h"

namespace shell {

class CLogin final : public QDialog, public client::IPacketWindow {
 public:
  explicit CLogin(client::PacketWindowList& windows, QWidget* parent = nullptr);
  ~CLogin() override;

  void OnLogicPacket(std::uint16_t id, zazadurad::Packet* packet) override;

 private:
  void OnLogin();
  void OnRegister();
  void OnFindPassword();
  void OnRememberAccountClicked();
  void OnRememberPasswordClicked();
  // Writes RemQQ from 1014, then RemPWD from 1015.
  void StoreSwitches();

  client::PacketWindowList& windows_;
};

}  // namespace shell
