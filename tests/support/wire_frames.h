#pragma once
// Frames as the peer of a test writes and reads them: the header built by
// hand, a message encoded with its own Serialize, and the per-frame scrambler
// written here from the seed pairs and the step rule rather than taken from
// the framework's cipher, so that a fault shared by the framework's encoder
// and decoder cannot hide.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "zazadurad/packet.h"
#include "zazadurad/packet_stream.h"

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

// One direction's key schedule. The side that connects sends with P and
// receives with Q; an accepted connection the reverse.
class Scrambler {
 public:
  constexpr Scrambler(std::uint32_t key, std::uint32_t base) : key_(key), base_(base) {}
  static constexpr Scrambler P() { return {0x5E3A9C17u, 0x4B21D0E6u}; }
  static constexpr Scrambler Q() { return {0x1F8C2D73u, 0x93E7A45Bu}; }

  // Every byte of a frame is XORed with the key's low byte.
  std::uint8_t KeyByte() const { return static_cast<std::uint8_t>(key_ & 0xFFu); }
  // Once per frame: t = (base - key - 1) * 11000, key = t ^ (t >> 16) with the
  // sign of t copied into the high half.
  void Step() {
    const std::uint32_t t = (base_ - key_ - 1u) * 11000u;
    std::uint32_t high = t >> 16;
    if (t & 0x80000000u) high |= 0xFFFF0000u;
    key_ = t ^ high;
  }
  // XORs bytes of the current frame; the key stays (for a frame read in parts).
  void Apply(std::uint8_t* bytes, std::size_t n) const {
    for (std::size_t i = 0; i < n; ++i) bytes[i] ^= KeyByte();
  }
  // Scrambles (or unscrambles: XOR is its own inverse) one whole frame and steps.
  void Seal(std::uint8_t* frame, std::size_t n) {
    Apply(frame, n);
    Step();
  }
  Bytes Seal(Bytes frame) {
    Seal(frame.data(), frame.size());
    return frame;
  }

 private:
  std::uint32_t key_;
  std::uint32_t base_;
};

// A plain frame: header (with the right length unless `length` overrides it)
// and body.
inline Bytes Frame(std::uint16_t id, const Bytes& body = {}, std::uint8_t tag1 = 0, std::uint8_t tag2 = 0,
                   std::uint16_t magic = 0x7810, int length = -1) {
  const auto total = static_cast<std::uint16_t>(length >= 0 ? length : 8 + static_cast<int>(body.size()));
  Bytes f = {static_cast<std::uint8_t>(magic >> 8), static_cast<std::uint8_t>(magic),
             static_cast<std::uint8_t>(total >> 8), static_cast<std::uint8_t>(total),
             static_cast<std::uint8_t>(id >> 8),    static_cast<std::uint8_t>(id),
             tag1,                                  tag2};
  f.insert(f.end(), body.begin(), body.end());
  return f;
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A message as one unscrambled frame, by its own Serialize and Finalize.
inline Bytes Encode(zazadurad::Packet& message) {
  Bytes frame(zazadurad::Packet::kMaxFrame);
  zazadurad::PacketStream out(frame.data(), static_cast<std::uint32_t>(frame.size()));
  message.Serialize(out, false);
  message.Finalize(out);
  frame.resize(out.end);
  return frame;
}

}  // namespace testsupport
