// The library's filter in a real view of the kernel: hovering, box selection
// and the answers for owners outside the model, on STEP files written here
// through the kernel and on a real assembly of tests/support/data. The view
// is an X window of the kernel's OpenGL driver; CTest runs these tests under
// xvfb-run. Without a display they are skipped, with the reason.
#include <gtest/gtest.h>

#include <AIS_InteractiveContext.hxx>
#include <AIS_Shape.hxx>
#include <Aspect_DisplayConnection.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepClass_FaceClassifier.hxx>
#include <BRepLProp_SLProps.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <OpenGl_GraphicDriver.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <STEPControl_Writer.hxx>
#include <Standard_Failure.hxx>
#include <StdSelect_BRepOwner.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopoDS.hxx>
#include <V3d_View.hxx>
#include <V3d_Viewer.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <Xw_Window.hxx>
#include <gp_Trsf.hxx>

#include <kvr/KernelModel.h>
#include <kvr/ViewerFilter.h>
#include <varnok/varnok.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace K = KVR::Kernel;
using K::Instance;
using K::Model;
using K::Part;
using K::ViewerFilter;
using K::ViewerModes;
using KVR::SEL::FilterElement;
using KVR::SEL::FilterItem;
using KVR::SEL::ObjectClassFE;
using KVR::SEL::PickCheck;
using Verdict = PickCheck::Verdict;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

TopLoc_Location Shift(double x, double y, double z) {
  gp_Trsf trsf;
  trsf.SetTranslation(gp_Vec(x, y, z));
  return TopLoc_Location(trsf);
}

TopoDS_Shape Box() { return BRepPrimAPI_MakeBox(10.0, 20.0, 30.0).Shape(); }

void WriteShape(const TopoDS_Shape& shape, const fs::path& path) {
  STEPControl_Writer writer;
  ASSERT_EQ(writer.Transfer(shape, STEPControl_AsIs), IFSelect_RetDone);
  ASSERT_EQ(writer.Write(path.c_str()), IFSelect_RetDone);
}

// Two boxes placed side by side by an assembly "pair".
void WritePair(const fs::path& path) {
  Handle(TDocStd_Document) document;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  Handle(XCAFDoc_ShapeTool) tool = XCAFDoc_DocumentTool::ShapeTool(document->Main());
  const TDF_Label box = tool->AddShape(Box(), false);
  TDataStd_Name::Set(box, "box");
  const TDF_Label pair = tool->NewShape();
  TDataStd_Name::Set(pair, "pair");
  tool->AddComponent(pair, box, Shift(0, 0, 0));
  tool->AddComponent(pair, box, Shift(0, 40, 0));
  tool->UpdateAssemblies();
  STEPCAFControl_Writer writer;
  ASSERT_TRUE(writer.Transfer(document, STEPControl_AsIs));
  ASSERT_EQ(writer.Write(path.c_str()), IFSelect_RetDone);
  XCAFApp_Application::GetApplication()->Close(document);
}

// The leaf classes of the kernel's tree.
std::vector<int> LeafClasses() {
  std::vector<int> leaves = {K::kPart, K::kSolidBody, K::kSheetBody, K::kShell, K::kVertex};
  for (int c = K::kPlanarFace; c <= K::kOtherFace; ++c) leaves.push_back(c);
  for (int c = K::kLinearEdge; c <= K::kOtherEdge; ++c) leaves.push_back(c);
  return leaves;
}

// A switch per leaf class: an object-class element and an item "pick-<class>"
// standing for it, all on at first.
class Switches {
 public:
  Switches() {
    for (int c : LeafClasses()) {
      const std::string name = K::ClassName(c);
      m_elements.push_back(std::make_unique<ObjectClassFE>(name.c_str(), c));
      m_items.emplace_back(FilterItem::Create(("pick-" + name).c_str(), name.c_str(), name.c_str()));
    }
  }
  ~Switches() {
    KVR::SEL::PickView::ReleaseCurrent();
    m_items.clear();
    m_elements.clear();
  }
  Switches(const Switches&) = delete;
  Switches& operator=(const Switches&) = delete;

  void Set(int objectClass, bool on) {
    const std::string id = std::string("pick-") + K::ClassName(objectClass);
    if (on) {
      FilterItem::AddEnabledItem(KVR::UString(id.c_str()));
    } else {
      FilterItem::RemoveEnabledItem(KVR::UString(id.c_str()));
    }
  }
  // Only the classes of `on` enabled.
  void Only(const std::vector<int>& on) {
    for (int c : LeafClasses()) Set(c, std::find(on.begin(), on.end(), c) != on.end());
  }

