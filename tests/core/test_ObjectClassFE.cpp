// ObjectClassFE: the class set, the class registry and the object test.
#include <kvr/PlatformControls.h>  // the stand-in's controls
#include "VarnokTest.h"

#include <cstdint>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using KVR::Memory::CppMemory;
using KVR::SEL::FilterElement;
using KVR::SEL::FilterGroup;
using KVR::SEL::FilterList;
using KVR::SEL::ObjectClassFE;
using KVR::SEL::ObjectClassSet;

using Ids = std::vector<std::string>;
using Call = std::pair<int, int>;  // (object class, superclass) as IsSubClass was asked

Ids IdsOf(const FilterList& list) {
  Ids out;
  for (const KVR::UString& id : list.ToUStringSet()) out.emplace_back(id.utf8_str());
  return out;
}

// What the class registry gives for a class, or a set of classes, now.
Ids Convert(int objectClass) {
  FilterList list;
  ObjectClassFE::ConvertObjectClass(objectClass, list);
  return IdsOf(list);
}
Ids Convert(const ObjectClassSet& classes) {
  FilterList list;
  ObjectClassFE::ConvertObjectClass(classes, list);
  return IdsOf(list);
}

// An element whose id was never registered.
class UnnamedElement : public ObjectClassFE {
 public:
  UnnamedElement() = default;
};

// Installs a subclass query that records every question and answers true for
// the pairs given; the class tree answers again when it goes.
class RecordingQuery {
 public:
  explicit RecordingQuery(std::set<Call> trueFor = {}) : m_trueFor(std::move(trueFor)) {
    KVR::OM::SetSubClassQuery([this](int objectClass, int superClass) {
      calls.emplace_back(objectClass, superClass);
      return m_answerAll || m_trueFor.count({objectClass, superClass}) != 0;
    });
  }
  ~RecordingQuery() { KVR::OM::SetSubClassQuery({}); }
  RecordingQuery(const RecordingQuery&) = delete;
  RecordingQuery& operator=(const RecordingQuery&) = delete;

  void AnswerTrueToEverything() { m_answerAll = true; }

  std::vector<Call> calls;

 private:
  std::set<Call> m_trueFor;
  bool m_answerAll = false;
};

// Classes -1..99 and 65535 have registry entries before any test runs, so a
// test that keeps to them changes the registry's memory only through the ids
// it leaves in lists. Tests that create entries for new classes (1000 and up)
// allow the registry to grow.
class ObjectClassFETest : public varnok_test::ObjectModelTest {
 protected:
  static void SetUpTestSuite() {
    ObjectClassSet classes{65535};
    for (int c = -1; c < 100; ++c) classes.insert(c);
    ObjectClassFE warmUp("warm-up", classes);
  }
};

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

TEST_F(ObjectClassFETest, NullTagAndEmptyElementSupportNothing) {
  RecordingQuery query;
  query.AnswerTrueToEverything();
  ObjectClassFE holder("Holder", 5);
  ObjectClassFE empty("Empty");
  const ObjectTag tag = TAG_create_object(5);
  EXPECT_FALSE(holder.IsObjectSupported(0));
  EXPECT_FALSE(empty.IsObjectSupported(tag));
  EXPECT_FALSE(empty.IsObjectSupported(0));
  EXPECT_TRUE(query.calls.empty());
  FilterElement& base = holder;
  EXPECT_TRUE(base.IsObjectSupported(tag));
}

TEST_F(ObjectClassFETest, SubClassQuestionsFollowTheClassesAscendingAndStopAtFirstYes) {
  struct Case {
    int objectClass;
    std::set<Call> trueFor;
    std::vector<Call> calls;
    bool supported;
  };
  const Case cases[] = {
      {3, {}, {}, true},                         // equal to the first class: no question
      {5, {}, {{5, 3}}, true},                   // equal to the second
      {9, {{9, 3}}, {{9, 3}}, true},             // a yes before the equal class
      {7, {}, {{7, 3}, {7, 5}, {7, 9}}, false},  // every class asked, once
      {7, {{7, 3}, {7, 5}}, {{7, 3}}, true},     // nothing after the first yes
      {7, {{7, 5}}, {{7, 3}, {7, 5}}, true},
      {7, {{7, 9}}, {{7, 3}, {7, 5}, {7, 9}}, true},
      {7, {{3, 7}, {5, 7}}, {{7, 3}, {7, 5}, {7, 9}}, false},  // object's class comes first
  };
  ObjectClassFE element("Ordered", ObjectClassSet{9, 5, 3});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "object class " << c.objectClass << ", yes for "
                                    << testing::PrintToString(c.trueFor));
    const ObjectTag tag = TAG_create_object(c.objectClass);
    RecordingQuery query(c.trueFor);
    EXPECT_EQ(element.IsObjectSupported(tag), c.supported);
    EXPECT_EQ(query.calls, c.calls);
  }
}

TEST_F(ObjectClassFETest, ObjectsOfSubclassesInTheClassTreeAreSupported) {
  KVR::OM::DefineClass(2, -1);
  KVR::OM::DefineClass(5, 2);
  KVR::OM::DefineClass(8, 5);
  KVR::OM::DefineClass(6, 2);
  ObjectClassFE element("Tree", 5);
  EXPECT_TRUE(element.IsObjectSupported(TAG_create_object(5)));
  EXPECT_TRUE(element.IsObjectSupported(TAG_create_object(8)));
  EXPECT_FALSE(element.IsObjectSupported(TAG_create_object(2)));
  EXPECT_FALSE(element.IsObjectSupported(TAG_create_object(6)));
  EXPECT_FALSE(element.IsObjectSupported(TAG_create_object(99)));  // undefined
}

