// ObjectClassFE's object test, through the stand-in's controls: the
// subclass questions it asks (a recording query installed in the stand-in),
// and the platform calls it makes (the stand-in's call counts).
#include <kvr/PlatformControls.h>  // the stand-in's controls

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ObjectClassFETest.h"

namespace {

using namespace object_class_test;  // NOLINT(google-build-using-namespace): the file's own helpers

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

}  // namespace
