#include "server/node_notices.h"

#include <event2/event.h>

#include "zazadurad/log_mgr.h"

namespace server {

namespace {

constexpr const char* kLogListenFailed = "无法订阅账户库通知";
constexpr const char* kLogPromotion = "其他节点更新了推广文字";

}  // namespace

bool NodeNotices::Start(event_base* base, PgAccountStore& store, Sessions& sessions) {
  Stop();
  base_ = base;
  store_ = &store;
  sessions_ = &sessions;
  if (!base || !store.Listen() || !Watch()) {
    ZLOG_ERROR("%s", kLogListenFailed);
    Stop();
    return false;
  }
  store.SetLostHook([this] { Unwatch(); });
  return true;
}

bool NodeNotices::Watch() {
  Unwatch();
  if (store_->NoticeSocket() < 0) return false;
  event_ = event_new(base_, store_->NoticeSocket(), EV_READ | EV_PERSIST, &NodeNotices::OnReadable, this);
  return event_ && event_add(event_, nullptr) == 0;
}

void NodeNotices::Unwatch() {
  if (event_) {
    event_free(event_);
    event_ = nullptr;
  }
}

void NodeNotices::Stop() {
  Unwatch();
  if (store_) store_->SetLostHook(nullptr);
  base_ = nullptr;
  store_ = nullptr;
  sessions_ = nullptr;
}

void NodeNotices::OnReadable(int, short, void* self) { static_cast<NodeNotices*>(self)->Take(true); }

void NodeNotices::Drain(std::uint64_t nowMs) {
  if (!store_) return;
  if (store_->Lost()) {
    if (!store_->Reconnect(nowMs)) return;
    if (!Watch()) ZLOG_ERROR("%s", kLogListenFailed);
    // A promotion changed while the connection was down went unheard.
    std::optional<std::string> text = store_->LoadPromotion();
    if (text && *text != sessions_->Promotion()) {
      ZLOG_INFO("%s", kLogPromotion);
      sessions_->SetPromotion(*text);
      sessions_->PushPromotion();
    }
  }
  Take(false);
}

void NodeNotices::Take(bool readSocket) {
  if (!store_ || store_->Lost()) return;
  store_->TakeNotices(readSocket, [this](const PgAccountStore::Notice& n) {
    if (n.kind == PgAccountStore::Notice::Kind::kNewUser) {
      sessions_->NotifyNewUser(n.referrer, n.account);
    } else if (std::optional<std::string> text = store_->LoadPromotion()) {
      ZLOG_INFO("%s", kLogPromotion);
      sessions_->SetPromotion(*text);
      sessions_->PushPromotion();
    }
  });
  // A broken connection has called the lost hook: nothing is watched until
  // Drain has connected again.
}

}  // namespace server
