#pragma once
// FSM: the wire cipher state of one direction of one connection.
//
// Every byte of a frame, header included, is XORed with the low byte of `key`;
// after each whole frame the state steps once:
//   t   = (base + ~key) * multiplier          (32-bit wrap-around)
//   key = t ^ (t >> 16, sign bit copied in)
//   count += 1
// Both ends step once per complete frame, kept or dropped, so they stay in
// step; an incomplete frame must never step the state.
//
// The two seed pairs are fixed by the protocol. An accepting peer sends with Q
// and receives with P; the side that connects out does the reverse, so one
// side's send state always mirrors the other side's receive state.
//
// Threads: owned by one SocketEx and used only on the logic thread; no lock.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zazadurad {

struct FsmSeed {
  std::uint32_t key;
  std::uint32_t base;
};

// XORs n bytes of `in` with `key` into `out` (which may be `in`, but must
// not overlap it otherwise), at about the speed of a copy: every frame
// passes through it once per direction. Any thread.
void XorBytes(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::uint8_t key);

inline constexpr FsmSeed kSeedP{0x5E3A9C17u, 0x4B21D0E6u};
inline constexpr FsmSeed kSeedQ{0x1F8C2D73u, 0x93E7A45Bu};

class FSM {
 public:
  static constexpr std::uint32_t kMultiplier = 11000;

  FSM() { Seed(kSeedP); }
  explicit FSM(const FsmSeed& seed) { Seed(seed); }
  virtual ~FSM() = default;

  // Restarts the schedule from a seed pair: multiplier 11000, count 1.
  void Seed(const FsmSeed& seed);

  std::uint8_t KeyByte() const { return static_cast<std::uint8_t>(key); }
  // XORs n bytes in place with the current key byte; the same call unscrambles.
  void Scramble(std::uint8_t* bytes, std::size_t n) const { XorBytes(bytes, bytes, n, KeyByte()); }
  // The same, writing the result to `out` and leaving `in` as it was.
  void Scramble(const std::uint8_t* in, std::uint8_t* out, std::size_t n) const { XorBytes(in, out, n, KeyByte()); }
  // Scramble of exactly 8 bytes (a frame header), inline: the receive path
  // looks at every header before it knows whether the frame is complete.
  void Scramble8(const std::uint8_t* in, std::uint8_t* out) const {
    std::uint64_t word;
    std::memcpy(&word, in, 8);
    word ^= 0x0101010101010101ull * KeyByte();
    std::memcpy(out, &word, 8);
  }
  // Steps the schedule once; called after each whole frame.
  void Advance();

  std::uint32_t key = 0;
  std::uint32_t base = 0;
  std::uint32_t multiplier = kMultiplier;
  std::uint32_t count = 1;
};

}  // namespace zazadurad
