// The library's filter in the kernel's interactive context, against the
// kernel's own selection filters accepting the same kinds, on a real
// assembly (tests/support/data/as1-oc-214.stp) displayed in an X view of the
// kernel's OpenGL driver (run under xvfb-run without a display):
//   ViewerBox     a rectangle over the whole view selects;
//   ViewerHover   the cursor hovers over a grid of points;
//   ViewerFilter  the filter alone is asked about every owner of the model;
//   ViewerFilterKernelBox  the same against the kernel's eight face and edge
//                 filters of KernelBox;
//   ViewerFlipHover  a switch flips, then the cursor hovers: the time from a
//                 flip to the next answer, against the hover alone.
// The view is never redrawn and nothing is highlighted (automatic
// highlighting off) on either side, so both time the kernel's picking and
// the filters it asks.
#include <benchmark/benchmark.h>
#include <kvr/KernelModel.h>
#include <kvr/ViewerFilter.h>
#include <varnok/varnok.h>

#include "KernelBench.h"

#include <AIS_InteractiveContext.hxx>
#include <Aspect_DisplayConnection.hxx>
#include <OpenGl_GraphicDriver.hxx>
#include <SelectMgr_IndexedMapOfOwner.hxx>
#include <SelectMgr_OrFilter.hxx>
#include <Standard_Failure.hxx>
#include <StdSelect_EdgeFilter.hxx>
#include <StdSelect_FaceFilter.hxx>
#include <V3d_View.hxx>
#include <V3d_Viewer.hxx>
#include <Xw_Window.hxx>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace K = KVR::Kernel;
using KVR::SEL::FilterElement;
using KVR::SEL::FilterItem;
using KVR::SEL::ObjectClassFE;
using KVR::SEL::PickView;
using Clock = std::chrono::steady_clock;
using varnok_bench::kBoxKinds;
using varnok_bench::KernelBoxFilter;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// The display and the view, opened once per process and kept to its end.
struct Screen {
  Handle(Aspect_DisplayConnection) display;
  Handle(V3d_Viewer) viewer;
  Handle(Xw_Window) window;
  Handle(V3d_View) view;
  std::string error;
};

const Screen& TheScreen() {
  static const Screen* screen = [] {
    auto* s = new Screen();  // kept to the process's end: the kernel's drivers outlive static destruction badly
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
      s->error = "no X display (DISPLAY is not set; run under xvfb-run)";
      return s;
    }
    try {
      varnok_bench::SilenceKernel();
      s->display = new Aspect_DisplayConnection();
      s->viewer = new V3d_Viewer(new OpenGl_GraphicDriver(s->display, false));
      s->viewer->SetDefaultLights();
      s->viewer->SetLightOn();
      s->window = new Xw_Window(s->display, "varnok viewer bench", 0, 0, kWidth, kHeight);
      s->view = s->viewer->CreateView();
      s->view->SetWindow(s->window);
      s->window->Map();
      s->view->SetProj(V3d_XposYnegZpos);
    } catch (const Standard_Failure& failure) {
      s->error = std::string("the display cannot be opened: ") + failure.GetMessageString();
      s->view.Nullify();
    }
    return s;
  }();
  return *screen;
}

// A switch per class of `on`: an object-class element and an enabled item.
class Switches {
 public:
  explicit Switches(const std::vector<int>& on) {
    for (int c : on) {
      const std::string name = K::ClassName(c);
      m_elements.push_back(std::make_unique<ObjectClassFE>(name.c_str(), c));
      m_items.emplace_back(FilterItem::Create(("pick-" + name).c_str(), name.c_str(), name.c_str()));
    }
  }
  ~Switches() {
    PickView::ReleaseCurrent();
    m_items.clear();
    m_elements.clear();
  }
  Switches(const Switches&) = delete;
  Switches& operator=(const Switches&) = delete;

 private:
  std::vector<std::unique_ptr<FilterElement>> m_elements;
  std::vector<std::unique_ptr<FilterItem>> m_items;
};

// What ViewerBox, ViewerHover and ViewerFilter accept: planar faces and
// circular edges, one face filter and one edge filter of the kernel's. The
// assembly has cylindrical faces and linear edges too, which both refuse.
const std::vector<int> kKinds = {K::kPlanarFace, K::kCircularEdge};

Handle(SelectMgr_Filter) KernelPair() {
  Handle(SelectMgr_OrFilter) filter = new SelectMgr_OrFilter();
  filter->Add(new StdSelect_FaceFilter(StdSelect_Plane));
  filter->Add(new StdSelect_EdgeFilter(StdSelect_Circle));
  return filter;
}

// Asks an inner filter and keeps every owner it was asked about.
class Recording : public SelectMgr_Filter {
 public:
  explicit Recording(const Handle(SelectMgr_Filter) & inner) : m_inner(inner) {}
  Standard_Boolean IsOk(const Handle(SelectMgr_EntityOwner) & owner) const override {
    asked.push_back(owner);
    return m_inner->IsOk(owner);
  }
  mutable std::vector<Handle(SelectMgr_EntityOwner)> asked;

