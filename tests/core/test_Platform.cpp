// The stand-in platform: strings, counted memory, formatting, assertion
// reports, the UI interface slot, output descriptors and localisation.
#include <cstdlib>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "VarnokTest.h"

namespace {

using KVR::UString;
using KVR::Memory::CppMemory;
using varnok_test::VarnokTest;

using PlatformTest = VarnokTest;

// Counter deltas since construction.
struct MemoryProbe {
  // These three are snapshots taken when the probe is constructed, so where the probe is declared
  // decides what is counted: whatever is allocated before that line is left out of the deltas.
  std::size_t blocks = CppMemory::LiveBlocks();
  std::size_t bytes = CppMemory::LiveBytes();
  std::uint64_t total = CppMemory::TotalAllocations();

  // Each counter is cast to long before the subtraction, so a fall below the snapshot comes out
  // negative (5 blocks now against 7 at the start gives -2) and does not wrap round as an unsigned
  // difference would.
  long Blocks() const { return static_cast<long>(CppMemory::LiveBlocks()) - static_cast<long>(blocks); }
  long Bytes() const { return static_cast<long>(CppMemory::LiveBytes()) - static_cast<long>(bytes); }
  // No cast is needed here: the total counts successful allocations and is not lowered by freeing,
  // so it does not drop below the snapshot.
  std::uint64_t Allocations() const { return CppMemory::TotalAllocations() - total; }
};

// --- UString -------------------------------------------------------------

TEST_F(PlatformTest, StringsUpTo47BytesStayOffTheHeap) {
  struct Row {
    std::size_t size;
    long blocks;
  };
  // The rows close in on the limit from both sides: 47 bytes is the last size with no block, 48
  // the first with one. The block count is for a single string.
  const Row rows[] = {{0, 0}, {1, 0}, {40, 0}, {46, 0}, {47, 0}, {48, 1}, {49, 1}, {200, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE("size " + std::to_string(row.size));
    const std::string text(row.size, 'x');
    MemoryProbe probe;
    {
      UString s(text.c_str());
      EXPECT_EQ(probe.Blocks(), row.blocks);
      EXPECT_EQ(KVR::View(s).size(), row.size);
      EXPECT_EQ(std::string(s.utf8_str()), text);
      UString copy(s);
      // A copy owns its text. At 48 bytes the original and the copy hold one block each, 2 in all;
      // at 47 bytes twice 0 is still 0.
      EXPECT_EQ(probe.Blocks(), 2 * row.blocks);
      EXPECT_EQ(std::string(copy.utf8_str()), text);
    }
    // Both strings are destroyed at the end of the inner scope, while the probe outlives them, so
    // a block that a destructor forgot would show here.
    EXPECT_EQ(probe.Blocks(), 0);
    EXPECT_EQ(probe.Bytes(), 0);
  }
}

TEST_F(PlatformTest, MoveTakesTheTextAndLeavesTheSourceEmpty) {
  // 5 and 47 bytes are held inside the object, 48 and 90 on the heap, so both ways of storing text
  // go through the move constructor and the move assignment.
  for (std::size_t size : {std::size_t{5}, std::size_t{47}, std::size_t{48}, std::size_t{90}}) {
    SCOPED_TRACE("size " + std::to_string(size));
    const std::string text(size, 'm');
    UString source(text.c_str());
    // The probe starts after the source is built; otherwise the source's own block at 48 and 90
    // bytes would count against the move.
    MemoryProbe probe;
    UString moved(std::move(source));
    EXPECT_EQ(probe.Allocations(), 0u) << "a move must not allocate";
    EXPECT_EQ(std::string(moved.utf8_str()), text);
    EXPECT_TRUE(KVR::View(source).empty());  // NOLINT(bugprone-use-after-move)
    EXPECT_STREQ(source.utf8_str(), "");

    // These 59 bytes give the target a heap block of its own, which the move assignment has to
    // replace, whether the incoming text is inline or on the heap.
    UString target("something else entirely, and long enough to sit on the heap");
    target = std::move(moved);
    EXPECT_EQ(std::string(target.utf8_str()), text);
    EXPECT_TRUE(KVR::View(moved).empty());  // NOLINT(bugprone-use-after-move)
    // The source stays usable.
    source = target;
    EXPECT_TRUE(source == target);
  }
}

TEST_F(PlatformTest, SelfAssignmentKeepsTheText) {
  for (std::size_t size : {std::size_t{3}, std::size_t{47}, std::size_t{64}}) {
    SCOPED_TRACE("size " + std::to_string(size));
    const std::string text(size, 's');
    UString s(text.c_str());
    // Assigning through a reference makes both sides the same object without naming the same
    // variable twice, which compilers tend to warn about.
    UString& alias = s;
    s = alias;
    EXPECT_EQ(std::string(s.utf8_str()), text);
    // Moving from another string empties the source, but here source and target are one, so
    // emptying it after taking the text would lose the text.
    s = std::move(alias);
    EXPECT_EQ(std::string(s.utf8_str()), text);
  }
}

TEST_F(PlatformTest, AssignFromOwnTextKeepsTheRightBytes) {
  const std::string longText = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";  // 62 bytes
  struct Row {
    const char* name;
    std::string initial;
    std::size_t offset;  // assign(s.utf8_str() + offset)
  };
  const Row rows[] = {
      {"inline, whole", "short text", 0},
      {"inline, suffix", "short text", 6},
      {"heap, whole", longText, 0},
      {"heap, suffix that stays on the heap", longText, 5},
      {"heap, suffix that fits inline", longText, 30},
      {"heap, empty suffix", longText, longText.size()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    UString s(row.initial.c_str());
    // The argument points into the string's own buffer, so the old bytes must stay readable until
    // they have been copied. The case at offset 30 is the sharpest: 62 - 30 = 32 bytes fit inline,
    // so the heap block is no longer needed while it is still being read from.
    s.assign(s.utf8_str() + row.offset);
    // For the empty suffix the offset equals the length; substr accepts that and returns an empty
    // string, and throws only beyond it.
    EXPECT_EQ(std::string(s.utf8_str()), row.initial.substr(row.offset));
    EXPECT_EQ(KVR::View(s).size(), row.initial.size() - row.offset);
  }
}

TEST_F(PlatformTest, NullTextGivesTheEmptyString) {
  UString s("not empty");
  s.assign(nullptr);
  EXPECT_TRUE(KVR::View(s).empty());
  EXPECT_STREQ(s.utf8_str(), "");
  // The cast picks the constructor that takes text, so a null pointer is tested there as well as
  // in assign.
  EXPECT_TRUE(UString(static_cast<const char*>(nullptr)) == UString());
}

TEST_F(PlatformTest, EqualStringsHashEqualHoweverBuilt) {
  for (std::size_t size : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 47, 48, 100}) {
    std::string text;
    // The formula stays between '!' (33) and 'z' (33 + 89 = 122), so the text has no zero byte
    // that would end c_str() early. At i = 13, for example, 91 % 90 = 1 gives character 34.
    for (std::size_t i = 0; i < size; ++i) text.push_back(static_cast<char>('!' + (i * 7) % 90));
    SCOPED_TRACE("'" + text + "'");
    const UString fromText(text.c_str());
    const UString copy(fromText);
    UString assigned("something different");
    assigned.assign(text.c_str());
    UString moved(UString(text.c_str()));
    EXPECT_TRUE(fromText == copy && fromText == assigned && fromText == moved);
    EXPECT_EQ(fromText.hash_value(), copy.hash_value());
    EXPECT_EQ(fromText.hash_value(), assigned.hash_value());
    EXPECT_EQ(fromText.hash_value(), moved.hash_value());
    EXPECT_EQ(KVR::HashBytes(text.data(), text.size()), fromText.hash_value());
    // Finding a UString key by a string_view needs both halves: the two forms must hash alike, and
    // the equality on the next line must accept the mixed pair.
    EXPECT_EQ(KVR::UStringHasher()(fromText), KVR::UStringHasher()(std::string_view(text)));
    EXPECT_TRUE(KVR::UStringEqual()(fromText, std::string_view(text)));
  }
}

TEST_F(PlatformTest, HashDependsOnEveryByte) {
  // Changing any one byte of ids of every length up to 24 changes the hash.
  for (std::size_t size = 1; size <= 24; ++size) {
    std::string text(size, 'k');
    const std::uint32_t base = KVR::HashBytes(text.data(), text.size());
    for (std::size_t at = 0; at < size; ++at) {
      std::string changed = text;
      // 'k' and 'K' differ in a single bit (0x6B against 0x4B), so a hash that skipped a position,
      // or ignored case, would fail for that byte.
      changed[at] = 'K';
      EXPECT_NE(KVR::HashBytes(changed.data(), changed.size()), base) << "size " << size << ", byte " << at;
    }
    // A trailing byte more is a different id, too.
    EXPECT_NE(KVR::HashBytes((text + 'k').data(), size + 1), base) << "size " << size;
  }
}

TEST_F(PlatformTest, ComparatorOrdersBytesUnsigned) {
  const UString::BytewiseComparator less;
  struct Row {
    const char* smaller;
    const char* larger;
  };
  // Pairs with bytes from 0x80 up would come out reversed if compared as signed char, where 0x80
  // is -128 and sorts below 0x7f. "Z" before "a" (0x5A, 0x61) shows that case is not folded, and
  // "ab" before "abc" that a prefix comes first.
  const Row rows[] = {
      {"B", "Z"},       {"Z", "a"},         {"A", "a"},       {"", "a"},
      {"ab", "abc"},    {"abc", "abd"},     {"\x7f", "\x80"}, {"z", "\xc3\xa9"},
      {"\x80", "\xff"}, {"Zebra", "apple"}, {"a\xff", "b"},   {"same prefix 1", "same prefix 2"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.smaller) + " < " + row.larger);
    const UString a(row.smaller), b(row.larger);
    EXPECT_TRUE(less(a, b));
    EXPECT_FALSE(less(b, a));
    // The stand-in's comparator also orders plain text and views.
    EXPECT_TRUE(less(row.smaller, b));
    EXPECT_FALSE(less(b, row.smaller));
    EXPECT_TRUE(less(a, row.larger));
    EXPECT_FALSE(less(row.larger, a));
    EXPECT_TRUE(less(std::string_view(row.smaller), b));
    EXPECT_TRUE(less(a, std::string_view(row.larger)));
    // Ordered containers need a strict order: a comparator that called a string less than itself
    // would break their lookups and inserts.
    EXPECT_FALSE(less(a, a));
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a != b);
  }
  EXPECT_FALSE(less(UString("same"), UString("same")));
  EXPECT_TRUE(UString("same") == UString("same"));
}

