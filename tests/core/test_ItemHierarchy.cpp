// The item tree (children by id, parents by pointer), the element lists of
// leaves, the element-item map behind GetLookupItem, and Create.
#include <functional>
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

using Element = varnok_test::PlainElement;

Strings Elements(const FilterItem& item) { return Names(item.GetFilterList().ToUStringSet()); }

using ItemHierarchyTest = VarnokTest;

// --- Parents and children ------------------------------------------------------

TEST_F(ItemHierarchyTest, GetParentIsTheFirstEnabledParentInOrderOfAddition) {
  FilterItem child("C", "c");
  FilterItem b("B", "b");
  FilterItem a("A", "a");
  // B is added first: the order of addition decides, not the order of ids.
  b.AddChildItem("C");
  a.AddChildItem("C");

  EXPECT_EQ(child.GetParent(), &b);
  FilterItem::RemoveEnabledItem("B");
  EXPECT_EQ(child.GetParent(), &a);
  FilterItem::RemoveEnabledItem("A");
  EXPECT_EQ(child.GetParent(), nullptr);
  FilterItem::AddEnabledItem("B");
  EXPECT_EQ(child.GetParent(), &b);
}

TEST_F(ItemHierarchyTest, SetChildItemListAddsToTheChildrenAlreadyThere) {
  FilterItem parent("P", "p");
  FilterItem c1("C1", "1");
  FilterItem c2("C2", "2");
  FilterItem c3("C3", "3");
  parent.AddChildItem("C1");

  parent.SetChildItemList(UStringSet());
  EXPECT_EQ(Names(*parent.GetChildItemList()), Strings{"C1"});
  EXPECT_EQ(c2.GetParent(), nullptr);

  parent.SetChildItemList(MakeIdSet({"C3", "C2"}));
  EXPECT_EQ(Names(*parent.GetChildItemList()), (Strings{"C1", "C2", "C3"}));
  EXPECT_EQ(c1.GetParent(), &parent);
  EXPECT_EQ(c2.GetParent(), &parent);
  EXPECT_EQ(c3.GetParent(), &parent);
  EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(ItemHierarchyTest, ChildIdInsertedThroughTheLiveSetGivesNoParent) {
  FilterItem parent("P", "p");
  FilterItem child("C", "c");
  UStringSet* children = parent.GetChildItemList();
  EXPECT_EQ(parent.GetChildItemList(), children);
  EXPECT_FALSE(parent.HasChildren());

  children->insert(KVR::UString("C"));

  EXPECT_TRUE(parent.HasChildren());
  EXPECT_EQ(child.GetParent(), nullptr);
}

TEST_F(ItemHierarchyTest, AddingTheSameChildAgainListsTheParentOnce) {
  // Two entries for one parent would count as two enabled parents.
  struct Case {
    const char* name;
    std::function<void(FilterItem& parent)> addAgain;
    Strings children;
  };
  const Case cases[] = {
      {"AddChildItem", [](FilterItem& p) { p.AddChildItem("C"); }, {"C"}},
      {"SetChildItemList",
       [](FilterItem& p) {
         p.SetChildItemList(MakeIdSet({"C", "D"}));
       },
       {"C", "D"}},
  };
  UseUi();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FilterItem parent("P", "p");
    FilterItem child("C", "c");
    FilterItem other("D", "d");
    parent.AddChildItem("C");
    c.addAgain(parent);
    c.addAgain(parent);

    SetLevel(1);
    ui.Clear();
    EXPECT_TRUE(FilterItem::ValidateItems());
    EXPECT_EQ(ui.texts, Strings{varnok_test::messages::kSuccess});
    EXPECT_EQ(Names(*parent.GetChildItemList()), c.children);
    EXPECT_EQ(child.GetParent(), &parent);
    FilterItem::RemoveEnabledItem("P");
    EXPECT_EQ(child.GetParent(), nullptr);
    SetLevel(0);
  }
}

TEST_F(ItemHierarchyTest, ChildIdWithoutItemStaysAndGetsNoParent) {
  for (int level : {0, 1}) {
    SCOPED_TRACE("level " + std::to_string(level));
    SetLevel(level);
    FilterItem parent("P", "p");
    asserts.Clear();

    parent.AddChildItem("Later");

    EXPECT_EQ(asserts.Messages(), level ? Strings{varnok_test::messages::kMissingItemEntry} : Strings{});
    EXPECT_EQ(Names(*parent.GetChildItemList()), Strings{"Later"});
    EXPECT_TRUE(parent.HasChildren());
    FilterItem later("Later", "l");
    EXPECT_EQ(later.GetParent(), nullptr) << "the parent is set only when the child exists";
  }
  asserts.Clear();
}

