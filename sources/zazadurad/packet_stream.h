#pragma once
// PacketStream: a cursor over a byte buffer that writes and reads the integers
// and length-prefixed strings every message is made of.
//
//   data                                                   capacity
//   |  valid bytes (0 .. end)    |  not yet written          |
//   +-------------------+--------+---------------------------+
//   0                  pos      end
//
// Invariants: a write never touches a byte at or past `capacity`; `end` is the
// highest `pos` any write reached since the last reset; a read never moves `pos`
// past min(end, capacity). Every operation either completes or raises
// EndOfData without storing anything (ReadString has already consumed its two
// length bytes when its body is short).
//
// Byte order: with `swapBytes` set 16- and 32-bit integers are big-endian in the
// buffer; without it they are in host order. 64-bit integers are always most
// significant byte first.
//
// Ownership: a fixed stream writes into the caller's buffer; a borrowed stream
// reads bytes that belong to someone else; a growable stream takes its buffers
// from MemoryMgr and gives the current one back on Release (also run by the
// destructor, so a stream cannot leak its buffer). Streams can be moved, not
// copied.
//
// Threads: one thread at a time, no lock. Pool buffers go through MemoryMgr's
// own per-class locks.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace zazadurad {

// The codec's only failure: a read past the data or a write past a buffer that
// may not grow.
class EndOfData : public std::runtime_error {
 public:
  static constexpr const char* kText = "遇到文件尾。";
  EndOfData() : std::runtime_error(kText) {}
};

class PacketStream {
 public:
  // A stream with no buffer that may not grow: every write raises EndOfData.
  PacketStream() = default;
  // Writing into a fixed buffer of `size` bytes owned by the caller, network order.
  PacketStream(void* buffer, std::uint32_t size);
  ~PacketStream() { Release(); }

  PacketStream(const PacketStream&) = delete;
  PacketStream& operator=(const PacketStream&) = delete;
  PacketStream(PacketStream&& other) noexcept;
  PacketStream& operator=(PacketStream&& other) noexcept;

  // Reading `length` received bytes in place, network order. The bytes stay
  // the caller's; the stream never writes through this set-up unless told to.
  static PacketStream Borrowing(void* bytes, std::uint32_t length);
  // A stream without a buffer that takes one from the pool on its first write
  // and grows by `step` bytes at a time.
  static PacketStream Growing(std::uint32_t step);

  // Guarantees pos + n <= capacity, growing the buffer when allowed; raises
  // EndOfData otherwise.
  bool Reserve(std::uint32_t n) {
    if (data != nullptr && std::uint64_t{pos} + n <= capacity) return true;
    return Grow(n);
  }

  void WriteU8(std::uint8_t v) {
    Reserve(1);
    data[pos] = v;
    Advance(1);
  }
  void WriteU16(std::uint16_t v) {
    Reserve(2);
    if (swapBytes) {
      data[pos] = static_cast<std::uint8_t>(v >> 8);
      data[pos + 1] = static_cast<std::uint8_t>(v);
    } else {
      std::memcpy(data + pos, &v, 2);
    }
    Advance(2);
  }
  // Signed 32-bit fields go through here too (two's complement bit pattern).
  void WriteU32(std::uint32_t v) {
    Reserve(4);
    if (swapBytes) {
      StoreBig(data + pos, v, 4);
    } else {
      std::memcpy(data + pos, &v, 4);
    }
    Advance(4);
  }
  void WriteI64(std::uint64_t v) {
    Reserve(8);
    StoreBig(data + pos, v, 8);
    Advance(8);
  }
  // Writes the bytes before the terminator. A text of more than 65535 bytes
  // cannot be represented by the 16-bit length and raises EndOfData.
  void WriteString(const char* text) { WriteBytes(text, text ? std::strlen(text) : 0); }
  // As above, but never looks at more than `maxBytes` bytes of `text`: message
  // fields use this so that a field without a terminator cannot be overrun.
  void WriteString(const char* text, std::size_t maxBytes) {
    WriteBytes(text, text ? strnlen(text, maxBytes) : 0);
  }
  void WriteBytes(const char* bytes, std::size_t n);

  std::uint8_t ReadU8() {
    Need(1);
    return data[pos++];
  }
  std::uint16_t ReadU16() {
    Need(2);
    std::uint16_t v;
    if (swapBytes) {
      v = static_cast<std::uint16_t>((data[pos] << 8) | data[pos + 1]);
    } else {
      std::memcpy(&v, data + pos, 2);
    }
    pos += 2;
    return v;
  }
  std::uint32_t ReadU32() {
    Need(4);
    std::uint32_t v;
    if (swapBytes) {
      v = static_cast<std::uint32_t>(LoadBig(data + pos, 4));
    } else {
      std::memcpy(&v, data + pos, 4);
    }
    pos += 4;
    return v;
  }
  std::uint64_t ReadI64() {
    Need(8);
    const std::uint64_t v = LoadBig(data + pos, 8);
    pos += 8;
    return v;
  }
  // Reads a length-prefixed string into a field of `cap` bytes (terminator
  // included). Longer strings are cut to cap - 1 bytes and the rest skipped; a
  // zero length leaves the field untouched.
  // Out of line on purpose: inlined into a layout, the copy's known upper
  // bound (the field's size) made the compiler expand it into a string
  // instruction that runs at about half the speed of the library's memcpy.
  void ReadString(char* dest, std::uint32_t cap);
  // The same read for a message's text field, which it writes in full: the
  // bytes kept (at most cap - 1), then zeros up to cap, whatever the field
  // held (a zero length empties it). On EndOfData the field is untouched.
  // Out of line for the reason given above.
  void ReadTextField(char* dest, std::uint32_t cap);

  // Gives an owned buffer back to the pool, forgets a borrowed one, and leaves
  // the stream empty (no buffer, capacity, pos and end 0) so that a later write
  // cannot reach a buffer that is gone.
  void Release();
  // Drops a borrowed buffer so that the stream can be pointed at the next frame.
  void ClearBorrowed();

  // Fields, in the framework's order. The header code sets pos and end directly.
  std::uint32_t swapBytes = 1;
  std::uint8_t* data = nullptr;
  std::uint32_t capacity = 0;
  std::uint8_t growable = 0;
  std::uint32_t growStep = 0;
  std::uint8_t ownsData = 0;
  std::uint32_t end = 0;
  std::uint32_t pos = 0;
  std::uint8_t borrowed = 0;

 private:
  [[noreturn]] static void ThrowEndOfData();
  bool Grow(std::uint32_t n);

  // Reads stop at end, and at capacity too in case a caller set end past it.
  void Need(std::uint32_t n) const {
    const std::uint32_t limit = end < capacity ? end : capacity;
    if (data == nullptr || std::uint64_t{pos} + n > limit) ThrowEndOfData();
  }
  void Advance(std::uint32_t n) {
    pos += n;
    if (pos > end) end = pos;
  }
  static void StoreBig(std::uint8_t* p, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
      p[i] = static_cast<std::uint8_t>(v);
      v >>= 8;
    }
  }
  static std::uint64_t LoadBig(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
  }
};

}  // namespace zazadurad
