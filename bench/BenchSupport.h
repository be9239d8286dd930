// Shared pieces of the benchmarks: deterministic ids, the plain containers
// the baselines are built from, and guards that keep one case's state away
// from the next.
//
// Every case comes as a pair, BM_<Case> (the library) and BM_<Case>_Baseline
// (the same answers from the same data with standard containers only). Both
// sides build their data before the timed loop, from the same generator and
// seed, and check once before timing that they give the same answers.
#ifndef VARNOK_BENCH_SUPPORT_H
#define VARNOK_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>
#include <kvr/Platform.h>
#include <varnok/varnok.h>

#include "Recorders.h"
#include "Rng.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace bench {

// SplitMix64, and the guards: the tests' own.
using varnok_test::Rng;
using varnok_test::ScopedCheckingLevel;

// `count` distinct ids of 12 to 40 bytes, shaped like the ids a modelling
// host gives its filters: CamelCase words, an underscore now and then, a
// number, and mixed-case letters and digits to make up the length. Many share
// their first bytes, as real ids do. `avoid` ids are never produced, so a
// second call with the first call's result gives ids that miss.
std::vector<std::string> MakeIds(std::size_t count, std::uint64_t seed,
                                 const std::vector<std::string>* avoid = nullptr);

// Positions 0..n-1 in an order fixed by `seed`.
std::vector<std::size_t> Shuffled(std::size_t n, std::uint64_t seed);

// The transparent hash of the baselines: std::hash over the bytes, so that
// find(std::string_view) needs no std::string.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

template <class V>
using StringMap = std::unordered_map<std::string, V, StringHash, std::equal_to<>>;
using StringMultiMap = std::unordered_multimap<std::string, std::string, StringHash, std::equal_to<>>;
using StringSet = std::set<std::string, std::less<>>;

// A baseline filter element: plain, or a group with its member ids.
struct PlainElement {
  const StringSet* members = nullptr;  // null for a plain element
};

// Removes the host's UI interface for a scope.
class ScopedNoInterface : public varnok_test::ScopedUi {
 public:
  ScopedNoInterface() : ScopedUi(nullptr) {}
};

// Records assertion reports for a scope (a case that should raise none
// checks the count).
class ScopedAssertionCounter : public varnok_test::AssertionRecorder {
 public:
  int count() const { return static_cast<int>(reports.size()); }
};

// Runs `lookup` over the queries once, counting the non-null answers; when
// they are `expectedHits`, times one lookup per iteration, the queries taken
// in turn. Otherwise the case is skipped with `error`.
template <class Lookup>
void TimeQueriesInTurn(benchmark::State& state, const std::vector<const char*>& queries, std::size_t expectedHits,
                       const char* error, Lookup&& lookup) {
  std::size_t found = 0;
  for (const char* q : queries) found += lookup(q) ? 1 : 0;
  if (found != expectedHits) {
    state.SkipWithError(error);
    return;
  }
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(lookup(queries[i]));
    if (++i == queries.size()) i = 0;
  }
}

// True when no element or item of an earlier case is left in the library's
// registries; otherwise the case is skipped with an error.
bool RegistriesEmpty(benchmark::State& state);

// Plain filter elements registered in the library under the given ids
// (object-class elements without classes accept nothing and are not groups),
// destroyed with the holder.
using ElementHolder = std::vector<std::unique_ptr<KVR::SEL::ObjectClassFE>>;
ElementHolder RegisterPlainElements(const std::vector<std::string>& ids);

// A class tree of `count` classes numbered from `first`: the first `roots`
// are roots, every later one a child of a random earlier one.
void DefineClassTree(Rng& rng, int first, int count, int roots);

// Object-class elements under the given ids, each of one to three random
// classes of such a tree, none a root (so that some objects are refused).
void AddObjectClassElements(ElementHolder& elements, Rng& rng, const std::vector<std::string>& ids, int first,
                            int count, int roots);

// Items created by a case, destroyed with the holder.
using ItemHolder = std::vector<std::unique_ptr<KVR::SEL::FilterItem>>;

// Each query i alternates a hit (from `hits`, in shuffled order) and a miss
// (from `misses`); the pointers refer to the strings of the two vectors.
std::vector<const char*> AlternatingQueries(const std::vector<std::string>& hits,
                                            const std::vector<std::string>& misses, std::uint64_t seed);

}  // namespace bench

#endif  // VARNOK_BENCH_SUPPORT_H
