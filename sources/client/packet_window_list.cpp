#include "client/packet_window_list.h"

#include <algorithm>
#include <memory>

#include "zazadurad/packet.h"

namespace client {

namespace {

// Registers one forwarding's position for the duration of the call, so that
// removals adjust it; unregisters on every way out, exceptions included.
class CursorScope {
 public:
  CursorScope(std::vector<std::size_t*>& cursors, std::size_t* cursor) : cursors_(cursors) {
    cursors_.push_back(cursor);
  }
  ~CursorScope() { cursors_.pop_back(); }
  CursorScope(const CursorScope&) = delete;
  CursorScope& operator=(const CursorScope&) = delete;

 private:
  std::vector<std::size_t*>& cursors_;
};

}  // namespace

void PacketWindowList::AddPacketWindow(IPacketWindow* window) {
  if (window == nullptr || Contains(window)) return;
  windows_.push_back(window);
}

void PacketWindowList::RemovePacketWindow(IPacketWindow* window) {
  const auto it = std::find(windows_.begin(), windows_.end(), window);
  if (it == windows_.end()) return;
  const auto position = static_cast<std::size_t>(it - windows_.begin());
  windows_.erase(it);
  // An entry at or before a cursor's last served index has already had its
  // call; the windows after it moved down by one, and so must the cursor.
  for (std::size_t* next : cursors_) {
    if (position < *next) --*next;
  }
}

bool PacketWindowList::Contains(const IPacketWindow* window) const {
  return std::find(windows_.begin(), windows_.end(), window) != windows_.end();
}

void PacketWindowList::Forward(std::uint16_t id, zazadurad::Packet* packet) {
  // Deleting through the virtual destructor returns the packet to the pool.
  const std::unique_ptr<zazadurad::Packet> owned(packet);
  std::size_t next = 0;
  const CursorScope scope(cursors_, &next);
  while (next < windows_.size()) {
    IPacketWindow* window = windows_[next++];
    window->OnLogicPacket(id, packet);
  }
}

}  // namespace client
