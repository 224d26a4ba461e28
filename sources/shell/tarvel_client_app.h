#pragma once
// CTarvelClientApp: the desktop client as a whole. Owns the packet window
// list for the life of the process, runs the main window (start, login, its
// own loop) and stops the logic thread at the end.
//
// Threads: UI thread only; a QApplication must exist.
#include "client/logic_main.h"
#include "client/packet_window_list.h"

namespace shell {

class CTarvelClientApp {
 public:
  // The process's exit code: 0 after the main window or the login dialog
  // ended (also on a lost connection), 1 when the logic side could not start.
  int Run(client::LogicMain::StartupFn startup = &zazadurad::GameMain::Startup);

  client::PacketWindowList& Windows() { return windows_; }

 private:
  client::PacketWindowList windows_;
};

}  // namespace shell