TEST_F(ItemHierarchyTest, DestroyedParentIsNoLongerAParentOfItsChildren) {
  FilterItem child("C", "c");
  auto* p = new FilterItem("P", "p");
  auto* q = new FilterItem("Q", "q");
  p->AddChildItem("C");
  q->AddChildItem("C");

  delete p;
  EXPECT_EQ(child.GetParent(), q);
  // A new item under the old parent's id is not the child's parent either.
  FilterItem newP("P", "new");
  FilterItem::RemoveEnabledItem("Q");
  EXPECT_EQ(child.GetParent(), nullptr);

  FilterItem::AddEnabledItem("Q");
  UseUi();
  SetLevel(1);
  EXPECT_TRUE(FilterItem::ValidateItems()) << "only Q counts as a parent";
  delete q;
  EXPECT_EQ(child.GetParent(), nullptr);
}

TEST_F(ItemHierarchyTest, DestroyedParentOfAChildThatWentFirstTouchesNothing) {
  auto* parent = new FilterItem("P", "p");
  auto* child = new FilterItem("C", "c");
  parent->AddChildItem("C");
  delete child;
  FilterItem other("C", "unrelated");  // registered under the child's id now
  FilterItem grandparent("G", "g");
  grandparent.AddChildItem("C");
  delete parent;
  EXPECT_EQ(other.GetParent(), &grandparent);
}

