// The enabled set as text: the written form, the round trip, and texts that
// are refused.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "VarnokTest.h"

namespace {

using KVR::UString;
using KVR::SEL::Change;
using KVR::SEL::ChangeListener;
using KVR::SEL::EnabledState;
using KVR::SEL::FilterItem;
using varnok_test::MakeIdSet;
using varnok_test::Names;

class EnabledStateTest : public varnok_test::VarnokTest {
 protected:
  // Registers an item for each id (all enabled, as construction leaves them).
  void MakeItems(const std::vector<std::string>& ids) {
    for (const std::string& id : ids) m_items.emplace_back(new FilterItem(id.c_str(), "text"));
  }
  void TearDown() override {
    m_items.clear();
    VarnokTest::TearDown();
  }

 private:
  std::vector<std::unique_ptr<FilterItem>> m_items;
};

TEST_F(EnabledStateTest, WritesAHeaderAndOneEscapedIdPerLine) {
  MakeItems({"plain", "back\\slash", "line\nend", "", "caf\xC3\xA9"});
  FilterItem::RemoveEnabledItem(UString("plain"));
  EXPECT_EQ(EnabledState::Write(),
            "varnok-enabled-items 1\n"
            "\n"
            "back\\\\slash\n"
            "caf\\xC3\\xA9\n"
            "line\\x0Aend\n");
}

TEST_F(EnabledStateTest, EveryByteButNulSurvivesTheRoundTrip) {
  std::string everyByte;
  for (int b = 1; b < 256; ++b) everyByte += static_cast<char>(b);
  const std::vector<std::string> ids = {"solid", "", "\\x41", "\\", "a\r\nb", everyByte, std::string(5000, 'k')};
  MakeItems(ids);
  MakeItems({"off"});
  FilterItem::RemoveEnabledItem(UString("off"));
  const std::vector<std::string> enabled = Names(*FilterItem::GetEnabledItemList());

  const std::string text = EnabledState::Write();
  EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return c == '\n' || (c >= 0x20 && c <= 0x7E); }));
  FilterItem::SetEnabledItemList(MakeIdSet({"off"}));
  const EnabledState::RestoreResult result = EnabledState::Restore(text);
  EXPECT_TRUE(result.restored) << result.error;
  EXPECT_EQ(result.error, "");
  EXPECT_TRUE(result.unknownIds.empty());
  EXPECT_EQ(Names(*FilterItem::GetEnabledItemList()), enabled);
}

TEST_F(EnabledStateTest, KnownIdsBecomeTheSetInOneValidatedStepAndUnknownOnesAreReturned) {
  MACH__checking_level = 1;
  UseUi();
  MakeItems({"a", "b", "c"});
  int told = 0;
  const auto count = [](const Change&, void* n) { ++*static_cast<int*>(n); };
  ChangeListener::AddListener(count, &told);
  ui.Clear();
  const auto result = EnabledState::Restore("varnok-enabled-items 1\ngone\nb\na\nzz\\x09\ngone\n");
  ChangeListener::RemoveListener(count, &told);
  EXPECT_TRUE(result.restored);
  EXPECT_EQ(result.unknownIds, (std::vector<std::string>{"gone", "zz\t"}));  // text order, each once
  EXPECT_EQ(Names(*FilterItem::GetEnabledItemList()), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ui.texts, (std::vector<std::string>{varnok_test::messages::kSuccess}));
  EXPECT_EQ(told, 1);
  EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(EnabledStateTest, AnEmptySavedSetDisablesEverything) {
  MakeItems({"a"});
  const auto result = EnabledState::Restore("varnok-enabled-items 1\n");
  EXPECT_TRUE(result.restored);
  EXPECT_TRUE(FilterItem::GetEnabledItemList()->empty());
}

TEST_F(EnabledStateTest, AMalformedTextChangesNothingAndSaysWhy) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::string header = "varnok-enabled-items 1\n";
  const std::vector<Case> cases = {
      {"", "line 1: not a saved enabled state (the first line must be \"varnok-enabled-items 1\")"},
      {"a\nb\n", "line 1: not a saved enabled state (the first line must be \"varnok-enabled-items 1\")"},
      {"varnok-enabled-items\n",
       "line 1: not a saved enabled state (the first line must be \"varnok-enabled-items 1\")"},
      {"varnok-enabled-itemsX 1\n",
       "line 1: not a saved enabled state (the first line must be \"varnok-enabled-items 1\")"},
      {"varnok-enabled-items one\na\n", "line 1: \"one\" is not a version number"},
      {"varnok-enabled-items 1\r\na\r\n", "line 1: \"1\r\" is not a version number"},
      {"varnok-enabled-items 2\na\n", "line 1: version 2 is not known (this library reads version 1)"},
      {"varnok-enabled-items 1", "line 1: the text ends without a line end (cut short?)"},
      {header + "a\nb", "line 3: the text ends without a line end (cut short?)"},
      {header + "a\\q\n", "line 2: \"\\q\" is no escape (only \\\\ and \\x with two hex digits are)"},
      {header + "a\n\\x4\n", "line 3: \"\\x4\" is no escape (only \\\\ and \\x with two hex digits are)"},
      {header + "a\\\n", "line 2: \"\\\" is no escape (only \\\\ and \\x with two hex digits are)"},
      {header + "\\x00\n", "line 2: \\x00 (NUL) cannot be in an id"},
      {header + std::string("a\0b\n", 4), "line 2: byte 0x00 is not text (an id writes it as \\x00)"},
      {header + "b\n\x7F" + "ELF\x02\x01\n", "line 3: byte 0x7F is not text (an id writes it as \\x7F)"},
      {header + "caf\xC3\xA9\n", "line 2: byte 0xC3 is not text (an id writes it as \\xC3)"},
      {header + std::string(EnabledState::kMaxTextSize, 'a') + "\n",
       "the text is 16777240 bytes long; at most 16777216 are read"},
  };
  MakeItems({"a", "b"});
  FilterItem::RemoveEnabledItem(UString("b"));
  MACH__checking_level = 1;
  UseUi();
  int told = 0;
  const auto count = [](const Change&, void* n) { ++*static_cast<int*>(n); };
  ChangeListener::AddListener(count, &told);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    ui.Clear();
    const auto result = EnabledState::Restore(c.text);
    EXPECT_FALSE(result.restored);
    EXPECT_EQ(result.error, c.error);
    EXPECT_TRUE(result.unknownIds.empty());
    EXPECT_EQ(Names(*FilterItem::GetEnabledItemList()), (std::vector<std::string>{"a"}));
    EXPECT_TRUE(ui.calls.empty());  // no validation ran
  }
  ChangeListener::RemoveListener(count, &told);
  EXPECT_EQ(told, 0);
}

TEST_F(EnabledStateTest, ARestoreThatThrowsLeavesTheSetAsItWas) {
  MakeItems({"a", "b"});
  FilterItem::RemoveEnabledItem(UString("b"));
  const std::string text = "varnok-enabled-items 1\nb\n";
  for (std::uint64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    KVR::Memory::CppMemory::FailNthAllocation(n);
    try {
      const auto result = EnabledState::Restore(text);
      KVR::Memory::CppMemory::FailNthAllocation(0);
      EXPECT_TRUE(result.restored);
      EXPECT_EQ(Names(*FilterItem::GetEnabledItemList()), (std::vector<std::string>{"b"}));
      break;
    } catch (const std::bad_alloc&) {
      EXPECT_EQ(Names(*FilterItem::GetEnabledItemList()), (std::vector<std::string>{"a"}));
    }
  }
}

}  // namespace
