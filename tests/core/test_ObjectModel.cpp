// The stand-in object model: the class tree, objects and occurrences.
#include <kvr/PlatformControls.h>  // the stand-in's controls
#include "VarnokTest.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace {

using KVR::OM::AddSuperClass;
using KVR::OM::DefineClass;
using KVR::OM::IsSubClass;
using KVR::OM::ObjectRecord;

const ObjectRecord* RecordOf(ObjectTag tag) { return static_cast<const ObjectRecord*>(TAG_ask_pointer_of_tag(tag)); }

using ObjectModelTest = varnok_test::ObjectModelTest;

struct SubClassCase {
  int objectClass;
  int superClass;
  bool expected;
};

// 0 ─┬─ 1 ─┬─ 3
//    │     └─ 4 ── 6
//    └─ 2 ── 5          7 (a second root)
TEST_F(ObjectModelTest, SubClassMeansStrictDescendant) {
  DefineClass(0, -1);
  DefineClass(1, 0);
  DefineClass(2, 0);
  DefineClass(3, 1);
  DefineClass(4, 1);
  DefineClass(5, 2);
  DefineClass(6, 4);
  DefineClass(7, -1);
  const SubClassCase cases[] = {
      {1, 0, true},   {6, 0, true},   {6, 1, true},      {6, 4, true},      {5, 0, true},
      {0, 1, false},  {1, 6, false},  {4, 6, false},                                        // ancestors
      {3, 4, false},  {4, 3, false},  {1, 2, false},     {5, 1, false},     {6, 2, false},  // siblings, cousins
      {0, 0, false},  {6, 6, false},  {7, 7, false},                                        // self
      {7, 0, false},  {0, 7, false},                                                        // separate trees
      {8, 0, false},  {0, 8, false},  {8, 8, false},                                        // undefined
      {-1, 0, false}, {0, -1, false}, {65536, 0, false}, {0, 65536, false},                 // out of range
  };
  for (const SubClassCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "IsSubClass(" << c.objectClass << ", " << c.superClass << ")");
    EXPECT_EQ(IsSubClass(c.objectClass, c.superClass), c.expected);
  }
}

TEST_F(ObjectModelTest, ChainTenThousandDeepIsAnsweredAtEveryDepth) {
  constexpr int kDepth = 10000;
  // Defined from the bottom up: each step moves an existing root, with the
  // whole chain below it, under a superclass that is new.
  for (int c = kDepth; c >= 1; --c) DefineClass(c, c - 1);
  EXPECT_TRUE(IsSubClass(kDepth, 0));
  EXPECT_TRUE(IsSubClass(kDepth, kDepth - 1));
  EXPECT_TRUE(IsSubClass(kDepth / 2 + 1, kDepth / 2));
  EXPECT_TRUE(IsSubClass(1, 0));
  EXPECT_FALSE(IsSubClass(0, kDepth));
  EXPECT_FALSE(IsSubClass(kDepth / 2, kDepth / 2 + 1));
  EXPECT_FALSE(IsSubClass(kDepth, kDepth));
  EXPECT_FALSE(IsSubClass(kDepth + 1, 0));

  // A class hung under the bottom of the chain, after it was queried.
  DefineClass(kDepth + 1, kDepth);
  EXPECT_TRUE(IsSubClass(kDepth + 1, 0));
  EXPECT_TRUE(IsSubClass(kDepth + 1, kDepth / 3));
}

