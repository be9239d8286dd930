// ObjectClassFE: the class set, the class registry and the object test.
// The object test's questions to the platform, through the stand-in's
// controls, are in test_ObjectClassFEQueries.cpp.
#include "ObjectClassFETest.h"

#include <cstdint>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace object_class_test;  // NOLINT(google-build-using-namespace): the file's own helpers

// --- The class set and the class registry ---------------------------------

TEST_F(ObjectClassFETest, ElementWithFreshIdConvertsItsClassToItsId) {
  ObjectClassFE element("Fresh", 5);
  EXPECT_TRUE(element.HasObjectClass(5));
  EXPECT_FALSE(element.HasObjectClass(6));
  EXPECT_EQ(Convert(5), Ids{"Fresh"});
}

TEST_F(ObjectClassFETest, ConstructorsAndListAddsEnterIdIntoEveryClass) {
  ObjectClassFE one("C1", 11);
  ObjectClassFE two("C2", ObjectClassSet{11, 12});
  ObjectClassFE three("C3");
  EXPECT_TRUE(three.GetObjectClasses()->empty());
  three.AddObjectClassList(KVR::vector<int>{13, 13, 11});
  EXPECT_EQ(*three.GetObjectClasses(), (ObjectClassSet{11, 13}));
  three.AddObjectClassList(ObjectClassSet{14, 13});
  EXPECT_EQ(*three.GetObjectClasses(), (ObjectClassSet{11, 13, 14}));

  EXPECT_EQ(*two.GetObjectClasses(), (ObjectClassSet{11, 12}));
  EXPECT_EQ(Convert(11), (Ids{"C1", "C2", "C3"}));
  EXPECT_EQ(Convert(12), Ids{"C2"});
  EXPECT_EQ(Convert(13), Ids{"C3"});
  EXPECT_EQ(Convert(14), Ids{"C3"});
}

TEST_F(ObjectClassFETest, DuplicateIdEntersTheIdOfTheElementRegisteredUnderIt) {
  ObjectClassFE first("Twice");
  ObjectClassFE duplicate("Twice", 6);
  EXPECT_EQ(FilterElement::GetRegisteredFilter("Twice"), &first);
  EXPECT_FALSE(first.HasObjectClass(6));
  EXPECT_EQ(Convert(6), Ids{"Twice"});
}

TEST_F(ObjectClassFETest, DuplicateIdOfGroupEntersTheGroupMembers) {
  ObjectClassFE memberB("MemberB");
  ObjectClassFE memberA("MemberA");
  FilterGroup group("Grouped", KVR::SEL::UStringSet{"MemberA", "MemberB", "Absent"});
  {
    ObjectClassFE duplicate("Grouped", ObjectClassSet{7, 8});
    EXPECT_EQ(Convert(7), (Ids{"MemberA", "MemberB"}));
    EXPECT_EQ(Convert(8), (Ids{"MemberA", "MemberB"}));
  }
  // Destroying it took the members out again (and, as a duplicate that bore
  // the id, the group's registration with them).
  EXPECT_TRUE(Convert(7).empty());
  EXPECT_TRUE(Convert(8).empty());
  EXPECT_FALSE(FilterElement::IsFilterRegistered("Grouped"));
}

TEST_F(ObjectClassFETest, AddingHeldClassRegistersAgainWithoutRepeat) {
  ObjectClassFE element("Again");
  // A change through the live set leaves the registry alone ...
  element.GetObjectClasses()->insert(9);
  EXPECT_TRUE(element.HasObjectClass(9));
  EXPECT_TRUE(Convert(9).empty());
  // ... and adding the class it holds already still enters the id.
  element.AddObjectClass(9);
  EXPECT_EQ(Convert(9), Ids{"Again"});
  element.AddObjectClass(9);
  EXPECT_EQ(*element.GetObjectClasses(), ObjectClassSet{9});
  EXPECT_EQ(Convert(9), Ids{"Again"});
  // The id is held once, so one removal takes it out.
  element.RemoveObjectClass(9);
  EXPECT_TRUE(element.GetObjectClasses()->empty());
  EXPECT_TRUE(Convert(9).empty());
}

