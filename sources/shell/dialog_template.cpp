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
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTableWidget>
#include <QValidator>

#include "ui/dialog_units.h"

namespace shell {

namespace {

// The column header of a report list. Qt sizes header sections with the bold
// variant of the header's font, so that a highlighted (bold) section still
// fits. Our lists' sections have fixed widths, only the header's height comes
// from its contents, and the template fonts' bold faces have the regular
// faces' line height: measuring with the header's own font gives the same
// header without loading the bold face (for "宋体" a second CJK font file, with
// FreeType's tables about 3.5 MiB of memory) before a row is selected and the
// header draws a section in bold.
class ListHeader final : public QHeaderView {
 public:
  explicit ListHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

 protected:
  // What QHeaderView measures (text, sort indicator; our headers have no
  // icons, fonts or size hints of their own), in the header's font.
  QSize sectionSizeFromContents(int logicalIndex) const override {
    ensurePolished();
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.section = logicalIndex;
    option.fontMetrics = fontMetrics();
    option.text = model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
    if (isSortIndicatorShown()) option.sortIndicator = QStyleOptionHeader::SortDown;
    return style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this);
  }
};

// Digits only (ASCII 0-9; empty is fine): what the regular expression
// "[0-9]*" would accept, without loading the regular-expression engine.
class DigitsValidator final : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& /*position*/) const override {
    for (const QChar c : input) {
      if (c < u'0' || c > u'9') return Invalid;
    }
    return Acceptable;
  }
};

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
        edit->setValidator(new DigitsValidator(edit));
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
      // The view's own header, with its settings; the view deletes the old one.
      auto* header = new ListHeader(list);
      header->setSectionsClickable(list->horizontalHeader()->sectionsClickable());
      header->setHighlightSections(list->horizontalHeader()->highlightSections());
      list->setHorizontalHeader(header);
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
