#pragma once
// SocketBuffer: a connection's fixed receive (or send) area with a read and a
// write position.
//
//   data
//   |  consumed    |  received, not yet consumed  |  free                |
//   +--------------+------------------------------+----------------------+
//   0           readPos                        writePos               bufSize
//
// Invariant: readPos <= writePos <= bufSize. Bytes [readPos, writePos) are the
// ones still to be cut into frames; they stay scrambled here, so an incomplete
// frame can be unscrambled again from its start once more bytes have come.
// The read callback compacts the area after every parse, so a pass always
// starts with the unconsumed bytes at offset 0; since no frame is longer than
// the area, a full buffer always starts with a complete frame and cannot stall.
//
// The offsets refuse to break the invariant: a move past the bounds logs one
// error line and leaves the position where it was.
//
// Threads: owned by one SocketEx and used only on the logic thread; no lock.
#include <cstdint>

namespace zazadurad {

class SocketBuffer {
 public:
  // Data bytes of every connection buffer: one frame of the largest size.
  static constexpr std::uint32_t kSize = 2048;

  // Advances writePos by n; returns false (and logs) when that would pass bufSize.
  bool OffsetWrite(std::uint32_t n);
  // Advances readPos by n; returns false (and logs) when that would pass writePos.
  bool OffsetRead(std::uint32_t n);
  // Moves the unconsumed bytes to the start of the area and sets readPos to 0.
  void Compact();

  std::uint8_t* ReadPtr() { return data + readPos; }
  std::uint8_t* WritePtr() { return data + writePos; }
  std::uint32_t Readable() const { return writePos - readPos; }
  std::uint32_t Writable() const { return bufSize - writePos; }

  std::uint32_t readPos = 0;
  std::uint32_t writePos = 0;
  std::uint32_t bufSize = kSize;
  std::uint8_t data[kSize] = {};
};

}  // namespace zazadurad
