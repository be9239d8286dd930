// The fixture of the library's tests.
#ifndef VARNOK_TESTS_VARNOKTEST_H
#define VARNOK_TESTS_VARNOKTEST_H

#include <gtest/gtest.h>
#include <varnok/varnok.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "Recorders.h"

namespace varnok_test {

// A plain filter element (the base class's constructors are protected).
class PlainElement : public KVR::SEL::FilterElement {
 public:
  PlainElement() = default;
  explicit PlainElement(const char* id) : FilterElement(id) {}
};

// A UStringSet of the given ids.
inline KVR::SEL::UStringSet MakeIdSet(std::initializer_list<const char*> ids) {
  KVR::SEL::UStringSet set;
  for (const char* id : ids) set.insert(KVR::UString(id));
  return set;
}

// The ids of a set, in its order, as plain strings for comparisons.
inline std::vector<std::string> Names(const KVR::SEL::UStringSet& set) {
  std::vector<std::string> out;
  for (const KVR::UString& id : set) out.emplace_back(id.utf8_str());
  return out;
}

// Sets checking level 0, no UI interface and a recording assertion handler
// for each test (a test changes them through level(), UseUi() and the
// members). At tear-down it checks that the test left the element and item
// registries and the enabled set empty, and CppMemory::LiveBlocks where it
// was; then it empties the registries so one failure does not cascade.
//
// The class registry and the cache-function set only grow until unload: a
// test that makes new entries there calls AllowRegistryGrowth().
class VarnokTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_liveBlocks = KVR::Memory::CppMemory::LiveBlocks();
    KVR::Memory::CppMemory::FailNthAllocation(0);
  }

  void TearDown() override {
    KVR::Memory::CppMemory::FailNthAllocation(0);
    EXPECT_TRUE(KVR::SEL::FilterElement::GetRegisteredIdList()->empty()) << "elements left registered";
    EXPECT_TRUE(KVR::SEL::FilterItem::GetRegisteredItemList()->empty()) << "items left registered";
    EXPECT_TRUE(KVR::SEL::FilterItem::GetEnabledItemList()->empty()) << "items left enabled";
    KVR::SEL::FilterItem::GetEnabledItemList()->clear();
    ui.Clear();
    if (m_checkLeaks) {
      EXPECT_EQ(KVR::Memory::CppMemory::LiveBlocks(), m_liveBlocks) << "CppMemory blocks leaked";
    }
  }

  // Installs the recording interface `ui` for the rest of the test.
  void UseUi() {
    m_ui.reset();  // restore first, so the new guard's install is the one that stays
    m_ui = std::make_unique<ScopedUi>(&ui);
  }
  void AllowRegistryGrowth() { m_checkLeaks = false; }

  ScopedCheckingLevel level{0};
  RecordingUi ui;
  AssertionRecorder asserts;

 private:
  std::unique_ptr<ScopedUi> m_ui = std::make_unique<ScopedUi>(nullptr);
  std::size_t m_liveBlocks = 0;
  bool m_checkLeaks = true;
};

}  // namespace varnok_test

#endif  // VARNOK_TESTS_VARNOKTEST_H
