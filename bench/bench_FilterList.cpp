// Filter lists: expanding a group, appending a list, reading a list by
// position, and what a list id costs in memory.
#include "BenchSupport.h"

namespace {

using KVR::Memory::CppMemory;
using KVR::SEL::FilterGroup;
using KVR::SEL::FilterList;
using KVR::SEL::UStringSet;

constexpr std::uint64_t kIdSeed = 0xF1'0001;
constexpr const char* kGroupId = "Selection_AllBodyFilters";

// N plain elements registered in the library under `ids`, and a filter list
// holding all of them.
struct RegisteredList {
  bench::ElementHolder elements;
  FilterList list;

  explicit RegisteredList(const std::vector<std::string>& ids) : elements(bench::RegisterPlainElements(ids)) {
    for (const std::string& id : ids) list.AddFilter(id.c_str());
  }
};

// The same for the baselines: a registry of plain elements and the sorted
// id set.
struct BaselineList {
  std::vector<bench::PlainElement> elements;
  bench::StringMap<bench::PlainElement*> registry;
  bench::StringSet list;

  explicit BaselineList(const std::vector<std::string>& ids) : elements(ids.size()) {
    for (std::size_t i = 0; i < ids.size(); ++i) registry.emplace(ids[i], &elements[i]);
    for (const std::string& id : ids) list.insert(id);
  }
};

// What the baseline stores for an id taken from `registry`: the id of a
// plain element, or each plain member of a group (members here are plain).
void BaselineAdd(const bench::StringMap<bench::PlainElement*>& registry, std::string_view id, bench::StringSet& out) {
  const auto it = registry.find(id);
  if (it == registry.end()) return;
  if (it->second->members == nullptr) {
    out.emplace_hint(out.end(), it->first);
    return;
  }
  for (const std::string& member : *it->second->members) {
    const auto m = registry.find(member);
    if (m != registry.end() && m->second->members == nullptr) out.emplace_hint(out.end(), m->first);
  }
}

void BM_FilterListAddGroup(benchmark::State& state) {
  if (!bench::RegistriesEmpty(state)) return;
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::vector<std::string> ids = bench::MakeIds(n, kIdSeed);
  const bench::ElementHolder elements = bench::RegisterPlainElements(ids);
  FilterGroup group(kGroupId);
  for (const std::string& id : ids) group.AddElement(id.c_str());
  if (FilterList(kGroupId).GetSize() != static_cast<int>(n)) {
    state.SkipWithError("the group does not expand to its members");
    return;
  }
  for (auto _ : state) {
    FilterList list(kGroupId);
    benchmark::DoNotOptimize(list);
  }
}

void BM_FilterListAddGroup_Baseline(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::vector<std::string> ids = bench::MakeIds(n, kIdSeed);
  bench::StringSet members(ids.begin(), ids.end());
  std::vector<bench::PlainElement> elements(n);
  bench::StringMap<bench::PlainElement*> registry;
  for (std::size_t i = 0; i < n; ++i) registry.emplace(ids[i], &elements[i]);
  bench::PlainElement group{&members};
  registry.emplace(kGroupId, &group);
  {
    bench::StringSet check;
    BaselineAdd(registry, kGroupId, check);
    if (check.size() != n) {
      state.SkipWithError("the group does not expand to its members");
      return;
    }
  }
  for (auto _ : state) {
    bench::StringSet list;
    BaselineAdd(registry, kGroupId, list);
    benchmark::DoNotOptimize(list);
  }
}

BENCHMARK(BM_FilterListAddGroup)->Arg(100)->Arg(10000);
BENCHMARK(BM_FilterListAddGroup_Baseline)->Arg(100)->Arg(10000);

void BM_FilterListAppend(benchmark::State& state) {
  if (!bench::RegistriesEmpty(state)) return;
  const auto n = static_cast<std::size_t>(state.range(0));
  const RegisteredList source(bench::MakeIds(n, kIdSeed));
  if (source.list.GetSize() != static_cast<int>(n)) {
    state.SkipWithError("the source list is not complete");
    return;
  }
  for (auto _ : state) {
    FilterList list;
    list.AppendFilterList(source.list);
    benchmark::DoNotOptimize(list);
  }
}

void BM_FilterListAppend_Baseline(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const BaselineList source(bench::MakeIds(n, kIdSeed));
  for (auto _ : state) {
    bench::StringSet list;
    for (const std::string& id : source.list) BaselineAdd(source.registry, id, list);
    benchmark::DoNotOptimize(list);
  }
}

BENCHMARK(BM_FilterListAppend)->Arg(1000)->Arg(100000);
BENCHMARK(BM_FilterListAppend_Baseline)->Arg(1000)->Arg(100000);

void BM_FilterListScanGetAt(benchmark::State& state) {
  if (!bench::RegistriesEmpty(state)) return;
  const auto n = static_cast<int>(state.range(0));
  RegisteredList source(bench::MakeIds(static_cast<std::size_t>(n), kIdSeed));
  FilterList& list = source.list;
  if (list.GetSize() != n) {
    state.SkipWithError("the source list is not complete");
    return;
  }
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) benchmark::DoNotOptimize(list.GetAt(i));
  }
}

void BM_FilterListScanGetAt_Baseline(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const BaselineList source(bench::MakeIds(n, kIdSeed));
  for (auto _ : state) {
    for (const std::string& id : source.list) benchmark::DoNotOptimize(id.c_str());
  }
}

BENCHMARK(BM_FilterListScanGetAt)->Arg(1000)->Arg(100000);
BENCHMARK(BM_FilterListScanGetAt_Baseline)->Arg(1000)->Arg(100000);

// CppMemory bytes of a filter list per id it holds.
void BM_Memory_ListId(benchmark::State& state) {
  if (!bench::RegistriesEmpty(state)) return;
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::vector<std::string> ids = bench::MakeIds(n, kIdSeed);
  const bench::ElementHolder elements = bench::RegisterPlainElements(ids);
  for (auto _ : state) {
    const std::size_t before = CppMemory::LiveBytes();
    {
      FilterList list;
      for (const std::string& id : ids) list.AddFilter(id.c_str());
      const std::size_t after = CppMemory::LiveBytes();
      state.counters["bytes_per_list_id"] = static_cast<double>(after - before) / static_cast<double>(n);
      state.counters["list_bytes"] = static_cast<double>(sizeof(FilterList));
      state.counters["ids"] = list.GetSize();
    }
  }
}

BENCHMARK(BM_Memory_ListId)->Arg(1000)->Arg(100000)->Iterations(1)->Repetitions(1);

}  // namespace