 private:
  std::vector<std::unique_ptr<FilterElement>> m_elements;
  std::vector<std::unique_ptr<FilterItem>> m_items;
};

// A point inside a (placed) face, at the middle of its parameters; none when
// that is outside the face.
std::optional<gp_Pnt> InsidePoint(const TopoDS_Face& face) {
  double u0 = 0, u1 = 0, v0 = 0, v1 = 0;
  BRepTools::UVBounds(face, u0, u1, v0, v1);
  const gp_Pnt2d uv((u0 + u1) / 2, (v0 + v1) / 2);
  BRepClass_FaceClassifier classifier(face, uv, 1e-7);
  if (classifier.State() != TopAbs_IN) return std::nullopt;
  return BRepAdaptor_Surface(face).Value(uv.X(), uv.Y());
}

// The face's outward normal at `p`'s parameters' middle.
gp_Dir OutwardNormal(const TopoDS_Face& face) {
  double u0 = 0, u1 = 0, v0 = 0, v1 = 0;
  BRepTools::UVBounds(face, u0, u1, v0, v1);
  BRepAdaptor_Surface surface(face);
  BRepLProp_SLProps props(surface, (u0 + u1) / 2, (v0 + v1) / 2, 1, 1e-7);
  gp_Dir normal = props.Normal();
  if (face.Orientation() == TopAbs_REVERSED) normal.Reverse();
  return normal;
}

// The display and the view, made once per process: an X window of the
// kernel's OpenGL driver. Left null, with the reason, when there is no
// display to open.
struct Screen {
  Handle(Aspect_DisplayConnection) display;
  Handle(OpenGl_GraphicDriver) driver;
  Handle(V3d_Viewer) viewer;
  Handle(Xw_Window) window;
  Handle(V3d_View) view;
};

class ViewerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Message::DefaultMessenger()->ChangePrinters().Clear();
    dir = fs::temp_directory_path() / ("varnok-viewer-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    WriteShape(Box(), dir / "box.step");
    WriteShape(BRepPrimAPI_MakeSphere(8.0).Shape(), dir / "sphere.step");
    WritePair(dir / "pair.step");
    OpenScreen();
    if (screen == nullptr) std::fprintf(stderr, "The viewer tests are skipped: %s\n", skipReason.c_str());
  }
  // The screen is kept to the process's end, as a host keeps its display:
  // closing the kernel's OpenGL driver leaves blocks of the X and OpenGL
  // libraries behind that the leak checker would report as ours.
  static void TearDownTestSuite() { fs::remove_all(dir); }

  static void OpenScreen() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
      skipReason = "no X display (DISPLAY is not set; CTest runs these tests under xvfb-run)";
      return;
    }
    try {
      auto s = std::make_unique<Screen>();  // kept: see TearDownTestSuite
      s->display = new Aspect_DisplayConnection();
      s->driver = new OpenGl_GraphicDriver(s->display, false);
      s->viewer = new V3d_Viewer(s->driver);
      s->viewer->SetDefaultLights();
      s->viewer->SetLightOn();
      s->window = new Xw_Window(s->display, "varnok viewer test", 0, 0, kWidth, kHeight);
      s->view = s->viewer->CreateView();
      s->view->SetWindow(s->window);
      s->window->Map();
      s->view->SetProj(V3d_XposYnegZpos);
      screen = s.release();
    } catch (const Standard_Failure& failure) {
      skipReason = std::string("the display cannot be opened: ") + failure.GetMessageString();
    }
  }

  void SetUp() override {
    if (screen == nullptr) GTEST_SKIP() << skipReason;
    context = new AIS_InteractiveContext(screen->viewer);
    context->SetAutomaticHilight(false);
  }
  void TearDown() override {
    if (!context.IsNull()) {
      context->RemoveAll(false);
      context->RemoveFilters();
      context.Nullify();
    }
    filter.Nullify();
    Model::Close();
  }

  // Loads `path`, displays it with `modes` and fits the view to it.
  void Show(const fs::path& path, const ViewerModes& modes = {}) {
    const K::LoadResult result = Model::Load(path.c_str());
    ASSERT_TRUE(result.ok) << result.error;
    filter = ViewerFilter::Display(context, modes);
    screen->view->FitAll(0.05, false);
    screen->view->Redraw();
  }

  // The pixel `p` projects to.
  static std::pair<int, int> Pixel(const gp_Pnt& p) {
    int x = 0;
    int y = 0;
    screen->view->Convert(p.X(), p.Y(), p.Z(), x, y);
    return {x, y};
  }

  // The tag detected by hovering at `p`; 0 for nothing or no model owner.
  ObjectTag Hover(const gp_Pnt& p) {
    const auto [x, y] = Pixel(p);
    context->MoveTo(x, y, screen->view, false);
    return filter->DetectedTag(context);
  }

  // Every placed face of the model: (tag, shape), instances' when there are
  // any, else the parts'.
  static std::vector<std::pair<ObjectTag, TopoDS_Face>> PlacedFaces() {
    std::vector<std::pair<ObjectTag, TopoDS_Face>> faces;
    const auto add = [&](ObjectTag tag) {
      if (KVR::OM::IsSubClass(Model::ClassOf(tag), K::kFace))
        faces.emplace_back(tag, TopoDS::Face(Model::ShapeOf(tag)));
    };
    if (Model::Instances().empty()) {
      for (const Part& part : Model::Parts())
        for (std::size_t e = 0; e < part.entityCount; ++e) add(part.EntityTag(e));
    } else {
      for (const Instance& instance : Model::Instances())
        for (std::size_t e = 0; e < instance.entityCount; ++e) add(instance.EntityTag(e));
    }
    return faces;
  }

  static bool Accepted(ObjectTag tag) { return PickCheck::Check(tag).verdict == Verdict::Accepted; }

  static inline Screen* screen = nullptr;
  static inline std::string skipReason;
  static inline fs::path dir;
  Handle(AIS_InteractiveContext) context;
  Handle(ViewerFilter) filter;
};

