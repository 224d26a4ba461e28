#pragma once
// CRegTip: the small modeless notice (template 137) that the user-info view
// opens when somebody registers with this user as referrer. It sits in the
// bottom-right corner of the work area and deletes itself when closed. It
// is not a packet window.
//
// Ownership: created with new, the view as parent; it deletes itself when the
// user closes it (Enter, Esc or the close box), otherwise its parent does.
// Threads: UI thread only.
#include <QDialog>
#include <cstdint>

namespace shell {

class CRegTip final : public QDialog {
 public:
  explicit CRegTip(QWidget* parent);

  // Sets 1012 to "<account> 注册成功！".
  void SetAccount(std::uint32_t account);

  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace shell
