// The library on the kernel platform: a box selection over every face and
// edge of a large assembly through the pick view, against the kernel's own
// selection filters asked about each candidate's owner; loading and
// classifying that assembly; and building the pick view on the kernel's
// class tree.
//
// The assembly places one plate many times. The plate has faces of every
// kind the kernel's face filters tell apart (planes, cylinders, cones, a
// sphere, a torus, a surface of revolution) and some they do not (a surface
// of extrusion), and edges that are lines, circles and other curves, so that
// both sides accept some candidates and refuse others. It is written once
// per process as a STEP file in the temporary directory and read back
// through Model::Load, as a host reads its files.
#include <benchmark/benchmark.h>
#include <kvr/KernelModel.h>
#include <varnok/varnok.h>

#include "KernelBench.h"
#include "ReaderModes.h"

#include <BRepAdaptor_Curve.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepPrimAPI_MakeRevol.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <GeomAPI_PointsToBSpline.hxx>
#include <Geom_BSplineCurve.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <SelectMgr_OrFilter.hxx>
#include <Standard_Failure.hxx>
#include <StdSelect_BRepOwner.hxx>
#include <StdSelect_EdgeFilter.hxx>
#include <StdSelect_FaceFilter.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Ax2.hxx>
#include <gp_Trsf.hxx>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace K = KVR::Kernel;
using KVR::Memory::CppMemory;
using KVR::SEL::FilterElement;
using KVR::SEL::FilterGroup;
using KVR::SEL::FilterItem;
using KVR::SEL::ObjectClassFE;
using KVR::SEL::PickView;
using varnok_bench::kBoxKinds;
using varnok_bench::KernelBoxFilter;
using varnok_bench::kRealAssembly;
using varnok_bench::RegistriesEmpty;
using varnok_bench::SilenceKernel;
using Verdict = KVR::SEL::PickCheck::Verdict;

// The box selection covers at least this many face and edge occurrences.
constexpr std::size_t kMinCandidates = 100'000;
// Instances per row of the assembly.
constexpr int kColumns = 40;

// The plate: 120 x 60 x 20 with rounded vertical edges (cylinders), four
// countersunk through holes (cylinders, cones), a spherical dimple ringed by
// a toroidal groove, a knob turned from a spline profile (a surface of
// revolution) and a notch swept from a spline profile (a surface of
// extrusion, which no face filter accepts).
TopoDS_Shape MakePlate() {
  const TopoDS_Shape block = BRepPrimAPI_MakeBox(120.0, 60.0, 20.0).Shape();
  BRepFilletAPI_MakeFillet round(block);
  for (TopExp_Explorer e(block, TopAbs_EDGE); e.More(); e.Next()) {
    const BRepAdaptor_Curve curve(TopoDS::Edge(e.Current()));
    if (curve.GetType() == GeomAbs_Line && curve.Line().Direction().IsParallel(gp::DZ(), 1e-9)) {
      round.Add(6.0, TopoDS::Edge(e.Current()));
    }
  }
  TopoDS_Shape plate = round.Shape();
  const double holes[4][2] = {{15, 15}, {105, 15}, {15, 45}, {105, 45}};
  for (const auto& h : holes) {
    const gp_Ax2 bore(gp_Pnt(h[0], h[1], -1.0), gp::DZ());
    plate = BRepAlgoAPI_Cut(plate, BRepPrimAPI_MakeCylinder(bore, 4.0, 22.0).Shape()).Shape();
    const gp_Ax2 sink(gp_Pnt(h[0], h[1], 17.0), gp::DZ());
    plate = BRepAlgoAPI_Cut(plate, BRepPrimAPI_MakeCone(sink, 4.0, 7.5, 3.5).Shape()).Shape();
  }
  plate = BRepAlgoAPI_Cut(plate, BRepPrimAPI_MakeSphere(gp_Pnt(40, 30, 26), 8.0).Shape()).Shape();
  const gp_Ax2 ring(gp_Pnt(40, 30, 20), gp::DZ());
  plate = BRepAlgoAPI_Cut(plate, BRepPrimAPI_MakeTorus(ring, 12.0, 2.0).Shape()).Shape();

  // A closed profile of two lines and a spline through `points`, from its
  // first point back to `corner`.
  const auto profile = [](const TColgp_Array1OfPnt& points, const gp_Pnt& corner) {
    const Handle(Geom_BSplineCurve) side = GeomAPI_PointsToBSpline(points).Curve();
    BRepBuilderAPI_MakeWire wire;
    wire.Add(BRepBuilderAPI_MakeEdge(corner, points.First()).Edge());
    wire.Add(BRepBuilderAPI_MakeEdge(side).Edge());
    wire.Add(BRepBuilderAPI_MakeEdge(points.Last(), corner).Edge());
    return BRepBuilderAPI_MakeFace(wire.Wire()).Face();
  };
  TColgp_Array1OfPnt knob(1, 4);
  knob(1) = gp_Pnt(91, 30, 20);
  knob(2) = gp_Pnt(89, 30, 26);
  knob(3) = gp_Pnt(87.5, 30, 30);
  knob(4) = gp_Pnt(85, 30, 32);
  const gp_Ax1 knobAxis(gp_Pnt(85, 30, 0), gp::DZ());
  plate = BRepAlgoAPI_Fuse(plate, BRepPrimAPI_MakeRevol(profile(knob, gp_Pnt(85, 30, 20)), knobAxis).Shape()).Shape();
  TColgp_Array1OfPnt notch(1, 3);
  notch(1) = gp_Pnt(60, -1, 21);
  notch(2) = gp_Pnt(64, 5, 21);
  notch(3) = gp_Pnt(70, -1, 21);
  const TopoDS_Shape cutter = BRepPrimAPI_MakePrism(profile(notch, gp_Pnt(65, -1, 21)), gp_Vec(0, 0, -8)).Shape();
  return BRepAlgoAPI_Cut(plate, cutter).Shape();
}

