// The represented-in-part answers and the cache-clearing functions.
//
// The set of cache-clearing functions only grows, and every test in this
// binary shares it: each test uses functions of its own, records calls in one
// log, and looks only at the entries of its own functions. Which function has
// the lower address is found at run time.
#include "VarnokTest.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using KVR::SEL::FilterElement;
using KVR::SEL::FilterGroup;
using KVR::SEL::ObjectClassFE;

using CacheFn = void (*)();

std::vector<int> g_log;  // the numbers of the functions called, in order
int g_thrower = 0;       // the function that throws when called, or 0
int g_registrar = 0;     // the function that registers g_toRegister, or 0
std::vector<CacheFn> g_toRegister;

struct HookFailure {
  int hook;
};

template <int N>
void Hook() {
  g_log.push_back(N);
  if (g_registrar == N) {
    for (const CacheFn fn : g_toRegister) ObjectClassFE::RegisterClearRepInPartCacheFn(fn);
  }
  if (g_thrower == N) throw HookFailure{N};
}

struct HookRef {
  int number;
  CacheFn fn;
};

// The hooks in ascending order of address.
std::vector<HookRef> ByAddress(std::vector<HookRef> hooks) {
  std::sort(hooks.begin(), hooks.end(), [](const HookRef& a, const HookRef& b) {
    return reinterpret_cast<std::uintptr_t>(a.fn) < reinterpret_cast<std::uintptr_t>(b.fn);
  });
  return hooks;
}

std::vector<int> Numbers(const std::vector<HookRef>& hooks) {
  std::vector<int> out;
  for (const HookRef& h : hooks) out.push_back(h.number);
  return out;
}

// The entries of the log that belong to `hooks`, in order.
std::vector<int> CallsOf(const std::vector<HookRef>& hooks) {
  std::vector<int> out;
  for (const int n : g_log) {
    if (std::any_of(hooks.begin(), hooks.end(), [n](const HookRef& h) { return h.number == n; })) out.push_back(n);
  }
  return out;
}

class CacheHooksTest : public varnok_test::ObjectModelTest {
 protected:
  void SetUp() override {
    ObjectModelTest::SetUp();
    Disarm();
  }
  void TearDown() override {
    Disarm();  // so that the functions left in the set stay harmless
    ObjectModelTest::TearDown();
  }
  static void Disarm() {
    g_log.clear();
    g_thrower = 0;
    g_registrar = 0;
    g_toRegister.clear();
  }
};

using varnok_test::PlainElement;

TEST_F(CacheHooksTest, OnlyObjectClassElementsAreRepresentedInPart) {
  AllowRegistryGrowth();  // class 7 gets its entry
  varnok_test::TestModel model;
  const int objectHandle = model.Object(model.Class(5));
  const int other = model.Class(7);
  ASSERT_TRUE(model.Build()) << model.Why();
  const ObjectTag object = model.Tag(objectHandle);
  PlainElement plain("Plain");
  FilterGroup group("Group", "Plain");
  ObjectClassFE empty("Empty");
  ObjectClassFE holding("Holding", model.ClassNumber(other));
  struct Case {
    const char* name;
    FilterElement* element;
    bool expected;
  };
  const Case cases[] = {
      {"FilterElement", &plain, false},
      {"FilterGroup", &group, false},
      {"ObjectClassFE without classes", &empty, true},
      {"ObjectClassFE of another class", &holding, true},
  };
  for (const Case& c : cases) {
    for (const ObjectTag tag : {ObjectTag{0}, object, object + 1000, ObjectTag{0xFFFFFFFFu}}) {
      SCOPED_TRACE(testing::Message() << c.name << ", tag " << tag);
      EXPECT_EQ(c.element->IsRepresentedInPart(tag), c.expected);
    }
  }
}

TEST_F(CacheHooksTest, NullFunctionIsRefused) {
  const std::size_t liveBefore = KVR::Memory::CppMemory::LiveBlocks();
  ObjectClassFE::RegisterClearRepInPartCacheFn(nullptr);
  EXPECT_EQ(KVR::Memory::CppMemory::LiveBlocks(), liveBefore);
  ObjectClassFE::ClearAllRepresentedPartCache();  // would call through null
}

