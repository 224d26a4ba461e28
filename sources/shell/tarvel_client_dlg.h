#pragma once
// CTarvelClientDlg: the main window (template 102). It owns the five views
// stacked in its client area (one visible at a time, switched from the menu
// bar), starts the logic thread and signs the user in before it appears, and
// receives the logic thread's events: every packet is forwarded to the packet
// window list and released; a lost connection is reported and ends every
// running loop.
//
// Start (Start, before exec): views shown, notify target installed, logic
// thread started, ready wait, then the login dialog. Stop (StopLogic): asks
// the logic object to stop, waits for its stopped flag and joins the thread.
//
// Threads: everything here runs on the UI thread, except the logic thread
// it starts (LogicMain::RunLogicThread), which reaches this window only by
// posting events through notifyTarget_.
//
// Ownership: the views are members; the logic thread is joined before the
// window and its notify target go (StopLogic, at the latest in the
// destructor). Events still pending for the window when it is destroyed are
// deleted by Qt, and with them their packets.
#include <QDialog>
#include <array>
#include <memory>
#include <thread>

#include "charts/views/view_graph.h"
#include "charts/views/view_graph2.h"
#include "client/logic_main.h"
#include "client/packet_window_list.h"
#include "shell/view_user_info.h"

class QMenuBar;

namespace ui {
class QtNotifyTarget;
}

namespace shell {

class CTarvelClientDlg final : public QDialog {
 public:
  enum View { kUserInfoView = 1, kFuturesView = 2, kIndicatorOneView = 3, kIndicatorTwoView = 4, kIndicatorThreeView = 5 };
  enum class StartResult { LoggedIn, LoginEnded, StartFailed };

  explicit CTarvelClientDlg(client::PacketWindowList& windows, QWidget* parent = nullptr);
  ~CTarvelClientDlg() override;

  // Starts the logic thread with `startup` as the framework's entry, waits
  // until it is ready and runs the login dialog. StartFailed has already told
  // the user why.
  StartResult Start(client::LogicMain::StartupFn startup = &zazadurad::GameMain::Startup);
  // Stops the logic object and waits until it has stopped (no events are
  // handled meanwhile); then joins the thread. Does nothing when none runs.
  void StopLogic();

  int CurrentView() const { return currentView_; }
  QWidget* ViewWidget(int view);
  CViewUserInfo& UserInfoView() { return userInfo_; }

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowView(int view);
  void OpenSoftwareAddress();
  // The visible modal dialog if one runs, else this window.
  QWidget* MessageOwner();

  client::PacketWindowList& windows_;
  int currentView_ = kUserInfoView;
  // The chart views add themselves to the packet window list as they are built.
  CViewGraph futures_;
  CViewGraph2 indicatorOne_;
  CViewGraph2 indicatorTwo_;
  CViewGraph2 indicatorThree_;
  CViewUserInfo userInfo_;
  QMenuBar* menu_ = nullptr;  // child of this window
  std::unique_ptr<ui::QtNotifyTarget> notifyTarget_;
  std::thread logic_;
};

}  // namespace shell
