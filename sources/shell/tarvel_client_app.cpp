/*
 * Runs the main window's start sequence and turns its outcome into the exit code. Only a
 * successful login enters the main window's own loop.
 */
#include "shell/tarvel_client_app.h"

#include "shell/tarvel_client_dlg.h"

namespace shell {

int CTarvelClientApp::Run(client::LogicMain::StartupFn startup) {
  CTarvelClientDlg window(windows_);
  switch (window.Start(startup)) {
    case CTarvelClientDlg::StartResult::StartFailed:
      return 1;
    case CTarvelClientDlg::StartResult::LoginEnded:
      window.StopLogic();
      return 0;
    case CTarvelClientDlg::StartResult::LoggedIn:
      break;
  }
  window.exec();
  window.StopLogic();
  return 0;
}

}  // namespace shell
