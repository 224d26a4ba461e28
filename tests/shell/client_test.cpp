// The whole client against a real tarvel-server on a free loopback port:
// sign-in, the user-info view, live charts and signal files, the referral
// list, a password change, and the end on a lost connection.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "../server/server_process.h"
#include "../server/wire_client.h"
#include "protocol/messages.h"
#include "shell/dialog_template.h"
#include "shell/tarvel_client_app.h"
#include "shell/tarvel_client_dlg.h"
#include "shell_test_support.h"

namespace {

using shell::Control;

// A scripted user: each step waits until its condition holds, then acts.
// Steps run from a timer on the UI thread, inside whichever loop is running
// (the login dialog's, the main window's, a dialog's); an action that opens a
// modal dialog must do so from a single-shot timer so that the script goes on
// inside the dialog's loop.
class Script : public QObject {
 public:
  // A step is polled until `ready` returns true, then `act` runs once; `name` is what `Stuck()`
  // reports if the guard runs out while this step is still waiting.
  struct Step {
    const char* name;
    std::function<bool()> ready;
    std::function<void()> act;
  };

  // The 20 ms timer keeps firing in whatever event loop is running on the UI thread. The clock is
  // started once and never restarted, so the guard limits the whole script, not each step.
  explicit Script(std::vector<Step> steps) : steps_(std::move(steps)) {
    connect(&timer_, &QTimer::timeout, this, &Script::Tick);
    timer_.start(20);
    clock_.start();
  }
  // The step that did not come about within the guard, or null.
  const char* Stuck() const { return stuck_; }
  // True once the last step's action has begun, because `next_` is advanced before `act` runs.
  bool Done() const { return next_ == steps_.size(); }

 private:
  // At most one step moves forward per tick. The guard is checked before `ready`, so a condition
  // that never holds is named rather than polled for ever.
  void Tick() {
    if (next_ == steps_.size() || stuck_ != nullptr) return;
    if (clock_.elapsed() > shell_test::kGuardMs) {
      stuck_ = steps_[next_].name;
      QCoreApplication::exit(0);  // lets the client end so that the test can report
      return;
    }
    if (!steps_[next_].ready()) return;
    // `next_` moves on before `act` runs. A tick that fires inside a loop opened by `act` then
    // looks at the following step and never repeats this one.
    const std::size_t current = next_++;
    steps_[current].act();
  }

  std::vector<Step> steps_;
  // Index of the step waiting to run; it equals `steps_.size()` once every action has started.
  std::size_t next_ = 0;
  const char* stuck_ = nullptr;
  QTimer timer_;
  QElapsedTimer clock_;
};

// Returns the active modal widget only when its object name is the given template number and it is
// visible, and null otherwise. This lets `ready` conditions poll for a particular dialog to come
// up or to go away.
QWidget* Modal(int templateId) {
  QWidget* modal = QApplication::activeModalWidget();
  return modal != nullptr && modal->objectName() == QString::number(templateId) && modal->isVisible() ? modal
                                                                                                    : nullptr;
}

// Returns the first top-level widget that is the client's main window, or null before the app has
// created one.
shell::CTarvelClientDlg* MainWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* window = dynamic_cast<shell::CTarvelClientDlg*>(widget)) return window;
  }
  return nullptr;
}

// Fills the login dialog's account (1002) and password (1003) edits and presses OK, which sends
// the sign-in request.
void SignIn(QWidget* login, const char* account, const char* password) {
  Control<QLineEdit>(login, 1002)->setText(QString::fromUtf8(account));
  Control<QLineEdit>(login, 1003)->setText(QString::fromUtf8(password));
  Control<QPushButton>(login, shell::kIdOk)->click();
}