const fs::path kAssembly = fs::path(VARNOK_TEST_DATA) / "as1-oc-214.stp";

// On a box in an axonometric view, the centre of each face turned towards
// the eye detects that face while its kind is on; with it off, nothing of the
// model or an entity the switches accept (an edge, a vertex); on again, the
// face. Each flip is seen by the next hover with nothing refreshed.
TEST_F(ViewerTest, HoveringAFaceObeysItsSwitch) {
  Switches switches;
  Show(dir / "box.step");
  const gp_Dir toEye = screen->view->Camera()->Direction().Reversed();
  int seen = 0;
  for (const auto& [tag, face] : PlacedFaces()) {
    if (OutwardNormal(face).Dot(toEye) < 0.2) continue;
    SCOPED_TRACE(Model::NameOf(tag));
    const std::optional<gp_Pnt> centre = InsidePoint(face);
    ASSERT_TRUE(centre);
    ++seen;
    switches.Set(K::kPlanarFace, true);
    EXPECT_EQ(Hover(*centre), tag);
    switches.Set(K::kPlanarFace, false);
    const ObjectTag off = Hover(*centre);
    EXPECT_NE(off, tag);
    if (off != 0) {
      EXPECT_TRUE(Accepted(off)) << Model::NameOf(off);
    }
    switches.Only({});
    EXPECT_EQ(Hover(*centre), 0u);
    EXPECT_FALSE(context->HasDetected());
    switches.Only({K::kPlanarFace});
    EXPECT_EQ(Hover(*centre), tag);
  }
  EXPECT_EQ(seen, 3);  // an axonometric view shows three faces of a box
  EXPECT_GE(filter->ViewRebuildCount(), 4u);
  EXPECT_EQ(filter->LastErrorCount(), 0u);
}

// On the real assembly: wherever the centre of a face detects that face with
// every switch on, it detects, as the occurrence it is, something other than
// it once its kind is off, and only what the switches accept.
TEST_F(ViewerTest, HoveringARealAssemblyObeysTheSwitches) {
  Switches switches;
  Show(kAssembly);
  int hits = 0;
  int tried = 0;
  for (const auto& [tag, face] : PlacedFaces()) {
    const std::optional<gp_Pnt> centre = InsidePoint(face);
    if (!centre) continue;
    ++tried;
    switches.Only(LeafClasses());
    if (Hover(*centre) != tag) continue;  // hidden behind another entity
    SCOPED_TRACE(Model::NameOf(tag));
    ++hits;
    const PickCheck::Result result = PickCheck::Check(tag);
    EXPECT_NE(result.testedTag, tag);  // an occurrence, tested as its prototype
    EXPECT_EQ(Model::ClassOf(result.testedTag), Model::ClassOf(tag));
    const int kind = Model::ClassOf(tag);
    switches.Set(kind, false);
    const ObjectTag off = Hover(*centre);
    EXPECT_NE(off, tag);
    if (off != 0) {
      EXPECT_TRUE(Accepted(off)) << Model::NameOf(off);
      EXPECT_NE(Model::ClassOf(off), kind);
    }
  }
  EXPECT_GT(tried, 50);
  EXPECT_GE(hits, 10);
}

