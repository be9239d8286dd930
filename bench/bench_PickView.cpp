// A box selection over a large assembly: a million candidate objects tested
// through the compiled pick view, against a loop of PickCheck::Check, and
// against the floor, a loop that only asks the platform what every
// per-object answer needs; and a click in the panel: the view rebuilt after
// one switch, against a cold build, and the click with a batch of answers
// after it, against the batch alone; the same box selection with the enabled
// leaves holding expressions over object-class elements, against leaves that
// hold object-class elements accepting the same classes; and an expression
// that names one host leaf through 2^32 ways (a chain of 32 shared levels)
// against a flat one over 33 distinct host leaves.
#include "BenchSupport.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstring>
#include <thread>

namespace {

using KVR::UString;
using KVR::Memory::CppMemory;
using KVR::SEL::ExpressionFE;
using KVR::SEL::FilterElement;
using KVR::SEL::FilterItem;
using KVR::SEL::FilterList;
using KVR::SEL::ObjectClassFE;
using KVR::SEL::ObjectClassSet;
using KVR::SEL::PickCheck;
using KVR::SEL::PickView;

constexpr std::uint64_t kWorldSeed = 0xB0C5'0001;
constexpr std::uint64_t kElementSeed = 0xB0C5'0002;
constexpr std::uint64_t kItemSeed = 0xB0C5'0003;

constexpr int kFirstClass = 1000;
constexpr int kClasses = 2000;
constexpr int kRootClasses = 10;
constexpr std::size_t kElements = 200;
constexpr std::size_t kEnabledLeaves = 50;
constexpr std::size_t kDisabledLeaves = 20;
constexpr std::size_t kCandidates = 1'000'000;
constexpr std::size_t kPrototypes = 400'000;
// Every kChecked-th candidate is compared with the pick check before timing.
constexpr std::size_t kChecked = 50;

// A large model: 2,000 classes under ten roots, 200 object-class elements of
// one to three classes each (none a root, so some objects are refused), 50
// enabled leaves of one to three elements, 20 disabled ones, and the rest of
// the elements in no item. The candidates of a box selection: a million
// tags in random order, a third of them occurrences, about one in a hundred
// without a record (tag 0, tags never made, occurrences without a
// prototype).
struct BoxWorld {
  bench::ElementHolder elements;
  bench::ItemHolder items;
  std::vector<ObjectTag> candidates;

