// SplitMix64: a small random generator that gives the same numbers on every
// machine, for the generated cases of the tests and the benchmarks' data.
#ifndef VARNOK_TESTS_RNG_H
#define VARNOK_TESTS_RNG_H

#include <cstddef>
#include <cstdint>

namespace varnok_test {

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : m_state(seed) {}
  std::uint64_t Next();
  // Uniform enough in [0, n) for n far below 2^32.
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
  bool OneIn(std::size_t n) { return Below(n) == 0; }

 private:
  std::uint64_t m_state;
};

}  // namespace varnok_test

#endif  // VARNOK_TESTS_RNG_H
