#pragma once
// Prng: a small deterministic random number generator (SplitMix64), so that a
// generated day depends on its seed alone and is the same on every platform and
// standard library (std:: distributions are not specified bit for bit).
//
// Holds its own state; one user at a time.
#include <cstdint>

namespace market {

class Prng {
 public:
  explicit Prng(std::uint64_t seed) : state_(seed) {}

  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1), 53 bits.
  double Uniform() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
  // Uniform in [low, high).
  double Between(double low, double high) { return low + (high - low) * Uniform(); }
  // Uniform integer in [low, high].
  int Integer(int low, int high) {
    const std::uint64_t span = static_cast<std::uint64_t>(high - low) + 1;
    return low + static_cast<int>(Next() % span);
  }
  // Roughly normal, mean 0 and deviation 1 (sum of four uniforms): no library
  // maths, so the same bits everywhere.
  double Gaussian() { return (Uniform() + Uniform() + Uniform() + Uniform() - 2.0) * 1.7320508075688772; }

 private:
  std::uint64_t state_;
};

}  // namespace market