std::size_t FacesAndEdges(const TopoDS_Shape& shape) {
  TopTools_IndexedMapOfShape faces;
  TopTools_IndexedMapOfShape edges;
  TopExp::MapShapes(shape, TopAbs_FACE, faces);
  TopExp::MapShapes(shape, TopAbs_EDGE, edges);
  return static_cast<std::size_t>(faces.Extent() + edges.Extent());
}

// The assembly files. The rack: the plate placed in rows of kColumns, as
// many times as kMinCandidates face and edge occurrences need. The nest:
// kNestLevels levels of ten shared sub-assemblies over the plate, each level
// placing the one below ten times. Written on first use and removed at exit;
// empty `path` when the kernel failed to make one.
constexpr int kNestLevels = 5;

struct AssemblyFile {
  enum Kind { kRack, kNest };
  std::string path;
  std::string error;
  int instances = 0;

  explicit AssemblyFile(Kind kind) {
    SilenceKernel();
    try {
      Write(kind);
    } catch (const Standard_Failure& failure) {
      path.clear();
      error = std::string("the kernel failed to make the assembly: ") + failure.GetMessageString();
    }
  }
  ~AssemblyFile() {
    if (!path.empty()) std::remove(path.c_str());
  }
  AssemblyFile(const AssemblyFile&) = delete;
  AssemblyFile& operator=(const AssemblyFile&) = delete;

  static const AssemblyFile& Get(Kind kind = kRack) {
    if (kind == kNest) {
      static const AssemblyFile nest(kNest);
      return nest;
    }
    static const AssemblyFile rack(kRack);
    return rack;
  }

 private:
  static TopLoc_Location Shift(double x, double y) {
    gp_Trsf place;
    place.SetTranslation(gp_Vec(x, y, 0.0));
    return TopLoc_Location(place);
  }

  void Write(Kind kind) {
    const TopoDS_Shape plate = MakePlate();
    const Handle(XCAFApp_Application) app = XCAFApp_Application::GetApplication();
    Handle(TDocStd_Document) doc;
    app->NewDocument("MDTV-XCAF", doc);
    const Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(doc->Main());
    const TDF_Label part = shapes->AddShape(plate, Standard_False);
    TDataStd_Name::Set(part, "plate");
    if (kind == kRack) {
      const std::size_t perPlate = FacesAndEdges(plate);
      instances = static_cast<int>((kMinCandidates + perPlate - 1) / perPlate);
      const TDF_Label rack = shapes->NewShape();
      TDataStd_Name::Set(rack, "rack");
      for (int i = 0; i < instances; ++i) {
        shapes->AddComponent(rack, part, Shift(140.0 * (i % kColumns), 80.0 * (i / kColumns)));
      }
    } else {
      instances = 1;
      TDF_Label below = part;
      for (int level = 1; level <= kNestLevels; ++level) {
        const TDF_Label nest = shapes->NewShape();
        TDataStd_Name::Set(nest, ("level" + std::to_string(level)).c_str());
        for (int i = 0; i < 10; ++i) shapes->AddComponent(nest, below, Shift(level % 2 ? 140.0 * i : 0, 80.0 * i));
        below = nest;
        instances *= 10;
      }
    }
    shapes->UpdateAssemblies();

    const std::string target =
        (std::filesystem::temp_directory_path() /
         ("varnok_kernel_bench_" + std::to_string(getpid()) + (kind == kRack ? "" : "_nest") + ".step"))
            .string();
    STEPCAFControl_Writer writer;
    const bool written = writer.Transfer(doc, STEPControl_AsIs) && writer.Write(target.c_str()) == IFSelect_RetDone;
    app->Close(doc);
    if (written) {
      path = target;
    } else {
      std::remove(target.c_str());
      error = "the kernel could not write the assembly to " + target;
    }
  }
};

