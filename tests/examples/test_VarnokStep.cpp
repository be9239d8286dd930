// varnok-step as a user runs it: on an assembly it writes through the kernel
// (one box placed twice), so that every count and verdict is known, and on
// files and scenarios it must refuse.
#include <gtest/gtest.h>
#include <kvr/KernelModel.h>
#include <step/StepModel.h>
#include <sys/wait.h>
#include <unistd.h>

#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Trsf.hxx>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using KVR::Kernel::Model;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A path of its own for each test and process: CTest runs them side by side.
std::string TempPath(const std::string& name) {
  return testing::TempDir() + "varnok_step_" + std::to_string(getpid()) + "_" +
         testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
}

// Runs varnok-step with `args`, already quoted for the shell.
Outcome RunStep(const std::string& args) {
  const std::string out = TempPath("stdout.txt");
  const std::string err = TempPath("stderr.txt");
  const std::string command = std::string("'") + VARNOK_STEP + "' " + args + " >'" + out + "' 2>'" + err + "'";
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(out), Slurp(err)};
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// A box of 10 x 20 x 30 named "block", placed twice by the assembly "pair".
std::string WritePair() {
  const std::string path = TempPath("pair.step");
  Handle(TDocStd_Document) document;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  Handle(XCAFDoc_ShapeTool) tool = XCAFDoc_DocumentTool::ShapeTool(document->Main());
  const TDF_Label block = tool->AddShape(BRepPrimAPI_MakeBox(10.0, 20.0, 30.0).Shape(), false);
  TDataStd_Name::Set(block, "block");
  const TDF_Label pair = tool->NewShape();
  TDataStd_Name::Set(pair, "pair");
  gp_Trsf shift;
  tool->AddComponent(pair, block, TopLoc_Location(shift));
  shift.SetTranslation(gp_Vec(0.0, 50.0, 0.0));
  tool->AddComponent(pair, block, TopLoc_Location(shift));
  tool->UpdateAssemblies();
  STEPCAFControl_Writer writer;
  EXPECT_TRUE(writer.Transfer(document, STEPControl_AsIs));
  EXPECT_EQ(writer.Write(path.c_str()), IFSelect_RetDone);
  XCAFApp_Application::GetApplication()->Close(document);
  return path;
}

// The index of the first entity of `part` of class `objectClass`.
std::size_t FirstOf(const KVR::Kernel::Part& part, int objectClass) {
  for (std::size_t i = 0; i < part.entityCount; ++i)
    if (Model::ClassOf(part.EntityTag(i)) == objectClass) return i;
  ADD_FAILURE() << "no entity of class " << objectClass;
  return 0;
}

// Whether `out` has a line of `words` separated by blanks.
bool HasLine(const std::string& out, const std::string& words) {
  const std::regex line("(^|\\n) *" + std::regex_replace(words, std::regex(" "), " +") + " *(\\n|$)");
  return std::regex_search(out, line);
}

