// Filter items as objects: the item registry, the enabled-item set, copies
// and assignment, which item owns the class-wide state of an id, null ids,
// and construction and destruction when memory runs out.
#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "VarnokTest.h"

namespace {
using varnok_test::MakeIdSet;
using varnok_test::Names;

using KVR::Memory::CppMemory;
using KVR::SEL::FilterElement;
using KVR::SEL::FilterGroup;
using KVR::SEL::FilterItem;
using KVR::SEL::FilterList;
using KVR::SEL::UStringSet;
using varnok_test::VarnokTest;

// The two interface lines around a duplicate's annotation: the marker comes before the message,
// and the validation that follows writes the success line. The annotated cases below compare the
// full sequence, so an added or reordered line fails them.
constexpr const char* kSuccessLine = varnok_test::messages::kSuccess;
constexpr const char* kMarkerLine = varnok_test::messages::kMarker;

// A plain registered element.
using Element = varnok_test::PlainElement;

using Strings = std::vector<std::string>;

using FilterItemTest = VarnokTest;

// --- Registry ----------------------------------------------------------------

TEST_F(FilterItemTest, DuplicateIdKeepsFirstItemAndIsAnnotatedBehindTheGate) {
  // `firstAnswer` and `secondAnswer` are what the UI fake replies to its two queries, and
  // `annotated` is the expected outcome. The rows together state the gate: checking level above 0,
  // an interface present, and at least one of the two queries true. Level 0 with both answers true
  // still yields no annotation.
  struct Case {
    const char* name;
    int level;
    bool withUi;
    bool firstAnswer;
    bool secondAnswer;
    bool annotated;
  };
  const Case cases[] = {
      {"level 0", 0, true, true, true, false},
      {"checking, no interface", 1, false, true, true, false},
      {"checking, both queries false", 1, true, false, false, false},
      {"checking, first query", 1, true, true, false, true},
      {"checking, second query", 1, true, false, true, true},
  };
  const std::string message = varnok_test::messages::DuplicateItem("A");
  UseUi();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Back to level 0 first, because the previous case may have left the level at 1; `first` is
    // thus built without checking, and the case's own level applies to `second` alone.
    SetLevel(0);
    FilterItem first("A", "first");
    SetLevel(c.level);
    ui.firstAnswer = c.firstAnswer;
    ui.secondAnswer = c.secondAnswer;
    // Takes the interface away for the rest of this pass when the case asks for none. UseUi is
    // called once, before the loop, so the later cases rely on the interface being back when
    // `none` goes out of scope.
    std::unique_ptr<varnok_test::ScopedUi> none;
    if (!c.withUi) none = std::make_unique<varnok_test::ScopedUi>(nullptr);
    // Drops whatever building `first` recorded, so that the expectations below judge the
    // construction of `second` only.
    ui.Clear();
    asserts.Clear();

    FilterItem second("A", "second");

    EXPECT_EQ(FilterItem::GetRegisteredItem("A"), &first);
    EXPECT_EQ(Names(*FilterItem::GetRegisteredItemList()), Strings{"A"});
    EXPECT_EQ(Names(*FilterItem::GetEnabledItemList()), Strings{"A"});
    if (c.annotated) {
      // The annotation, then the validation of the constructor's enabling.
      EXPECT_EQ(ui.texts, (Strings{kMarkerLine, message, kSuccessLine}));
      EXPECT_EQ(asserts.Messages(), Strings{message});
      ASSERT_EQ(asserts.reports.size(), 1u);
      EXPECT_NE(asserts.reports[0].file.find("SEL_FilterItem"), std::string::npos);
    } else {
      // Only the duplicate message is ruled out here. Other interface lines, such as those of a
      // validation, are left open, so the text list need not be empty.
      EXPECT_EQ(std::count(ui.texts.begin(), ui.texts.end(), message), 0);
      EXPECT_TRUE(asserts.reports.empty());
    }
  }
}

