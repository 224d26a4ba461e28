// The account dialogs: their checks, messages, settings writes and requests.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QValidator>
#include <cstring>

#include "client/ini_file.h"
#include "client/packet_window_list.h"
#include "protocol/messages.h"
#include "shell/dialog_template.h"
#include "shell/login_dialog.h"
#include "shell/reg_user_dialog.h"
#include "shell/set_password_dialog.h"
#include "shell/set_phone_dialog.h"
#include "shell_test_support.h"

namespace {

using shell::Control;
using shell::SendMode;
using shell_test::Make;

// ---- helpers -------------------------------------------------------------

void Type(QWidget* dialog, int id, const QString& text) { Control<QLineEdit>(dialog, id)->setText(text); }
// Presses the push button with the given control id.
void Click(QWidget* dialog, int id) { Control<QPushButton>(dialog, id)->click(); }
// The check box with the given control id.
QCheckBox* Box(QWidget* dialog, int id) { return Control<QCheckBox>(dialog, id); }

// Builds an answer message from the pool with the given result and hands it to `windows.Forward`
// under the message's id, as the logic side would.
template <class M>
void Deliver(client::PacketWindowList& windows, std::uint8_t result) {
  M* answer = Make<M>();
  answer->result = result;
  windows.Forward(M::kId, answer);
}

// Each dialog under test is built with `windows`; only dialogs added to it receive forwarded
// answers.
class LoginTest : public shell_test::ShellTest {
 protected:
  std::string Remembered(const char* key) {
    return client::IniReadString(client::kSectionRemember, key, "<none>", client::kClientSettingsFile);
  }
  client::PacketWindowList windows;
};

// ---- login -----------------------------------------------------------------

struct AccountCase {
  // The text typed into the account edit.
  const char* typed;
  // True when the dialog must show the account box and send nothing.
  bool refused;
  // The account number the request must carry when it is not refused.
  std::uint32_t sent;
};

// What a digits edit lets through as the user types or pastes: ASCII digits
// only, as the pattern [0-9]* would.
TEST_F(LoginTest, TheAccountEditTakesAsciiDigitsOnly) {
  // The account edit must carry a validator; each case feeds it text directly.
  shell::CLogin login(windows);
  const QValidator* digits = Control<QLineEdit>(&login, 1002)->validator();
  ASSERT_NE(digits, nullptr);
  const struct {
    QString text;
    QValidator::State state;
  } cases[] = {
      {QString(), QValidator::Acceptable},          {QStringLiteral("0123456789"), QValidator::Acceptable},
      {QStringLiteral("12a"), QValidator::Invalid}, {QStringLiteral(" 1"), QValidator::Invalid},
      {QStringLiteral("-1"), QValidator::Invalid},  {QStringLiteral("１２"), QValidator::Invalid},  // full-width
      {QStringLiteral("١"), QValidator::Invalid},   // another script's digit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    QString text = c.text;
    // `validate` needs a cursor position; 0 is used for every case.
    int position = 0;
    EXPECT_EQ(digits->validate(text, position), c.state);
  }
}

// Leading zeros are dropped ("00123" sends 123), and a value of zero is refused. 4294967295 is
// accepted but one more is refused. Leading digits are read up to the first other character
// ("12ab" sends 12), while text that starts with a letter is refused.
TEST_F(LoginTest, ReadsTheAccountAsADecimalNumber) {
  const AccountCase cases[] = {
      {"", true, 0},           {"0", true, 0},          {"0000", true, 0},
      {"00123", false, 123},   {"10001", false, 10001}, {"4294967295", false, 4294967295u},
      {"4294967296", true, 0}, {"12ab", false, 12},     {"ab12", true, 0},
  };
  for (const AccountCase& c : cases) {
    SCOPED_TRACE(c.typed);
    // Reset before each case, with a fresh dialog, so each case sees only its own box and request.
    boxes.clear();
    requests.clear();
    shell::CLogin login(windows);
    Type(&login, 1002, QString::fromUtf8(c.typed));
    Type(&login, 1003, QStringLiteral("pw"));
    Click(&login, shell::kIdOk);
    if (c.refused) {
      EXPECT_EQ(boxes, QStringList{QStringLiteral("请输入正确的帐号!")});
      EXPECT_TRUE(requests.empty());
    } else {
      EXPECT_TRUE(boxes.empty());
      auto* sent = RequestAt<protocol::ReqUserLogin>(0);
      ASSERT_NE(sent, nullptr);
      // Login asks to connect first, unlike the password and phone changes, which send only if
      // already connected.
      EXPECT_EQ(requests[0].mode, SendMode::ConnectFirst);
      EXPECT_EQ(sent->account, c.sent);
      EXPECT_STREQ(sent->password, "pw");
    }
  }
}

TEST_F(LoginTest, RemembersTheAccountAsTypedAndShowsItsNumberNextTime) {
  WriteSettings("[Remember]\nRemQQ = 1\n");
  // Settings are loaded from the file before the dialog is built, which is where the dialog takes
  // its initial check states and texts.
  client::LoadClientSettings();
  {
    shell::CLogin login(windows);
    EXPECT_TRUE(Box(&login, 1014)->isChecked());
    EXPECT_EQ(Control<QLineEdit>(&login, 1002)->text(), QStringLiteral("0"));  // no QQ key yet
    Type(&login, 1002, QStringLiteral("00123"));
    Click(&login, shell::kIdOk);
  }
  // The account is stored exactly as typed, leading zeros included, but the next dialog shows it
  // as a number ("123").
  EXPECT_EQ(Remembered("QQ"), "00123");
  EXPECT_EQ(Remembered("PWD"), "<none>");  // remember-password is off
  client::LoadClientSettings();
  shell::CLogin again(windows);
  EXPECT_EQ(Control<QLineEdit>(&again, 1002)->text(), QStringLiteral("123"));
}

// A 49-character password is remembered whole, but only its first 48 characters are sent; the next
// dialog shows all 49.
TEST_F(LoginTest, RemembersAPasswordOf49WholeButSendsItsFirst48) {
  WriteSettings("[Remember]\nRemQQ = 1\nRemPWD = 1\n");
  client::LoadClientSettings();
  const std::string password(49, 'p');
  {
    shell::CLogin login(windows);
    Type(&login, 1002, QStringLiteral("10001"));
    Type(&login, 1003, QString::fromStdString(password));
    Click(&login, shell::kIdOk);
  }
  EXPECT_EQ(Remembered("PWD"), password);
  auto* sent = RequestAt<protocol::ReqUserLogin>(0);
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(std::string(sent->password), password.substr(0, 48));
  client::LoadClientSettings();
  shell::CLogin again(windows);
  EXPECT_EQ(Control<QLineEdit>(&again, 1003)->text(), QString::fromStdString(password));
}

// `account` and `password` are the two boxes' states before the click; `clicked` is the box
// pressed (1014 account, 1015 password); the `...After` fields are the expected states.
struct RememberCase {
  const char* name;
  bool account, password;  // boxes before the click
  int clicked;
  bool accountAfter, passwordAfter;
};

// Checking the password box also checks the account box, and unchecking the account box also
// unchecks the password box. Each click writes both switches to the file and to the in-memory
// settings.
TEST_F(LoginTest, RememberBoxesKeepEachOtherConsistentAndWriteBothSwitches) {
  const RememberCase cases[] = {
      {"password on turns account on", false, false, 1015, true, true},
      {"account off turns password off", true, true, 1014, false, false},
      {"account alone", false, false, 1014, true, false},
      {"password off leaves account", true, true, 1015, true, false},
  };
  for (const RememberCase& c : cases) {
    SCOPED_TRACE(c.name);
    // `std::to_string` on a bool promotes it to int, giving "0" or "1".
    WriteSettings("; settings\n[Remember]\nRemQQ = " + std::to_string(c.account) +
                  "\nRemPWD = " + std::to_string(c.password) + "\n");
    client::LoadClientSettings();
    shell::CLogin login(windows);
    Box(&login, c.clicked)->click();
    EXPECT_EQ(Box(&login, 1014)->isChecked(), c.accountAfter);
    EXPECT_EQ(Box(&login, 1015)->isChecked(), c.passwordAfter);
    EXPECT_EQ(Remembered("RemQQ"), c.accountAfter ? "1" : "0");
    EXPECT_EQ(Remembered("RemPWD"), c.passwordAfter ? "1" : "0");
    EXPECT_EQ(client::ClientSettings::Instance().rememberAccount, c.accountAfter ? 1 : 0);
    EXPECT_EQ(client::ClientSettings::Instance().rememberPassword, c.passwordAfter ? 1 : 0);
    // The leading comment and section line must still open the file. The switches are written into
    // the existing file rather than replacing it.
    EXPECT_EQ(Settings().rfind("; settings\n[Remember]\n", 0), 0u) << Settings();
  }
}

TEST_F(LoginTest, AnswersEndTheDialogOrExplain) {
  struct Case {
    std::uint8_t result;
    const char* box;
    bool accepted;
  };
  // Result 0 accepts silently, 1 and 2 each show their box, and an unknown 7 shows nothing and
  // leaves the dialog open.
  const Case cases[] = {{0, nullptr, true}, {1, "没有此用户！", false}, {2, "密码错误！", false}, {7, nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.result));
    boxes.clear();
    shell::CLogin login(windows);
    // Registered so that `Forward` reaches this dialog. Destroying the dialog at the end of each
    // pass takes it off the list again.
    windows.AddPacketWindow(&login);
    // -1 is neither Accepted nor Rejected, so Accepted can only come from the answer.
    login.setResult(-1);
    Type(&login, 1002, QStringLiteral("10001"));
    Deliver<protocol::ResUserLogin>(windows, c.result);
    EXPECT_EQ(login.result() == QDialog::Accepted, c.accepted);
    EXPECT_EQ(boxes, c.box ? QStringList{QString::fromUtf8(c.box)} : QStringList{});
    EXPECT_EQ(Control<QLineEdit>(&login, 1002)->text(), QStringLiteral("10001"));
  }
  EXPECT_EQ(windows.Size(), 0u);  // every dialog left the list with its destruction
}