TEST(VarnokStep, PrintsTheModelsPartsInstancesAndCountsPerClass) {
  const std::string file = WritePair();
  const Outcome run = RunStep(Quoted(file));
  ASSERT_EQ(run.status, 0) << run.err;
  // 1 part tag + 1 solid + 1 shell + 6 faces + 12 edges + 8 vertices = 29
  // tags in the part, and as many occurrences in each of the two instances.
  EXPECT_NE(run.out.find(": 1 part, 2 instances, 87 tags, read and classified in "), std::string::npos) << run.out;
  for (const char* row :
       {"part 1 2", "solid-body 1 2", "shell 1 2", "planar-face 6 12", "linear-edge 12 24", "vertex 8 16"})
    EXPECT_TRUE(HasLine(run.out, row)) << row << "\n" << run.out;
  EXPECT_TRUE(HasLine(run.out, "parts block 28 entities")) << run.out;
  EXPECT_TRUE(HasLine(run.out, "instances pair/block of block")) << run.out;
  // The built-in scenario's boxes go over every tag and agree with pick.
  EXPECT_NE(run.out.find("box          87 objects"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("otherwise than by pick"), std::string::npos) << run.out;
}

TEST(VarnokStep, AScenarioPicksAndBoxesTheModelsOwnObjectsByName) {
  const std::string file = WritePair();
  ASSERT_TRUE(Model::Load(file.c_str()).ok);
  ASSERT_EQ(Model::Instances().size(), 2u);
  const KVR::Kernel::Part& block = Model::Parts().front();
  const std::string face = ":" + std::to_string(FirstOf(block, KVR::Kernel::kPlanarFace));
  const std::string edge = ":" + std::to_string(FirstOf(block, KVR::Kernel::kLinearEdge));
  const std::string first = Model::Instances()[0].path;
  const std::string second = Model::Instances()[1].path;
  Model::Close();

  const std::string scenario = TempPath("scenario.txt");
  WriteFile(scenario,
            "enable filter faces planar\n"
            "pick \"" +
                first + face + "\" \"" + second + edge +
                "\" block\n"
                "box\n");
  const Outcome run = RunStep(Quoted(file) + " " + Quoted(scenario));
  ASSERT_EQ(run.status, 0) << run.err;
  // Picked by the index names, the rows name the entities by kind.
  EXPECT_TRUE(std::regex_search(
      run.out, std::regex(first + "/face 1 +#[0-9]+>#[0-9]+ +planar-face +accepted +planar / planar-faces")))
      << run.out;
  EXPECT_TRUE(std::regex_search(
      run.out, std::regex(second + "/edge 1 +#[0-9]+>#[0-9]+ +linear-edge +no enabled item +linear-edges")))
      << run.out;
  EXPECT_TRUE(std::regex_search(run.out, std::regex("\\n +block +#[0-9]+ +part +no enabled item +parts"))) << run.out;
  // The planar faces: 6 of the part and 6 of each instance.
  EXPECT_NE(run.out.find("accepted 18, no enabled item 69, no element 0, no object 0"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("the same answers as pick gives, object by object"), std::string::npos) << run.out;
  EXPECT_TRUE(std::regex_search(run.out, std::regex("[0-9.]+ ns per object"))) << run.out;
}

// A chain of `levels` assemblies over a box: a1 uses a2 ... uses block.
std::string WriteChain(int levels) {
  const std::string path = TempPath("chain-" + std::to_string(levels) + ".step");
  Handle(TDocStd_Document) document;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  Handle(XCAFDoc_ShapeTool) tool = XCAFDoc_DocumentTool::ShapeTool(document->Main());
  TDF_Label below = tool->AddShape(BRepPrimAPI_MakeBox(10.0, 20.0, 30.0).Shape(), false);
  TDataStd_Name::Set(below, "block");
  for (int level = levels; level >= 1; --level) {
    const TDF_Label assembly = tool->NewShape();
    TDataStd_Name::Set(assembly, TCollection_ExtendedString(("a" + std::to_string(level)).c_str()));
    tool->AddComponent(assembly, below, TopLoc_Location());
    below = assembly;
  }
  tool->UpdateAssemblies();
  STEPCAFControl_Writer writer;
  EXPECT_TRUE(writer.Transfer(document, STEPControl_AsIs));
  EXPECT_EQ(writer.Write(path.c_str()), IFSelect_RetDone);
  XCAFApp_Application::GetApplication()->Close(document);
  return path;
}

// Files the loader's checks refuse end the program with status 2 and the
// loader's sentence, as does a load past its time budget; the option's
// own errors are refused too.
TEST(VarnokStep, FilesTheKernelWouldFaultOrRunOnAreRefusedWithStatusTwo) {
  const std::string cyclic = TempPath("rod.step");
  {
    std::string text = Slurp(VARNOK_TEST_DATA "/as1-oc-214.stp");
    const std::size_t at = text.find("'',#39,#742,$);");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 15, "'',#39,#39,$);");
    WriteFile(cyclic, text);
  }
  const std::string real = Quoted(VARNOK_TEST_DATA "/as1-oc-214.stp");
  struct Case {
    const char* what;
    std::string args;
    std::string message;
  };
  const Case cases[] = {
      {"an assembly that uses itself", Quoted(cyclic),
       "rod.step\": assembly \"rod-assembly\" uses itself: rod-assembly \u2192 rod-assembly\n"},
      {"assemblies past the limit", Quoted(WriteChain(65)), "its assemblies nest deeper than 64 levels\n"},
      {"points at minus infinity", Quoted(VARNOK_TEST_DATA "/hostile/box-points-at-minus-1e400.step"),
       "has a coordinate out of range (-inf; a coordinate must be finite and less than 1e100 in magnitude)\n"},
      {"a budget of a microsecond", "--time-budget 0.000001 " + real,
       "as1-oc-214.stp\": reading it took longer than its time budget of 1e-06 s\n"},
      {"a budget that is no number", "--time-budget soon " + real, "--time-budget needs a number of seconds"},
      {"a negative budget", "--time-budget -1 " + real, "--time-budget needs a number of seconds"},
      {"a budget without a file", "--time-budget 5", "usage: varnok-step"},
      {"a code page without a name", "--codepage", "--codepage needs the name of a code page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome run = RunStep(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // A chain at the limit loads, under a budget it keeps.
  const Outcome deep = RunStep("--time-budget 600 " + Quoted(WriteChain(64)));
  EXPECT_EQ(deep.status, 0) << deep.err;
  EXPECT_NE(deep.out.find(": 1 part, 1 instance"), std::string::npos) << deep.out;
}

// `text` as a regular expression that matches it.
std::string Literal(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// Parts named with the separators and a blank: a scenario names each object
// as the model does, escapes and quotes included, and picks that object; the
// built-in scenario names them too. The pick rows name entities by kind
// ("p\:0/face 1").
TEST(VarnokStep, NamesWithSeparatorsPickTheirOwnObjects) {
  const std::string file = TempPath("odd-names.step");
  {
    Handle(TDocStd_Document) document;
    XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
    Handle(XCAFDoc_ShapeTool) tool = XCAFDoc_DocumentTool::ShapeTool(document->Main());
    const TDF_Label top = tool->NewShape();
    TDataStd_Name::Set(top, "top");
    int n = 0;
    for (const char* name : {"p:0", "p", "top/p", "a b"}) {
      const TopoDS_Shape shape =
          n % 2 ? BRepPrimAPI_MakeCylinder(5.0, 12.0).Shape() : BRepPrimAPI_MakeBox(10.0, 20.0, 30.0).Shape();
      const TDF_Label part = tool->AddShape(shape, false);
      TDataStd_Name::Set(part, name);
      gp_Trsf shift;
      shift.SetTranslation(gp_Vec(0.0, 50.0 * n++, 0.0));
      tool->AddComponent(top, part, TopLoc_Location(shift));
    }
    tool->UpdateAssemblies();
    STEPCAFControl_Writer writer;
    ASSERT_TRUE(writer.Transfer(document, STEPControl_AsIs));
    ASSERT_EQ(writer.Write(file.c_str()), IFSelect_RetDone);
    XCAFApp_Application::GetApplication()->Close(document);
  }
  // As a scenario writes them, and the model's name of each.
  const struct {
    const char* word;
    const char* name;
  } picks[] = {
      {"p:0", "p:0"},                      // entity 0 of the part "p", not the part "p:0"
      {"p\\:0", "p\\:0"},                  // the part "p:0", escaped in the word as written
      {"\"p\\\\:0:2\"", "p\\:0:2"},        // the same in quotes, where \\ stands for one backslash
      {"top\\/p:1", "top\\/p:1"},          // the part "top/p"
      {"\"a b\"", "a b"},                  // a blank: in quotes
      {"\"top/a b:4\"", "top/a b:4"},      // an occurrence under the assembly
      {"top/p\\:0", "top/p\\:0"},          // the instance of "p:0"
      {"top/top\\/p:3", "top/top\\/p:3"},  // an occurrence of the part "top/p"
  };
  ASSERT_TRUE(Model::Load(file.c_str()).ok);
  std::string scenario = "enable filter faces planar curved\npick";
  std::vector<std::pair<std::string, std::string>> expected;  // the scenario model's name, class
  {
    const step::StepModel model;
    for (const auto& pick : picks) {
      scenario += std::string(" ") + pick.word;
      const ObjectTag tag = Model::Find(pick.name);
      ASSERT_NE(tag, 0u) << pick.name;
      EXPECT_EQ(Model::NameOf(tag), pick.name);
      EXPECT_EQ(model.FindObject(pick.name), tag);
      expected.emplace_back(model.ObjectName(tag), KVR::Kernel::ClassName(Model::ClassOf(tag)));
    }
  }
  // The two readings of "p:0" are different objects of different classes.
  EXPECT_NE(Model::Find("p:0"), Model::Find("p\\:0"));
  Model::Close();
  const std::string path = TempPath("scenario.txt");
  WriteFile(path, scenario + "\n");
  const Outcome run = RunStep(Quoted(file) + " " + Quoted(path));
  ASSERT_EQ(run.status, 0) << run.err;
  for (const auto& [name, className] : expected) {
    EXPECT_TRUE(std::regex_search(
        run.out, std::regex("\\n +" + Literal(name) + " +#[0-9]+(>#[0-9]+)? +" + Literal(className) + " ")))
        << name << " as " << className << "\n"
        << run.out;
  }
  const Outcome builtIn = RunStep(Quoted(file));
  ASSERT_EQ(builtIn.status, 0) << builtIn.err;
  // It picks the first part and instance and their first entities.
  for (const char* row : {"p\\:0 #1 part", "p\\:0/face 1 #4 planar-face", "top/p\\:0/face 1 #84>#4 planar-face"}) {
    EXPECT_TRUE(HasLine(builtIn.out, Literal(row) + " .*")) << row << "\n" << builtIn.out;
  }
}

// Entities are named by kind and number within their owner, and every name
// leads back to its tag, also where an entity's name would be another tag's:
// an assembly "nut" holds a part "face 1" (the instance nut/face 1), and a
// part "nut" that no instance places has a first face. Old names read too.
TEST(VarnokStep, EntityNamesByKindLeadBackToTheirTags) {
  const std::string file = TempPath("kind-names.step");
  {
    Handle(TDocStd_Document) document;
    XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
    Handle(XCAFDoc_ShapeTool) tool = XCAFDoc_DocumentTool::ShapeTool(document->Main());
    const TDF_Label assembly = tool->NewShape();
    TDataStd_Name::Set(assembly, "nut");
    const TDF_Label face = tool->AddShape(BRepPrimAPI_MakeBox(10.0, 20.0, 30.0).Shape(), false);
    TDataStd_Name::Set(face, "face 1");
    tool->AddComponent(assembly, face, TopLoc_Location());
    const TDF_Label free = tool->AddShape(BRepPrimAPI_MakeCylinder(5.0, 12.0).Shape(), false);
    TDataStd_Name::Set(free, "nut");
    tool->UpdateAssemblies();
    STEPCAFControl_Writer writer;
    ASSERT_TRUE(writer.Transfer(document, STEPControl_AsIs));
    ASSERT_EQ(writer.Write(file.c_str()), IFSelect_RetDone);
    XCAFApp_Application::GetApplication()->Close(document);
  }
  std::string ninth;  // the pick row of nut:9, as a pattern
  for (const std::string& path : {file, std::string(VARNOK_TEST_DATA "/as1-oc-214.stp")}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(Model::Load(path.c_str()).ok);
    {
      const step::StepModel model;
      std::size_t byKind = 0;
      for (const ObjectTag tag : model.Objects()) {
        const std::string name = model.ObjectName(tag);
        ASSERT_EQ(model.FindObject(name), tag) << name;
        ASSERT_EQ(model.FindObject(Model::NameOf(tag)), tag) << Model::NameOf(tag);
        byKind += name != Model::NameOf(tag) ? 1 : 0;
      }
      EXPECT_GT(byKind, model.Objects().size() / 2);
      // No number past a kind's count, no number 0, no unknown kind.
      EXPECT_EQ(model.FindObject("nut/face 0"), 0u);
      EXPECT_EQ(model.FindObject("nut/face 100000"), 0u);
      EXPECT_EQ(model.FindObject("nut/wedge 1"), 0u);
    }
    if (path == file) {
      const step::StepModel model;
      const ObjectTag instance = Model::Find("nut/face 1");
      ASSERT_NE(instance, 0u);
      EXPECT_EQ(model.ObjectName(instance), "nut/face 1");
      EXPECT_EQ(model.FindObject("nut/face 1"), instance);
      // The free part's first face keeps its index name; its second has
      // a name by kind; the instance's faces are named under it.
      const KVR::Kernel::Part* nut = nullptr;
      for (const KVR::Kernel::Part& p : Model::Parts()) nut = p.name == "nut" ? &p : nut;
      ASSERT_NE(nut, nullptr);
      EXPECT_EQ(nut->instanceCount, 0u);
      std::vector<std::string> faces;
      for (std::size_t i = 0; i < nut->entityCount; ++i) {
        const ObjectTag t = nut->EntityTag(i);
        if (KVR::OM::IsSubClass(Model::ClassOf(t), KVR::Kernel::kFace)) faces.push_back(model.ObjectName(t));
      }
      EXPECT_NE(model.FindObject("nut/face 1/face 3"), 0u);
    } else {
      // A scenario picks by the new names and the old ones.
      const step::StepModel model;
      const ObjectTag seventh = model.FindObject("nut/face 7");
      ASSERT_NE(seventh, 0u);
      EXPECT_TRUE(KVR::OM::IsSubClass(Model::ClassOf(seventh), KVR::Kernel::kFace));
      EXPECT_NE(model.FindObject("as1/rod-assembly/nut/edge 12"), 0u);
      ninth = model.ObjectName(Model::Find("nut:9")) + " +#[0-9]+ ";
      EXPECT_NE(model.ObjectName(Model::Find("nut:9")), "nut:9");
    }
    Model::Close();
  }
  const std::string scenario = TempPath("kind-names.txt");
  WriteFile(scenario, "enable filter faces planar\npick \"nut/face 7\" nut:9\n");
  const Outcome run = RunStep(Quoted(VARNOK_TEST_DATA "/as1-oc-214.stp") + " " + Quoted(scenario));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(std::regex_search(run.out, std::regex("\\n +nut/face 7 +#[0-9]+ +[a-z-]+-face "))) << run.out;
  EXPECT_TRUE(std::regex_search(run.out, std::regex("\\n +" + ninth))) << ninth << "\n" << run.out;
}

TEST(VarnokStep, BadFilesAndScenariosAreRefusedWithStatusTwo) {
  const std::string pair = WritePair();
  const std::string text = TempPath("notes.txt");
  WriteFile(text, "not a STEP file\n");
  const std::string empty = TempPath("empty.step");
  WriteFile(empty, "");
  const std::string declares = TempPath("declares.txt");
  WriteFile(declares, "class wheel 7\n");
  const std::string unknown = TempPath("unknown.txt");
  WriteFile(unknown, "enable faces\npick block:0 no-such-part\n");
  struct Case {
    const char* what;
    std::string args;
    std::string message;
  };
  const Case cases[] = {
      {"no file", "", "usage: varnok-step [--time-budget SECONDS] [--codepage NAME] FILE.step"},
      {"a missing file", Quoted(TempPath("missing.step")), "missing.step"},
      {"a text file", Quoted(text), "notes.txt"},
      {"an empty file", Quoted(empty), "empty.step"},
      {"a scenario that declares a class", Quoted(pair) + " " + Quoted(declares),
       "declares.txt:1: the model's classes and objects are its own; expected no class line"},
      {"a scenario that picks no object", Quoted(pair) + " " + Quoted(unknown),
       "unknown.txt:2: unknown object \"no-such-part\"; expected the name of one of the model's objects"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome run = RunStep(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace

// The names' code page is the user's pick, and the load's warnings reach
// standard error while the model loads: an assembly whose parts are files
// of their own, one of them missing.
TEST(VarnokStep, TakesTheCodePageAndPrintsTheLoadsWarnings) {
  std::string text = Slurp(WritePair());
  text = std::regex_replace(text, std::regex(R"(PRODUCT\('block',\s*'block')"),
                            "PRODUCT('\xE1\xEB\xEE\xEA','\xE1\xEB\xEE\xEA'");
  const std::string coded = TempPath("coded.step");
  WriteFile(coded, text);
  // A scenario that plays nothing much (an empty one is refused).
  const std::string quiet = TempPath("say.txt");
  WriteFile(quiet, "say the model only\n");
  const Outcome cyrillic = RunStep("--codepage cp1251 " + Quoted(coded) + " " + Quoted(quiet));
  ASSERT_EQ(cyrillic.status, 0) << cyrillic.err;
  EXPECT_TRUE(HasLine(cyrillic.out, "parts \u0431\u043b\u043e\u043a 28 entities")) << cyrillic.out;
  const Outcome unknown = RunStep("--codepage klingon " + Quoted(coded) + " " + Quoted(quiet));
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("its code page \"klingon\" is not one the loader knows"), std::string::npos)
      << unknown.err;

  const std::string folder = TempPath("parts");
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
  Handle(TDocStd_Document) document;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  Handle(XCAFDoc_ShapeTool) tool = XCAFDoc_DocumentTool::ShapeTool(document->Main());
  const TDF_Label block = tool->AddShape(BRepPrimAPI_MakeBox(10.0, 20.0, 30.0).Shape(), false);
  TDataStd_Name::Set(block, "block");
  const TDF_Label rod = tool->AddShape(BRepPrimAPI_MakeCylinder(5.0, 12.0).Shape(), false);
  TDataStd_Name::Set(rod, "rod");
  const TDF_Label top = tool->NewShape();
  TDataStd_Name::Set(top, "top");
  tool->AddComponent(top, block, TopLoc_Location());
  tool->AddComponent(top, rod, TopLoc_Location());
  tool->UpdateAssemblies();
  STEPCAFControl_Writer writer;
  ASSERT_TRUE(writer.Transfer(document, STEPControl_AsIs, ""));
  ASSERT_EQ(writer.Write((folder + "/top.step").c_str()), IFSelect_RetDone);
  XCAFApp_Application::GetApplication()->Close(document);
  ASSERT_EQ(std::remove((folder + "/rod.stp").c_str()), 0);
  const Outcome partial = RunStep(Quoted(folder + "/top.step") + " " + Quoted(quiet));
  ASSERT_EQ(partial.status, 0) << partial.err;
  EXPECT_NE(partial.err.find("varnok-step: warning: \"" + folder +
                             "/top.step\": its part file \"rod.stp\" is left out: "
                             "cannot open \"" +
                             folder + "/rod.stp\": No such file or directory\n"),
            std::string::npos)
      << partial.err;
  EXPECT_TRUE(HasLine(partial.out, "parts block 28 entities")) << partial.out;
  EXPECT_EQ(std::system(("rm -r '" + folder + "'").c_str()), 0);
}