// A part placed twice: the same face of each instance is detected as that
// instance's occurrence, never as the part's entity, and the presentation of
// each tag is its instance's.
TEST_F(ViewerTest, OccurrencesAreDetectedAsTheirOwnTags) {
  Switches switches;
  Show(dir / "pair.step");
  ASSERT_EQ(Model::Instances().size(), 2u);
  ASSERT_EQ(filter->Presentations().size(), 2u);
  const gp_Dir toEye = screen->view->Camera()->Direction().Reversed();
  const Part& part = Model::Parts().front();
  int compared = 0;
  for (std::size_t e = 0; e < part.entityCount; ++e) {
    if (Model::ClassOf(part.EntityTag(e)) != K::kPlanarFace) continue;
    std::vector<ObjectTag> found;
    for (std::size_t i = 0; i < 2; ++i) {
      const Instance instance = Model::Instances()[i];
      const TopoDS_Face face = TopoDS::Face(Model::ShapeOf(instance.EntityTag(e)));
      if (OutwardNormal(face).Dot(toEye) < 0.2) break;
      // A face between the boxes is hidden by the other box on one side.
      const ObjectTag hovered = Hover(*InsidePoint(face));
      if (hovered != instance.EntityTag(e)) break;
      EXPECT_EQ(filter->PresentationOf(hovered), filter->Presentations()[i]);
      EXPECT_EQ(PickCheck::Check(hovered).testedTag, part.EntityTag(e));
      found.push_back(hovered);
    }
    if (found.size() == 2) {
      EXPECT_NE(found[0], found[1]);
      ++compared;
    }
  }
  EXPECT_GE(compared, 2);
  EXPECT_TRUE(filter->PresentationOf(part.EntityTag(0)).IsNull());  // the part itself is not displayed
}

// OwnerOf leads from a tag back to the owner a detection finds: for every
// entity of each instance of the pair, in the modes that are active, and for
// the instances' own tags once the whole shape's mode is; none for a tag of
// no presentation or a mode never activated.
TEST_F(ViewerTest, OwnerOfLeadsBackToTheDetectedOwner) {
  Switches switches;
  for (const bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "whole shapes selectable" : "sub-shapes only");
    ViewerModes modes;
    modes.wholeShape = whole;
    modes.vertices = false;
    Show(dir / "pair.step", modes);
    int hovered = 0;
    for (const auto& [tag, face] : PlacedFaces()) {
      const std::optional<gp_Pnt> centre = InsidePoint(face);
      if (!centre || Hover(*centre) != tag) continue;  // turned away, or hidden
      ++hovered;
      EXPECT_EQ(filter->OwnerOf(tag), context->DetectedOwner());
    }
    EXPECT_GE(hovered, 3);
    for (std::size_t i = 0; i < Model::Instances().size(); ++i) {
      const Instance instance = Model::Instances()[i];
      const Handle(SelectMgr_EntityOwner) own = filter->OwnerOf(instance.tag);
      EXPECT_EQ(own.IsNull(), !whole);
      if (!own.IsNull()) {
        EXPECT_EQ(filter->TagOf(own), instance.tag);
      }
      for (std::size_t e = 0; e < instance.entityCount; ++e) {
        const ObjectTag tag = instance.EntityTag(e);
        const Handle(SelectMgr_EntityOwner) owner = filter->OwnerOf(tag);
        const bool vertex = Model::ShapeOf(tag).ShapeType() == TopAbs_VERTEX;
        const bool shell = Model::ShapeOf(tag).ShapeType() == TopAbs_SHELL;
        ASSERT_EQ(owner.IsNull(), vertex || shell) << Model::NameOf(tag);
        if (owner.IsNull()) continue;
        EXPECT_EQ(filter->TagOf(owner), tag) << Model::NameOf(tag);
        EXPECT_EQ(owner->Selectable(), filter->Presentations()[i]);
      }
    }
    const Part& part = Model::Parts().front();
    EXPECT_TRUE(filter->OwnerOf(0).IsNull());
    EXPECT_TRUE(filter->OwnerOf(part.EntityTag(0)).IsNull());  // the part is not displayed
    filter->Erase(context);
  }
}