 private:
  Handle(SelectMgr_Filter) m_inner;
};

// The assembly in a context of its own, its faces and edges selectable, the
// switches of `kinds` on; the context asks the library's filter (`library`)
// or the kernel's `kernel` filter.
class World {
 public:
  Handle(AIS_InteractiveContext) context;
  Handle(K::ViewerFilter) filter;
  Handle(SelectMgr_Filter) kernel;
  Handle(SelectMgr_Filter) active;                    // the one the context asks
  std::vector<Handle(SelectMgr_EntityOwner)> owners;  // of the active modes, every presentation

  bool Make(benchmark::State& state, bool library, const std::vector<int>& kinds,
            Handle(SelectMgr_Filter) kernelFilter) {
    const Screen& screen = TheScreen();
    if (screen.view.IsNull()) {
      state.SkipWithError(screen.error.c_str());
      return false;
    }
    if (!varnok_bench::RegistriesEmpty(state)) return false;
    const K::LoadResult loaded = K::Model::Load(varnok_bench::kRealAssembly);
    if (!loaded.ok) {
      state.SkipWithError(loaded.error.c_str());
      return false;
    }
    m_switches = std::make_unique<Switches>(kinds);
    context = new AIS_InteractiveContext(screen.viewer);
    context->SetAutomaticHilight(false);
    K::ViewerModes modes;
    modes.solids = false;
    modes.vertices = false;
    filter = K::ViewerFilter::Display(context, modes);
    kernel = kernelFilter;
    screen.view->FitAll(0.05, false);
    for (const Handle(AIS_Shape) & shape : filter->Presentations()) {
      for (int mode : {AIS_Shape::SelectionMode(TopAbs_FACE), AIS_Shape::SelectionMode(TopAbs_EDGE)}) {
        Handle(SelectMgr_IndexedMapOfOwner) map;
        context->EntityOwners(map, shape, mode);
        for (SelectMgr_IndexedMapOfOwner::Iterator it(*map); it.More(); it.Next()) owners.push_back(it.Value());
      }
    }
    if (!library) {
      context->RemoveFilter(filter);
      context->AddFilter(kernel);
    }
    active = library ? Handle(SelectMgr_Filter)(filter) : kernel;
    return Agree(state);
  }
  ~World() {
    if (!context.IsNull()) context->RemoveAll(false);
    context.Nullify();
    m_switches.reset();
    K::Model::Close();
  }

  // Selects through a rectangle over the whole view.
  void SelectAll() const {
    context->ClearSelected(false);
    context->SelectRectangle(Graphic3d_Vec2i(0, 0), Graphic3d_Vec2i(kWidth - 1, kHeight - 1), TheScreen().view);
  }

  // Seconds the active filter takes over the owners the context asks it
  // about in `pick`, per pick, measured on a copy of those questions.
  template <class Pick>
  double FilterSecondsPerPick(Pick pick) {
    Handle(Recording) recording = new Recording(active);
    context->RemoveFilters();
    context->AddFilter(recording);
    pick();
    context->RemoveFilters();
    context->AddFilter(active);
    const std::vector<Handle(SelectMgr_EntityOwner)>& asked = recording->asked;
    if (asked.empty()) return 0.0;
    int rounds = 0;
    std::size_t accepted = 0;
    const Clock::time_point start = Clock::now();
    Clock::duration spent{};
    while (spent < std::chrono::milliseconds(20)) {
      for (const Handle(SelectMgr_EntityOwner) & owner : asked) accepted += active->IsOk(owner) ? 1 : 0;
      ++rounds;
      spent = Clock::now() - start;
    }
    benchmark::DoNotOptimize(accepted);
    return std::chrono::duration<double>(spent).count() / rounds;
  }

 private:
  // The library's filter and the kernel's accept the same owners, and some
  // are refused.
  bool Agree(benchmark::State& state) {
    std::size_t accepted = 0;
    for (const Handle(SelectMgr_EntityOwner) & owner : owners) {
      const bool ours = filter->IsOk(owner);
      if (ours != static_cast<bool>(kernel->IsOk(owner))) {
        const std::string error = "the filters disagree on " + K::Model::NameOf(filter->TagOf(owner));
        state.SkipWithError(error.c_str());
        return false;
      }
      accepted += ours ? 1 : 0;
    }
    if (accepted == 0 || accepted == owners.size()) {
      state.SkipWithError("the owners are all accepted or all refused");
      return false;
    }
    state.counters["owners"] = static_cast<double>(owners.size());
    state.counters["accepted"] = static_cast<double>(accepted);
    return true;
  }

  std::unique_ptr<Switches> m_switches;
};

