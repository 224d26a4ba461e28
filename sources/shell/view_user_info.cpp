/*
 * Implements the user-info view. The constructor builds the template, sets up the referral table
 * and the built-in recommendation text, and wires the four buttons. Forwarded packets fill the
 * labels, add referral rows with running totals, replace the recommendation text or open a
 * new-user notice. Refresh empties the table and totals and asks the server for the referrals
 * again. The password and phone buttons run their dialogs modally and register them for packets
 * while they run.
 */
#include "shell/view_user_info.h"

#include <QClipboard>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QTableWidget>
#include <ctime>

#include "protocol/messages.h"
#include "shell/dialog_templates.h"
#include "shell/narrow_text.h"
#include "shell/reg_tip.h"
#include "shell/requests.h"
#include "shell/set_password_dialog.h"
#include "shell/set_phone_dialog.h"
#include "shell/shell_texts.h"
#include "ui/message_box.h"

namespace shell {

namespace {

// Header text and pixel width of each referral-table column, in column order.
struct Column {
  const char* header;
  int width;  // pixels
};
constexpr Column kColumns[] = {{"你介绍的客户QQ", 100}, {"提成", 60}, {"已结", 60}, {"未结", 60}};

// The addition is done on unsigned 32-bit values and converted back. For example, 2147483647 plus
// 1 gives -2147483648.
std::int32_t WrappingAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// Puts the amount in place of %1 in kYuan. For example, 150 gives that text with 150.
QString Yuan(std::int32_t amount) { return QString::fromUtf8(texts::kYuan).arg(amount); }

// Formats seconds since 1970 as the local year-month-day hour:minute. For example, 0 in a UTC+8
// zone gives 1970-01-01 08:00.
QString LocalMinute(std::uint32_t secondsSince1970) {
  const std::time_t time = static_cast<std::time_t>(secondsSince1970);
  std::tm local{};
  localtime_r(&time, &local);
  return QString::asprintf("%04d-%02d-%02d %02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                           local.tm_hour, local.tm_min);
}

}  // namespace

CViewUserInfo::CViewUserInfo(client::PacketWindowList& windows, QWidget* parent)
    : QDialog(parent), windows_(windows) {
  setWindowFlags(Qt::Widget);  // a child view inside the main window, not a window of its own
  const QSize size = BuildFromTemplate(this, templates::kUserInfo, templates::UserInfoControls());
  // Inside a parent the view fills the parent's rectangle; without one it takes the template's
  // size.
  if (parent != nullptr) {
    setGeometry(parent->rect());
  } else {
    resize(size);
  }
  list_ = Control<QTableWidget>(this, 1005);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setShowGrid(true);
  list_->setColumnCount(static_cast<int>(std::size(kColumns)));
  for (int column = 0; column < static_cast<int>(std::size(kColumns)); ++column) {
    auto* header = new QTableWidgetItem(QString::fromUtf8(kColumns[column].header));
    header->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list_->setHorizontalHeaderItem(column, header);
    list_->setColumnWidth(column, kColumns[column].width);
  }
  list_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  Control<QPlainTextEdit>(this, 1003)->setPlainText(QString::fromUtf8(texts::kBuiltInRecommendation));

  connect(Control<QPushButton>(this, 1000), &QPushButton::clicked, this, &CViewUserInfo::OnCopy);
  connect(Control<QPushButton>(this, 1001), &QPushButton::clicked, this, &CViewUserInfo::OnChangePassword);
  connect(Control<QPushButton>(this, 1002), &QPushButton::clicked, this, &CViewUserInfo::OnChangePhone);
  connect(Control<QPushButton>(this, 1016), &QPushButton::clicked, this, &CViewUserInfo::OnRefresh);
  // Set last so that resizeEvent, which looks up the template's controls, does nothing while the
  // constructor is still running.
  initialised_ = true;
}

CViewUserInfo::~CViewUserInfo() { windows_.RemovePacketWindow(this); }

void CViewUserInfo::OnLogicPacket(std::uint16_t id, zazadurad::Packet* packet) {
  // Null packets are dropped before dispatch, and ids other than the four below are ignored.
  if (packet == nullptr) return;
  switch (id) {
    case protocol::ResUserData::kId:
      OnUserData(*packet);
      break;
    case protocol::ResIntroData::kId:
      OnIntroData(*packet);
      break;
    case protocol::ResPromoting::kId:
      OnPromoting(*packet);
      break;
    case protocol::ResNewUser::kId:
      OnNewUser(*packet);
      break;
    default:
      break;
  }
}

void CViewUserInfo::OnUserData(const zazadurad::Packet& packet) {
  const auto& data = static_cast<const protocol::ResUserData&>(packet);
  Control<QLabel>(this, 1006)->setText(QString::fromUtf8(texts::kReferrerLabel).arg(data.referrer));
  Control<QLabel>(this, 1007)->setText(QString::fromUtf8(texts::kUserNameLabel).arg(data.account));
  Control<QLabel>(this, 1008)->setText(QString::fromUtf8(texts::kPhoneLabel).arg(FromField(data.phone)));
  Control<QLabel>(this, 1009)->setText(QString::fromUtf8(texts::kRegisteredAtLabel).arg(LocalMinute(data.registeredAt)));
}

void CViewUserInfo::OnIntroData(const zazadurad::Packet& packet) {
  const auto& intro = static_cast<const protocol::ResIntroData&>(packet);
  // Each referral is inserted at the top, so the newest one appears first.
  list_->insertRow(0);
  list_->setItem(0, 0, new QTableWidgetItem(QString::number(intro.referredAccount)));
  list_->setItem(0, 1, new QTableWidgetItem(Yuan(intro.commission)));
  list_->setItem(0, 2, new QTableWidgetItem(Yuan(intro.settled)));
  list_->setItem(0, 3, new QTableWidgetItem(Yuan(intro.unsettled)));
  // The member count grows by one for each row whose member flag is non-zero. The commission
  // column is shown but not summed.
  if (intro.member != 0) memberCount_ = WrappingAdd(memberCount_, 1);
  settledTotal_ = WrappingAdd(settledTotal_, intro.settled);
  unsettledTotal_ = WrappingAdd(unsettledTotal_, intro.unsettled);
  // The total is settled plus unsettled, wrapped the same way. For example, rows with 30/20 and
  // 10/0 give 2 people, total 60, settled 40 and unsettled 20.
  Control<QGroupBox>(this, 1010)->setTitle(QString::fromUtf8(texts::kIntroTotals)
                                               .arg(list_->rowCount())
                                               .arg(memberCount_)
                                               .arg(WrappingAdd(settledTotal_, unsettledTotal_))
                                               .arg(settledTotal_)
                                               .arg(unsettledTotal_));
}

void CViewUserInfo::OnPromoting(const zazadurad::Packet& packet) {
  const auto& promoting = static_cast<const protocol::ResPromoting&>(packet);
  Control<QPlainTextEdit>(this, 1003)->setPlainText(FromField(promoting.text));
}

void CViewUserInfo::OnNewUser(const zazadurad::Packet& packet) {
  const auto& newUser = static_cast<const protocol::ResNewUser&>(packet);
  auto* notice = new CRegTip(this);  // deletes itself when closed; the view deletes what is left open
  notice->show();
  notice->SetAccount(newUser.account);
}

// Rows and totals are cleared before the request goes out, so the ResIntroData packets that answer
// it rebuild the list from empty. When not connected, the request is released and the list stays
// empty.
void CViewUserInfo::OnRefresh() {
  memberCount_ = 0;
  settledTotal_ = 0;
  unsettledTotal_ = 0;
  list_->setRowCount(0);
  Control<QGroupBox>(this, 1010)->setTitle(QString::fromUtf8(texts::kIntroTotalsEmpty));
  if (protocol::ReqIntroData* request = protocol::ReqIntroData::Create()) SendIfConnected(request);
}

void CViewUserInfo::OnCopy() {
  // The whole text goes to the clipboard, however long the server's text is.
  QClipboard* clipboard = QGuiApplication::clipboard();
  const QString text = Control<QPlainTextEdit>(this, 1003)->toPlainText();
  if (clipboard != nullptr) clipboard->setText(text, QClipboard::Clipboard);
  // Success is judged by reading the clipboard back. A missing clipboard, or read-back text that
  // differs, shows the failure message.
  if (clipboard == nullptr || clipboard->text(QClipboard::Clipboard) != text) {
    ui::ShowMessageBox(this, QString::fromUtf8(texts::kCopyFailed));
    return;
  }
  ui::ShowMessageBox(this, QString::fromUtf8(texts::kCopied));
}

void CViewUserInfo::OnChangePassword() {
  // The dialog is registered so that ResChangePWD reaches it while exec runs. Its destructor
  // removes it again when this function returns.
  CSetPassword dialog(windows_, this);
  windows_.AddPacketWindow(&dialog);
  dialog.exec();
}

void CViewUserInfo::OnChangePhone() {
  // Same pattern for the phone dialog and ResChangePhone.
  CSetPhone dialog(windows_, this);
  windows_.AddPacketWindow(&dialog);
  dialog.exec();
}

void CViewUserInfo::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // Before the constructor has finished, and while minimized, the controls keep their positions.
  if (!initialised_ || isMinimized()) return;
  const int cx = event->size().width();
  const int cy = event->size().height();
  auto place = [](QWidget* control, int x, int y, int width, int height) { control->setGeometry(x, y, width, height); };
  QWidget* userGroup = Control<QWidget>(this, 1011);
  // The groups and the table keep their left offset and are stretched to leave the same margin on
  // the right. For example, a group at x 10 in a 600-wide view becomes 580 wide.
  place(userGroup, userGroup->x(), userGroup->y(), cx - 2 * userGroup->x(), userGroup->height());
  QWidget* introGroup = Control<QWidget>(this, 1010);
  place(introGroup, introGroup->x(), introGroup->y(), cx - 2 * introGroup->x(), cy - 108);
  place(list_, list_->x(), list_->y(), cx - 2 * list_->x(), cy - 178);
  QWidget* label = Control<QWidget>(this, 1012);
  // The label, the recommendation text and the copy button follow the bottom edge, and the copy
  // button also follows the right edge.
  place(label, label->x(), cy - 48, label->width(), label->height());
  QWidget* copy = Control<QWidget>(this, 1000);
  place(copy, cx - 59, cy - 40, copy->width(), copy->height());
  QWidget* text = Control<QWidget>(this, 1003);
  place(text, text->x(), cy - 49, cx - 2 * text->x(), text->height());
}

}  // namespace shell