// --- CppMemory -------------------------------------------------------------

TEST_F(PlatformTest, CountersFollowAllocateAndFree) {
  MemoryProbe probe;
  void* a = CppMemory::allocate(10);
  void* b = CppMemory::allocate(100, 7);
  void* zero = CppMemory::allocate(0);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_NE(zero, nullptr);
  EXPECT_EQ(probe.Blocks(), 3);
  // 10 + 100 + 0: the byte counter adds the sizes asked for, without overhead or rounding. The
  // empty request adds no bytes but still counts as a block and gets a pointer that has to be
  // freed.
  EXPECT_EQ(probe.Bytes(), 110);
  EXPECT_EQ(probe.Allocations(), 3u);
  // Both blocks are filled to their last byte, so the counts checked after the frees also show
  // that a caller's data does not disturb the record of sizes.
  std::memset(a, 0xAB, 10);
  std::memset(b, 0xCD, 100);

  CppMemory::free(a);
  EXPECT_EQ(probe.Blocks(), 2);
  // The caller passes no size to free, so the 10 bytes taken off come from what the allocator
  // itself remembers about the block.
  EXPECT_EQ(probe.Bytes(), 100);
  CppMemory::free(b, 7);
  CppMemory::free(zero);
  CppMemory::free(nullptr);
  CppMemory::free(nullptr, 3);
  EXPECT_EQ(probe.Blocks(), 0);
  EXPECT_EQ(probe.Bytes(), 0);
  EXPECT_EQ(probe.Allocations(), 3u) << "freeing is not an allocation";
}