// The find-password button only shows instructions and sends no request.
TEST_F(LoginTest, FindPasswordOnlyExplains) {
  shell::CLogin login(windows);
  Click(&login, 1001);
  EXPECT_EQ(boxes, QStringList{QStringLiteral(
                       "请编辑短信：用户QQ号+重置密码517204 发送到：100-0000-0000 或联系客服QQ：1000000000")});
  EXPECT_TRUE(requests.empty());
}

// ---- registration --------------------------------------------------------------

struct RegistrationForm {
  const char* qq = "20002";
  const char* password = "secret";
  const char* repeated = "secret";
  const char* phone = "13800000000";
  bool terms = true;
};

// Control ids: 1007 QQ, 1008 password, 1009 repeated password, 1010 phone, 1003 terms box.
void Fill(QWidget* dialog, const RegistrationForm& form) {
  Type(dialog, 1007, QString::fromUtf8(form.qq));
  Type(dialog, 1008, QString::fromUtf8(form.password));
  Type(dialog, 1009, QString::fromUtf8(form.repeated));
  Type(dialog, 1010, QString::fromUtf8(form.phone));
  Box(dialog, 1003)->setChecked(form.terms);
}

using RegistrationTest = LoginTest;

// The checks run in the order QQ, password match, phone, terms, and only the first failure is
// shown. The QQ must be nonzero, and the phone is accepted only at 11 digits (10 and 12 are
// refused).
TEST_F(RegistrationTest, ChecksRunInOrderAndTheFirstFailureStops) {
  struct Case {
    const char* name;
    RegistrationForm form;
    const char* box;
  };
  // Returns a default form after applying the given change to it.
  auto form = [](auto change) {
    RegistrationForm f;
    change(f);
    return f;
  };
  const Case cases[] = {
      {"empty qq, everything else wrong too", form([](auto& f) { f.qq = ""; f.repeated = "x"; f.phone = "1"; f.terms = false; }), "请输入正确的QQ"},
      {"zeros", form([](auto& f) { f.qq = "000"; }), "请输入正确的QQ"},
      {"passwords differ before a bad phone", form([](auto& f) { f.repeated = "secreT"; f.phone = ""; }), "再次输入的密码不一致"},
      {"ten digits", form([](auto& f) { f.phone = "1380000000"; f.terms = false; }), "请输入正确的手机号"},
      {"twelve digits", form([](auto& f) { f.phone = "138000000000"; }), "请输入正确的手机号"},
      {"terms", form([](auto& f) { f.terms = false; }), "注册需要同意本软件使用条款"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.clear();
    shell::CRegUser registration(windows);
    Fill(&registration, c.form);
    Click(&registration, shell::kIdOk);
    EXPECT_EQ(boxes, QStringList{QString::fromUtf8(c.box)});  // no confirmation either
    EXPECT_TRUE(requests.empty());
  }
}

// A confirmation box shows the QQ and phone before anything is sent. Cancel sends nothing. The
// referrer is the remembered QQ from the settings file written for the case, or 0 when there is
// none.
TEST_F(RegistrationTest, ConfirmsThenSendsWithTheRememberedAccountAsReferrer) {
  struct Case {
    const char* settings;
    ui::MessageAnswer confirm;
    bool sent;
    std::uint32_t referrer;
  };
  const Case cases[] = {
      {"", ui::MessageAnswer::Cancel, false, 0},
      {"", ui::MessageAnswer::Ok, true, 0},
      {"[Remember]\nQQ = 10001\n", ui::MessageAnswer::Ok, true, 10001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    boxes.clear();
    captions.clear();
    requests.clear();
    WriteSettings(c.settings);
    // What the confirmation box returns.
    answer = c.confirm;
    shell::CRegUser registration(windows);
    RegistrationForm f;
    // A 49-character password; only the first 48 characters are sent.
    f.password = f.repeated = "0123456789012345678901234567890123456789012345678";  // 49 characters
    Fill(&registration, f);
    Click(&registration, shell::kIdOk);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], QStringLiteral("    你的QQ：20002\n    手机：13800000000\n    只有真实QQ和手机号\n    才能找回密码请正确填写"));
    EXPECT_EQ(captions[0], QStringLiteral("注册"));
    if (!c.sent) {
      EXPECT_TRUE(requests.empty());
      continue;
    }
    auto* sent = RequestAt<protocol::ReqUserRegister>(0);
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(requests[0].mode, SendMode::ConnectFirst);
    EXPECT_EQ(sent->referrer, c.referrer);
    EXPECT_EQ(sent->account, 20002u);
    EXPECT_EQ(std::string(sent->password), std::string(f.password).substr(0, 48));
    EXPECT_STREQ(sent->phone, "13800000000");
  }
}

TEST_F(RegistrationTest, AnswersExplainAndSuccessEndsIt) {
  struct Case {
    std::uint8_t result;
    const char* box;
    bool accepted;
  };
  // 0 shows success and accepts, 1, 2 and 4 each explain, and the unknown 3 shows nothing.
  const Case cases[] = {{0, "注册成功！", true},     {1, "邮件发送失败！", false}, {2, "用户已存在！", false},
                        {4, "介绍人不存在！", false}, {3, nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.result));
    boxes.clear();
    shell::CRegUser registration(windows);
    windows.AddPacketWindow(&registration);
    registration.setResult(-1);
    Deliver<protocol::ResUserRegister>(windows, c.result);
    EXPECT_EQ(registration.result() == QDialog::Accepted, c.accepted);
    EXPECT_EQ(boxes, c.box ? QStringList{QString::fromUtf8(c.box)} : QStringList{});
  }
}

// The registration dialog is opened from the login dialog. Its success ends both dialogs, and
// `login.exec()` returns Accepted.
TEST_F(RegistrationTest, ASuccessfulRegistrationClosesBothDialogs) {
  shell::CLogin login(windows);
  windows.AddPacketWindow(&login);
  // The first timer presses "注册"; the second runs inside the registration
  // dialog's own loop.
  QTimer::singleShot(0, &login, [&] { Click(&login, 1000); });
  // Queued after the first timer, so it runs inside the loop that the click on 1000 opened for the
  // registration dialog.
  QTimer::singleShot(0, &login, [&] {
    // The registration dialog is a child of the login dialog, with object name "131".
    auto* registration = login.findChild<shell::CRegUser*>(QStringLiteral("131"));
    ASSERT_NE(registration, nullptr);
    Fill(registration, RegistrationForm{});
    Click(registration, shell::kIdOk);
    // Exactly one request, the registration, after the confirmation box was answered Ok.
    ASSERT_EQ(requests.size(), 1u);
    Deliver<protocol::ResUserRegister>(windows, 0);
  });
  EXPECT_EQ(login.exec(), QDialog::Accepted);
  // The confirmation box, then the success box.
  EXPECT_EQ(boxes.size(), 2);
  EXPECT_EQ(boxes.value(1), QStringLiteral("注册成功！"));
  // Only the login dialog is still listed once the registration dialog has gone.
  EXPECT_EQ(windows.Size(), 1u);  // the registration dialog is gone from the list
}

