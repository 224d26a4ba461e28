/*
 * Sends the shell's requests through the test hook when one is set, otherwise through the logic
 * object's singleton. A null request is dropped before either path is taken.
 */
#include "shell/requests.h"

#include <utility>

#include "client/logic_main.h"

namespace shell {

namespace {
RequestHook& Hook() {
  static RequestHook hook;
  return hook;
}
}  // namespace

// std::exchange installs the new hook and hands back the old one, so a test can put it back
// afterwards.
RequestHook SetRequestHook(RequestHook hook) { return std::exchange(Hook(), std::move(hook)); }

void SendIfConnected(zazadurad::Packet* request) {
  if (request == nullptr) return;
  if (Hook()) {
    Hook()(std::unique_ptr<zazadurad::Packet>(request), SendMode::IfConnected);
    return;
  }
  client::LogicMain::Instance().SendIfConnected(request);
}

bool ConnectAndSend(zazadurad::Packet* request) {
  if (request == nullptr) return false;
  if (Hook()) return Hook()(std::unique_ptr<zazadurad::Packet>(request), SendMode::ConnectFirst);
  return client::LogicMain::Instance().ConnectAndSend(request);
}

}  // namespace shell
