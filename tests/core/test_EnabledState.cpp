// The enabled set as text: the written form, the round trip, and texts that
// are refused.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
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

// Adds to the common fixture the ownership of the items a test registers. They stay registered
// until TearDown.
class EnabledStateTest : public varnok_test::VarnokTest {
 protected:
  // Registers an item for each id (all enabled, as construction leaves them).
  void MakeItems(const std::vector<std::string>& ids) {
    // May be called more than once in a test: later items join the earlier ones, and constructing
    // an item is enough to register and enable it.
    for (const std::string& id : ids) m_items.emplace_back(new FilterItem(id.c_str(), "text"));
  }
  void TearDown() override {
    // The items go before the base class tears down. Left to the destructor of the fixture, they
    // would outlive that step.
    m_items.clear();
    VarnokTest::TearDown();
  }

 private:
  std::vector<std::unique_ptr<FilterItem>> m_items;
};

TEST_F(EnabledStateTest, WritesAHeaderAndOneEscapedIdPerLine) {
  // The ids cover the cases of the written form: a doubled backslash, a line end and bytes above
  // ASCII as \x escapes, and the empty id, which becomes an empty line. "plain" is disabled and
  // must not appear. The lines come out sorted, not in the order of registration.
  MakeItems({"plain", "back\\slash", "line\nend", "", "caf\xC3\xA9"});
  FilterItem::RemoveEnabledItem(UString("plain"));
  // The 60 bytes are the header line with 23, the empty id's line with 1, and three lines of 12
  // each, line ends included: 23 + 1 + 36.
  EXPECT_EQ(EnabledState::Write(),
            "varnok-enabled-items 2\n"
            "\n"
            "back\\\\slash\n"
            "caf\\xC3\\xA9\n"
            "line\\x0Aend\n"
            "\\end 4 60\n");  // 4 id lines, 60 bytes before this line
}

TEST_F(EnabledStateTest, EveryByteButNulSurvivesTheRoundTrip) {
  std::string everyByte;
  // Starts at 1 because an id is passed as a C string and would end at a NUL.
  for (int b = 1; b < 256; ++b) everyByte += static_cast<char>(b);
  // The third id is the four characters \x41, which look like an escape. Its backslash has to be
  // doubled in the text, or it would come back as "A".
  const std::vector<std::string> ids = {"solid", "", "\\x41", "\\", "a\r\nb", everyByte, std::string(5000, 'k')};
  MakeItems(ids);
  MakeItems({"off"});
  FilterItem::RemoveEnabledItem(UString("off"));
  const std::vector<std::string> enabled = Names(*FilterItem::GetEnabledItemList());

  const std::string text = EnabledState::Write();
  // The text is printable ASCII and line feeds, nothing else. A byte above 0x7F fails this check
  // whether char is signed (it is negative) or unsigned (it is too large).
  EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return c == '\n' || (c >= 0x20 && c <= 0x7E); }));
  // Puts an unrelated set in place, so the comparison at the end can succeed only if Restore
  // brought the ids back.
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
  // Has no capture and so converts to a plain function pointer; the counter travels as the void
  // pointer. RemoveListener is given the same pair as AddListener.
  const auto count = [](const Change&, void* n) { ++*static_cast<int*>(n); };
  ChangeListener::AddListener(count, &told);
  ui.Clear();
  // Version 1 has no end line. The escape \x09 is decoded before the lookup, so the unknown id is
  // handed back with a real tab. "gone" occurs twice and is returned once, and "c", which the text
  // does not name, ends up disabled.
  const auto result = EnabledState::Restore("varnok-enabled-items 1\ngone\nb\na\nzz\\x09\ngone\n");
  // The listener holds the address of a local variable, so it must be removed before the test
  // returns.
  ChangeListener::RemoveListener(count, &told);
  EXPECT_TRUE(result.restored);
  EXPECT_EQ(result.unknownIds, (std::vector<std::string>{"gone", "zz\t"}));  // text order, each once
  EXPECT_EQ(Names(*FilterItem::GetEnabledItemList()), (std::vector<std::string>{"a", "b"}));
  // One success line and one notification for two known ids: the set is installed as a whole and
  // not id by id.
  EXPECT_EQ(ui.texts, (std::vector<std::string>{varnok_test::messages::kSuccess}));
  EXPECT_EQ(told, 1);
  EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(EnabledStateTest, AnEmptySavedSetDisablesEverything) {
  MakeItems({"a"});
  // The version 2 text counts 0 ids and the 23 bytes of its header line. A saved set without ids
  // is a valid text and not an error, so "a" must be switched off.
  for (const std::string text : {"varnok-enabled-items 1\n", "varnok-enabled-items 2\n\\end 0 23\n"}) {
    SCOPED_TRACE(text);
    FilterItem::SetEnabledItemList(MakeIdSet({"a"}));
    const auto result = EnabledState::Restore(text);
    EXPECT_TRUE(result.restored) << result.error;
    EXPECT_TRUE(FilterItem::GetEnabledItemList()->empty());
  }
}

