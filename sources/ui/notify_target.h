#pragma once
// The client layer's notify target on Qt: the logic thread's window messages
// become LogicEvent objects posted to one receiver on the UI thread.
//
// Ownership hand-over: a WM_LOGIC_PACKET event owns its packet from the moment
// Post accepts it. The receiver takes it with TakePacket (and then forwards and
// releases it); an event that is never delivered (its receiver was destroyed
// while the event was pending, so Qt deletes the event) releases the packet in
// its destructor. When Post returns false nothing was queued and the packet is
// still the caller's.
//
// Threads: Post is called on the logic thread; everything else on the UI
// thread. `mutex_` guards `receiver_` so that a Post racing with the
// receiver's destruction either queues before the receiver is gone (Qt then
// discards the pending event with the receiver) or sees null and refuses.
#include <QEvent>
#include <QObject>
#include <cstdint>
#include <mutex>

#include "client/notify_target.h"

namespace zazadurad {
class Packet;
}

namespace ui {

class LogicEvent : public QEvent {
 public:
  static QEvent::Type EventType();

  LogicEvent(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
  ~LogicEvent() override;
  LogicEvent(const LogicEvent&) = delete;
  LogicEvent& operator=(const LogicEvent&) = delete;

  std::uint32_t Message() const { return message_; }
  std::uintptr_t WParam() const { return wParam_; }
  // The packet of a WM_LOGIC_PACKET event, handed to the caller (null for other
  // messages, or when already taken).
  zazadurad::Packet* TakePacket();

 private:
  std::uint32_t message_;
  std::uintptr_t wParam_;
  zazadurad::Packet* packet_ = nullptr;  // owned until taken
};

class QtNotifyTarget final : public client::INotifyTarget {
 public:
  // `receiver` lives on the UI thread; the target stops accepting posts once
  // it is destroyed. The target itself must outlive every run of the logic
  // thread that may post to it.
  explicit QtNotifyTarget(QObject* receiver);
  ~QtNotifyTarget() override;
  QtNotifyTarget(const QtNotifyTarget&) = delete;
  QtNotifyTarget& operator=(const QtNotifyTarget&) = delete;

  bool Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;

  // Refuses every later post (UI thread).
  void Detach();

 private:
  std::mutex mutex_;
  QObject* receiver_;  // guarded by mutex_
  QMetaObject::Connection destroyedConnection_;
};

}  // namespace ui