// What a box selection over the whole view must select: every entity with an
// owner in the active modes that the pick check accepts. (The kernel gives a
// degenerated edge, a sphere's pole, an owner too: a point.)
std::vector<ObjectTag> Expected(const ViewerModes& modes) {
  std::vector<ObjectTag> tags;
  const auto consider = [&](ObjectTag whole, std::size_t count) {
    if (modes.wholeShape && PickCheck::Check(whole).verdict == Verdict::Accepted) tags.push_back(whole);
    for (std::size_t e = 0; e < count; ++e) {
      const ObjectTag tag = whole + 1 + static_cast<ObjectTag>(e);
      const TopoDS_Shape shape = Model::ShapeOf(tag);
      bool owned = false;
      switch (shape.ShapeType()) {
        case TopAbs_SOLID:
          owned = modes.solids;
          break;
        case TopAbs_SHELL:
          owned = modes.shells;
          break;
        case TopAbs_FACE:
          owned = modes.faces;
          break;
        case TopAbs_EDGE:
          owned = modes.edges;
          break;
        case TopAbs_VERTEX:
          owned = modes.vertices;
          break;
        default:
          break;
      }
      if (owned && PickCheck::Check(tag).verdict == Verdict::Accepted) tags.push_back(tag);
    }
  };
  if (Model::Instances().empty()) {
    for (const Part& part : Model::Parts()) consider(part.tag, part.entityCount);
  } else {
    for (const Instance& instance : Model::Instances()) consider(instance.tag, instance.entityCount);
  }
  std::sort(tags.begin(), tags.end());
  return tags;
}

