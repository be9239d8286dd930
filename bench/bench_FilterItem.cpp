// Filter items: from an element id to its enabled item, validating the
// enabled items, creating items with checking on, one child shared by many
// parents, and unregistered copies edited and destroyed with a listener.
#include <algorithm>

#include "BenchSupport.h"

namespace {

using KVR::UString;
using KVR::SEL::ChangeListener;
using KVR::SEL::FilterItem;

constexpr std::uint64_t kElementSeed = 0x17E0'0001;
constexpr std::uint64_t kItemSeed = 0x17E0'0002;
constexpr std::uint64_t kOrderSeed = 0x17E0'0003;
constexpr const char* kDisplayText = "Filter item";
// Every kDisabledEvery-th item is switched off, so lookups also take the path
// on which an entry's item is not enabled.
constexpr std::size_t kDisabledEvery = 8;
constexpr std::size_t kElementsPerValidatedItem = 4;

// The baselines' items, registry, enabled set and element-item map, holding
// what the library holds for the same calls.
struct BaselineItem {
  std::string id;
  bench::StringSet elements;
  std::vector<BaselineItem*> parents;
};

struct BaselineItems {
  bench::StringMap<BaselineItem*> registry;
  bench::StringSet registered;
  bench::StringSet enabled;
  bench::StringMultiMap elementItems;

  bool IsEnabled(std::string_view id) const { return enabled.find(id) != enabled.end(); }

  BaselineItem* Lookup(std::string_view elementId) const {
    const auto range = elementItems.equal_range(elementId);
    for (auto it = range.first; it != range.second; ++it) {
      if (IsEnabled(it->second)) {
        const auto found = registry.find(it->second);
        return found == registry.end() ? nullptr : found->second;
      }
    }
    return nullptr;
  }

  // Registers and enables a new item (the constructor's part).
  void Register(BaselineItem* item) {
    if (registry.emplace(item->id, item).second) registered.insert(item->id);
    enabled.insert(item->id);
  }

  // Gives the item an element and records the pair once.
  void AddElement(BaselineItem* item, const std::string& elementId) {
    item->elements.insert(elementId);
    const auto range = elementItems.equal_range(elementId);
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second == item->id) return;
    }
    elementItems.emplace(elementId, item->id);
  }

  // Withdraws everything recorded for the item (the destructor's part).
  void Withdraw(const BaselineItem* item) {
    for (const std::string& elementId : item->elements) {
      const auto range = elementItems.equal_range(elementId);
      for (auto it = range.first; it != range.second; ++it) {
        if (it->second == item->id) {
          elementItems.erase(it);
          break;
        }
      }
    }
    if (const auto it = enabled.find(item->id); it != enabled.end()) enabled.erase(it);
    if (const auto it = registered.find(item->id); it != registered.end()) registered.erase(it);
    if (const auto it = registry.find(item->id); it != registry.end()) registry.erase(it);
  }

  // Every enabled item has at most one enabled parent and no element that
  // another enabled item stands for.
  bool Validate() const {
    bool ok = true;
    for (const std::string& id : enabled) {
      const auto found = registry.find(id);
      if (found == registry.end()) {
        ok = false;
        continue;
      }
      const BaselineItem* item = found->second;
      if (item->parents.size() > 1) {
        std::size_t active = 0;
        for (const BaselineItem* parent : item->parents) active += IsEnabled(parent->id) ? 1 : 0;
        if (active > 1) ok = false;
      }
      for (const std::string& elementId : item->elements) {
        int users = 0;
        const auto range = elementItems.equal_range(elementId);
        for (auto it = range.first; it != range.second; ++it) users += IsEnabled(it->second) ? 1 : 0;
        if (users > 1) {
          ok = false;
          break;
        }
      }
    }
    return ok;
  }
};

std::size_t EnabledCount(std::size_t n) { return n - (n + kDisabledEvery - 1) / kDisabledEvery; }

// N leaves, leaf i standing for element i; every kDisabledEvery-th disabled.
struct LookupData {
  std::vector<std::string> elementIds;
  std::vector<std::string> itemIds;
  std::vector<const char*> queries;  // the element ids in shuffled order

