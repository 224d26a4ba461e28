#include "zazadurad/fsm.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace zazadurad {

void FSM::Seed(const FsmSeed& seed) {
  key = seed.key;
  base = seed.base;
  multiplier = kMultiplier;
  count = 1;
}

namespace {

// XORs n bytes with k, a vector of `Block` (GCC and Clang vector types) at
// a time. Shorter inputs go in 8-byte words, then bytes; from one vector up
// a first vector at byte 0 and a last one ending at byte n cover the ends,
// and from two vectors up the vectors between them are stored at addresses
// aligned to the vector size (a store that splits a cache line costs as
// much as two), from the first such address past byte 0 on. The stores go
// from the start to the end, so that a reader of the output that follows
// (the receive path copies a text out of it at once) finds its first bytes
// written first. The last vector and the first two are read before anything
// is written and every later vector is read before it is written, so the
// overlaps write the same values also when in == out; other overlaps of in
// and out are not supported. memcpy in and out keeps every load and store
// free of alignment assumptions; the compiler turns each into one move.
typedef std::uint8_t Bytes16 __attribute__((vector_size(16)));
typedef std::uint8_t Bytes32 __attribute__((vector_size(32)));
typedef std::uint8_t Bytes64 __attribute__((vector_size(64)));

template <class Block>
__attribute__((always_inline)) inline void XorOne(const std::uint8_t* in, std::uint8_t* out, Block key) {
  Block a;
  std::memcpy(&a, in, sizeof a);
  a ^= key;
  std::memcpy(out, &a, sizeof a);
}

template <class Block>
__attribute__((always_inline)) inline void XorBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t n,
                                                     std::uint8_t k) {
  constexpr std::size_t kLanes = sizeof(Block);
  const Block key = Block{} + k;  // k in every lane
  if (n >= 2 * kLanes) {
    Block head, next, last;
    std::memcpy(&last, in + n - kLanes, kLanes);
    std::memcpy(&head, in, kLanes);
    std::size_t i = kLanes - (reinterpret_cast<std::uintptr_t>(out) & (kLanes - 1));  // 1..kLanes
    std::memcpy(&next, in + i, kLanes);
    head ^= key;
    next ^= key;
    std::memcpy(out, &head, kLanes);
    std::memcpy(out + i, &next, kLanes);
    for (i += kLanes; i + 2 * kLanes <= n; i += 2 * kLanes) {
      XorOne(in + i, out + i, key);
      XorOne(in + i + kLanes, out + i + kLanes, key);
    }
    if (i + kLanes <= n) XorOne(in + i, out + i, key);
    last ^= key;
    std::memcpy(out + n - kLanes, &last, kLanes);
    return;
  }
  if (n >= kLanes) {
    Block head, last;
    std::memcpy(&head, in, kLanes);
    std::memcpy(&last, in + n - kLanes, kLanes);
    head ^= key;
    last ^= key;
    std::memcpy(out, &head, kLanes);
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
// The same with 32- and 64-byte vectors, for processors that have them. The
// 64-byte path is taken only where AVX-VNNI is present too: processors of
// that generation on keep their clock with 64-byte loads and stores, which
// lower it (for the whole core, for a while) on the earlier ones; this is
// also the rule by which the C library picks its 64-byte memcpy.
// Decided once, by a static initialiser; a scramble run by another file's
// static initialiser before this one sees 0 and takes the 16-byte path.
// Read-only afterwards, so any thread may use it.
__attribute__((target("avx2"))) void XorBlocks32(const std::uint8_t* in, std::uint8_t* out, std::size_t n,
                                                  std::uint8_t k) {
  XorBlocks<Bytes32>(in, out, n, k);
}
__attribute__((target("avx512f,avx512bw"))) void XorBlocks64(const std::uint8_t* in, std::uint8_t* out,
                                                             std::size_t n, std::uint8_t k) {
  XorBlocks<Bytes64>(in, out, n, k);
}
const unsigned kVectorBytes = [] {
  __builtin_cpu_init();
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  const bool avxVnni = __get_cpuid_count(7, 1, &eax, &ebx, &ecx, &edx) != 0 && (eax & (1u << 4)) != 0;
  // __builtin_cpu_supports also checks that the system saves the registers.
  if (avxVnni && __builtin_cpu_supports("avx512bw") != 0) return 64u;
  return __builtin_cpu_supports("avx2") != 0 ? 32u : 16u;
}();
#endif

}  // namespace

void XorBytes(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::uint8_t key) {
#if defined(__x86_64__)
  if (kVectorBytes == 64) {
    XorBlocks64(in, out, n, key);
    return;
  }
  if (kVectorBytes == 32) {
    XorBlocks32(in, out, n, key);
    return;
  }
#endif
  XorBlocks<Bytes16>(in, out, n, key);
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