TEST_F(ObjectClassFETest, UnregisteredIdCreatesAnEntryThatHoldsNothing) {
  AllowRegistryGrowth();
  const std::size_t atStart = CppMemory::LiveBlocks();
  {
    UnnamedElement unnamed;
    unnamed.AddObjectClass(1001);
    EXPECT_TRUE(unnamed.HasObjectClass(1001));
    EXPECT_TRUE(Convert(1001).empty());
  }
  // The element is gone; the entry it made stays.
  EXPECT_GT(CppMemory::LiveBlocks(), atStart);

  const std::size_t beforeOrphan = CppMemory::LiveBlocks();
  {
    auto* source = new ObjectClassFE("Orphan");
    ObjectClassFE orphan(*source);
    delete source;
    ASSERT_FALSE(FilterElement::IsFilterRegistered("Orphan"));
    orphan.AddObjectClass(1002);
    orphan.AddObjectClass(50);  // a class with an entry already
    ObjectClassFE later("Orphan");
    EXPECT_TRUE(Convert(1002).empty());  // the id never entered
    EXPECT_TRUE(Convert(50).empty());
  }
  EXPECT_GT(CppMemory::LiveBlocks(), beforeOrphan);

  // With entries in place, the same steps leave no memory behind.
  const std::size_t beforeRepeat = CppMemory::LiveBlocks();
  {
    UnnamedElement unnamed;
    unnamed.AddObjectClassList(ObjectClassSet{50, 1001, 1002});
  }
  EXPECT_EQ(CppMemory::LiveBlocks(), beforeRepeat);
}

TEST_F(ObjectClassFETest, SetObjectClassListLeavesDroppedClassesListsAlone) {
  ObjectClassFE element("Moved", 31);
  element.SetObjectClassList(ObjectClassSet{32});
  EXPECT_FALSE(element.HasObjectClass(31));
  EXPECT_TRUE(element.HasObjectClass(32));
  EXPECT_EQ(Convert(31), Ids{"Moved"});
  EXPECT_EQ(Convert(32), Ids{"Moved"});

  // Removing a class it does not hold still takes the id out of that list.
  element.RemoveObjectClass(31);
  EXPECT_EQ(*element.GetObjectClasses(), ObjectClassSet{32});
  EXPECT_TRUE(Convert(31).empty());
  EXPECT_EQ(Convert(32), Ids{"Moved"});
}

TEST_F(ObjectClassFETest, ClearObjectClassListTakesIdOutBeforeEmptying) {
  ObjectClassFE element("Cleared", ObjectClassSet{34, 35});
  element.ClearObjectClassList();
  EXPECT_TRUE(element.GetObjectClasses()->empty());
  EXPECT_TRUE(FilterElement::IsFilterRegistered("Cleared"));
  EXPECT_TRUE(Convert(ObjectClassSet{34, 35}).empty());
}

TEST_F(ObjectClassFETest, IdLeftInDroppedClassListReturnsWithNextElementOfThatId) {
  AllowRegistryGrowth();  // the id stays in class 33's list
  {
    ObjectClassFE element("Stale", ObjectClassSet{33, 36});
    element.SetObjectClassList({});
  }
  EXPECT_TRUE(Convert(33).empty());  // nothing registered under the id
  {
    ObjectClassFE again("Stale");
    EXPECT_EQ(Convert(33), Ids{"Stale"});
  }
  {
    // Converting applies the list rule afresh: a group under the id now
    // brings its members.
    ObjectClassFE member("StaleMember");
    FilterGroup group("Stale", "StaleMember");
    EXPECT_EQ(Convert(33), Ids{"StaleMember"});
    EXPECT_EQ(Convert(36), Ids{"StaleMember"});
  }
}

TEST_F(ObjectClassFETest, DestroyingElementTakesItsIdOutOfItsClasses) {
  {
    ObjectClassFE element("Gone", ObjectClassSet{37, 38});
    element.AddObjectClass(39);
  }
  ObjectClassFE later("Gone");
  EXPECT_TRUE(Convert(ObjectClassSet{37, 38, 39}).empty());
}

