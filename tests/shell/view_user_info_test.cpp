// The user-info view: labels, referral list and totals, recommendation text,
// copy, refresh and the new-user notice.
#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <cstring>
#include <ctime>

#include "client/packet_window_list.h"
#include "protocol/messages.h"
#include "shell/dialog_template.h"
#include "shell/reg_tip.h"
#include "shell/view_user_info.h"
#include "shell_test_support.h"

namespace {

using shell::Control;
using shell_test::Make;

// Fixture that builds a fresh user-info view for each test and registers it with the window list,
// so packets passed to windows.Forward reach it; requests and boxes, used below, come from the
// base fixture.
class UserInfoTest : public shell_test::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    view = std::make_unique<shell::CViewUserInfo>(windows);
    windows.AddPacketWindow(view.get());
  }
  void TearDown() override {
    view.reset();
    ShellTest::TearDown();
  }

  // Sends one referral record to the view as if the server had sent it; the member flag goes out
  // as 1 or 0.
  void Intro(std::uint32_t account, bool member, std::int32_t commission, std::int32_t settled, std::int32_t unsettled) {
    auto* intro = Make<protocol::ResIntroData>();
    intro->referredAccount = account;
    intro->member = member ? 1 : 0;
    intro->commission = commission;
    intro->settled = settled;
    intro->unsettled = unsettled;
    windows.Forward(protocol::ResIntroData::kId, intro);
  }
  // These helpers find controls by their template ids: 1006 to 1009 are the labels, 1010 is the
  // group box whose title holds the totals, 1005 is the referral table, 1003 is the recommendation
  // box, 1016 is refresh and 1000 is copy.
  QString Text(int id) { return Control<QLabel>(view.get(), id)->text(); }
  QString Totals() { return Control<QGroupBox>(view.get(), 1010)->title(); }
  QTableWidget* List() { return Control<QTableWidget>(view.get(), 1005); }
  QString Cell(int row, int column) {
    QTableWidgetItem* item = List()->item(row, column);
    // A cell with no item reads as an empty string instead of a null dereference.
    return item ? item->text() : QString();
  }
  QString Recommendation() { return Control<QPlainTextEdit>(view.get(), 1003)->toPlainText(); }
  void Click(int id) { Control<QPushButton>(view.get(), id)->click(); }

  // windows is declared before view, so even without TearDown the view would be destroyed first.
  client::PacketWindowList windows;
  std::unique_ptr<shell::CViewUserInfo> view;
};

