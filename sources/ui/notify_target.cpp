/*
 * Wraps logic-thread messages in LogicEvents posted under a mutex to one receiver; the receiver's
 * destroyed signal or the target's destructor detaches it, after which Post returns false.
 */
#include "ui/notify_target.h"

#include <QCoreApplication>

#include "zazadurad/packet.h"

namespace ui {

QEvent::Type LogicEvent::EventType() {
  // Registered once, on the first call; every LogicEvent shares this type.
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

LogicEvent::LogicEvent(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
    : QEvent(EventType()), message_(message), wParam_(wParam) {
  // Only WM_LOGIC_PACKET carries a packet in lParam; other messages leave packet_ null.
  if (message == client::WM_LOGIC_PACKET) packet_ = client::PacketFromLParam(lParam);
}

// Deleting null does nothing, so a taken or packetless event frees nothing.
LogicEvent::~LogicEvent() { delete packet_; }

zazadurad::Packet* LogicEvent::TakePacket() {
  zazadurad::Packet* packet = packet_;
  packet_ = nullptr;
  return packet;
}

QtNotifyTarget::QtNotifyTarget(QObject* receiver) : receiver_(receiver) {
  if (receiver != nullptr) {
    // Direct connection: runs inside the receiver's destructor on the UI thread.
    destroyedConnection_ = QObject::connect(receiver, &QObject::destroyed, [this] { Detach(); });
  }
}

QtNotifyTarget::~QtNotifyTarget() {
  // Disconnecting first keeps the lambda, which captures this, from running after destruction.
  QObject::disconnect(destroyedConnection_);
  Detach();
}

bool QtNotifyTarget::Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A detached target refuses, leaving the packet with the caller.
  if (receiver_ == nullptr) return false;
  // postEvent takes the event (and with it the packet) whatever happens next.
  QCoreApplication::postEvent(receiver_, new LogicEvent(message, wParam, lParam));
  return true;
}

void QtNotifyTarget::Detach() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Taking the same mutex as Post means a racing post either completes first or sees null.
  receiver_ = nullptr;
}

}  // namespace ui