  explicit LookupData(std::size_t n)
      : elementIds(bench::MakeIds(n, kElementSeed)), itemIds(bench::MakeIds(n, kItemSeed, &elementIds)) {
    for (const std::size_t i : bench::Shuffled(n, kOrderSeed)) queries.push_back(elementIds[i].c_str());
  }
};

template <class Lookup>
void RunLookups(benchmark::State& state, const LookupData& data, Lookup&& lookup) {
  bench::TimeQueriesInTurn(state, data.queries, EnabledCount(data.elementIds.size()),
                           "the lookups do not find exactly the enabled items", lookup);
}

void BM_GetLookupItem(benchmark::State& state) {
  if (!bench::RegistriesEmpty(state)) return;
  const auto n = static_cast<std::size_t>(state.range(0));
  const LookupData data(n);
  const bench::ElementHolder elements = bench::RegisterPlainElements(data.elementIds);
  bench::ItemHolder items;
  for (std::size_t i = 0; i < n; ++i) {
    items.emplace_back(FilterItem::Create(data.itemIds[i].c_str(), kDisplayText, data.elementIds[i].c_str()));
  }
  for (std::size_t i = 0; i < n; i += kDisabledEvery) FilterItem::RemoveEnabledItem(UString(data.itemIds[i].c_str()));
  RunLookups(state, data, [](const char* id) { return FilterItem::GetLookupItem(id); });
  items.clear();
}

void BM_GetLookupItem_Baseline(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const LookupData data(n);
  std::vector<BaselineItem> pool(n);
  BaselineItems items;
  for (std::size_t i = 0; i < n; ++i) {
    pool[i].id = data.itemIds[i];
    items.Register(&pool[i]);
    items.AddElement(&pool[i], data.elementIds[i]);
  }
  for (std::size_t i = 0; i < n; i += kDisabledEvery) items.enabled.erase(data.itemIds[i]);
  RunLookups(state, data, [&items](const char* id) { return items.Lookup(std::string_view(id)); });
}

BENCHMARK(BM_GetLookupItem)->Arg(1000)->Arg(100000);
BENCHMARK(BM_GetLookupItem_Baseline)->Arg(1000)->Arg(100000);

// N enabled leaves of four elements each, no element shared: ValidateItems
// finds nothing to report.
struct ValidateData {
  std::vector<std::string> elementIds;
  std::vector<std::string> itemIds;

  explicit ValidateData(std::size_t n)
      : elementIds(bench::MakeIds(kElementsPerValidatedItem * n, kElementSeed)),
        itemIds(bench::MakeIds(n, kItemSeed, &elementIds)) {}

  const std::string& Element(std::size_t item, std::size_t k) const {
    return elementIds[item * kElementsPerValidatedItem + k];
  }
};