// Counts newline characters, so a last line without one is not counted. A file that does not exist
// yet reads as empty and counts 0.
int Lines(const std::filesystem::path& file) {
  const std::string text = shell_test::ReadFile(file);
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

class ClientTest : public shell_test::ShellTest {
 protected:
  // `TalkToServer` runs after the base setup so that it replaces the capturing hooks. Requests
  // then reach the real server.
  void SetUp() override {
    ShellTest::SetUp();
    TalkToServer();
  }

  // The server's port is only known once it has started, so the settings file pointing the client
  // at it is written afterwards. It stays unwritten when the start fails.
  bool StartServer(const std::vector<std::string>& extra = {}) {
    if (!server.Start(extra)) return false;
    WriteSettings("[Connect]\nIP = 127.0.0.1\nPort = " + std::to_string(server.Port()) + "\n");
    return true;
  }

  wiretest::ServerProcess server;
};

TEST_F(ClientTest, FromSignInToTheLostConnection) {
  // Account 10001 refers 20001 and 20002, and only 20002 is a member; the referral step expects
  // these totals of 2 people and 1 member.
  ASSERT_EQ(server.UserAdd({"10001", "demo", "--phone", "13800000000"}), 0);
  ASSERT_EQ(server.UserAdd({"20001", "x", "--referrer", "10001"}), 0);
  ASSERT_EQ(server.UserAdd({"20002", "x", "--referrer", "10001", "--member"}), 0);
  ASSERT_TRUE(StartServer({"--day", TARVEL_DATA_DIR "/day_seed_5.csv", "--speed", "600", "--start-slot", "60"}));

  // `dir_` is the test's current directory, where the client writes its signal files.
  const std::filesystem::path signalFile = dir_ / "指标一.txt";
  // Shared by reference between two steps: the futures step stores the line count it saw, and the
  // next step waits until the file has grown past it.
  int signalLines = 0;
  // Stays -1 if the second connection gets no login answer.
  int oldPasswordResult = -1;
  // Built before the app runs, so its timer is already firing when `app.Run()` opens the login
  // dialog's loop.
  Script script({
      {"login dialog", [] { return Modal(130) != nullptr; }, [] { SignIn(Modal(130), "10001", "demo"); }},
      {"user data shown",
       [] {
         shell::CTarvelClientDlg* window = MainWindow();
         return window != nullptr && window->isVisible() &&
                Control<QLabel>(&window->UserInfoView(), 1007)->text() == QStringLiteral("用户名：10001");
       },
       [] {
         EXPECT_EQ(Control<QLabel>(&MainWindow()->UserInfoView(), 1008)->text(), QStringLiteral("手机号：13800000000"));
         // 32777 is the command that switches to view 2; the next step waits for that view and its
         // files.
         MainWindow()->findChild<QAction*>(QStringLiteral("32777"))->trigger();
       }},
      {"futures view and its signal files",
       [&] {
         if (MainWindow()->CurrentView() != 2 || !MainWindow()->ViewWidget(2)->isVisible()) return false;
         // The assignment inside the condition records the line count for the next step. More than
         // one line is needed before moving on.
         return std::filesystem::exists(dir_ / "指标二.txt") && std::filesystem::exists(dir_ / "指标三.txt") &&
                (signalLines = Lines(signalFile)) > 1;
       },
       [] {}},
      {"records keep arriving", [&] { return Lines(signalFile) > signalLines; },
       [] {
         // Switches views (32773, then 32776 back to the user-info view) and presses 1016. The
         // next step waits for the referral table and its title to be filled.
         MainWindow()->findChild<QAction*>(QStringLiteral("32773"))->trigger();
         MainWindow()->findChild<QAction*>(QStringLiteral("32776"))->trigger();
         Control<QPushButton>(&MainWindow()->UserInfoView(), 1016)->click();
       }},
      {"referral list",
       [] {
         shell::CViewUserInfo& view = MainWindow()->UserInfoView();
         return Control<QTableWidget>(&view, 1005)->rowCount() == 2 &&
                Control<QGroupBox>(&view, 1010)->title() ==
                    QStringLiteral("推广信息：(总2人 会员1人 总计100元 已结0元 未结100元)");
       },
       [] {
         // Button 1001 opens the password dialog (template 135). The click is queued so that this
         // tick ends and the script keeps going inside that dialog's loop.
         QTimer::singleShot(0, [] { Control<QPushButton>(&MainWindow()->UserInfoView(), 1001)->click(); });
       }},
      {"password dialog", [] { return Modal(135) != nullptr; },
       [] {
         QWidget* dialog = Modal(135);
         // Old password, then the new one twice.
         Control<QLineEdit>(dialog, 1008)->setText(QStringLiteral("demo"));
         Control<QLineEdit>(dialog, 1009)->setText(QStringLiteral("fresh"));
         Control<QLineEdit>(dialog, 1010)->setText(QStringLiteral("fresh"));
         Control<QPushButton>(dialog, shell::kIdOk)->click();
       }},
      {"password changed", [&] { return boxes.contains(QStringLiteral("修改成功！")) && Modal(135) == nullptr; },
       [&] {
         // The old password no longer signs in: the answer the client shows as "密码错误！".
         wiretest::WireClient other;
         ASSERT_TRUE(other.Connect(server.Port()));
         // Sign-in with the old password over a second connection of its own. This is separate
         // from the client's.
         protocol::ReqUserLogin login;
         login.account = 10001;
         std::strcpy(login.password, "demo");
         ASSERT_TRUE(other.Send(login));
         if (auto answer = other.WaitFor<protocol::ResUserLogin>()) oldPasswordResult = answer->result;
         other.Disconnect();
         // Stopping the server drops the client's connection, which is what ends `app.Run()`.
         server.Stop();
       }},
  });

  shell::CTarvelClientApp app;
  // Returns only after the client has shown its lost-connection box and ended, or after the guard
  // has stopped the script.
  const int code = app.Run();
  ASSERT_EQ(script.Stuck(), nullptr) << "stuck at: " << script.Stuck() << "; boxes: " << boxes.join('|').toStdString();
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(code, 0);
  // 2 is the login result that the login dialog shows as a wrong-password box.
  EXPECT_EQ(oldPasswordResult, 2);
  ASSERT_FALSE(boxes.isEmpty());
  EXPECT_EQ(boxes.last(), QStringLiteral("网络断开，请重启软件!"));
  // The disconnect notice must be the last box and appear exactly once, even though a message box
  // loop may be open when the connection drops.
  EXPECT_EQ(boxes.count(QStringLiteral("网络断开，请重启软件!")), 1);
}

TEST_F(ClientTest, AWrongPasswordKeepsTheLoginOpenUntilTheConnectionIsLost) {
  ASSERT_EQ(server.UserAdd({"10001", "demo"}), 0);
  ASSERT_TRUE(StartServer());
  Script script({
      {"login dialog", [] { return Modal(130) != nullptr; }, [] { SignIn(Modal(130), "10001", "wrong"); }},
      {"wrong password", [&] { return boxes.contains(QStringLiteral("密码错误！")); },
       [&] {
         // After a wrong password the login dialog is still the open modal.
         EXPECT_NE(Modal(130), nullptr);
         server.Stop();
       }},
  });
  shell::CTarvelClientApp app;
  EXPECT_EQ(app.Run(), 0);
  ASSERT_EQ(script.Stuck(), nullptr) << script.Stuck();
  // Exactly two boxes in order: the wrong password, then the lost connection.
  EXPECT_EQ(boxes, (QStringList{QStringLiteral("密码错误！"), QStringLiteral("网络断开，请重启软件!")}));
  // The main window was never shown, because sign-in never succeeded.
  EXPECT_FALSE(MainWindow() != nullptr && MainWindow()->isVisible());
}

TEST_F(ClientTest, CancellingTheLoginEndsTheProgramWithZero) {
  // Closing the login dialog is the only step. The program must end with 0 and without any box.
  Script script({{"login dialog", [] { return Modal(130) != nullptr; }, [] { Modal(130)->close(); }}});
  shell::CTarvelClientApp app;
  EXPECT_EQ(app.Run(), 0);
  EXPECT_TRUE(script.Done());
  EXPECT_TRUE(boxes.isEmpty());
}

TEST(ClientProgramTest, HelpSaysWhereFilesAndLogsGo) {
  // Runs the built client program itself with `--help` and reads all of its standard output.
  FILE* out = ::popen(TARVEL_CLIENT_PATH " --help", "r");
  ASSERT_NE(out, nullptr);
  std::string text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, out) != nullptr) text += buffer;
  // `pclose` gives the exit status, which must be 0 for `--help`.
  EXPECT_EQ(::pclose(out), 0);
  // The help text must name the settings file, the signal file and where logs go.
  EXPECT_NE(text.find("tarvel_client_config.ini"), std::string::npos) << text;
  EXPECT_NE(text.find("指标一.txt"), std::string::npos);
  EXPECT_NE(text.find("标准输出"), std::string::npos);
}

}  // namespace