TEST_F(EnabledStateTest, LineEndsThatBecameCrLfAreRead) {
  MakeItems({"a", "b", "long id with a \r in it", "off"});
  FilterItem::RemoveEnabledItem(UString("off"));
  const std::string written = EnabledState::Write();
  std::string crlf;
  std::string mixed;  // every other line end
  for (const char c : written) {
    if (c == '\n') {
      crlf += '\r';
      // The count is of the line ends copied so far, so the first, third and fifth get a carriage
      // return and the others do not.
      if (std::count(mixed.begin(), mixed.end(), '\n') % 2 == 0) mixed += '\r';
    }
    crlf += c;
    mixed += c;
  }
  // The end line keeps the byte count of the original: 53 for the header (23), "a" and "b" (2
  // each) and the long id (26). With the added carriage returns crlf has 57 bytes there, so they
  // must not be counted. The carriage return inside the long id is written as \x0D and cannot be
  // taken for part of a line end.
  const std::vector<std::string> texts = {crlf, mixed, "varnok-enabled-items 1\r\na\r\nb\r\n"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    FilterItem::SetEnabledItemList(MakeIdSet({"off"}));
    const auto result = EnabledState::Restore(text);
    EXPECT_TRUE(result.restored) << result.error;
    EXPECT_TRUE(result.unknownIds.empty());
    // The third text is the handwritten version 1 one, which names just two of the ids.
    EXPECT_EQ(Names(*FilterItem::GetEnabledItemList()),
              text == texts.back() ? (std::vector<std::string>{"a", "b"})
                                   : (std::vector<std::string>{"a", "b", "long id with a \r in it"}));
  }
}

TEST_F(EnabledStateTest, AWrittenTextCutAnywhereIsRefused) {
  MakeItems({"a", "bb", "", "ccc\n"});
  const std::string text = EnabledState::Write();
  // Registered after the text was written, so the text does not name it. A set of "off" alone then
  // proves that a refused text left the set untouched.
  MakeItems({"off"});
  FilterItem::SetEnabledItemList(MakeIdSet({"off"}));
  // Runs from the empty text to the one that lacks just its last line feed. Cuts right after a
  // complete id line are the critical ones: what remains looks like a smaller set, and only the
  // missing end line gives it away.
  for (std::size_t size = 0; size < text.size(); ++size) {
    SCOPED_TRACE(text.substr(0, size));
    const auto result = EnabledState::Restore(std::string_view(text).substr(0, size));
    EXPECT_FALSE(result.restored);
    EXPECT_EQ(result.error.compare(0, 5, "line "), 0) << result.error;
    EXPECT_EQ(Names(*FilterItem::GetEnabledItemList()), (std::vector<std::string>{"off"}));
  }
  // The full text is the counterpart: it must be accepted, or the refusals above would prove
  // nothing.
  EXPECT_TRUE(EnabledState::Restore(text).restored);
}

