// The kernel platform on STEP files written through the kernel here (so every
// count is known), on the files of tests/support/data, and on hostile files.
#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <STEPControl_Writer.hxx>
#include <TCollection_ExtendedString.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Trsf.hxx>

#include <kvr/KernelModel.h>
#include <kvr/SystemServices.h>
#include <varnok/varnok.h>

namespace {

namespace fs = std::filesystem;
using KVR::Kernel::Instance;
using KVR::Kernel::Model;
using KVR::Kernel::Part;
using KVR::OM::ObjectRecord;
using KVR::SEL::FilterItem;
using KVR::SEL::ObjectClassFE;
using KVR::SEL::PickCheck;
using KVR::SEL::PickView;
using Verdict = PickCheck::Verdict;
namespace K = KVR::Kernel;

const ObjectRecord* RecordOf(ObjectTag tag) { return static_cast<const ObjectRecord*>(TAG_ask_pointer_of_tag(tag)); }

TopLoc_Location Shift(double x, double y, double z) {
  gp_Trsf trsf;
  trsf.SetTranslation(gp_Vec(x, y, z));
  return TopLoc_Location(trsf);
}

TopoDS_Shape Box() { return BRepPrimAPI_MakeBox(10.0, 20.0, 30.0).Shape(); }
TopoDS_Shape Cylinder() { return BRepPrimAPI_MakeCylinder(5.0, 12.0).Shape(); }

void WriteShape(const TopoDS_Shape& shape, const fs::path& path) {
  STEPControl_Writer writer;
  ASSERT_EQ(writer.Transfer(shape, STEPControl_AsIs), IFSelect_RetDone);
  ASSERT_EQ(writer.Write(path.c_str()), IFSelect_RetDone);
}

// An assembly document: `build` adds labels to the shape tool.
template <class Build>
void WriteAssembly(const fs::path& path, Build build) {
  Handle(TDocStd_Document) document;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  Handle(XCAFDoc_ShapeTool) tool = XCAFDoc_DocumentTool::ShapeTool(document->Main());
  build(*tool);
  tool->UpdateAssemblies();
  STEPCAFControl_Writer writer;
  writer.SetNameMode(true);
  ASSERT_TRUE(writer.Transfer(document, STEPControl_AsIs));
  ASSERT_EQ(writer.Write(path.c_str()), IFSelect_RetDone);
  XCAFApp_Application::GetApplication()->Close(document);
}

// Names the label; `name` is UTF-8.
TDF_Label Named(TDF_Label label, const char* name) {
  TDataStd_Name::Set(label, TCollection_ExtendedString(name, true));
  return label;
}

// The files every test reads, written once: a box, a cylinder, a box placed
// twice ("pair"), and that pair placed twice beside a cylinder ("top").
class KernelPlatformTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Message::DefaultMessenger()->ChangePrinters().Clear();  // the writer's reports
    dir = fs::temp_directory_path() / ("varnok-kernel-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    WriteShape(Box(), dir / "box.step");
    WriteShape(Cylinder(), dir / "cylinder.step");
    WriteAssembly(dir / "pair.step", [](XCAFDoc_ShapeTool& tool) {
      const TDF_Label box = Named(tool.AddShape(Box(), false), "box");
      const TDF_Label pair = Named(tool.NewShape(), "pair");
      tool.AddComponent(pair, box, Shift(0, 0, 0));
      tool.AddComponent(pair, box, Shift(0, 50, 0));
    });
    WriteAssembly(dir / "named.step", [](XCAFDoc_ShapeTool& tool) {
      const TDF_Label part = Named(tool.AddShape(Box(), false), "W\u00fcrfel \u00e9t\u00e9");
      tool.AddComponent(Named(tool.NewShape(), "Baugruppe \u00c4"), part, Shift(0, 0, 0));
    });
    WriteAssembly(dir / "nested.step", [](XCAFDoc_ShapeTool& tool) {
      const TDF_Label box = Named(tool.AddShape(Box(), false), "box");
      const TDF_Label cylinder = Named(tool.AddShape(Cylinder(), false), "cylinder");
      const TDF_Label pair = Named(tool.NewShape(), "pair");
      tool.AddComponent(pair, box, Shift(0, 0, 0));
      tool.AddComponent(pair, box, Shift(0, 50, 0));
      const TDF_Label top = Named(tool.NewShape(), "top");
      tool.AddComponent(top, pair, Shift(0, 0, 0));
      tool.AddComponent(top, pair, Shift(100, 0, 0));
      tool.AddComponent(top, cylinder, Shift(0, 0, 200));
    });
  }
  static void TearDownTestSuite() { fs::remove_all(dir); }
  void TearDown() override { Model::Close(); }

  static void Load(const fs::path& path) {
    const K::LoadResult result = Model::Load(path.c_str());
    ASSERT_TRUE(result.ok) << result.error;
  }

  // Every tag of the model: parts' first, then instances'.
  static std::vector<ObjectTag> AllTags() {
    std::vector<ObjectTag> tags;
    for (const Part& part : Model::Parts()) {
      tags.push_back(part.tag);
      for (std::size_t e = 0; e < part.entityCount; ++e) tags.push_back(part.EntityTag(e));
    }
    for (const Instance& instance : Model::Instances()) {
      tags.push_back(instance.tag);
      for (std::size_t e = 0; e < instance.entityCount; ++e) tags.push_back(instance.EntityTag(e));
    }
    return tags;
  }

  // Class name -> number of tags of a part (or of all parts when none given).
  static std::map<std::string, int> ClassCounts(const std::vector<ObjectTag>& tags) {
    std::map<std::string, int> counts;
    for (ObjectTag tag : tags) ++counts[K::ClassName(Model::ClassOf(tag))];
    return counts;
  }

  static std::vector<ObjectTag> PartTags(const Part& part) {
    std::vector<ObjectTag> tags{part.tag};
    for (std::size_t e = 0; e < part.entityCount; ++e) tags.push_back(part.EntityTag(e));
    return tags;
  }

  static fs::path dir;
};

fs::path KernelPlatformTest::dir;

TEST(KernelClassTree, NamesParentsAndSubclassesFollowTheTree) {
  struct Row {
    int objectClass;
    const char* name;
    int super;
  };
  const Row rows[] = {
      {K::kPart, "part", 0},
      {K::kBody, "body", 0},
      {K::kSolidBody, "solid-body", K::kBody},
      {K::kSheetBody, "sheet-body", K::kBody},
      {K::kShell, "shell", 0},
      {K::kFace, "face", 0},
      {K::kPlanarFace, "planar-face", K::kFace},
      {K::kCylindricalFace, "cylindrical-face", K::kFace},
      {K::kConicalFace, "conical-face", K::kFace},
      {K::kSphericalFace, "spherical-face", K::kFace},
      {K::kToroidalFace, "toroidal-face", K::kFace},
      {K::kBSplineFace, "bspline-face", K::kFace},
      {K::kBezierFace, "bezier-face", K::kFace},
      {K::kRevolutionFace, "revolution-face", K::kFace},
      {K::kExtrusionFace, "extrusion-face", K::kFace},
      {K::kOffsetFace, "offset-face", K::kFace},
      {K::kOtherFace, "other-face", K::kFace},
      {K::kEdge, "edge", 0},
      {K::kLinearEdge, "linear-edge", K::kEdge},
      {K::kCircularEdge, "circular-edge", K::kEdge},
      {K::kEllipticalEdge, "elliptical-edge", K::kEdge},
      {K::kHyperbolicEdge, "hyperbolic-edge", K::kEdge},
      {K::kParabolicEdge, "parabolic-edge", K::kEdge},
      {K::kBSplineEdge, "bspline-edge", K::kEdge},
      {K::kBezierEdge, "bezier-edge", K::kEdge},
      {K::kOffsetEdge, "offset-edge", K::kEdge},
      {K::kOtherEdge, "other-edge", K::kEdge},
      {K::kVertex, "vertex", 0},
  };
  std::map<int, int> superOf;
  for (const Row& row : rows) superOf[row.objectClass] = row.super;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NE(K::ClassName(row.objectClass), nullptr);
    EXPECT_STREQ(K::ClassName(row.objectClass), row.name);
    EXPECT_EQ(K::ClassByName(row.name), row.objectClass);
    EXPECT_EQ(K::SuperClass(row.objectClass), row.super);
  }
  // IsSubClass over every pair of numbers around the tree: true exactly for
  // a class and its parent (the tree is two levels deep), never for itself.
  for (int a = -2; a <= 64; ++a) {
    for (int b = -2; b <= 64; ++b) {
      const bool expected = superOf.count(a) && superOf[a] != 0 && superOf[a] == b;
      EXPECT_EQ(KVR::OM::IsSubClass(a, b), expected) << a << " under " << b;
    }
  }
  for (int number : {-1, 0, 6, 9, 27, 29, 40, 49, 51, 65535}) {
    EXPECT_EQ(K::ClassName(number), nullptr) << number;
    EXPECT_EQ(K::SuperClass(number), 0) << number;
  }
  EXPECT_EQ(K::ClassByName("Planar-Face"), 0);
  EXPECT_EQ(K::ClassByName(""), 0);
}