  BoxWorld() {
    KVR::OM::ResetModel();
    bench::Rng rng(kWorldSeed);
    bench::DefineClassTree(rng, kFirstClass, kClasses, kRootClasses);
    const std::vector<std::string> elementIds = bench::MakeIds(kElements, kElementSeed);
    bench::AddObjectClassElements(elements, rng, elementIds, kFirstClass, kClasses, kRootClasses);
    const std::vector<std::string> itemIds = bench::MakeIds(kEnabledLeaves + kDisabledLeaves, kItemSeed, &elementIds);
    std::size_t next = 0;
    for (std::size_t i = 0; i < itemIds.size(); ++i) {
      items.emplace_back(FilterItem::Create(itemIds[i].c_str(), "Leaf", elementIds[next++].c_str()));
      for (std::size_t more = rng.Below(3); more > 0 && next < elementIds.size(); --more) {
        items.back()->AddFilter(elementIds[next++].c_str());
      }
      if (i >= kEnabledLeaves) FilterItem::RemoveEnabledItem(UString(itemIds[i].c_str()));
    }

    std::vector<ObjectTag> prototypes(kPrototypes);
    for (ObjectTag& p : prototypes) p = TAG_create_object(kFirstClass + static_cast<int>(rng.Below(kClasses)));
    candidates.reserve(kCandidates);
    while (candidates.size() < kCandidates) {
      const std::size_t kind = rng.Below(300);
      if (kind < 3) {
        candidates.push_back(kind == 0   ? 0
                             : kind == 1 ? 0x7000'0000 + static_cast<ObjectTag>(rng.Below(1000))
                                         : OCC_create_occurrence(0));
      } else if (kind < 100) {
        candidates.push_back(OCC_create_occurrence(prototypes[rng.Below(kPrototypes)]));
      } else {
        candidates.push_back(prototypes[rng.Below(kPrototypes)]);
      }
    }
    const std::vector<std::size_t> order = bench::Shuffled(candidates.size(), kWorldSeed);
    std::vector<ObjectTag> shuffled(candidates.size());
    for (std::size_t i = 0; i < order.size(); ++i) shuffled[i] = candidates[order[i]];
    candidates.swap(shuffled);
  }
  ~BoxWorld() {
    PickView::ReleaseCurrent();
    items.clear();
    elements.clear();
    KVR::OM::ResetModel();
  }
  BoxWorld(const BoxWorld&) = delete;
  BoxWorld& operator=(const BoxWorld&) = delete;
};

bool SameText(const char* a, const char* b) {
  return (a == nullptr && b == nullptr) || (a != nullptr && b != nullptr && std::strcmp(a, b) == 0);
}

bool Same(const PickView::Answer& a, const PickCheck::Result& r) {
  return a.verdict == r.verdict && a.testedTag == r.testedTag &&
         SameText(a.itemId, r.item == nullptr ? nullptr : r.item->GetItemId()) && SameText(a.elementId, r.elementId);
}

// The view's answers agree with the pick check on every kChecked-th
// candidate, and all four verdicts occur among them; otherwise the case is
// skipped with an error.
bool ViewAgrees(benchmark::State& state, const BoxWorld& world, const PickView& view) {
  int verdicts[4] = {0, 0, 0, 0};
  for (std::size_t i = 0; i < world.candidates.size(); i += kChecked) {
    const ObjectTag tag = world.candidates[i];
    const PickView::Answer a = view.Check(tag);
    if (!Same(a, PickCheck::Check(tag))) {
      state.SkipWithError("the view and the pick check disagree");
      return false;
    }
    ++verdicts[static_cast<int>(a.verdict)];
  }
  if (std::count(std::begin(verdicts), std::end(verdicts), 0) != 0) {
    state.SkipWithError("the candidates do not cover every verdict");
    return false;
  }
  state.counters["accepted_per_mille"] =
      1000.0 * verdicts[static_cast<int>(PickCheck::Verdict::Accepted)] / (world.candidates.size() / kChecked + 1);
  return true;
}

void CountObjects(benchmark::State& state, std::size_t perIteration) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(perIteration));
}

// The least a per-object answer needs from the platform: the occurrence flag,
// the prototype, the record and its class. The class is the answer here.
void FloorLoop(const ObjectTag* tags, std::size_t count, std::uint32_t* out) {
  for (std::size_t i = 0; i < count; ++i) {
    ObjectTag tested = tags[i];
    if (OCC_is_occurrence(tested)) tested = OCC_ask_prototype_of_occ(tested);
    const auto* record =
        tested == 0 ? nullptr : static_cast<const KVR::OM::ObjectRecord*>(TAG_ask_pointer_of_tag(tested));
    out[i] = record == nullptr ? 0xFFFF'FFFFu : record->objectClass;
  }
}

// The batch through the view, one batch per iteration; with the allocations
// per batch reported.
void RunViewBatch(benchmark::State& state) {
  if (!bench::RegistriesEmpty(state)) return;
  const BoxWorld world;
  const std::shared_ptr<const PickView> view = PickView::Current();
  if (!ViewAgrees(state, world, *view)) return;
  std::vector<PickView::Answer> answers(world.candidates.size());
  const std::uint64_t before = CppMemory::TotalAllocations();
  for (auto _ : state) {
    view->CheckBatch(world.candidates.data(), world.candidates.size(), answers.data());
    benchmark::DoNotOptimize(answers.data());
    benchmark::ClobberMemory();
  }
  state.counters["allocs_per_iter"] = static_cast<double>(CppMemory::TotalAllocations() - before) /
                                      static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  CountObjects(state, world.candidates.size());
}

void BM_PickBatch(benchmark::State& state) { RunViewBatch(state); }

