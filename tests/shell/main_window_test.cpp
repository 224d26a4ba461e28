// The main window without a server: menu, view switching, the logic events,
// and a logic side that cannot start.
#include <QAction>
#include <QDesktopServices>
#include <QUrl>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMenuBar>
#include <QTimer>

#include "client/notify_target.h"
#include "protocol/messages.h"
#include "shell/dialog_template.h"
#include "shell/tarvel_client_app.h"
#include "shell/tarvel_client_dlg.h"
#include "shell_test_support.h"
#include "ui/notify_target.h"

namespace {

using shell::CTarvelClientDlg;
using shell_test::Make;

// Stands in for the desktop's web browser.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  // Every address handed to the handler, in order.
  QList<QUrl> opened;
 public Q_SLOTS:
  // A slot because `QDesktopServices::setUrlHandler` calls it by name; hence `Q_OBJECT` and the
  // moc include at the end.
  void Open(const QUrl& url) { opened << url; }
};

class MainWindowTest : public shell_test::ShellTest {
 protected:
  // Menu commands are actions whose object name is their command number.
  QAction* Command(CTarvelClientDlg& window, int id) {
    return window.findChild<QAction*>(QString::number(id));
  }
  // Visibility of views 1 to 5, in that order.
  std::vector<bool> Visible(CTarvelClientDlg& window) {
    std::vector<bool> visible;
    for (int view = 1; view <= 5; ++view) visible.push_back(window.ViewWidget(view)->isVisible());
    return visible;
  }
  client::PacketWindowList windows;
};

TEST_F(MainWindowTest, TitleAndMenuBarOfSixCommandsInOrder) {
  CTarvelClientDlg window(windows);
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Tarvel股指期货分析软件"));
  // The menu bar's object name is its template number, 129.
  auto* menu = window.findChild<QMenuBar*>(QStringLiteral("129"));
  ASSERT_NE(menu, nullptr);
  QStringList texts;
  QStringList ids;
  for (QAction* action : menu->actions()) {
    texts << action->text();
    ids << action->objectName();
    // Every command sits directly on the menu bar, with no submenus.
    EXPECT_EQ(action->menu(), nullptr);
  }
  EXPECT_EQ(texts, (QStringList{"客户资料", "股指分析图", "指标一", "指标二", "指标三", "软件核心"}));
  EXPECT_EQ(ids, (QStringList{"32776", "32777", "32773", "32774", "32775", "32783"}));
  // Building the window registers five views in the packet list.
  EXPECT_EQ(windows.Size(), 5u);  // the four chart views and the user-info view
}

// The window starts on view 1. Triggering the view already shown (32775 twice) keeps it, and
// exactly one view is visible after each command.
TEST_F(MainWindowTest, MenuCommandsShowOneViewAtATime) {
  CTarvelClientDlg window(windows);
  window.show();
  EXPECT_EQ(window.CurrentView(), 1);
  EXPECT_EQ(Visible(window), (std::vector<bool>{true, false, false, false, false}));
  const struct {
    int command;
    int view;
  } steps[] = {{32777, 2}, {32773, 3}, {32774, 4}, {32775, 5}, {32775, 5}, {32776, 1}};
  for (const auto& step : steps) {
    Command(window, step.command)->trigger();
    EXPECT_EQ(window.CurrentView(), step.view);
    std::vector<bool> expected(5, false);
    expected[step.view - 1] = true;
    EXPECT_EQ(Visible(window), expected) << step.command;
  }
}

TEST_F(MainWindowTest, SoftwareCoreOpensTheConfiguredAddressAndLeavesTheView) {
  client::ClientSettings::Instance().softwareUrl = "http://www.tarvel.example/core/";
  UrlCatcher browser;
  // Sends http addresses to `browser` instead of the desktop. It is unset before the checks, so
  // later tests get the normal handler back.
  QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "Open");
  CTarvelClientDlg window(windows);
  Command(window, 32783)->trigger();
  QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
  EXPECT_EQ(browser.opened, QList<QUrl>{QUrl(QStringLiteral("http://www.tarvel.example/core/"))});
  // Opening the address does not change the current view.
  EXPECT_EQ(window.CurrentView(), 1);
}

TEST_F(MainWindowTest, ViewsCoverTheClientAreaBelowTheMenu) {
  CTarvelClientDlg window(windows);
  window.show();
  window.resize(1000, 700);
  // Waits for the resize to reach the views; the layout happens only once events are processed.
  ASSERT_TRUE(shell_test::PumpUntil([&] { return window.ViewWidget(1)->width() == 1000; }));
  auto* menu = window.findChild<QMenuBar*>(QStringLiteral("129"));
  for (int view = 1; view <= 5; ++view) {
    // Each view spans the full width and the height left under the menu bar.
    EXPECT_EQ(window.ViewWidget(view)->geometry(), QRect(0, menu->height(), 1000, 700 - menu->height()));
  }
}

TEST_F(MainWindowTest, PacketEventsAreForwardedAndReleasedAndDisconnectEndsEveryLoop) {
  CTarvelClientDlg window(windows);
  ui::QtNotifyTarget target(&window);
  // Two nested loops, as with a dialog open over the main window: the
  // disconnect notice ends both.
  int innerResult = -1;
  QTimer::singleShot(0, [&] {
    auto* data = Make<protocol::ResUserData>();
    data->account = 10001;
    // The user-data packet must reach the user-info view, which shows its account in label 1007.
    ASSERT_TRUE(target.Post(client::WM_LOGIC_PACKET, data->id, client::PacketToLParam(data)));
    ASSERT_TRUE(target.Post(client::WM_LOGIC_READY, 0, 0));
    // A packet nobody handles is released all the same (the leak check sees it).
    ASSERT_TRUE(target.Post(client::WM_LOGIC_PACKET, 0x5019, client::PacketToLParam(Make<protocol::ResPing>())));
    // Posted last and handled inside the inner loop, yet both loops must end with 0 and show a
    // single box.
    ASSERT_TRUE(target.Post(client::WM_LOGIC_DISCONNECTED, 0, 0));
    QEventLoop inner;
    innerResult = inner.exec();
  });
  QEventLoop outer;
  EXPECT_EQ(outer.exec(), 0);
  EXPECT_EQ(innerResult, 0);
  EXPECT_EQ(shell::Control<QLabel>(&window.UserInfoView(), 1007)->text(), QStringLiteral("用户名：10001"));
  EXPECT_EQ(boxes, QStringList{QStringLiteral("网络断开，请重启软件!")});
}

TEST_F(MainWindowTest, ALogicSideThatCannotStartIsReportedAndEndsWithOne) {
  shell::CTarvelClientApp app;
  // Stands in for a framework whose initialisation fails before OnInit.
  const int code = app.Run([](zazadurad::GameMain*) {});
  EXPECT_EQ(code, 1);
  EXPECT_EQ(boxes, QStringList{QStringLiteral("软件无法启动：后台通信模块初始化失败，原因见日志。")});
}

}  // namespace

#include "main_window_test.moc"