// A refused duplicate still enables its id, also when the registered item of
// that id is disabled: being enabled belongs to the id.
TEST_F(FilterItemTest, RefusedDuplicateEnablesItsId) {
  // The Create form names "E" as its element, so the element has to exist before the loop runs.
  // The constructor form does not use it.
  const Element e("E");
  const struct {
    const char* name;
    std::function<FilterItem*()> make;
  } forms[] = {
      {"constructor", [] { return new FilterItem("A", "second"); }},
      {"Create", [] { return FilterItem::Create("A", "second", "E"); }},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.name);
    FilterItem first("A", "first");
    // Disabling the id here means that the final check can succeed only through the construction
    // of `second`; otherwise the enabling done by `first` would hide it.
    FilterItem::RemoveEnabledItem("A");
    const std::unique_ptr<FilterItem> second(form.make());
    EXPECT_EQ(FilterItem::GetRegisteredItem("A"), &first);
    EXPECT_TRUE(FilterItem::IsItemEnabled("A"));
  }
}

TEST_F(FilterItemTest, DestroyedItemIsNeitherRegisteredNorEnabled) {
  // Built with `new` so that the test chooses the moment of destruction and can look at the
  // class-wide state right before and right after it.
  auto* item = new FilterItem("A", "text");
  EXPECT_TRUE(FilterItem::IsItemRegistered("A"));
  EXPECT_TRUE(FilterItem::IsItemEnabled("A"));
  EXPECT_EQ(FilterItem::GetRegisteredItem("A"), item);
  delete item;

  EXPECT_FALSE(FilterItem::IsItemRegistered("A"));
  EXPECT_FALSE(FilterItem::IsItemEnabled("A"));
  EXPECT_EQ(FilterItem::GetRegisteredItem("A"), nullptr);
  EXPECT_TRUE(asserts.reports.empty()) << "level 0 reports nothing";

  // The same lookup of a missing id returns null at level 1 as at level 0. The level changes only
  // whether the missing entry is reported, not the answer.
  SetLevel(1);
  EXPECT_EQ(FilterItem::GetRegisteredItem("A"), nullptr);
  EXPECT_EQ(asserts.Messages(), Strings{varnok_test::messages::kMissingItemEntry});
}

TEST_F(FilterItemTest, DisabledItemStaysRegistered) {
  FilterItem item("A", "text");
  // Registration and being enabled are kept apart: taking the id out of the enabled set must leave
  // the object reachable through the registry.
  FilterItem::RemoveEnabledItem("A");
  EXPECT_FALSE(FilterItem::IsItemEnabled("A"));
  EXPECT_EQ(FilterItem::GetRegisteredItem("A"), &item);
}

TEST_F(FilterItemTest, DisplayTextIsTheCallersPointer) {
  // Named arrays give the texts addresses to compare, since EXPECT_EQ on `const char*` compares
  // pointers and not characters. The item, its copy and the assigned item hand back the caller's
  // own buffer, which therefore has to stay alive as long as the text is read through them.
  const char text[] = "Shown";
  const char other[] = "Other";
  FilterItem item("A", text);
  EXPECT_EQ(item.GetDisplayText(), text);

  const FilterItem copy(item);
  EXPECT_EQ(copy.GetDisplayText(), text);

  FilterItem assigned("B", other);
  assigned = item;
  EXPECT_EQ(assigned.GetDisplayText(), text);

  FilterItem unnamed("C", nullptr);
  EXPECT_EQ(unnamed.GetDisplayText(), nullptr);
}

TEST_F(FilterItemTest, CopyHasSameIdButRegistryKeepsOriginal) {
  Element e("E");
  FilterItem parent("P", "p");
  FilterItem item("A", "a");
  item.AddFilter("E");
  parent.AddChildItem("A");

  // The copy takes over id, elements and parent, so two objects now answer to "A". The class-wide
  // lookups by id and by element must go on finding `item`, because copying registers nothing.
  const FilterItem copy(item);
  EXPECT_STREQ(copy.GetItemId(), "A");
  EXPECT_TRUE(copy.HasFilterElement("E"));
  EXPECT_EQ(copy.GetParent(), &parent);
  EXPECT_EQ(FilterItem::GetRegisteredItem("A"), &item);
  EXPECT_EQ(Names(*FilterItem::GetRegisteredItemList()), (Strings{"A", "P"}));
  EXPECT_EQ(FilterItem::GetLookupItem("E"), &item);
}

TEST_F(FilterItemTest, AssignmentCopiesValuesAndLeavesRegistryAlone) {
  Element e("E");
  Element f("F");
  FilterItem parent("P", "p");
  FilterItem a("A", "a");
  a.AddFilter("E");
  parent.AddChildItem("A");
  FilterItem b("B", "b");
  b.AddFilter("F");

  // Assignment changes the id that `b` bears but not the id it is registered under. Afterwards `b`
  // calls itself "A" while the registry still gives `&b` for "B", and F still leads to `b`
  // although `b` no longer lists it.
  b = a;

  EXPECT_STREQ(b.GetItemId(), "A");
  EXPECT_TRUE(b.HasFilterElement("E"));
  EXPECT_FALSE(b.HasFilterElement("F"));
  EXPECT_EQ(b.GetParent(), &parent);
  EXPECT_EQ(FilterItem::GetRegisteredItem("A"), &a);
  EXPECT_EQ(FilterItem::GetRegisteredItem("B"), &b);
  EXPECT_EQ(FilterItem::GetLookupItem("E"), &a);
  EXPECT_EQ(FilterItem::GetLookupItem("F"), &b) << "the entry recorded under B stays";
}

TEST_F(FilterItemTest, SelfAssignmentLeavesItemUnchanged) {
  Element e("E");
  FilterItem parent("P", "p");
  FilterItem inner("I", "i");
  FilterItem child("C", "c");
  inner.AddChildItem("C");
  FilterItem leaf("L", "l");
  leaf.AddFilter("E");
  parent.AddChildItem("L");

  // The reference makes this a genuine self-assignment without spelling out `leaf = leaf`, which
  // compilers may warn about. A leaf with an element and an inner item with a child are both
  // tried: an assignment that cleared its target before copying would lose the element list of the
  // one or the child list of the other.
  FilterItem& leafAlias = leaf;
  leaf = leafAlias;
  FilterItem& innerAlias = inner;
  inner = innerAlias;

  EXPECT_STREQ(leaf.GetItemId(), "L");
  EXPECT_STREQ(leaf.GetDisplayText(), "l");
  EXPECT_EQ(Names(leaf.GetFilterList().ToUStringSet()), Strings{"E"});
  EXPECT_EQ(leaf.GetParent(), &parent);
  EXPECT_EQ(Names(*inner.GetChildItemList()), Strings{"C"});
  EXPECT_EQ(child.GetParent(), &inner);
  EXPECT_EQ(FilterItem::GetLookupItem("E"), &leaf);
}

// --- Who owns the state of an id --------------------------------------------

TEST_F(FilterItemTest, ItemsThatDoNotOwnTheirIdRecordNothingAndLeaveItAlone) {
  struct Case {
    const char* name;
    // Makes an item whose current id is "A" but that is not A's registered
    // item; `a` is the registered one.
    std::function<FilterItem*(FilterItem& a)> make;
  };
  const Case cases[] = {
      {"copy", [](FilterItem& a) { return new FilterItem(a); }},
      {"refused duplicate", [](FilterItem&) { return new FilterItem("A", "dup"); }},
      {"registered as B, then assigned from A",
       [](FilterItem& a) {
         // This object stays the registered item of "B" while bearing the id "A". It shows that
         // being registered under some id is not enough: the id borne must be the one this object
         // is registered under.
         auto* item = new FilterItem("B", "b");
         *item = a;
         return item;
       }},
  };
  Element e("E");
  Element f("F");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FilterItem a("A", "a");
    a.AddFilter("E");

    FilterItem* other = c.make(a);
    // F is an element that `a` lacks, so any entry found for it could only come from `other`. E
    // already has an entry for `a`, which neither the repeated AddFilter nor the new list, which
    // leaves E out, may disturb.
    other->AddFilter("F");
    other->AddFilter("E");
    FilterList list("F");
    other->SetFilterList(list);
    EXPECT_EQ(FilterItem::GetLookupItem("F"), nullptr) << "nothing recorded for F";

    // Destroying an object that merely bears the id "A" must not unregister or disable A, nor drop
    // the entry for E. `a` itself goes at the end of the pass, which frees the id for the next
    // case.
    delete other;

    EXPECT_EQ(FilterItem::GetRegisteredItem("A"), &a);
    EXPECT_TRUE(FilterItem::IsItemRegistered("A"));
    EXPECT_TRUE(FilterItem::IsItemEnabled("A"));
    EXPECT_EQ(FilterItem::GetLookupItem("E"), &a);
    EXPECT_EQ(FilterItem::GetLookupItem("F"), nullptr);
  }
}