void BM_PickBatch_Baseline(benchmark::State& state) {
  if (!bench::RegistriesEmpty(state)) return;
  const BoxWorld world;
  if (!ViewAgrees(state, world, *PickView::Current())) return;
  std::vector<PickCheck::Result> results(world.candidates.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < world.candidates.size(); ++i) results[i] = PickCheck::Check(world.candidates[i]);
    benchmark::DoNotOptimize(results.data());
    benchmark::ClobberMemory();
  }
  CountObjects(state, world.candidates.size());
}

void BM_PickBatchFloor(benchmark::State& state) { RunViewBatch(state); }

void BM_PickBatchFloor_Baseline(benchmark::State& state) {
  if (!bench::RegistriesEmpty(state)) return;
  const BoxWorld world;
  if (!ViewAgrees(state, world, *PickView::Current())) return;
  std::vector<std::uint32_t> classes(world.candidates.size());
  for (auto _ : state) {
    FloorLoop(world.candidates.data(), world.candidates.size(), classes.data());
    benchmark::DoNotOptimize(classes.data());
    benchmark::ClobberMemory();
  }
  CountObjects(state, world.candidates.size());
}

// Building the view of the large model, with the class answers kept from
// the build before; the view's CppMemory bytes, as the counters count them
// (its shared owner's block included), are reported.
void BM_PickViewBuild(benchmark::State& state) {
  if (!bench::RegistriesEmpty(state)) return;
  const BoxWorld world;
  const std::size_t liveBefore = CppMemory::LiveBytes();
  std::size_t viewBytes = 0;
  {
    const std::shared_ptr<const PickView> view = PickView::Build();
    if (!ViewAgrees(state, world, *view)) return;
    viewBytes = CppMemory::LiveBytes() - liveBefore;
  }
  for (auto _ : state) benchmark::DoNotOptimize(PickView::Build());
  state.counters["view_bytes"] = static_cast<double>(viewBytes);
}

// Toggles `leaf` (enabled at the start) once per iteration, then runs
// `after`; leaves it enabled.
template <class After>
void ToggleEachIteration(benchmark::State& state, const UString& leaf, After&& after) {
  bool on = true;
  for (auto _ : state) {
    on = !on;
    if (on) {
      FilterItem::AddEnabledItem(leaf);
    } else {
      FilterItem::RemoveEnabledItem(leaf);
    }
    after();
  }
  FilterItem::AddEnabledItem(leaf);
}

// One switch of the panel clicked: an enabled leaf toggled, then the shared
// view rebuilt, from the class answers kept or (`cold`) with them dropped
// first, so that the class tree is asked about every class again.
void PickViewRebuild(benchmark::State& state, bool cold) {
  if (!bench::RegistriesEmpty(state)) return;
  const BoxWorld world;
  const UString leaf(world.items.front()->GetItemId());
  if (!ViewAgrees(state, world, *PickView::Current())) return;
  ToggleEachIteration(state, leaf, [cold] {
    if (cold) PickView::AdvanceChangeNumber();
    benchmark::DoNotOptimize(PickView::Current());
  });
  ViewAgrees(state, world, *PickView::Current());
}

void BM_PickViewRebuild(benchmark::State& state) { PickViewRebuild(state, false); }
void BM_PickViewRebuild_Baseline(benchmark::State& state) { PickViewRebuild(state, true); }

constexpr std::size_t kClickTags = 100'000;

// From a click to the verdicts under a box: an enabled leaf toggled, the
// shared view rebuilt, and a batch of 10^5 of the candidates answered.
void BM_ClickToVerdicts(benchmark::State& state) {
  if (!bench::RegistriesEmpty(state)) return;
  const BoxWorld world;
  const UString leaf(world.items.front()->GetItemId());
  if (!ViewAgrees(state, world, *PickView::Current())) return;
  std::vector<PickView::Answer> answers(kClickTags);
  ToggleEachIteration(state, leaf, [&] {
    PickView::Current()->CheckBatch(world.candidates.data(), kClickTags, answers.data());
    benchmark::DoNotOptimize(answers.data());
    benchmark::ClobberMemory();
  });
  CountObjects(state, kClickTags);
}

