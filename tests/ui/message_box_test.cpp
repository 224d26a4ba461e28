/*
 * Puts a hook in place of the real message box and checks that the hook's answer reaches the
 * caller. It also checks that the hook sees the text, the buttons and the caption, which defaults
 * to the application display name.
 */
#include "ui/message_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <vector>

namespace {

TEST(MessageBoxTest, HookAnswersAndSeesTextCaptionAndButtons) {
  QApplication::setApplicationDisplayName(QStringLiteral("应用"));
  std::vector<ui::MessageRequest> seen;
  ui::SetMessageBoxHook([&](const ui::MessageRequest& r) {
    seen.push_back(r);
    return r.buttons == ui::MessageButtons::OkCancel ? ui::MessageAnswer::Cancel
                                                     : ui::MessageAnswer::Ok;
  });
  EXPECT_EQ(ui::ShowMessageBox(nullptr, QStringLiteral("网络断开，请重启软件!")), ui::MessageAnswer::Ok);
  EXPECT_EQ(ui::ShowMessageBox(nullptr, QStringLiteral("确认?"), ui::MessageButtons::OkCancel,
                               QStringLiteral("注册")),
            ui::MessageAnswer::Cancel);
  // Clears the hook before asserting, so later message boxes do not reach this lambda.
  ui::SetMessageBoxHook({});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].text, QStringLiteral("网络断开，请重启软件!"));
  EXPECT_EQ(seen[0].caption, QStringLiteral("应用"));
  EXPECT_EQ(seen[1].caption, QStringLiteral("注册"));
  EXPECT_EQ(seen[1].buttons, ui::MessageButtons::OkCancel);
}

}  // namespace