TEST_F(ObjectClassFETest, DestroyingCopyRemovesSharedId) {
  ObjectClassFE original("Shared", ObjectClassSet{41, 42});
  {
    ObjectClassFE copy(original);
    EXPECT_STREQ(copy.GetFilterId(), "Shared");
    EXPECT_EQ(*copy.GetObjectClasses(), (ObjectClassSet{41, 42}));
    EXPECT_EQ(FilterElement::GetRegisteredFilter("Shared"), &original);
    EXPECT_EQ(Convert(41), Ids{"Shared"});
  }
  EXPECT_EQ(*original.GetObjectClasses(), (ObjectClassSet{41, 42}));
  EXPECT_FALSE(FilterElement::IsFilterRegistered("Shared"));
  ObjectClassFE probe("Shared");
  EXPECT_TRUE(Convert(ObjectClassSet{41, 42}).empty());
}

TEST_F(ObjectClassFETest, CopyingAndAssigningRegisterNoClass) {
  ObjectClassFE source("Unlisted");
  source.GetObjectClasses()->insert(43);  // held, not registered
  ObjectClassFE copy(source);
  EXPECT_TRUE(copy.HasObjectClass(43));
  ObjectClassFE target("Assigned");
  target = source;
  EXPECT_TRUE(target.HasObjectClass(43));
  EXPECT_TRUE(Convert(43).empty());
}

TEST_F(ObjectClassFETest, AssignmentTakesIdAndClassesWhileOldListsKeepOldId) {
  AllowRegistryGrowth();  // class 71 keeps "Target" after both are gone
  ObjectClassFE source("Source", ObjectClassSet{72, 73});
  ObjectClassFE target("Target", ObjectClassSet{71, 72});
  ObjectClassFE& result = (target = source);
  EXPECT_EQ(&result, &target);
  EXPECT_STREQ(target.GetFilterId(), "Source");
  EXPECT_EQ(*target.GetObjectClasses(), (ObjectClassSet{72, 73}));
  EXPECT_EQ(Convert(71), Ids{"Target"});
  EXPECT_EQ(Convert(72), (Ids{"Source", "Target"}));
  EXPECT_EQ(Convert(73), Ids{"Source"});

  ObjectClassFE& alias = target;
  target = alias;
  EXPECT_EQ(*target.GetObjectClasses(), (ObjectClassSet{72, 73}));
}

TEST_F(ObjectClassFETest, ConvertingSetsGivesUnionOfListsWithoutRepeats) {
  ObjectClassFE a("UnionA", ObjectClassSet{51, 52});
  ObjectClassFE b("UnionB", 52);
  EXPECT_EQ(Convert(ObjectClassSet{51, 52, 1003}), (Ids{"UnionA", "UnionB"}));
  EXPECT_EQ(Convert(ObjectClassSet{51, 52}), (Ids{"UnionA", "UnionB"}));
  EXPECT_TRUE(Convert(ObjectClassSet{}).empty());

  // Conversion adds to what the list holds.
  FilterList list("UnionB");
  ObjectClassFE::ConvertObjectClass(51, list);
  EXPECT_EQ(IdsOf(list), (Ids{"UnionA", "UnionB"}));
  ObjectClassFE::ConvertObjectClass(1003, list);  // no element ever declared it
  ObjectClassFE::ConvertObjectClass(53, list);    // an entry with an empty list
  EXPECT_EQ(IdsOf(list), (Ids{"UnionA", "UnionB"}));
}

TEST_F(ObjectClassFETest, HasObjectClassAnswersForOneClassOrAny) {
  ObjectClassFE element("Has", ObjectClassSet{4, 9});
  struct Case {
    ObjectClassSet asked;
    bool expected;
  };
  const Case cases[] = {
      {{4}, true},    {{9}, true},    {{5}, false},           {{}, false},
      {{4, 9}, true}, {{5, 9}, true}, {{1, 2, 65535}, false}, {{-1, 4}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::vector<int>(c.asked.begin(), c.asked.end())));
    ObjectClassSet asked = c.asked;
    EXPECT_EQ(element.HasObjectClass(asked), c.expected);
    EXPECT_EQ(asked, c.asked);
    if (c.asked.size() == 1) {
      EXPECT_EQ(element.HasObjectClass(*c.asked.begin()), c.expected);
    }
  }
}

