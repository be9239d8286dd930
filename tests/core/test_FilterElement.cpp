// FilterElement and the filter registry.
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "VarnokTest.h"

namespace {

using KVR::Memory::CppMemory;
using KVR::SEL::FilterElement;
using KVR::SEL::FilterGroup;
using KVR::SEL::UStringSet;
using varnok_test::ScopedCheckingLevel;
using varnok_test::VarnokTest;

using FilterElementTest = VarnokTest;

// The registering constructors are protected.
class Element : public FilterElement {
 public:
  Element() = default;
  explicit Element(const char* id) : FilterElement(id) {}
};

std::vector<std::string> RegisteredIds() {
  std::vector<std::string> ids;
  for (const KVR::UString& id : *FilterElement::GetRegisteredIdList()) ids.emplace_back(id.utf8_str());
  return ids;
}

using Ids = std::vector<std::string>;

TEST_F(FilterElementTest, DuplicateIdLeavesFirstRegistered) {
  Element first("A");
  Element second("A");
  EXPECT_EQ(FilterElement::GetRegisteredFilter("A"), &first);
  EXPECT_TRUE(FilterElement::IsFilterRegistered("A"));
  EXPECT_STREQ(second.GetFilterId(), "A");
  EXPECT_EQ(RegisteredIds(), Ids{"A"});
}

TEST_F(FilterElementTest, DestroyingRefusedDuplicateRemovesId) {
  Element first("A");
  { Element second("A"); }
  EXPECT_EQ(FilterElement::GetRegisteredFilter("A"), nullptr);
  EXPECT_FALSE(FilterElement::IsFilterRegistered("A"));
  EXPECT_STREQ(first.GetFilterId(), "A");

  // With the entries gone the id is free again.
  Element third("A");
  EXPECT_EQ(FilterElement::GetRegisteredFilter("A"), &third);
}

TEST_F(FilterElementTest, DestroyingCopyRemovesSharedId) {
  Element source("A");
  {
    Element copy(source);
    EXPECT_STREQ(copy.GetFilterId(), "A");
    EXPECT_EQ(FilterElement::GetRegisteredFilter("A"), &source);
    EXPECT_EQ(RegisteredIds(), Ids{"A"});
  }
  EXPECT_EQ(FilterElement::GetRegisteredFilter("A"), nullptr);
  EXPECT_TRUE(RegisteredIds().empty());
}

TEST_F(FilterElementTest, EmptyIdIsAnIdButDefaultElementRegistersNothing) {
  {
    Element unnamed;
    EXPECT_STREQ(unnamed.GetFilterId(), "");
    EXPECT_FALSE(FilterElement::IsFilterRegistered(""));
  }
  Element empty("");
  EXPECT_EQ(FilterElement::GetRegisteredFilter(""), &empty);
  EXPECT_EQ(RegisteredIds(), Ids{""});
  // A default element bears the empty id, so its destruction removes it.
  { Element unnamed; }
  EXPECT_EQ(FilterElement::GetRegisteredFilter(""), nullptr);
  EXPECT_FALSE(FilterElement::IsFilterRegistered(""));
}

TEST_F(FilterElementTest, AssignmentCopiesOnlyTheId) {
  Element a("A");
  Element b("B");
  a = b;
  EXPECT_STREQ(a.GetFilterId(), "B");
  EXPECT_EQ(FilterElement::GetRegisteredFilter("A"), &a);
  EXPECT_EQ(FilterElement::GetRegisteredFilter("B"), &b);
  EXPECT_EQ(RegisteredIds(), (Ids{"A", "B"}));

  Element unregistered;
  unregistered = b;
  EXPECT_STREQ(unregistered.GetFilterId(), "B");
  EXPECT_EQ(FilterElement::GetRegisteredFilter("B"), &b);
}

// An element renamed by assignment while registered takes its first entry
// with it, besides the entries under its current id.
TEST_F(FilterElementTest, DestroyingRenamedElementWithdrawsItsFirstEntry) {
  {
    SCOPED_TRACE("renamed to a registered id");
    Element b("B");
    {
      Element renamed("A");
      renamed = b;
      EXPECT_EQ(FilterElement::GetRegisteredFilter("A"), &renamed);
    }
    EXPECT_EQ(FilterElement::GetRegisteredFilter("A"), nullptr) << "no entry may point to a destroyed element";
    EXPECT_FALSE(FilterElement::IsFilterRegistered("A"));
    // Destruction by current id took b's entry, too.
    EXPECT_EQ(FilterElement::GetRegisteredFilter("B"), nullptr);
    EXPECT_TRUE(RegisteredIds().empty());
  }
  {
    SCOPED_TRACE("renamed to an id nobody holds");
    auto original = std::make_unique<Element>("F");
    const Element unregisteredF(*original);
    original.reset();
    {
      Element renamed("A");
      renamed = unregisteredF;
    }
    EXPECT_EQ(FilterElement::GetRegisteredFilter("A"), nullptr) << "no entry may point to a destroyed element";
    EXPECT_FALSE(FilterElement::IsFilterRegistered("A"));
    EXPECT_TRUE(RegisteredIds().empty());
  }
}

TEST_F(FilterElementTest, RenamedElementLeavesANewOwnerOfItsFirstIdAlone) {
  Element b("B");
  auto renamed = std::make_unique<Element>("A");
  *renamed = b;
  { Element duplicate("A"); }  // removes the entry under "A", which pointed to `renamed`
  Element owner("A");
  EXPECT_EQ(FilterElement::GetRegisteredFilter("A"), &owner);

  renamed.reset();  // its current id is "B"
  EXPECT_EQ(FilterElement::GetRegisteredFilter("A"), &owner);
  EXPECT_TRUE(FilterElement::IsFilterRegistered("A"));
  EXPECT_EQ(FilterElement::GetRegisteredFilter("B"), nullptr);
  EXPECT_EQ(RegisteredIds(), Ids{"A"});
}

TEST_F(FilterElementTest, DestroyingRenamedElementRemovesCurrentIdAndFirstEntry) {
  Element b("B");
  Element a("A");
  const Element nameA(a);
  {
    Element renamed("R");
    renamed = b;
    renamed = nameA;  // id "A" now, still registered under "R"
    EXPECT_EQ(FilterElement::GetRegisteredFilter("R"), &renamed);
    EXPECT_EQ(FilterElement::GetRegisteredFilter("A"), &a);
  }
  EXPECT_EQ(RegisteredIds(), Ids{"B"});
  EXPECT_EQ(FilterElement::GetRegisteredFilter("B"), &b);
}

TEST_F(FilterElementTest, ElementRenamedBackToItsIdIsRemovedOnce) {
  Element b("B");
  {
    Element e("A");
    const Element nameA(e);
    e = b;
    e = nameA;
    EXPECT_EQ(FilterElement::GetRegisteredFilter("A"), &e);
  }
  EXPECT_EQ(RegisteredIds(), Ids{"B"});
  EXPECT_EQ(FilterElement::GetRegisteredFilter("B"), &b);
}

// Registration is decided on the registered-id set, not on the map: an id
// taken out of the set through the live pointer registers again, and the
// entry that stayed under it is overwritten; an id put into the set without
// an entry refuses the next element of that id, and that element's
// destruction takes the id out of the set although it has no entry.
TEST_F(FilterElementTest, RegistrationIsDecidedOnTheRegisteredIdSet) {
  UStringSet* live = FilterElement::GetRegisteredIdList();
  {
    Element first("A");
    live->erase(KVR::UString("A"));
    EXPECT_FALSE(FilterElement::IsFilterRegistered("A"));
    EXPECT_EQ(FilterElement::GetRegisteredFilter("A"), &first) << "the entry stays";
    auto second = std::make_unique<Element>("A");
    EXPECT_EQ(FilterElement::GetRegisteredFilter("A"), second.get()) << "the stale entry is overwritten";
    EXPECT_EQ(RegisteredIds(), Ids{"A"});
    second.reset();
    EXPECT_EQ(FilterElement::GetRegisteredFilter("A"), nullptr);
  }
  EXPECT_TRUE(RegisteredIds().empty());

  live->insert(KVR::UString("B"));
  {
    Element refused("B");
    EXPECT_EQ(FilterElement::GetRegisteredFilter("B"), nullptr) << "refused: the id is in the set";
    EXPECT_EQ(RegisteredIds(), Ids{"B"});
  }
  EXPECT_FALSE(FilterElement::IsFilterRegistered("B")) << "destruction takes out an id that is only in the set";
  EXPECT_TRUE(RegisteredIds().empty());
}

// The two traps that copy semantics set (the headers and the README warn of
// them): a growing vector copies its elements and destroys the originals,
// and `group = "X"` assigns a temporary whose destruction unregisters "X".
TEST_F(FilterElementTest, CopySemanticsTrapsUnregister) {
  {
    std::vector<Element> elements;
    elements.emplace_back("A");
    ASSERT_TRUE(FilterElement::IsFilterRegistered("A"));
    elements.emplace_back("B");  // reallocates: "A" is copied, its original destroyed
    EXPECT_FALSE(FilterElement::IsFilterRegistered("A"));
    EXPECT_TRUE(FilterElement::IsFilterRegistered("B")) << "built in the new storage";
  }
  {
    FilterGroup holder("X");
    FilterGroup group("G");
    group = "X";
    EXPECT_STREQ(group.GetFilterId(), "X");
    EXPECT_EQ(FilterElement::GetRegisteredFilter("X"), nullptr) << "the holder lost its registration";
    EXPECT_EQ(FilterElement::GetRegisteredFilter("G"), &group) << "the group keeps its own";
  }
}

TEST_F(FilterElementTest, IdFreedByDestructionRegistersAgain) {
  { Element first("A"); }
  Element second("A");
  EXPECT_EQ(FilterElement::GetRegisteredFilter("A"), &second);
}

TEST_F(FilterElementTest, RegisteredIdListIsLiveAndBytewiseOrdered) {
  UStringSet* live = FilterElement::GetRegisteredIdList();
  EXPECT_EQ(FilterElement::GetRegisteredIdList(), live);
  Element b("b"), upperB("B"), a("a"), z("Z"), underscore("_"), accented("\xc3\xa9");
  EXPECT_EQ(RegisteredIds(), (Ids{"B", "Z", "_", "a", "b", "\xc3\xa9"}));
  {
    Element extra("C");
    EXPECT_EQ(live->count(KVR::UString("C")), 1u);
  }
  EXPECT_EQ(live->count(KVR::UString("C")), 0u);
  EXPECT_EQ(FilterElement::GetRegisteredIdList(), live);
  EXPECT_EQ(live->size(), 6u);
}

TEST_F(FilterElementTest, BaseAcceptsNoObject) {
  Element registered("A");
  Element unnamed;
  for (ObjectTag tag : {ObjectTag{0}, ObjectTag{1}, ObjectTag{77}, ObjectTag{0xFFFFFFFFu}}) {
    EXPECT_FALSE(registered.IsObjectSupported(tag)) << tag;
    EXPECT_FALSE(registered.IsRepresentedInPart(tag)) << tag;
    EXPECT_FALSE(unnamed.IsObjectSupported(tag)) << tag;
    EXPECT_FALSE(unnamed.IsRepresentedInPart(tag)) << tag;
  }
}

TEST_F(FilterElementTest, NullIdNamesNothing) {
  for (int checking : {0, 1}) {
    SCOPED_TRACE("checking level " + std::to_string(checking));
    ScopedCheckingLevel level(checking);
    Element empty("");
    asserts.Clear();
    EXPECT_EQ(FilterElement::GetRegisteredFilter(nullptr), nullptr);
    EXPECT_FALSE(FilterElement::IsFilterRegistered(nullptr));
    Element fromNull(nullptr);
    EXPECT_STREQ(fromNull.GetFilterId(), "");
    EXPECT_EQ(FilterElement::GetRegisteredFilter(""), &empty);
    EXPECT_EQ(RegisteredIds(), Ids{""});
    if (checking == 0) {
      EXPECT_TRUE(asserts.reports.empty());
    } else {
      // A plain assertion for each use; no interface is needed for it.
      ASSERT_EQ(asserts.reports.size(), 3u);
      for (const varnok_test::Assertion& a : asserts.reports) {
        EXPECT_EQ(a.message, "id != nullptr");
        EXPECT_EQ(a.file, "varnok/src/SEL_FilterElement.cpp");
      }
    }
  }
}

TEST_F(FilterElementTest, DeletingThroughBasePointerRunsGroupDestructorAndFrees) {
  const std::size_t blocks = CppMemory::LiveBlocks();
  const std::size_t bytes = CppMemory::LiveBytes();
  FilterElement* element = new FilterGroup("G", "member id long enough to be kept on the heap, not inline");
  EXPECT_GE(CppMemory::LiveBytes() - bytes, sizeof(FilterGroup));
  EXPECT_EQ(FilterElement::GetRegisteredFilter("G"), element);
  delete element;
  EXPECT_EQ(FilterElement::GetRegisteredFilter("G"), nullptr);
  EXPECT_EQ(CppMemory::LiveBlocks(), blocks);
  EXPECT_EQ(CppMemory::LiveBytes(), bytes);
}

// Every allocation made while an element registers is failed in turn. Each
// failure leaves the registry as it was (map and id set agreeing, no entry
// for the half-built element) and no storage behind.
TEST_F(FilterElementTest, AllocationFailureDuringRegistrationLeavesRegistryConsistent) {
  const std::string longId(60, 'L');  // on the heap: more allocations to fail
  struct Row {
    const char* name;
    std::function<void(const char*)> build;  // builds, checks registration, destroys
  };
  const Row rows[] = {
      {"element",
       [](const char* id) {
         Element e(id);
         CppMemory::FailNthAllocation(0);
         EXPECT_EQ(FilterElement::GetRegisteredFilter(id), &e);
       }},
      {"group with a member",
       [](const char* id) {
         FilterGroup g(id, "a member id that also needs a heap block of its own");
         CppMemory::FailNthAllocation(0);
         EXPECT_EQ(FilterElement::GetRegisteredFilter(id), &g);
         EXPECT_EQ(g.GetGroupElements()->size(), 1u);
       }},
  };
  Element other("Other");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int failures = 0;
    for (std::uint64_t n = 1; n < 64; ++n) {
      SCOPED_TRACE("failing allocation " + std::to_string(n));
      const std::size_t blocks = CppMemory::LiveBlocks();
      CppMemory::FailNthAllocation(n);
      bool built = false;
      try {
        row.build(longId.c_str());
        built = true;
      } catch (const std::bad_alloc&) {
        ++failures;
      }
      CppMemory::FailNthAllocation(0);
      EXPECT_EQ(FilterElement::GetRegisteredFilter(longId.c_str()), nullptr);
      EXPECT_FALSE(FilterElement::IsFilterRegistered(longId.c_str()));
      EXPECT_EQ(FilterElement::GetRegisteredFilter("Other"), &other);
      EXPECT_EQ(RegisteredIds(), Ids{"Other"});
      EXPECT_EQ(CppMemory::LiveBlocks(), blocks);
      if (built) break;
    }
    EXPECT_GE(failures, 4) << "the id, its copy, the map node and the set node all allocate";
  }
}

}  // namespace