TEST_F(UserInfoTest, UserDataFillsTheFourLabels) {
  auto* data = Make<protocol::ResUserData>();
  // The largest 32-bit value must appear unsigned, not as -1.
  data->referrer = 4294967295u;
  data->account = 10001;
  std::strcpy(data->phone, "13800000000");
  data->registeredAt = 1700000000;
  windows.Forward(protocol::ResUserData::kId, data);

  // The expected date is built with localtime_r, so the test holds in any time zone; the label
  // shows minutes but no seconds.
  const std::time_t t = 1700000000;
  std::tm local{};
  localtime_r(&t, &local);
  char expected[64];
  std::snprintf(expected, sizeof expected, "注册日期：%04d-%02d-%02d %02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min);
  EXPECT_EQ(Text(1006), QStringLiteral("你的介绍人QQ：4294967295"));
  EXPECT_EQ(Text(1007), QStringLiteral("用户名：10001"));
  EXPECT_EQ(Text(1008), QStringLiteral("手机号：13800000000"));
  EXPECT_EQ(Text(1009), QString::fromUtf8(expected));
}

TEST_F(UserInfoTest, ReferralRowsGoOnTopAndTheCaptionSumsSettledAndUnsettled) {
  // Refresh sends exactly one ReqIntroData, and only if connected; the empty caption uses
  // full-width brackets and no 元 unit, unlike the filled one.
  Click(1016);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].packet->id, protocol::ReqIntroData::kId);
  EXPECT_EQ(requests[0].mode, shell::SendMode::IfConnected);
  EXPECT_EQ(Totals(), QStringLiteral("推广信息： （总0人 会员0人 总计0 已结0 未结0）"));

  Intro(20001, false, 10, 20, 30);
  Intro(20002, true, 10, 20, 30);
  EXPECT_EQ(Cell(0, 0), QStringLiteral("20002"));  // the second row above the first
  EXPECT_EQ(Cell(1, 0), QStringLiteral("20001"));
  // Totals add settled and unsettled but not commission: each row adds 20+30=50, so two rows give
  // 100, 40 and 60.
  EXPECT_EQ(Totals(), QStringLiteral("推广信息：(总2人 会员1人 总计100元 已结40元 未结60元)"));
  Intro(20003, false, 10, 20, 30);
  EXPECT_EQ(Totals(), QStringLiteral("推广信息：(总3人 会员1人 总计150元 已结60元 未结90元)"));
  EXPECT_EQ(Cell(0, 1), QStringLiteral("10元"));
  EXPECT_EQ(Cell(0, 2), QStringLiteral("20元"));
  EXPECT_EQ(Cell(0, 3), QStringLiteral("30元"));
  EXPECT_EQ(List()->horizontalHeaderItem(0)->text(), QStringLiteral("你介绍的客户QQ"));

  // A refresh starts again from nothing.
  Click(1016);
  EXPECT_EQ(List()->rowCount(), 0);
  EXPECT_EQ(Totals(), QStringLiteral("推广信息： （总0人 会员0人 总计0 已结0 未结0）"));
  // A negative commission is shown as is (-5元) and does not change the total: 7+0=7.
  Intro(20004, true, -5, 7, 0);
  EXPECT_EQ(Totals(), QStringLiteral("推广信息：(总1人 会员1人 总计7元 已结7元 未结0元)"));
  EXPECT_EQ(Cell(0, 1), QStringLiteral("-5元"));
}

// The list's header measures its sections in its own font instead of Qt's
// bold one; it must come out exactly as high as Qt's own header, and keep the
// view's header settings.
TEST_F(UserInfoTest, ListHeaderIsAsHighAsQtsOwn) {
  QHeaderView* header = List()->horizontalHeader();
  // The reference header gets the same model and font, so only the view's own sizing could make
  // the heights differ.
  QHeaderView stock(Qt::Horizontal);
  stock.setModel(List()->model());
  stock.setFont(header->font());
  ASSERT_EQ(header->count(), 4);
  EXPECT_EQ(header->sizeHint().height(), stock.sizeHint().height());
  EXPECT_TRUE(header->sectionsClickable());
  EXPECT_TRUE(header->highlightSections());
  EXPECT_EQ(header->sectionSize(0), 100);
  EXPECT_EQ(header->defaultAlignment(), Qt::AlignLeft | Qt::AlignVCenter);
}

TEST_F(UserInfoTest, ExtremeAmountsWrapInsteadOfOverflowing) {
  Intro(1, false, 0, 2147483647, 2147483647);
  Intro(2, false, 0, 1, 0);
  // Each row's total is settled plus unsettled. Row 1 gives 2147483647+2147483647, which wraps to
  // -2. Row 2 gives 1, so the sum is -1. Settled, 2147483647+1, wraps to -2147483648.
  EXPECT_EQ(Totals(), QStringLiteral("推广信息：(总2人 会员0人 总计-1元 已结-2147483648元 未结2147483647元)"));
}