TEST_F(ObjectModelTest, RedefiningAClassMovesItsSubtree) {
  DefineClass(1, 0);  // 0 becomes a root on the way
  DefineClass(2, 1);
  DefineClass(3, 2);
  DefineClass(4, 0);
  ASSERT_TRUE(IsSubClass(3, 1));

  DefineClass(2, 4);  // 0 ─┬─ 1
                      //    └─ 4 ── 2 ── 3
  EXPECT_TRUE(IsSubClass(3, 4));
  EXPECT_TRUE(IsSubClass(2, 4));
  EXPECT_TRUE(IsSubClass(3, 2));
  EXPECT_TRUE(IsSubClass(3, 0));
  EXPECT_FALSE(IsSubClass(3, 1));
  EXPECT_FALSE(IsSubClass(2, 1));

  DefineClass(2, -1);  // 2 ── 3 become a tree of their own
  EXPECT_TRUE(IsSubClass(3, 2));
  EXPECT_FALSE(IsSubClass(3, 0));
  EXPECT_FALSE(IsSubClass(2, 4));
}

TEST_F(ObjectModelTest, DefinitionThatWouldMakeACycleIsIgnored) {
  DefineClass(1, 0);
  DefineClass(2, 1);
  DefineClass(3, 2);
  DefineClass(0, 3);  // 0 under its own descendant
  DefineClass(1, 1);  // a class under itself
  EXPECT_TRUE(IsSubClass(3, 0));
  EXPECT_TRUE(IsSubClass(1, 0));
  EXPECT_TRUE(IsSubClass(2, 1));
  EXPECT_FALSE(IsSubClass(0, 3));
  EXPECT_FALSE(IsSubClass(1, 1));
}

TEST_F(ObjectModelTest, SubClassQueryAnswersInsteadOfTheTreeUntilRemoved) {
  DefineClass(1, 0);
  std::vector<std::pair<int, int>> asked;
  const auto previous = KVR::OM::SetSubClassQuery([&asked](int objectClass, int superClass) {
    asked.emplace_back(objectClass, superClass);
    return objectClass == 70000;
  });
  EXPECT_FALSE(previous);  // none was installed

  EXPECT_FALSE(IsSubClass(1, 0));     // the tree says yes; the query says no
  EXPECT_TRUE(IsSubClass(70000, 9));  // out of range for the tree
  EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{1, 0}, {70000, 9}}));

  const auto second = KVR::OM::SetSubClassQuery([](int, int) { return true; });
  ASSERT_TRUE(second);
  EXPECT_TRUE(second(70000, 0));  // the one installed first comes back
  EXPECT_EQ(asked.size(), 3u);
  EXPECT_TRUE(IsSubClass(0, 1));

  const auto removed = KVR::OM::SetSubClassQuery({});
  EXPECT_TRUE(removed);
  EXPECT_TRUE(IsSubClass(1, 0));
  EXPECT_FALSE(IsSubClass(0, 1));
  EXPECT_EQ(asked.size(), 3u);
}

TEST_F(ObjectModelTest, TagsAreNeverZeroAndStartAgainAfterReset) {
  std::vector<ObjectTag> tags;
  for (int i = 0; i < 100; ++i) tags.push_back(TAG_create_object(i));
  tags.push_back(OCC_create_occurrence(tags[3]));
  tags.push_back(OCC_create_occurrence(0));
  for (std::size_t i = 0; i < tags.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(tags[i], 0u);
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(tags[i], tags[j]);
  }

  KVR::OM::ResetModel();
  for (const ObjectTag tag : tags) EXPECT_EQ(TAG_ask_pointer_of_tag(tag), nullptr);
  const ObjectTag fresh = TAG_create_object(5);
  EXPECT_EQ(fresh, 1u);
  ASSERT_NE(RecordOf(fresh), nullptr);
  EXPECT_EQ(RecordOf(fresh)->objectClass, 5);
}

TEST_F(ObjectModelTest, ResetForgetsClasses) {
  DefineClass(1, 0);
  ASSERT_TRUE(IsSubClass(1, 0));
  KVR::OM::ResetModel();
  EXPECT_FALSE(IsSubClass(1, 0));
  DefineClass(0, 1);  // no cycle with the forgotten tree
  EXPECT_TRUE(IsSubClass(0, 1));
}

