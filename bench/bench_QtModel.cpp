// The Qt panel model: a click with the panel tree expanded, and building a
// panel item by item with the model open. The baselines are the library
// itself doing less: the same calls without a model.
#include <varnok/qt/FilterItemModel.h>

#include <QCoreApplication>

#include "BenchSupport.h"

namespace {

using KVR::UString;
using KVR::SEL::FilterElement;
using KVR::SEL::FilterItem;
using varnok::qt::FilterItemModel;

constexpr int kLeavesPerGroup = 100;
constexpr int kElementsPerLeaf = 8;
constexpr int kElementPool = 800;

class Element : public FilterElement {
 public:
  explicit Element(const char* id) : FilterElement(id) {}
};

// Qt wants an application object before a model is made.
void EnsureApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "varnok_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
}

// The elements the leaves stand for (leaf k: 8 of them, from k*8 on, taken
// round the pool; checking level 0, so sharing them is not reported).
struct ElementPool {
  std::vector<std::unique_ptr<Element>> elements;
  std::vector<std::string> ids;
  ElementPool() {
    for (int n = 0; n < kElementPool; ++n) {
      ids.push_back("Element" + std::to_string(n));
      elements.push_back(std::make_unique<Element>(ids.back().c_str()));
    }
  }
  const char* Id(int leaf, int k) const {
    return ids[static_cast<std::size_t>((leaf * kElementsPerLeaf + k) % kElementPool)].c_str();
  }
};

// The panel: `items` items in groups of an inner item and its leaves, made
// one by one as a host builds it: the inner item, then each leaf with its
// elements, named as the inner item's child.
void BuildPanel(std::vector<std::unique_ptr<FilterItem>>& out, const std::vector<std::string>& ids,
                const ElementPool& pool) {
  FilterItem* inner = nullptr;
  for (std::size_t n = 0; n < ids.size(); ++n) {
    const char* id = ids[n].c_str();
    if (n % (kLeavesPerGroup + 1) == 0) {
      out.push_back(std::make_unique<FilterItem>(id, "Group"));
      inner = out.back().get();
      continue;
    }
    const int leaf = static_cast<int>(n);
    out.emplace_back(FilterItem::Create(id, "Leaf", pool.Id(leaf, 0)));
    for (int k = 1; k < kElementsPerLeaf; ++k) out.back()->AddFilter(pool.Id(leaf, k));
    inner->AddChildItem(id);
  }
}

std::vector<std::string> PanelIds(std::size_t count) {
  std::vector<std::string> ids;
  for (std::size_t n = 0; n < count; ++n) ids.push_back("Filter_" + std::to_string(n));
  return ids;
}

// Fetches every row, as a view expanding all of them does; the rows made.
std::size_t FetchAll(FilterItemModel& model) {
  std::size_t rows = 0;
  std::vector<QModelIndex> pending{QModelIndex()};
  while (!pending.empty()) {
    const QModelIndex parent = pending.back();
    pending.pop_back();
    if (model.canFetchMore(parent)) model.fetchMore(parent);
    for (int row = 0; row < model.rowCount(parent); ++row) {
      pending.push_back(model.index(row, 0, parent));
      ++rows;
    }
  }
  return rows;
}

