#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "VarnokTest.h"

namespace {

using KVR::Memory::CppMemory;
using KVR::SEL::FilterElement;
using KVR::SEL::FilterGroup;
using KVR::SEL::FilterInspector;
using KVR::SEL::FilterItem;
using KVR::SEL::ObjectClassFE;
using KVR::SEL::ObjectClassSet;
using KVR::SEL::UStringSet;
using PanelState = KVR::SEL::FilterInspector::PanelState;

// A registered element of the base class.
using varnok_test::PlainElement;

const char* StateName(PanelState s) {
  switch (s) {
    case PanelState::None:
      return "None";
    case PanelState::Some:
      return "Some";
    case PanelState::All:
      return "All";
  }
  return "?";
}

void SetEnabled(std::initializer_list<const char*> ids) {
  UStringSet set;
  for (const char* id : ids) set.emplace(id);
  *FilterItem::GetEnabledItemList() = set;  // no validation
}

using FilterInspectorTest = varnok_test::VarnokTest;

TEST_F(FilterInspectorTest, DumpOfEmptyStateHasOnlyTheCounts) {
  EXPECT_EQ(FilterInspector::DumpState(), "elements 0\nitems 0\nelement-items 0\n");
}

TEST_F(FilterInspectorTest, DumpWritesEveryRecordInIdOrder) {
  AllowRegistryGrowth();  // ObjectClassFE makes class-registry entries
  ObjectClassFE faces("faces", ObjectClassSet{12, 10});
  PlainElement edges("edges");
  FilterGroup all("all", UStringSet{"faces", "edges", "ghost"});
  FilterItem fLeaf("f_leaf", nullptr);
  fLeaf.AddFilter("all");  // edges and faces
  FilterItem eLeaf("e_leaf", "Edges");
  eLeaf.AddFilter("edges");
  FilterItem root("root", "Everything");
  root.AddChildItem("f_leaf");
  root.AddChildItem("e_leaf");
  root.GetChildItemList()->emplace("lost");  // names no item
  FilterItem::RemoveEnabledItem("root");
  FilterItem::GetEnabledItemList()->emplace("ghost_item");

  const std::string expected =
      "elements 3\n"
      "element all kind=group members=[edges, faces, ghost]\n"
      "element edges kind=element\n"
      "element faces kind=object-class classes=[10, 12]\n"
      "items 3\n"
      "item e_leaf text=\"Edges\" enabled parents=[root] children=[] elements=[edges]\n"
      "item f_leaf text=null enabled parents=[root] children=[] elements=[edges, faces]\n"
      "item root text=\"Everything\" disabled parents=[] children=[e_leaf, f_leaf, lost] elements=[]\n"
      "enabled-unregistered ghost_item\n"
      "element-items 3\n"
      "edges -> e_leaf\n"
      "edges -> f_leaf\n"
      "faces -> f_leaf\n";
  EXPECT_EQ(FilterInspector::DumpState(), expected);

  // The sink form gets the same lines, without line ends.
  std::vector<std::string> lines;
  FilterInspector::DumpState(
      [](const char* line, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(line); },
      &lines);
  std::string joined;
  for (const std::string& line : lines) joined += line + '\n';
  EXPECT_EQ(joined, expected);
  EXPECT_EQ(lines.size(), 13u);

  FilterInspector::DumpState(nullptr, nullptr);  // writes nothing, does not crash
  EXPECT_EQ(FilterInspector::DumpState(), expected);
  FilterItem::GetEnabledItemList()->erase(KVR::UString("ghost_item"));
}

TEST_F(FilterInspectorTest, DumpMarksIdsChangedByAssignment) {
  PlainElement a("a");
  PlainElement renamed("b");
  FilterItem item("item", "Item");
  FilterItem other("zz", "Other");
  {
    // `renamed` keeps its entry under "b" but now bears "c"; the copy of
    // `other` only borrows the id for the assignment.
    PlainElement source("c");
    renamed = source;
  }
  item = other;
  const std::string dump = FilterInspector::DumpState();
  EXPECT_NE(dump.find("element b kind=element current-id=c\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("item item text=\"Other\" enabled parents=[] children=[] elements=[] current-id=zz\n"),
            std::string::npos)
      << dump;
}

// A display text is quoted with its quotes and backslashes escaped, so a
// reader finds where it ends whatever it holds.
TEST_F(FilterInspectorTest, DumpEscapesQuotesAndBackslashesInDisplayTexts) {
  const std::pair<const char*, const char*> cases[] = {
      {R"x(Faces ("all"))x", R"x("Faces (\"all\")")x"},
      {R"x(C:\parts\)x", R"x("C:\\parts\\")x"},
      {R"x(\")x", R"x("\\\"")x"},
      {R"x(" enabled parents=[x])x", R"x("\" enabled parents=[x]")x"},
      {"", R"x("")x"},
      {"plain", R"x("plain")x"},
  };
  for (const auto& [display, quoted] : cases) {
    SCOPED_TRACE(display);
    FilterItem item("item", display);
    EXPECT_EQ(FilterInspector::DumpState(), std::string("elements 0\nitems 1\nitem item text=") + quoted +
                                                " enabled parents=[] children=[] elements=[]\nelement-items 0\n");
  }
}

// The dump shows the state at the call: its sink may destroy what a line
// told it of (here each element and item as soon as its line comes) and
// still gets every line of that state.
TEST_F(FilterInspectorTest, SinkMayDestroyWhatItIsToldOf) {
  struct World {
    std::map<std::string, std::unique_ptr<FilterElement>> elements;
    std::map<std::string, std::unique_ptr<FilterItem>> items;
    std::string text;
  } world;
  for (const char* id : {"e1", "e2", "e3"}) world.elements[id] = std::make_unique<PlainElement>(id);
  world.elements["g"] = std::make_unique<FilterGroup>("g", UStringSet{"e1", "e3"});
  for (const char* id : {"i1", "i2", "i3"}) world.items[id].reset(FilterItem::Create(id, "t", "g"));
  world.items["i1"]->AddChildItem("i2");
  const std::string expected = FilterInspector::DumpState();

  FilterInspector::DumpState(
      [](const char* line, void* context) {
        auto& w = *static_cast<World*>(context);
        w.text.append(line).push_back('\n');
        std::istringstream words(line);
        std::string kind, id;
        words >> kind >> id;
        if (kind == "element") w.elements.erase(id);
        if (kind == "item") w.items.erase(id);
      },
      &world);

  EXPECT_EQ(world.text, expected);
  EXPECT_TRUE(world.elements.empty());
  EXPECT_TRUE(world.items.empty());
  EXPECT_EQ(FilterInspector::DumpState(), "elements 0\nitems 0\nelement-items 0\n");
}

// The dump's text is built in CppMemory, all of it before the first line goes
// out: whichever allocation fails, the sink gets nothing.
TEST_F(FilterInspectorTest, DumpAllocatesThroughThePlatformBeforeWriting) {
  PlainElement e("e");
  std::unique_ptr<FilterItem> item(FilterItem::Create("item", "Item", "e"));
  int lines = 0;
  const auto count = [](const char*, void* context) { ++*static_cast<int*>(context); };
  const std::uint64_t before = CppMemory::TotalAllocations();
  FilterInspector::DumpState(count, &lines);
  EXPECT_GT(CppMemory::TotalAllocations(), before);
  EXPECT_EQ(lines, 6);
  int failures = 0;
  for (std::uint64_t n = 1;; ++n) {
    lines = 0;
    CppMemory::FailNthAllocation(n);
    bool failed = false;
    try {
      FilterInspector::DumpState(count, &lines);
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    CppMemory::FailNthAllocation(0);
    if (!failed) break;
    ++failures;
    EXPECT_EQ(lines, 0) << "allocation " << n;
  }
  EXPECT_GT(failures, 0);
}

// By the time the first line goes out, the whole text of the dump is in
// CppMemory: the platform then holds at least as many more bytes as the lines
// that follow, long display texts included.
TEST_F(FilterInspectorTest, WholeDumpIsInCppMemoryWhenTheFirstLineGoesOut) {
  const std::string longText(3000, 't');
  const FilterItem a("a", longText.c_str());
  const FilterItem b("b", longText.c_str());
  struct Seen {
    std::size_t bytesBefore = CppMemory::LiveBytes();
    std::size_t bytesAtFirstLine = 0;
    std::size_t textSize = 0;  // every line with one byte for its end
    int lines = 0;
  } seen;

  FilterInspector::DumpState(
      [](const char* line, void* context) {
        auto& s = *static_cast<Seen*>(context);
        if (s.lines++ == 0) s.bytesAtFirstLine = CppMemory::LiveBytes();
        s.textSize += std::strlen(line) + 1;
      },
      &seen);

  EXPECT_EQ(seen.lines, 5);
  EXPECT_GT(seen.textSize, 2 * longText.size());
  ASSERT_GE(seen.bytesAtFirstLine, seen.bytesBefore);
  EXPECT_GE(seen.bytesAtFirstLine - seen.bytesBefore, seen.textSize);
  EXPECT_EQ(CppMemory::LiveBytes(), seen.bytesBefore) << "the text is given back after the last line";
}

// root -> a, b; a -> l1, l2; b -> l2, l3: l2 is shared.
struct SharedLeafTree {
  SharedLeafTree() {
    a.AddChildItem("l1");
    a.AddChildItem("l2");
    b.AddChildItem("l2");
    b.AddChildItem("l3");
    root.AddChildItem("a");
    root.AddChildItem("b");
  }
  FilterItem l1{"l1", "L1"}, l2{"l2", "L2"}, l3{"l3", "L3"};
  FilterItem a{"a", "A"}, b{"b", "B"}, root{"root", "Root"};
};

TEST_F(FilterInspectorTest, InnerItemsSummariseTheirLeaves) {
  const SharedLeafTree tree;
  struct Case {
    std::initializer_list<const char*> enabled;
    PanelState root, a, b, l1;
  };
  using P = PanelState;
  const Case cases[] = {
      {{"l1", "l2", "l3"}, P::All, P::All, P::All, P::All},
      {{}, P::None, P::None, P::None, P::None},
      {{"root", "a", "b"}, P::None, P::None, P::None, P::None},  // inner items' own marks do not count
      {{"l2"}, P::Some, P::Some, P::Some, P::None},
      {{"l1", "l2"}, P::Some, P::All, P::Some, P::All},
      {{"l3", "root"}, P::Some, P::None, P::Some, P::None},
  };
  for (const Case& c : cases) {
    std::string trace = "enabled:";
    for (const char* id : c.enabled) trace += std::string(" ") + id;
    SCOPED_TRACE(trace);
    SetEnabled(c.enabled);
    EXPECT_STREQ(StateName(FilterInspector::GetPanelState("root")), StateName(c.root));
    EXPECT_STREQ(StateName(FilterInspector::GetPanelState("a")), StateName(c.a));
    EXPECT_STREQ(StateName(FilterInspector::GetPanelState("b")), StateName(c.b));
    EXPECT_STREQ(StateName(FilterInspector::GetPanelState("l1")), StateName(c.l1));
  }
}

TEST_F(FilterInspectorTest, SmallTreeAllocatesNothingAndReportsNothing) {
  const SharedLeafTree tree;
  varnok_test::ScopedCheckingLevel checking(1);
  UseUi();
  SetEnabled({"l1"});
  const std::uint64_t allocations = CppMemory::TotalAllocations();
  EXPECT_EQ(FilterInspector::GetPanelState("root"), PanelState::Some);
  EXPECT_EQ(FilterInspector::GetPanelState("missing"), PanelState::None);
  EXPECT_EQ(CppMemory::TotalAllocations(), allocations);
  EXPECT_TRUE(ui.calls.empty());
  EXPECT_TRUE(asserts.reports.empty());

  EXPECT_EQ(FilterInspector::GetPanelState(nullptr), PanelState::None);
  EXPECT_EQ(asserts.Messages(), std::vector<std::string>{"itemId != nullptr"});
}

TEST_F(FilterInspectorTest, CyclesInChildIdsEnd) {
  FilterItem leaf("leaf", "Leaf");
  FilterItem x("x", "X"), y("y", "Y");
  x.AddChildItem("y");
  y.AddChildItem("x");
  x.AddChildItem("x");  // its own child
  y.AddChildItem("leaf");
  EXPECT_EQ(FilterInspector::GetPanelState("x"), PanelState::All);
  EXPECT_EQ(FilterInspector::GetPanelState("y"), PanelState::All);
  FilterItem::RemoveEnabledItem("leaf");
  EXPECT_EQ(FilterInspector::GetPanelState("x"), PanelState::None);

  // A cycle without any leaf, and children that name no item.
  FilterItem p("p", "P"), q("q", "Q");
  p.AddChildItem("q");
  q.AddChildItem("p");
  q.GetChildItemList()->emplace("nobody");
  EXPECT_EQ(FilterInspector::GetPanelState("p"), PanelState::None);
}

TEST_F(FilterInspectorTest, DeepAndLatticeShapedTreesAreWalkedOnce) {
  // A chain of 20000 items ends in one leaf: no recursion to overflow.
  const int depth = 20000;
  std::vector<std::unique_ptr<FilterItem>> chain;
  for (int i = 0; i <= depth; ++i) chain.push_back(std::make_unique<FilterItem>(("c" + std::to_string(i)).c_str(), ""));
  for (int i = 0; i < depth; ++i) chain[i]->AddChildItem(chain[i + 1]->GetItemId());
  EXPECT_EQ(FilterInspector::GetPanelState("c0"), PanelState::All);

  // 40 levels of two items, each a child of both items above it: 2^40 paths
  // to the bottom, so walking each path would never end.
  std::vector<std::unique_ptr<FilterItem>> lattice;
  const int levels = 40;
  for (int i = 0; i < 2 * levels; ++i)
    lattice.push_back(std::make_unique<FilterItem>(("d" + std::to_string(i)).c_str(), ""));
  FilterItem bottomOn("bottom_on", ""), bottomOff("bottom_off", "");
  FilterItem::RemoveEnabledItem("bottom_off");
  for (int level = 0; level + 1 < levels; ++level) {
    for (int k = 0; k < 2; ++k) {
      lattice[2 * level + k]->AddChildItem(lattice[2 * level + 2]->GetItemId());
      lattice[2 * level + k]->AddChildItem(lattice[2 * level + 3]->GetItemId());
    }
  }
  lattice[2 * levels - 2]->AddChildItem("bottom_on");
  lattice[2 * levels - 1]->AddChildItem("bottom_on");
  EXPECT_EQ(FilterInspector::GetPanelState("d0"), PanelState::All);
  lattice[2 * levels - 1]->AddChildItem("bottom_off");
  EXPECT_EQ(FilterInspector::GetPanelState("d0"), PanelState::Some);
  FilterItem::RemoveEnabledItem("bottom_on");
  EXPECT_EQ(FilterInspector::GetPanelState("d0"), PanelState::None);
}

// The conflicts as one line each: "kind item [element] others".
std::vector<std::string> ConflictLines(const std::vector<FilterInspector::Conflict>& conflicts) {
  using Kind = FilterInspector::Conflict::Kind;
  std::vector<std::string> lines;
  for (const auto& c : conflicts) {
    std::string line = c.kind == Kind::Parents ? "parents " : c.kind == Kind::Elements ? "elements " : "unregistered ";
    line += c.itemId;
    if (!c.elementId.empty()) line += " [" + c.elementId + "]";
    for (const std::string& other : c.otherIds) line += " " + other;
    lines.push_back(line);
  }
  return lines;
}

TEST_F(FilterInspectorTest, ConflictsAreWhatValidationReportsEverySharedElementIncluded) {
  const PlainElement faces("faces");
  const PlainElement edges("edges");
  const PlainElement points("points");
  FilterItem left("left", "Left");
  left.AddFilter("faces");
  left.AddFilter("edges");
  FilterItem right("right", "Right");
  right.AddFilter("faces");
  right.AddFilter("edges");
  FilterItem third("third", "Third");
  third.AddFilter("edges");
  FilterItem lone("lone", "Lone");
  lone.AddFilter("points");
  FilterItem p1("p1", "P1");
  FilterItem p2("p2", "P2");
  FilterItem p3("p3", "P3");
  FilterItem child("child", "Child");
  p2.AddChildItem("child");
  p1.AddChildItem("child");
  p3.AddChildItem("child");
  SetLevel(1);
  UseUi();

  struct Case {
    std::initializer_list<const char*> enabled;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{}, {}},
      {{"left", "lone", "p1", "child"}, {}},  // one of each: no conflict
      {{"left", "right"},
       {"elements left [edges] right", "elements left [faces] right", "elements right [edges] left",
        "elements right [faces] left"}},
      {{"left", "third"}, {"elements left [edges] third", "elements third [edges] left"}},
      {{"child", "p1", "p3"}, {"parents child p1 p3"}},
      {{"p1", "p2", "p3"}, {}},  // the child is off: nothing to judge
      {{"child", "p1", "p2", "p3", "ghost"}, {"parents child p2 p1 p3", "unregistered ghost"}},
  };
  for (const Case& c : cases) {
    std::string trace = "enabled:";
    for (const char* id : c.enabled) trace += std::string(" ") + id;
    SCOPED_TRACE(trace);
    SetEnabled(c.enabled);
    asserts.Clear();
    ui.Clear();
    const std::string before = FilterInspector::DumpState();
    EXPECT_EQ(ConflictLines(FilterInspector::GetConflicts()), c.expected);
    // Read-only and silent: nothing changed, asserted or written.
    EXPECT_EQ(FilterInspector::DumpState(), before);
    EXPECT_TRUE(asserts.reports.empty());
    EXPECT_TRUE(ui.calls.empty());
    // Validation agrees on whether there is any.
    EXPECT_EQ(FilterItem::ValidateItems(), c.expected.empty());
    asserts.Clear();
  }
  SetEnabled({});
}

TEST_F(FilterInspectorTest, ItemConflictsAreThoseOfOneEnabledId) {
  const PlainElement faces("faces");
  FilterItem left("left", "Left");
  left.AddFilter("faces");
  FilterItem right("right", "Right");
  right.AddFilter("faces");
  SetEnabled({"left", "right", "ghost"});
  EXPECT_EQ(ConflictLines(FilterInspector::GetItemConflicts("right")),
            std::vector<std::string>{"elements right [faces] left"});
  EXPECT_EQ(ConflictLines(FilterInspector::GetItemConflicts("ghost")), std::vector<std::string>{"unregistered ghost"});
  SetLevel(1);
  asserts.Clear();
  EXPECT_TRUE(FilterInspector::GetItemConflicts(nullptr).empty());
  EXPECT_TRUE(asserts.reports.empty());  // a null id is not reported
  EXPECT_TRUE(FilterInspector::GetItemConflicts("nosuch").empty());
  SetEnabled({"left"});
  EXPECT_TRUE(FilterInspector::GetItemConflicts("right").empty());  // off: nothing to judge
  EXPECT_TRUE(FilterInspector::GetItemConflicts("left").empty());
  SetEnabled({});
}

}  // namespace