// Pointers to a parent also travel by copying and assigning items, and a
// parent's child set can change after the fact: none of them may outlive it.
TEST_F(ItemHierarchyTest, NoItemKeepsAPointerToADestroyedParent) {
  struct Case {
    const char* name;
    // Makes the parent P a parent of C, then returns the item to check.
    std::function<FilterItem*(FilterItem& parent, FilterItem& child)> setUp;
  };
  std::unique_ptr<FilterItem> keep;
  const Case cases[] = {
      {"copy of the child",
       [&](FilterItem& parent, FilterItem& child) {
         parent.AddChildItem("C");
         keep = std::make_unique<FilterItem>(child);
         return keep.get();
       }},
      {"item assigned from the child",
       [&](FilterItem& parent, FilterItem& child) {
         keep = std::make_unique<FilterItem>(child);  // a copy without parents of its own first
         parent.AddChildItem("C");
         *keep = child;
         return keep.get();
       }},
      {"parent whose child set was replaced",
       [&](FilterItem& parent, FilterItem& child) {
         parent.AddChildItem("C");
         parent.GetChildItemList()->clear();
         return &child;
       }},
      {"parent assigned over",
       [&](FilterItem& parent, FilterItem& child) {
         parent.AddChildItem("C");
         FilterItem blank(parent);
         blank.GetChildItemList()->clear();
         parent = blank;  // same id, no children any more
         return &child;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FilterItem child("C", "c");
    auto* parent = new FilterItem("P", "p");
    FilterItem* survivor = c.setUp(*parent, child);
    EXPECT_EQ(survivor->GetParent(), parent);
    delete parent;
    EXPECT_EQ(survivor->GetParent(), nullptr);
    EXPECT_EQ(child.GetParent(), nullptr);
    FilterItem newP("P", "new");  // enabled under the old id: still not a parent
    EXPECT_EQ(survivor->GetParent(), nullptr);
    keep.reset();
  }
}

// Assignment replaces the parents: the former parent forgets the item, so
// destroying them in either order touches nothing that is gone.
TEST_F(ItemHierarchyTest, AssignmentMovesTheParentLinks) {
  for (const bool itemFirst : {true, false}) {
    SCOPED_TRACE(itemFirst ? "item destroyed first" : "former parent destroyed first");
    FilterItem child("C", "c");
    FilterItem parent("P", "p");
    parent.AddChildItem("C");
    auto* former = new FilterItem("Q", "q");
    auto* item = new FilterItem(child);  // parent P
    former->AddChildItem("C");           // C (and not the copy) gets Q
    FilterItem other(child);             // parents P and Q
    *item = other;
    EXPECT_EQ(item->GetParent(), &parent);
    *item = FilterItem(*former);  // a copy of Q has no parents
    EXPECT_EQ(item->GetParent(), nullptr);
    *item = child;
    if (itemFirst) {
      delete item;
      delete former;
    } else {
      delete former;
      EXPECT_EQ(item->GetParent(), &parent);
      FilterItem::RemoveEnabledItem("P");
      EXPECT_EQ(item->GetParent(), nullptr);  // Q is gone from its parents
      FilterItem::AddEnabledItem("P");
      delete item;
    }
    EXPECT_EQ(child.GetParent(), &parent);
  }
}

// A copy of a parent is a parent as well; destroying either leaves the other.
TEST_F(ItemHierarchyTest, CopiedParentsAreTrackedOneByOne) {
  FilterItem child("C", "c");
  auto* parent = new FilterItem("P", "p");
  parent->AddChildItem("C");
  auto* copy = new FilterItem(*parent);
  copy->AddChildItem("C");  // the copy becomes a parent in its own right
  delete parent;            // withdraws "P" from the enabled set
  FilterItem::AddEnabledItem("P");
  EXPECT_EQ(child.GetParent(), copy);  // the copy answers with the id "P"
  delete copy;
  EXPECT_EQ(child.GetParent(), nullptr);
  FilterItem::RemoveEnabledItem("P");
}

// --- Leaves and the element-item map ----------------------------------------------

TEST_F(ItemHierarchyTest, GroupIdMapsItsMembersAndNotItself) {
  Element e1("E1");
  Element e2("E2");
  Element e3("E3");
  FilterGroup inner("Inner", MakeIdSet({"E2", "Unregistered"}));
  FilterGroup outer("Outer", MakeIdSet({"E1", "Inner"}));
  FilterItem item("I", "i");
  FilterItem other("J", "j");
  other.AddFilter("E3");

  item.AddFilter("Outer");

  EXPECT_EQ(Elements(item), (Strings{"E1", "E2"}));
  EXPECT_EQ(FilterItem::GetLookupItem("E1"), &item);
  EXPECT_EQ(FilterItem::GetLookupItem("E2"), &item);
  EXPECT_EQ(FilterItem::GetLookupItem("E3"), &other) << "only the built list is recorded for I";
  for (const char* id : {"Outer", "Inner", "Unregistered"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(FilterItem::GetLookupItem(id), nullptr);
  }
}

TEST_F(ItemHierarchyTest, AddFilterOfAnUnregisteredIdAddsAndRecordsNothing) {
  FilterItem item("I", "i");
  item.AddFilter("Nothing");
  EXPECT_FALSE(item.HasFilters());
  Element late("Nothing");
  EXPECT_EQ(FilterItem::GetLookupItem("Nothing"), nullptr);
}

TEST_F(ItemHierarchyTest, LookupSkipsDisabledItems) {
  // Both orders of creation, so the order of the map's entries cannot decide.
  for (bool disabledFirst : {true, false}) {
    SCOPED_TRACE(disabledFirst ? "disabled item created first" : "enabled item created first");
    Element e("E");
    std::unique_ptr<FilterItem> first(FilterItem::Create("X", "x", "E"));
    std::unique_ptr<FilterItem> second(FilterItem::Create("Y", "y", "E"));
    FilterItem* enabled = disabledFirst ? second.get() : first.get();
    FilterItem::RemoveEnabledItem(disabledFirst ? "X" : "Y");

    EXPECT_EQ(FilterItem::GetLookupItem("E"), enabled);
    FilterItem::DisableAllItems();
    EXPECT_EQ(FilterItem::GetLookupItem("E"), nullptr);
  }
}

TEST_F(ItemHierarchyTest, CreateWithAnUnregisteredElementMakesAnEmptyEnabledLeaf) {
  std::unique_ptr<FilterItem> item(FilterItem::Create("I", "text", "Missing"));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(FilterItem::GetRegisteredItem("I"), item.get());
  EXPECT_TRUE(FilterItem::IsItemEnabled("I"));
  EXPECT_STREQ(item->GetDisplayText(), "text");
  EXPECT_FALSE(item->HasFilters());
  Element late("Missing");
  EXPECT_EQ(FilterItem::GetLookupItem("Missing"), nullptr);
}

TEST_F(ItemHierarchyTest, DestroyedLeafLeavesNoEntryBehind) {
  Element e("E");
  Element f("F");
  FilterGroup g("G", MakeIdSet({"E", "F"}));
  FilterItem* x = FilterItem::Create("X", "x", "G");
  std::unique_ptr<FilterItem> y(FilterItem::Create("Y", "y", "E"));

  delete x;
  EXPECT_EQ(FilterItem::GetLookupItem("E"), y.get());
  EXPECT_EQ(FilterItem::GetLookupItem("F"), nullptr);
  // A new item under the same id has no entries of the old one.
  FilterItem newX("X", "new");
  EXPECT_EQ(FilterItem::GetLookupItem("F"), nullptr);
  FilterItem::RemoveEnabledItem("Y");
  EXPECT_EQ(FilterItem::GetLookupItem("E"), nullptr);
}

TEST_F(ItemHierarchyTest, RecordingAnElementAgainKeepsOneEntry) {
  // A second entry for X would make X conflict with itself.
  Element e("E");
  Element f("F");
  FilterGroup g("G", MakeIdSet({"E", "F"}));
  UseUi();
  FilterItem x("X", "x");
  x.AddFilter("E");
  x.AddFilter("E");
  x.AddFilter("G");
  FilterList same = x.GetFilterList();
  x.SetFilterList(same);
  x.SetFilterList(same);

  SetLevel(1);
  EXPECT_TRUE(FilterItem::ValidateItems());
  EXPECT_EQ(ui.texts, Strings{varnok_test::messages::kSuccess});
  SetLevel(0);
  EXPECT_EQ(Elements(x), (Strings{"E", "F"}));
}

TEST_F(ItemHierarchyTest, SetFilterListDropsEntriesOfIdsThatLeft) {
  Element e("E");
  Element f("F");
  Element h("H");
  UseUi();
  auto* x = new FilterItem("X", "x");
  x->AddFilter("E");
  x->AddFilter("F");

  FilterList list("F");
  list.AddFilter("H");
  x->SetFilterList(list);

  EXPECT_EQ(Elements(*x), (Strings{"F", "H"}));
  EXPECT_EQ(list.GetSize(), 2) << "the argument is not changed";
  EXPECT_EQ(FilterItem::GetLookupItem("E"), nullptr);
  EXPECT_EQ(FilterItem::GetLookupItem("F"), x);
  EXPECT_EQ(FilterItem::GetLookupItem("H"), x);

  FilterItem y("Y", "y");
  y.AddFilter("E");
  SetLevel(1);
  EXPECT_TRUE(FilterItem::ValidateItems()) << "E is Y's alone";
  SetLevel(0);

  delete x;
  FilterItem newX("X", "new");
  for (const char* id : {"E", "F", "H"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(FilterItem::GetLookupItem(id), id[0] == 'E' ? &y : nullptr);
  }
}

TEST_F(ItemHierarchyTest, SetFilterListTakesTheIdsAsTheyStand) {
  FilterList list;
  {
    Element gone("Gone");
    list.AddFilter("Gone");
  }
  FilterItem item("I", "i");
  item.SetFilterList(list);
  EXPECT_EQ(Elements(item), Strings{"Gone"});
  EXPECT_EQ(FilterItem::GetLookupItem("Gone"), &item);
}

TEST_F(ItemHierarchyTest, GetFilterListReturnsACopy) {
  Element e("E");
  Element f("F");
  FilterItem item("I", "i");
  item.AddFilter("E");

  FilterList copy = item.GetFilterList();
  copy.AddFilter("F");
  copy.RemoveFilter("E");

  EXPECT_EQ(Elements(item), Strings{"E"});
  EXPECT_TRUE(item.HasFilterElement("E"));
  EXPECT_FALSE(item.HasFilterElement("F"));
}

// --- Inner items and leaves do not mix ------------------------------------------

TEST_F(ItemHierarchyTest, MixingChildrenAndElementsIsReportedAndCarriedOut) {
  struct Case {
    const char* name;
    bool startAsLeaf;
    std::function<void(FilterItem& item)> op;
    Strings assertions;  // with checking on
  };
  const Case cases[] = {
      {"AddChildItem on a leaf", true, [](FilterItem& i) { i.AddChildItem("C"); }, {"!HasFilters()"}},
      {"SetChildItemList on a leaf",
       true,
       [](FilterItem& i) { i.SetChildItemList(MakeIdSet({"C"})); },
       {"!HasFilters()"}},
      {"AddFilter on an inner item", false, [](FilterItem& i) { i.AddFilter("F"); }, {"!HasChildren()"}},
      {"SetFilterList on an inner item",
       false,
       [](FilterItem& i) {
         FilterList list("F");
         i.SetFilterList(list);
       },
       {}},
  };
  Element e("E");
  Element f("F");
  FilterItem child("C", "c");
  FilterItem other("O", "o");
  for (int level : {0, 1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", level " + std::to_string(level));
      SetLevel(0);
      FilterItem item("I", "i");
      if (c.startAsLeaf) {
        item.AddFilter("E");
      } else {
        item.AddChildItem("O");
      }
      SetLevel(level);
      asserts.Clear();

      c.op(item);

      EXPECT_EQ(asserts.Messages(), level ? c.assertions : Strings{});
      EXPECT_TRUE(item.HasChildren());
      EXPECT_TRUE(item.HasFilters());
      if (c.startAsLeaf) {
        EXPECT_EQ(Names(*item.GetChildItemList()), Strings{"C"});
        EXPECT_EQ(child.GetParent(), &item);
      } else {
        EXPECT_EQ(FilterItem::GetLookupItem("F"), &item);
      }
    }
  }
}

}  // namespace