TEST_F(FilterItemTest, ItemRenamedByAssignmentWithdrawsTheIdItRegisteredWith) {
  Element e("E");
  Element g("G");
  FilterItem a("A", "a");
  a.AddFilter("E");
  auto* b = new FilterItem("B", "b");
  b->AddFilter("G");

  *b = a;  // now named A, still the registered item of B
  // The assignment replaced the element list of `b`, so G is added anew, this time under the
  // borrowed id "A". The earlier entry for G was recorded under "B". The destructor has to clear
  // what stands under "B" and leave what belongs to `a`.
  b->AddFilter("G");
  delete b;

  EXPECT_FALSE(FilterItem::IsItemRegistered("B"));
  EXPECT_FALSE(FilterItem::IsItemEnabled("B"));
  EXPECT_EQ(FilterItem::GetRegisteredItem("B"), nullptr);
  EXPECT_EQ(FilterItem::GetRegisteredItem("A"), &a);
  EXPECT_TRUE(FilterItem::IsItemEnabled("A"));
  EXPECT_EQ(FilterItem::GetLookupItem("E"), &a);

  // A new item under B inherits no entry of the destroyed one.
  FilterItem newB("B", "new");
  // The new item is registered and enabled under "B", so an entry for G left behind by the old one
  // would surface here as a non-null answer.
  EXPECT_EQ(FilterItem::GetLookupItem("G"), nullptr);
  EXPECT_EQ(Names(*FilterItem::GetRegisteredItemList()), (Strings{"A", "B"}));
}

TEST_F(FilterItemTest, ItemRenamedBackOwnsItsIdAgain) {
  Element e("E");
  FilterItem a("A", "a");
  const FilterItem named("Z", "z");
  FilterItem renamedTo(a);  // a copy named A
  // Takes `a` to the id "Z" and back while it remains the registered item of "A"; `renamedTo`
  // keeps the old values for the way back. AddFilter then records E again, because what counts is
  // the id borne at the time of the call and not that it once differed.
  a = named;
  a = renamedTo;  // back to A
  a.AddFilter("E");
  EXPECT_EQ(FilterItem::GetLookupItem("E"), &a);
}

// --- The enabled-item set ----------------------------------------------------

TEST_F(FilterItemTest, EnabledSetOperations) {
  // `expected` lists the ids in set order, not in the order the operation passes them: adding {B,
  // D, C} to {A, B} gives A, B, C, D. The same list later serves as the reference for
  // IsItemEnabled.
  struct Case {
    const char* name;
    std::function<void()> op;
    Strings expected;
  };
  // Every case starts from the enabled set {A, B}; no item exists, so the
  // ids name nothing, which the operations accept.
  const Case cases[] = {
      {"add new", [] { FilterItem::AddEnabledItem("C"); }, {"A", "B", "C"}},
      {"add present", [] { FilterItem::AddEnabledItem("A"); }, {"A", "B"}},
      {"add list",
       [] {
         FilterItem::AddEnabledItemList(MakeIdSet({"B", "D", "C"}));
       },
       {"A", "B", "C", "D"}},
      {"add empty list", [] { FilterItem::AddEnabledItemList(UStringSet()); }, {"A", "B"}},
      {"remove present", [] { FilterItem::RemoveEnabledItem("A"); }, {"B"}},
      {"remove absent", [] { FilterItem::RemoveEnabledItem("Z"); }, {"A", "B"}},
      {"remove list",
       [] {
         // B is present and Z is not; the absent id is skipped without stopping the removal of the
         // other, which leaves {A}.
         FilterItem::RemoveEnabledItemList(MakeIdSet({"B", "Z"}));
       },
       {"A"}},
      {"remove empty list", [] { FilterItem::RemoveEnabledItemList(UStringSet()); }, {"A", "B"}},
      {"remove list of absent ids",
       [] {
         FilterItem::RemoveEnabledItemList(MakeIdSet({"X", "Y"}));
       },
       {"A", "B"}},
      {"set",
       [] {
         // Setting replaces the whole set instead of merging into it, so B is gone afterwards
         // although the call never mentions it.
         FilterItem::SetEnabledItemList(MakeIdSet({"C", "A"}));
       },
       {"A", "C"}},
      {"set empty", [] { FilterItem::SetEnabledItemList(UStringSet()); }, {}},
      {"disable all", [] { FilterItem::DisableAllItems(); }, {}},
  };
  UStringSet* live = FilterItem::GetEnabledItemList();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *live = MakeIdSet({"A", "B"});
    c.op();
    EXPECT_EQ(Names(*live), c.expected);
    for (const char* id : {"A", "B", "C", "D", "Z"}) {
      // Checks the single-id query against the same expectation as the whole set. After "remove
      // present", for example, only B is listed, so the query must be true for B and false for A,
      // C, D and Z.
      const bool listed = std::count(c.expected.begin(), c.expected.end(), id) == 1;
      EXPECT_EQ(FilterItem::IsItemEnabled(id), listed) << id;
    }
  }
  // No item exists whose destruction would take these ids out of the enabled set, so the test
  // empties it itself.
  live->clear();
}