// The library doing less: the same batch through a view already built.
void BM_ClickToVerdicts_Baseline(benchmark::State& state) {
  if (!bench::RegistriesEmpty(state)) return;
  const BoxWorld world;
  const std::shared_ptr<const PickView> view = PickView::Current();
  if (!ViewAgrees(state, world, *view)) return;
  std::vector<PickView::Answer> answers(kClickTags);
  for (auto _ : state) {
    view->CheckBatch(world.candidates.data(), kClickTags, answers.data());
    benchmark::DoNotOptimize(answers.data());
    benchmark::ClobberMemory();
  }
  CountObjects(state, kClickTags);
}

// The box selection's model with each enabled leaf holding one element q<i>
// instead of its elements e1 .. en: an expression `(e1 | .. | en) & !x<i>`
// or (`expressions` off) an object-class element that accepts the same
// classes. x<i> is an object-class element, in no item, of one class k of
// the leaf's classes that lies under none of the others: then the classes
// accepted are the subtrees of the leaf's classes other than k and those
// under k, and the object-class element holds those classes.
struct ExpressionWorld {
  BoxWorld box;
  std::vector<std::unique_ptr<FilterElement>> more;
  // Per enabled leaf: the classes whose subtrees it accepts.
  std::vector<std::vector<int>> accepted;

  explicit ExpressionWorld(bool expressions) {
    for (std::size_t i = 0; i < kEnabledLeaves; ++i) {
      FilterItem& item = *box.items[i];
      std::string text = "(";
      std::set<int> classes;
      for (const UString& id : item.GetFilterList().ToUStringSet()) {
        if (text.size() > 1) text += " | ";
        text += Quoted(id.utf8_str());
        auto* element = static_cast<ObjectClassFE*>(FilterElement::GetRegisteredFilter(id.utf8_str()));
        const ObjectClassSet& held = *element->GetObjectClasses();
        classes.insert(held.begin(), held.end());
      }
      int top = *classes.begin();
      for (const int c : classes) {
        const bool under = std::any_of(classes.begin(), classes.end(),
                                       [c](int other) { return other != c && KVR::OM::IsSubClass(c, other); });
        if (!under) top = c;
      }
      std::vector<int> kept;
      for (const int c : classes) {
        if (c != top && !KVR::OM::IsSubClass(c, top)) kept.push_back(c);
      }
      // Appended, not "x" + ...: g++ 12 at -O3 reports a false overlap in
      // operator+(const char*, std::string&&).
      const std::string x = std::string("x").append(std::to_string(i));
      const std::string q = std::string("q").append(std::to_string(i));
      more.push_back(std::make_unique<ObjectClassFE>(x.c_str(), top));
      if (expressions) {
        text += ") & !" + x;
        more.push_back(std::make_unique<ExpressionFE>(q.c_str(), ExpressionFE::Parse(text.c_str())));
      } else {
        more.push_back(std::make_unique<ObjectClassFE>(q.c_str(), ObjectClassSet(kept.begin(), kept.end())));
      }
      FilterList list(q.c_str());
      item.SetFilterList(list);
      accepted.push_back(kept);
    }
  }

  static std::string Quoted(const char* id) {
    std::string out = "\"";
    for (const char* c = id; *c != '\0'; ++c) {
      if (*c == '"' || *c == '\\') out += '\\';
      out += *c;
    }
    return out + '"';
  }

  // Whether an enabled leaf accepts the object of class `c`, as the classes
  // kept say.
  bool Accepts(int c) const {
    for (const std::vector<int>& classes : accepted) {
      for (const int k : classes) {
        if (c == k || KVR::OM::IsSubClass(c, k)) return true;
      }
    }
    return false;
  }
};