TEST_F(ObjectClassFETest, OccurrenceIsJudgedByItsPrototype) {
  const ObjectTag prototype = TAG_create_object(5);
  const ObjectTag occurrence = OCC_create_occurrence(prototype);
  // Give the occurrence's own record another class, so that only reading the
  // prototype gives 5.
  static_cast<KVR::OM::ObjectRecord*>(TAG_ask_pointer_of_tag(occurrence))->objectClass = 9;

  ObjectClassFE ofPrototype("OfPrototype", 5);
  ObjectClassFE ofOwnRecord("OfOwnRecord", 9);
  RecordingQuery query;
  EXPECT_TRUE(ofPrototype.IsObjectSupported(occurrence));
  EXPECT_TRUE(query.calls.empty());
  EXPECT_FALSE(ofOwnRecord.IsObjectSupported(occurrence));
  EXPECT_EQ(query.calls, (std::vector<Call>{{5, 9}}));
}

TEST_F(ObjectClassFETest, OccurrenceWithoutPrototypeAndUnknownTagAreNotSupported) {
  RecordingQuery query;
  query.AnswerTrueToEverything();
  ObjectClassFE element("Anything", ObjectClassSet{0, 1});  // 0: the class such records carry
  const ObjectTag known = TAG_create_object(1);
  const ObjectTag unknownPrototype = known + 100;
  const ObjectTag tags[] = {OCC_create_occurrence(0), OCC_create_occurrence(unknownPrototype), unknownPrototype,
                            ObjectTag{0xFFFFFFFFu}};
  for (const ObjectTag tag : tags) {
    SCOPED_TRACE(tag);
    EXPECT_FALSE(element.IsObjectSupported(tag));
  }
  EXPECT_TRUE(query.calls.empty());
  EXPECT_TRUE(element.IsObjectSupported(known));
}

TEST_F(ObjectClassFETest, OccurrenceServicesAndRecordAreAskedForEveryTagEvenWithoutClasses) {
  // The occurrence test runs for every tag, 0 included, and the record of a
  // non-zero tag is read also when the element has no class to compare.
  ObjectClassFE none("NoClasses");
  ObjectClassFE some("SomeClasses", ObjectClassSet{3, 8});
  const ObjectTag object = TAG_create_object(8);
  const ObjectTag occurrence = OCC_create_occurrence(object);
  const ObjectTag orphan = OCC_create_occurrence(0);
  const ObjectTag unknown = occurrence + 1000;
  struct Case {
    const char* name;
    ObjectClassFE* element;
    ObjectTag tag;
    bool supported;
    // Calls of OCC_is_occurrence (of them with tag 0), OCC_ask_prototype_of_occ
    // and TAG_ask_pointer_of_tag.
    std::uint64_t isOccurrence, ofZero, prototype, record;
  };
  const Case cases[] = {
      {"no classes, tag 0", &none, 0, false, 1, 1, 0, 0},
      {"no classes, object", &none, object, false, 1, 0, 0, 1},
      {"no classes, occurrence", &none, occurrence, false, 1, 0, 1, 1},
      {"no classes, occurrence without prototype", &none, orphan, false, 1, 0, 1, 0},
      {"no classes, unknown tag", &none, unknown, false, 1, 0, 0, 1},
      {"classes, tag 0", &some, 0, false, 1, 1, 0, 0},
      {"classes, object", &some, object, true, 1, 0, 0, 1},
      {"classes, occurrence", &some, occurrence, true, 1, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KVR::System::ResetServiceCalls();
    EXPECT_EQ(c.element->IsObjectSupported(c.tag), c.supported);
    const KVR::System::ServiceCalls calls = KVR::System::GetServiceCalls();
    EXPECT_EQ(calls.isOccurrence, c.isOccurrence);
    EXPECT_EQ(calls.isOccurrenceOfZero, c.ofZero);
    EXPECT_EQ(calls.askPrototype, c.prototype);
    EXPECT_EQ(calls.askPointerOfTag, c.record);
  }
}

TEST_F(ObjectClassFETest, ClassNumberIsReadWithoutSign) {
  const ObjectTag tag = TAG_create_object(65535);
  ObjectClassFE highest("Highest", 65535);
  ObjectClassFE minusOne("MinusOne", ObjectClassSet{-1, 99});
  RecordingQuery query;
  EXPECT_TRUE(highest.IsObjectSupported(tag));
  EXPECT_TRUE(query.calls.empty());
  EXPECT_FALSE(minusOne.IsObjectSupported(tag));
  EXPECT_EQ(query.calls, (std::vector<Call>{{65535, -1}, {65535, 99}}));
}

TEST_F(ObjectClassFETest, ClassQueriesAllocateNothing) {
  KVR::OM::DefineClass(7, 5);
  ObjectClassFE element("Quiet", ObjectClassSet{3, 5, 9});
  const ObjectTag tags[] = {TAG_create_object(9),
                            TAG_create_object(7),
                            TAG_create_object(1),
                            OCC_create_occurrence(TAG_create_object(5)),
                            OCC_create_occurrence(0),
                            0,
                            12345};
  ObjectClassSet hit{1, 9};
  ObjectClassSet miss{1, 2, 4};
  ObjectClassSet none;
  int supported = 0;
  int held = 0;
  const std::uint64_t before = CppMemory::TotalAllocations();
  for (const ObjectTag tag : tags) supported += element.IsObjectSupported(tag) ? 1 : 0;
  held += element.HasObjectClass(5) ? 1 : 0;
  held += element.HasObjectClass(6) ? 1 : 0;
  held += element.HasObjectClass(hit) ? 1 : 0;
  held += element.HasObjectClass(miss) ? 1 : 0;
  held += element.HasObjectClass(none) ? 1 : 0;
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
