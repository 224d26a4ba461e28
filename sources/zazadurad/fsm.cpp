#include "zazadurad/fsm.h"

#include <cstring>

namespace zazadurad {

void FSM::Seed(const FsmSeed& seed) {
  key = seed.key;
  base = seed.base;
  multiplier = kMultiplier;
  count = 1;
}

void FSM::Scramble(std::uint8_t* bytes, std::size_t n) const { Scramble(bytes, bytes, n); }

namespace {

// XORs n bytes with k, a vector of `Block` (GCC and Clang vector types) at
// a time, four per step. From one vector's length up the last, partial vector
// is done as a whole vector ending at byte n, read before anything is
// written: where it overlaps bytes already done it writes the same values,
// also when in == out. Shorter inputs go in 8-byte words, then bytes. memcpy
// in and out keeps every load and store free of alignment assumptions; the
// compiler turns each into one move.
typedef std::uint8_t Bytes16 __attribute__((vector_size(16)));
typedef std::uint8_t Bytes32 __attribute__((vector_size(32)));

template <class Block>
__attribute__((always_inline)) inline void XorBytes(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::uint8_t k) {
  constexpr std::size_t kLanes = sizeof(Block);
  const Block key = Block{} + k;  // k in every lane
  if (n >= kLanes) {
    Block last;
    std::memcpy(&last, in + n - kLanes, kLanes);
    std::size_t i = 0;
    for (; i + 4 * kLanes <= n; i += 4 * kLanes) {
      Block a, b, c, d;
      std::memcpy(&a, in + i, kLanes);
      std::memcpy(&b, in + i + kLanes, kLanes);
      std::memcpy(&c, in + i + 2 * kLanes, kLanes);
      std::memcpy(&d, in + i + 3 * kLanes, kLanes);
      a ^= key;
      b ^= key;
      c ^= key;
      d ^= key;
      std::memcpy(out + i, &a, kLanes);
      std::memcpy(out + i + kLanes, &b, kLanes);
      std::memcpy(out + i + 2 * kLanes, &c, kLanes);
      std::memcpy(out + i + 3 * kLanes, &d, kLanes);
    }
    for (; i + kLanes <= n; i += kLanes) {
      Block a;
      std::memcpy(&a, in + i, kLanes);
      a ^= key;
      std::memcpy(out + i, &a, kLanes);
    }
    last ^= key;
    std::memcpy(out + n - kLanes, &last, kLanes);
    return;
  }
  const std::uint64_t key8 = 0x0101010101010101ull * k;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, in + i, 8);
    word ^= key8;
    std::memcpy(out + i, &word, 8);
  }
  for (; i < n; ++i) out[i] = static_cast<std::uint8_t>(in[i] ^ k);
}

#if defined(__x86_64__)
// The same with 32-byte vectors, for processors that have them (not 64-byte
// ones: on some processors those lower the clock of the whole core). Decided
// once, by a static initialiser; a scramble run by another file's static
// initialiser before this one sees false and takes the 16-byte path.
// Read-only afterwards, so any thread may use it.
__attribute__((target("avx2"))) void XorBytes32(const std::uint8_t* in, std::uint8_t* out, std::size_t n,
                                                 std::uint8_t k) {
  XorBytes<Bytes32>(in, out, n, k);
}
const bool kHasAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#endif

}  // namespace

void FSM::Scramble(const std::uint8_t* in, std::uint8_t* out, std::size_t n) const {
  // Every frame passes through here once per direction, so it should run at
  // about the speed of a copy; the byte-at-a-time loop it replaces took two
  // to three times as long for a 1 KiB frame.
#if defined(__x86_64__)
  if (kHasAvx2) {
    XorBytes32(in, out, n, KeyByte());
    return;
  }
#endif
  XorBytes<Bytes16>(in, out, n, KeyByte());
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
