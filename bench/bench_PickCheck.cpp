// The pick check against the loop a host writes by hand over the public calls.
#include "BenchSupport.h"

#include <algorithm>
#include <cstring>

namespace {

using KVR::UString;
using KVR::Memory::CppMemory;
using KVR::SEL::FilterElement;
using KVR::SEL::FilterItem;
using KVR::SEL::FilterList;
using KVR::SEL::ObjectClassFE;
using KVR::SEL::ObjectClassSet;
using KVR::SEL::PickCheck;

constexpr std::uint64_t kWorldSeed = 0x9111'0001;
constexpr std::uint64_t kElementSeed = 0x9111'0002;
constexpr std::uint64_t kItemSeed = 0x9111'0003;

constexpr int kRootClasses = 4;
constexpr int kClasses = 64;
constexpr int kFirstClass = 500;
constexpr std::size_t kElements = 32;
constexpr std::size_t kItems = 20;
constexpr std::size_t kObjects = 24;
// A root class of its own, held by one element that no item stands for.
constexpr int kUnassignedClass = 9000;

// A filter panel as a host sets it up: a class tree of 64 classes under four
// roots, 32 object-class elements of one to three classes, 20 leaf items
// standing for one or two elements each (every fifth item switched off, the
// last elements belonging to no item, and one more element of a class of its
// own that no item stands for), and objects of random classes asked
// about directly and through an occurrence, plus a null tag and an unknown
// one. The answers cover all four verdicts.
struct PickWorld {
  bench::ElementHolder elements;
  bench::ItemHolder items;
  std::vector<ObjectTag> queries;

  PickWorld() {
    KVR::OM::ResetModel();
    bench::Rng rng(kWorldSeed);
    bench::DefineClassTree(rng, kFirstClass, kClasses, kRootClasses);
    const std::vector<std::string> elementIds = bench::MakeIds(kElements, kElementSeed);
    bench::AddObjectClassElements(elements, rng, elementIds, kFirstClass, kClasses, kRootClasses);
    const std::vector<std::string> itemIds = bench::MakeIds(kItems, kItemSeed, &elementIds);
    std::size_t next = 0;
    for (std::size_t i = 0; i < kItems; ++i) {
      items.emplace_back(FilterItem::Create(itemIds[i].c_str(), "Filter item", elementIds[next++].c_str()));
      if (i % 3 == 0) items.back()->AddFilter(elementIds[next++].c_str());
    }
    for (std::size_t i = 4; i < kItems; i += 5) FilterItem::RemoveEnabledItem(UString(itemIds[i].c_str()));
    KVR::OM::DefineClass(kUnassignedClass, -1);
    elements.push_back(std::make_unique<ObjectClassFE>("Unassigned_AnnotationFilter", kUnassignedClass));
    for (std::size_t i = 0; i < kObjects; ++i) {
      const ObjectTag object = TAG_create_object(kFirstClass + static_cast<int>(rng.Below(kClasses)));
      queries.push_back(object);
      queries.push_back(OCC_create_occurrence(object));
    }
    // Surely refused (no element holds a root class) and surely let through
    // by no enabled item.
    queries.push_back(TAG_create_object(kFirstClass));
    queries.push_back(TAG_create_object(kUnassignedClass));
    queries.push_back(0);
    queries.push_back(0x7FFF'FFFF);  // no such object
  }
  ~PickWorld() {
    items.clear();
    elements.clear();
    KVR::OM::ResetModel();
  }
  PickWorld(const PickWorld&) = delete;
  PickWorld& operator=(const PickWorld&) = delete;
};

// The loop by hand: the enabled items in ascending id order, each item's
// elements by position (a copy of the list is the only public way to read
// them), then, when no enabled item accepts, the registered elements by id.
PickCheck::Result HandPick(ObjectTag tag) {
  ObjectTag tested = tag;
  if (OCC_is_occurrence(tested)) tested = OCC_ask_prototype_of_occ(tested);
  PickCheck::Result result{PickCheck::Verdict::NoObject, tested, nullptr, nullptr};
  if (tested == 0 || TAG_ask_pointer_of_tag(tested) == nullptr) return result;
  for (const UString& itemId : *FilterItem::GetEnabledItemList()) {
    const FilterItem* item = FilterItem::GetRegisteredItem(itemId.utf8_str());
    if (item == nullptr) continue;
    FilterList ids = item->GetFilterList();
    for (int i = 0, n = ids.GetSize(); i < n; ++i) {
      FilterElement* element = FilterElement::GetRegisteredFilter(ids.GetAt(i));
      if (element != nullptr && element->IsObjectSupported(tag)) {
        result.verdict = PickCheck::Verdict::Accepted;
        result.item = item;
        result.elementId = element->GetFilterId();
        return result;
      }
    }
  }
  result.verdict = PickCheck::Verdict::NoElement;
  for (const UString& id : *FilterElement::GetRegisteredIdList()) {
    FilterElement* element = FilterElement::GetRegisteredFilter(id.utf8_str());
    if (element != nullptr && element->IsObjectSupported(tag)) {
      result.verdict = PickCheck::Verdict::NoEnabledItem;
      result.elementId = element->GetFilterId();
      break;
    }
  }
  return result;
}

bool SameResult(const PickCheck::Result& a, const PickCheck::Result& b) {
  const bool sameElement =
      (a.elementId == nullptr && b.elementId == nullptr) ||
      (a.elementId != nullptr && b.elementId != nullptr && std::strcmp(a.elementId, b.elementId) == 0);
  return a.verdict == b.verdict && a.testedTag == b.testedTag && a.item == b.item && sameElement;
}

// Checks that both sides agree on every query and that every verdict occurs,
// then times one query per iteration and reports the CppMemory allocations
// per iteration.
template <class Pick>
void RunPicks(benchmark::State& state, const PickWorld& world, Pick&& pick) {
  int verdicts[4] = {0, 0, 0, 0};
  for (const ObjectTag tag : world.queries) {
    const PickCheck::Result mine = pick(tag);
    if (!SameResult(mine, PickCheck::Check(tag)) || !SameResult(mine, HandPick(tag))) {
      state.SkipWithError("the pick check and the hand-written loop disagree");
      return;
    }
    ++verdicts[static_cast<int>(mine.verdict)];
  }
  if (std::count(std::begin(verdicts), std::end(verdicts), 0) != 0) {
    state.SkipWithError("the queries do not cover every verdict");
    return;
  }
  const std::size_t count = world.queries.size();
  const std::uint64_t before = CppMemory::TotalAllocations();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pick(world.queries[i]));
    if (++i == count) i = 0;
  }
  state.counters["allocs_per_iter"] = static_cast<double>(CppMemory::TotalAllocations() - before) /
                                      static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["accepted"] = verdicts[static_cast<int>(PickCheck::Verdict::Accepted)];
  state.counters["no_enabled_item"] = verdicts[static_cast<int>(PickCheck::Verdict::NoEnabledItem)];
  state.counters["no_element"] = verdicts[static_cast<int>(PickCheck::Verdict::NoElement)];
}

void BM_PickCheck(benchmark::State& state) {
  if (!bench::RegistriesEmpty(state)) return;
  const PickWorld world;
  RunPicks(state, world, [](ObjectTag tag) { return PickCheck::Check(tag); });
}

void BM_PickCheck_Baseline(benchmark::State& state) {
  if (!bench::RegistriesEmpty(state)) return;
  const PickWorld world;
  RunPicks(state, world, [](ObjectTag tag) { return HandPick(tag); });
}

BENCHMARK(BM_PickCheck);
BENCHMARK(BM_PickCheck_Baseline);

}  // namespace
