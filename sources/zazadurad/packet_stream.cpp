#include "zazadurad/packet_stream.h"

#include <utility>

#include "zazadurad/memory_mgr.h"

namespace zazadurad {

PacketStream::PacketStream(void* buffer, std::uint32_t size)
    : data(static_cast<std::uint8_t*>(buffer)), capacity(buffer ? size : 0), growStep(size) {}

PacketStream::PacketStream(PacketStream&& other) noexcept { *this = std::move(other); }

PacketStream& PacketStream::operator=(PacketStream&& other) noexcept {
  if (this != &other) {
    Release();
    swapBytes = other.swapBytes;
    data = std::exchange(other.data, nullptr);
    capacity = std::exchange(other.capacity, 0);
    growable = other.growable;
    growStep = other.growStep;
    ownsData = std::exchange(other.ownsData, 0);
    end = std::exchange(other.end, 0);
    pos = std::exchange(other.pos, 0);
    borrowed = std::exchange(other.borrowed, 0);
  }
  return *this;
}

PacketStream PacketStream::Borrowing(void* bytes, std::uint32_t length) {
  PacketStream s;
  s.data = static_cast<std::uint8_t*>(bytes);
  s.capacity = bytes ? length : 0;
  s.end = s.capacity;
  s.borrowed = 1;
  return s;
}

PacketStream PacketStream::Growing(std::uint32_t step) {
  PacketStream s;
  s.growable = 1;
  s.growStep = step;
  return s;
}

void PacketStream::ThrowEndOfData() { throw EndOfData(); }

bool PacketStream::Grow(std::uint32_t n) {
  const std::uint64_t needed = std::uint64_t{pos} + n;
  // A stream without a buffer has no room, whatever its capacity says.
  const std::uint64_t current = data ? capacity : 0;
  if (needed <= current) return true;
  // A zero step could never reach the size needed; a size past 32 bits cannot
  // be described by the fields. Both are refused like a fixed buffer.
  if (growable != 1 || growStep == 0) ThrowEndOfData();
  const std::uint64_t steps = (needed - current + growStep - 1) / growStep;
  const std::uint64_t grown = current + steps * growStep;
  if (grown > UINT32_MAX) ThrowEndOfData();

  auto* fresh = static_cast<std::uint8_t*>(MemoryMgr::Instance().Allocate(static_cast<std::size_t>(grown)));
  // Only the valid bytes are worth copying; the rest starts zeroed so that a
  // pos moved past end never exposes stale pool memory.
  const std::uint32_t keep = data ? (end < capacity ? end : capacity) : 0;
  if (keep) std::memcpy(fresh, data, keep);
  std::memset(fresh + keep, 0, static_cast<std::size_t>(grown - keep));
  if (ownsData) MemoryMgr::Instance().Free(data);
  ownsData = 1;
  borrowed = 0;
  data = fresh;
  capacity = static_cast<std::uint32_t>(grown);
  return true;
}

void PacketStream::WriteBytes(const char* bytes, std::size_t n) {
  if (n > UINT16_MAX) ThrowEndOfData();
  const auto len = static_cast<std::uint16_t>(n);
  Reserve(2u + len);
  WriteU16(len);
  if (len) std::memcpy(data + pos, bytes, len);
  Advance(len);
}

void PacketStream::ReadString(char* dest, std::uint32_t cap) {
  const std::uint16_t len = ReadU16();
  if (len == 0) return;
  Need(len);
  if (cap > 0) {
    const std::uint32_t k = len < cap - 1 ? len : cap - 1;
    std::memcpy(dest, data + pos, k);
    dest[k] = '\0';
  }
  pos += len;
}

void PacketStream::ReadTextField(char* dest, std::uint32_t cap) {
  const std::uint16_t len = ReadU16();
  Need(len);
  const std::uint8_t* text = data + pos;
  pos += len;
  if (cap == 0) return;
  const std::uint32_t k = len < cap - 1 ? len : cap - 1;
  if (cap >= 64 && cap - k <= 64) {
    // A text that nearly fills its field: the last 64 bytes are cleared
    // first with a fixed-size fill the compiler writes out in place, and
    // the text is copied over their start.
    std::memset(dest + cap - 64, 0, 64);
  } else {
    std::memset(dest + k, 0, cap - k);
  }
  // Last, so that the call can be the function's own return.
  if (k != 0) std::memcpy(dest, text, k);
}

void PacketStream::Release() {
  // Only a buffer the stream took from the pool goes back to it: a growable
  // stream that was handed the caller's buffer and never grew does not own it.
  if (ownsData && !borrowed) MemoryMgr::Instance().Free(data);
  data = nullptr;
  capacity = 0;
  ownsData = 0;
  borrowed = 0;
  pos = 0;
  end = 0;
}

void PacketStream::ClearBorrowed() {
  if (!borrowed) return;
  data = nullptr;
  capacity = 0;
  end = 0;
  pos = 0;
  borrowed = 0;
}

}  // namespace zazadurad