// The batch through the view of ExpressionWorld(expressions), after the view
// was compared with the pick check and with the classes the leaves accept,
// on every kChecked-th candidate.
void RunExpressionBatch(benchmark::State& state, bool expressions) {
  if (!bench::RegistriesEmpty(state)) return;
  const ExpressionWorld world(expressions);
  const std::shared_ptr<const PickView> view = PickView::Current();
  if (view->AsksHostElements()) return state.SkipWithError("the view asks elements per object");
  if (!ViewAgrees(state, world.box, *view)) return;
  for (std::size_t i = 0; i < world.box.candidates.size(); i += kChecked) {
    const PickView::Answer a = view->Check(world.box.candidates[i]);
    if (a.verdict == PickCheck::Verdict::NoObject) continue;
    const int c = static_cast<const KVR::OM::ObjectRecord*>(TAG_ask_pointer_of_tag(a.testedTag))->objectClass;
    if ((a.verdict == PickCheck::Verdict::Accepted) != world.Accepts(c))
      return state.SkipWithError("the leaves do not accept the classes they should");
  }
  std::vector<PickView::Answer> answers(world.box.candidates.size());
  const std::uint64_t before = CppMemory::TotalAllocations();
  for (auto _ : state) {
    view->CheckBatch(world.box.candidates.data(), world.box.candidates.size(), answers.data());
    benchmark::DoNotOptimize(answers.data());
    benchmark::ClobberMemory();
  }
  state.counters["allocs_per_iter"] = static_cast<double>(CppMemory::TotalAllocations() - before) /
                                      static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  CountObjects(state, world.box.candidates.size());
}

void BM_ExpressionBatch(benchmark::State& state) { RunExpressionBatch(state, true); }
void BM_ExpressionBatch_Baseline(benchmark::State& state) { RunExpressionBatch(state, false); }

// A host's leaf: it accepts one object in kSharedOneIn by its tag.
constexpr ObjectTag kSharedOneIn = 64;
constexpr std::size_t kSharedObjects = 100'000;
class SharedLeaf : public FilterElement {
 public:
  explicit SharedLeaf(const char* id) : FilterElement(id) {}
  bool IsObjectSupported(ObjectTag tag) override { return tag % kSharedOneIn == 0; }
};

// 100,000 objects of one class and one enabled item whose expression asks
// host leaves per object: the chain e1 = h | h, e<k+1> = e<k> | e<k> up to
// e32 over one leaf h (33 distinct parts, 2^32 ways down to h), or one flat
// `|` of 33 distinct leaves of the same class, which answer alike. Every
// element is registered, so a refused object is asked of each for "no
// enabled item" too.
struct SharedWorld {
  std::vector<std::unique_ptr<FilterElement>> elements;
  bench::ItemHolder items;
  std::vector<ObjectTag> objects;

  explicit SharedWorld(bool chain) {
    KVR::OM::ResetModel();
    KVR::OM::DefineClass(kFirstClass, -1);
    std::string text;
    if (chain) {
      elements.push_back(std::make_unique<SharedLeaf>("h"));
      for (int k = 1; k <= 32; ++k) {
        const std::string below = k == 1 ? "h" : std::string("e").append(std::to_string(k - 1));
        text = std::string("e").append(std::to_string(k));
        elements.push_back(
            std::make_unique<ExpressionFE>(text.c_str(), ExpressionFE::Parse((below + " | " + below).c_str())));
      }
    } else {
      std::string flat;
      for (int k = 0; k <= 32; ++k) {
        const std::string id = std::string("h").append(std::to_string(k));
        elements.push_back(std::make_unique<SharedLeaf>(id.c_str()));
        flat += (k == 0 ? "" : " | ") + id;
      }
      text = "flat";
      elements.push_back(std::make_unique<ExpressionFE>(text.c_str(), ExpressionFE::Parse(flat.c_str())));
    }
    items.emplace_back(FilterItem::Create("top", "Top", text.c_str()));
    objects.reserve(kSharedObjects);
    while (objects.size() < kSharedObjects) objects.push_back(TAG_create_object(kFirstClass));
  }
  ~SharedWorld() {
    PickView::ReleaseCurrent();
    items.clear();
    elements.clear();
    KVR::OM::ResetModel();
  }
  SharedWorld(const SharedWorld&) = delete;
  SharedWorld& operator=(const SharedWorld&) = delete;
};

