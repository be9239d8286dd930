#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VarnokTest.h"

namespace {

using KVR::Memory::CppMemory;
using KVR::SEL::FilterInspector;
using KVR::SEL::FilterItem;
using KVR::SEL::ObjectClassFE;
using KVR::SEL::PickCheck;
using Verdict = KVR::SEL::PickCheck::Verdict;

// A model with a solid, a block (its class below the solid's), a curve and a
// point, and occurrences of the block with and without a prototype.
class PickCheckTest : public varnok_test::ObjectModelTest {
 protected:
  void SetUp() override {
    ObjectModelTest::SetUp();
    AllowRegistryGrowth();  // ObjectClassFE makes class-registry entries
    varnok_test::TestModel model;
    const int solidC = model.Class(10);
    const int blockC = model.Class(11, solidC);
    const int curveC = model.Class(20);
    const int pointC = model.Class(30);
    const int solidT = model.Object(solidC);
    const int blockT = model.Object(blockC);
    const int curveT = model.Object(curveC);
    const int pointT = model.Object(pointC);
    const int blockOccurrenceT = model.Occurrence(blockT);
    const int orphanOccurrenceT = model.Occurrence(varnok_test::TestModel::kNone);
    ASSERT_TRUE(model.Build()) << model.Why();
    solidClass = model.ClassNumber(solidC);
    blockClass = model.ClassNumber(blockC);
    curveClass = model.ClassNumber(curveC);
    solid = model.Tag(solidT);
    block = model.Tag(blockT);
    curve = model.Tag(curveT);
    point = model.Tag(pointT);
    blockOccurrence = model.Tag(blockOccurrenceT);
    orphanOccurrence = model.Tag(orphanOccurrenceT);
  }

