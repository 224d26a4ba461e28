#pragma once
// Dialog templates: a dialog's caption, font and size and its controls'
// kinds, ids, rectangles and texts, all in dialog units of the template's
// font, and the one routine that builds them into a QDialog.
//
// Each control becomes a direct child of the dialog whose objectName is its
// numeric id ("1002"), so handlers and tests find it with Control<T>(dialog,
// id). Labels that no code addresses have id kNoId (-1). Group boxes are
// plain siblings drawn under the controls they frame (list them first).
//
// Threads: UI thread only.
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <span>

class QDialog;

namespace shell {

inline constexpr int kNoId = -1;
inline constexpr int kIdOk = 1;

enum class ControlKind {
  Label,             // static text, left-aligned
  CenteredLabel,     // static text, centred
  Edit,              // single-line edit
  DigitsEdit,        // single-line edit that accepts digits only
  PasswordEdit,      // single-line edit that hides what is typed
  ReadOnlyTextBox,   // multi-line, read-only, wraps
  CheckBox,          // auto check box
  Button,            // push button (Enter does not press it unless it has the focus)
  DefaultButton,     // the default push button (Enter presses it)
  GroupBox,          // frame with a caption
  ReportList,        // list in report style: rows and columns
};

struct ControlTemplate {
  int id;
  ControlKind kind;
  QRect rect;        // dialog units
  const char* text;  // UTF-8
};

struct DialogTemplate {
  int id;               // the dialog's objectName
  const char* caption;  // UTF-8; empty for child views
  const char* fontFamily;
  int pointSize;
  QSize size;           // client area, dialog units
};

// Sets the dialog's font, caption and objectName, creates the controls and
// returns the template's client size in pixels (the caller decides whether
// the size is fixed).
QSize BuildFromTemplate(QDialog* dialog, const DialogTemplate& dialogTemplate,
                        std::span<const ControlTemplate> controls);

// The control with `id` among the dialog's direct children, or null.
template <class T>
T* Control(const QWidget* dialog, int id) {
  return dialog->findChild<T*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

}  // namespace shell
