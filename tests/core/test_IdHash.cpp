// The keyed hash of the library's registries: ids crafted to collide under
// the stand-in's hash spread under it, and its two parts compute what they
// are meant to.
#include <gtest/gtest.h>
#include <kvr/ServiceControls.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "CraftedIds.h"
#include "SEL_IdLookup.h"

namespace {

using KVR::SEL::detail::Key;
using KVR::SEL::detail::kNhBytes;
using KVR::SEL::detail::Nh;
using KVR::SEL::detail::SipHash;
using KVR::SEL::detail::SipKey;

constexpr std::size_t kCrafted = 20000;

// A key as the library draws one, from a seeded generator.
Key RandomKey(std::uint64_t seed) {
  std::mt19937_64 random(seed);
  Key key{};
  for (std::uint32_t& word : key.nh) word = static_cast<std::uint32_t>(random());
  key.sip = {random(), random()};
  KVR::SEL::detail::CompletePadding(key);
  return key;
}

// The library's hash of an id under `key` (the registries use the key of the
// process).
std::uint64_t LibraryHash(const Key& key, const std::string& id) {
  return KVR::SEL::detail::Hash(key, id.data(), id.size());
}

// The most ids that share one of `buckets` buckets.
template <class HashOf>
std::size_t FullestBucket(const std::vector<std::string>& ids, std::size_t buckets, HashOf&& hash) {
  std::vector<std::size_t> load(buckets, 0);
  for (const std::string& id : ids) ++load[hash(id) % buckets];
  return *std::max_element(load.begin(), load.end());
}

TEST(CraftedIds, AllShareOneStandInHashAndOneBucket) {
  const std::vector<std::string> ids = crafted::CollidingIds(kCrafted);
  ASSERT_EQ(ids.size(), kCrafted);
  EXPECT_EQ(std::unordered_set<std::string>(ids.begin(), ids.end()).size(), kCrafted) << "ids repeat";
  const std::uint32_t first = KVR::UString(ids.front().c_str()).hash_value();
  for (const std::string& id : ids) {
    ASSERT_EQ(id.size(), crafted::kIdBytes);
    ASSERT_EQ(std::strlen(id.c_str()), id.size()) << "an id holds a NUL";
    ASSERT_EQ(KVR::UString(id.c_str()).hash_value(), first) << id;
  }
  // So a table hashed that way puts them all in one bucket, whatever its size.
  EXPECT_EQ(FullestBucket(ids, 20011, [](const std::string& id) { return KVR::HashBytes(id.data(), id.size()); }),
            kCrafted);
}

TEST(CraftedIds, SpreadUnderTheLibraryHashAsOrdinaryIdsDo) {
  const std::vector<std::string> craftedIds = crafted::CollidingIds(kCrafted);
  const std::vector<std::string> ordinaryIds = crafted::OrdinaryIds(kCrafted);
  // 20,000 ids in 20,011 buckets at random: the fullest holds about 8, and
  // more than 15 is all but impossible.
  for (const std::uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("key " + std::to_string(seed));
    const Key key = RandomKey(seed);
    const auto hash = [&key](const std::string& id) { return LibraryHash(key, id); };
    EXPECT_LE(FullestBucket(craftedIds, 20011, hash), 15u);
    EXPECT_LE(FullestBucket(ordinaryIds, 20011, hash), 15u);
    // The same for a power-of-two table, which uses the low bits alone.
    EXPECT_LE(FullestBucket(craftedIds, 16384, hash), 18u);
  }
}

TEST(IdHash, ShortIdsHashAsTheirZeroPaddedText) {
  // NH adds what the zero words after the text would add, from the key: an id
  // hashes as its text padded with zero bytes to the full width.
  const Key key = RandomKey(7);
  std::string text;
  for (std::size_t size = 0; size <= kNhBytes; ++size) {
    SCOPED_TRACE("size " + std::to_string(size));
    std::string padded = text;
    padded.resize(kNhBytes, '\0');
    EXPECT_EQ(Nh(key, text.data(), text.size()), Nh(key, padded.data(), padded.size()));
    text.push_back(static_cast<char>('!' + (size * 13) % 90));
  }
}

TEST(IdHash, EveryByteAndTheLengthCount) {
  const Key key = RandomKey(11);
  for (const std::size_t size : {1u, 7u, 8u, 9u, 24u, 127u, 128u, 129u, 300u}) {
    SCOPED_TRACE("size " + std::to_string(size));
    const std::string text(size, 'k');
    const std::uint64_t base = LibraryHash(key, text);
    for (std::size_t at = 0; at < size; ++at) {
      std::string changed = text;
      changed[at] = 'K';
      EXPECT_NE(LibraryHash(key, changed), base) << "byte " << at;
    }
    EXPECT_NE(LibraryHash(key, text + 'k'), base);
    EXPECT_NE(LibraryHash(key, text.substr(1)), base);
  }
}

TEST(IdHash, LongIdsTakeSipHashAsPublished) {
  // The published SipHash-2-4 outputs for key 00 01 .. 0f and the messages
  // 00 01 .. of the given lengths; the library runs the same rounds as 1-3.
  unsigned char keyBytes[16];
  unsigned char message[16];
  for (int i = 0; i < 16; ++i) keyBytes[i] = static_cast<unsigned char>(i);
  for (int i = 0; i < 16; ++i) message[i] = static_cast<unsigned char>(i);
  SipKey key;
  std::memcpy(&key.k0, keyBytes, 8);
  std::memcpy(&key.k1, keyBytes + 8, 8);
  const char* data = reinterpret_cast<const char*>(message);
  EXPECT_EQ((SipHash<2, 4>(key, data, 0)), 0x726fdb47dd0e0e31ull);
  EXPECT_EQ((SipHash<2, 4>(key, data, 1)), 0x74f839c593dc67fdull);
  EXPECT_EQ((SipHash<2, 4>(key, data, 8)), 0x93f5f5799a932462ull);
  EXPECT_EQ((SipHash<2, 4>(key, data, 15)), 0xa129ca6149be45e5ull);
}

}  // namespace
