// Validation of the enabled items: the report lines, which operations end by
// validating, and the checking level.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VarnokTest.h"

namespace {
using varnok_test::MakeIdSet;
using varnok_test::Names;

using KVR::SEL::FilterElement;
using KVR::SEL::FilterGroup;
using KVR::SEL::FilterItem;
using KVR::SEL::FilterList;
using KVR::SEL::UStringSet;
using varnok_test::VarnokTest;

using Strings = std::vector<std::string>;

using varnok_test::messages::ElementLine;
using varnok_test::messages::kHookAssertion;
using varnok_test::messages::kSuccess;
using varnok_test::messages::ParentLine;
using varnok_test::messages::UnregisteredLine;

using Element = varnok_test::PlainElement;

// Builds the items at checking level 0, then turns checking on with the
// recording interface installed and the recordings empty.
class ValidationTest : public VarnokTest {
 protected:
  // The recording interface goes in after the base set-up, so from here on a test can read what
  // the library writes from ui.texts and the calls it makes from ui.calls.
  void SetUp() override {
    VarnokTest::SetUp();
    UseUi();
  }
  // Call this once the items exist. Both recordings are emptied after the level goes up, so later
  // expectations cover what follows this call, and a loop that calls it again drops the lines of
  // the case before. It clears the fixture's own ui; a test that reads the texts of a CallbackUi
  // clears that one itself.
  void StartChecking() {
    SetLevel(1);
    ui.Clear();
    asserts.Clear();
  }
  // Assertions from now on go into ui.texts as "assert: <message>", so their
  // order against the report lines shows.
  void InterleaveAssertions() {
    // SetAssertionHandler hands back the handler it replaces, which is kept for TearDown. Call
    // this at most once per test: a second call would save this lambda as the previous handler and
    // lose the real one.
    m_previousHandler.emplace(KVR::System::SetAssertionHandler(
        [this](const char*, int, const char* message) { ui.texts.push_back(std::string("assert: ") + message); }));
  }
  void TearDown() override {
    // The handler captures this and writes into ui, so it has to go before the base class tears
    // down and the fixture is destroyed.
    if (m_previousHandler) KVR::System::SetAssertionHandler(std::move(*m_previousHandler));
    VarnokTest::TearDown();
  }
  // Counts whole-line matches: a text that merely contains the given one does not count.
  int Count(const std::string& text) const {
    return static_cast<int>(std::count(ui.texts.begin(), ui.texts.end(), text));
  }