// A part file: one part and no instance; the counts of the primitives.
TEST_F(KernelPlatformTest, PrimitivesHaveTheirEntitiesOnceEach) {
  struct Row {
    const char* file;
    std::map<std::string, int> counts;
  };
  const Row rows[] = {
      {"box.step",
       {{"part", 1}, {"solid-body", 1}, {"shell", 1}, {"planar-face", 6}, {"linear-edge", 12}, {"vertex", 8}}},
      // Side, top and bottom; two circles and the seam; two vertices.
      {"cylinder.step",
       {{"part", 1},
        {"solid-body", 1},
        {"shell", 1},
        {"cylindrical-face", 1},
        {"planar-face", 2},
        {"circular-edge", 2},
        {"linear-edge", 1},
        {"vertex", 2}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    Load(dir / row.file);
    ASSERT_EQ(Model::Parts().size(), 1U);
    EXPECT_TRUE(Model::Instances().empty());
    const std::vector<ObjectTag> tags = AllTags();
    EXPECT_EQ(ClassCounts(tags), row.counts);
    EXPECT_EQ(Model::EntityCount(), tags.size());
    for (ObjectTag tag : tags) {
      const ObjectRecord* record = RecordOf(tag);
      ASSERT_NE(record, nullptr);
      EXPECT_EQ(record->objectClass, Model::ClassOf(tag));
      EXPECT_FALSE(OCC_is_occurrence(tag));
      EXPECT_EQ(OCC_ask_prototype_of_occ(tag), 0U);
      const TopoDS_Shape shape = Model::ShapeOf(tag);
      ASSERT_FALSE(shape.IsNull());
      if (tag != Model::Parts()[0].tag) {
        EXPECT_EQ(K::ClassifyShape(shape), Model::ClassOf(tag));
      }
    }
  }
}

TEST_F(KernelPlatformTest, NamesLeadBackToTheirTags) {
  Load(dir / "nested.step");
  const std::vector<ObjectTag> tags = AllTags();
  std::vector<std::string> names;
  for (ObjectTag tag : tags) {
    const std::string name = Model::NameOf(tag);
    EXPECT_EQ(Model::Find(name), tag) << name;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "names are unique";
  const Part& box = Model::Parts()[Model::Instances()[0].part];
  EXPECT_EQ(Model::NameOf(box.tag), "box");
  EXPECT_EQ(Model::NameOf(box.EntityTag(3)), "box:3");
  EXPECT_EQ(Model::Find("top/pair#2/box#2:3"), Model::Instances()[3].EntityTag(3));
  for (const char* name : {"", "box:", "box:x", "box:28", "box:99999999999999999999", "nobox", "top/pair", ":1",
                           "top/pair#3/box", "top/pair#2/box#2:-1"}) {
    EXPECT_EQ(Model::Find(name), 0U) << name;
  }
  EXPECT_EQ(Model::NameOf(0), "");
}

// Parts and assemblies whose names hold the separators, the escape, blanks,
// quotes and control bytes, or nothing: every tag's name leads back to it,
// and names that need no escape read as before.
TEST_F(KernelPlatformTest, NamesRoundTripWhateverThePartsAreCalled) {
  const fs::path file = dir / "odd-names.step";
  WriteAssembly(file, [](XCAFDoc_ShapeTool& tool) {
    const TDF_Label top = Named(tool.NewShape(), "as:1/x");
    const TDF_Label inner = Named(tool.NewShape(), "top/p");
    TDF_Label first;
    int n = 0;
    for (const char* name : {"p", "p:0", "top/p", "a b", "unnamed", "back\\slash", "say \"hi\" #1", "tab\tnew\nline"}) {
      const TDF_Label part = Named(tool.AddShape(n % 2 ? Cylinder() : Box(), false), name);
      if (n == 0) first = part;
      tool.AddComponent(top, part, Shift(0, 40.0 * n, 0));
      tool.AddComponent(inner, part, Shift(0, 40.0 * n, 0));
      ++n;
    }
    tool.AddComponent(top, inner, Shift(100, 0, 0));
    // An unnamed sub-assembly, placed twice: one name for the definition.
    const TDF_Label unnamed = Named(tool.NewShape(), "unnamed");
    tool.AddComponent(unnamed, first, Shift(0, 0, 0));
    tool.AddComponent(top, unnamed, Shift(200, 0, 0));
    tool.AddComponent(top, unnamed, Shift(300, 0, 0));
  });
  // The writer names an unnamed part or assembly after itself: the file's
  // text gets the empty names.
  std::string text;
  {
    std::ifstream in(file, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  for (std::size_t at = text.find("'unnamed'"); at != std::string::npos; at = text.find("'unnamed'", at)) {
    text.replace(at, 9, "''");
  }
  std::ofstream(file, std::ios::binary) << text;
  Load(file);
  std::map<std::string, const Part*> byName;
  for (const Part& part : Model::Parts()) byName[part.name] = &part;
  for (const char* name : {"p", "p:0", "top/p", "a b", "back\\slash", "say \"hi\" #1", "tab\tnew\nline"}) {
    EXPECT_EQ(byName.count(name), 1U) << name;
  }
  ASSERT_EQ(Model::Parts().size(), 8U);
  // The unnamed part takes the default name of its position.
  EXPECT_EQ(Model::Parts()[4].name, "part-5");
  const Part& p = *byName["p"];
  const Part& p0 = *byName["p:0"];
  struct Row {
    const char* name;
    ObjectTag tag;
  };
  const Row rows[] = {
      {"p", p.tag},
      {"p:0", p.EntityTag(0)},
      {"p\\:0", p0.tag},
      {"p\\:0:0", p0.EntityTag(0)},
      {"top\\/p", byName["top/p"]->tag},
      {"a b:2", byName["a b"]->EntityTag(2)},
      {"part-5", Model::Parts()[4].tag},
      {"back\\\\slash", byName["back\\slash"]->tag},
      {"say \"hi\" #1:1", byName["say \"hi\" #1"]->EntityTag(1)},
      {"tab\\x09new\\x0Aline", byName["tab\tnew\nline"]->tag},
      {"as\\:1\\/x/p\\:0", Model::Instances()[1].tag},
      // The part "top/p" and the assembly "top/p" side by side.
      {"as\\:1\\/x/top\\/p", Model::Instances()[2].tag},
      {"as\\:1\\/x/top\\/p#2/p\\:0:3", Model::Instances()[9].EntityTag(3)},
      // Unnamed: the part by its position, the assembly by its count.
      {"as\\:1\\/x/assembly-1/p", Model::Instances()[16].tag},
      {"as\\:1\\/x/assembly-1#2/p:0", Model::Instances()[17].EntityTag(0)},
      // Not names: an assembly, a bad or needless escape, a raw separator or
      // control byte where a name has an escaped one, a second index.
      {"as\\:1\\/x", 0},
      {"as\\:1\\/x/top\\/p#2", 0},
      {"as:1/x/p", 0},
      {"top/p", 0},
      {"p\\q", 0},
      {"p\\", 0},
      {"p\\x41", 0},
      {"tab\\x09new\\x0aline", 0},
      {"tab\tnew\nline", 0},
      {"p:0:0", 0},
      {"p\\:0/", 0},
      {"/p", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Model::Find(row.name), row.tag);
    if (row.tag != 0) {
      EXPECT_EQ(Model::NameOf(row.tag), row.name);
    }
  }
  std::vector<std::string> names;
  for (ObjectTag tag : AllTags()) {
    names.push_back(Model::NameOf(tag));
    EXPECT_EQ(Model::Find(names.back()), tag) << names.back();
    EXPECT_EQ(std::count_if(names.back().begin(), names.back().end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x20; }),
              0)
        << names.back();
  }
  EXPECT_EQ(names.size(), Model::EntityCount());
}

TEST_F(KernelPlatformTest, NamesOutsideAsciiReadAsUtf8) {
  Load(dir / "named.step");
  ASSERT_EQ(Model::Parts().size(), 1U);
  EXPECT_EQ(Model::Parts()[0].name, "W\u00fcrfel \u00e9t\u00e9");
  ASSERT_EQ(Model::Instances().size(), 1U);
  EXPECT_EQ(Model::Instances()[0].path, "Baugruppe \u00c4/W\u00fcrfel \u00e9t\u00e9");
  EXPECT_EQ(Model::Find("Baugruppe \u00c4/W\u00fcrfel \u00e9t\u00e9:0"), Model::Instances()[0].EntityTag(0));
}

// Instances flatten the nested assembly: each places a part, with the
// placements multiplied from the root, and its occurrences have the part's
// tags as prototypes, index for index.
TEST_F(KernelPlatformTest, NestedInstancesPlacePartsThroughEveryLevel) {
  Load(dir / "nested.step");
  ASSERT_EQ(Model::Parts().size(), 2U);
  struct Row {
    const char* path;
    const char* part;
    gp_Vec shift;
  };
  const Row rows[] = {
      {"top/pair/box", "box", {0, 0, 0}},        {"top/pair/box#2", "box", {0, 50, 0}},
      {"top/pair#2/box", "box", {100, 0, 0}},    {"top/pair#2/box#2", "box", {100, 50, 0}},
      {"top/cylinder", "cylinder", {0, 0, 200}},
  };
  const K::InstanceList instances = Model::Instances();
  ASSERT_EQ(instances.size(), std::size(rows));
  std::size_t expectedCount = 0;
  for (const Part& part : Model::Parts()) expectedCount += 1 + part.entityCount;
  for (std::size_t i = 0; i < instances.size(); ++i) {
    const Row& row = rows[i];
    const Instance instance = instances[i];
    SCOPED_TRACE(row.path);
    EXPECT_EQ(instance.path, row.path);
    EXPECT_EQ(Model::NameOf(instance.tag), row.path);
    EXPECT_TRUE(instance.location.Transformation().TranslationPart().IsEqual(row.shift.XYZ(), 1e-12));
    const Part& part = Model::Parts()[instance.part];
    EXPECT_EQ(part.name, row.part);
    ASSERT_EQ(instance.entityCount, part.entityCount);
    expectedCount += 1 + instance.entityCount;
    EXPECT_EQ(Model::ClassOf(instance.tag), K::kPart);
    EXPECT_TRUE(OCC_is_occurrence(instance.tag));
    EXPECT_EQ(OCC_ask_prototype_of_occ(instance.tag), part.tag);
    for (std::size_t e = 0; e < part.entityCount; ++e) {
      const ObjectTag occurrence = instance.EntityTag(e);
      EXPECT_TRUE(OCC_is_occurrence(occurrence));
      const ObjectTag prototype = OCC_ask_prototype_of_occ(occurrence);
      ASSERT_EQ(prototype, part.EntityTag(e));
      EXPECT_FALSE(OCC_is_occurrence(prototype));
      EXPECT_EQ(Model::ClassOf(occurrence), Model::ClassOf(prototype));
      EXPECT_EQ(TAG_ask_pointer_of_tag(occurrence), TAG_ask_pointer_of_tag(prototype));
      const TopoDS_Shape placed = Model::ShapeOf(occurrence);
      const TopoDS_Shape own = Model::ShapeOf(prototype);
      ASSERT_FALSE(placed.IsNull() || own.IsNull());
      EXPECT_TRUE(placed.TShape() == own.TShape());
      if (placed.ShapeType() == TopAbs_VERTEX) {
        const gp_Pnt expected = BRep_Tool::Pnt(TopoDS::Vertex(own)).Translated(row.shift);
        EXPECT_LT(BRep_Tool::Pnt(TopoDS::Vertex(placed)).Distance(expected), 1e-9) << e;
      }
    }
  }
  EXPECT_EQ(Model::EntityCount(), expectedCount);
}

TEST_F(KernelPlatformTest, PartPlacedTwiceHasTwoOccurrencesOfEachEntity) {
  Load(dir / "pair.step");
  ASSERT_EQ(Model::Parts().size(), 1U);
  const Part& box = Model::Parts()[0];
  EXPECT_EQ(ClassCounts(PartTags(box))["planar-face"], 6);
  ASSERT_EQ(Model::Instances().size(), 2U);
  EXPECT_EQ(Model::Instances()[0].path, "pair/box");
  EXPECT_EQ(Model::Instances()[1].path, "pair/box#2");
  EXPECT_EQ(Model::EntityCount(), 3 * (1 + box.entityCount));
  EXPECT_EQ(box.instanceCount, 2U);
  for (std::size_t e = 0; e < box.entityCount; ++e) {
    const ObjectTag first = Model::Instances()[0].EntityTag(e);
    const ObjectTag second = Model::Instances()[1].EntityTag(e);
    EXPECT_NE(first, second);
    EXPECT_EQ(OCC_ask_prototype_of_occ(first), box.EntityTag(e));
    EXPECT_EQ(OCC_ask_prototype_of_occ(second), box.EntityTag(e));
  }
}

// Shapes made in memory load as a file's would: parts in the order given,
// each placement an instance under "assembly"; what cannot be a model is
// refused with a sentence and leaves none.
TEST_F(KernelPlatformTest, ShapesMadeInMemoryLoadWithoutAFile) {
  const K::LoadResult loaded = Model::LoadShapes({{"box", Box()}, {"cylinder", Cylinder()}}, {1, 0, 1});
  ASSERT_TRUE(loaded.ok) << loaded.error;
  ASSERT_EQ(Model::Parts().size(), 2U);
  // In the order the assembly first places them.
  const Part& cylinder = Model::Parts()[0];
  const Part& box = Model::Parts()[1];
  EXPECT_EQ(cylinder.name, "cylinder");
  EXPECT_EQ(box.name, "box");
  EXPECT_EQ(ClassCounts(PartTags(box))["planar-face"], 6);
  EXPECT_EQ(ClassCounts(PartTags(cylinder))["cylindrical-face"], 1);
  ASSERT_EQ(Model::Instances().size(), 3U);
  EXPECT_EQ(Model::Instances()[0].path, "assembly/cylinder");
  EXPECT_EQ(Model::Instances()[1].path, "assembly/box");
  EXPECT_EQ(Model::Instances()[2].path, "assembly/cylinder#2");
  EXPECT_EQ(OCC_ask_prototype_of_occ(Model::Instances()[1].tag), box.tag);
  EXPECT_EQ(OCC_ask_prototype_of_occ(Model::Instances()[2].EntityTag(0)), cylinder.EntityTag(0));
  EXPECT_EQ(cylinder.instanceCount, 2U);

  const ObjectTag old = box.tag;
  struct Refusal {
    std::vector<K::PartShape> parts;
    std::vector<std::size_t> placements;
    const char* says;
  };
  const Refusal refusals[] = {
      {{}, {}, "cannot load the shapes: there is no part"},
      {{{"none", TopoDS_Shape()}}, {}, "cannot load the shapes: the part \"none\" has no shape"},
      {{{"box", Box()}}, {1}, "cannot load the shapes: a placement names part 1 of 1"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.says);
    const K::LoadResult refused = Model::LoadShapes(r.parts, r.placements);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, r.says);
    EXPECT_TRUE(Model::Parts().empty());
    EXPECT_EQ(TAG_ask_pointer_of_tag(old), nullptr);
  }
}

// Closing, reloading and a refused load each leave the old tags answering
// "no object" through every query.
TEST_F(KernelPlatformTest, OldTagsAnswerNothingAfterCloseOrReload) {
  const fs::path notStep = dir / "close-not-step.txt";
  std::ofstream(notStep) << "plain text\n";
  auto expectDead = [](const std::vector<ObjectTag>& tags, const std::vector<std::string>& names) {
    for (std::size_t i = 0; i < tags.size(); ++i) {
      const ObjectTag tag = tags[i];
      EXPECT_EQ(TAG_ask_pointer_of_tag(tag), nullptr) << tag;
      EXPECT_FALSE(OCC_is_occurrence(tag));
      EXPECT_EQ(OCC_ask_prototype_of_occ(tag), 0U);
      EXPECT_EQ(Model::ClassOf(tag), 0);
      EXPECT_EQ(Model::NameOf(tag), "");
      EXPECT_TRUE(Model::ShapeOf(tag).IsNull());
      if (Model::EntityCount() == 0) {
        EXPECT_EQ(Model::Find(names[i]), 0U);
      }
    }
  };
  struct Step {
    const char* what;
    void (*after)(const fs::path& notStep);
  };
  const Step steps[] = {
      {"close", [](const fs::path&) { Model::Close(); }},
      {"reload", [](const fs::path&) { Load(dir / "pair.step"); }},
      {"refused load", [](const fs::path& file) { EXPECT_FALSE(Model::Load(file.c_str()).ok); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    Load(dir / "pair.step");
    const std::vector<ObjectTag> old = AllTags();
    std::vector<std::string> names(old.size());
    std::transform(old.begin(), old.end(), names.begin(), Model::NameOf);
    step.after(notStep);
    expectDead(old, names);
    if (Model::EntityCount() != 0) {
      // The same file again: the same names, new tags.
      for (std::size_t i = 0; i < old.size(); ++i) EXPECT_NE(Model::Find(names[i]), old[i]) << names[i];
    } else {
      EXPECT_TRUE(Model::Parts().empty());
      EXPECT_TRUE(Model::Instances().empty());
    }
  }
}

// Loads in a row: no tag of an earlier model answers in a later one, also
// hundreds of loads later, of a model with as many tags.
TEST_F(KernelPlatformTest, TagsOfEarlierModelsStayDead) {
  std::vector<ObjectTag> earlier;
  for (int round = 0; round < 20; ++round) {
    Load(dir / (round % 2 ? "box.step" : "cylinder.step"));
    for (ObjectTag tag : earlier) ASSERT_EQ(TAG_ask_pointer_of_tag(tag), nullptr) << "round " << round;
    earlier.push_back(Model::Parts()[0].EntityTag(Model::Parts()[0].entityCount - 1));
  }
  Load(dir / "box.step");
  const std::vector<ObjectTag> first = AllTags();
  for (int load = 0; load < 300; ++load) {
    Load(dir / "box.step");
    ASSERT_EQ(AllTags().size(), first.size());
    for (ObjectTag tag : first) ASSERT_EQ(TAG_ask_pointer_of_tag(tag), nullptr) << "load " << load << ", tag " << tag;
  }
}

// The heap bytes in use by malloc, mapped blocks included (the kernel's
// memory manager allocates through malloc unless MMGT_OPT chooses its own).
std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One part of 200 boxes, "boxes", placed 2,000 times by the assembly "top",
// 20 apart along y.
void WriteFlat(const fs::path& path) {
  WriteAssembly(path, [](XCAFDoc_ShapeTool& tool) {
    TopoDS_Compound boxes;
    BRep_Builder builder;
    builder.MakeCompound(boxes);
    for (int i = 0; i < 200; ++i) builder.Add(boxes, BRepPrimAPI_MakeBox(gp_Pnt(20.0 * i, 0, 0), 10, 10, 10).Shape());
    const TDF_Label part = Named(tool.AddShape(boxes, false), "boxes");
    const TDF_Label top = Named(tool.NewShape(), "top");
    for (int i = 0; i < 2000; ++i) tool.AddComponent(top, part, Shift(0, 20.0 * i, 0));
  });
}

// An assembly of a STEP text: its product definition and its shape
// representation, as "#<id>".
struct TextAssembly {
  std::string definition;
  std::string representation;
};

// Adds to `text` the assembly `name` over `below`, placing it ten times 20
// apart along x, in STEP as the kernel's writer writes assemblies; returns
// it. (The writer takes over ten seconds for six levels of ten: it works
// through the flattened instances.)
TextAssembly AddLevel(std::string& text, const TextAssembly& below, const std::string& name) {
  const auto find = [&text](const std::string& pattern) {
    std::smatch m;
    EXPECT_TRUE(std::regex_search(text, m, std::regex(pattern))) << pattern;
    return m.size() > 1 ? "#" + m[1].str() : std::string("#0");
  };
  const std::string pdContext = find(R"(= PRODUCT_DEFINITION\('[^']*','[^']*',#\d+,#(\d+)\))");
  const std::string productContext = find(R"(= PRODUCT\('[^']*','[^']*','[^']*',\(#(\d+)\)\))");
  const std::string context = find(below.representation + R"( = SHAPE_REPRESENTATION\([^;]*\),#(\d+)\))");
  int next = 0;
  const std::regex entity(R"(#(\d+) =)");
  for (std::sregex_iterator it(text.begin(), text.end(), entity), end; it != end; ++it) {
    next = std::max(next, std::stoi((*it)[1].str()) + 1);
  }
  const auto id = [&next] { return "#" + std::to_string(next++); };
  const std::string product = id(), formation = id(), definition = id(), shape = id(), representation = id();
  std::string add = product + " = PRODUCT('" + name + "','" + name + "','',(" + productContext + "));\n" + formation +
                    " = PRODUCT_DEFINITION_FORMATION('',''," + product + ");\n" + definition +
                    " = PRODUCT_DEFINITION('design',''," + formation + "," + pdContext + ");\n" + shape +
                    " = PRODUCT_DEFINITION_SHAPE('',''," + definition + ");\n" + id() +
                    " = SHAPE_DEFINITION_REPRESENTATION(" + shape + "," + representation + ");\n";
  std::vector<std::string> axes;
  const auto axis = [&](double x) {
    const std::string a = id(), point = id(), z = id(), xAxis = id();
    add += a + " = AXIS2_PLACEMENT_3D(''," + point + "," + z + "," + xAxis + ");\n" + point +
           " = CARTESIAN_POINT('',(" + std::to_string(x) + ",0.,0.));\n" + z + " = DIRECTION('',(0.,0.,1.));\n" +
           xAxis + " = DIRECTION('',(1.,0.,0.));\n";
    axes.push_back(a);
  };
  axis(0);
  for (int i = 0; i < 10; ++i) axis(20.0 * i);
  std::string items;
  for (const std::string& a : axes) items += (items.empty() ? "" : ",") + a;
  add += representation + " = SHAPE_REPRESENTATION('',(" + items + ")," + context + ");\n";
  for (int i = 0; i < 10; ++i) {
    const std::string relation = id(), transformation = id(), placement = id(), usage = id();
    add += id() + " = CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(" + relation + "," + placement + ");\n" + relation +
           " = ( REPRESENTATION_RELATIONSHIP('',''," + below.representation + "," + representation +
           ") REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(" + transformation +
           ") SHAPE_REPRESENTATION_RELATIONSHIP() );\n" + transformation + " = ITEM_DEFINED_TRANSFORMATION('',''," +
           axes[0] + "," + axes[1 + i] + ");\n" + placement + " = PRODUCT_DEFINITION_SHAPE('Placement',''," + usage +
           ");\n" + usage + " = NEXT_ASSEMBLY_USAGE_OCCURRENCE('" + name + "-" + std::to_string(i) + "','',''," +
           definition + "," + below.definition + ",$);\n";
  }
  text.insert(text.rfind("ENDSEC;"), add);
  return {definition, representation};
}

// `levels` levels of shared sub-assemblies over the part "box": "level<k>"
// places "level<k-1>" (level0 is the box) ten times, 20 apart along x. The
// first level is the writer's, the others are added to its text.
void WriteNested(const fs::path& path, int levels) {
  WriteAssembly(path, [](XCAFDoc_ShapeTool& tool) {
    const TDF_Label box = Named(tool.AddShape(Box(), false), "box");
    const TDF_Label level = Named(tool.NewShape(), "level1");
    for (int i = 0; i < 10; ++i) tool.AddComponent(level, box, Shift(20.0 * i, 0, 0));
  });
  std::string text = ReadText(path);
  // The writer writes the root's shape definition first.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(SHAPE_DEFINITION_REPRESENTATION\(#(\d+),#(\d+)\))")));
  TextAssembly top{"", "#" + m[2].str()};
  const std::string shape = m[1].str();
  ASSERT_TRUE(
      std::regex_search(text, m, std::regex("#" + shape + R"( = PRODUCT_DEFINITION_SHAPE\('[^']*','[^']*',#(\d+)\))")));
  top.definition = "#" + m[1].str();
  for (int level = 2; level <= levels; ++level) top = AddLevel(text, top, "level" + std::to_string(level));
  std::ofstream(path, std::ios::binary) << text;
}

// The path of instance `index` of the nested file of `levels` levels: one
// usage per decimal digit, the first usage of a name plain, the others #2 to
// #10.
std::string NestedPath(std::uint64_t index, int levels) {
  std::string path = "level" + std::to_string(levels);
  std::uint64_t scale = 1;
  for (int level = 1; level < levels; ++level) scale *= 10;
  for (int level = levels - 1; level >= 0; --level, scale /= 10) {
    const std::uint64_t digit = index / scale % 10;
    path += "/" + (level == 0 ? std::string("box") : "level" + std::to_string(level));
    if (digit != 0) path += "#" + std::to_string(digit + 1);
  }
  return path;
}

// The flat case (one part placed 2,000 times, 11 million occurrence tags)
// and the nested one (six levels of ten shared sub-assemblies over a box,
// 10^6 instances, 29 million tags) keep at most 20 times their file plus 64
// bytes per instance plus a fixed amount across the load, and still answer
// every instance and occurrence as placed: sampled instances through their
// paths, placements, tags, prototypes and placed shapes.
TEST_F(KernelPlatformTest, LoadMemoryGrowsWithTheFileNotWithItsInstances) {
  const char* mmgt = std::getenv("MMGT_OPT");
  if (mmgt != nullptr && std::string(mmgt) != "0") GTEST_SKIP() << "the kernel's own allocator is not measured";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's allocator keeps books of its own, which mallinfo2 does not read";
#endif
  constexpr std::size_t kFixed = 4 << 20;
  WriteFlat(dir / "flat.step");
  WriteNested(dir / "nested6.step", 6);
  // What the kernel sets up once, for every later reader.
  Load(dir / "pair.step");
  Model::Close();
  struct Row {
    const char* file;
    std::uint64_t instances;
    std::uint64_t tags;
    std::uint64_t samples[4];
    std::string (*path)(std::uint64_t index);
    gp_Vec (*shift)(std::uint64_t index);
  };
  const Row rows[] = {
      {"flat.step",
       2000,
       5601 + 2000 * 5601,
       {0, 1, 1234, 1999},
       [](std::uint64_t i) { return "top/boxes" + (i == 0 ? std::string() : "#" + std::to_string(i + 1)); },
       [](std::uint64_t i) { return gp_Vec(0, 20.0 * static_cast<double>(i), 0); }},
      {"nested6.step",
       1000000,
       29 + 1000000 * 29,
       {0, 9, 123456, 999999},
       [](std::uint64_t i) { return NestedPath(i, 6); },
       [](std::uint64_t i) {
         double x = 0;
         for (; i != 0; i /= 10) x += 20.0 * static_cast<double>(i % 10);
         return gp_Vec(x, 0, 0);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const fs::path file = dir / row.file;
    const std::size_t before = HeapInUse();
    Load(file);
    const std::size_t after = HeapInUse();
    const std::size_t grown = after > before ? after - before : 0;
    const std::size_t bound = 20 * fs::file_size(file) + 64 * row.instances + kFixed;
    EXPECT_LE(grown, bound) << "the load kept " << grown << " bytes for " << fs::file_size(file) << " of file";
    RecordProperty(std::string(row.file) + "_heap_bytes", std::to_string(grown));

    ASSERT_EQ(Model::Parts().size(), 1U);
    const Part& part = Model::Parts()[0];
    EXPECT_EQ(part.instanceCount, row.instances);
    ASSERT_EQ(Model::Instances().size(), row.instances);
    ASSERT_EQ(Model::EntityCount(), row.tags);
    const ObjectTag firstOccurrence = part.tag + 1 + static_cast<ObjectTag>(part.entityCount);
    const ObjectTag lastTag = part.tag + static_cast<ObjectTag>(row.tags - 1);
    EXPECT_EQ(Model::NameOf(lastTag), row.path(row.instances - 1) + ":" + std::to_string(part.entityCount - 1));
    EXPECT_NE(TAG_ask_pointer_of_tag(lastTag), nullptr);
    EXPECT_EQ(TAG_ask_pointer_of_tag(lastTag + 1), nullptr);
    for (std::uint64_t index : row.samples) {
      SCOPED_TRACE(index);
      const Instance instance = Model::Instances()[index];
      EXPECT_EQ(instance.path, row.path(index));
      EXPECT_EQ(instance.tag, firstOccurrence + static_cast<ObjectTag>(index * (1 + part.entityCount)));
      EXPECT_TRUE(instance.location.Transformation().TranslationPart().IsEqual(row.shift(index).XYZ(), 1e-9));
      EXPECT_EQ(Model::Find(instance.path), instance.tag);
      EXPECT_EQ(OCC_ask_prototype_of_occ(instance.tag), part.tag);
      for (std::size_t e : {std::size_t{0}, part.entityCount / 2, part.entityCount - 1}) {
        const ObjectTag tag = instance.EntityTag(e);
        EXPECT_EQ(Model::Find(Model::NameOf(tag)), tag);
        EXPECT_EQ(OCC_ask_prototype_of_occ(tag), part.EntityTag(e));
        EXPECT_EQ(Model::ClassOf(tag), Model::ClassOf(part.EntityTag(e)));
        const TopoDS_Shape placed = Model::ShapeOf(tag);
        if (placed.ShapeType() == TopAbs_VERTEX) {
          const gp_Pnt own = BRep_Tool::Pnt(TopoDS::Vertex(Model::ShapeOf(part.EntityTag(e))));
          EXPECT_LT(BRep_Tool::Pnt(TopoDS::Vertex(placed)).Distance(own.Translated(row.shift(index))), 1e-9);
        }
      }
    }
    Model::Close();
  }
}

// Seven levels of ten over a box flatten to 2.9 x 10^8 occurrence tags, past
// the limit: refused with a sentence, and nothing large built for them.
TEST_F(KernelPlatformTest, AssembliesFlatteningPastTheLimitAreRefused) {
  const fs::path file = dir / "nested7.step";
  WriteNested(file, 7);
  Load(dir / "pair.step");
  Model::Close();
  const std::size_t before = HeapInUse();
  const K::LoadResult result = Model::Load(file.c_str());
  const std::size_t after = HeapInUse();
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find(file.string()), std::string::npos) << result.error;
  EXPECT_NE(result.error.find("10000000 times, which flattens to 290000000 occurrence tags, over the limit of "
                              "100000000 a model may have"),
            std::string::npos)
      << result.error;
  EXPECT_TRUE(Model::Parts().empty());
  EXPECT_EQ(Model::EntityCount(), 0U);
  EXPECT_LT(after > before ? after - before : 0, std::size_t{4} << 20);
}

// The verdict of the filter set up in PickAgreesWithTheKernel, from the
// kernel alone: faces by surface type, edges by curve type, solids as bodies.
Verdict KernelVerdict(const TopoDS_Shape& shape, bool isWholePart, bool freeShell) {
  if (isWholePart) return Verdict::NoElement;
  switch (shape.ShapeType()) {
    case TopAbs_SOLID:
      return Verdict::Accepted;
    case TopAbs_SHELL:
      return freeShell ? Verdict::Accepted : Verdict::NoElement;
    case TopAbs_FACE: {
      const GeomAbs_SurfaceType type = BRepAdaptor_Surface(TopoDS::Face(shape)).GetType();
      if (type == GeomAbs_Plane || type == GeomAbs_Cylinder) return Verdict::Accepted;
      return type == GeomAbs_BSplineSurface ? Verdict::NoEnabledItem : Verdict::NoElement;
    }
    case TopAbs_EDGE: {
      const GeomAbs_CurveType type = BRepAdaptor_Curve(TopoDS::Edge(shape)).GetType();
      if (type == GeomAbs_Line) return Verdict::Accepted;
      return type == GeomAbs_Circle ? Verdict::NoEnabledItem : Verdict::NoElement;
    }
    default:
      return Verdict::NoElement;
  }
}

std::vector<fs::path> DataFiles() {
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(VARNOK_TEST_DATA)) {
    const std::string extension = entry.path().extension().string();
    if (extension == ".stp" || extension == ".step") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// PickCheck::Check, PickView::Check and PickView::CheckBatch agree, object by
// object, with the verdict computed from the kernel's shapes and geometry
// types, on the written assembly and on every file of tests/support/data.
TEST_F(KernelPlatformTest, PickAgreesWithTheKernel) {
  ObjectClassFE bodies("bodies", K::kBody);
  ObjectClassFE planar("planar_faces", K::kPlanarFace);
  ObjectClassFE cylindrical("cylindrical_faces", K::kCylindricalFace);
  ObjectClassFE bspline("bspline_faces", K::kBSplineFace);
  ObjectClassFE linear("linear_edges", K::kLinearEdge);
  ObjectClassFE circular("circular_edges", K::kCircularEdge);
  FilterItem bodyItem("body_item", "Bodies");
  bodyItem.AddFilter("bodies");
  FilterItem faceItem("face_item", "Faces");
  faceItem.AddFilter("planar_faces");
  faceItem.AddFilter("cylindrical_faces");
  FilterItem edgeItem("edge_item", "Edges");
  edgeItem.AddFilter("linear_edges");
  FilterItem offItem("off_item", "Off");
  offItem.AddFilter("bspline_faces");
  offItem.AddFilter("circular_edges");
  FilterItem::RemoveEnabledItem("off_item");

  std::vector<fs::path> files = DataFiles();
  files.insert(files.begin(), dir / "nested.step");
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    Load(file);
    const std::shared_ptr<const PickView> view = PickView::Build();
    const std::vector<ObjectTag> tags = AllTags();
    std::vector<PickView::Answer> batch(tags.size());
    view->CheckBatch(tags.data(), tags.size(), batch.data());
    std::map<Verdict, int> seen;
    std::size_t i = 0;
    auto check = [&](ObjectTag tag, ObjectTag prototype, const TopoDS_Shape& shape, bool whole, bool freeShell) {
      const Verdict expected = KernelVerdict(shape, whole, freeShell);
      ++seen[expected];
      const PickCheck::Result direct = PickCheck::Check(tag);
      const PickView::Answer viewed = view->Check(tag);
      EXPECT_EQ(direct.verdict, expected) << Model::NameOf(tag);
      EXPECT_EQ(viewed.verdict, expected) << Model::NameOf(tag);
      EXPECT_EQ(batch[i].verdict, expected) << Model::NameOf(tag);
      EXPECT_EQ(direct.testedTag, prototype);
      EXPECT_EQ(viewed.testedTag, prototype);
      ++i;
    };
    for (const Part& part : Model::Parts()) {
      TopTools_IndexedMapOfShape shellsOfSolids;
      for (TopExp_Explorer solid(part.shape, TopAbs_SOLID); solid.More(); solid.Next()) {
        TopExp::MapShapes(solid.Current(), TopAbs_SHELL, shellsOfSolids);
      }
      auto freeShell = [&](const TopoDS_Shape& s) {
        return s.ShapeType() == TopAbs_SHELL && !shellsOfSolids.Contains(s);
      };
      check(part.tag, part.tag, part.shape, true, false);
      for (std::size_t e = 0; e < part.entityCount; ++e) {
        const TopoDS_Shape shape = Model::ShapeOf(part.EntityTag(e));
        check(part.EntityTag(e), part.EntityTag(e), shape, false, freeShell(shape));
      }
    }
    for (const Instance& instance : Model::Instances()) {
      const Part& part = Model::Parts()[instance.part];
      check(instance.tag, part.tag, part.shape, true, false);
      for (std::size_t e = 0; e < instance.entityCount; ++e) {
        const TopoDS_Shape placed = Model::ShapeOf(instance.EntityTag(e));
        check(instance.EntityTag(e), part.EntityTag(e), placed, false,
              Model::ClassOf(part.EntityTag(e)) == K::kSheetBody);
      }
    }
    EXPECT_EQ(i, tags.size());
    EXPECT_GT(seen[Verdict::Accepted], 0);
    EXPECT_GT(seen[Verdict::NoElement], 0);
  }
}

// Every file of tests/support/data loads with parts, bodies, faces, edges and
// vertices, and its placed entities carry the part's classes.
TEST_F(KernelPlatformTest, EveryDataFileLoads) {
  const std::vector<fs::path> files = DataFiles();
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    Load(file);
    std::map<int, int> roots;
    for (ObjectTag tag : AllTags()) {
      int c = Model::ClassOf(tag);
      ASSERT_NE(c, 0);
      while (K::SuperClass(c) != 0) c = K::SuperClass(c);
      ++roots[c];
    }
    for (int root : {K::kPart, K::kBody, K::kFace, K::kEdge, K::kVertex}) {
      EXPECT_GT(roots[root], 0) << K::ClassName(root);
    }
  }
}

// `text` with the first `from` replaced by `to`.
std::string Edited(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text of a STEP file whose first oriented edge is the start of a chain
// of `chain` oriented edges over its edge, or, with none, its own edge.
std::string SelfOrientedEdge(std::string text, int chain) {
  std::smatch edge;
  const std::regex oriented(R"(#([0-9]+) = ORIENTED_EDGE\('',\*,\*,(#[0-9]+),)");
  if (!std::regex_search(text, edge, oriented)) {
    ADD_FAILURE() << "no oriented edge";
    return text;
  }
  const auto at = static_cast<std::size_t>(edge.position(2));
  const auto length = static_cast<std::size_t>(edge.length(2));
  if (chain == 0) return text.replace(at, length, "#" + edge[1].str());
  const std::string below = edge[2].str();
  std::string added;
  const int first = 100000;
  for (int i = 0; i < chain; ++i) {
    added += "#" + std::to_string(first + i) + " = ORIENTED_EDGE('',*,*," +
             (i + 1 < chain ? "#" + std::to_string(first + i + 1) : below) + ",.T.);\n";
  }
  text.replace(at, length, "#" + std::to_string(first));
  return text.insert(text.rfind("ENDSEC;"), added);
}

// The text of a STEP file with the loop of every face bound replaced by a
// reference to its first point.
std::string BoundsOnAPoint(std::string text) {
  const std::size_t pointAt = text.find("CARTESIAN_POINT");
  if (pointAt == std::string::npos) return text;
  const std::size_t idAt = text.rfind('#', pointAt);
  const std::string point = text.substr(idAt, text.find_first_not_of("#0123456789", idAt) - idAt);
  for (std::size_t at = text.find("BOUND"); at != std::string::npos; at = text.find("BOUND", at + 1)) {
    const std::size_t loop = text.find('#', at);  // the first reference: the loop
    if (loop == std::string::npos) break;
    const std::size_t end = text.find_first_not_of("0123456789", loop + 1);
    text.replace(loop, end - loop, point);
  }
  return text;
}

// Hostile files are refused before the kernel sees them (or when it fails),
// with a sentence that names the file, and leave no model behind.
TEST_F(KernelPlatformTest, HostileFilesAreRefusedClearly) {
  const fs::path valid = dir / "box.step";
  std::string text;
  {
    std::ifstream in(valid, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  auto write = [](const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  };
  std::string random(4096, '\0');
  {
    std::ifstream urandom("/dev/urandom", std::ios::binary);
    urandom.read(random.data(), static_cast<std::streamsize>(random.size()));
  }
  const fs::path huge = dir / "huge.step";
  write(huge, "ISO-10303-21;\n");
  fs::resize_file(huge, (std::uintmax_t{256} << 20) + 1);  // sparse
  const fs::path atLimit = dir / "at-limit.step";
  write(atLimit, "");
  fs::resize_file(atLimit, std::uintmax_t{256} << 20);

  // Face bounds whose loop is a point: the kernel's reader faults on them.
  const std::string faulting = BoundsOnAPoint(text);
  ASSERT_NE(faulting, text);

  struct Row {
    const char* what;
    fs::path path;
    const char* says;
  };
  const Row rows[] = {
      {"missing", dir / "missing.step", "No such file"},
      {"a directory", dir, "not a regular file"},
      {"empty", write(dir / "empty.step", ""), "is empty"},
      {"not STEP", write(dir / "text.step", "solid box\nendsolid\n"), "is not a STEP file"},
      {"cut", write(dir / "cut.step", text.substr(0, text.size() / 2)), "cut short"},
      {"binary", write(dir / "random.step", random), "binary"},
      {"binary after a header", write(dir / "header-binary.step", "ISO-10303-21;\n" + random), "binary"},
      {"over 256 MiB", huge, "256 MiB"},
      {"a STEP frame the kernel cannot read",
       write(dir / "frame.step", "ISO-10303-21;\nHEADER;\nnonsense(\nENDSEC;\nEND-ISO-10303-21;\n"), "kernel"},
      {"a STEP file without shapes",
       write(dir / "shapeless.step",
             "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n"
             "FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\nENDSEC;\nEND-ISO-10303-21;\n"),
       "no shape"},
      // Each of these made the kernel's transfer fault.
      {"a face bound whose loop is a point", write(dir / "faulting.step", faulting),
       "its entity #18 cannot be read (the kernel's reader says: Parameter n0.2 (bound) : Entity has illegal type)"},
      {"an edge without its start vertex",
       write(dir / "no-vertex.step", std::regex_replace(text, std::regex(R"(EDGE_CURVE\('',#[0-9]+,)"),
                                                        "EDGE_CURVE('',$,", std::regex_constants::format_first_only)),
       "cannot be read (the kernel's reader says: "},
      {"an oriented edge that is its own edge", write(dir / "own-edge.step", SelfOrientedEdge(text, 0)),
       "refers to itself: "},
      {"oriented edges 1,001 deep", write(dir / "deep-edges.step", SelfOrientedEdge(text, 1001)),
       "its entities refer to one another more than 1000 deep"},
      {"vertices and placements at points of two coordinates",
       write(dir / "flat-vertex.step",
             std::regex_replace(text, std::regex(R"(CARTESIAN_POINT\('',\(([^,]+),([^,]+),([^)]+)\)\))"),
                                "CARTESIAN_POINT('',($1,$2))")),
       "is at a point of 2 coordinates, not 3"},
      {"placements with directions of two ratios",
       write(dir / "flat-direction.step",
             std::regex_replace(text, std::regex(R"(DIRECTION\('',\(([^,]+),([^,]+),([^)]+)\)\))"),
                                "DIRECTION('',($1,$2))")),
       "has a direction of 2 ratios, not 3"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Load(valid);
    const ObjectTag old = Model::Parts()[0].tag;
    const K::LoadResult result = Model::Load(row.path.c_str());
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find(row.path.string()), std::string::npos) << result.error;
    EXPECT_NE(result.error.find(row.says), std::string::npos) << result.error;
    EXPECT_TRUE(Model::Parts().empty());
    EXPECT_EQ(Model::EntityCount(), 0U);
    EXPECT_EQ(TAG_ask_pointer_of_tag(old), nullptr);
  }
  // The kernel's fault handlers are the process's only while it reads: a
  // host's own handler is back afterwards.
  struct sigaction host {};
  struct sigaction saved {};
  struct sigaction after {};
  host.sa_handler = [](int) {};
  ::sigaction(SIGSEGV, &host, &saved);
  EXPECT_FALSE(Model::Load((dir / "faulting.step").c_str()).ok);
  ::sigaction(SIGSEGV, &saved, &after);
  EXPECT_EQ(after.sa_handler, host.sa_handler);
  // The limit itself passes the size check (and fails as binary: it is zeros).
  const K::LoadResult atLimitResult = Model::Load(atLimit.c_str());
  EXPECT_EQ(atLimitResult.error.find("256 MiB"), std::string::npos) << atLimitResult.error;
  EXPECT_FALSE(Model::Load(nullptr).ok);
  EXPECT_FALSE(Model::Load("").ok);
}

// A chain of `levels` assemblies over one part: a1 uses a2 ... uses box.
void WriteChain(const fs::path& path, int levels) {
  WriteAssembly(path, [levels](XCAFDoc_ShapeTool& tool) {
    TDF_Label below = Named(tool.AddShape(Box(), false), "box");
    for (int level = levels; level >= 1; --level) {
      const TDF_Label assembly = Named(tool.NewShape(), ("a" + std::to_string(level)).c_str());
      tool.AddComponent(assembly, below, Shift(0, 0, 0));
      below = assembly;
    }
  });
}

// A chain's text with the usage of the part by the last assembly turned into
// a use of the first: a cycle through every assembly.
std::string Cyclic(std::string text) {
  const std::regex usage(R"(NEXT_ASSEMBLY_USAGE_OCCURRENCE\([^;]*,(#[0-9]+),(#[0-9]+),\$\);)");
  std::vector<std::smatch> uses(std::sregex_iterator(text.begin(), text.end(), usage), std::sregex_iterator());
  auto appears = [&](const std::string& definition, int as) {
    return std::any_of(uses.begin(), uses.end(), [&](const std::smatch& use) { return use[as].str() == definition; });
  };
  std::string top;
  for (const std::smatch& use : uses) {
    if (!appears(use[1].str(), 2)) top = use[1].str();
  }
  for (const std::smatch& use : uses) {
    if (!appears(use[2].str(), 1)) {
      text.replace(static_cast<std::size_t>(use.position(2)), static_cast<std::size_t>(use.length(2)), top);
      return text;
    }
  }
  ADD_FAILURE() << "no usage of a part";
  return text;
}

fs::path WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// The product structure is walked before the transfer: an assembly that uses
// itself, through one usage or several, and a chain deeper than the limit are
// refused with a sentence, and nothing is kept; a chain at the limit loads.
TEST_F(KernelPlatformTest, AssembliesThatUseThemselvesOrNestTooDeepAreRefused) {
  WriteChain(dir / "chain-64.step", 64);
  Load(dir / "chain-64.step");
  ASSERT_EQ(Model::Instances().size(), 1U);
  std::string path;
  for (int level = 1; level <= 64; ++level) path += "a" + std::to_string(level) + "/";
  EXPECT_EQ(Model::Instances()[0].path, path + "box");

  WriteChain(dir / "chain-1.step", 1);
  WriteChain(dir / "chain-3.step", 3);
  WriteChain(dir / "chain-65.step", 65);
  const std::string realFile = Slurp(fs::path(VARNOK_TEST_DATA) / "as1-oc-214.stp");
  struct Row {
    const char* what;
    fs::path path;
    const char* says;  // a regular expression
  };
  const Row rows[] = {
      {"a cycle of one", WriteText(dir / "cycle-1.step", Cyclic(Slurp(dir / "chain-1.step"))),
       "cycle-1.step\": assembly \"a1\" uses itself: a1 \u2192 a1$"},
      {"a cycle of three", WriteText(dir / "cycle-3.step", Cyclic(Slurp(dir / "chain-3.step"))),
       "cycle-3.step\": assembly \"(a[123])\" uses itself: \\1 \u2192 (a[123]) \u2192 (a[123]) \u2192 \\1$"},
      {"a real file's usage that names its assembly twice",
       WriteText(dir / "rod.step", Edited(realFile, "'',#39,#742,$);", "'',#39,#39,$);")),
       "rod.step\": assembly \"rod-assembly\" uses itself: rod-assembly \u2192 rod-assembly$"},
      {"a chain past the limit", dir / "chain-65.step", "chain-65.step\": its assemblies nest deeper than 64 levels$"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Load(dir / "box.step");
    const K::LoadResult result = Model::Load(row.path.c_str());
    EXPECT_FALSE(result.ok);
    std::smatch match;
    EXPECT_TRUE(std::regex_search(result.error, match, std::regex(row.says))) << result.error;
    if (match.size() == 4) {  // the three assemblies of the cycle, each once
      std::vector<std::string> names{match[1].str(), match[2].str(), match[3].str()};
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, (std::vector<std::string>{"a1", "a2", "a3"}));
    }
    EXPECT_TRUE(Model::Parts().empty());
    EXPECT_EQ(Model::EntityCount(), 0U);
  }
}

// Points and directions the kernel would take as infinite are refused before
// the transfer (on a box whose points are all at -1e400 its shape healing
// never ends); a load has a time budget, and past it nothing is kept.
TEST_F(KernelPlatformTest, InfiniteCoordinatesAndLoadsPastTheirBudgetAreRefused) {
  const fs::path minusInfinite = fs::path(VARNOK_TEST_DATA) / "hostile" / "box-points-at-minus-1e400.step";
  const std::string points = Slurp(minusInfinite);
  ASSERT_NE(points.find("CARTESIAN_POINT('',(-1.E+400,-1.E+400,-1.E+400))"), std::string::npos);
  const std::string box = Slurp(dir / "box.step");
  const std::regex direction(R"(DIRECTION\('',\(([^)]+)\)\))");
  const std::string range = " must be finite and less than 1e100 in magnitude)";
  struct Row {
    const char* what;
    fs::path path;
    K::LoadOptions options;
    std::string says;
  };
  const Row rows[] = {
      {"every point at -1e400", minusInfinite, {}, "has a coordinate out of range (-inf; a coordinate" + range},
      {"every point at 1e99999999999",
       WriteText(dir / "points-beyond.step", std::regex_replace(points, std::regex("-1\\.E\\+400"), "1.E99999999999")),
       {},
       "has a coordinate out of range (inf; a coordinate" + range},
      {"a point at 1e100",
       WriteText(dir / "point-1e100.step", Edited(box, "(0.,0.,0.)", "(0.,1.E100,0.)")),
       {},
       "has a coordinate out of range (1e+100; a coordinate" + range},
      {"every direction at 1e400",
       WriteText(dir / "directions.step", std::regex_replace(box, direction, "DIRECTION('',(1.E400,0.,0.))")),
       {},
       "has a ratio out of range (inf; a ratio" + range},
      {"a real file in a microsecond",
       fs::path(VARNOK_TEST_DATA) / "as1-oc-214.stp",
       {1e-6},
       "reading it took longer than its time budget of 1e-06 s"},
      {"a budget that is no number", dir / "box.step", {std::nan("")}, "its time budget is not zero or more seconds"},
      {"a negative budget", dir / "box.step", {-1.0}, "its time budget is not zero or more seconds"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Load(dir / "box.step");
    const K::LoadResult result = Model::Load(row.path.c_str(), row.options);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("cannot load \"" + row.path.string() + "\": "), std::string::npos) << result.error;
    EXPECT_NE(result.error.find(row.says), std::string::npos) << result.error;
    EXPECT_TRUE(Model::Parts().empty());
    EXPECT_EQ(Model::EntityCount(), 0U);
  }
  // Just under the kernel's infinite, and with no limit on the time.
  K::LoadOptions unlimited;
  unlimited.timeBudget = HUGE_VAL;
  const fs::path large = WriteText(dir / "point-large.step", Edited(box, "(0.,0.,0.)", "(0.,9.9E99,0.)"));
  for (const fs::path& path : {large, fs::path(VARNOK_TEST_DATA) / "as1-oc-214.stp"}) {
    const K::LoadResult result = Model::Load(path.c_str(), unlimited);
    EXPECT_TRUE(result.ok) << result.error;
  }
}

// Loading leaves the calling thread's floating-point environment as it was,
// traps and raised flags both, whether the file loads or is refused (before
// the kernel reads it, by the checks, or by the kernel's reader).
TEST_F(KernelPlatformTest, TheCallersFloatingPointEnvironmentIsKept) {
  const fs::path files[] = {
      dir / "nested.step",
      fs::path(VARNOK_TEST_DATA) / "hostile" / "box-points-at-minus-1e400.step",
      WriteText(dir / "fp-frame.step", "ISO-10303-21;\nHEADER;\nnonsense(\nENDSEC;\nEND-ISO-10303-21;\n"),
      dir / "fp-missing.step",
  };
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    std::feclearexcept(FE_ALL_EXCEPT);
    std::feraiseexcept(FE_INEXACT | FE_UNDERFLOW);
    feenableexcept(FE_DIVBYZERO | FE_INVALID);
    std::fenv_t before;
    std::fegetenv(&before);
    const bool loaded = Model::Load(file.c_str()).ok;
    std::fenv_t after;
    std::fegetenv(&after);
    const int traps = fegetexcept();
    const int flags = std::fetestexcept(FE_ALL_EXCEPT);
    fedisableexcept(FE_ALL_EXCEPT);
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(loaded, file == dir / "nested.step");
    EXPECT_EQ(traps, FE_DIVBYZERO | FE_INVALID);
    EXPECT_EQ(flags, FE_INEXACT | FE_UNDERFLOW);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  }
}

// The host's handler of a fault: says so and ends the process with 42.
void HostFaultHandler(int) {
  const char text[] = "the host's own handler\n";
  [[maybe_unused]] const ssize_t written = ::write(2, text, sizeof text - 1);
  ::_exit(42);
}

// A fault on another thread of the host while the kernel reads reaches the
// handler the host installed, not the kernel's: the loader installs none.
TEST(KernelHostProcess, AFaultOnAnotherThreadDuringALoadReachesTheHostsHandler) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        struct sigaction host {};
        host.sa_handler = HostFaultHandler;
        sigemptyset(&host.sa_mask);
        ::sigaction(SIGSEGV, &host, nullptr);
        std::atomic<bool> loading{false};
        std::thread faulting([&loading] {
          while (!loading) std::this_thread::yield();
          std::this_thread::sleep_for(std::chrono::milliseconds(30));
          // A write to a page that may not be written: a real fault (and no
          // undefined behaviour for the sanitizers to report first).
          void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
          if (page != MAP_FAILED) *static_cast<volatile int*>(page) = 1;
        });
        loading = true;
        for (int load = 0; load < 1000; ++load) Model::Load(VARNOK_TEST_DATA "/as1-oc-214.stp");
        faulting.join();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(42), "the host's own handler");
}

}  // namespace
