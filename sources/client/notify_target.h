#pragma once
// INotifyTarget: the one way the logic thread reaches the windows. The ui
// layer implements it over Qt (a posted event to the main window); this layer
// only declares it, so the client logic never includes Qt.
//
// Threads: Post is called on the logic thread and must be safe there; the
// message is handled later on the UI thread. An implementation must outlive
// every run of the logic thread that may post to it.
//
// Ownership hand-over: for WM_LOGIC_PACKET, lParam carries a pooled packet.
// When Post returns true the packet belongs to the UI thread from that moment
// (it forwards it and then releases it, and must release it too if the window
// is gone by the time the message would be delivered). When Post returns false
// nothing was queued and the packet is still the caller's to release.
#include <cstdint>

namespace zazadurad {
class Packet;
}

namespace client {

// Window message numbers, counted from the first user message number.
inline constexpr std::uint32_t kWmUser = 0x400;
inline constexpr std::uint32_t WM_LOGIC_DISCONNECTED = kWmUser + 102;  // 1126, wParam 0, lParam 0
inline constexpr std::uint32_t WM_LOGIC_PACKET = kWmUser + 104;        // 1128, packet id, packet
inline constexpr std::uint32_t WM_LOGIC_READY = kWmUser + 105;         // 1129, wParam 0, lParam 0

class INotifyTarget {
 public:
  virtual ~INotifyTarget() = default;
  // Queues `message` with its two parameters for the UI thread without waiting
  // for it to be handled. Returns whether it was accepted.
  virtual bool Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
};

// The packet of a WM_LOGIC_PACKET travels as lParam; these keep the casts in
// one place on both sides of the post.
inline std::intptr_t PacketToLParam(zazadurad::Packet* packet) { return reinterpret_cast<std::intptr_t>(packet); }
inline zazadurad::Packet* PacketFromLParam(std::intptr_t lParam) {
  return reinterpret_cast<zazadurad::Packet*>(lParam);
}

}  // namespace client