void BM_ValidateItems(benchmark::State& state) {
  if (!bench::RegistriesEmpty(state)) return;
  const bench::ScopedNoInterface noInterface;
  const auto n = static_cast<std::size_t>(state.range(0));
  const ValidateData data(n);
  const bench::ElementHolder elements = bench::RegisterPlainElements(data.elementIds);
  bench::ItemHolder items;
  for (std::size_t i = 0; i < n; ++i) {
    items.emplace_back(FilterItem::Create(data.itemIds[i].c_str(), kDisplayText, data.Element(i, 0).c_str()));
    for (std::size_t k = 1; k < kElementsPerValidatedItem; ++k) items.back()->AddFilter(data.Element(i, k).c_str());
  }
  if (!FilterItem::ValidateItems() || FilterItem::GetEnabledItemList()->size() != n) {
    state.SkipWithError("the items do not validate");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(FilterItem::ValidateItems());
  items.clear();
}

void BM_ValidateItems_Baseline(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const ValidateData data(n);
  std::vector<BaselineItem> pool(n);
  BaselineItems items;
  for (std::size_t i = 0; i < n; ++i) {
    pool[i].id = data.itemIds[i];
    items.Register(&pool[i]);
    for (std::size_t k = 0; k < kElementsPerValidatedItem; ++k) items.AddElement(&pool[i], data.Element(i, k));
  }
  if (!items.Validate() || items.enabled.size() != n) {
    state.SkipWithError("the items do not validate");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(items.Validate());
}

BENCHMARK(BM_ValidateItems)->Arg(1000)->Arg(10000);
BENCHMARK(BM_ValidateItems_Baseline)->Arg(1000)->Arg(10000);

// Creating N leaves at checking level 1 (each construction validates every
// enabled item: quadratic by design), then destroying them, per iteration.
void BM_CreateItemsChecking(benchmark::State& state) {
  if (!bench::RegistriesEmpty(state)) return;
  const bench::ScopedNoInterface noInterface;
  const bench::ScopedAssertionCounter assertions;
  const auto n = static_cast<std::size_t>(state.range(0));
  const LookupData data(n);
  const bench::ElementHolder elements = bench::RegisterPlainElements(data.elementIds);
  std::vector<FilterItem*> items(n, nullptr);
  {
    const bench::ScopedCheckingLevel checking(1);
    for (auto _ : state) {
      for (std::size_t i = 0; i < n; ++i) {
        items[i] = FilterItem::Create(data.itemIds[i].c_str(), kDisplayText, data.elementIds[i].c_str());
      }
      benchmark::DoNotOptimize(items.data());
      for (FilterItem* item : items) delete item;
    }
  }
  if (assertions.count() != 0) state.SkipWithError("creating the items raised assertions");
}

void BM_CreateItemsChecking_Baseline(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const LookupData data(n);
  std::vector<bench::PlainElement> elements(n);
  bench::StringMap<bench::PlainElement*> elementRegistry;
  for (std::size_t i = 0; i < n; ++i) elementRegistry.emplace(data.elementIds[i], &elements[i]);
  BaselineItems registries;
  std::vector<BaselineItem*> items(n, nullptr);
  std::size_t failures = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < n; ++i) {
      auto* item = new BaselineItem{data.itemIds[i], {}, {}};
      registries.Register(item);
      failures += registries.Validate() ? 0 : 1;
      const auto element = elementRegistry.find(std::string_view(data.elementIds[i]));
      if (element != elementRegistry.end() && element->second->members == nullptr) {
        registries.AddElement(item, element->first);
      }
      items[i] = item;
    }
    benchmark::DoNotOptimize(items.data());
    for (BaselineItem* item : items) {
      registries.Withdraw(item);
      delete item;
    }
  }
  if (failures != 0) state.SkipWithError("the baseline's validation failed");
}

BENCHMARK(BM_CreateItemsChecking)->Arg(100)->Arg(1000);
BENCHMARK(BM_CreateItemsChecking_Baseline)->Arg(100)->Arg(1000);

// One child under N parents: the parents are created and each adds the child,
// then they are destroyed in shuffled order, then the child; per iteration.
// The links between one child and its parents cost constant time each, so
// the case grows as its baseline does.
struct SharedChildData {
  std::vector<std::string> parentIds;
  std::vector<std::size_t> destroyOrder;

  explicit SharedChildData(std::size_t n)
      : parentIds(bench::MakeIds(n, kItemSeed)), destroyOrder(bench::Shuffled(n, kOrderSeed)) {}
};

constexpr const char* kSharedChildId = "SharedChild_0";

void BM_SharedChild(benchmark::State& state) {
  if (!bench::RegistriesEmpty(state)) return;
  const auto n = static_cast<std::size_t>(state.range(0));
  const SharedChildData data(n);
  std::vector<std::unique_ptr<FilterItem>> parents(n);
  for (auto _ : state) {
    auto child = std::make_unique<FilterItem>(kSharedChildId, kDisplayText);
    for (std::size_t i = 0; i < n; ++i) {
      parents[i] = std::make_unique<FilterItem>(data.parentIds[i].c_str(), kDisplayText);
      parents[i]->AddChildItem(kSharedChildId);
    }
    if (child->GetParent() != parents[0].get()) {
      state.SkipWithError("the child's first parent is not the first one added");
      break;
    }
    for (const std::size_t i : data.destroyOrder) parents[i].reset();
    if (child->GetParent() != nullptr) {
      state.SkipWithError("the child keeps a parent that is gone");
      break;
    }
  }
  parents.clear();
}