// Loads an assembly file as the current model; false, with the case
// skipped, when the file is missing or the model refuses it.
bool LoadAssembly(benchmark::State& state, AssemblyFile::Kind kind = AssemblyFile::kRack) {
  const AssemblyFile& file = AssemblyFile::Get(kind);
  if (file.path.empty()) {
    state.SkipWithError(file.error.c_str());
    return false;
  }
  const K::LoadResult result = K::Model::Load(file.path.c_str());
  if (!result.ok) {
    state.SkipWithError(result.error.c_str());  // copied
    return false;
  }
  return true;
}

// The leaf classes of the kernel's tree, the ones a panel offers a switch
// for.
std::vector<int> LeafClasses() {
  std::vector<int> leaves = {K::kPart, K::kSolidBody, K::kSheetBody, K::kShell, K::kVertex};
  for (int c = K::kPlanarFace; c <= K::kOtherFace; ++c) leaves.push_back(c);
  for (int c = K::kLinearEdge; c <= K::kOtherEdge; ++c) leaves.push_back(c);
  return leaves;
}

// A filter panel on the kernel's classes, as a host sets one up by default:
// an object-class element and a leaf item for every leaf class (element id
// the class name, item id "pick-" and the name), and a group with an item of
// its own for the bodies, the faces and the edges. The leaf items of
// `enabled` (all of them when null) are enabled, the others and the groups'
// items not. Destroyed with the panel, the view of it released first.
class Panel {
 public:
  explicit Panel(const std::vector<int>* enabled) {
    const auto name = [](int c) { return std::string(K::ClassName(c)); };
    for (int c : LeafClasses()) {
      m_elements.push_back(std::make_unique<ObjectClassFE>(name(c).c_str(), c));
      AddItem("pick-" + name(c), name(c), enabled == nullptr || Contains(*enabled, c));
    }
    const struct {
      const char* id;
      int root;
    } groups[] = {{"bodies", K::kBody}, {"faces", K::kFace}, {"edges", K::kEdge}};
    for (const auto& g : groups) {
      auto group = std::make_unique<FilterGroup>(g.id);
      for (int c : LeafClasses()) {
        if (KVR::OM::IsSubClass(c, g.root)) group->AddElement(name(c).c_str());
      }
      m_elements.push_back(std::move(group));
      AddItem(std::string("pick-") + g.id, g.id, false);
    }
  }
  ~Panel() {
    PickView::ReleaseCurrent();
    m_items.clear();
    m_elements.clear();
  }
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

 private:
  static bool Contains(const std::vector<int>& classes, int c) {
    for (int x : classes) {
      if (x == c) return true;
    }
    return false;
  }
  void AddItem(const std::string& itemId, const std::string& elementId, bool on) {
    m_items.emplace_back(FilterItem::Create(itemId.c_str(), elementId.c_str(), elementId.c_str()));
    if (!on) FilterItem::RemoveEnabledItem(KVR::UString(itemId.c_str()));
  }

  std::vector<std::unique_ptr<FilterElement>> m_elements;
  std::vector<std::unique_ptr<FilterItem>> m_items;
};

// The candidates of the box selection: the occurrence of every face and edge
// of every instance, and for the kernel's side an owner of each with its
// placed shape, in the same order; the panel with the box kinds enabled.
class BoxWorld {
 public:
  std::vector<ObjectTag> tags;
  std::vector<Handle(SelectMgr_EntityOwner)> owners;
  Handle(SelectMgr_OrFilter) filter = KernelBoxFilter();