TEST_F(CacheHooksTest, FunctionRegisteredTwiceIsCalledOncePerRun) {
  AllowRegistryGrowth();
  const std::vector<HookRef> hooks = {{1, &Hook<1>}};
  ObjectClassFE::RegisterClearRepInPartCacheFn(&Hook<1>);
  ObjectClassFE::RegisterClearRepInPartCacheFn(&Hook<1>);
  ObjectClassFE::ClearAllRepresentedPartCache();
  EXPECT_EQ(CallsOf(hooks), std::vector<int>{1});
  ObjectClassFE::ClearAllRepresentedPartCache();
  EXPECT_EQ(CallsOf(hooks), (std::vector<int>{1, 1}));
}

TEST_F(CacheHooksTest, FunctionsRunInAscendingAddressOrderWhateverTheRegistrationOrder) {
  AllowRegistryGrowth();
  const std::vector<HookRef> hooks = ByAddress({{10, &Hook<10>},
                                                {11, &Hook<11>},
                                                {12, &Hook<12>},
                                                {13, &Hook<13>},
                                                {14, &Hook<14>},
                                                {15, &Hook<15>},
                                                {16, &Hook<16>},
                                                {17, &Hook<17>}});
  // Highest address first, then the rest from both ends inwards.
  std::vector<HookRef> order;
  for (std::size_t lo = 0, hi = hooks.size(); lo < hi;) {
    order.push_back(hooks[--hi]);
    if (lo < hi) order.push_back(hooks[lo++]);
  }
  for (const HookRef& h : order) ObjectClassFE::RegisterClearRepInPartCacheFn(h.fn);

  ObjectClassFE::ClearAllRepresentedPartCache();
  EXPECT_EQ(CallsOf(hooks), Numbers(hooks));
}

TEST_F(CacheHooksTest, FunctionRegisteredDuringRunIsCalledThenOnlyWhenAboveTheRunningOne) {
  AllowRegistryGrowth();
  const std::vector<HookRef> hooks =
      ByAddress({{20, &Hook<20>}, {21, &Hook<21>}, {22, &Hook<22>}, {23, &Hook<23>}, {24, &Hook<24>}});
  const HookRef below = hooks[0], running = hooks[2], above = hooks[4];
  ObjectClassFE::RegisterClearRepInPartCacheFn(running.fn);
  g_registrar = running.number;
  g_toRegister = {above.fn, below.fn};

  ObjectClassFE::ClearAllRepresentedPartCache();
  EXPECT_EQ(CallsOf(hooks), (std::vector<int>{running.number, above.number}));

  g_registrar = 0;
  g_log.clear();
  ObjectClassFE::ClearAllRepresentedPartCache();
  EXPECT_EQ(CallsOf(hooks), (std::vector<int>{below.number, running.number, above.number}));
}

TEST_F(CacheHooksTest, ThrowingFunctionEndsTheRunAndStaysRegistered) {
  AllowRegistryGrowth();
  const std::vector<HookRef> hooks = ByAddress({{30, &Hook<30>}, {31, &Hook<31>}, {32, &Hook<32>}});
  for (const HookRef& h : hooks) ObjectClassFE::RegisterClearRepInPartCacheFn(h.fn);
  const HookRef thrower = hooks[1];
  g_thrower = thrower.number;

  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    g_log.clear();
    int caught = 0;
    try {
      ObjectClassFE::ClearAllRepresentedPartCache();
    } catch (const HookFailure& failure) {
      caught = failure.hook;
    }
    EXPECT_EQ(caught, thrower.number);
    EXPECT_EQ(CallsOf(hooks), (std::vector<int>{hooks[0].number, thrower.number}));
  }

  g_thrower = 0;
  g_log.clear();
  ObjectClassFE::ClearAllRepresentedPartCache();
  EXPECT_EQ(CallsOf(hooks), Numbers(hooks));
}

}  // namespace