void BM_SharedChild_Baseline(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const SharedChildData data(n);
  // The child's parents in order of addition, a destroyed one leaving a hole,
  // and where each parent sits in that sequence.
  struct Child {
    BaselineItem item;
    std::vector<BaselineItem*> parents;
    std::unordered_map<const BaselineItem*, std::size_t> slots;
  };
  struct Parent {
    BaselineItem item;
    bench::StringSet children;
  };
  BaselineItems registries;
  std::vector<std::unique_ptr<Parent>> parents(n);
  for (auto _ : state) {
    auto child = std::make_unique<Child>();
    child->item.id = kSharedChildId;
    registries.Register(&child->item);
    for (std::size_t i = 0; i < n; ++i) {
      parents[i] = std::make_unique<Parent>();
      parents[i]->item.id = data.parentIds[i];
      registries.Register(&parents[i]->item);
      parents[i]->children.insert(child->item.id);
      const auto found = registries.registry.find(std::string_view(child->item.id));
      if (found != registries.registry.end() && child->slots.emplace(&parents[i]->item, child->parents.size()).second) {
        child->parents.push_back(&parents[i]->item);
      }
    }
    const auto first = std::find_if(child->parents.begin(), child->parents.end(),
                                    [&](const BaselineItem* p) { return p != nullptr && registries.IsEnabled(p->id); });
    if (first == child->parents.end() || *first != &parents[0]->item) {
      state.SkipWithError("the child's first parent is not the first one added");
      break;
    }
    for (const std::size_t i : data.destroyOrder) {
      const auto slot = child->slots.find(&parents[i]->item);
      child->parents[slot->second] = nullptr;
      child->slots.erase(slot);
      registries.Withdraw(&parents[i]->item);
      parents[i].reset();
    }
    if (!child->slots.empty()) {
      state.SkipWithError("the child keeps a parent that is gone");
      break;
    }
    registries.Withdraw(&child->item);
  }
}

BENCHMARK(BM_SharedChild)->Arg(1000)->Arg(10000);
BENCHMARK(BM_SharedChild_Baseline)->Arg(1000)->Arg(10000);

// N registered items and a copy of each: every copy gets a child and is
// destroyed, per iteration, while a listener is registered. An edit or the
// destruction of a copy tells nothing, and finding that out costs constant
// time, so the case costs what the same work costs without a listener, the
// baseline (the library doing less, not a standard container).
void ListenedCopies(benchmark::State& state, bool listening) {
  if (!bench::RegistriesEmpty(state)) return;
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::vector<std::string> ids = bench::MakeIds(n, kItemSeed);
  std::vector<std::unique_ptr<FilterItem>> items;
  items.reserve(n);
  for (const std::string& id : ids) items.push_back(std::make_unique<FilterItem>(id.c_str(), kDisplayText));
  std::size_t told = 0;
  const ChangeListener::Function listener = [](const KVR::SEL::Change&, void* count) {
    ++*static_cast<std::size_t*>(count);
  };
  if (listening) ChangeListener::AddListener(listener, &told);
  for (auto _ : state) {
    for (const auto& item : items) {
      FilterItem copy(*item);
      copy.AddChildItem(kSharedChildId);
    }
  }
  if (listening) ChangeListener::RemoveListener(listener, &told);
  if (told != 0) state.SkipWithError("an edit of a copy was told");
  FilterItem::DisableAllItems();
}

void BM_ListenedCopies(benchmark::State& state) { ListenedCopies(state, true); }
void BM_ListenedCopies_Baseline(benchmark::State& state) { ListenedCopies(state, false); }

BENCHMARK(BM_ListenedCopies)->Arg(1000)->Arg(10000);
BENCHMARK(BM_ListenedCopies_Baseline)->Arg(1000)->Arg(10000);

}  // namespace
