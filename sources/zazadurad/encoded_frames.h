#pragma once
// EncodedFrames: messages encoded once, in order, not yet scrambled, for
// sending the same messages to many connections (SocketMgr::SendFrames). Each
// connection scrambles its own copy with its own cipher state, so the bytes
// on each wire are those that sending the messages one by one would produce.
//
// Threads: one thread at a time, no lock; SendFrames only reads it.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zazadurad {

class Packet;

class EncodedFrames {
 public:
  // Encodes `message` (the caller keeps it) and appends its frame. False,
  // with nothing appended and an error line, when it does not fit a frame.
  bool Add(Packet& message);
  // Appends every frame of `other`, after those already here.
  void Append(const EncodedFrames& other);
  void Clear();

  bool Empty() const { return ends_.empty(); }
  std::size_t Count() const { return ends_.size(); }
  // Every frame back to back.
  const std::uint8_t* Bytes() const { return bytes_.data(); }
  std::size_t Size() const { return bytes_.size(); }
  // The end offset of frame i within Bytes(); frame i starts at the end of
  // frame i - 1 (or at 0).
  std::size_t End(std::size_t i) const { return ends_[i]; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint32_t> ends_;
};

}  // namespace zazadurad