// The batch through the view of SharedWorld(chain), after the view was
// compared with the pick check and with what the leaves accept on every
// kChecked-th object.
void RunExpressionShared(benchmark::State& state, bool chain) {
  if (!bench::RegistriesEmpty(state)) return;
  const SharedWorld world(chain);
  const std::shared_ptr<const PickView> view = PickView::Current();
  for (std::size_t i = 0; i < world.objects.size(); i += kChecked) {
    const ObjectTag tag = world.objects[i];
    const PickView::Answer a = view->Check(tag);
    if (!Same(a, PickCheck::Check(tag))) return state.SkipWithError("the view and the pick check disagree");
    if ((a.verdict == PickCheck::Verdict::Accepted) != (tag % kSharedOneIn == 0))
      return state.SkipWithError("the expression does not accept what its leaves do");
  }
  std::vector<PickView::Answer> answers(world.objects.size());
  const std::uint64_t before = CppMemory::TotalAllocations();
  for (auto _ : state) {
    view->CheckBatch(world.objects.data(), world.objects.size(), answers.data());
    benchmark::DoNotOptimize(answers.data());
    benchmark::ClobberMemory();
  }
  state.counters["allocs_per_iter"] = static_cast<double>(CppMemory::TotalAllocations() - before) /
                                      static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  CountObjects(state, world.objects.size());
}

void BM_ExpressionShared(benchmark::State& state) { RunExpressionShared(state, true); }
void BM_ExpressionShared_Baseline(benchmark::State& state) { RunExpressionShared(state, false); }

// Splits each batch over `threads` threads: the benchmark's own thread takes
// the first slice, threads of a pool the others, all started and awaited
// together every iteration.
template <class Slice>
void RunSplit(benchmark::State& state, std::size_t count, Slice&& slice) {
  const auto threads = static_cast<std::size_t>(state.range(0));
  const auto bounds = [&](std::size_t t) { return std::pair{count * t / threads, count * (t + 1) / threads}; };
  std::barrier start(static_cast<std::ptrdiff_t>(threads));
  std::barrier finish(static_cast<std::ptrdiff_t>(threads));
  std::atomic<bool> done{false};
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < threads; ++t) {
    pool.emplace_back([&, t] {
      for (;;) {
        start.arrive_and_wait();
        if (done.load()) return;
        const auto [begin, end] = bounds(t);
        slice(begin, end);
        finish.arrive_and_wait();
      }
    });
  }
  for (auto _ : state) {
    start.arrive_and_wait();
    const auto [begin, end] = bounds(0);
    slice(begin, end);
    finish.arrive_and_wait();
    benchmark::ClobberMemory();
  }
  done.store(true);
  start.arrive_and_wait();
  for (std::thread& t : pool) t.join();
  CountObjects(state, count);
}

void BM_PickBatchThreads(benchmark::State& state) {
  if (!bench::RegistriesEmpty(state)) return;
  const BoxWorld world;
  const std::shared_ptr<const PickView> view = PickView::Current();
  if (!ViewAgrees(state, world, *view)) return;
  std::vector<PickView::Answer> answers(world.candidates.size());
  RunSplit(state, world.candidates.size(), [&](std::size_t begin, std::size_t end) {
    view->CheckBatch(world.candidates.data() + begin, end - begin, answers.data() + begin);
  });
}

void BM_PickBatchThreads_Baseline(benchmark::State& state) {
  if (!bench::RegistriesEmpty(state)) return;
  const BoxWorld world;
  if (!ViewAgrees(state, world, *PickView::Current())) return;
  std::vector<std::uint32_t> classes(world.candidates.size());
  RunSplit(state, world.candidates.size(), [&](std::size_t begin, std::size_t end) {
    FloorLoop(world.candidates.data() + begin, end - begin, classes.data() + begin);
  });
}

BENCHMARK(BM_PickBatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickBatch_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickBatchFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickBatchFloor_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickViewBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickViewRebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickViewRebuild_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClickToVerdicts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClickToVerdicts_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpressionBatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpressionBatch_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpressionShared)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpressionShared_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickBatchThreads)->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickBatchThreads_Baseline)->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