TEST_F(ObjectModelTest, UnknownTagsHaveNoRecord) {
  const ObjectTag known = TAG_create_object(3);
  for (const ObjectTag tag : {ObjectTag{0}, known + 1, ObjectTag{0xFFFFFFFFu}}) {
    SCOPED_TRACE(tag);
    EXPECT_EQ(TAG_ask_pointer_of_tag(tag), nullptr);
    EXPECT_FALSE(OCC_is_occurrence(tag));
    EXPECT_EQ(OCC_ask_prototype_of_occ(tag), 0u);
  }
}

TEST_F(ObjectModelTest, RecordCarriesTheClassCutToSixteenBits) {
  const std::pair<int, int> cases[] = {{0, 0}, {7, 7}, {65535, 65535}, {65536, 0}, {70000, 70000 - 65536}, {-1, 65535}};
  for (const auto& [given, stored] : cases) {
    SCOPED_TRACE(given);
    const ObjectTag tag = TAG_create_object(given);
    const ObjectRecord* record = RecordOf(tag);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->objectClass, stored);
    EXPECT_FALSE(record->isOccurrence);
    EXPECT_FALSE(OCC_is_occurrence(tag));
    EXPECT_EQ(OCC_ask_prototype_of_occ(tag), 0u);  // not an occurrence
  }
}

TEST_F(ObjectModelTest, HighestClassNumberIsAnOrdinaryClass) {
  DefineClass(65535, 0);
  DefineClass(1, 65535);
  EXPECT_TRUE(IsSubClass(65535, 0));
  EXPECT_TRUE(IsSubClass(1, 65535));
  EXPECT_TRUE(IsSubClass(1, 0));
  EXPECT_FALSE(IsSubClass(0, 65535));

  DefineClass(65536, 0);  // out of range: ignored
  EXPECT_FALSE(IsSubClass(65536, 0));
}

TEST_F(ObjectModelTest, OccurrenceKnowsItsPrototypeAndCarriesItsClass) {
  const ObjectTag prototype = TAG_create_object(42);
  const ObjectTag occurrence = OCC_create_occurrence(prototype);
  EXPECT_TRUE(OCC_is_occurrence(occurrence));
  EXPECT_FALSE(OCC_is_occurrence(prototype));
  EXPECT_EQ(OCC_ask_prototype_of_occ(occurrence), prototype);
  ASSERT_NE(RecordOf(occurrence), nullptr);
  EXPECT_EQ(RecordOf(occurrence)->objectClass, 42);
  EXPECT_TRUE(RecordOf(occurrence)->isOccurrence);

  // An occurrence of an occurrence names the occurrence, not its prototype.
  const ObjectTag nested = OCC_create_occurrence(occurrence);
  EXPECT_EQ(OCC_ask_prototype_of_occ(nested), occurrence);
  EXPECT_EQ(RecordOf(nested)->objectClass, 42);
}

TEST_F(ObjectModelTest, OccurrenceOfNothingHasNoPrototype) {
  const ObjectTag unknown = TAG_create_object(9) + 50;
  for (const ObjectTag prototype : {ObjectTag{0}, unknown}) {
    SCOPED_TRACE(prototype);
    const ObjectTag occurrence = OCC_create_occurrence(prototype);
    EXPECT_NE(occurrence, 0u);
    EXPECT_TRUE(OCC_is_occurrence(occurrence));
    EXPECT_EQ(OCC_ask_prototype_of_occ(occurrence), 0u);
    ASSERT_NE(RecordOf(occurrence), nullptr);
    EXPECT_EQ(RecordOf(occurrence)->objectClass, 0);
  }
}

