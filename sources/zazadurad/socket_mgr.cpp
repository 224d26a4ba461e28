#include "zazadurad/socket_mgr.h"

#include <event2/event.h>

namespace zazadurad {

SocketMgr& SocketMgr::Instance() {
  static SocketMgr instance;
  return instance;
}

void SocketMgr::SetEventBase(event_base* base) {
  if (base_ && base_ != base) event_base_free(base_);
  base_ = base;
}

void SocketMgr::Release() {
  if (base_) {
    event_base_free(base_);
    base_ = nullptr;
  }
}

}  // namespace zazadurad