// --- The object test --------------------------------------------------------

TEST_F(ObjectClassFETest, ObjectsOfSubclassesInTheClassTreeAreSupported) {
  varnok_test::TestModel model;
  const int c2 = model.Class(2);
  const int c5 = model.Class(5, c2);
  const int c8 = model.Class(8, c5);
  const int c6 = model.Class(6, c2);
  const int o5 = model.Object(c5);
  const int o8 = model.Object(c8);
  const int o2 = model.Object(c2);
  const int o6 = model.Object(c6);
  const int o99 = model.Object(model.UnknownClass(99));  // undefined
  ASSERT_TRUE(model.Build()) << model.Why();
  ObjectClassFE element("Tree", model.ClassNumber(c5));
  EXPECT_TRUE(element.IsObjectSupported(model.Tag(o5)));
  EXPECT_TRUE(element.IsObjectSupported(model.Tag(o8)));
  EXPECT_FALSE(element.IsObjectSupported(model.Tag(o2)));
  EXPECT_FALSE(element.IsObjectSupported(model.Tag(o6)));
  EXPECT_FALSE(element.IsObjectSupported(model.Tag(o99)));
}

TEST_F(ObjectClassFETest, ClassQueriesAllocateNothing) {
  // 7 below 5; 1, 2, 3, 4, 6 and 9 are numbers of no class.
  varnok_test::TestModel model;
  const int c5 = model.Class(5);
  const int c7 = model.Class(7, c5);
  int none[10] = {};
  for (const int n : {1, 2, 3, 4, 6, 9}) none[n] = model.UnknownClass(n);
  const int tagHandles[] = {model.Object(none[9]), model.Object(c7), model.Object(none[1]),
                            model.Occurrence(model.Object(c5)), model.Occurrence(varnok_test::TestModel::kNone)};
  ASSERT_TRUE(model.Build()) << model.Why();
  const auto number = [&](int n) { return model.ClassNumber(n == 5 ? c5 : n == 7 ? c7 : none[n]); };
  ObjectClassFE element("Quiet", ObjectClassSet{number(3), number(5), number(9)});
  std::vector<ObjectTag> tags;
  for (const int h : tagHandles) tags.push_back(model.Tag(h));
  tags.push_back(0);
  tags.push_back(12345);
  ObjectClassSet hit{number(1), number(9)};
  ObjectClassSet miss{number(1), number(2), number(4)};
  ObjectClassSet empty;
  int supported = 0;
  int held = 0;
  const std::uint64_t before = CppMemory::TotalAllocations();
  for (const ObjectTag tag : tags) supported += element.IsObjectSupported(tag) ? 1 : 0;
  held += element.HasObjectClass(number(5)) ? 1 : 0;
  held += element.HasObjectClass(number(6)) ? 1 : 0;
  held += element.HasObjectClass(hit) ? 1 : 0;
  held += element.HasObjectClass(miss) ? 1 : 0;
  held += element.HasObjectClass(empty) ? 1 : 0;
  const ObjectClassSet* classes = element.GetObjectClasses();
  EXPECT_EQ(CppMemory::TotalAllocations(), before);
  EXPECT_EQ(supported, 3);
  EXPECT_EQ(held, 2);
  EXPECT_EQ(classes, element.GetObjectClasses());
}

