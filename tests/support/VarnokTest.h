// The fixtures of the library's tests: VarnokTest, and ObjectModelTest for
// tests that build an object model.
#ifndef VARNOK_TESTS_VARNOKTEST_H
#define VARNOK_TESTS_VARNOKTEST_H

#include <gtest/gtest.h>
#include <varnok/varnok.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "Messages.h"
#include "PlainElement.h"
#include "Recorders.h"
#include "Rng.h"
#include "TestModel.h"

namespace varnok_test {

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
// for each test (a test changes them through SetLevel(), UseUi() and the
// members; the guards put the former ones back after the test). At
// tear-down it checks that the test left the element and item registries and
// the enabled set empty, and CppMemory::LiveBlocks where it was (unless the
// test called AllowRegistryGrowth()); then it empties the enabled set, so a
// test that left ids enabled does not fail the next one too. Elements and
// items a test left registered stay registered: only their owners can
// remove them.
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
  // Sets the checking level for the rest of the test.
  static void SetLevel(int level) { ScopedCheckingLevel::Set(level); }

  ScopedCheckingLevel level{0};
  RecordingUi ui;
  AssertionRecorder asserts;

 private:
  std::unique_ptr<ScopedUi> m_ui = std::make_unique<ScopedUi>(nullptr);
  std::size_t m_liveBlocks = 0;
  bool m_checkLeaks = true;
};

// VarnokTest for tests that build an object model (TestModel.h): each test
// starts from an empty model (on the stand-in: no classes, no objects, the
// model's own subclass answers), and at tear-down the model is emptied again
// (on the stand-in, the subclass query a test installed removed first).
class ObjectModelTest : public VarnokTest {
 protected:
  void SetUp() override {
    VarnokTest::SetUp();
    ClearTestModel();
  }
  void TearDown() override {
    ClearTestModel();
    VarnokTest::TearDown();
  }
};

}  // namespace varnok_test

#endif  // VARNOK_TESTS_VARNOKTEST_H