 private:
  // Holds a value once InterleaveAssertions has run, which is how TearDown knows whether there is
  // a handler to put back.
  std::optional<KVR::System::AssertionHandler> m_previousHandler;
};

// --- Report lines --------------------------------------------------------------

TEST_F(ValidationTest, EmptyEnabledSetPasses) {
  StartChecking();
  // With nothing enabled there is nothing to conflict, and the pass is still announced with one
  // success line.
  EXPECT_TRUE(FilterItem::ValidateItems());
  EXPECT_EQ(ui.texts, Strings{kSuccess});
  EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(ValidationTest, ItemsSharingAnElementAreReportedInIdOrder) {
  // X and Y share E, while Z has F to itself and so gets no line. Y is created before X so that
  // creation order and id order differ, and the expected X, Y order can come from the ids alone.
  Element e("E");
  Element f("F");
  std::unique_ptr<FilterItem> y(FilterItem::Create("Y", "y", "E"));  // created first
  std::unique_ptr<FilterItem> x(FilterItem::Create("X", "x", "E"));
  std::unique_ptr<FilterItem> z(FilterItem::Create("Z", "z", "F"));
  StartChecking();

  EXPECT_FALSE(FilterItem::ValidateItems());

  EXPECT_EQ(ui.texts, (Strings{ElementLine("X", "E"), ElementLine("Y", "E")}));
  EXPECT_TRUE(asserts.reports.empty()) << "only the hook raises the assertion";
  // Nothing changed.
  EXPECT_EQ(Names(*FilterItem::GetEnabledItemList()), (Strings{"X", "Y", "Z"}));
  EXPECT_TRUE(x->HasFilterElement("E"));
  EXPECT_EQ(FilterItem::GetLookupItem("F"), z.get());
}

TEST_F(ValidationTest, OnlyTheFirstConflictingElementByPositionIsReported) {
  Element a("A");
  Element b("B");
  Element c("C");
  // X holds A, B and C, Y holds B and C, and Z holds C. A belongs to X alone, so X's first shared
  // element is B; Y's is B as well, and Z's is C. That makes three lines, one per item, where
  // reporting every shared element would make five.
  FilterGroup abc("ABC", MakeIdSet({"A", "B", "C"}));
  FilterGroup bc("BC", MakeIdSet({"B", "C"}));
  std::unique_ptr<FilterItem> x(FilterItem::Create("X", "x", "ABC"));
  std::unique_ptr<FilterItem> y(FilterItem::Create("Y", "y", "BC"));
  std::unique_ptr<FilterItem> z(FilterItem::Create("Z", "z", "C"));
  StartChecking();

  EXPECT_FALSE(FilterItem::ValidateItems());

  EXPECT_EQ(ui.texts, (Strings{ElementLine("X", "B"), ElementLine("Y", "B"), ElementLine("Z", "C")}));
}

TEST_F(ValidationTest, TwoEnabledParentsAreReportedAndElementsStillChecked) {
  Element e("E");
  FilterItem p("P", "p");
  FilterItem q("Q", "q");
  std::unique_ptr<FilterItem> c(FilterItem::Create("C", "c", "E"));
  std::unique_ptr<FilterItem> d(FilterItem::Create("D", "d", "E"));
  // C gets two parents, and both are enabled because creating an item enables it. C also shares E
  // with D, so the two kinds of error meet in one item: its parent line comes first, and the
  // element check still runs.
  p.AddChildItem("C");
  q.AddChildItem("C");
  StartChecking();

  EXPECT_FALSE(FilterItem::ValidateItems());
  EXPECT_EQ(ui.texts, (Strings{ParentLine("C"), ElementLine("C", "E"), ElementLine("D", "E")}));

  ui.Clear();
  // C is still a child of Q, but Q is no longer enabled and so does not count as a parent. The
  // parent line goes and the two element lines stay.
  FilterItem::RemoveEnabledItem("Q");
  EXPECT_FALSE(FilterItem::ValidateItems());
  EXPECT_EQ(ui.texts, (Strings{ElementLine("C", "E"), ElementLine("D", "E")}));

  ui.Clear();
  // Without D, nobody shares E with C. Q then replaces P as C's single enabled parent.
  // AddEnabledItem writes one success line from its own validation, and the explicit ValidateItems
  // call writes the second.
  FilterItem::RemoveEnabledItem("D");
  FilterItem::RemoveEnabledItem("P");
  FilterItem::AddEnabledItem("Q");
  EXPECT_TRUE(FilterItem::ValidateItems());
  EXPECT_EQ(ui.texts, (Strings{kSuccess, kSuccess})) << "AddEnabledItem validated first";
}

TEST_F(ValidationTest, EnabledIdWithoutItemFails) {
  Element e("E");
  std::unique_ptr<FilterItem> z(FilterItem::Create("Z", "z", "E"));
  // Writing straight into the live set puts an id there without any validation, so the explicit
  // call below is the first to see it.
  FilterItem::GetEnabledItemList()->insert(KVR::UString("Ghost"));
  StartChecking();

  EXPECT_FALSE(FilterItem::ValidateItems());
  // Looking up Ghost raises two assertions, one for the missing entry and one for the null item.
  // The hook's assertion is absent because ValidateItems was called directly, not through an
  // enabling operation.
  EXPECT_EQ(asserts.Messages(), (Strings{varnok_test::messages::kMissingItemEntry, "item != NULL"}));
  EXPECT_EQ(ui.texts, Strings{UnregisteredLine("Ghost")}) << "Z passes, but there is no success line";

  // Level 0 silences the assertions and the interface calls, but the same state must still yield
  // false.
  SetLevel(0);
  ui.Clear();
  asserts.Clear();
  EXPECT_FALSE(FilterItem::ValidateItems());
  EXPECT_TRUE(asserts.reports.empty());
  EXPECT_TRUE(ui.calls.empty());

  // Ghost has no item whose destruction would take it out of the enabled set, so the test does it.
  FilterItem::RemoveEnabledItem("Ghost");
}

TEST_F(ValidationTest, EnablingAnIdWithoutItemReportsThenAsserts) {
  StartChecking();
  InterleaveAssertions();
  FilterItem::AddEnabledItem("Ghost");
  // The lookup asserts while the id is being checked, the report line follows, and the hook
  // asserts last, once the whole validation has failed.
  EXPECT_EQ(ui.texts, (Strings{"assert: iter != m_itemRegistry.end()", "assert: item != NULL",
                               UnregisteredLine("Ghost"), std::string("assert: ") + kHookAssertion}));
  // A failed validation is reported but does not undo the enabling.
  EXPECT_TRUE(FilterItem::IsItemEnabled("Ghost"));
  FilterItem::DisableAllItems();
}

// --- Which operations validate -------------------------------------------------------

TEST_F(ValidationTest, EnablingIntoAConflictReportsThenAssertsAndKeepsTheId) {
  struct Case {
    const char* name;
    std::function<void()> enable;
  };
  // Each case starts from X alone and ends with X and Y. The two Add functions need just Y for
  // that, while SetEnabledItemList replaces the set and must name both.
  const Case cases[] = {
      {"AddEnabledItem", [] { FilterItem::AddEnabledItem("Y"); }},
      {"AddEnabledItemList", [] { FilterItem::AddEnabledItemList(MakeIdSet({"Y"})); }},
      {"SetEnabledItemList",
       [] {
         FilterItem::SetEnabledItemList(MakeIdSet({"X", "Y"}));
       }},
  };
  Element e("E");
  std::unique_ptr<FilterItem> x(FilterItem::Create("X", "x", "E"));
  std::unique_ptr<FilterItem> y(FilterItem::Create("Y", "y", "E"));
  InterleaveAssertions();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // At level 0 the hook does not run, so going back to X alone leaves no lines or assertions
    // behind. StartChecking then turns checking on for the call under test.
    SetLevel(0);
    FilterItem::SetEnabledItemList(MakeIdSet({"X"}));
    StartChecking();

    c.enable();

    EXPECT_EQ(ui.texts,
              (Strings{ElementLine("X", "E"), ElementLine("Y", "E"), std::string("assert: ") + kHookAssertion}));
    EXPECT_EQ(Names(*FilterItem::GetEnabledItemList()), (Strings{"X", "Y"}));
  }
}

TEST_F(ValidationTest, ConstructorValidatesTheEnabledItems) {
  Element e("E");
  std::unique_ptr<FilterItem> x(FilterItem::Create("X", "x", "E"));
  std::unique_ptr<FilterItem> y(FilterItem::Create("Y", "y", "E"));
  StartChecking();
  InterleaveAssertions();

  // Z has no elements and conflicts with nothing, so the lines about X and Y show that the
  // constructor checks the whole enabled set and not just the new item.
  FilterItem z("Z", "z");

  EXPECT_EQ(ui.texts,
            (Strings{ElementLine("X", "E"), ElementLine("Y", "E"), std::string("assert: ") + kHookAssertion}));
}

TEST_F(ValidationTest, CreateValidatesBeforeAddingTheElement) {
  Element e("E");
  std::unique_ptr<FilterItem> x(FilterItem::Create("X", "x", "E"));
  StartChecking();

  // Create makes the item first, which validates, and adds E afterwards, which does not. The
  // conflict with X therefore stays unreported until the next validation, the explicit one below.
  std::unique_ptr<FilterItem> y(FilterItem::Create("Y", "y", "E"));

  EXPECT_EQ(ui.texts, Strings{kSuccess}) << "Y was still empty when validated";
  EXPECT_TRUE(asserts.reports.empty());
  EXPECT_TRUE(y->HasFilterElement("E"));
  ui.Clear();
  EXPECT_FALSE(FilterItem::ValidateItems());
  EXPECT_EQ(ui.texts, (Strings{ElementLine("X", "E"), ElementLine("Y", "E")}));
}

// Also when it adds nothing: the ids were enabled already, or there are none.
TEST_F(ValidationTest, EnablingSeveralIdsValidatesOnce) {
  struct Case {
    const char* name;
    UStringSet before;  // enabled beforehand, without validation
    UStringSet ids;
    int successLines;
    int errorLines;
    int hookAssertions;
  };
  // X and Y share E, so a set holding both gives two error lines and one hook assertion, and any
  // other set here gives one success line. Validating after each id would show up as extra lines:
  // enabling X, Z and W one by one would give three success lines instead of one.
  const Case cases[] = {
      {"without conflict", {}, MakeIdSet({"X", "Z", "W"}), 1, 0, 0},
      {"with a conflict", {}, MakeIdSet({"X", "Y", "Z", "W"}), 0, 2, 1},
      {"nothing new, without conflict", MakeIdSet({"X", "W"}), MakeIdSet({"X"}), 1, 0, 0},
      {"nothing new, with a conflict", MakeIdSet({"X", "Y"}), MakeIdSet({"Y", "X"}), 0, 2, 1},
      {"an empty set, with a conflict", MakeIdSet({"X", "Y"}), {}, 0, 2, 1},
  };
  Element e("E");
  Element f("F");
  std::unique_ptr<FilterItem> w(FilterItem::Create("W", "w", "F"));
  std::unique_ptr<FilterItem> x(FilterItem::Create("X", "x", "E"));
  std::unique_ptr<FilterItem> y(FilterItem::Create("Y", "y", "E"));
  // No element named Missing is made. Z still passes validation, as the first case shows.
  std::unique_ptr<FilterItem> z(FilterItem::Create("Z", "z", "Missing"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLevel(0);
    FilterItem::SetEnabledItemList(c.before);
    StartChecking();

    FilterItem::AddEnabledItemList(c.ids);

    EXPECT_EQ(Count(kSuccess), c.successLines);
    // Every line that is not the success line counts as an error line.
    EXPECT_EQ(static_cast<int>(ui.texts.size()) - Count(kSuccess), c.errorLines);
    EXPECT_EQ(static_cast<int>(asserts.reports.size()), c.hookAssertions);
    // AddEnabledItemList must leave the union of both sets, with or without a conflict.
    UStringSet expected = c.before;
    expected.insert(c.ids.begin(), c.ids.end());
    EXPECT_EQ(Names(*FilterItem::GetEnabledItemList()), Names(expected));
  }
  FilterItem::DisableAllItems();
}

// An exception from the validation that ends an enabling operation (memory
// running out while a report line is made) leaves the enabled set as it was.
TEST_F(ValidationTest, EnablingThatThrowsWhileValidatingChangesNothing) {
  Element e("E");
  std::unique_ptr<FilterItem> x(FilterItem::Create("X", "x", "E"));
  std::unique_ptr<FilterItem> y(FilterItem::Create("Y", "y", "E"));
  FilterItem::DisableAllItems();
  FilterItem::AddEnabledItem("X");
  StartChecking();
  struct Case {
    const char* name;
    std::function<void()> enable;
  };
  const Case cases[] = {
      {"AddEnabledItem", [] { FilterItem::AddEnabledItem("Y"); }},
      {"AddEnabledItemList",
       [] {
         // X is enabled beforehand and W has no item. Undoing must take out W and Y but leave X,
         // although X is in the list too.
         FilterItem::AddEnabledItemList(MakeIdSet({"W", "X", "Y"}));
       }},
      {"SetEnabledItemList",
       [] {
         FilterItem::SetEnabledItemList(MakeIdSet({"Y", "X"}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int thrown = 0;
    // Run n lets the n-th allocation fail, so each step of the operation that allocates gets its
    // turn to throw. The first run without an exception lies past the last allocation and ends the
    // loop. If all 100 runs threw, Y would not be enabled and the check after the loop would fail.
    for (std::uint64_t n = 1; n <= 100; ++n) {
      FilterItem::SetEnabledItemList(MakeIdSet({"X"}));
      KVR::Memory::CppMemory::FailNthAllocation(n);
      bool failed = false;
      try {
        c.enable();
      } catch (const std::bad_alloc&) {
        failed = true;
      }
      // Disarmed before anything else runs, so that the expectations and the next reset cannot hit
      // the injected failure.
      KVR::Memory::CppMemory::FailNthAllocation(0);
      if (!failed) break;
      ++thrown;
      EXPECT_EQ(Names(*FilterItem::GetEnabledItemList()), Strings{"X"}) << "allocation " << n;
    }
    EXPECT_GT(thrown, 0) << "validation made no allocation to fail";
    EXPECT_TRUE(FilterItem::IsItemEnabled("Y")) << "the last run went through";
  }
  FilterItem::DisableAllItems();
}

TEST_F(ValidationTest, OnlyEnablingValidates) {
  // Each edit runs in a state that fails validation and, except for the ones
  // that disable, still fails afterwards: any validation would write lines.
  struct Case {
    // The edits receive P as inner and Z as leaf; those that work on the enabled set ignore both.
    const char* name;
    std::function<void(FilterItem& inner, FilterItem& leaf)> edit;
  };
  const Case cases[] = {
      {"RemoveEnabledItem", [](FilterItem&, FilterItem&) { FilterItem::RemoveEnabledItem("Z"); }},
      {"RemoveEnabledItem of a conflicting id", [](FilterItem&, FilterItem&) { FilterItem::RemoveEnabledItem("Y"); }},
      {"RemoveEnabledItemList",
       [](FilterItem&, FilterItem&) {
         // Q is not enabled and has no item, so the list mixes an id that can be removed with one
         // that cannot.
         FilterItem::RemoveEnabledItemList(MakeIdSet({"Z", "Q"}));
       }},
      {"RemoveEnabledItemList, empty",
       [](FilterItem&, FilterItem&) { FilterItem::RemoveEnabledItemList(UStringSet()); }},
      {"DisableAllItems", [](FilterItem&, FilterItem&) { FilterItem::DisableAllItems(); }},
      {"AddChildItem", [](FilterItem& inner, FilterItem&) { inner.AddChildItem("Z"); }},
      {"SetChildItemList", [](FilterItem& inner, FilterItem&) { inner.SetChildItemList(MakeIdSet({"Z"})); }},
      {"AddFilter", [](FilterItem&, FilterItem& leaf) { leaf.AddFilter("E"); }},
      {"SetFilterList",
       [](FilterItem&, FilterItem& leaf) {
         FilterList list("E");
         leaf.SetFilterList(list);
       }},
      {"insertion through the live set",
       [](FilterItem&, FilterItem&) { FilterItem::GetEnabledItemList()->insert(KVR::UString("Ghost")); }},
  };
  Element e("E");
  Element f("F");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The items are rebuilt for each case because the edits change them. Creating them validates,
    // so the level has to be 0 until StartChecking.
    SetLevel(0);
    std::unique_ptr<FilterItem> x(FilterItem::Create("X", "x", "E"));
    std::unique_ptr<FilterItem> y(FilterItem::Create("Y", "y", "E"));
    std::unique_ptr<FilterItem> z(FilterItem::Create("Z", "z", "F"));
    FilterItem inner("P", "p");
    StartChecking();

    c.edit(inner, *z);

    // This looks at all calls and not just at the texts, so even a query to the interface about
    // whether to write would fail the test.
    EXPECT_TRUE(ui.calls.empty());
    EXPECT_TRUE(asserts.reports.empty());
    FilterItem::RemoveEnabledItem("Ghost");
  }
}

// --- The checking level and the gate -------------------------------------------------

TEST_F(ValidationTest, ResultDoesNotDependOnWhetherLinesAreWritten) {
  struct State {
    const char* name;
    std::function<void()> make;
    bool valid;
  };
  // The settings that decide whether lines come out: the checking level, whether an interface is
  // installed, its answer to the first query, and whether its output is active.
  struct Gate {
    const char* name;
    int level;
    bool withUi;
    bool queries;
    bool outputActive;
  };
  // Each row closes the gate in a different way and leaves the other settings open.
  const Gate quiet[] = {
      {"level 0", 0, true, true, true},
      {"checking, no interface", 1, false, true, true},
      {"checking, both queries false", 1, true, false, true},
      {"checking, output inactive", 1, true, true, false},
  };
  Element e("E");
  std::unique_ptr<FilterItem> x(FilterItem::Create("X", "x", "E"));
  std::unique_ptr<FilterItem> y(FilterItem::Create("Y", "y", "E"));
  FilterItem p("P", "p");
  FilterItem q("Q", "q");
  FilterItem c("C", "c");
  // C has two possible parents. Enabling C with P alone is consistent; enabling it with both P and
  // Q is an error.
  p.AddChildItem("C");
  q.AddChildItem("C");
  const State states[] = {
      {"consistent",
       [] {
         FilterItem::SetEnabledItemList(MakeIdSet({"X", "C", "P"}));
       },
       true},
      {"shared element",
       [] {
         FilterItem::SetEnabledItemList(MakeIdSet({"X", "Y"}));
       },
       false},
      {"two parents",
       [] {
         FilterItem::SetEnabledItemList(MakeIdSet({"C", "P", "Q"}));
       },
       false},
      {"id without item", [] { FilterItem::SetEnabledItemList(MakeIdSet({"Ghost"})); }, false},
  };
  for (const State& s : states) {
    SetLevel(0);
    s.make();
    StartChecking();
    // The last quiet row of the previous state left outputActive false, so the gate is opened
    // again before lines are expected.
    ui.firstAnswer = true;
    ui.outputActive = true;
    EXPECT_EQ(FilterItem::ValidateItems(), s.valid) << s.name;
    EXPECT_FALSE(ui.texts.empty()) << s.name;
    for (const Gate& g : quiet) {
      SCOPED_TRACE(std::string(s.name) + ", " + g.name);
      SetLevel(g.level);
      ui.firstAnswer = g.queries;
      // The second answer stays false throughout, so firstAnswer alone decides whether a query
      // says yes.
      ui.secondAnswer = false;
      ui.outputActive = g.outputActive;
      std::optional<varnok_test::ScopedUi> none;
      // Installs a null interface for the rest of this pass through the loop; the other rows keep
      // the fixture's.
      if (!g.withUi) none.emplace(nullptr);
      ui.Clear();
      asserts.Clear();

      EXPECT_EQ(FilterItem::ValidateItems(), s.valid);
      EXPECT_TRUE(ui.texts.empty());
      if (g.level == 0) {
        EXPECT_TRUE(ui.calls.empty());
        EXPECT_TRUE(asserts.reports.empty());
        // The hook does not run at level 0.
        FilterItem::SetEnabledItemList(*FilterItem::GetEnabledItemList());
        EXPECT_TRUE(ui.calls.empty());
        EXPECT_TRUE(asserts.reports.empty());
      }
    }
  }
  FilterItem::DisableAllItems();
  asserts.Clear();
}

// --- Callbacks that change the library ------------------------------------------------

struct HostError {};  // what the callbacks below throw

// The first id in square brackets of a text, or "".
std::string FirstBracketedId(const std::string& text) {
  // If there is no opening bracket, the second search starts at npos and finds nothing either, so
  // one test covers both. For "a [X] b [E]", open is 2 and close is 4, and one character from
  // position 3 gives "X".
  const auto open = text.find('[');
  const auto close = text.find(']', open);
  if (open == std::string::npos || close == std::string::npos) return "";
  return text.substr(open + 1, close - open - 1);
}

// Searching backwards from position 0 can match at the very start alone, so this is a prefix test.
// It keeps the callbacks from reacting to queries and success lines.
bool IsErrorLine(const std::string& call) { return call.rfind("WriteText(Error", 0) == 0; }

// An enabling operation whose validation a callback cuts short, after the
// callback changed the enabled set, undoes its own change by key: it takes
// out the ids it added that are still there and puts back those it took out.
TEST_F(ValidationTest, EnablingUndoesByKeyWhatTheCallbacksLeft) {
  Element e("E");
  std::unique_ptr<FilterItem> x(FilterItem::Create("X", "x", "E"));
  std::unique_ptr<FilterItem> y(FilterItem::Create("Y", "y", "E"));
  varnok_test::CallbackUi callbacks;
  // Declared after callbacks, so it is destroyed first and the library is not left pointing at a
  // dead interface.
  const varnok_test::ScopedUi installed(&callbacks);
  struct Case {
    const char* name;
    std::function<void()> enable;
    Strings afterHandler;    // the handler empties the enabled set on the hook's assertion
    Strings afterWriteText;  // WriteText switches off the id an error line names first
  };
  // AddEnabledItem makes the set X and Y. The handler empties it, and there is no Y left to undo.
  // In WriteText the first error line names X, which is switched off, and the undo then removes Y.
  // Both ways end empty.
  const Case cases[] = {
      {"AddEnabledItem", [] { FilterItem::AddEnabledItem("Y"); }, {}, {}},
      {"AddEnabledItemList",
       [] {
         // W has no item and comes first in id order, so WriteText switches off W, the undo
         // removes Y, and X stays. If the handler empties the set, X is gone for good, because
         // this operation did not remove it.
         FilterItem::AddEnabledItemList(MakeIdSet({"W", "Y"}));
       },
       {},
       {"X"}},
      {"SetEnabledItemList",
       [] {
         // Replacing the set takes X out, so the undo puts X back in both variants, even after the
         // handler has emptied everything.
         FilterItem::SetEnabledItemList(MakeIdSet({"W", "Y"}));
       },
       {"X"},
       {"X"}},
  };
  for (const Case& c : cases) {
    for (const bool inHandler : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (inHandler ? ", assertion handler" : ", WriteText"));
      SetLevel(0);
      FilterItem::SetEnabledItemList(MakeIdSet({"X"}));
      StartChecking();
      const varnok_test::ScopedAssertionHandler handler([inHandler](const char*, int, const char* message) {
        // Looking up W asserts as well. Waiting for the hook's own message makes the handler act
        // after all report lines are written.
        if (!inHandler || std::string(message) != kHookAssertion) return;
        FilterItem::DisableAllItems();
        throw HostError();
      });
      callbacks.onCall = [inHandler](const std::string& call) {
        if (inHandler || !IsErrorLine(call)) return;
        FilterItem::RemoveEnabledItem(KVR::UString(FirstBracketedId(call).c_str()));
        throw HostError();
      };

      EXPECT_THROW(c.enable(), HostError);

      EXPECT_EQ(Names(*FilterItem::GetEnabledItemList()), inHandler ? c.afterHandler : c.afterWriteText);
      callbacks.onCall = nullptr;
    }
  }
  FilterItem::DisableAllItems();
}

// ValidateItems checks each enabled id as the sets stand when the walk gets
// there, writes that id's lines, and goes on from the next enabled id as the
// sets then stand, whatever the callbacks did meanwhile.
TEST_F(ValidationTest, WalkGoesOnFromTheNextIdAsTheSetsThenStand) {
  // A and B share E, C and D share F. The callback removes A on A's line, so B is alone with E
  // when the walk gets there; the same happens with C and D. Two lines come out instead of four.
  Element e("E");
  Element f("F");
  varnok_test::CallbackUi callbacks;
  const varnok_test::ScopedUi installed(&callbacks);
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "WriteText destroys the item a line names" : "WriteText switches it off");
    SetLevel(0);
    std::map<std::string, std::unique_ptr<FilterItem>> items;
    for (const char* id : {"A", "B"}) items[id].reset(FilterItem::Create(id, id, "E"));
    for (const char* id : {"C", "D"}) items[id].reset(FilterItem::Create(id, id, "F"));
    StartChecking();
    callbacks.Clear();
    callbacks.onCall = [&](const std::string& call) {
      if (!IsErrorLine(call)) return;
      const std::string id = FirstBracketedId(call);
      if (destroy) {
        // Destroys the item in the middle of its own report. That also takes its id out of the
        // enabled set, so both variants expect the same lines and the same remaining ids.
        items.erase(id);
      } else {
        FilterItem::RemoveEnabledItem(KVR::UString(id.c_str()));
      }
    };

    // The result is false although the two ids left would pass, because errors found along the way
    // count.
    EXPECT_FALSE(FilterItem::ValidateItems());

    // B and D pass: by the time the walk reaches them, A and C are gone.
    EXPECT_EQ(callbacks.texts, (Strings{ElementLine("A", "E"), ElementLine("C", "F")}));
    EXPECT_EQ(Names(*FilterItem::GetEnabledItemList()), (Strings{"B", "D"}));
    // The callback refers to items and destroy, which end with this pass, while callbacks lives
    // on.
    callbacks.onCall = nullptr;
    items.clear();
    FilterItem::DisableAllItems();
  }
}

// The callbacks run while one id is being reported cannot pull that id's
// report from under it: its lines come from what was checked before them.
TEST_F(ValidationTest, CallbacksDuringOneIdsReportsDoNotCutThemShort) {
  Element e("E");
  varnok_test::CallbackUi callbacks;
  const varnok_test::ScopedUi installed(&callbacks);
  {
    SCOPED_TRACE("the handler disables every item while an id without item is reported");
    std::unique_ptr<FilterItem> a(FilterItem::Create("A", "a", "E"));
    SetLevel(0);
    FilterItem::SetEnabledItemList(MakeIdSet({"A", "G"}));
    StartChecking();
    callbacks.Clear();
    Strings reports;
    const varnok_test::ScopedAssertionHandler handler([&reports](const char*, int, const char* message) {
      reports.emplace_back(message);
      // This is the second of G's two assertions and comes before its report line. By the time the
      // line is written, G is no longer enabled, yet the line must still appear.
      if (std::string(message) == "item != NULL") FilterItem::DisableAllItems();
    });

    EXPECT_FALSE(FilterItem::ValidateItems());

    EXPECT_EQ(reports, (Strings{varnok_test::messages::kMissingItemEntry, "item != NULL"}));
    EXPECT_EQ(callbacks.texts, Strings{UnregisteredLine("G")});
    EXPECT_TRUE(FilterItem::GetEnabledItemList()->empty());
  }
  {
    SCOPED_TRACE("WriteText destroys an item on its first line");
    SetLevel(0);
    std::unique_ptr<FilterItem> c(FilterItem::Create("C", "c", "E"));
    std::unique_ptr<FilterItem> d(FilterItem::Create("D", "d", "E"));
    FilterItem p("P", "p");
    FilterItem q("Q", "q");
    // Two parents and a shared element give C two lines, so there is still one to write after the
    // first has destroyed it.
    p.AddChildItem("C");
    q.AddChildItem("C");
    StartChecking();
    callbacks.Clear();
    callbacks.onCall = [&c](const std::string& call) {
      // C's second line matches too, but by then c is null and resetting it again does nothing.
      if (IsErrorLine(call) && FirstBracketedId(call) == "C") c.reset();
    };

    EXPECT_FALSE(FilterItem::ValidateItems());

    // C's element line was checked with its parents; D, reached after C
    // went, no longer shares E.
    EXPECT_EQ(callbacks.texts, (Strings{ParentLine("C"), ElementLine("C", "E")}));
    EXPECT_EQ(c, nullptr);
    // Destroying C took its id out of the enabled set; the ids the callback did not touch remain.
    EXPECT_EQ(Names(*FilterItem::GetEnabledItemList()), (Strings{"D", "P", "Q"}));
    // The callback refers to c, which ends with this block, before callbacks does.
    callbacks.onCall = nullptr;
  }
  FilterItem::DisableAllItems();
}

}  // namespace
