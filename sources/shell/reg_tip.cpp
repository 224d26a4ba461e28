#include "shell/reg_tip.h"

#include <QLabel>
#include <QScreen>

#include "shell/dialog_templates.h"
#include "shell/shell_texts.h"

namespace shell {

namespace {
constexpr int kCornerGap = 5;  // pixels between the notice and the work area's edges
}

CRegTip::CRegTip(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setFixedSize(BuildFromTemplate(this, templates::kRegTip, templates::RegTipControls()));
}

void CRegTip::SetAccount(std::uint32_t account) {
  Control<QLabel>(this, 1012)->setText(QString::fromUtf8(texts::kNewUserRegistered).arg(account));
}

void CRegTip::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Moves the whole window, frame included, into the corner.
  if (const QScreen* display = screen()) {
    const QRect work = display->availableGeometry();
    const QRect frame = frameGeometry();
    move(work.x() + work.width() - kCornerGap - frame.width(), work.y() + work.height() - kCornerGap - frame.height());
  }
}

void CRegTip::done(int) {
  QDialog::done(0);
  deleteLater();
}

}  // namespace shell
