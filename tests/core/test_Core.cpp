// The library frame: the registries at load, the diagnostic gate and its two
// output procedures, and the class-scoped allocation operators.
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "VarnokTest.h"

namespace {

using KVR::Memory::CppMemory;
using KVR::SEL::FilterElement;
using KVR::SEL::FilterItem;
using KVR::SEL::FilterList;
using varnok_test::ScopedCheckingLevel;
using varnok_test::ScopedUi;
using varnok_test::VarnokTest;
using Log = std::vector<std::string>;

using FrameTest = VarnokTest;

using Element = varnok_test::PlainElement;

using varnok_test::messages::kMarker;
constexpr const char* kSuccessLine = varnok_test::messages::kSuccess;
using varnok_test::messages::DuplicateElement;

// The first log comes in by value, so a row's gate log is left as it was and can be joined again
// with the report line after it was joined with the annotation.
Log Concat(Log a, const Log& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Must stay the first test: nothing has touched the registries yet.
TEST_F(FrameTest, RegistriesAreEmptyRightAfterLoad) {
  EXPECT_TRUE(FilterElement::GetRegisteredIdList()->empty());
  EXPECT_TRUE(FilterItem::GetRegisteredItemList()->empty());
  EXPECT_TRUE(FilterItem::GetEnabledItemList()->empty());
  // A miss is answered with nullptr or false, and the empty id is treated as an ordinary id that
  // nobody registered. A null id is another matter: it makes a report, as a later test shows.
  EXPECT_EQ(FilterElement::GetRegisteredFilter("A"), nullptr);
  EXPECT_EQ(FilterElement::GetRegisteredFilter(""), nullptr);
  EXPECT_FALSE(FilterElement::IsFilterRegistered(""));
  EXPECT_EQ(FilterItem::GetRegisteredItem("I"), nullptr);
  EXPECT_FALSE(FilterItem::IsItemRegistered(""));
  EXPECT_EQ(FilterItem::GetLookupItem("A"), nullptr);
  FilterList classes;
  // With no element registered there is nothing to put into the list, so it has to come back as
  // empty as it went in.
  KVR::SEL::ObjectClassFE::ConvertObjectClass(1, classes);
  EXPECT_TRUE(classes.IsEmpty());
}

// The gate in front of both output procedures, driven through a duplicate
// registration (the annotation) and ValidateItems over no enabled item (the
// report line).
TEST_F(FrameTest, DiagnosticGateAsksOnlyWhatItMust) {
  // One setting of the gate and what it must do. The fields first and second are the answers the
  // interface would give; gate lists the queries that really reach it, so an answer that is set
  // but absent from gate must not have been asked for.
  struct Row {
    const char* name;
    int level;
    bool withUi;
    bool first;
    bool second;
    Log gate;  // the calls of the gate itself
    bool open;
    std::uint64_t fetches;  // GetILibRzui calls of the gate, always GetILibRzui(false)
  };
  // The rows follow the order of the decision. A level of 0 or below closes the gate before the
  // interface is even fetched (0 fetches). Above that there is one fetch, and a missing interface
  // closes the gate. Then the first query is asked, and the second only when the first says false;
  // either true opens the gate. Level 3 behaves like level 1.
  const Row rows[] = {
      {"level 0", 0, true, true, true, {}, false, 0},
      {"negative level", -1, true, true, true, {}, false, 0},
      {"no interface", 1, false, true, true, {}, false, 1},
      {"both queries false", 1, true, false, false, {"FirstStateQuery", "SecondStateQuery"}, false, 1},
      {"first true: second not asked", 1, true, true, false, {"FirstStateQuery"}, true, 1},
      {"first true, second true", 1, true, true, true, {"FirstStateQuery"}, true, 1},
      {"only second true", 1, true, false, true, {"FirstStateQuery", "SecondStateQuery"}, true, 1},
      {"higher level", 3, true, false, true, {"FirstStateQuery", "SecondStateQuery"}, true, 1},
  };
  // Resetting the counters after the check lets the annotation half and the report half of a row
  // each be held to the same number of fetches.
  const auto expectFetches = [](std::uint64_t fetches) {
    const KVR::System::ServiceCalls calls = KVR::System::GetServiceCalls();
    EXPECT_EQ(calls.getILibRzui, fetches);
    EXPECT_EQ(calls.getILibRzuiCreating, 0u);
    KVR::System::ResetServiceCalls();
  };
  // What an open gate lets through for a duplicate: the marker, the message and then code 12. No
  // output descriptor is requested on this path.
  const Log annotation = {"WriteText(" + std::string(kMarker) + ")", "WriteText(" + DuplicateElement("Gate") + ")",
                          "SignalCode(12)"};
  // The report line takes the other path: it requests a descriptor, asks whether the output is
  // active and then writes, with neither marker nor code.
  const Log reportLine = {"RequestOutputDescriptor(1,33)", "IsOutputActive",
                          "WriteText(" + std::string(kSuccessLine) + ")"};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScopedCheckingLevel checking(row.level);
    // A null pointer here stands for a host without an interface. The answers set below are then
    // never asked for, and the log of ui must stay empty.
    ScopedUi installed(row.withUi ? &ui : nullptr);
    ui.firstAnswer = row.first;
    ui.secondAnswer = row.second;
    ui.Clear();
    asserts.Clear();
    KVR::System::ResetServiceCalls();

    {
      // Two elements with one id: the second constructor is the duplicate registration, and the
      // lookup must still find the first object. The inner block destroys both before the logs are
      // compared, so the comparison also shows that destroying them adds no output.
      Element registered("Gate");
      Element duplicate("Gate");
      EXPECT_EQ(FilterElement::GetRegisteredFilter("Gate"), &registered);
    }
    // An open row expects the gate's queries followed by the output, a closed row the queries
    // alone. For "only second true" that is FirstStateQuery, SecondStateQuery, the two WriteText
    // calls and SignalCode(12).
    EXPECT_EQ(ui.calls, row.open ? Concat(row.gate, annotation) : row.gate);
    EXPECT_EQ(asserts.Messages(), row.open ? Log{DuplicateElement("Gate")} : Log{});
    expectFetches(row.fetches);

    ui.Clear();
    asserts.Clear();
    // The result is true with the gate open or closed: the gate decides about the output, not
    // about the outcome of the validation.
    EXPECT_TRUE(FilterItem::ValidateItems());
    EXPECT_EQ(ui.calls, row.open ? Concat(row.gate, reportLine) : row.gate);
    EXPECT_TRUE(asserts.reports.empty()) << "a report line is no assertion";
    expectFetches(row.fetches);
  }
}

// Fixes the order of one complete annotation, the assertion report included, and checks that the
// id reaches the message unchanged.
TEST_F(FrameTest, AnnotationWritesMarkerMessageCodeThenReports) {
  ScopedCheckingLevel checking(1);
  ScopedUi installed(&ui);
  // Record the assertion report in the interface's log to see its place.
  auto previous = KVR::System::SetAssertionHandler([this](const char* file, int line, const char* message) {
    // Written into the same log as the interface's calls, because two separate logs could not show
    // which came first.
    ui.calls.push_back("assert " + std::string(file) + ":" + std::string(message));
    // This handler takes the place of the installed one, so it has to fill asserts.reports itself
    // for the checks below.
    asserts.reports.push_back({file, line, message});
  });

  // The ids with percent signs would be altered, or read arguments that do not exist, if the
  // finished message were used as a format string again. "%s%n" has to appear in the message as
  // those four characters.
  for (const char* id : {"Dup", "%s%n", "%d%%[%s]"}) {
    SCOPED_TRACE(id);
    ui.Clear();
    asserts.Clear();
    // Taken before the elements exist and compared after both are gone, so a block still held at
    // the end can come from the registrations or from the message.
    const std::size_t blocks = CppMemory::LiveBlocks();
    {
      Element registered(id);
      Element duplicate(id);
      EXPECT_EQ(FilterElement::GetRegisteredFilter(id), &registered);
      EXPECT_EQ(FilterElement::GetRegisteredIdList()->size(), 1u);
    }
    const std::string message = DuplicateElement(id);
    // The assertion comes last, after the code, and carries the same message that was written to
    // the interface.
    EXPECT_EQ(ui.calls, (Log{"FirstStateQuery", "WriteText(" + std::string(kMarker) + ")", "WriteText(" + message + ")",
                             "SignalCode(12)", "assert varnok/src/SEL_FilterElement.cpp:" + message}));
    // ASSERT rather than EXPECT, because the next line reads the first report and must not run on
    // an empty vector.
    ASSERT_EQ(asserts.reports.size(), 1u);
    EXPECT_GT(asserts.reports[0].line, 0);
    EXPECT_EQ(CppMemory::LiveBlocks(), blocks) << "the formatted message is released";
  }
  KVR::System::SetAssertionHandler(std::move(previous));
}

// Every report names the source of FilterElement, FilterItem or FilterList,
// whichever class makes it, so a host can filter its log by those three.
TEST_F(FrameTest, EveryReportNamesOneOfTheThreeClassSources) {
  // The gate has to be open for this test: with a closed one the acts would make no reports, as
  // the gate test shows for a duplicate.
  ScopedCheckingLevel checking(1);
  ScopedUi installed(&ui);
  struct Row {
    const char* name;
    std::function<void()> act;
  };
  // Each act provokes at least one report and cleans up after itself, since its objects are locals
  // that die when it returns. That is what lets several rows use the same ids, such as "G" and
  // "I".
  const Row rows[] = {
      {"element with a null id", [] { const Element e(nullptr); }},
      {"element lookups with a null id",
       [] {
         FilterElement::GetRegisteredFilter(nullptr);
         FilterElement::IsFilterRegistered(nullptr);
       }},
      {"duplicate element",
       [] {
         const Element a("D");
         const Element b("D");
       }},
      {"group member edits with a null id",
       [] {
         KVR::SEL::FilterGroup g("G");
         g.AddElement(nullptr);
         g.RemoveElement(nullptr);
       }},
      {"group built with a null member", [] { const KVR::SEL::FilterGroup g("G", static_cast<const char*>(nullptr)); }},
      {"object-class element with a null id", [] { const KVR::SEL::ObjectClassFE o(nullptr); }},
      {"list edits with a null id",
       [] {
         FilterList l;
         l.AddFilter(nullptr);
         l.RemoveFilter(nullptr);
         (void)l.HasFilter(nullptr);
       }},
      {"list index out of range",
       [] {
         FilterList l;
         (void)l.GetAt(0);
       }},
      {"item with a null id", [] { const FilterItem i(nullptr, "t"); }},
      {"duplicate item",
       [] {
         const FilterItem a("I", "a");
         const FilterItem b("I", "b");
       }},
      {"child of a leaf that names no item",
       [] {
         // The item gets the element E as its filter first, which makes it the leaf the row speaks
         // of; the child id then names no registered item.
         const Element e("E");
         FilterItem p("P", "p");
         p.AddFilter("E");
         p.AddChildItem("nobody");
       }},
      {"validation of an id without item",
       [] {
         FilterItem::AddEnabledItem("ghost");
         // The enabled set outlives the act, so the ghost id is taken out again before the next
         // row runs.
         FilterItem::DisableAllItems();
       }},
      {"panel state of a null id", [] { KVR::SEL::FilterInspector::GetPanelState(nullptr); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Cleared for every row, so the check that reports exist cannot be met by reports of the row
    // before.
    asserts.Clear();
    row.act();
    EXPECT_FALSE(asserts.reports.empty());
    for (const varnok_test::Assertion& report : asserts.reports) {
      // Keeps what follows the last slash: "varnok/src/SEL_FilterItem.cpp" becomes
      // "SEL_FilterItem.cpp". Without a slash rfind gives npos, npos + 1 wraps to 0, and the whole
      // name is kept.
      const std::string file = report.file.substr(report.file.rfind('/') + 1);
      EXPECT_TRUE(file == "SEL_FilterElement.cpp" || file == "SEL_FilterItem.cpp" || file == "SEL_FilterList.cpp")
          << report.file << ":" << report.line << ": " << report.message;
    }
  }
}

TEST_F(FrameTest, ReportLineReleasesItsDescriptorActiveOrNot) {
  ScopedCheckingLevel checking(1);
  ScopedUi installed(&ui);
  struct Row {
    bool active;
    Log calls;
  };
  // Both rows request a descriptor and ask about it; only the active one writes. The inactive row
  // is the path that ends early and still has a descriptor to release.
  const Row rows[] = {
      {true,
       {"FirstStateQuery", "RequestOutputDescriptor(1,33)", "IsOutputActive",
        "WriteText(" + std::string(kSuccessLine) + ")"}},
      {false, {"FirstStateQuery", "RequestOutputDescriptor(1,33)", "IsOutputActive"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.active ? "active descriptor" : "inactive descriptor");
    ui.Clear();
    ui.outputActive = row.active;
    ui.descriptorWithStorage = true;
    ui.descriptorsHandedOut = 0;
    // Counted before the descriptor is handed out. Blocks and bytes must both return to these
    // values once ValidateItems is done.
    const std::size_t blocks = CppMemory::LiveBlocks();
    const std::size_t bytes = CppMemory::LiveBytes();
    EXPECT_TRUE(FilterItem::ValidateItems());
    EXPECT_EQ(ui.calls, row.calls);
    EXPECT_EQ(ui.descriptorsHandedOut, 1);
    EXPECT_EQ(CppMemory::LiveBlocks(), blocks);
    EXPECT_EQ(CppMemory::LiveBytes(), bytes);
    EXPECT_TRUE(asserts.reports.empty());
  }
}

// --- class-scoped allocation ----------------------------------------------

struct Counters {
  // The initializers take a snapshot of CppMemory at construction, and the methods give the change
  // since then. An instance therefore has to be created right before the code it measures. The
  // live counts are held as signed long so that a drop shows as a negative number: 10 blocks then
  // and 9 now give -1, where unsigned arithmetic would wrap.
  long blocks = static_cast<long>(CppMemory::LiveBlocks());
  long bytes = static_cast<long>(CppMemory::LiveBytes());
  std::uint64_t total = CppMemory::TotalAllocations();
  long Blocks() const { return static_cast<long>(CppMemory::LiveBlocks()) - blocks; }
  long Bytes() const { return static_cast<long>(CppMemory::LiveBytes()) - bytes; }
  std::uint64_t Allocations() const { return CppMemory::TotalAllocations() - total; }
};

TEST_F(FrameTest, ListOperatorNewFormsAllocateLikePlainNew) {
  char text[] = "where";
  struct Row {
    const char* name;
    std::function<FilterList*()> make;
  };
  // The arguments after new select the operator: (1) the form with an int, (text, 3) the form with
  // a char pointer and an int. The last row calls the plain operator itself and builds the list in
  // that storage through the placement form, so it too must count one allocation.
  const Row rows[] = {
      {"new", [] { return new FilterList; }},
      {"new (int)", [] { return new (1) FilterList; }},
      {"new (char*, int)", [&text] { return new (text, 3) FilterList; }},
      {"operator new(size)", [] { return new (FilterList::operator new(sizeof(FilterList))) FilterList; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Counters c;
    FilterList* list = row.make();
    EXPECT_EQ(c.Blocks(), 1);
    // Exactly the size of the object: an empty list holds no storage beyond itself.
    EXPECT_EQ(c.Bytes(), static_cast<long>(sizeof(FilterList)));
    EXPECT_EQ(c.Allocations(), 1u);
    EXPECT_TRUE(list->IsEmpty());
    // A plain delete has to suit every row, whichever form of new made the list.
    delete list;
    EXPECT_EQ(c.Blocks(), 0);
    EXPECT_EQ(c.Bytes(), 0);
  }

  // The explicit delete forms give the storage back as well.
  Counters c;
  // The language calls delete forms with extra arguments by itself only when a constructor throws,
  // so here they are called by hand. Three allocations and no live block show that each one
  // released its storage.
  FilterList::operator delete(FilterList::operator new(sizeof(FilterList), text, 3), text, 3);
  FilterList::operator delete(FilterList::operator new(sizeof(FilterList), 4), 4);
  FilterList::operator delete[](FilterList::operator new[](64, 4), 4);
  EXPECT_EQ(c.Allocations(), 3u);
  EXPECT_EQ(c.Blocks(), 0);
}

// Items take their storage from CppMemory through their class's operators,
// Create included: each form costs one block of the item's size beyond what
// the same item costs on the stack, and delete gives it back.
TEST_F(FrameTest, ItemAllocationFormsUseCppMemory) {
  // Registered before any counting starts, so its own blocks do not enter the figures of the
  // items.
  const Element e("E");
  char text[] = "where";
  long stackBlocks = 0;
  long stackBytes = 0;
  {
    // Measures what an item allocates besides its own storage. The block ends the item's life,
    // which frees the id "I" for the rows below.
    const Counters c;
    const FilterItem onStack("I", "i");
    stackBlocks = c.Blocks();
    stackBytes = c.Bytes();
  }
  struct Row {
    const char* name;
    std::function<FilterItem*()> make;
  };
  const Row rows[] = {
      {"new", [] { return new FilterItem("I", "i"); }},
      {"new (int)", [] { return new (1) FilterItem("I", "i"); }},
      {"new (char*, int)", [&text] { return new (text, 3) FilterItem("I", "i"); }},
      {"Create", [] { return FilterItem::Create("I", "i", "Missing"); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Counters c;
    FilterItem* item = row.make();
    // If the item on the stack cost 5 blocks, the one on the heap must cost 6, the extra block
    // being exactly sizeof(FilterItem) bytes.
    EXPECT_EQ(c.Blocks(), stackBlocks + 1);
    EXPECT_EQ(c.Bytes(), stackBytes + static_cast<long>(sizeof(FilterItem)));
    EXPECT_EQ(FilterItem::GetRegisteredItem("I"), item);
    delete item;
    EXPECT_EQ(c.Blocks(), 0);
    EXPECT_EQ(c.Bytes(), 0);
  }

  const Counters c;
  FilterItem::operator delete(FilterItem::operator new(sizeof(FilterItem), text, 3), text, 3);
  FilterItem::operator delete(FilterItem::operator new(sizeof(FilterItem), 4), 4);
  // The array forms are crossed on purpose: storage from the plain new[] goes to the hinted
  // delete[], and the other way round. Either delete has to accept either block.
  FilterItem::operator delete[](FilterItem::operator new[](64), 4);
  FilterItem::operator delete[](FilterItem::operator new[](64, 4));
  EXPECT_EQ(c.Allocations(), 4u);
  EXPECT_EQ(c.Blocks(), 0);
}

// The hinted forms of the three classes' operators pass their integer on to
// CppMemory; each call below gives a hint of its own.
template <class T>
void ExpectHintsPassedOn(int base) {
  // Each call gets a hint of its own so that a value left by the call before cannot pass for the
  // right one. With base 100 the four calls must leave 101, 102, 103 and 104.
  const auto LastHint = &KVR::Memory::CppMemory::LastHint;
  void* one = T::operator new(sizeof(T), base + 1);
  EXPECT_EQ(LastHint(), base + 1) << "operator new(size, int)";
  T::operator delete(one, base + 2);
  EXPECT_EQ(LastHint(), base + 2) << "operator delete(void*, int)";
  void* many = T::operator new[](3 * sizeof(T), base + 3);
  EXPECT_EQ(LastHint(), base + 3) << "operator new[](size, int)";
  T::operator delete[](many, base + 4);
  EXPECT_EQ(LastHint(), base + 4) << "operator delete[](void*, int)";
}

TEST_F(FrameTest, HintedOperatorsPassTheirHintToCppMemory) {
  struct Row {
    const char* name;
    void (*check)(int base);
    int base;
  };
  // The bases keep the classes apart as well: 101 to 104, 201 to 204, and -299 to -296 to show
  // that a negative hint arrives unchanged.
  const Row rows[] = {
      {"FilterElement", ExpectHintsPassedOn<FilterElement>, 100},
      {"FilterItem", ExpectHintsPassedOn<FilterItem>, 200},
      {"FilterList", ExpectHintsPassedOn<FilterList>, -300},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Counters c;
    row.check(row.base);
    EXPECT_EQ(c.Allocations(), 2u);
    EXPECT_EQ(c.Blocks(), 0);
  }

  // A new-expression with a hint reaches the same operator.
  FilterList* list = new (7) FilterList;
  // Read before the delete, since delete operators can record a hint too.
  EXPECT_EQ(KVR::Memory::CppMemory::LastHint(), 7);
  delete list;
}

TEST_F(FrameTest, ListArrayFormsAllocateOneBlockForTheArray) {
  Counters plain;
  FilterList* lists = new FilterList[3];
  const long arrayBytes = plain.Bytes();
  EXPECT_EQ(plain.Blocks(), 1);
  EXPECT_EQ(plain.Allocations(), 1u);
  // At least, not exactly, three lists: an array new may ask for extra room to store the element
  // count that delete[] needs. The hinted form below must ask for the same number of bytes.
  EXPECT_GE(arrayBytes, static_cast<long>(3 * sizeof(FilterList)));
  delete[] lists;
  EXPECT_EQ(plain.Blocks(), 0);

  Counters hinted;
  lists = new (2) FilterList[3];
  EXPECT_EQ(hinted.Blocks(), 1);
  EXPECT_EQ(hinted.Bytes(), arrayBytes);
  EXPECT_EQ(hinted.Allocations(), 1u);
  delete[] lists;
  EXPECT_EQ(hinted.Blocks(), 0);
}

TEST_F(FrameTest, ListPlacementNewAllocatesNothing) {
  Element a("A");
  alignas(FilterList) unsigned char storage[sizeof(FilterList)];
  Counters c;
  // The storage is on the stack, so the list is ended by calling its destructor and never by
  // delete. The one allocation counted is the node that holds the id.
  FilterList* list = new (storage) FilterList("A");
  EXPECT_EQ(static_cast<void*>(list), static_cast<void*>(storage));
  EXPECT_EQ(c.Allocations(), 1u) << "only the id's node";
  EXPECT_TRUE(list->HasFilter("A"));
  list->~FilterList();
  EXPECT_EQ(c.Blocks(), 0);
}

// A constructor that throws hands the storage back through the delete form
// that matches the new form used.
TEST_F(FrameTest, ThrowingListConstructorGivesStorageBack) {
  Element a("A");
  char text[] = "t";
  alignas(FilterList) unsigned char storage[sizeof(FilterList)];
  struct Row {
    const char* name;
    std::function<void()> make;
  };
  // The constructor is given an id because it then has to allocate a node, which is where it can
  // be made to throw after the storage has been obtained.
  const Row rows[] = {
      {"new", [] { (void)new FilterList("A"); }},
      {"new (int)", [] { (void)new (5) FilterList("A"); }},
      {"new (char*, int)", [&text] { (void)new (text, 5) FilterList("A"); }},
      {"placement", [&storage] { (void)new (storage) FilterList("A"); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Counters c;
    // The placement form has only the id's node to allocate.
    CppMemory::FailNthAllocation(std::string(row.name) == "placement" ? 1 : 2);
    EXPECT_THROW(row.make(), std::bad_alloc);
    // Zero switches the failure off, so that nothing allocated later is hit by it.
    CppMemory::FailNthAllocation(0);
    EXPECT_EQ(c.Blocks(), 0);
    EXPECT_EQ(c.Bytes(), 0);
  }
}

}  // namespace