// LastHint follows the hinted calls only, those that fail or free nothing
// included.
TEST_F(PlatformTest, LastHintIsTheHintOfTheLastHintedCall) {
  const auto LastHint = &KVR::Memory::CppMemory::LastHint;
  void* p = CppMemory::allocate(8, 41);
  EXPECT_EQ(LastHint(), 41);
  CppMemory::free(CppMemory::allocate(8));
  EXPECT_EQ(LastHint(), 41) << "the forms without a hint leave it";
  CppMemory::free(p, -42);
  EXPECT_EQ(LastHint(), -42);
  CppMemory::free(nullptr, 43);
  EXPECT_EQ(LastHint(), 43);
  CppMemory::FailNthAllocation(1);
  // The hint is recorded although the call throws, so after a failed allocation LastHint still
  // tells which call it was.
  EXPECT_THROW(CppMemory::allocate(8, 44), std::bad_alloc);
  EXPECT_EQ(LastHint(), 44);
}

TEST_F(PlatformTest, FailNthAllocationFailsExactlyThatOneOnce) {
  for (std::uint64_t n : {1u, 2u, 5u}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    CppMemory::FailNthAllocation(n);
    MemoryProbe probe;
    // These standard vectors do not allocate through CppMemory, so their growth neither uses up
    // the armed countdown nor shows in the probe.
    std::vector<void*> blocks;
    std::vector<std::uint64_t> failed;
    for (std::uint64_t i = 1; i <= 8; ++i) {
      try {
        blocks.push_back(CppMemory::allocate(8));
      } catch (const std::bad_alloc&) {
        failed.push_back(i);
      }
    }
    // With n = 5, tries 1 to 4 succeed, the fifth throws and 6 to 8 succeed again, leaving 7
    // blocks. The braces build a list holding the one value n, not a vector of n zeros.
    EXPECT_EQ(failed, std::vector<std::uint64_t>{n});
    EXPECT_EQ(probe.Blocks(), 7);
    EXPECT_EQ(probe.Allocations(), 7u) << "the failed allocation is not counted";
    for (void* p : blocks) CppMemory::free(p);
  }
}