// Several superclasses: a diamond 0 - {1, 2} - 3, with 4 under 2, 6 under 3
// and a second root 5.
TEST_F(ObjectModelTest, ClassWithSeveralSuperclassesDescendsFromAllOfThem) {
  DefineClass(0, -1);
  DefineClass(1, 0);
  DefineClass(2, 0);
  DefineClass(3, 1);
  EXPECT_TRUE(AddSuperClass(3, 2));
  DefineClass(4, 2);
  DefineClass(6, 3);
  DefineClass(5, -1);
  const SubClassCase cases[] = {
      {3, 1, true},  {3, 2, true},  {3, 0, true},  {6, 2, true},  {6, 1, true},  {6, 0, true},  {6, 3, true},
      {4, 2, true},  {4, 0, true},  {4, 1, false}, {4, 3, false}, {3, 4, false}, {2, 3, false}, {1, 2, false},
      {2, 1, false}, {0, 3, false}, {3, 3, false}, {6, 5, false}, {5, 0, false},
  };
  for (const SubClassCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "IsSubClass(" << c.objectClass << ", " << c.superClass << ")");
    EXPECT_EQ(IsSubClass(c.objectClass, c.superClass), c.expected);
  }
}

TEST_F(ObjectModelTest, FurtherSuperclassThatWouldMakeACycleOrRepeatsIsRefused) {
  DefineClass(1, 0);
  DefineClass(2, 1);
  DefineClass(3, -1);
  ASSERT_TRUE(AddSuperClass(2, 3));  // 0 - 1 - 2 - ... and 3 - 2
  DefineClass(4, 2);

  EXPECT_FALSE(AddSuperClass(3, 4));  // 3 is an ancestor of 4 through a further link
  EXPECT_FALSE(AddSuperClass(0, 4));  // and 0 through the first ones
  EXPECT_FALSE(AddSuperClass(2, 2));
  EXPECT_FALSE(AddSuperClass(2, 3));  // a superclass already
  EXPECT_FALSE(AddSuperClass(2, 1));  // its first one
  EXPECT_FALSE(AddSuperClass(-1, 0));
  EXPECT_FALSE(AddSuperClass(0, 65536));
  DefineClass(3, 4);  // a cycle through the further link: ignored as well
  EXPECT_FALSE(IsSubClass(3, 4));
  EXPECT_FALSE(IsSubClass(0, 4));
  EXPECT_FALSE(IsSubClass(3, 0));
  EXPECT_TRUE(IsSubClass(4, 3));
  EXPECT_TRUE(IsSubClass(4, 0));
}

TEST_F(ObjectModelTest, AddingASuperclassDefinesWhatIsUndefined) {
  EXPECT_TRUE(AddSuperClass(1, 0));  // both undefined: 1 under the new root 0
  EXPECT_TRUE(IsSubClass(1, 0));
  EXPECT_TRUE(AddSuperClass(1, 7));  // 7 new: a root, and a superclass of 1
  EXPECT_TRUE(IsSubClass(1, 7));
  EXPECT_FALSE(IsSubClass(7, 0));
  DefineClass(2, -1);
  EXPECT_TRUE(AddSuperClass(2, 1));  // a root gets its first superclass
  EXPECT_TRUE(IsSubClass(2, 0));
  EXPECT_TRUE(IsSubClass(2, 7));
}

TEST_F(ObjectModelTest, RedefiningAClassReplacesAllItsSuperclasses) {
  DefineClass(1, -1);
  DefineClass(2, -1);
  DefineClass(3, -1);
  DefineClass(4, 1);
  ASSERT_TRUE(AddSuperClass(4, 2));
  DefineClass(5, 4);
  ASSERT_TRUE(IsSubClass(5, 2));

  DefineClass(4, 3);  // now only under 3, with 5 below it
  EXPECT_TRUE(IsSubClass(4, 3));
  EXPECT_TRUE(IsSubClass(5, 3));
  EXPECT_FALSE(IsSubClass(4, 1));
  EXPECT_FALSE(IsSubClass(4, 2));
  EXPECT_FALSE(IsSubClass(5, 2));
  EXPECT_TRUE(AddSuperClass(1, 5));  // no longer a cycle

  KVR::OM::ResetModel();
  EXPECT_FALSE(IsSubClass(5, 3));
  EXPECT_TRUE(AddSuperClass(3, 5));  // the forgotten graph leaves no trace
  EXPECT_TRUE(IsSubClass(3, 5));
}