// One leaf switched off and on again, in turn, in a panel of 40 groups of
// 100 leaves (4,000 leaves of 8 elements), through the model's setData with
// every row fetched, or through the library alone.
void PanelClick(benchmark::State& state, bool model) {
  if (!bench::RegistriesEmpty(state)) return;
  const bench::ScopedCheckingLevel level(0);
  EnsureApplication();
  {
    const ElementPool pool;
    std::vector<std::unique_ptr<FilterItem>> items;
    BuildPanel(items, PanelIds(40 * (kLeavesPerGroup + 1)), pool);
    const std::string leafId = "Filter_" + std::to_string(20 * (kLeavesPerGroup + 1) + 50);
    std::unique_ptr<FilterItemModel> panel;
    QModelIndex leaf;
    if (model) {
      panel = std::make_unique<FilterItemModel>();
      if (FetchAll(*panel) != items.size()) state.SkipWithError("not every row was made");
      leaf = panel->indexOf(QString::fromStdString(leafId));
    }
    bool on = false;
    for (auto _ : state) {
      if (model) {
        panel->setData(leaf, on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
      } else if (on) {
        FilterItem::AddEnabledItem(UString(leafId.c_str()));
      } else {
        FilterItem::RemoveEnabledItem(UString(leafId.c_str()));
      }
      on = !on;
    }
    if (model && !FilterItem::IsItemEnabled(leafId.c_str()) != on) state.SkipWithError("the click did not switch");
    panel.reset();
    items.clear();
  }
  FilterItem::DisableAllItems();
}

void BM_PanelClick(benchmark::State& state) { PanelClick(state, true); }
void BM_PanelClick_Baseline(benchmark::State& state) { PanelClick(state, false); }

BENCHMARK(BM_PanelClick);
BENCHMARK(BM_PanelClick_Baseline);

// `range(0)` items made one by one (groups of an inner item and 100 leaves
// of 8 elements) with the model open and every row made as it appears (a
// row whose item has no children yet counts as fetched, so the leaves' rows
// come as they are named), or without a model. Destroying them is not timed.
void PanelBuild(benchmark::State& state, bool model) {
  if (!bench::RegistriesEmpty(state)) return;
  const bench::ScopedCheckingLevel level(0);
  EnsureApplication();
  {
    const ElementPool pool;
    const std::vector<std::string> ids = PanelIds(static_cast<std::size_t>(state.range(0)));
    std::unique_ptr<FilterItemModel> panel;
    if (model) panel = std::make_unique<FilterItemModel>();
    std::vector<std::unique_ptr<FilterItem>> items;
    items.reserve(ids.size());
    for (auto _ : state) {
      BuildPanel(items, ids, pool);
      state.PauseTiming();
      if (model && FetchAll(*panel) != items.size()) state.SkipWithError("rows were left to fetch");
      items.clear();
      FilterItem::DisableAllItems();
      state.ResumeTiming();
    }
    panel.reset();
  }
}

void BM_PanelBuild(benchmark::State& state) { PanelBuild(state, true); }
void BM_PanelBuild_Baseline(benchmark::State& state) { PanelBuild(state, false); }

BENCHMARK(BM_PanelBuild)->Arg(1000)->Arg(10000);
BENCHMARK(BM_PanelBuild_Baseline)->Arg(1000)->Arg(10000);

// One inner item names `range(0)` leaves at once (SetChildItemList) with
// the model open: every leaf was a root row and moves under the inner
// item's row. The baseline is the same call without a model. Making the
// leaves and destroying the inner item are not timed.
void SetChildItemList(benchmark::State& state, bool model) {
  if (!bench::RegistriesEmpty(state)) return;
  const bench::ScopedCheckingLevel level(0);
  EnsureApplication();
  {
    const std::vector<std::string> ids = PanelIds(static_cast<std::size_t>(state.range(0)));
    std::vector<std::unique_ptr<FilterItem>> leaves;
    KVR::SEL::UStringSet childIds;
    for (const std::string& id : ids) {
      leaves.push_back(std::make_unique<FilterItem>(id.c_str(), nullptr));
      childIds.insert(UString(id.c_str()));
    }
    std::unique_ptr<FilterItemModel> panel;
    if (model) panel = std::make_unique<FilterItemModel>();
    for (auto _ : state) {
      state.PauseTiming();
      auto inner = std::make_unique<FilterItem>("All", "All filters");
      KVR::SEL::UStringSet named = childIds;
      state.ResumeTiming();
      inner->SetChildItemList(std::move(named));
      state.PauseTiming();
      if (model && panel->rowCount() != 1) state.SkipWithError("the leaves are still roots");
      inner.reset();
      state.ResumeTiming();
    }
    panel.reset();
  }
  FilterItem::DisableAllItems();
}

void BM_QtSetChildItemList(benchmark::State& state) { SetChildItemList(state, true); }
void BM_QtSetChildItemList_Baseline(benchmark::State& state) { SetChildItemList(state, false); }

BENCHMARK(BM_QtSetChildItemList)->Arg(1000)->Arg(4000);
BENCHMARK(BM_QtSetChildItemList_Baseline)->Arg(1000)->Arg(4000);

// A chain of `range(0)` items built level by level with the model open:
// from the top down, as a host builds a tree parent first (each new item is
// named as the last one's child, so its row comes under the last row), or
// from the bottom up (each new item names the last one, whose root row goes
// under the new one's). The baseline is the same calls without a model.
// Destroying the chain is not timed.
void ChainBuild(benchmark::State& state, bool model, bool up) {
  if (!bench::RegistriesEmpty(state)) return;
  const bench::ScopedCheckingLevel level(0);
  EnsureApplication();
  {
    const std::vector<std::string> ids = PanelIds(static_cast<std::size_t>(state.range(0)));
    std::unique_ptr<FilterItemModel> panel;
    if (model) panel = std::make_unique<FilterItemModel>();
    std::vector<std::unique_ptr<FilterItem>> chain;
    chain.reserve(ids.size());
    for (auto _ : state) {
      for (const std::string& id : ids) {
        chain.push_back(std::make_unique<FilterItem>(id.c_str(), nullptr));
        if (chain.size() == 1) continue;
        FilterItem& last = *chain[chain.size() - 2];
        if (up) {
          chain.back()->AddChildItem(last.GetItemId());
        } else {
          last.AddChildItem(id.c_str());
        }
      }
      state.PauseTiming();
      const QString end = QString::fromStdString(ids.back());
      if (model && (up ? panel->itemId(panel->index(0, 0)) != end : !panel->indexOf(end).isValid())) {
        state.SkipWithError("the last level has no row where it belongs");
      }
      chain.clear();
      FilterItem::DisableAllItems();
      state.ResumeTiming();
    }
    panel.reset();
  }
}

void BM_QtChainBuild(benchmark::State& state) { ChainBuild(state, true, false); }
void BM_QtChainBuild_Baseline(benchmark::State& state) { ChainBuild(state, false, false); }
void BM_QtChainBuildUp(benchmark::State& state) { ChainBuild(state, true, true); }
void BM_QtChainBuildUp_Baseline(benchmark::State& state) { ChainBuild(state, false, true); }

BENCHMARK(BM_QtChainBuild)->Arg(1000)->Arg(4000);
BENCHMARK(BM_QtChainBuild_Baseline)->Arg(1000)->Arg(4000);
BENCHMARK(BM_QtChainBuildUp)->Arg(1000)->Arg(4000);
BENCHMARK(BM_QtChainBuildUp_Baseline)->Arg(1000)->Arg(4000);

}  // namespace
