// The tests' model on the kernel platform (tests/support/models/occt.cpp):
// declared classes land in the kernel's tree in the relations declared, the
// objects and occurrences made in memory answer as declared, and what the
// kernel cannot give is refused saying why.
#include <gtest/gtest.h>
#include <kvr/KernelModel.h>

#include "TestModel.h"

namespace {

using varnok_test::TestModel;

class KernelTestModel : public ::testing::Test {
 protected:
  // Runs even when a failed ASSERT has returned from the test body early, so the clearing is not
  // skipped on that path.
  void TearDown() override { varnok_test::ClearTestModel(); }
};

TEST_F(KernelTestModel, DeclaredTreeLandsInTheKernelsTreeAndItsObjectsAnswer) {
  TestModel model;
  const int shape = model.Class(1);
  const int flat = model.Class(2, shape);
  const int round = model.Class(3, shape);
  const int apart = model.Class(4);
  const int flatObject = model.Object(flat);
  const int roundObject = model.Object(round);
  const int apartObject = model.Object(apart);
  const int placed = model.Occurrence(flatObject);
  const int placedAgain = model.Occurrence(flatObject);
  // Asserted rather than expected, because the class numbers and tags read below come from the
  // built model.
  ASSERT_TRUE(model.Build()) << model.Why();

  const int classes[] = {shape, flat, round, apart};
  for (const int a : classes) {
    for (const int b : classes) {
      // All 16 ordered pairs are compared, and only (flat, shape) and (round, shape) expect true.
      // The relation must therefore be strict and one-way: shape is not below itself, nor below
      // flat, and the siblings are unrelated.
      const bool declaredBelow = (a == flat || a == round) && b == shape;
      EXPECT_EQ(KVR::OM::IsSubClass(model.ClassNumber(a), model.ClassNumber(b)), declaredBelow)
          << KVR::Kernel::ClassName(model.ClassNumber(a)) << " below " << KVR::Kernel::ClassName(model.ClassNumber(b));
    }
  }
  const std::pair<int, int> objects[] = {{flatObject, flat}, {roundObject, round}, {apartObject, apart}};
  for (const auto& [tag, cls] : objects) {
    const auto* record = static_cast<const KVR::OM::ObjectRecord*>(TAG_ask_pointer_of_tag(model.Tag(tag)));
    // Stops the test before the next line dereferences the record.
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->objectClass, model.ClassNumber(cls));
    EXPECT_FALSE(OCC_is_occurrence(model.Tag(tag)));
  }
  for (const int occurrence : {placed, placedAgain}) {
    EXPECT_TRUE(OCC_is_occurrence(model.Tag(occurrence)));
    EXPECT_EQ(OCC_ask_prototype_of_occ(model.Tag(occurrence)), model.Tag(flatObject));
  }
  // Sharing a prototype must not merge the two placements into one tag.
  EXPECT_NE(model.Tag(placed), model.Tag(placedAgain));
}

TEST_F(KernelTestModel, WhatTheKernelCannotGiveIsRefusedSayingWhy) {
  struct Case {
    const char* name;
    // A plain function pointer suffices because the lambdas below capture nothing; the model they
    // declare into is passed in.
    void (*declare)(TestModel&);
    const char* why;
  };
  const Case cases[] = {
      {"an occurrence without a prototype", [](TestModel& m) { m.Occurrence(TestModel::kNone); },
       "the kernel platform's occurrences place a part's tag"},
      {"an occurrence of an occurrence", [](TestModel& m) { m.Occurrence(m.Occurrence(m.Object(m.Class(1)))); },
       "the kernel platform's occurrences place a part's tag"},
      {"an object of no class", [](TestModel& m) { m.Object(m.UnknownClass(9)); },
       "the kernel platform makes no object of a class its tree does not know"},
      {"objects of a class and of its subclass",
       [](TestModel& m) {
         // The parent gets an object of its own besides its subclass's. The test above builds with
         // objects in both subclasses but none in their parent.
         const int parent = m.Class(1);
         m.Object(parent);
         m.Object(m.Class(2, parent));
       },
       "the kernel platform's class tree"},
      {"a tree three deep", [](TestModel& m) { m.Class(3, m.Class(2, m.Class(1))); },
       "the kernel platform's class tree"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh model for each row, since several rows declare class 1 again.
    TestModel model;
    c.declare(model);
    EXPECT_FALSE(model.Build());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // the reason may continue with details after the expected words.
    EXPECT_EQ(model.Why().rfind(c.why, 0), 0u) << model.Why();
  }
}

}  // namespace
