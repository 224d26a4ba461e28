#include "shell/dialog_template.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTableWidget>

#include "ui/dialog_units.h"

namespace shell {

namespace {

QWidget* MakeControl(QDialog* dialog, const ControlTemplate& control) {
  const QString text = QString::fromUtf8(control.text);
  switch (control.kind) {
    case ControlKind::Label:
    case ControlKind::CenteredLabel: {
      auto* label = new QLabel(text, dialog);
      label->setAlignment((control.kind == ControlKind::CenteredLabel ? Qt::AlignHCenter : Qt::AlignLeft) |
                          Qt::AlignTop);
      return label;
    }
    case ControlKind::Edit:
    case ControlKind::DigitsEdit:
    case ControlKind::PasswordEdit: {
      auto* edit = new QLineEdit(text, dialog);
      if (control.kind == ControlKind::DigitsEdit) {
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
      }
      if (control.kind == ControlKind::PasswordEdit) edit->setEchoMode(QLineEdit::Password);
      return edit;
    }
    case ControlKind::ReadOnlyTextBox: {
      auto* box = new QPlainTextEdit(text, dialog);
      box->setReadOnly(true);
      return box;
    }
    case ControlKind::CheckBox:
      return new QCheckBox(text, dialog);
    case ControlKind::Button:
    case ControlKind::DefaultButton: {
      auto* button = new QPushButton(text, dialog);
      button->setAutoDefault(false);
      button->setDefault(control.kind == ControlKind::DefaultButton);
      return button;
    }
    case ControlKind::GroupBox:
      return new QGroupBox(text, dialog);
    case ControlKind::ReportList: {
      auto* list = new QTableWidget(dialog);
      list->verticalHeader()->setVisible(false);
      list->setEditTriggers(QAbstractItemView::NoEditTriggers);
      return list;
    }
  }
  return nullptr;
}

}  // namespace

QSize BuildFromTemplate(QDialog* dialog, const DialogTemplate& dialogTemplate,
                        std::span<const ControlTemplate> controls) {
  const QFont font = ui::TemplateFont(QString::fromUtf8(dialogTemplate.fontFamily), dialogTemplate.pointSize);
  dialog->setFont(font);
  dialog->setObjectName(QString::number(dialogTemplate.id));
  if (dialogTemplate.caption[0] != '\0') dialog->setWindowTitle(QString::fromUtf8(dialogTemplate.caption));
  const ui::DialogBaseUnits base = ui::BaseUnitsOf(font);
  for (const ControlTemplate& control : controls) {
    QWidget* widget = MakeControl(dialog, control);
    widget->setObjectName(QString::number(control.id));
    widget->setGeometry(ui::DluToPixels(control.rect, base));
  }
  return ui::DluToPixels(dialogTemplate.size, base);
}

}  // namespace shell
