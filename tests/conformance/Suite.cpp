// The conformance suite: the rules of the platform contract's object model
// that the library relies on, checked against the sample the platform gives
// (<varnok/conformance/Sample.h>). Each failure is a sentence that starts with
// the rule broken and goes on with the call that broke it.
#include <gtest/gtest.h>
#include <varnok/conformance/Sample.h>

#include <cstdint>
#include <string>
#include <vector>

#include "AllocationCount.h"

namespace varnok::conformance {
namespace {

namespace OM = KVR::OM;

const OM::ObjectRecord* RecordOf(ObjectTag tag) {
  return static_cast<const OM::ObjectRecord*>(TAG_ask_pointer_of_tag(tag));
}

std::string Bool(bool b) { return b ? "true" : "false"; }

// The platform's sample, made once, before the first check.
const Sample& TheSample() {
  static const Sample sample = MakeSample();
  return sample;
}

std::vector<int> SampledClasses() {
  std::vector<int> out;
  for (const ClassSample& c : TheSample().classes) out.push_back(c.objectClass);
  return out;
}

TEST(Conformance, SampleIsEnoughToCheckAgainst) {
  const Sample& s = TheSample();
  EXPECT_GE(s.classes.size(), 2u) << "the sample must have at least two classes";
  std::size_t objects = 0;
  for (const ClassSample& c : s.classes) objects += c.objects.size();
  EXPECT_GE(objects, s.classes.size()) << "the sample must have an object of each class";
  EXPECT_FALSE(s.pairs.empty()) << "the sample must name class pairs the platform knows";
  EXPECT_FALSE(s.unknownTags.empty()) << "the sample must name a tag that is no object";
}

// --- Records -----------------------------------------------------------

TEST(Conformance, RecordsAreNullForNoObject) {
  EXPECT_EQ(TAG_ask_pointer_of_tag(0), nullptr) << "TAG_ask_pointer_of_tag(0) must be null: it answered a record";
  for (const ObjectTag tag : TheSample().unknownTags) {
    EXPECT_EQ(TAG_ask_pointer_of_tag(tag), nullptr)
        << "TAG_ask_pointer_of_tag must be null for an unknown tag: TAG_ask_pointer_of_tag(" << tag
        << ") answered a record";
  }
}

TEST(Conformance, EveryObjectHasARecordOfItsClass) {
  for (const ClassSample& c : TheSample().classes) {
    ASSERT_TRUE(c.objectClass >= 0 && c.objectClass <= 0xFFFF)
        << "a class number must fit ObjectRecord::objectClass (0 to 65535): the sample has class " << c.objectClass;
    for (const ObjectTag tag : c.objects) {
      const OM::ObjectRecord* r = RecordOf(tag);
      if (r == nullptr) {
        ADD_FAILURE() << "every object must have a record: TAG_ask_pointer_of_tag(" << tag << ") answered null";
        continue;
      }
      EXPECT_EQ(r->objectClass, c.objectClass)
          << "a record's objectClass must be the object's class: tag " << tag << " of class " << c.objectClass
          << " has objectClass " << r->objectClass;
    }
  }
}

// The library reads objectClass at once and keeps no record pointer past
// the call; a pick view asks from several threads at once, so a record must
// stay valid while other tags are asked, until the model changes.
TEST(Conformance, RecordsStayValidWhileTheModelIsUnchanged) {
  struct Seen {
    ObjectTag tag;
    const OM::ObjectRecord* record;
    std::uint16_t objectClass;
  };
  std::vector<Seen> seen;
  for (const ClassSample& c : TheSample().classes) {
    for (const ObjectTag tag : c.objects) {
      if (const OM::ObjectRecord* r = RecordOf(tag)) seen.push_back({tag, r, r->objectClass});
    }
  }
  for (const OccurrenceSample& o : TheSample().occurrences) {
    if (const OM::ObjectRecord* r = RecordOf(o.occurrence)) seen.push_back({o.occurrence, r, r->objectClass});
  }
  // Every other tag asked since: each record read again, through the first
  // pointer and through a new call.
  for (const Seen& s : seen) {
    EXPECT_EQ(s.record->objectClass, s.objectClass)
        << "a record must stay valid while the model is unchanged: the record of tag " << s.tag << " read objectClass "
        << s.record->objectClass << " after other tags were asked, " << s.objectClass << " before";
    const OM::ObjectRecord* again = RecordOf(s.tag);
    ASSERT_NE(again, nullptr) << "a record must stay valid while the model is unchanged: TAG_ask_pointer_of_tag("
                              << s.tag << ") answered null when asked again";
    EXPECT_EQ(again->objectClass, s.objectClass)
        << "a record's class must be stable: TAG_ask_pointer_of_tag(" << s.tag << ") gave objectClass "
        << again->objectClass << " when asked again, " << s.objectClass << " before";
  }
}

// --- IsSubClass ---------------------------------------------------------

TEST(Conformance, IsSubClassIsStrict) {
  for (const int c : SampledClasses()) {
    EXPECT_FALSE(OM::IsSubClass(c, c)) << "IsSubClass must be strict: IsSubClass(" << c << ", " << c
                                       << ") answered true";
  }
}

TEST(Conformance, IsSubClassIsFalseForUnknownClasses) {
  for (const int u : TheSample().unknownClasses) {
    EXPECT_FALSE(OM::IsSubClass(u, u)) << "IsSubClass must be false for an unknown class: IsSubClass(" << u << ", " << u
                                       << ") answered true";
    for (const int c : SampledClasses()) {
      EXPECT_FALSE(OM::IsSubClass(u, c)) << "IsSubClass must be false for an unknown class: IsSubClass(" << u << ", "
                                         << c << ") answered true";
      EXPECT_FALSE(OM::IsSubClass(c, u)) << "IsSubClass must be false for an unknown class: IsSubClass(" << c << ", "
                                         << u << ") answered true";
    }
  }
}

TEST(Conformance, IsSubClassAgreesWithTheClassTree) {
  for (const ClassPair& p : TheSample().pairs) {
    const bool answer = OM::IsSubClass(p.objectClass, p.superClass);
    EXPECT_EQ(answer, p.isSubClass) << "IsSubClass must agree with the platform's class tree: IsSubClass("
                                    << p.objectClass << ", " << p.superClass << ") answered " << Bool(answer)
                                    << ", the tree says " << Bool(p.isSubClass);
  }
}

// Over every pair of sampled classes: no two classes lie below each other,
// and below-below is below.
TEST(Conformance, IsSubClassIsAnOrder) {
  const std::vector<int> classes = SampledClasses();
  for (const int a : classes) {
    for (const int b : classes) {
      if (!OM::IsSubClass(a, b)) continue;
      EXPECT_FALSE(OM::IsSubClass(b, a)) << "IsSubClass must be antisymmetric: IsSubClass(" << a << ", " << b
                                         << ") and IsSubClass(" << b << ", " << a << ") both answered true";
      for (const int c : classes) {
        if (OM::IsSubClass(b, c)) {
          EXPECT_TRUE(OM::IsSubClass(a, c))
              << "IsSubClass must be transitive: IsSubClass(" << a << ", " << b << ") and IsSubClass(" << b << ", " << c
              << ") answered true, IsSubClass(" << a << ", " << c << ") false";
        }
      }
    }
  }
}

TEST(Conformance, AllocationCounterSeesAnAllocation) {
  CountAllocations counting;
  auto* p = new int(1);
  const std::uint64_t n = counting.Stop();
  delete p;
  EXPECT_GE(n, 1u) << "the suite's allocation counter missed a new";
}

// Asked for every class of an element in every answer, also inside a pick
// view's batch: it must not allocate.
TEST(Conformance, IsSubClassAnswersWithoutAllocating) {
  std::vector<int> classes = SampledClasses();
  for (const ClassPair& p : TheSample().pairs) {
    classes.push_back(p.objectClass);
    classes.push_back(p.superClass);
  }
  for (const int u : TheSample().unknownClasses) classes.push_back(u);
  std::vector<char> answers(classes.size() * classes.size());
  std::uint64_t allocations = 0;
  {
    CountAllocations counting;
    std::size_t i = 0;
    for (const int a : classes) {
      for (const int b : classes) answers[i++] = OM::IsSubClass(a, b) ? 1 : 0;
    }
    allocations = counting.Stop();
  }
  EXPECT_EQ(allocations, 0u) << "IsSubClass must answer without allocating: " << allocations << " allocations in "
                             << answers.size() << " calls";
}

// --- Occurrences --------------------------------------------------------

TEST(Conformance, ObjectsAndNoObjectAreNoOccurrences) {
  std::vector<ObjectTag> tags = TheSample().unknownTags;
  tags.push_back(0);
  for (const ClassSample& c : TheSample().classes) tags.insert(tags.end(), c.objects.begin(), c.objects.end());
  for (const ObjectTag tag : tags) {
    EXPECT_FALSE(OCC_is_occurrence(tag)) << "an object, 0 or an unknown tag must not be an occurrence: "
                                         << "OCC_is_occurrence(" << tag << ") answered true";
    EXPECT_EQ(OCC_ask_prototype_of_occ(tag), 0u)
        << "the prototype of what is no occurrence must be 0: OCC_ask_prototype_of_occ(" << tag << ") answered "
        << OCC_ask_prototype_of_occ(tag);
  }
}

TEST(Conformance, OccurrencesGiveTheirPrototypes) {
  for (const OccurrenceSample& o : TheSample().occurrences) {
    EXPECT_TRUE(OCC_is_occurrence(o.occurrence))
        << "an occurrence must be one: OCC_is_occurrence(" << o.occurrence << ") answered false";
    EXPECT_EQ(OCC_ask_prototype_of_occ(o.occurrence), o.prototype)
        << "an occurrence must give its prototype: OCC_ask_prototype_of_occ(" << o.occurrence << ") answered "
        << OCC_ask_prototype_of_occ(o.occurrence) << ", its prototype is " << o.prototype;
  }
}

// The library tests an occurrence by its prototype's record, one step only:
// a prototype needs a record, and one that is an occurrence itself must
// carry the class of the object it places in the end.
TEST(Conformance, PrototypesHaveRecordsOfTheirObjectsClass) {
  for (const OccurrenceSample& o : TheSample().occurrences) {
    if (o.prototype == 0) continue;
    const OM::ObjectRecord* r = RecordOf(o.prototype);
    if (r == nullptr) {
      ADD_FAILURE() << "a prototype must have a record: TAG_ask_pointer_of_tag(" << o.prototype
                    << ") answered null for the prototype of occurrence " << o.occurrence;
      continue;
    }
    ObjectTag end = o.prototype;
    for (int steps = 0; OCC_is_occurrence(end) && steps < 64; ++steps) end = OCC_ask_prototype_of_occ(end);
    const OM::ObjectRecord* placed = RecordOf(end);
    if (end == o.prototype || placed == nullptr) continue;
    EXPECT_EQ(r->objectClass, placed->objectClass)
        << "a prototype that is an occurrence must carry the class of the object it places: tag " << o.prototype
        << " has objectClass " << r->objectClass << ", the object " << end << " it places has " << placed->objectClass;
  }
}

}  // namespace
}  // namespace varnok::conformance
