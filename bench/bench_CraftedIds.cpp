// Ids crafted so that they all collide under the stand-in's string hash, the
// hash the registries once used, against ordinary ids of the same shape. Both
// sides run the library: the registries' keyed hash must treat the crafted
// ids like any others. Each iteration registers 20,000 elements and items
// (one element-item entry each), finds every id in all three hash
// registries, and destroys everything again.
#include "BenchSupport.h"
#include "CraftedIds.h"

namespace {

using KVR::SEL::FilterElement;
using KVR::SEL::FilterItem;
using KVR::SEL::ObjectClassFE;

constexpr std::size_t kIds = 20000;

void RegisterFindAndDestroy(benchmark::State& state, const std::vector<std::string>& ids) {
  if (!bench::RegistriesEmpty(state)) return;
  const bench::ScopedCheckingLevel quiet(0);
  for (auto _ : state) {
    bench::ElementHolder elements;
    bench::ItemHolder items;
    elements.reserve(ids.size());
    items.reserve(ids.size());
    for (const std::string& id : ids) {
      elements.emplace_back(new ObjectClassFE(id.c_str()));
      items.emplace_back(FilterItem::Create(id.c_str(), "text", id.c_str()));
    }
    std::size_t found = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const char* id = ids[i].c_str();
      found += FilterElement::GetRegisteredFilter(id) == elements[i].get() &&
               FilterItem::GetRegisteredItem(id) == items[i].get() && FilterItem::GetLookupItem(id) == items[i].get();
    }
    if (found != ids.size()) {
      state.SkipWithError("an id was not found under its element and item");
      break;
    }
    items.clear();
    elements.clear();
  }
  state.counters["ids"] = static_cast<double>(ids.size());
}

void BM_CraftedIds(benchmark::State& state) {
  static const std::vector<std::string> ids = crafted::CollidingIds(kIds);
  RegisterFindAndDestroy(state, ids);
}

void BM_CraftedIds_Baseline(benchmark::State& state) {
  static const std::vector<std::string> ids = crafted::OrdinaryIds(kIds);
  RegisterFindAndDestroy(state, ids);
}

BENCHMARK(BM_CraftedIds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CraftedIds_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace
