// FilterList: ids through the filter registry, group expansion, stale ids,
// order, the index check and positional reading.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "VarnokTest.h"

namespace {

using KVR::SEL::FilterElement;
using KVR::SEL::FilterGroup;
using KVR::SEL::FilterList;
using KVR::SEL::UStringSet;
using varnok_test::ScopedCheckingLevel;
using varnok_test::VarnokTest;
using Ids = std::vector<std::string>;

using FilterListTest = VarnokTest;

using Element = varnok_test::PlainElement;

// The ids of a list, read without GetAt.
Ids Content(const FilterList& list) {
  // The ids come out in the set's own order, which is the order GetAt counts positions in. Going
  // round GetAt lets the positional tests below compare it with an independent reading.
  Ids ids;
  for (const KVR::UString& id : list.ToUStringSet()) ids.emplace_back(id.utf8_str());
  return ids;
}

// G holds A (plain), X (not registered) and H; H is a group holding B.
struct GroupScenario {
  // Members are built in this order, so A and B are registered before the groups. The groups hold
  // ids only, which is why G can name X without any element bearing it.
  Element a{"A"};
  Element b{"B"};
  FilterGroup h{"H", "B"};
  FilterGroup g{"G", UStringSet{"A", "X", "H"}};
};

TEST_F(FilterListTest, OnlyRegisteredIdsEnter) {
  Element a("A");
  FilterList list;
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.GetSize(), 0);
  list.AddFilter("nobody");
  EXPECT_TRUE(list.IsEmpty());
  // The constructor asks the registry just as AddFilter does, so an unknown id gives an empty list
  // rather than an error.
  EXPECT_TRUE(FilterList("nobody").IsEmpty());
  list.AddFilter("A");
  // A second add of a stored id changes nothing: the size below stays 1.
  list.AddFilter("A");
  EXPECT_EQ(Content(list), Ids{"A"});
  EXPECT_EQ(list.GetSize(), 1);
  EXPECT_FALSE(list.IsEmpty());
  EXPECT_EQ(Content(FilterList(UStringSet{"A", "nobody"})), Ids{"A"});
}

TEST_F(FilterListTest, GroupIdBringsItsRegisteredLeaves) {
  GroupScenario s;
  // The expansion goes G to A, X and H, then H to B. X has no element and is skipped, which leaves
  // A and B.
  FilterList list("G");
  EXPECT_EQ(Content(list), (Ids{"A", "B"})) << "neither G nor H nor X is stored";
  EXPECT_EQ(Content(FilterList("H")), Ids{"B"});

  Element c("C");
  list.AddFilter("C");
  // Removal expands the group the same way as adding. G was never stored, yet removing it takes
  // out A and B, and C stays because G does not reach it.
  list.RemoveFilter("G");
  EXPECT_EQ(Content(list), Ids{"C"});
  list.RemoveFilter("C");
  EXPECT_TRUE(list.IsEmpty());

  // A group without members is registered but has no leaf to offer, so not even its own id enters
  // the list.
  FilterGroup empty("E");
  list.AddFilter("E");
  EXPECT_TRUE(list.IsEmpty());
}

TEST_F(FilterListTest, BulkOperationsExpandGroups) {
  GroupScenario s;
  Element c("C");
  FilterList list;
  // Each id of the set is handled on its own: G yields A and B, C yields itself, X yields nothing.
  list.AppendFilterList(UStringSet{"G", "C", "X"});
  EXPECT_EQ(Content(list), (Ids{"A", "B", "C"}));
  list.RemoveFilterList(UStringSet{"H"});
  EXPECT_EQ(Content(list), (Ids{"A", "C"}));
  // The former content, A and C, is replaced, not merged: only the expansion of H remains.
  list.SetFilterList(UStringSet{"H"});
  EXPECT_EQ(Content(list), Ids{"B"});
  list.AppendFilterList(FilterList("G"));
  EXPECT_EQ(Content(list), (Ids{"A", "B"}));
  list.RemoveFilterList(FilterList("H"));
  EXPECT_EQ(Content(list), Ids{"A"});
}

TEST_F(FilterListTest, HasFilterLooksOneGroupLevelDeep) {
  GroupScenario s;
  FilterList both("G");
  EXPECT_TRUE(both.HasFilter("G")) << "its direct member A is present";
  EXPECT_TRUE(both.HasFilter("H"));
  EXPECT_TRUE(both.HasFilter("A"));
  EXPECT_FALSE(both.HasFilter("X"));

  FilterList onlyB("B");
  EXPECT_FALSE(onlyB.HasFilter("G")) << "B belongs to G only through H";
  EXPECT_TRUE(onlyB.HasFilter("H"));

  // G names A directly, so one stored member is enough for a yes. H names only B, which this list
  // lacks.
  FilterList onlyA("A");
  EXPECT_TRUE(onlyA.HasFilter("G"));
  EXPECT_FALSE(onlyA.HasFilter("H"));
  EXPECT_FALSE(onlyA.HasFilter("nobody"));
}

TEST_F(FilterListTest, IdsOutliveTheirElements) {
  // Held by pointer so that the element can leave the registry in mid-test while the list still
  // stores its id.
  auto gone = std::make_unique<Element>("Gone");
  Element kept("Kept");
  FilterList list(UStringSet{"Gone", "Kept"});
  gone.reset();

  // A stored id is found without an element behind it, whereas the removals below do nothing
  // because the registry no longer knows the id.
  EXPECT_TRUE(list.HasFilter("Gone"));
  list.RemoveFilter("Gone");
  EXPECT_EQ(Content(list), (Ids{"Gone", "Kept"})) << "an unregistered id removes nothing";
  list.RemoveFilterList(UStringSet{"Gone"});
  EXPECT_EQ(Content(list), (Ids{"Gone", "Kept"}));

  FilterList probe;
  probe.AppendFilterList(list);
  EXPECT_EQ(Content(probe), Ids{"Kept"}) << "appending re-adds each id through the registry";
  probe.AppendFilterList(list.ToUStringSet());
  EXPECT_EQ(Content(probe), Ids{"Kept"});
  // Copying takes the ids as they stand, without the registry, so this list holds both Gone and
  // Kept. It shares Kept with probe.
  FilterList stale(list);
  EXPECT_TRUE(probe.HasAnyFilter(stale));
  EXPECT_TRUE(list.HasAnyFilter(stale));

  FilterList set(list);
  set.SetFilterList(UStringSet{"Kept"});
  EXPECT_EQ(Content(set), Ids{"Kept"}) << "SetFilterList drops stale ids";

  // Clear does not depend on the registry, so it also takes out the stale id that RemoveFilter
  // left in place.
  list.Clear();
  EXPECT_TRUE(list.IsEmpty());
}

TEST_F(FilterListTest, CopyAndAssignmentKeepStaleIds) {
  auto gone = std::make_unique<Element>("Gone");
  Element kept("Kept");
  FilterList list(UStringSet{"Gone", "Kept"});
  gone.reset();

  const FilterList copy(list);
  EXPECT_EQ(Content(copy), (Ids{"Gone", "Kept"}));

  // The target starts with Kept and Other, so the assignment has to drop one id and take over a
  // stale one that AddFilter would refuse.
  FilterList assigned("Kept");
  Element other("Other");
  assigned.AddFilter("Other");
  assigned = copy;
  EXPECT_EQ(Content(assigned), (Ids{"Gone", "Kept"})) << "ids the source lacks are dropped";

  // The list is its own source here. An assignment that emptied the target before reading the
  // source would lose both ids.
  FilterList& alias = assigned;
  assigned = alias;
  EXPECT_EQ(Content(assigned), (Ids{"Gone", "Kept"}));
  EXPECT_TRUE(assigned == list);

  FilterList moved(std::move(assigned));
  EXPECT_EQ(Content(moved), (Ids{"Gone", "Kept"}));
}

TEST_F(FilterListTest, EqualityComparesIdsOnly) {
  GroupScenario s;
  FilterList viaGroup("G");
  // The order in which ids are given does not matter, and a list filled through G keeps no trace
  // of the group, so both lists are just A and B.
  FilterList direct(UStringSet{"B", "A"});
  EXPECT_TRUE(viaGroup == direct);
  EXPECT_TRUE(direct == viaGroup);
  FilterList onlyA("A"), onlyB("B");
  EXPECT_FALSE(viaGroup == onlyA) << "counts differ";
  EXPECT_FALSE(onlyA == onlyB) << "same count, other ids";
  FilterList empty1, empty2;
  EXPECT_TRUE(empty1 == empty2);
}

TEST_F(FilterListTest, HasAnyFilterMatchesStoredIdsOnly) {
  GroupScenario s;
  FilterList list("A");
  FilterList empty;
  EXPECT_FALSE(list.HasAnyFilter(empty));
  EXPECT_FALSE(empty.HasAnyFilter(list));
  FilterList b("B");
  EXPECT_FALSE(list.HasAnyFilter(b));
  FilterList ab("G");
  EXPECT_TRUE(list.HasAnyFilter(ab));

  // A list can hold the id of a group only as a stale id: added while a plain
  // element bore it. HasAnyFilter does not expand it (HasFilter would).
  auto plain = std::make_unique<Element>("P");
  // P is stored as itself because it is a plain element at this moment. That element must go
  // before the group is built, since a second element with a registered id would be refused.
  FilterList holdsP("P");
  plain.reset();
  const FilterGroup p("P", "A");
  // P is now a group naming A, so HasFilter finds A in the list. HasAnyFilter compares the stored
  // texts A and P and finds nothing in common.
  EXPECT_TRUE(list.HasFilter("P"));
  EXPECT_FALSE(list.HasAnyFilter(holdsP));
}

TEST_F(FilterListTest, ListPassedToItselfWorksOnACopy) {
  Element a("A"), b("B");
  FilterList x(UStringSet{"A", "B"});
  x.AppendFilterList(x);
  EXPECT_EQ(Content(x), (Ids{"A", "B"}));
  x.AppendFilterList(x.ToUStringSet());
  EXPECT_EQ(Content(x), (Ids{"A", "B"}));
  // The argument shrinks with the target here. Walking the live set while erasing from it would
  // use an iterator to an erased id.
  x.RemoveFilterList(x);
  EXPECT_TRUE(x.IsEmpty());

  FilterList y(UStringSet{"A", "B"});
  y.RemoveFilterList(y.ToUStringSet());
  EXPECT_TRUE(y.IsEmpty());
  FilterList z(UStringSet{"A", "B"});
  // Emptying the list before the argument has been read would lose the ids that are to be set.
  z.SetFilterList(z.ToUStringSet());
  EXPECT_EQ(Content(z), (Ids{"A", "B"}));
}

TEST_F(FilterListTest, PositionsFollowByteOrder) {
  Element lowerA("a"), upperB("B"), upperZ("Z"), accented("\xc3\xa9"), z("z");
  FilterList list;
  // The ids go in out of order on purpose. Sorted by byte they start with 0x42, 0x5A, 0x61, 0x7A
  // and 0xC3: capitals come before small letters, and a signed comparison would wrongly put 0xC3
  // first.
  for (const char* id : {"\xc3\xa9", "a", "z", "Z", "B"}) list.AddFilter(id);
  const Ids expected = {"B", "Z", "a", "z", "\xc3\xa9"};
  ASSERT_EQ(list.GetSize(), 5);
  for (int i = 0; i < list.GetSize(); ++i) {
    EXPECT_EQ(std::string(list.GetAt(i)), expected[i]) << i;
    // Comparing two char pointers with EXPECT_EQ compares addresses, so this checks that both ways
    // of reading return the same storage.
    EXPECT_EQ(list[i], list.GetAt(i)) << "the list's own text, not a copy";
  }
}

TEST_F(FilterListTest, GetAtChecksTheIndexAtEveryNonZeroLevel) {
  Element a("a"), b("B"), z("Z");
  FilterList list(UStringSet{"a", "B", "Z"});
  struct Row {
    int level;
    int index;
    const char* id;  // null: out of range
    bool reported;
  };
  // In byte order the list is B, Z, a, so valid indexes run from 0 to 2, and 3 is the first one
  // past the end. An index out of range gives null at every level listed; the level, negative ones
  // included, decides only whether it is reported.
  const Row rows[] = {
      {0, -1, nullptr, false}, {0, 3, nullptr, false}, {0, 100, nullptr, false}, {0, 0, "B", false},
      {1, -1, nullptr, true},  {1, 3, nullptr, true},  {1, 2, "a", false},       {1, 0, "B", false},
      {-1, -1, nullptr, true}, {-1, 3, nullptr, true}, {-1, 1, "Z", false},      {2, 4, nullptr, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("level " + std::to_string(row.level) + ", index " + std::to_string(row.index));
    ScopedCheckingLevel checking(row.level);
    for (bool subscript : {false, true}) {
      // Cleared before each read, so that the count below belongs to this one call.
      asserts.Clear();
      const char* got = subscript ? list[row.index] : list.GetAt(row.index);
      if (row.id == nullptr) {
        EXPECT_EQ(got, nullptr);
      } else {
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(got, row.id);
      }
      if (row.reported) {
        // This has to stop the test on a mismatch, because the next lines index the first report.
        ASSERT_EQ(asserts.reports.size(), 1u);
        EXPECT_EQ(asserts.reports[0].message, "index >= 0 && index < m_list.size()");
        EXPECT_EQ(asserts.reports[0].file, "varnok/src/SEL_FilterList.cpp");
      } else {
        EXPECT_TRUE(asserts.reports.empty());
      }
    }
  }
  ScopedCheckingLevel checking(1);
  asserts.Clear();
  FilterList empty;
  // With no ids even index 0 is out of range.
  EXPECT_EQ(empty.GetAt(0), nullptr);
  EXPECT_EQ(asserts.reports.size(), 1u);
}

TEST_F(FilterListTest, CyclicGroupsEndWithEveryReachableLeaf) {
  Element a("A"), b("B"), c("C"), d("D");
  {
    SCOPED_TRACE("a group naming itself");
    // S is met again while it is being expanded and must not be entered twice, otherwise the walk
    // would never end.
    FilterGroup self("S", UStringSet{"A", "S"});
    FilterList list("S");
    EXPECT_EQ(Content(list), Ids{"A"});
    EXPECT_TRUE(list.HasFilter("S"));
    list.AddFilter("D");
    list.RemoveFilter("S");
    EXPECT_EQ(Content(list), Ids{"D"});
    list.AddFilter("S");  // a later call expands the group again
    EXPECT_EQ(Content(list), (Ids{"A", "D"}));
  }
  {
    SCOPED_TRACE("a longer loop");
    FilterGroup g1("G1", UStringSet{"A", "G2"});
    FilterGroup g2("G2", UStringSet{"B", "G3"});
    FilterGroup g3("G3", UStringSet{"C", "G1", "missing"});
    for (const char* entry : {"G1", "G2", "G3"}) {
      SCOPED_TRACE(entry);
      FilterList list(entry);
      EXPECT_EQ(Content(list), (Ids{"A", "B", "C"}));
      // No group of the loop names D, so it shows that a removal takes out the reachable leaves
      // and nothing else.
      list.AddFilter("D");
      for (const char* removed : {"G1", "G2", "G3"}) {
        // Each removal needs a fresh copy, since the first one already leaves only D.
        FilterList copy(list);
        copy.RemoveFilter(removed);
        EXPECT_EQ(Content(copy), Ids{"D"}) << "removing " << removed;
      }
    }
  }
  {
    SCOPED_TRACE("two paths to one group");
    FilterGroup top("T", UStringSet{"L", "R"});
    FilterGroup left("L", "Shared");
    FilterGroup right("R", UStringSet{"Shared", "D"});
    // Shared is reached through both L and R and leads back to T. Each group is expanded once,
    // giving B from Shared and D from R.
    FilterGroup shared("Shared", UStringSet{"B", "T"});
    EXPECT_EQ(Content(FilterList("T")), (Ids{"B", "D"}));
  }
}

TEST_F(FilterListTest, DeepNestingNeedsNoRecursion) {
  // Deep enough to overflow the stack of a recursive expansion.
  constexpr int kDepth = 200000;
  std::vector<std::unique_ptr<FilterGroup>> groups;
  groups.reserve(kDepth);
  for (int i = 0; i < kDepth; ++i) {
    const std::string id = "g" + std::to_string(i);
    // Each group names the next one before that one exists, which works because a group keeps ids.
    // The last, g199999, names the leaf.
    const std::string next = i + 1 < kDepth ? "g" + std::to_string(i + 1) : "leaf";
    groups.push_back(std::make_unique<FilterGroup>(id.c_str(), next.c_str()));
  }
  Element leaf("leaf");
  FilterList list("g0");
  EXPECT_EQ(Content(list), Ids{"leaf"});
  // Removing walks the whole chain a second time, so it must manage without recursion as well.
  list.RemoveFilter("g0");
  EXPECT_TRUE(list.IsEmpty());
}

TEST_F(FilterListTest, GroupEditedThroughItsMemberSet) {
  Element a("A");
  FilterGroup g("G");
  FilterList before("G");
  EXPECT_TRUE(before.IsEmpty());

  // The returned set is the group's own, so an insert changes what the next expansion of G finds.
  g.GetGroupElements()->insert("A");
  g.GetGroupElements()->insert("Y");  // not registered
  FilterList after("G");
  EXPECT_EQ(Content(after), Ids{"A"});
  EXPECT_TRUE(before.IsEmpty()) << "lists built earlier do not follow the group";

  g.GetGroupElements()->clear();
  EXPECT_EQ(Content(after), Ids{"A"});
  after.RemoveFilter("G");
  EXPECT_EQ(Content(after), Ids{"A"}) << "the group no longer names A";
  EXPECT_FALSE(before.HasFilter("G"));
}

TEST_F(FilterListTest, NullIdChangesNothing) {
  // With an element registered under the empty id, treating null as the empty id would visibly add
  // or match something.
  Element empty("");
  Element a("A");
  for (int checking : {0, 1}) {
    SCOPED_TRACE("checking level " + std::to_string(checking));
    ScopedCheckingLevel level(checking);
    asserts.Clear();
    FilterList list("A");
    list.AddFilter(nullptr);
    EXPECT_EQ(Content(list), Ids{"A"});
    list.RemoveFilter(nullptr);
    EXPECT_EQ(Content(list), Ids{"A"});
    EXPECT_FALSE(list.HasFilter(nullptr));
    FilterList withEmpty("");
    EXPECT_TRUE(withEmpty.HasFilter(""));
    EXPECT_FALSE(withEmpty.HasFilter(nullptr)) << "null is not the empty id";
    EXPECT_TRUE(FilterList(static_cast<const char*>(nullptr)).IsEmpty());
    // One message for each of the five calls that pass null: AddFilter, RemoveFilter, HasFilter on
    // two lists, and the constructor. The parentheses matter: they make five copies of the text.
    EXPECT_EQ(asserts.Messages(), checking == 0 ? Ids{} : Ids(5, "id != nullptr"));
  }
}

// GetAt remembers where it was; every change of the list must make it forget.
TEST_F(FilterListTest, PositionalReadingStaysRightAcrossChanges) {
  std::vector<std::unique_ptr<Element>> elements;
  Ids all;
  for (int i = 0; i < 60; ++i) {
    char id[8];
    // Two digits with a leading zero make byte order equal to numeric order, so e05 falls between
    // e04 and e06.
    std::snprintf(id, sizeof id, "e%02d", i);
    elements.push_back(std::make_unique<Element>(id));
    all.emplace_back(id);
  }
  FilterList list;
  for (int i = 0; i < 60; i += 2) list.AddFilter(all[i].c_str());  // the even ones

  std::uint32_t seed = 12345;
  auto next = [&seed](int bound) {
    // The fixed seed gives the same sequence on each run. Unsigned arithmetic wraps on overflow by
    // definition, and the shift discards the low bits, which repeat with short periods in such a
    // generator. The bound must not be 0.
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(bound));
  };
  // Reads first around `start` (where the last read before the change
  // stood), then forward, backward, in a scattered order and in jumps.
  auto expectReads = [&](const char* what, int start) {
    SCOPED_TRACE(what);
    const Ids expected = Content(list);
    // A failed ASSERT returns from this lambda only; the test itself goes on with the next change.
    ASSERT_EQ(list.GetSize(), static_cast<int>(expected.size()));
    const int n = list.GetSize();
    for (int i : {start, start + 1, start - 1, start + 2}) {
      // After a removal the neighbours of start may lie past the end, as with the last id, where
      // start + 1 and start + 2 do not exist.
      if (i < 0 || i >= n) continue;
      ASSERT_STREQ(list.GetAt(i), expected[i].c_str()) << "near " << i;
    }
    for (int i = 0; i < n; ++i) ASSERT_STREQ(list.GetAt(i), expected[i].c_str()) << "forward " << i;
    for (int i = n - 1; i >= 0; --i) ASSERT_STREQ(list.GetAt(i), expected[i].c_str()) << "backward " << i;
    for (int k = 0; k < 4 * n; ++k) {
      const int i = next(n);
      ASSERT_STREQ(list[i], expected[i].c_str()) << "mixed " << i;
    }
    // These positions are not range-checked, so the list needs at least three ids; the smallest
    // one read here has four.
    for (int i : {0, n - 1, n / 2, 1, n - 2, n / 2 + 1, n / 2 - 1}) {
      ASSERT_STREQ(list.GetAt(i), expected[i].c_str()) << "jump " << i;
    }
  };

  expectReads("built", 0);
  list.GetAt(10);
  // Position 10 held e20. With e05 inserted at position 3 it holds e18, so a remembered place that
  // survived the change would give the wrong id.
  list.AddFilter("e05");  // before position 10
  expectReads("after adding before the last position read", 10);
  list.GetAt(20);
  // The argument points into the list's own text, so the id must not be read after its entry is
  // erased. Position 20 moves on from e38 to e40.
  list.RemoveFilter(list.GetAt(20));  // the id the cursor stood on
  expectReads("after removing the id at the last position read", 20);
  list.GetAt(list.GetSize() - 1);
  list.RemoveFilter(all[58].c_str());  // the last one
  expectReads("after removing the last id", list.GetSize() - 1);
  list.GetAt(3);
  // Both ids land before position 3, which changes from e05 to e03.
  list.AppendFilterList(UStringSet{"e01", "e03"});
  expectReads("after appending", 3);
  list.GetAt(7);
  // Three ids before position 7 disappear, so it moves from e08 to e14.
  list.RemoveFilterList(UStringSet{"e00", "e02", "e04"});
  expectReads("after removing a bulk", 7);
  list.GetAt(12);
  list.SetFilterList(UStringSet{"e30", "e31", "e32", "e33", "e34", "e35", "e36", "e37", "e38", "e39", "e40", "e41",
                                "e42", "e43", "e44"});
  expectReads("after SetFilterList", 12);
  list.GetAt(2);
  FilterList other(UStringSet{"e10", "e11", "e12", "e13"});
  // Position 2 was e32 and is now e12; the target must not go on reading from where it stood in
  // its former content.
  list = other;
  expectReads("after assignment", 2);
  list.GetAt(2);
  list.Clear();
  // A place remembered before Clear would refer to an id that is gone; the empty list has to
  // answer null.
  EXPECT_EQ(list.GetAt(0), nullptr);
  list.AppendFilterList(UStringSet{"e50", "e51", "e52", "e53"});
  expectReads("after clearing and refilling", 2);

  // A copy and a move start afresh.
  list.GetAt(3);
  FilterList copy(list);
  EXPECT_STREQ(copy.GetAt(0), "e50");
  EXPECT_STREQ(copy.GetAt(3), "e53");
  FilterList moved(std::move(list));
  EXPECT_STREQ(moved.GetAt(2), "e52");
  // Lists have copy semantics: the source of a move keeps its ids.
  EXPECT_STREQ(list.GetAt(0), "e50");  // NOLINT(bugprone-use-after-move): left as it was
  EXPECT_EQ(list.GetSize(), 4);
}

}  // namespace