TEST_F(UserInfoTest, PromotingReplacesTheTextAndCopyTakesAllOfIt) {
  EXPECT_FALSE(Recommendation().isEmpty());  // the built-in text
  auto* promoting = Make<protocol::ResPromoting>();
  // 1023 bytes of GBK: 511 two-byte characters and one ASCII letter.
  std::string text;
  for (int i = 0; i < 511; ++i) text += "\xb9\xc9";  // 股
  text += "Z";
  std::memcpy(promoting->text, text.data(), text.size());
  windows.Forward(protocol::ResPromoting::kId, promoting);
  const QString expected = QString(511, QChar(0x80A1)) + QStringLiteral("Z");
  // The GBK bytes must decode to 511 copies of U+80A1 plus Z, with nothing cut off at the end.
  EXPECT_EQ(Recommendation(), expected);

  Click(1000);
  // Copying shows exactly one success box, and the clipboard gets the whole decoded text.
  EXPECT_EQ(boxes, QStringList{QStringLiteral("复制成功！")});
  EXPECT_EQ(QApplication::clipboard()->text(), expected);

  // An empty text empties the box, and copying it is still a success.
  windows.Forward(protocol::ResPromoting::kId, Make<protocol::ResPromoting>());
  EXPECT_TRUE(Recommendation().isEmpty());
  Click(1000);
  // A second success box is added even though nothing was copied.
  EXPECT_EQ(boxes.size(), 2);
  EXPECT_EQ(QApplication::clipboard()->text(), QString());
}

TEST_F(UserInfoTest, NewUserOpensANoticeOfItsOwnEachTime) {
  for (std::uint32_t account : {30001u, 30002u}) {
    auto* newUser = Make<protocol::ResNewUser>();
    newUser->account = account;
    windows.Forward(protocol::ResNewUser::kId, newUser);
  }
  // Each ResNewUser opens its own CRegTip as a child of the view, so two packets give two notices.
  const QList<shell::CRegTip*> notices = view->findChildren<shell::CRegTip*>();
  ASSERT_EQ(notices.size(), 2);
  EXPECT_EQ(notices[0]->windowTitle(), QStringLiteral("被介绍用户注册"));
  EXPECT_EQ(Control<QLabel>(notices[0], 1011)->text(), QStringLiteral("您介绍的新用户："));
  EXPECT_EQ(Control<QLabel>(notices[0], 1012)->text(), QStringLiteral("30001 注册成功！"));
  EXPECT_EQ(Control<QLabel>(notices[1], 1012)->text(), QStringLiteral("30002 注册成功！"));
  EXPECT_TRUE(notices[0]->isVisible());

  // Closing one deletes it; the other stays.
  notices[0]->reject();
  // The deletion is not seen at once after reject, so events are pumped until only one notice is
  // left.
  ASSERT_TRUE(shell_test::PumpUntil([&] { return view->findChildren<shell::CRegTip*>().size() == 1; }));
}

TEST_F(UserInfoTest, EnterAndEscDoNotCloseTheView) {
  view->show();
  // Esc (reject) and Enter (accept) must both leave the view open.
  view->reject();
  view->accept();
  EXPECT_TRUE(view->isVisible());
}

TEST_F(UserInfoTest, ResizingKeepsTheBottomStripAndStretchesTheList) {
  view->resize(900, 600);
  view->show();
  const QRect list = List()->geometry();
  // The list keeps equal left and right margins and leaves 178 pixels below it; at 600 high that
  // is 422.
  EXPECT_EQ(list.width(), 900 - 2 * list.x());
  EXPECT_EQ(list.height(), 600 - 178);
  EXPECT_EQ(Control<QWidget>(view.get(), 1010)->height(), 600 - 108);
  // The copy button stays 59 pixels from the right edge and 40 from the bottom, and ids 1003 and
  // 1012 keep fixed offsets from the bottom.
  EXPECT_EQ(Control<QWidget>(view.get(), 1000)->pos(), QPoint(900 - 59, 600 - 40));
  EXPECT_EQ(Control<QWidget>(view.get(), 1003)->y(), 600 - 49);
  EXPECT_EQ(Control<QWidget>(view.get(), 1012)->y(), 600 - 48);
}

}  // namespace
