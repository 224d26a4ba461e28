#include "zazadurad/fsm.h"

namespace zazadurad {

void FSM::Seed(const FsmSeed& seed) {
  key = seed.key;
  base = seed.base;
  multiplier = kMultiplier;
  count = 1;
}

void FSM::Scramble(std::uint8_t* bytes, std::size_t n) const { Scramble(bytes, bytes, n); }

void FSM::Scramble(const std::uint8_t* in, std::uint8_t* out, std::size_t n) const {
  const std::uint8_t k = KeyByte();
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(in[i] ^ k);
}

void FSM::Advance() {
  // Unsigned arithmetic wraps by definition, which is the two's-complement
  // result the schedule is defined by. The shift must copy the sign bit in; on
  // int32_t that is well defined since C++20 (as is the conversion back).
  const std::uint32_t t = (base + ~key) * multiplier;
  const auto shifted = static_cast<std::uint32_t>(static_cast<std::int32_t>(t) >> 16);
  key = t ^ shifted;
  ++count;
}

}  // namespace zazadurad