TEST_F(FilterItemTest, LiveSetsAreTheClassWideState) {
  UStringSet* enabled = FilterItem::GetEnabledItemList();
  UStringSet* registered = FilterItem::GetRegisteredItemList();
  EXPECT_EQ(FilterItem::GetEnabledItemList(), enabled);
  EXPECT_EQ(FilterItem::GetRegisteredItemList(), registered);

  // Writing through the pointer takes effect at once and needs no item of that id. For the same
  // reason "X" has to be erased by hand further down, whereas "A" is withdrawn along with its
  // item.
  enabled->insert(KVR::UString("X"));
  EXPECT_TRUE(FilterItem::IsItemEnabled("X"));
  {
    FilterItem item("A", "a");
    EXPECT_EQ(Names(*registered), Strings{"A"});
    EXPECT_EQ(Names(*enabled), (Strings{"A", "X"}));
    // Disables the id behind the back of the living item. Its destructor at the end of the block
    // then meets an id already missing from the enabled set and must still unregister it.
    enabled->erase(KVR::UString("A"));
    EXPECT_FALSE(FilterItem::IsItemEnabled("A"));
  }
  EXPECT_TRUE(registered->empty());
  enabled->erase(KVR::UString("X"));
  EXPECT_FALSE(FilterItem::IsItemEnabled("X"));
}

// An id taken out of the registered set through the live pointer can be
// registered again; the entry then belongs to the new item alone.
TEST_F(FilterItemTest, IdReleasedThroughTheLiveSetChangesHands) {
  auto* first = new FilterItem("A", "first");
  // Frees the id while `first` still exists, so that the next constructor finds "A" unregistered
  // and takes it over instead of being refused as a duplicate.
  FilterItem::GetRegisteredItemList()->erase(KVR::UString("A"));
  auto* second = new FilterItem("A", "second");
  EXPECT_EQ(FilterItem::GetRegisteredItem("A"), second);
  delete first;  // no longer registered: leaves the id alone
  EXPECT_EQ(FilterItem::GetRegisteredItem("A"), second);
  EXPECT_TRUE(FilterItem::IsItemEnabled("A"));
  delete second;
  EXPECT_FALSE(FilterItem::IsItemRegistered("A"));
  EXPECT_FALSE(FilterItem::IsItemEnabled("A"));
}

// The element-item entries of an item whose id changes hands go with its
// registration: they are not the new item's, nothing may find the new item
// (or a later one of that id) through them, and none is left behind once
// both items are gone, in either order, whether or not the new item stands
// for the same element.
TEST_F(FilterItemTest, IdThatChangesHandsTakesTheFormerItemsEntriesAlong) {
  const Element e("E");
  const Element f("F");
  struct Case {
    const char* name;
    bool secondStandsForE;
    bool firstGoesFirst;
  };
  for (const Case& c :
       {Case{"second without E, first goes first", false, true},
        Case{"second without E, second goes first", false, false}, Case{"second with E, first goes first", true, true},
        Case{"second with E, second goes first", true, false}}) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<FilterItem> first(FilterItem::Create("A", "first", "E"));
    first->AddFilter("F");
    // `first` has entries for E and F at this point. Once its id is released and `second`
    // registers, both must be gone: E may lead to `second` only if `second` adds E itself, and F
    // leads nowhere in any of the four cases.
    FilterItem::GetRegisteredItemList()->erase(KVR::UString("A"));
    std::unique_ptr<FilterItem> second(new FilterItem("A", "second"));
    if (c.secondStandsForE) second->AddFilter("E");
    EXPECT_EQ(FilterItem::GetLookupItem("E"), c.secondStandsForE ? second.get() : nullptr);
    EXPECT_EQ(FilterItem::GetLookupItem("F"), nullptr);
    EXPECT_TRUE(FilterItem::ValidateItems());
    // With `firstGoesFirst`, `first` dies here and the later reset of it does nothing on the empty
    // pointer. Without it, `second` dies first and `first` after it. One sequence of statements
    // thus covers both orders.
    if (c.firstGoesFirst) first.reset();
    EXPECT_EQ(FilterItem::GetLookupItem("E"), c.secondStandsForE ? second.get() : nullptr);
    second.reset();
    first.reset();
    const FilterItem later("A", "later");  // enabled, and stands for nothing
    EXPECT_EQ(FilterItem::GetLookupItem("E"), nullptr);
    EXPECT_EQ(FilterItem::GetLookupItem("F"), nullptr);
  }
}

