// How the library finds ids in its containers (private): the hash and
// equality of its hash containers, and lookup by plain text in ordered sets.
//
// Ids reach the library from files and saved state, so nobody must be able
// to choose ids that share a bucket. The hash is keyed with random words
// drawn when the library is loaded (SEL_Core.cpp):
// - ids of up to 128 bytes: NH, the sum over the id's 8-byte words of
//   (lo + k) * (hi + k'), lo and hi the word's 32-bit halves and k, k' key
//   words of that position, the id padded with zero bytes to 128. For two
//   different ids, the chance over the key that the sums are equal is at most
//   2^-32, whatever the ids, so collisions cannot be prepared without the
//   key. The sum is then mixed so that every bit of it reaches the low bits.
// - longer ids: SipHash-1-3 under a 128-bit key.
// Hash and equality work on the text that UString::utf8_str() gives, and
// take a plain NUL-terminated id as well, so a lookup by `const char*` builds
// no string.
#ifndef VARNOK_SEL_IDLOOKUP_H
#define VARNOK_SEL_IDLOOKUP_H

#include <kvr/SystemServices.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace KVR::SEL::detail {

// Ids up to this many bytes are hashed with NH.
constexpr std::size_t kNhBytes = 128;
constexpr std::size_t kNhWords = kNhBytes / 8;

struct SipKey {
  std::uint64_t k0;
  std::uint64_t k1;
};

struct Key {
  // Two 32-bit key words for each 8-byte word position.
  std::uint32_t nh[2 * kNhWords];
  // nhPadding[w]: what the zero words from position w to the end add to the
  // sum, so that an id of any length is hashed as its zero-padded 128 bytes.
  std::uint64_t nhPadding[kNhWords + 1];
  SipKey sip;
};

// Fills in key.nhPadding from key.nh.
inline void CompletePadding(Key& key) noexcept {
  key.nhPadding[kNhWords] = 0;
  for (std::size_t w = kNhWords; w-- > 0;) {
    key.nhPadding[w] = key.nhPadding[w + 1] + static_cast<std::uint64_t>(key.nh[2 * w]) * key.nh[2 * w + 1];
  }
}

// The key of this process, fixed from load on.
extern const Key g_key;

// A key from the standard library's random device; when that fails, from
// clocks and addresses, which differ between runs.
Key NewKey() noexcept;

// The `rest` (0 to 7) bytes at `tail` as the low bytes of a word, in order.
inline std::uint64_t LoadTail(const char* tail, std::size_t rest) noexcept {
  if (rest >= 4) {
    // Two overlapping 4-byte words.
    std::uint32_t lo;
    std::uint32_t hi;
    std::memcpy(&lo, tail, 4);
    std::memcpy(&hi, tail + rest - 4, 4);
    return lo | (static_cast<std::uint64_t>(hi) << (8 * (rest - 4)));
  }
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < rest; ++i) {
    word |= static_cast<std::uint64_t>(static_cast<unsigned char>(tail[i])) << (8 * i);
  }
  return word;
}

