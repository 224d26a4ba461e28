#include "server/node_notices.h"

#include <event2/event.h>

#include "zazadurad/log_mgr.h"

namespace server {

namespace {

constexpr const char* kLogListenFailed = "无法订阅账户库通知";
constexpr const char* kLogNoticesLost = "账户库通知连接中断，其他节点的推荐通知与推广文字不再送达";
constexpr const char* kLogPromotion = "其他节点更新了推广文字";

}  // namespace

bool NodeNotices::Start(event_base* base, PgAccountStore& store, Sessions& sessions) {
  Stop();
  if (!base || !store.Listen() || store.NoticeSocket() < 0) {
    ZLOG_ERROR("%s", kLogListenFailed);
    return false;
  }
  event_ = event_new(base, store.NoticeSocket(), EV_READ | EV_PERSIST, &NodeNotices::OnReadable, this);
  if (!event_ || event_add(event_, nullptr) != 0) {
    ZLOG_ERROR("%s", kLogListenFailed);
    Stop();
    return false;
  }
  store_ = &store;
  sessions_ = &sessions;
  failed_ = false;
  return true;
}

void NodeNotices::Stop() {
  if (event_) {
    event_free(event_);
    event_ = nullptr;
  }
  store_ = nullptr;
  sessions_ = nullptr;
}

void NodeNotices::OnReadable(int, short, void* self) { static_cast<NodeNotices*>(self)->Take(true); }

void NodeNotices::Take(bool readSocket) {
  if (!store_ || failed_) return;
  const bool ok = store_->TakeNotices(readSocket, [this](const PgAccountStore::Notice& n) {
    if (n.kind == PgAccountStore::Notice::Kind::kNewUser) {
      sessions_->NotifyNewUser(n.referrer, n.account);
    } else if (std::optional<std::string> text = store_->LoadPromotion()) {
      ZLOG_INFO("%s", kLogPromotion);
      sessions_->SetPromotion(*text);
      sessions_->PushPromotion();
    }
  });
  if (!ok) {
    // A dead socket stays readable: stop watching it.
    ZLOG_ERROR("%s", kLogNoticesLost);
    failed_ = true;
    if (event_) event_del(event_);
  }
}

}  // namespace server
