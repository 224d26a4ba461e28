#pragma once
// CViewUserInfo: the main window's user-info view (template 101): the
// signed-in user's account data, the referral list with its totals, the
// recommendation text with its copy button, and the buttons that open the
// change-password and change-phone dialogs.
//
// Everything it shows comes from forwarded packets (ResUserData,
// ResIntroData, ResPromoting, ResNewUser). The main window adds it to the
// packet window list; the destructor removes it.
//
// A child view, not a dialog the user closes: Enter and Esc do nothing.
// Threads: UI thread only.
#include <QDialog>
#include <cstdint>

#include "client/packet_window_list.h"

class QTableWidget;

namespace shell {

class CViewUserInfo final : public QDialog, public client::IPacketWindow {
 public:
  explicit CViewUserInfo(client::PacketWindowList& windows, QWidget* parent = nullptr);
  ~CViewUserInfo() override;

  void OnLogicPacket(std::uint16_t id, zazadurad::Packet* packet) override;

  // Enter and Esc never close the view.
  void accept() override {}
  void reject() override {}

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void OnUserData(const zazadurad::Packet& packet);
  void OnIntroData(const zazadurad::Packet& packet);
  void OnPromoting(const zazadurad::Packet& packet);
  void OnNewUser(const zazadurad::Packet& packet);
  void OnRefresh();
  void OnCopy();
  void OnChangePassword();
  void OnChangePhone();

  client::PacketWindowList& windows_;
  QTableWidget* list_ = nullptr;  // control 1005, owned by the view
  bool initialised_ = false;
  // Running totals of the referral list since the last refresh. Summed with
  // two's-complement wrap-around, so that no amount a server sends can make
  // the sum undefined.
  std::int32_t memberCount_ = 0;
  std::int32_t settledTotal_ = 0;
  std::int32_t unsettledTotal_ = 0;
};

}  // namespace shell
