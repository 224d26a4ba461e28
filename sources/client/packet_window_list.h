#pragma once
// PacketWindowList: the windows that want to see received packets, in the
// order they were added, each at most once; and the forwarding of one received
// packet to all of them.
//
// The shell's application object owns the one list of the process; views and
// dialogs add themselves (or are added by the code that opens them) and remove
// themselves when they are destroyed. The list stores IPacketWindow pointers
// and owns none of them; a window must remove itself before it is destroyed.
//
// Threads: UI thread only, no lock. Forward may re-enter itself (a receiver
// that runs a nested event loop can be handed the next packet before it
// returns); every forwarding in progress keeps its own position.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zazadurad {
class Packet;
}

namespace client {

// A window that receives forwarded packets. The packet is only borrowed for
// the duration of the call: the receiver must neither keep nor release it.
class IPacketWindow {
 public:
  virtual ~IPacketWindow() = default;
  virtual void OnLogicPacket(std::uint16_t id, zazadurad::Packet* packet) = 0;
};

class PacketWindowList {
 public:
  PacketWindowList() = default;
  PacketWindowList(const PacketWindowList&) = delete;
  PacketWindowList& operator=(const PacketWindowList&) = delete;

  // Appends the window unless it is already listed; null is ignored.
  void AddPacketWindow(IPacketWindow* window);
  // Removes the window, keeping the order of the others; an absent window is
  // ignored. Safe during Forward, also from inside a receiver.
  void RemovePacketWindow(IPacketWindow* window);

  bool Contains(const IPacketWindow* window) const;
  std::size_t Size() const { return windows_.size(); }

  // Hands the packet to every listed window, first to last, re-reading the
  // list before each step: a window added meanwhile is reached too, a window
  // removed meanwhile is not, and no remaining window is skipped or served
  // twice when an earlier one leaves. Then releases the packet (null: nothing
  // to release, the windows still get the call). Takes ownership of `packet`,
  // and releases it even when a receiver throws.
  void Forward(std::uint16_t id, zazadurad::Packet* packet);

 private:
  std::vector<IPacketWindow*> windows_;
  // For each forwarding in progress (innermost last): the index of the next
  // window it will call. RemovePacketWindow keeps them pointing at the same
  // window when an entry before them disappears.
  std::vector<std::size_t*> cursors_;
};

}  // namespace client