TEST_F(PlatformTest, FailNthAllocationZeroCancels) {
  CppMemory::FailNthAllocation(2);
  CppMemory::FailNthAllocation(0);
  void* a = CppMemory::allocate(1);
  void* b = nullptr;
  // This is the second allocation since the failure was armed, the one that would throw had the
  // zero not cancelled it.
  EXPECT_NO_THROW(b = CppMemory::allocate(1));
  CppMemory::free(a);
  CppMemory::free(b);

  // A later call replaces an armed failure.
  CppMemory::FailNthAllocation(1);
  CppMemory::FailNthAllocation(2);
  void* c = nullptr;
  // The later call replaces the countdown and does not add to it: this first allocation would
  // throw if the 1 were still armed, and the next one throws because of the 2.
  EXPECT_NO_THROW(c = CppMemory::allocate(1));
  EXPECT_THROW(CppMemory::allocate(1), std::bad_alloc);
  CppMemory::free(c);
}

TEST_F(PlatformTest, ContainersAllocateThroughCppMemory) {
  MemoryProbe probe;
  {
    KVR::vector<int> numbers(100, 1);
    EXPECT_EQ(probe.Blocks(), 1);
    // At least, not exactly: a vector may reserve more room than its elements need.
    EXPECT_GE(probe.Bytes(), static_cast<long>(100 * sizeof(int)));
    KVR::SEL::UStringSet ids{"a", "b", "c"};
    // One block for the vector and one for each of the three set elements; the one-byte ids fit
    // inside their strings and add none.
    EXPECT_EQ(probe.Blocks(), 4);
  }
  EXPECT_EQ(probe.Blocks(), 0);
  EXPECT_GE(probe.Allocations(), 4u);

  CppMemory::FailNthAllocation(1);
  EXPECT_THROW({ KVR::vector<int> failing(4); }, std::bad_alloc);
}

// --- Formatting and assertion reports ------------------------------------

TEST_F(PlatformTest, SprintfFormatsIntoCountedMemory) {
  MemoryProbe probe;
  char* text = SM_sprintf("%s-%d-%05.1f", "id", 42, 3.14159);
  ASSERT_NE(text, nullptr);
  // %05.1f rounds to one decimal, 3.1, and pads with zeros to a width of five, hence 003.1.
  EXPECT_STREQ(text, "id-42-003.1");
  EXPECT_EQ(probe.Blocks(), 1);
  SM_free(text);
  EXPECT_EQ(probe.Blocks(), 0);

  // The result is 5002 characters long, so the buffer has to be sized from the formatted text; a
  // cut at some fixed length would fail the comparison.
  const std::string big(5000, 'q');
  char* long_text = SM_sprintf("[%s]", big.c_str());
  EXPECT_EQ(std::string(long_text), "[" + big + "]");
  SM_free(long_text);

  char* empty = SM_sprintf("%s", "");
  EXPECT_STREQ(empty, "");
  SM_free(empty);
  SM_free(nullptr);
  EXPECT_EQ(probe.Blocks(), 0);
}

TEST_F(PlatformTest, AssertionReachesInstalledHandlerFormatted) {
  ERROR_assertion_failed("some/file.cpp", 17, "%s at %d", "broken", 3);
  // ASSERT rather than EXPECT, since the lines below index the report and must not run when the
  // list is empty.
  ASSERT_EQ(asserts.reports.size(), 1u);
  EXPECT_EQ(asserts.reports[0].file, "some/file.cpp");
  EXPECT_EQ(asserts.reports[0].line, 17);
  EXPECT_EQ(asserts.reports[0].message, "broken at 3");

  // Arguments are not formats.
  ERROR_assertion_failed("f", 1, "%s", "%s%n%d");
  ASSERT_EQ(asserts.reports.size(), 2u);
  // If the finished message were used as a format again, %n would write through an argument that
  // nobody passed.
  EXPECT_EQ(asserts.reports[1].message, "%s%n%d");
}

TEST_F(PlatformTest, SetAssertionHandlerReturnsThePrevious) {
  std::vector<std::string> first, second;
  auto firstHandler = [&](const char*, int, const char* m) { first.emplace_back(m); };
  auto secondHandler = [&](const char*, int, const char* m) { second.emplace_back(m); };

  // This takes the fixture's own recorder out and keeps it. Until it is put back at the end,
  // asserts.reports receives nothing, and the handlers installed meanwhile refer to local vectors,
  // so they must not stay installed after the test returns.
  KVR::System::AssertionHandler recorder = KVR::System::SetAssertionHandler(firstHandler);
  ASSERT_TRUE(recorder);
  KVR::System::AssertionHandler previous = KVR::System::SetAssertionHandler(secondHandler);
  ERROR_assertion_failed("f", 1, "%s", "to second");
  ASSERT_TRUE(previous);
  previous("f", 2, "through the returned handler");
  EXPECT_EQ(first, std::vector<std::string>{"through the returned handler"});
  EXPECT_EQ(second, std::vector<std::string>{"to second"});

  // An empty handler restores the default, which writes to stderr.
  previous = KVR::System::SetAssertionHandler(nullptr);
  ASSERT_TRUE(previous);
  previous("f", 3, "to second again");
  // The returned handler still works after it has been uninstalled: its second message lands in
  // the same vector.
  EXPECT_EQ(second.size(), 2u);
  ::testing::internal::CaptureStderr();
  ERROR_assertion_failed("dir/x.cpp", 99, "%s", "by default");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "dir/x.cpp:99: by default\n");

  KVR::System::SetAssertionHandler(std::move(recorder));
  ERROR_assertion_failed("f", 4, "%s", "recorded again");
  // Exactly one report: the recorder is back in place and saw none of the messages sent while it
  // was out.
  ASSERT_EQ(asserts.reports.size(), 1u);
  EXPECT_EQ(asserts.reports[0].message, "recorded again");
}