// A rectangle over the whole view selects exactly the owners that the pick
// check accepts, object by object, for several files, sets of switches and
// selection modes.
TEST_F(ViewerTest, BoxSelectionSelectsExactlyTheAcceptedEntities) {
  Switches switches;
  ViewerModes all;
  all.wholeShape = true;
  all.shells = true;
  const struct {
    const char* file;
    ViewerModes modes;
    std::vector<int> on;
  } cases[] = {
      {"sphere.step", {}, LeafClasses()},  // its poles are degenerated edges
      {"pair.step", {}, {K::kPlanarFace, K::kLinearEdge}},
      {"pair.step", all, {K::kPart, K::kShell, K::kVertex}},
      {"as1", {}, LeafClasses()},
      {"as1", {}, {K::kSolidBody, K::kCylindricalFace, K::kCircularEdge}},
      {"as1", all, {K::kPart, K::kShell, K::kPlanarFace}},
  };
  for (const auto& row : cases) {
    const std::string file = row.file;
    SCOPED_TRACE(file + " with " + std::to_string(row.on.size()) + " switches on");
    switches.Only(row.on);
    Show(file == "as1" ? kAssembly : dir / file, row.modes);
    context->SelectRectangle(Graphic3d_Vec2i(0, 0), Graphic3d_Vec2i(kWidth - 1, kHeight - 1), screen->view);
    std::vector<ObjectTag> selected = filter->SelectedTags(context);
    EXPECT_EQ(selected.size(), static_cast<std::size_t>(context->NbSelected()));  // every one is the model's
    std::sort(selected.begin(), selected.end());
    const std::vector<ObjectTag> expected = Expected(row.modes);
    EXPECT_FALSE(expected.empty());
    std::vector<ObjectTag> missing;
    std::vector<ObjectTag> extra;
    std::set_difference(expected.begin(), expected.end(), selected.begin(), selected.end(),
                        std::back_inserter(missing));
    std::set_difference(selected.begin(), selected.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    EXPECT_TRUE(missing.empty()) << missing.size() << " not selected, first " << Model::NameOf(missing.front());
    EXPECT_TRUE(extra.empty()) << extra.size() << " selected wrongly, first " << Model::NameOf(extra.front());
    context->ClearSelected(false);
    filter->Erase(context);
  }
}

// A host's filter that refuses everything.
class RefuseAll : public SelectMgr_Filter {
 public:
  Standard_Boolean IsOk(const Handle(SelectMgr_EntityOwner) &) const override { return Standard_False; }
};

// A host's own shape beside the model is accepted by default whatever the
// switches say, refused once the filter is told so; the library's filter
// combines with a host's filter as the context's filter type says.
TEST_F(ViewerTest, AHostsOwnShapesAreAnsweredAsDocumented) {
  Switches switches;
  switches.Only({});
  Show(dir / "box.step");
  Handle(AIS_Shape) host = new AIS_Shape(BRepPrimAPI_MakeBox(gp_Pnt(30, 0, 0), 10.0, 20.0, 30.0).Shape());
  context->Display(host, AIS_Shaded, 0, false);
  screen->view->FitAll(0.05, false);
  const gp_Pnt hostPoint(35, 10, 30);  // the centre of its top face
  const gp_Pnt modelPoint(5, 10, 30);  // the centre of the model's top face

  EXPECT_EQ(Hover(modelPoint), 0u);
  EXPECT_FALSE(context->HasDetected());
  EXPECT_EQ(Hover(hostPoint), 0u);
  ASSERT_TRUE(context->HasDetected());
  EXPECT_EQ(context->DetectedOwner()->Selectable(), host);
  EXPECT_FALSE(filter->IsModelOwner(context->DetectedOwner()));
  EXPECT_TRUE(filter->IsOk(context->DetectedOwner()));

  filter->SetForeignAnswer(false);
  Hover(hostPoint);
  EXPECT_FALSE(context->HasDetected());
  filter->SetForeignAnswer(true);

  // OR, the context's default: a host's filter that refuses does not stop
  // what the library accepts; AND: both must accept.
  switches.Only({K::kPlanarFace});
  const ObjectTag top = Hover(modelPoint);
  EXPECT_NE(top, 0u);
  context->AddFilter(new RefuseAll());
  EXPECT_EQ(Hover(modelPoint), top);
  context->SetFilterType(SelectMgr_FilterType_AND);
  EXPECT_EQ(Hover(modelPoint), 0u);
  EXPECT_FALSE(context->HasDetected());
}

// After another load (or a close) the filter answers no tag of its model:
// its owners have tag 0 and are refused; a new filter over the new model
// answers the new model's tags.
TEST_F(ViewerTest, AFilterOutlivingItsModelAnswersNoStaleTag) {
  Switches switches;
  Show(dir / "box.step");
  const gp_Pnt top(5, 10, 30);
  const ObjectTag first = Hover(top);
  ASSERT_NE(first, 0u);
  const Handle(SelectMgr_EntityOwner) owner = context->DetectedOwner();
  EXPECT_EQ(filter->TagOf(owner), first);
  EXPECT_TRUE(filter->ModelLoaded());

  for (bool reload : {true, false}) {
    SCOPED_TRACE(reload ? "reloaded" : "closed");
    if (reload) {
      ASSERT_TRUE(Model::Load((dir / "box.step").c_str()).ok);
    } else {
      Model::Close();
    }
    EXPECT_FALSE(filter->ModelLoaded());
    EXPECT_EQ(filter->TagOf(owner), 0u);
    EXPECT_FALSE(filter->IsOk(owner));
    EXPECT_EQ(Hover(top), 0u);
    EXPECT_FALSE(context->HasDetected());
  }

  const Handle(ViewerFilter) old = filter;
  old->Erase(context);
  Show(dir / "box.step");
  const ObjectTag again = Hover(top);
  EXPECT_GT(again, first);
  EXPECT_EQ(Model::NameOf(first), "");
  EXPECT_EQ(filter->TagOf(context->DetectedOwner()), again);
  EXPECT_EQ(old->TagOf(context->DetectedOwner()), 0u);  // not its presentation
}

// A host's element that throws while the view asks it: the owner is refused
// and the fault counted, and nothing escapes into the kernel's selection.
class Throwing : public FilterElement {
 public:
  explicit Throwing(const char* id) : FilterElement(id) {}
  bool IsObjectSupported(ObjectTag) override { throw std::runtime_error("host fault"); }
};

TEST_F(ViewerTest, AThrowingHostElementRefusesTheOwner) {
  Throwing element("throwing");
  std::unique_ptr<FilterItem> item(FilterItem::Create("pick-throwing", "throwing", "throwing"));
  Show(dir / "box.step");
  EXPECT_NO_THROW(Hover(gp_Pnt(5, 10, 30)));
  EXPECT_FALSE(context->HasDetected());
  EXPECT_GT(filter->LastErrorCount(), 0u);
  item.reset();
  KVR::SEL::PickView::ReleaseCurrent();
}

}  // namespace