// --- Null ids ----------------------------------------------------------------

TEST_F(FilterItemTest, NullIdsNameNothing) {
  Element e("E");
  for (int level : {0, 1}) {
    SCOPED_TRACE("level " + std::to_string(level));
    SetLevel(level);
    asserts.Clear();
    // Judges one call at a time: silence at level 0, exactly one report with the given condition
    // text at level 1. It clears the record afterwards, so a call whose reports are not checked
    // has to be followed by a Clear of its own.
    const auto expectReported = [&](const char* condition) {
      if (level == 0) {
        EXPECT_TRUE(asserts.reports.empty());
      } else {
        EXPECT_EQ(asserts.Messages(), Strings{condition});
      }
      asserts.Clear();
    };

    {
      FilterItem unnamed(nullptr, "text");
      expectReported("itemId != nullptr");
      EXPECT_STREQ(unnamed.GetItemId(), "");
      EXPECT_STREQ(unnamed.GetDisplayText(), "text");
      EXPECT_TRUE(FilterItem::GetRegisteredItemList()->empty());
      EXPECT_TRUE(FilterItem::GetEnabledItemList()->empty());
      unnamed.AddFilter("E");
      EXPECT_TRUE(unnamed.HasFilterElement("E"));
      FilterItem::AddEnabledItem("");
      EXPECT_EQ(FilterItem::GetLookupItem("E"), nullptr) << "an unregistered item records nothing";
      FilterItem::DisableAllItems();
      asserts.Clear();
    }

    EXPECT_EQ(FilterItem::GetRegisteredItem(nullptr), nullptr);
    expectReported("itemId != nullptr");
    EXPECT_FALSE(FilterItem::IsItemRegistered(nullptr));
    expectReported("itemId != nullptr");
    EXPECT_FALSE(FilterItem::IsItemEnabled(nullptr));
    expectReported("itemId != nullptr");
    // The argument here is an element id and not an item id, hence the different condition text.
    // The same split separates AddFilter from AddChildItem below.
    EXPECT_EQ(FilterItem::GetLookupItem(nullptr), nullptr);
    expectReported("elementId != nullptr");

    FilterItem item("A", "a");
    asserts.Clear();
    item.AddChildItem(nullptr);
    expectReported("childItemId != nullptr");
    EXPECT_FALSE(item.HasChildren());
    item.AddFilter(nullptr);
    expectReported("elementId != nullptr");
    EXPECT_FALSE(item.HasFilters());

    // A null element costs only the element: the item is still built, registered and returned, and
    // the caller has to delete it.
    FilterItem* created = FilterItem::Create("B", "b", nullptr);
    expectReported("elementId != nullptr");
    EXPECT_FALSE(created->HasFilters());
    EXPECT_TRUE(FilterItem::IsItemRegistered("B"));
    delete created;
  }
}

// --- Running out of memory -----------------------------------------------------

// The observable class-wide state, for comparing before and after.
struct Snapshot {
  Strings registered;
  Strings enabled;
  // Runs parallel to `registered`: position i holds the object found for the id at position i.
  // Comparing addresses also catches an id that passed to another object while the list of names
  // stayed the same.
  std::vector<const FilterItem*> registeredItems;
  std::vector<const FilterItem*> lookups;

  static Snapshot Take(const std::vector<const char*>& elementIds) {
    // Looking up an element that no item stands for may raise a report at level 1. Level 0 for the
    // length of this function keeps taking a snapshot from adding to the assertions the tests
    // inspect.
    varnok_test::ScopedCheckingLevel quiet(0);
    Snapshot s;
    s.registered = Names(*FilterItem::GetRegisteredItemList());
    s.enabled = Names(*FilterItem::GetEnabledItemList());
    for (const std::string& id : s.registered) s.registeredItems.push_back(FilterItem::GetRegisteredItem(id.c_str()));
    for (const char* id : elementIds) s.lookups.push_back(FilterItem::GetLookupItem(id));
    return s;
  }
  bool operator==(const Snapshot& o) const {
    return registered == o.registered && enabled == o.enabled && registeredItems == o.registeredItems &&
           lookups == o.lookups;
  }
};