// --- UI interface and output descriptors -----------------------------------

TEST_F(PlatformTest, SetILibRzuiReturnsThePreviousInterface) {
  varnok_test::RecordingUi a, b;
  EXPECT_EQ(KVR::System::GetILibRzui(false), nullptr);  // the fixture installs none
  EXPECT_EQ(KVR::System::SetILibRzui(&a), nullptr);
  EXPECT_EQ(KVR::System::GetILibRzui(false), &a);
  EXPECT_EQ(KVR::System::GetILibRzui(true), &a);
  EXPECT_EQ(KVR::System::SetILibRzui(&b), &a);
  EXPECT_EQ(KVR::System::GetILibRzui(false), &b);
  // Clearing the slot here matters beyond the check: a and b are locals, and the slot would
  // otherwise keep a pointer to a destroyed object.
  EXPECT_EQ(KVR::System::SetILibRzui(nullptr), &b);
  EXPECT_EQ(KVR::System::GetILibRzui(true), nullptr);
}

TEST_F(PlatformTest, OutputDescriptorReleasesItsStorage) {
  using KVR::System::OutputDescriptor;
  // A descriptor owns its storage, and two copies would both free the same block, so copying is
  // ruled out at compile time.
  static_assert(!std::is_copy_constructible_v<OutputDescriptor>);
  static_assert(!std::is_copy_assignable_v<OutputDescriptor>);
  static_assert(std::is_nothrow_move_constructible_v<OutputDescriptor>);

  MemoryProbe probe;
  {
    // Nothing here frees the 16 bytes; the descriptor's destructor has to, which the block count
    // after the scope confirms.
    OutputDescriptor d(1, 33, CppMemory::allocate(16));
    EXPECT_EQ(d.kind(), 1);
    EXPECT_EQ(d.channel(), 33);
    EXPECT_NE(d.storage(), nullptr);
    OutputDescriptor none(2, 5);
    EXPECT_EQ(none.storage(), nullptr);
  }
  EXPECT_EQ(probe.Blocks(), 0);

  {
    OutputDescriptor source(1, 33, CppMemory::allocate(16));
    // The address is noted before the move, because the source gives it up; comparing against it
    // later shows that one block travelled through both moves without being reallocated.
    void* storage = source.storage();
    OutputDescriptor moved(std::move(source));
    EXPECT_EQ(moved.storage(), storage);
    EXPECT_EQ(source.storage(), nullptr);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(probe.Blocks(), 1);

    OutputDescriptor target(7, 8, CppMemory::allocate(32));
    EXPECT_EQ(probe.Blocks(), 2);
    target = std::move(moved);  // frees the target's own storage
    EXPECT_EQ(probe.Blocks(), 1);
    EXPECT_EQ(target.storage(), storage);
    EXPECT_EQ(target.kind(), 1);
    EXPECT_EQ(target.channel(), 33);
  }
  // Three descriptors are destroyed but one block is left to free, so those that were moved from
  // must release nothing.
  EXPECT_EQ(probe.Blocks(), 0);
  EXPECT_EQ(probe.Bytes(), 0);
}

// --- Localisation ----------------------------------------------------------

TEST_F(PlatformTest, LibraryIsRegisteredWithLocalisationAfterLoad) {
  EXPECT_TRUE(KVR::System::L10N::IsLibraryRegistered("libvarnok"));
  EXPECT_FALSE(KVR::System::L10N::IsLibraryRegistered("libvarnok_other"));
  EXPECT_FALSE(KVR::System::L10N::IsLibraryRegistered(""));
  EXPECT_FALSE(KVR::System::L10N::IsLibraryRegistered(nullptr));

  // Constructing the registrant is what registers the name, and the object stays in scope while
  // the lookup is checked.
  KVR::System::L10N::LibraryRegistrant other("libplatform_test_module");
  EXPECT_TRUE(KVR::System::L10N::IsLibraryRegistered("libplatform_test_module"));
}

}  // namespace