  // Loads the assembly and gathers the candidates; false, with the case
  // skipped, when that fails or when the view and the kernel's filters do
  // not accept the same candidates.
  bool Make(benchmark::State& state) {
    if (!RegistriesEmpty(state) || !LoadAssembly(state)) return false;
    for (const K::Instance& instance : K::Model::Instances()) {
      for (std::size_t e = 0; e < instance.entityCount; ++e) {
        const ObjectTag tag = instance.EntityTag(e);
        const int c = K::Model::ClassOf(tag);
        if (!KVR::OM::IsSubClass(c, K::kFace) && !KVR::OM::IsSubClass(c, K::kEdge)) continue;
        const TopoDS_Shape shape = K::Model::ShapeOf(tag);
        if (shape.IsNull()) {
          state.SkipWithError("an occurrence of a face or an edge has no shape");
          return false;
        }
        tags.push_back(tag);
        owners.push_back(new StdSelect_BRepOwner(shape));
      }
    }
    if (tags.size() < kMinCandidates) {
      state.SkipWithError("the assembly has too few face and edge occurrences");
      return false;
    }
    m_panel = std::make_unique<Panel>(&kBoxKinds);
    return Agree(state);
  }
  ~BoxWorld() {
    m_panel.reset();
    K::Model::Close();
  }

 private:
  // Each candidate is accepted by the view exactly when the kernel's filter
  // lets its owner through, and some are refused.
  bool Agree(benchmark::State& state) {
    std::vector<PickView::Answer> answers(tags.size());
    PickView::Current()->CheckBatch(tags.data(), tags.size(), answers.data());
    std::size_t accepted = 0;
    for (std::size_t i = 0; i < tags.size(); ++i) {
      const bool viewAccepts = answers[i].verdict == Verdict::Accepted;
      if (viewAccepts != static_cast<bool>(filter->IsOk(owners[i]))) {
        const std::string error = "the pick view and the kernel's filters disagree on " + K::Model::NameOf(tags[i]);
        state.SkipWithError(error.c_str());
        return false;
      }
      accepted += viewAccepts ? 1 : 0;
    }
    if (accepted == 0 || accepted == tags.size()) {
      state.SkipWithError("the candidates are all accepted or all refused");
      return false;
    }
    state.counters["candidates"] = static_cast<double>(tags.size());
    state.counters["accepted"] = static_cast<double>(accepted);
    return true;
  }

  std::unique_ptr<Panel> m_panel;
};

void CountObjects(benchmark::State& state, std::size_t perIteration) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(perIteration));
}

void BM_KernelBox(benchmark::State& state) {
  BoxWorld world;
  if (!world.Make(state)) return;
  const std::shared_ptr<const PickView> view = PickView::Current();
  std::vector<PickView::Answer> answers(world.tags.size());
  const std::uint64_t before = CppMemory::TotalAllocations();
  for (auto _ : state) {
    view->CheckBatch(world.tags.data(), world.tags.size(), answers.data());
    benchmark::DoNotOptimize(answers.data());
    benchmark::ClobberMemory();
  }
  state.counters["allocs_per_iter"] = static_cast<double>(CppMemory::TotalAllocations() - before) /
                                      static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  CountObjects(state, world.tags.size());
}

void BM_KernelBox_Baseline(benchmark::State& state) {
  BoxWorld world;
  if (!world.Make(state)) return;
  const SelectMgr_OrFilter& filter = *world.filter;
  for (auto _ : state) {
    std::size_t accepted = 0;
    for (const Handle(SelectMgr_EntityOwner) & owner : world.owners) accepted += filter.IsOk(owner) ? 1 : 0;
    benchmark::DoNotOptimize(accepted);
  }
  CountObjects(state, world.tags.size());
}

// The heap bytes in use by malloc, mapped blocks included. The kernel's
// memory manager hands its blocks to malloc unless MMGT_OPT chooses another
// allocator.
std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Loading the real assembly through the platform, with every check, and
// classifying its entities, in real time (the kernel reads on the loader's
// thread); closing the model before each load is not timed. The tags that answer, the time per tag and the heap that
// one load keeps (malloc's bytes in use after the load less those before it, everything the model and the kernel hold
// for it) per tag are reported.
void BM_KernelLoad(benchmark::State& state) {
  // A first load sets up what the kernel keeps for every later reader.
  if (const K::LoadResult first = K::Model::Load(kRealAssembly); !first.ok) {
    state.SkipWithError(first.error.c_str());
    return;
  }
  K::Model::Close();
  const std::size_t before = HeapInUse();
  K::Model::Load(kRealAssembly);
  const std::size_t after = HeapInUse();
  const std::size_t kept = after > before ? after - before : 0;
  const auto entities = static_cast<double>(K::Model::EntityCount());
  for (auto _ : state) {
    state.PauseTiming();
    K::Model::Close();
    state.ResumeTiming();
    const K::LoadResult result = K::Model::Load(kRealAssembly);
    if (!result.ok) {
      state.SkipWithError(result.error.c_str());
      break;
    }
  }
  K::Model::Close();
  const char* mmgt = std::getenv("MMGT_OPT");
  if (mmgt == nullptr || std::string(mmgt) == "0") {
    state.counters["heap_bytes_per_entity"] = static_cast<double>(kept) / entities;
  }
  state.counters["entities"] = entities;
}