// ---- password and phone -----------------------------------------------------------

using AccountDataTest = LoginTest;

TEST_F(AccountDataTest, DifferentNewPasswordsSendNothing) {
  shell::CSetPassword dialog(windows);
  Type(&dialog, 1008, QStringLiteral("old"));
  Type(&dialog, 1009, QStringLiteral("new1"));
  Type(&dialog, 1010, QStringLiteral("new2"));
  Click(&dialog, shell::kIdOk);
  EXPECT_EQ(boxes, QStringList{QStringLiteral("两次密码不一致！")});
  EXPECT_TRUE(requests.empty());
}

// Both passwords go out as typed, cut to 48 characters, and an empty new password is sent as it
// is. These requests go only if already connected, so no box appears.
TEST_F(AccountDataTest, PasswordChangeSendsBothPasswordsCut) {
  struct Case {
    const char* old;
    std::string fresh;
  };
  const Case cases[] = {{"old", ""}, {"old", std::string(60, 'n')}};
  for (const Case& c : cases) {
    requests.clear();
    shell::CSetPassword dialog(windows);
    Type(&dialog, 1008, QString::fromUtf8(c.old));
    Type(&dialog, 1009, QString::fromStdString(c.fresh));
    Type(&dialog, 1010, QString::fromStdString(c.fresh));
    Click(&dialog, shell::kIdOk);
    auto* sent = RequestAt<protocol::ReqChangePWD>(0);
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(requests[0].mode, SendMode::IfConnected);
    EXPECT_STREQ(sent->oldPassword, c.old);
    EXPECT_EQ(std::string(sent->newPassword), c.fresh.substr(0, 48));
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(AccountDataTest, PasswordAnswers) {
  struct Case {
    std::uint8_t result;
    const char* box;
    bool accepted;
  };
  // 0 accepts with a success box, 1 and 2 explain, and the unknown 9 shows nothing.
  const Case cases[] = {{0, "修改成功！", true}, {1, "旧密码错误", false}, {2, "入库失败", false}, {9, nullptr, false}};
  for (const Case& c : cases) {
    boxes.clear();
    shell::CSetPassword dialog(windows);
    windows.AddPacketWindow(&dialog);
    dialog.setResult(-1);
    Deliver<protocol::ResChangePWD>(windows, c.result);
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
    EXPECT_EQ(boxes, c.box ? QStringList{QString::fromUtf8(c.box)} : QStringList{});
  }
}

// The phone is sent cut to 18 characters, and an empty phone is sent as is. A failure shows a box,
// while success accepts the dialog without one.
TEST_F(AccountDataTest, PhoneChangeSendsWhatWasTypedAndSuccessIsSilent) {
  shell::CSetPhone dialog(windows);
  windows.AddPacketWindow(&dialog);
  dialog.setResult(-1);
  Type(&dialog, 1008, QStringLiteral("1234567890123456789012"));
  Click(&dialog, shell::kIdOk);
  Type(&dialog, 1008, QString());
  Click(&dialog, shell::kIdOk);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_STREQ(RequestAt<protocol::ReqChangePhone>(0)->phone, "123456789012345678");
  EXPECT_STREQ(RequestAt<protocol::ReqChangePhone>(1)->phone, "");
  EXPECT_EQ(requests[0].mode, SendMode::IfConnected);

  Deliver<protocol::ResChangePhone>(windows, 1);
  EXPECT_EQ(boxes, QStringList{QStringLiteral("入库失败！")});
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  Deliver<protocol::ResChangePhone>(windows, 0);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(boxes.size(), 1);
}

// Answers that reach a dialog after the user closed it reach nobody.
TEST_F(AccountDataTest, ClosedDialogsNoLongerReceive) {
  {
    shell::CSetPassword dialog(windows);
    windows.AddPacketWindow(&dialog);
    // Closing the dialog and then destroying it at the end of the block must take it off the list,
    // so the answer below reaches no one.
    dialog.reject();
  }
  Deliver<protocol::ResChangePWD>(windows, 0);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(windows.Size(), 0u);
}

}  // namespace