// The filter's share of a side: its time per iteration over the measured
// time per iteration.
void ReportShare(benchmark::State& state, double filterSeconds, Clock::duration loop) {
  const double perIteration = std::chrono::duration<double>(loop).count() /
                              static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["filter_us"] = filterSeconds * 1e6;
  state.counters["filter_share"] = perIteration > 0 ? filterSeconds / perIteration : 0.0;
}

void Box(benchmark::State& state, bool library) {
  World world;
  if (!world.Make(state, library, kKinds, KernelPair())) return;
  world.SelectAll();
  state.counters["selected"] = world.context->NbSelected();
  const double filterSeconds = world.FilterSecondsPerPick([&] { world.SelectAll(); });
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    world.SelectAll();
    benchmark::ClobberMemory();
  }
  ReportShare(state, filterSeconds, Clock::now() - start);
}

void BM_ViewerBox(benchmark::State& state) { Box(state, true); }
void BM_ViewerBox_Baseline(benchmark::State& state) { Box(state, false); }

// The grid the cursor hovers over: 32 x 24 points across the view.
void HoverGrid(const World& world, std::size_t* detected) {
  const Handle(V3d_View)& view = TheScreen().view;
  for (int j = 0; j < 24; ++j) {
    for (int i = 0; i < 32; ++i) {
      world.context->MoveTo(10 + i * (kWidth - 20) / 31, 10 + j * (kHeight - 20) / 23, view, false);
      *detected += world.context->HasDetected() ? 1 : 0;
    }
  }
}

void Hover(benchmark::State& state, bool library) {
  World world;
  if (!world.Make(state, library, kKinds, KernelPair())) return;
  std::size_t detected = 0;
  HoverGrid(world, &detected);
  state.counters["detected"] = static_cast<double>(detected);
  const double filterSeconds = world.FilterSecondsPerPick([&] {
    std::size_t unused = 0;
    HoverGrid(world, &unused);
  });
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    HoverGrid(world, &detected);
    benchmark::DoNotOptimize(detected);
  }
  ReportShare(state, filterSeconds, Clock::now() - start);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 32 * 24);
}

void BM_ViewerHover(benchmark::State& state) { Hover(state, true); }
void BM_ViewerHover_Baseline(benchmark::State& state) { Hover(state, false); }

// IsOk on every owner of the model's faces and edges, per owner.
void AskEveryOwner(benchmark::State& state, bool library, const std::vector<int>& kinds,
                   Handle(SelectMgr_Filter) kernel) {
  World world;
  if (!world.Make(state, library, kinds, kernel)) return;
  const SelectMgr_Filter& filter = *world.active;
  for (auto _ : state) {
    std::size_t accepted = 0;
    for (const Handle(SelectMgr_EntityOwner) & owner : world.owners) accepted += filter.IsOk(owner) ? 1 : 0;
    benchmark::DoNotOptimize(accepted);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(world.owners.size()));
}

void BM_ViewerFilter(benchmark::State& state) { AskEveryOwner(state, true, kKinds, KernelPair()); }
void BM_ViewerFilter_Baseline(benchmark::State& state) { AskEveryOwner(state, false, kKinds, KernelPair()); }
void BM_ViewerFilterKernelBox(benchmark::State& state) { AskEveryOwner(state, true, kBoxKinds, KernelBoxFilter()); }
void BM_ViewerFilterKernelBox_Baseline(benchmark::State& state) {
  AskEveryOwner(state, false, kBoxKinds, KernelBoxFilter());
}

// A switch flip (the planar faces' item off, then on again, alternately)
// followed by one hover at the middle of the view: the flip, the rebuild of
// the filter's view and the detection. The baseline hovers there alone.
void FlipHover(benchmark::State& state, bool flip) {
  World world;
  if (!world.Make(state, true, kKinds, KernelPair())) return;
  const Handle(V3d_View)& view = TheScreen().view;
  const KVR::UString item("pick-planar-face");
  bool on = true;
  std::size_t detected = 0;
  const std::uint64_t rebuildsBefore = world.filter->ViewRebuildCount();
  for (auto _ : state) {
    if (flip) {
      on = !on;
      if (on) {
        FilterItem::AddEnabledItem(item);
      } else {
        FilterItem::RemoveEnabledItem(item);
      }
    }
    world.context->MoveTo(kWidth / 2, kHeight / 2, view, false);
    detected += world.context->HasDetected() ? 1 : 0;
  }
  benchmark::DoNotOptimize(detected);
  state.counters["rebuilds_per_iter"] = static_cast<double>(world.filter->ViewRebuildCount() - rebuildsBefore) /
                                        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

void BM_ViewerFlipHover(benchmark::State& state) { FlipHover(state, true); }
void BM_ViewerFlipHover_Baseline(benchmark::State& state) { FlipHover(state, false); }

BENCHMARK(BM_ViewerBox)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewerBox_Baseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewerHover)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewerHover_Baseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewerFilter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewerFilter_Baseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewerFilterKernelBox)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewerFilterKernelBox_Baseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewerFlipHover)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewerFlipHover_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace
