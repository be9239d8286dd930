// The counts beside the panel's switches after a click: a leaf flipped, the
// panel's counts told of it as the window's listener tells them, and every
// count read again, against one batch answer of every object of the model
// through a built view (what the table costs after the same click).
#include "BenchSupport.h"

#include <panel/ItemCounts.h>

namespace {

using KVR::UString;
using KVR::SEL::Change;
using KVR::SEL::ChangeListener;
using KVR::SEL::FilterItem;
using KVR::SEL::PickView;

constexpr std::uint64_t kWorldSeed = 0xC0C5'0001;
constexpr std::uint64_t kElementSeed = 0xC0C5'0002;
constexpr std::uint64_t kItemSeed = 0xC0C5'0003;

constexpr int kFirstClass = 1000;
constexpr int kClasses = 300;
constexpr int kRootClasses = 10;
constexpr std::size_t kGroups = 100;
constexpr std::size_t kLeavesPerGroup = 100;
constexpr std::size_t kObjects = 100'000;

// A panel of 10^4 leaves, in 100 groups of 100, each leaf of one
// object-class element of one to three classes (of 300 under ten roots); a
// model of 10^5 objects, a third of them occurrences; and the panel's counts
// following the library as the window's do, every count made once.
struct CountWorld {
  bench::ElementHolder elements;
  bench::ItemHolder items;
  std::vector<std::string> rowIds;  // every item, as the tree's rows name them
  std::vector<ObjectTag> objects;
  panel::ItemCounts counts;

  CountWorld() {
    KVR::OM::ResetModel();
    bench::Rng rng(kWorldSeed);
    bench::DefineClassTree(rng, kFirstClass, kClasses, kRootClasses);
    const std::size_t leaves = kGroups * kLeavesPerGroup;
    const std::vector<std::string> elementIds = bench::MakeIds(leaves, kElementSeed);
    bench::AddObjectClassElements(elements, rng, elementIds, kFirstClass, kClasses, kRootClasses);
    const std::vector<std::string> ids = bench::MakeIds(leaves + kGroups, kItemSeed, &elementIds);
    for (std::size_t g = 0; g < kGroups; ++g) {
      const std::string& groupId = ids[leaves + g];
      items.push_back(std::make_unique<FilterItem>(groupId.c_str(), "Group"));
      rowIds.push_back(groupId);
      for (std::size_t l = 0; l < kLeavesPerGroup; ++l) {
        const std::size_t leaf = g * kLeavesPerGroup + l;
        items.emplace_back(FilterItem::Create(ids[leaf].c_str(), "Leaf", elementIds[leaf].c_str()));
        items[g * (kLeavesPerGroup + 1)]->AddChildItem(ids[leaf].c_str());
        rowIds.push_back(ids[leaf]);
      }
    }
    std::vector<ObjectTag> prototypes(kObjects * 2 / 3);
    for (ObjectTag& p : prototypes) p = TAG_create_object(kFirstClass + static_cast<int>(rng.Below(kClasses)));
    objects = prototypes;
    while (objects.size() < kObjects)
      objects.push_back(OCC_create_occurrence(prototypes[rng.Below(prototypes.size())]));
    counts.SetObjects(objects);
    for (const std::string& id : rowIds) counts.Of(id);
    ChangeListener::AddListener(&Follow, &counts);
  }
  ~CountWorld() {
    ChangeListener::RemoveListener(&Follow, &counts);
    PickView::ReleaseCurrent();
    items.clear();
    elements.clear();
    FilterItem::DisableAllItems();
    KVR::OM::ResetModel();
  }
  CountWorld(const CountWorld&) = delete;
  CountWorld& operator=(const CountWorld&) = delete;

  static void Follow(const Change& change, void* counts) { static_cast<panel::ItemCounts*>(counts)->Follow(change); }

  // The sum of every count, as the tree reads them.
  std::size_t ReadAll() {
    std::size_t sum = 0;
    for (const std::string& id : rowIds) sum += counts.Of(id).objects;
    return sum;
  }
};

void BM_ClickToCounts(benchmark::State& state) {
  if (!bench::RegistriesEmpty(state)) return;
  const bench::ScopedCheckingLevel level(0);
  {
    CountWorld world;
    const std::size_t before = world.ReadAll();
    const UString leaf(world.rowIds[1].c_str());
    bool on = false;
    for (auto _ : state) {
      if (on) {
        FilterItem::AddEnabledItem(leaf);
      } else {
        FilterItem::RemoveEnabledItem(leaf);
      }
      on = !on;
      benchmark::DoNotOptimize(world.ReadAll());
    }
    // A switch changes no count.
    if (world.ReadAll() != before) state.SkipWithError("a count changed with a switch");
    // The counts are those of a fresh count.
    panel::ItemCounts fresh;
    fresh.SetObjects(world.objects);
    for (std::size_t i = 0; i < world.rowIds.size(); i += 97) {
      if (fresh.Of(world.rowIds[i]).objects != world.counts.Of(world.rowIds[i]).objects)
        state.SkipWithError("a kept count differs from a fresh one");
    }
    state.counters["objects"] = static_cast<double>(kObjects);
    state.counters["items"] = static_cast<double>(world.rowIds.size());
  }
}

// One batch answer of every object of the model through the current view.
void BM_ClickToCounts_Baseline(benchmark::State& state) {
  if (!bench::RegistriesEmpty(state)) return;
  const bench::ScopedCheckingLevel level(0);
  {
    CountWorld world;
    const std::shared_ptr<const PickView> view = PickView::Current();
    std::vector<PickView::Answer> answers(world.objects.size());
    for (auto _ : state) {
      view->CheckBatch(world.objects.data(), world.objects.size(), answers.data());
      benchmark::DoNotOptimize(answers.data());
      benchmark::ClobberMemory();
    }
    state.counters["objects"] = static_cast<double>(kObjects);
  }
}

BENCHMARK(BM_ClickToCounts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClickToCounts_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace
