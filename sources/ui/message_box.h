#pragma once
// Message boxes: every box the client shows goes through ShowMessageBox, so
// that tests can answer a box instead of a person and read its text.
//
// Threads: UI thread only. The hook is a plain global set and cleared by tests
// on the UI thread.
#include <QString>
#include <functional>

class QWidget;

namespace ui {

enum class MessageButtons { Ok, OkCancel };
enum class MessageAnswer { Ok, Cancel };

struct MessageRequest {
  QString caption;
  QString text;
  MessageButtons buttons = MessageButtons::Ok;
};

// Answers a box in place of the user. While a hook is set no box is shown.
using MessageBoxHook = std::function<MessageAnswer(const MessageRequest&)>;

// Shows a modal box and returns the user's answer (Cancel when the box is
// closed or dismissed with Esc in the OK/Cancel form; Ok for a box with only
// OK). An empty caption takes the application's display name.
MessageAnswer ShowMessageBox(QWidget* parent, const QString& text,
                             MessageButtons buttons = MessageButtons::Ok,
                             const QString& caption = QString());

// Installs a hook (empty function: none) and returns the previous one.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

}  // namespace ui