  // The classes, by the platform's numbers.
  int solidClass = 0, blockClass = 0, curveClass = 0;
  ObjectTag solid = 0, block = 0, curve = 0, point = 0, blockOccurrence = 0, orphanOccurrence = 0;
};

std::string ItemIdOf(const PickCheck::Result& r) { return r.item ? r.item->GetItemId() : "<none>"; }
std::string ElementIdOf(const PickCheck::Result& r) { return r.elementId ? r.elementId : "<none>"; }

TEST_F(PickCheckTest, EachKindOfObjectGetsItsVerdict) {
  ObjectClassFE solids("solids", solidClass);
  ObjectClassFE curves("curves", curveClass);
  FilterItem solidItem("solid_item", "Solids");
  solidItem.AddFilter("solids");
  FilterItem curveItem("curve_item", "Curves");
  curveItem.AddFilter("curves");
  FilterItem::RemoveEnabledItem("curve_item");
  const ObjectTag unknown = 99999;

  struct Case {
    const char* name;
    ObjectTag tag;
    Verdict verdict;
    ObjectTag testedTag;
    const char* itemId;
    const char* elementId;
  };
  const Case cases[] = {
      {"subclass object", block, Verdict::Accepted, block, "solid_item", "solids"},
      {"occurrence tested by its prototype", blockOccurrence, Verdict::Accepted, block, "solid_item", "solids"},
      {"occurrence without prototype", orphanOccurrence, Verdict::NoObject, 0, "<none>", "<none>"},
      {"tag 0", 0, Verdict::NoObject, 0, "<none>", "<none>"},
      {"tag without a record", unknown, Verdict::NoObject, unknown, "<none>", "<none>"},
      {"accepted only by a disabled item", curve, Verdict::NoEnabledItem, curve, "<none>", "curves"},
      {"accepted by no element", point, Verdict::NoElement, point, "<none>", "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PickCheck::Result r = PickCheck::Check(c.tag);
    EXPECT_EQ(r.verdict, c.verdict) << PickCheck::VerdictName(r.verdict);
    EXPECT_EQ(r.testedTag, c.testedTag);
    EXPECT_EQ(ItemIdOf(r), c.itemId);
    EXPECT_EQ(ElementIdOf(r), c.elementId);
  }
  // The item named is the registered object itself, not a copy.
  EXPECT_EQ(PickCheck::Check(block).item, &solidItem);
}

TEST_F(PickCheckTest, FirstAcceptingItemByIdThenElementByPositionWins) {
  ObjectClassFE curves("curves", curveClass);
  ObjectClassFE zSolids("z_solids", solidClass);
  ObjectClassFE mSolids("m_solids", solidClass);
  ObjectClassFE blocks("blocks", blockClass);
  // Constructed out of id order, so insertion order cannot pass for id order.
  FilterItem later("item_b", "B");
  later.AddFilter("blocks");
  FilterItem first("item_a", "A");
  first.AddFilter("z_solids");
  first.AddFilter("curves");
  first.AddFilter("m_solids");
  FilterItem curveOnly("item_0", "Curves");  // enabled and first, but refuses solids
  curveOnly.AddFilter("curves");

  PickCheck::Result r = PickCheck::Check(block);
  EXPECT_EQ(r.verdict, Verdict::Accepted);
  EXPECT_EQ(ItemIdOf(r), "item_a");
  EXPECT_EQ(ElementIdOf(r), "m_solids");  // position 1 of [curves, m_solids, z_solids]

  FilterItem::RemoveEnabledItem("item_a");
  r = PickCheck::Check(block);
  EXPECT_EQ(r.verdict, Verdict::Accepted);
  EXPECT_EQ(ItemIdOf(r), "item_b");
  EXPECT_EQ(ElementIdOf(r), "blocks");

  // No enabled item left that accepts: the first accepting element by id.
  FilterItem::RemoveEnabledItem("item_b");
  r = PickCheck::Check(block);
  EXPECT_EQ(r.verdict, Verdict::NoEnabledItem);
  EXPECT_EQ(ItemIdOf(r), "<none>");
  EXPECT_EQ(ElementIdOf(r), "blocks");
  r = PickCheck::Check(solid);
  EXPECT_EQ(r.verdict, Verdict::NoEnabledItem);
  EXPECT_EQ(ElementIdOf(r), "m_solids");
}

TEST_F(PickCheckTest, ElementIdsThatLeftTheRegistryAreSkipped) {
  auto gone = std::make_unique<ObjectClassFE>("a_gone", solidClass);
  ObjectClassFE solids("solids", solidClass);
  FilterItem item("item", "Solids");
  item.AddFilter("a_gone");
  item.AddFilter("solids");
  gone.reset();  // the item keeps the id of the destroyed element

  const PickCheck::Result r = PickCheck::Check(solid);
  EXPECT_EQ(r.verdict, Verdict::Accepted);
  EXPECT_EQ(ElementIdOf(r), "solids");
}

TEST_F(PickCheckTest, AllocatesNothingAndLeavesNoTrace) {
  // Long ids live on CppMemory, so copying one would show in the counts.
  const std::string solidsId(80, 's'), itemId(80, 'i'), curveItemId(80, 'c');
  ObjectClassFE solids(solidsId.c_str(), solidClass);
  ObjectClassFE curves("curves", curveClass);
  FilterItem item(itemId.c_str(), "Solids");
  item.AddFilter(solidsId.c_str());
  FilterItem curveItem(curveItemId.c_str(), "Curves");
  curveItem.AddFilter("curves");
  FilterItem::RemoveEnabledItem(KVR::UString(curveItemId.c_str()));
  // An enabled id without an item: validation would fail and report it.
  FilterItem::GetEnabledItemList()->emplace("ghost");

  varnok_test::ScopedCheckingLevel checking(1);
  UseUi();
  const std::string before = FilterInspector::DumpState();
  const std::uint64_t allocations = CppMemory::TotalAllocations();
  const std::size_t liveBlocks = CppMemory::LiveBlocks();
  std::vector<Verdict> verdicts;
  verdicts.reserve(8);
  for (const ObjectTag tag : {block, blockOccurrence, orphanOccurrence, ObjectTag{0}, curve, point}) {
    verdicts.push_back(PickCheck::Check(tag).verdict);
  }
  EXPECT_EQ(CppMemory::TotalAllocations(), allocations);
  EXPECT_EQ(CppMemory::LiveBlocks(), liveBlocks);
  EXPECT_EQ(verdicts, (std::vector<Verdict>{Verdict::Accepted, Verdict::Accepted, Verdict::NoObject, Verdict::NoObject,
                                            Verdict::NoEnabledItem, Verdict::NoElement}));
  EXPECT_TRUE(ui.calls.empty()) << ui.calls.front();
  EXPECT_TRUE(asserts.reports.empty()) << asserts.reports.front().message;
  EXPECT_EQ(FilterInspector::DumpState(), before);
  FilterItem::GetEnabledItemList()->erase(KVR::UString("ghost"));
}

// A host's element that runs `onCall` when it is asked, then answers
// `answer`.
class CallingElement : public KVR::SEL::FilterElement {
 public:
  explicit CallingElement(const char* id) : FilterElement(id) {}
  bool IsObjectSupported(ObjectTag /*tag*/) override {
    ++calls;
    if (onCall) onCall();
    return answer;
  }
  std::function<void()> onCall;
  bool answer = false;
  int calls = 0;
};

// An element that changes the library while it is asked (which it must not
// do): an operation that opens a change ends the check as though no element
// accepted, touching nothing it read before (the sanitizers would see a
// read of the destroyed item); a write through the enabled set, which opens
// none, is seen as it was left: the item it took out no longer lets the
// object through, and the check goes on with the next one.
TEST_F(PickCheckTest, ElementThatChangesTheLibraryWhileAskedEndsOrIsSeen) {
  ObjectClassFE solids("z_solids", solidClass);
  CallingElement leaf("a_leaf");
  struct Case {
    const char* name;
    bool answer;
    std::function<void(std::unique_ptr<FilterItem>&)> change;
    Verdict verdict;
    const char* item;
  };
  const std::vector<Case> cases = {
      {"destroys the item being asked", false, [](std::unique_ptr<FilterItem>& item) { item.reset(); },
       Verdict::NoElement, "<none>"},
      {"disables the item being asked", true,
       [](std::unique_ptr<FilterItem>&) { FilterItem::RemoveEnabledItem("a_item"); }, Verdict::NoElement, "<none>"},
      {"takes the item out of the live enabled set", true,
       [](std::unique_ptr<FilterItem>&) { FilterItem::GetEnabledItemList()->erase(KVR::UString("a_item")); },
       Verdict::Accepted, "b_item"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<FilterItem> first(FilterItem::Create("a_item", "First", "a_leaf"));
    first->AddFilter("z_solids");
    const std::unique_ptr<FilterItem> second(FilterItem::Create("b_item", "Second", "z_solids"));
    leaf.answer = c.answer;
    leaf.calls = 0;
    leaf.onCall = [&] { c.change(first); };
    const PickCheck::Result r = PickCheck::Check(block);
    EXPECT_EQ(r.verdict, c.verdict);
    EXPECT_EQ(ItemIdOf(r), c.item);
    EXPECT_EQ(leaf.calls, 1);
    leaf.onCall = nullptr;
    EXPECT_EQ(PickCheck::Check(block).verdict, Verdict::Accepted);  // as the change left the library
  }
}

TEST(PickCheckVerdictName, NamesEveryVerdict) {
  EXPECT_STREQ(PickCheck::VerdictName(Verdict::Accepted), "accepted");
  EXPECT_STREQ(PickCheck::VerdictName(Verdict::NoObject), "no object");
  EXPECT_STREQ(PickCheck::VerdictName(Verdict::NoElement), "no element");
  EXPECT_STREQ(PickCheck::VerdictName(Verdict::NoEnabledItem), "no enabled item");
}

}  // namespace
