// Ids crafted so that they all have the same stand-in hash
// (KVR::HashBytes, which UString::hash_value() gives and which the library's
// registries once hashed with), and ordinary ids of the same shape. Shared by
// the tests and the benchmarks.
//
// HashBytes runs a state through h = Mix(h ^ word) for each 8-byte word, and
// Mix (a multiplication by an odd constant, then x ^ (x >> 31)) can be
// inverted. So for ids of three words, any first two words can be followed by
// the one third word that brings the state to a chosen value: every such id
// ends in the same state and gets the same hash.
#ifndef VARNOK_TESTS_CRAFTEDIDS_H
#define VARNOK_TESTS_CRAFTEDIDS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace crafted {

// The length of every id here: three 8-byte words.
constexpr std::size_t kIdBytes = 24;

// The stand-in hash's mixing step and its inverse.
constexpr std::uint64_t kMixMultiplier = 0xBF58476D1CE4E5B9ull;

inline std::uint64_t Mix(std::uint64_t x) {
  x *= kMixMultiplier;
  return x ^ (x >> 31);
}

inline std::uint64_t Unmix(std::uint64_t y) {
  // x ^ (x >> 31) is undone by y ^ (y >> 31) ^ (y >> 62); the multiplication
  // by multiplying with the inverse of the odd constant modulo 2^64 (Newton's
  // iteration doubles the correct low bits each step).
  std::uint64_t x = y ^ (y >> 31) ^ (y >> 62);
  std::uint64_t inverse = kMixMultiplier;
  for (int i = 0; i < 6; ++i) inverse *= 2 - kMixMultiplier * inverse;
  return x * inverse;
}

inline std::uint64_t Word(const char* bytes) {
  std::uint64_t w;
  std::memcpy(&w, bytes, 8);
  return w;
}

// The 16-byte readable head of id number `n`.
inline std::string Head(std::size_t n) {
  char head[32];
  std::snprintf(head, sizeof head, "crafted-%08zx", n % 0x100000000u);
  return head;
}

// `count` distinct ids of kIdBytes bytes (no NUL among them) that all end in
// the same state of the stand-in hash, and so all have one hash value.
inline std::vector<std::string> CollidingIds(std::size_t count) {
  // The state every id must reach after its last word.
  constexpr std::uint64_t kTarget = 0x0DDBA11CAFEF00Dull;
  constexpr std::uint64_t kStart = 0x243F6A8885A308D3ull ^ (kIdBytes * 0x9E3779B97F4A7C15ull);
  std::vector<std::string> ids;
  ids.reserve(count);
  for (std::size_t n = 0; ids.size() < count; ++n) {
    const std::string head = Head(n);
    const std::uint64_t state = Mix(Mix(kStart ^ Word(head.data())) ^ Word(head.data() + 8));
    const std::uint64_t last = Unmix(kTarget) ^ state;
    char tail[8];
    std::memcpy(tail, &last, 8);
    if (std::memchr(tail, 0, 8) != nullptr) continue;  // an id holds no NUL: take the next head
    ids.push_back(head + std::string(tail, 8));
  }
  return ids;
}

// `count` distinct ids of the same shape as CollidingIds: the same heads,
// then 8 bytes from a fixed pseudo-random stream (no NUL among them).
inline std::vector<std::string> OrdinaryIds(std::size_t count) {
  std::vector<std::string> ids;
  ids.reserve(count);
  std::uint64_t state = 0x5EED0F0DD1D5ull;
  for (std::size_t n = 0; n < count; ++n) {
    std::string id = Head(n);
    for (int i = 0; i < 8; ++i) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      id.push_back(static_cast<char>(1 + (state >> 33) % 255));
    }
    ids.push_back(id);
  }
  return ids;
}

}  // namespace crafted

#endif  // VARNOK_TESTS_CRAFTEDIDS_H
