/*
 * Builds the request first, so a hook sees the same caption, text and buttons a user would;
 * without a hook it shows a modal QMessageBox with Chinese button labels and maps the result back.
 */
#include "ui/message_box.h"

#include <QApplication>
#include <QAbstractButton>
#include <QMessageBox>
#include <utility>

namespace ui {

namespace {
// UI thread only.
MessageBoxHook& Hook() {
  // A single function-local hook serves the whole process.
  static MessageBoxHook hook;
  return hook;
}
}  // namespace

MessageAnswer ShowMessageBox(QWidget* parent, const QString& text, MessageButtons buttons,
                             const QString& caption) {
  MessageRequest request;
  request.caption = caption.isEmpty() ? QApplication::applicationDisplayName() : caption;
  request.text = text;
  request.buttons = buttons;
  // When a hook is set, no QMessageBox is created.
  if (Hook()) return Hook()(request);

  QMessageBox box(parent);
  box.setWindowTitle(request.caption);
  box.setText(request.text);
  box.setIcon(QMessageBox::NoIcon);
  if (buttons == MessageButtons::OkCancel) {
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
  } else {
    box.setStandardButtons(QMessageBox::Ok);
    // In the OK-only form, Esc presses OK.
    box.setEscapeButton(QMessageBox::Ok);
  }
  box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
  // Cancel exists only in the OK/Cancel form; otherwise button() returns null.
  if (QAbstractButton* cancel = box.button(QMessageBox::Cancel)) {
    cancel->setText(QStringLiteral("取消"));
  }
  const int result = box.exec();
  // Any result other than Ok becomes Cancel.
  return result == QMessageBox::Ok ? MessageAnswer::Ok : MessageAnswer::Cancel;
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
  // Returning the old hook lets a test restore it.
  return std::exchange(Hook(), std::move(hook));
}

}  // namespace ui
