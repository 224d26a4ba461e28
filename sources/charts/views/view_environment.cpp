/*
 * Implements the default environment: connection queries, sends and the close are forwarded to the
 * client's logic singleton and the socket manager, the clocks read std::chrono, and the comment
 * chime is created on demand.
 */
#include "charts/views/view_environment.h"

#include <chrono>

#include "client/logic_main.h"
#include "ui/comment_sound.h"
#include "zazadurad/socket_mgr.h"

namespace views {

ViewEnvironment::ViewEnvironment() = default;
ViewEnvironment::~ViewEnvironment() = default;

bool ViewEnvironment::IsConnected() { return client::LogicMain::Instance().IsConnected(); }

void ViewEnvironment::SendIfConnected(zazadurad::Packet* request) {
  client::LogicMain::Instance().SendIfConnected(request);
}

void ViewEnvironment::CloseServerConnection() {
  zazadurad::SocketMgr::Instance().CloseListenOrConnect(zazadurad::SocketMgr::kServerKey);
}

// steady_clock is not moved by wall-clock changes, so the heartbeat's differences between two
// readings never go negative.
std::uint64_t ViewEnvironment::MonotonicMs() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::int64_t ViewEnvironment::CalendarSeconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

// The sound object is built at the first chime, so a view that never receives a comment never
// creates one.
void ViewEnvironment::PlayCommentSound() {
  if (!sound_) sound_ = std::make_unique<ui::CommentSound>();
  sound_->Play();
}

charts::SignalDate ViewEnvironment::Today() { return charts::LocalDateToday(); }

}  // namespace views