// SipHash-c-d (c compression rounds per word, d finalisation rounds) of `size`
// bytes at `data` under `key`. Words are read in the machine's byte order,
// which on a little-endian machine is SipHash as published.
template <int C, int D>
std::uint64_t SipHash(const SipKey& key, const char* data, std::size_t size) noexcept {
  std::uint64_t v0 = key.k0 ^ 0x736f6d6570736575ull;
  std::uint64_t v1 = key.k1 ^ 0x646f72616e646f6dull;
  std::uint64_t v2 = key.k0 ^ 0x6c7967656e657261ull;
  std::uint64_t v3 = key.k1 ^ 0x7465646279746573ull;
  const auto rotl = [](std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
  const auto round = [&] {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  };
  const auto absorb = [&](std::uint64_t m) {
    v3 ^= m;
    for (int i = 0; i < C; ++i) round();
    v0 ^= m;
  };

  const std::size_t whole = size & ~std::size_t{7};
  for (std::size_t at = 0; at < whole; at += 8) {
    std::uint64_t m;
    std::memcpy(&m, data + at, 8);
    absorb(m);
  }
  // The last word: the remaining bytes, and the length's low byte on top.
  absorb(LoadTail(data + whole, size & 7) | (static_cast<std::uint64_t>(size) << 56));
  v2 ^= 0xff;
  for (int i = 0; i < D; ++i) round();
  return v0 ^ v1 ^ v2 ^ v3;
}

// NH of `size` (at most kNhBytes) bytes at `data`, zero-padded to kNhBytes.
inline std::uint64_t Nh(const Key& key, const char* data, std::size_t size) noexcept {
  const auto term = [&key](std::size_t position, std::uint64_t word) {
    const std::uint32_t lo = static_cast<std::uint32_t>(word) + key.nh[2 * position];
    const std::uint32_t hi = static_cast<std::uint32_t>(word >> 32) + key.nh[2 * position + 1];
    return static_cast<std::uint64_t>(lo) * hi;
  };
  const std::size_t whole = size / 8;
  std::uint64_t sum = 0;
  for (std::size_t w = 0; w < whole; ++w) {
    std::uint64_t word;
    std::memcpy(&word, data + 8 * w, 8);
    sum += term(w, word);
  }
  std::size_t padded = whole;
  if (size % 8 != 0) sum += term(padded++, LoadTail(data + 8 * whole, size % 8));
  return sum + key.nhPadding[padded];
}

// Spreads every bit of `x` over the whole word (a bijection).
inline std::uint64_t Spread(std::uint64_t x) noexcept {
  x ^= x >> 32;
  x *= 0xD6E8FEB86659FD93ull;
  x ^= x >> 32;
  x *= 0xD6E8FEB86659FD93ull;
  x ^= x >> 32;
  return x;
}

// The hash under `key` of `size` bytes of id text at `data`.
inline std::uint64_t Hash(const Key& key, const char* data, std::size_t size) noexcept {
  return size <= kNhBytes ? Spread(Nh(key, data, size)) : SipHash<1, 3>(key.sip, data, size);
}

// The hash of an id's text under the key of the process.
inline std::size_t Hash(const char* text) noexcept {
  return static_cast<std::size_t>(Hash(g_key, text, std::strlen(text)));
}

// The hash of the library's hash containers, over UString keys and plain
// NUL-terminated ids alike. Not declared noexcept on purpose: the standard
// library then keeps each node's hash beside it, so walking a bucket compares
// stored hashes instead of hashing every key it passes.
struct IdHasher {
  using is_transparent = void;
  std::size_t operator()(const UString& id) const { return Hash(id.utf8_str()); }
  std::size_t operator()(const char* id) const { return Hash(id); }
};

// Equality of the texts, agreeing with IdHasher.
struct IdEqual {
  using is_transparent = void;
  bool operator()(const UString& a, const UString& b) const noexcept { return Same(a.utf8_str(), b.utf8_str()); }
  bool operator()(const char* a, const UString& b) const noexcept { return Same(a, b.utf8_str()); }
  bool operator()(const UString& a, const char* b) const noexcept { return Same(a.utf8_str(), b); }

 private:
  static bool Same(const char* a, const char* b) noexcept { return std::strcmp(a, b) == 0; }
};

}  // namespace KVR::SEL::detail

namespace KVR::SEL {

// Whether an ordered set's comparator takes plain text beside strings, in
// both argument orders, and says so (is_transparent).
template <class Compare, class = void>
struct ComparesText : std::false_type {};
template <class Compare>
struct ComparesText<Compare, std::void_t<typename Compare::is_transparent>>
    : std::bool_constant<std::is_invocable_r_v<bool, const Compare&, const char* const&, const UString&> &&
                         std::is_invocable_r_v<bool, const Compare&, const UString&, const char* const&>> {};

// The position of the id with the text `id` in an ordered set of ids, or
// end(). The comparator that the platform guarantees compares two strings, so
// in general the text is made a UString first; a comparator that also takes
// plain text is given the text as it is, and the lookup builds no string.
template <class Set>
auto FindId(Set& set, const char* id) -> decltype(set.begin()) {
  if constexpr (ComparesText<typename std::remove_const_t<Set>::key_compare>::value) {
    return set.find(id);
  } else {
    return set.find(UString(id));
  }
}

}  // namespace KVR::SEL

#endif  // VARNOK_SEL_IDLOOKUP_H