// The kernel's own read of the same file: its document reader with the
// platform's settings (names and the assembly structure, the other modes
// off), the file's parse and transfer into a new document, which is closed
// afterwards untimed; no checks, no thread, no classification.
void BM_KernelLoad_Baseline(benchmark::State& state) {
  Handle(XCAFApp_Application) application = XCAFApp_Application::GetApplication();
  for (auto _ : state) {
    Handle(TDocStd_Document) document;
    application->NewDocument("MDTV-XCAF", document);
    STEPCAFControl_Reader reader;
    K::detail::SetReaderModes(reader);
    const bool read = reader.ReadFile(kRealAssembly) == IFSelect_RetDone && reader.Transfer(document);
    state.PauseTiming();
    application->Close(document);
    state.ResumeTiming();
    if (!read) {
      state.SkipWithError("the kernel could not read the real assembly");
      break;
    }
  }
}

// What a load keeps, per placed instance and per entity of the parts: the
// heap that one load keeps (as in BM_KernelLoad) over the number of
// instances, and over the number of part entities (each figure charges all of
// it to one kind). The rack places the plate side by side; the nest places it
// through kNestLevels levels of shared sub-assemblies, 10^kNestLevels times
// from a file little larger than the plate's. Timed per load.
void LoadMemory(benchmark::State& state, AssemblyFile::Kind kind) {
  if (!LoadAssembly(state, kind)) return;
  K::Model::Close();
  std::size_t kept = 0;
  for (auto _ : state) {
    state.PauseTiming();
    K::Model::Close();
    const std::size_t before = HeapInUse();
    state.ResumeTiming();
    if (!LoadAssembly(state, kind)) return;
    state.PauseTiming();
    const std::size_t after = HeapInUse();
    kept = after > before ? after - before : 0;
    state.ResumeTiming();
  }
  std::size_t partEntities = 0;
  for (const K::Part& part : K::Model::Parts()) partEntities += part.entityCount;
  const auto instances = static_cast<double>(K::Model::Instances().size());
  K::Model::Close();
  const char* mmgt = std::getenv("MMGT_OPT");
  if (mmgt == nullptr || std::string(mmgt) == "0") {
    state.counters["heap_bytes"] = static_cast<double>(kept);
    state.counters["bytes_per_instance"] = static_cast<double>(kept) / instances;
    state.counters["bytes_per_part_entity"] = static_cast<double>(kept) / static_cast<double>(partEntities);
  }
  state.counters["instances"] = instances;
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(AssemblyFile::Get(kind).path));
}

// Argument 0: the rack; 1: the nest.
void BM_KernelLoadMemory(benchmark::State& state) {
  const bool nest = state.range(0) != 0;
  state.SetLabel(nest ? "nest" : "rack");
  LoadMemory(state, nest ? AssemblyFile::kNest : AssemblyFile::kRack);
}

// Building the pick view of the default panel (every leaf item enabled) on
// the kernel's class tree: with the class answers kept from the build
// before, and (`cold`) with them dropped first, so that the class tree is
// asked about every class number again. The view's bytes are reported.
void ViewBuild(benchmark::State& state, bool cold) {
  if (!RegistriesEmpty(state)) return;
  const Panel panel(nullptr);
  state.counters["view_bytes"] = static_cast<double>(PickView::Build()->GetByteSize());
  for (auto _ : state) {
    if (cold) PickView::AdvanceChangeNumber();
    benchmark::DoNotOptimize(PickView::Build());
  }
}

void BM_KernelViewBuild(benchmark::State& state) { ViewBuild(state, false); }
void BM_KernelViewBuildCold(benchmark::State& state) { ViewBuild(state, true); }

BENCHMARK(BM_KernelBox)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KernelBox_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KernelLoad)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KernelLoad_Baseline)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KernelLoadMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KernelViewBuild)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KernelViewBuildCold)->Unit(benchmark::kMicrosecond);

}  // namespace