TEST_F(EnabledStateTest, AMalformedTextChangesNothingAndSaysWhy) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::string v1 = "varnok-enabled-items 1\n";
  const std::string v2 = "varnok-enabled-items 2\n";  // 23 bytes
  const std::string notOurs =
      "line 1: not a saved enabled state (the first line must be \"varnok-enabled-items\" and a version)";
  // Begins with the closing quote, because each case puts the offending characters in front of it.
  const std::string noEscape = "\" is no escape (only \\\\ and \\x with two hex digits are)";
  const std::string notAnEndLine = "\" is not an end line (\"\\end\", the count of ids, the count of bytes)";
  // Most version 2 cases start with v2 + "a\n", which is 1 id in 23 + 2 = 25 bytes, so "\end 1 25"
  // is the correct end line and each case departs from it in one point. A single carriage return
  // before a line feed belongs to the line end; a second one, or one without a line feed, stays in
  // the line and is refused. The last text has 23 + 67108864 + 1 = 67108888 bytes and is refused
  // for its size before its lines are looked at.
  const std::vector<Case> cases = {
      {"", notOurs},
      {"a\nb\n", notOurs},
      {"varnok-enabled-items\n", notOurs},
      {"varnok-enabled-itemsX 1\n", notOurs},
      {"varnok-enabled-items one\na\n", "line 1: \"one\" is not a version number"},
      {"varnok-enabled-items 1\r\r\na\n", "line 1: \"1\r\" is not a version number"},
      {"varnok-enabled-items 3\na\n", "line 1: version 3 is not known (this library reads versions 1 and 2)"},
      {"varnok-enabled-items 0\n", "line 1: version 0 is not known (this library reads versions 1 and 2)"},
      {"varnok-enabled-items 1", "line 1: the text ends without a line end (cut short?)"},
      {"varnok-enabled-items 2\r", "line 1: \"2\r\" is not a version number"},
      {v1 + "a\nb", "line 3: the text ends without a line end (cut short?)"},
      {v1 + "a\\q\n", "line 2: \"\\q" + noEscape},
      {v1 + "a\n\\x4\n", "line 3: \"\\x4" + noEscape},
      {v1 + "a\\\n", "line 2: \"\\" + noEscape},
      {v1 + "\\x00\n", "line 2: \\x00 (NUL) cannot be in an id"},
      {v1 + std::string("a\0b\n", 4), "line 2: byte 0x00 is not text (an id writes it as \\x00)"},
      {v1 + "b\n\x7F" + "ELF\x02\x01\n", "line 3: byte 0x7F is not text (an id writes it as \\x7F)"},
      {v1 + "caf\xC3\xA9\n", "line 2: byte 0xC3 is not text (an id writes it as \\xC3)"},
      {v1 + "a\rb\n", "line 2: byte 0x0D is not text (an id writes it as \\x0D)"},
      {v1 + "a\r\r\n", "line 2: byte 0x0D is not text (an id writes it as \\x0D)"},
      {v1 + "\\end 0 23\n", "line 2: \"\\end" + noEscape},  // version 1 has no end line
      // Version 2: the end line, its counts, and nothing after it.
      {v2, "line 2: the text ends without its end line (cut short?)"},
      {v2 + "a\nb\n", "line 4: the text ends without its end line (cut short?)"},
      {v2 + "a\n\\end 1 25", "line 3: the text ends without a line end (cut short?)"},
      {v2 + "a\n\\end 2 25\n", "line 3: the end line counts 2 ids in 25 bytes; the text before it has 1 in 25"},
      {v2 + "a\n\\end 1 24\n", "line 3: the end line counts 1 ids in 24 bytes; the text before it has 1 in 25"},
      {v2 + "a\n\\end 1 25\nb\n", "line 4: there is text after the end line"},
      {v2 + "a\n\\end 1 25\n\n", "line 4: there is text after the end line"},
      {v2 + "a\n\\end 1 25\n\\end 1 25\n", "line 4: there is text after the end line"},
      {v2 + "a\n\\end 1\n", "line 3: \"\\end 1" + notAnEndLine},
      {v2 + "a\n\\end 1 25 \n", "line 3: \"\\end 1 25 " + notAnEndLine},
      {v2 + "a\n\\end  1 25\n", "line 3: \"\\end  1 25" + notAnEndLine},
      {v2 + "a\n\\end -1 25\n", "line 3: \"\\end -1 25" + notAnEndLine},
      {v2 + "a\n\\end 1 99999999999999999999999\n", "line 3: \"\\end 1 99999999999999999999999" + notAnEndLine},
      {v2 + "a\n\\endx\n", "line 3: \"\\endx" + notAnEndLine},
      {v2 + "\\e\n\\end 1 26\n", "line 2: \"\\e" + noEscape},
      {v2 + std::string(EnabledState::kMaxTextSize, 'a') + "\n",
       "line 1: the text is 67108888 bytes long; at most 67108864 are read"},
  };
  MakeItems({"a", "b"});
  // Leaves {"a"} enabled, a set that several of the texts would change if their valid lines were
  // applied before the error was found. It is done before the listener is added, so it is not
  // counted.
  FilterItem::RemoveEnabledItem(UString("b"));
  MACH__checking_level = 1;
  UseUi();
  int told = 0;
  const auto count = [](const Change&, void* n) { ++*static_cast<int*>(n); };
  ChangeListener::AddListener(count, &told);
  for (const Case& c : cases) {
    // Shortened because the last case is a text of more than 67 million characters.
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
  // Checked once for all cases together: no refused text may have told a listener of a change.
  EXPECT_EQ(told, 0);
}