TEST_F(FilterItemTest, ConstructionThatRunsOutOfMemoryLeavesNothingBehind) {
  const std::string longId(80, 'n');  // too long for the string's inline buffer
  struct Case {
    const char* name;
    std::function<FilterItem*()> make;
    // The id that a successful construction adds to the class-wide state, or null when it adds
    // none: "X" is already registered, so the refused duplicate leaves no new id to look for.
    const char* newId;
  };
  const Case cases[] = {
      {"constructor", [] { return new FilterItem("N", "n"); }, "N"},
      {"constructor, long id", [&] { return new FilterItem(longId.c_str(), "n"); }, longId.c_str()},
      {"refused duplicate", [] { return new FilterItem("X", "dup"); }, nullptr},
      {"Create with a group", [] { return FilterItem::Create("N", "n", "G"); }, "N"},
      {"Create, long id", [&] { return FilterItem::Create(longId.c_str(), "n", "G"); }, longId.c_str()},
  };
  Element e("E");
  Element g1("G1");
  Element g2("G2");
  FilterGroup group("G", MakeIdSet({"G1", "G2"}));
  Element f("F");
  // Which of X and Y the lookup of E finds is not fixed, so E is left out.
  const std::vector<const char*> elementIds = {"F", "G1", "G2"};
  // Conflicting leaves and an item with two enabled parents, so validation
  // writes error lines and raises its assertion.
  std::unique_ptr<FilterItem> z(FilterItem::Create("Z", "z", "F"));
  // X and Y both stand for E, which gives the conflict between leaves; P and Q further down both
  // take C as their child, which gives the item with two enabled parents.
  std::unique_ptr<FilterItem> x(FilterItem::Create("X", "x", "E"));
  std::unique_ptr<FilterItem> y(FilterItem::Create("Y", "y", "E"));
  FilterItem p("P", "p");
  FilterItem q("Q", "q");
  FilterItem child("C", "c");
  p.AddChildItem("C");
  q.AddChildItem("C");

  UseUi();
  SetLevel(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Snapshot before = Snapshot::Take(elementIds);
    const std::size_t blocks = CppMemory::LiveBlocks();
    int failures = 0;
    FilterItem* made = nullptr;
    // Pass n makes the n-th allocation fail, so the loop walks the failure through the
    // construction one step at a time. Were four allocations needed, passes 1 to 4 would throw and
    // pass 5 would succeed and end the loop. The limit of 1000 stops a construction that never
    // gets through.
    for (std::uint64_t n = 1; made == nullptr; ++n) {
      ASSERT_LT(n, 1000u) << "construction never succeeded";
      ui.Clear();
      CppMemory::FailNthAllocation(n);
      try {
        made = c.make();
      } catch (const std::bad_alloc&) {
        ++failures;
        SCOPED_TRACE("failing allocation " + std::to_string(n));
        // After a failure the ids, the registered objects and the lookups must equal those from
        // before the attempt, and the live block count must be back as well, which rules out a
        // leak from the half-built item.
        EXPECT_TRUE(Snapshot::Take(elementIds) == before);
        EXPECT_EQ(CppMemory::LiveBlocks(), blocks);
        if (c.newId != nullptr) {
          // Enabling the id shows any element-item entry left for it: the
          // lookup would then find no registered item and report it.
          FilterItem::GetEnabledItemList()->insert(KVR::UString(c.newId));
          asserts.Clear();
          EXPECT_EQ(FilterItem::GetLookupItem("G1"), nullptr);
          EXPECT_EQ(FilterItem::GetLookupItem("G2"), nullptr);
          EXPECT_TRUE(asserts.reports.empty());
          // Takes the probe id out again; otherwise the next pass would compare its snapshot with
          // a `before` that does not contain it.
          FilterItem::GetEnabledItemList()->erase(KVR::UString(c.newId));
        }
      }
    }
    // The construction that succeeded used fewer than n allocations, so the failure is still
    // armed. It is switched off before the checks below allocate for themselves.
    CppMemory::FailNthAllocation(0);
    EXPECT_GT(failures, 2);
    EXPECT_FALSE(ui.texts.empty()) << "the finished construction wrote its validation lines";
    if (c.newId != nullptr) {
      EXPECT_EQ(FilterItem::GetRegisteredItem(c.newId), made);
      EXPECT_TRUE(FilterItem::IsItemEnabled(c.newId));
    }
    delete made;
    // Deleting the finished item must undo exactly what its construction added. For the refused
    // duplicate this means that "X" stays registered to `x` and enabled.
    EXPECT_TRUE(Snapshot::Take(elementIds) == before);
    EXPECT_EQ(CppMemory::LiveBlocks(), blocks);
  }
  asserts.Clear();
}