TEST_F(ObjectClassFETest, ConstructorThatRunsOutOfMemoryLeavesNothingBehind) {
  AllowRegistryGrowth();
  struct Form {
    const char* name;
    bool withSet;
    bool newClasses;  // classes without an entry yet, different in every round
  };
  const Form forms[] = {
      {"(id, class), new class", false, true},
      {"(id, set), new classes", true, true},
      {"(id, class), class with an entry", false, false},
      {"(id, set), classes with entries", true, false},
  };
  int base = 2000;
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    bool built = false;
    int failedRounds = 0;
    for (std::uint64_t n = 1; n <= 200; ++n) {
      SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
      const int first = form.newClasses ? (base += 3) : 61;
      const ObjectClassSet classes = form.withSet ? ObjectClassSet{first, first + 1, first + 2} : ObjectClassSet{first};
      const std::size_t liveBefore = CppMemory::LiveBlocks();
      std::unique_ptr<ObjectClassFE> element;
      CppMemory::FailNthAllocation(n);
      try {
        element.reset(form.withSet ? new ObjectClassFE("Unwound", classes) : new ObjectClassFE("Unwound", first));
        built = true;
      } catch (const std::bad_alloc&) {
      }
      CppMemory::FailNthAllocation(0);
      if (built) {
        EXPECT_EQ(Convert(classes), Ids{"Unwound"});
        break;
      }
      ++failedRounds;
      EXPECT_FALSE(FilterElement::IsFilterRegistered("Unwound"));
      EXPECT_TRUE(FilterElement::GetRegisteredIdList()->empty());
      if (!form.newClasses) {
        EXPECT_EQ(CppMemory::LiveBlocks(), liveBefore);
      }
      ObjectClassFE probe("Unwound");
      EXPECT_TRUE(Convert(classes).empty());
    }
    EXPECT_TRUE(built);
    EXPECT_GT(failedRounds, 2);  // failures reached past the element's own storage
  }
}

// A refused duplicate that runs out of memory part-way takes the registered
// element's id out only of the classes that element does not hold.
TEST_F(ObjectClassFETest, FailedDuplicateLeavesTheRegisteredElementsClassesAlone) {
  AllowRegistryGrowth();
  ObjectClassFE first("Held", 62);
  bool built = false;
  int failedRounds = 0;
  for (std::uint64_t n = 1; n <= 200 && !built; ++n) {
    SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
    CppMemory::FailNthAllocation(n);
    try {
      // Once built, the duplicate is destroyed at the end of this block and
      // takes the id with it, as any refused duplicate does.
      ObjectClassFE duplicate("Held", ObjectClassSet{62, 63});
      built = true;
      EXPECT_EQ(Convert(63), Ids{"Held"});  // what AddFilter gives for the id
    } catch (const std::bad_alloc&) {
      ++failedRounds;
    }
    CppMemory::FailNthAllocation(0);
    if (built) break;
    EXPECT_EQ(FilterElement::GetRegisteredFilter("Held"), &first);
    EXPECT_EQ(Convert(62), Ids{"Held"});
    EXPECT_TRUE(Convert(63).empty());
  }
  EXPECT_TRUE(built);
  EXPECT_GT(failedRounds, 0);
}

// An id that stayed in a class list after its element went (SetObjectClassList
// dropped the class) belongs to the next element of that id. A construction
// under that id that runs out of memory part-way takes out only what it
// entered: the id stays in the list it was in.
TEST_F(ObjectClassFETest, FailedConstructorLeavesAnIdThatWasInAListBefore) {
  AllowRegistryGrowth();
  {
    ObjectClassFE gone("Stale", 64);
    gone.SetObjectClassList(ObjectClassSet{});
  }
  bool built = false;
  int failedRounds = 0;
  for (std::uint64_t n = 1; n <= 200 && !built; ++n) {
    SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
    CppMemory::FailNthAllocation(n);
    try {
      const ObjectClassFE element("Stale", ObjectClassSet{64, 65});
      built = true;
    } catch (const std::bad_alloc&) {
      ++failedRounds;
    }
    CppMemory::FailNthAllocation(0);
    if (built) break;
    const ObjectClassFE probe("Stale");
    EXPECT_EQ(Convert(64), Ids{"Stale"});
    EXPECT_TRUE(Convert(65).empty());
  }
  EXPECT_TRUE(built);
  EXPECT_GT(failedRounds, 2);
}

}  // namespace