// A text that Write returns is one that Restore reads: a text one byte over
// kMaxTextSize is not written, and Write throws before it builds anything.
// The id is of bytes written "\xFF", a quarter of the text's size.
TEST_F(EnabledStateTest, WriteThrowsRatherThanMakeATextRestoreRefuses) {
  // The size of the text of one id, from the escaped id's size: the header
  // line, the id's line, and the end line with the bytes before it.
  const auto textSize = [](std::size_t escaped) {
    // The header line, the escaped id and its line end. For 10 escaped characters that is 23 + 10
    // + 1 = 34, and the end line "\end 1 34" with its line feed adds 10 more, 44 in total.
    const std::size_t before = std::string("varnok-enabled-items 2\n").size() + escaped + 1;
    return before + ("\\end 1 " + std::to_string(before) + "\n").size();
  };
  FilterItem::SetEnabledItemList(KVR::SEL::UStringSet{UString("ab\xFF\xFF")});
  // Checks the formula against a real text before the test relies on it. The id is 2 plain letters
  // and 2 bytes that take 4 characters each, 10 when escaped.
  ASSERT_EQ(EnabledState::Write().size(), textSize(10));

  // Header, line ends and end line add 40 bytes at this size, so the search starts 24 bytes under
  // the limit and stops at the first size above it.
  std::size_t escaped = EnabledState::kMaxTextSize - 64;
  while (textSize(escaped) <= EnabledState::kMaxTextSize) ++escaped;
  ASSERT_EQ(textSize(escaped), EnabledState::kMaxTextSize + 1);
  // Builds an id whose escaped form has exactly that length: a quarter as many \xFF bytes, and the
  // remainder as plain letters that are written as they are.
  const std::string id = std::string(escaped % 4, 'a') + std::string(escaped / 4, '\xFF');
  const KVR::SEL::UStringSet enabled{UString(id.c_str())};
  FilterItem::SetEnabledItemList(enabled);
  const std::size_t live = KVR::Memory::CppMemory::LiveBlocks();
  EXPECT_THROW(EnabledState::Write(), std::length_error);
  EXPECT_TRUE(*FilterItem::GetEnabledItemList() == enabled);
  EXPECT_EQ(KVR::Memory::CppMemory::LiveBlocks(), live);
  // The enabled set is shared by the tests, so this very large id is not left in it.
  FilterItem::DisableAllItems();
}

// Every allocation of Restore and Write, in turn, fails: each failure throws
// std::bad_alloc and leaves the enabled set and the counted memory as they
// were; the failures reach Restore's own containers, not only the set it
// installs.
TEST_F(EnabledStateTest, RunningOutOfMemoryLeavesEverythingAsItWas) {
  using KVR::Memory::CppMemory;
  MACH__checking_level = 1;
  UseUi();
  const std::string longKnown(60, 'k');
  MakeItems({"a", "b", longKnown});
  // Leaves out "a", the id that is enabled before each attempt, so the set before and the set
  // after a Restore cannot be mistaken for each other.
  const std::vector<std::string> target = {"b", longKnown};
  const std::vector<std::string> unknown = {std::string(50, 'u'), "gone with a long enough name"};
  const std::string lines =
      "varnok-enabled-items 2\nb\n" + unknown[0] + "\n" + longKnown + "\n" + unknown[1] + "\n" + unknown[0] + "\n";
  // Five id lines, since the repeated unknown id counts each time it is written, although Restore
  // returns it once.
  const std::string text = lines + "\\end 5 " + std::to_string(lines.size()) + "\n";
  const auto before = [] { FilterItem::SetEnabledItemList(MakeIdSet({"a"})); };
  before();
  ASSERT_TRUE(EnabledState::Restore(text).restored);  // the registries reach their size

  // What putting the known ids into a set and installing it takes alone.
  before();
  // Counts the allocations of this step alone. The loop below must see more failures than this, or
  // the parsing was never hit.
  std::uint64_t start = CppMemory::TotalAllocations();
  KVR::SEL::UStringSet known;
  for (const std::string& id : target) known.emplace(id.c_str());
  FilterItem::SetEnabledItemList(std::move(known));
  const std::uint64_t installing = CppMemory::TotalAllocations() - start;

  std::uint64_t failures = 0;
  // No upper bound is needed: n grows until it lies beyond the last allocation, and then the call
  // succeeds and the loop ends. If Restore made 3 allocations, n = 1 to 3 would throw and n = 4
  // would go through.
  for (std::uint64_t n = 1;; ++n) {
    SCOPED_TRACE("Restore, failing allocation " + std::to_string(n));
    // Goes back to {"a"} before the failure is armed, so that the allocations of this step are
    // neither counted nor made to fail.
    before();
    const std::size_t live = CppMemory::LiveBlocks();
    CppMemory::FailNthAllocation(n);
    try {
      const auto result = EnabledState::Restore(text);
      // Switched off before the checks, which may allocate as well.
      CppMemory::FailNthAllocation(0);
      EXPECT_TRUE(result.restored) << result.error;
      EXPECT_EQ(result.unknownIds, unknown);
      EXPECT_EQ(Names(*FilterItem::GetEnabledItemList()), target);
      break;
    } catch (const std::bad_alloc&) {
      CppMemory::FailNthAllocation(0);
      ++failures;
      EXPECT_EQ(Names(*FilterItem::GetEnabledItemList()), std::vector<std::string>{"a"});
      // The catch runs after the containers local to Restore have been unwound, so a difference
      // here is a block that was left behind.
      EXPECT_EQ(CppMemory::LiveBlocks(), live);
    }
    // Once a check has failed, further rounds would only repeat it, or never reach a success that
    // ends the loop.
    if (HasFailure()) break;
  }
  EXPECT_GT(failures, installing) << "no allocation of the parse itself failed";

  // The reference text, written with no failure armed; the attempt that gets through must produce
  // the same.
  const std::string written = EnabledState::Write();
  for (std::uint64_t n = 1;; ++n) {
    SCOPED_TRACE("Write, failing allocation " + std::to_string(n));
    const std::size_t live = CppMemory::LiveBlocks();
    CppMemory::FailNthAllocation(n);
    try {
      const std::string again = EnabledState::Write();
      CppMemory::FailNthAllocation(0);
      EXPECT_EQ(again, written);
      break;
    } catch (const std::bad_alloc&) {
      CppMemory::FailNthAllocation(0);
      EXPECT_EQ(CppMemory::LiveBlocks(), live);
    }
    // Reached after a failed Write. Writing only reads the enabled set, so the set is not put back
    // between rounds and must still be the target.
    EXPECT_EQ(Names(*FilterItem::GetEnabledItemList()), target);
    if (HasFailure()) break;
  }
  FilterItem::DisableAllItems();
}

}  // namespace
