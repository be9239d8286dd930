// The filter registry: looking an id up among N registered elements, and
// what a registration costs in memory.
#include "BenchSupport.h"

namespace {

using KVR::Memory::CppMemory;
using KVR::SEL::FilterElement;
using KVR::SEL::ObjectClassFE;

constexpr std::uint64_t kIdSeed = 0x51DE'0001;
constexpr std::uint64_t kMissSeed = 0x51DE'0002;
constexpr std::uint64_t kOrderSeed = 0x51DE'0003;

struct LookupData {
  std::vector<std::string> ids;
  std::vector<std::string> misses;
  std::vector<const char*> queries;  // hit, miss, hit, miss, ...

  explicit LookupData(std::size_t n)
      : ids(bench::MakeIds(n, kIdSeed)),
        misses(bench::MakeIds(n, kMissSeed, &ids)),
        queries(bench::AlternatingQueries(ids, misses, kOrderSeed)) {}
};

// Runs `lookup` over the queries once and checks that exactly the hits were
// found, then times one lookup per iteration.
template <class Lookup>
void RunLookups(benchmark::State& state, const LookupData& data, Lookup&& lookup) {
  bench::TimeQueriesInTurn(state, data.queries, data.ids.size(), "the lookups do not find exactly the registered ids",
                           lookup);
}

void BM_GetRegisteredFilter(benchmark::State& state) {
  if (!bench::RegistriesEmpty(state)) return;
  const LookupData data(static_cast<std::size_t>(state.range(0)));
  const bench::ElementHolder elements = bench::RegisterPlainElements(data.ids);
  RunLookups(state, data, [](const char* id) { return FilterElement::GetRegisteredFilter(id); });
}

void BM_GetRegisteredFilter_Baseline(benchmark::State& state) {
  const LookupData data(static_cast<std::size_t>(state.range(0)));
  std::vector<bench::PlainElement> elements(data.ids.size());
  bench::StringMap<bench::PlainElement*> registry;
  for (std::size_t i = 0; i < data.ids.size(); ++i) registry.emplace(data.ids[i], &elements[i]);
  RunLookups(state, data, [&registry](const char* id) -> bench::PlainElement* {
    const auto it = registry.find(std::string_view(id));
    return it == registry.end() ? nullptr : it->second;
  });
}

void BM_IsFilterRegistered(benchmark::State& state) {
  if (!bench::RegistriesEmpty(state)) return;
  const LookupData data(static_cast<std::size_t>(state.range(0)));
  const bench::ElementHolder elements = bench::RegisterPlainElements(data.ids);
  RunLookups(state, data, [](const char* id) { return FilterElement::IsFilterRegistered(id); });
}

void BM_IsFilterRegistered_Baseline(benchmark::State& state) {
  const LookupData data(static_cast<std::size_t>(state.range(0)));
  bench::StringSet registered;
  for (const std::string& id : data.ids) registered.insert(id);
  RunLookups(state, data,
             [&registered](const char* id) { return registered.find(std::string_view(id)) != registered.end(); });
}

BENCHMARK(BM_GetRegisteredFilter)->Arg(1000)->Arg(100000);
BENCHMARK(BM_GetRegisteredFilter_Baseline)->Arg(1000)->Arg(100000);
BENCHMARK(BM_IsFilterRegistered)->Arg(1000)->Arg(100000);
BENCHMARK(BM_IsFilterRegistered_Baseline)->Arg(1000)->Arg(100000);

// CppMemory bytes held by the library for N registered elements, not counting
// the elements themselves (the host owns them; here they are on CppMemory too,
// through the class's operator new, and are subtracted). The registries never
// give back their bucket arrays, so the figure is only exact in a process
// that has registered nothing before: run this case on its own.
void BM_Memory_RegisteredElement(benchmark::State& state) {
  if (!bench::RegistriesEmpty(state)) return;
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::vector<std::string> ids = bench::MakeIds(n, kIdSeed);
  for (auto _ : state) {
    const std::size_t before = CppMemory::LiveBytes();
    bench::ElementHolder elements = bench::RegisterPlainElements(ids);
    const std::size_t after = CppMemory::LiveBytes();
    const double total = static_cast<double>(after - before) / static_cast<double>(n);
    state.counters["object_bytes"] = static_cast<double>(sizeof(ObjectClassFE));
    state.counters["registry_bytes_per_element"] = total - static_cast<double>(sizeof(ObjectClassFE));
    state.counters["registered"] = static_cast<double>(FilterElement::GetRegisteredIdList()->size());
    elements.clear();
  }
}

BENCHMARK(BM_Memory_RegisteredElement)->Arg(1000)->Arg(100000)->Iterations(1)->Repetitions(1);

}  // namespace