// The class graph against a plain reference (direct superclasses and a
// search), over random definitions that move classes, add further
// superclasses, wrap roots and pile many classes under one: every pair of
// classes is asked after every step.
// The ancestors of `from` when `supers` holds each class's direct
// superclasses.
std::set<int> AncestorsBySearch(std::map<int, std::set<int>>& supers, int from) {
  std::vector<int> todo(supers[from].begin(), supers[from].end());
  std::set<int> seen;
  while (!todo.empty()) {
    const int c = todo.back();
    todo.pop_back();
    if (seen.insert(c).second) todo.insert(todo.end(), supers[c].begin(), supers[c].end());
  }
  return seen;
}

TEST_F(ObjectModelTest, RandomDefinitionsAgreeWithAPlainSearch) {
  constexpr int kClasses = 24;
  std::map<int, std::set<int>> supers;  // defined classes and their direct superclasses
  const auto ancestorsOf = [&supers](int from) { return AncestorsBySearch(supers, from); };
  const auto descends = [&ancestorsOf](int from, int ancestor) { return ancestorsOf(from).count(ancestor) != 0; };
  const auto defined = [&supers](int c) { return supers.count(c) != 0; };
  std::mt19937 rng(20240611);
  for (int round = 0; round < 3; ++round) {
    KVR::OM::ResetModel();
    supers.clear();
    for (int step = 0; step < 400; ++step) {
      const int c = static_cast<int>(rng() % kClasses);
      const int s = static_cast<int>(rng() % (kClasses + 1)) - 1;  // -1: a root
      const bool add = rng() % 3 == 0;
      SCOPED_TRACE(testing::Message() << "round " << round << ", step " << step << ": "
                                      << (add ? "AddSuperClass(" : "DefineClass(") << c << ", " << s << ")");
      if (add && s >= 0) {
        const bool refused =
            c == s || (defined(s) && defined(c) && descends(s, c)) || (defined(c) && supers[c].count(s));
        EXPECT_EQ(AddSuperClass(c, s), !refused);
        if (!refused) {
          supers[s];
          supers[c].insert(s);
        }
      } else if (s == -1) {
        DefineClass(c, -1);
        supers[c].clear();
      } else {
        DefineClass(c, s);
        if (c != s && !(defined(s) && defined(c) && descends(s, c))) {
          supers[s];
          supers[c] = {s};
        }
      }
      for (int a = 0; a < kClasses; ++a) {
        const std::set<int> ancestors = defined(a) ? ancestorsOf(a) : std::set<int>{};
        for (int b = 0; b < kClasses; ++b) ASSERT_EQ(IsSubClass(a, b), ancestors.count(b) != 0) << a << " under " << b;
      }
    }
  }
}

// A schema as hosts define one, top-down: each new class under earlier ones,
// many with further superclasses, a few redefined; all pairs are asked.
TEST_F(ObjectModelTest, SchemaGrownTopDownAgreesWithAPlainSearch) {
  constexpr int kClasses = 400;
  std::map<int, std::set<int>> supers;
  std::mt19937 rng(7);
  DefineClass(0, -1);
  supers[0];
  for (int c = 1; c < kClasses; ++c) {
    const int first = static_cast<int>(rng() % static_cast<unsigned>(c));
    DefineClass(c, first);
    supers[c] = {first};
    for (int k = 0; k < 2; ++k) {
      const int further = static_cast<int>(rng() % static_cast<unsigned>(c));
      if (rng() % 2 == 0) continue;
      EXPECT_EQ(AddSuperClass(c, further), supers[c].count(further) == 0) << c << " under " << further;
      supers[c].insert(further);
    }
    if (c % 50 == 0) {  // an inner class moves, with what lies below it
      const int moved = c / 2;
      const int under = static_cast<int>(rng() % static_cast<unsigned>(moved));
      DefineClass(moved, under);
      supers[moved] = {under};
    }
  }
  for (int a = 0; a < kClasses; ++a) {
    const std::set<int> ancestors = AncestorsBySearch(supers, a);
    for (int b = 0; b < kClasses; ++b) ASSERT_EQ(IsSubClass(a, b), ancestors.count(b) != 0) << a << " under " << b;
  }
}