TEST_F(FilterItemTest, DestructorsNeverAllocate) {
  struct Case {
    const char* name;
    std::function<FilterItem*()> make;
  };
  const std::string longId(80, 'l');
  // The makers run only inside the loop, after the elements, the group and the items C1 and C2
  // have been created, so they may name ids that are declared further down.
  const Case cases[] = {
      {"leaf", [] { return FilterItem::Create("L", "l", "G"); }},
      {"leaf with a long id", [&] { return FilterItem::Create(longId.c_str(), "l", "G"); }},
      {"parent of registered children",
       [] {
         auto* item = new FilterItem("I", "i");
         // C1 and C2 are registered items whose parent link has to be cleared when this one goes;
         // "Nobody" names no item, so the destructor also meets a child id that leads nowhere.
         item->SetChildItemList(MakeIdSet({"C1", "C2", "Nobody"}));
         return item;
       }},
      {"copy of a leaf",
       [] {
         // The original dies when this function returns, so the copy is destroyed later under an
         // id that is no longer registered.
         std::unique_ptr<FilterItem> leaf(FilterItem::Create("L", "l", "G"));
         return new FilterItem(*leaf);
       }},
      {"refused duplicate", [] { return FilterItem::Create("C1", "dup", "E"); }},
      {"renamed after a new list",
       [] {
         // The item registers as "L" with the members of G, then gets a list with E alone, and
         // finally takes the id of C1. Its destructor has to withdraw "L" and leave C1 registered
         // and enabled.
         FilterItem* item = FilterItem::Create("L", "l", "G");
         FilterList list("E");
         item->SetFilterList(list);
         *item = *FilterItem::GetRegisteredItem("C1");
         return item;
       }},
  };
  Element e("E");
  Element g1("G1");
  Element g2("G2");
  FilterGroup group("G", MakeIdSet({"G1", "G2"}));
  FilterItem c1("C1", "c1");
  FilterItem c2("C2", "c2");
  UseUi();
  SetLevel(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FilterItem* item = c.make();
    // The counters are read after the item is made, so any difference found later comes from the
    // destructor and not from the construction.
    const std::uint64_t total = CppMemory::TotalAllocations();
    const std::size_t blocks = CppMemory::LiveBlocks();

    // Arms the very next allocation. A destructor that hit the failure and swallowed it would pass
    // EXPECT_NO_THROW, which is why the allocation that follows must be the one that throws.
    CppMemory::FailNthAllocation(1);
    EXPECT_NO_THROW(delete item);
    // The armed failure is still waiting: the destructor asked for nothing.
    void* block = nullptr;
    EXPECT_THROW(block = CppMemory::allocate(1), std::bad_alloc);
    // `block` is still null when the throw came as expected; if it did not, this hands back the
    // byte so that the block counts below are not distorted.
    CppMemory::free(block);
    CppMemory::FailNthAllocation(0);

    EXPECT_EQ(CppMemory::TotalAllocations(), total);
    EXPECT_LT(CppMemory::LiveBlocks(), blocks);
    // Whichever way the item was made, only C1 and C2 may remain, registered, enabled and without
    // a parent. An "L" or a long id still listed would mean that the destructor gave up part of
    // its work.
    EXPECT_EQ(Names(*FilterItem::GetRegisteredItemList()), (Strings{"C1", "C2"}));
    EXPECT_EQ(c1.GetParent(), nullptr);
    EXPECT_EQ(c2.GetParent(), nullptr);
    EXPECT_EQ(Names(*FilterItem::GetEnabledItemList()), (Strings{"C1", "C2"}));
    EXPECT_EQ(FilterItem::GetLookupItem("G1"), nullptr);
    EXPECT_EQ(FilterItem::GetLookupItem("E"), nullptr);
  }
  asserts.Clear();
}

}  // namespace
