/*
 * Implements the main window. The constructor builds the five views and the menu bar. Start
 * connects the logic object to this window through a notify target, runs the logic thread and then
 * the login dialog. The event method turns posted logic events into packet forwarding or a
 * shutdown, and StopLogic undoes Start in reverse order. All five views share the area below the
 * menu bar, and resizeEvent gives each of them the same geometry whether it is hidden or not.
 */
#include "shell/tarvel_client_dlg.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QMenuBar>
#include <QResizeEvent>
#include <QUrl>
#include <system_error>

#include "client/client_settings.h"
#include "client/notify_target.h"
#include "shell/dialog_templates.h"
#include "shell/login_dialog.h"
#include "shell/narrow_text.h"
#include "shell/shell_texts.h"
#include "ui/dialog_units.h"
#include "ui/message_box.h"
#include "ui/notify_target.h"

namespace shell {

namespace {

// Each kMenu entry becomes one QAction on the bar, whose object name is the command id. A view of
// zero routes the action to OpenSoftwareAddress instead of ShowView.
struct MenuCommand {
  int id;
  const char* text;
  int view;  // 0: not a view switch
};
// Menu 129: six commands on the bar, no submenus.
constexpr MenuCommand kMenu[] = {
    {32776, "客户资料", CTarvelClientDlg::kUserInfoView},
    {32777, "股指分析图", CTarvelClientDlg::kFuturesView},
    {32773, "指标一", CTarvelClientDlg::kIndicatorOneView},
    {32774, "指标二", CTarvelClientDlg::kIndicatorTwoView},
    {32775, "指标三", CTarvelClientDlg::kIndicatorThreeView},
    {32783, "软件核心", 0},
};

// Interval at which StopLogic polls the stopped flag. The UI thread sleeps in between, so no
// events are handled during a stop.
constexpr std::chrono::milliseconds kStopPoll{50};

}  // namespace

CTarvelClientDlg::CTarvelClientDlg(client::PacketWindowList& windows, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                          Qt::WindowCloseButtonHint),
      windows_(windows),
      futures_(windows, this),
      indicatorOne_(1, windows, this),
      indicatorTwo_(2, windows, this),
      indicatorThree_(3, windows, this),
      userInfo_(windows, this) {
  windows_.AddPacketWindow(&userInfo_);
  // BuildFromTemplate returns the template's client-area size, which is kept for the resize below
  // once the menu bar's height is known.
  const QSize client = BuildFromTemplate(this, templates::kMainWindow, {});
  setWindowTitle(QString::fromUtf8(texts::kMainTitle));
  setSizeGripEnabled(false);

  menu_ = new QMenuBar(this);
  menu_->setObjectName(QStringLiteral("129"));
  menu_->setNativeMenuBar(false);
  for (const MenuCommand& command : kMenu) {
    QAction* action = menu_->addAction(QString::fromUtf8(command.text));
    action->setObjectName(QString::number(command.id));
    if (command.view != 0) {
      const int view = command.view;
      // The view number is captured by value, so each action keeps its own.
      connect(action, &QAction::triggered, this, [this, view] { ShowView(view); });
    } else {
      connect(action, &QAction::triggered, this, &CTarvelClientDlg::OpenSoftwareAddress);
    }
  }
  // The template's size is the client area; the menu bar comes on top of it.
  resize(client.width(), client.height() + menu_->sizeHint().height());

  // Every view hidden, then the user-info view shown.
  for (int view = kUserInfoView; view <= kIndicatorThreeView; ++view) ViewWidget(view)->hide();
  userInfo_.show();
}

CTarvelClientDlg::~CTarvelClientDlg() { StopLogic(); }

QWidget* CTarvelClientDlg::ViewWidget(int view) {
  switch (view) {
    case kUserInfoView:
      return &userInfo_;
    case kFuturesView:
      return &futures_;
    case kIndicatorOneView:
      return &indicatorOne_;
    case kIndicatorTwoView:
      return &indicatorTwo_;
    case kIndicatorThreeView:
      return &indicatorThree_;
    default:
      return nullptr;
  }
}

CTarvelClientDlg::StartResult CTarvelClientDlg::Start(client::LogicMain::StartupFn startup) {
  client::LogicMain& logic = client::LogicMain::Instance();
  // The target is installed before the thread starts, so the first event the thread posts already
  // reaches this window.
  notifyTarget_ = std::make_unique<ui::QtNotifyTarget>(this);
  logic.SetNotifyTarget(notifyTarget_.get());
  try {
    logic_ = std::thread([&logic, startup] { logic.RunLogicThread(startup); });
  } catch (const std::system_error&) {
    logic.SetNotifyTarget(nullptr);
    notifyTarget_.reset();
    ui::ShowMessageBox(this, QString::fromUtf8(texts::kStartFailedThread));
    return StartResult::StartFailed;
  }
  // No event is handled during the wait; what the logic thread posts stays
  // queued for the login dialog's loop.
  if (logic.WaitUntilReady() == client::LogicMain::StartResult::Failed) {
    StopLogic();
    ui::ShowMessageBox(this, QString::fromUtf8(texts::kStartFailedInit));
    return StartResult::StartFailed;
  }
  CLogin login(windows_, this);
  windows_.AddPacketWindow(&login);
  // The login dialog runs modally over this window. Accepted means signed in; any other way of
  // closing it makes Run stop the logic and return 0.
  return login.exec() == QDialog::Accepted ? StartResult::LoggedIn : StartResult::LoginEnded;
}

void CTarvelClientDlg::StopLogic() {
  // A default-constructed or already joined thread is not joinable. A second call, such as the
  // destructor's after Run, therefore returns here.
  if (!logic_.joinable()) return;
  client::LogicMain& logic = client::LogicMain::Instance();
  logic.Stop();
  while (!logic.IsStopped()) std::this_thread::sleep_for(kStopPoll);
  logic_.join();
  // The thread is over: nothing posts any more.
  logic.SetNotifyTarget(nullptr);
  notifyTarget_.reset();
}

bool CTarvelClientDlg::event(QEvent* event) {
  // Only LogicEvent's type is handled here; every other event goes to QDialog. Logic events are
  // always reported as consumed, whatever their message.
  if (event->type() != ui::LogicEvent::EventType()) return QDialog::event(event);
  auto* logicEvent = static_cast<ui::LogicEvent*>(event);
  switch (logicEvent->Message()) {
    case client::WM_LOGIC_PACKET:
      // Forward releases the packet after the last window has seen it.
      windows_.Forward(static_cast<std::uint16_t>(logicEvent->WParam()), logicEvent->TakePacket());
      break;
    case client::WM_LOGIC_DISCONNECTED:
      // MessageOwner puts the box over whichever modal dialog is running, such as the login
      // dialog, so the box is not hidden behind it.
      ui::ShowMessageBox(MessageOwner(), QString::fromUtf8(texts::kDisconnected));
      // Ends every running loop: message boxes, dialogs, this window's exec.
      QCoreApplication::exit(0);
      break;
    default:  // WM_LOGIC_READY: readiness is read from the logic object
      break;
  }
  return true;
}

QWidget* CTarvelClientDlg::MessageOwner() {
  QWidget* modal = QApplication::activeModalWidget();
  return modal != nullptr ? modal : this;
}

void CTarvelClientDlg::ShowView(int view) {
  if (currentView_ == view) return;
  currentView_ = view;
  // The view must be one of the View values, because ViewWidget returns null for any other number.
  for (int each = kUserInfoView; each <= kIndicatorThreeView; ++each) ViewWidget(each)->hide();
  ViewWidget(view)->show();
}

void CTarvelClientDlg::OpenSoftwareAddress() {
  // The desktop's handler decides what opens it; a failure shows nothing.
  QDesktopServices::openUrl(QUrl(FromNarrow(client::ClientSettings::Instance().softwareUrl)));
}

void CTarvelClientDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // Layout is skipped while minimized; the views keep their last geometry until the window is
  // restored.
  if (isMinimized()) return;
  const int menuHeight = menu_ != nullptr ? menu_->sizeHint().height() : 0;
  const int width = event->size().width();
  const int height = event->size().height();
  // Every view gets the whole area below the bar. For example, an 800x600 window with a 22-pixel
  // bar places each view at 0,22 with size 800x578.
  if (menu_ != nullptr) menu_->setGeometry(0, 0, width, menuHeight);
  for (int view = kUserInfoView; view <= kIndicatorThreeView; ++view) {
    ViewWidget(view)->setGeometry(0, menuHeight, width, height - menuHeight);
  }
}

}  // namespace shell