// The index is renewed when the labels between classes run out: a parent of
// a thousand subclasses, a chain grown downwards, roots wrapped again and
// again from below, and a class moved back and forth between them.
TEST_F(ObjectModelTest, CrowdedDefinitionsKeepTheirAnswers) {
  constexpr int kChildren = 1000;
  for (int c = 1; c <= kChildren; ++c) DefineClass(c, 0);
  for (int c = 2001; c <= 2200; ++c) DefineClass(c, c == 2001 ? 7 : c - 1);
  for (int c = 3200; c > 3000; --c) DefineClass(c, c - 1);  // 3001 on top
  for (int i = 0; i < 100; ++i) DefineClass(2200 - i % 2, i % 2 ? 3100 : 2150 - i);
  EXPECT_TRUE(IsSubClass(kChildren, 0));
  EXPECT_TRUE(IsSubClass(500, 0));
  EXPECT_FALSE(IsSubClass(500, 501));
  EXPECT_TRUE(IsSubClass(2150, 7));
  EXPECT_TRUE(IsSubClass(2150, 0));
  EXPECT_TRUE(IsSubClass(3200, 3000));
  EXPECT_TRUE(IsSubClass(3101, 3000));
  EXPECT_FALSE(IsSubClass(3000, 3101));
  EXPECT_TRUE(IsSubClass(2199, 3100));  // moved last under 3100
  EXPECT_TRUE(IsSubClass(2200, 2052));  // and 2200 under 2150 - 98
  EXPECT_TRUE(IsSubClass(2200, 2001));
  EXPECT_FALSE(IsSubClass(2200, 2053));
  EXPECT_FALSE(IsSubClass(2199, 7));
}

// The queries only read: threads may ask at once while nothing is defined
// or created.
TEST_F(ObjectModelTest, QueriesFromSeveralThreadsAtOnceAgree) {
  DefineClass(0, -1);
  for (int c = 1; c < 200; ++c) DefineClass(c, (c - 1) / 2);
  for (int c = 100; c < 200; c += 3) AddSuperClass(c, 1);
  std::vector<ObjectTag> tags;
  for (int c = 0; c < 200; ++c) tags.push_back(TAG_create_object(c));
  for (int i = 0; i < 50; ++i) tags.push_back(OCC_create_occurrence(tags[static_cast<std::size_t>(i)]));
  std::vector<char> expected;
  for (int a = 0; a < 200; ++a)
    for (int b = 0; b < 200; ++b) expected.push_back(IsSubClass(a, b) ? 1 : 0);

  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int a = 0; a < 200; ++a)
        for (int b = 0; b < 200; ++b)
          if ((IsSubClass(a, b) ? 1 : 0) != expected[static_cast<std::size_t>(a * 200 + b)]) ++wrong;
      for (const ObjectTag tag : tags) {
        const auto* record = static_cast<const ObjectRecord*>(TAG_ask_pointer_of_tag(tag));
        if (record == nullptr || record->isOccurrence != OCC_is_occurrence(tag)) ++wrong;
        if (OCC_is_occurrence(tag) && OCC_ask_prototype_of_occ(tag) == 0) ++wrong;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_TRUE(IsSubClass(199, 1));
  EXPECT_TRUE(IsSubClass(103, 1));  // through the further link only
}

}  // namespace
