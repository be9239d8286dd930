// The library on the example platform: a pick through PickCheck and a box
// through a PickView batch, over a model of the platform's own making.
#include <gtest/gtest.h>
#include <kvr/ExampleModel.h>
#include <varnok/varnok.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using KVR::SEL::FilterItem;
using KVR::SEL::ObjectClassFE;
using KVR::SEL::PickCheck;
using KVR::SEL::PickView;
using Verdict = KVR::SEL::PickCheck::Verdict;

// shape > solid > block, shape > sheet; note apart. Solids go through the
// enabled item "solids", sheets only through the disabled "sheets".
class ExampleHost : public ::testing::Test {
 public:
  void SetUp() override {
    // The model is process-wide, so it is emptied before numbering: the classes become shape 0,
    // solid 1, block 2, sheet 3, note 4, and the tags run from aBlock 1 to emptyInstance 6.
    example::Clear();
    shape = example::AddClass(-1);
    solid = example::AddClass(shape);
    block = example::AddClass(solid);
    sheet = example::AddClass(shape);
    note = example::AddClass(-1);
    aBlock = example::AddObject(block);
    aSheet = example::AddObject(sheet);
    aNote = example::AddObject(note);
    blockInstance = example::AddOccurrence(aBlock);
    // Its prototype is itself an occurrence, but the new record copies the class from that
    // occurrence's record, so it carries block's class too.
    instanceOfInstance = example::AddOccurrence(blockInstance);
    emptyInstance = example::AddOccurrence(0);
    solids = std::make_unique<ObjectClassFE>("solid-class", solid);
    sheets = std::make_unique<ObjectClassFE>("sheet-class", sheet);
    solidItem.AddFilter("solid-class");
    sheetItem.AddFilter("sheet-class");
    // Only "sheets" is switched off; the expectations below count on "solids" being enabled
    // without a call here.
    FilterItem::RemoveEnabledItem("sheets");
  }
  void TearDown() override {
    // The enabled list is reached through a static call and outlives the fixture, so ids left in
    // it would carry over into the next test.
    FilterItem::GetEnabledItemList()->clear();
    solids.reset();
    sheets.reset();
    example::Clear();
  }

  int shape = 0, solid = 0, block = 0, sheet = 0, note = 0;
  ObjectTag aBlock = 0, aSheet = 0, aNote = 0, blockInstance = 0, instanceOfInstance = 0, emptyInstance = 0;
  std::unique_ptr<ObjectClassFE> solids, sheets;
  FilterItem solidItem{"solids", "Solids"};
  FilterItem sheetItem{"sheets", "Sheets"};
};

struct Expected {
  const char* what;
  // A pointer to member, because the table is built before any fixture exists; each test reads the
  // tag through its own object after SetUp has filled it.
  ObjectTag ExampleHost::*tag;
  Verdict verdict;
  const char* item;
};

const Expected kExpected[] = {
    {"a block, below solid", &ExampleHost::aBlock, Verdict::Accepted, "solids"},
    {"a sheet, only through a disabled item", &ExampleHost::aSheet, Verdict::NoEnabledItem, nullptr},
    {"a note, of no element's class", &ExampleHost::aNote, Verdict::NoElement, nullptr},
    {"an instance of the block, by its prototype", &ExampleHost::blockInstance, Verdict::Accepted, "solids"},
    {"an instance of the instance, by its record's class", &ExampleHost::instanceOfInstance, Verdict::Accepted,
     "solids"},
    {"an instance of nothing", &ExampleHost::emptyInstance, Verdict::NoObject, nullptr},
};

TEST_F(ExampleHost, PickGivesEachObjectItsVerdict) {
  for (const Expected& e : kExpected) {
    SCOPED_TRACE(e.what);
    const PickCheck::Result r = PickCheck::Check(this->*e.tag);
    EXPECT_EQ(r.verdict, e.verdict) << PickCheck::VerdictName(r.verdict);
    // Either side may have no item, and a std::string must not be made from a null pointer, so
    // both turn "no item" into an empty string.
    EXPECT_EQ(r.item ? std::string(r.item->GetItemId()) : std::string(), e.item ? e.item : "");
  }
}

TEST_F(ExampleHost, BoxGivesThePickAnswersInOneBatch) {
  std::vector<ObjectTag> tags;
  for (const Expected& e : kExpected) tags.push_back(this->*e.tag);
  tags.push_back(0);
  // emptyInstance is the last tag made, 6, so 7 lies past the last record and the platform answers
  // null for it.
  tags.push_back(emptyInstance + 1);  // no object
  const auto view = PickView::Build();
  // CheckBatch gets a bare pointer for its results, so the vector is sized first, with one answer
  // for each of the 8 tags.
  std::vector<PickView::Answer> answers(tags.size());
  view->CheckBatch(tags.data(), tags.size(), answers.data());
  for (std::size_t i = 0; i < tags.size(); ++i) {
    SCOPED_TRACE(i);
    const PickCheck::Result r = PickCheck::Check(tags[i]);
    EXPECT_EQ(answers[i].verdict, r.verdict) << PickCheck::VerdictName(answers[i].verdict);
    EXPECT_EQ(answers[i].testedTag, r.testedTag);
    // The two tags added after the table's six have no row in kExpected; they are compared with
    // the single pick only.
    if (i < std::size(kExpected)) {
      EXPECT_EQ(answers[i].verdict, kExpected[i].verdict);
    }
  }
  // Pins the unknown tag's verdict itself, which the loop only showed to be equal on both paths.
  EXPECT_EQ(answers[tags.size() - 1].verdict, Verdict::NoObject);
}

}  // namespace
