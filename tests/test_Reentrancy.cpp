// Host code that the library calls and that changes the library: texts the
// host passes back from the library's own objects, and elements and items
// destroyed after the library was unloaded.
#include <sys/wait.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VarnokTest.h"

namespace {

using KVR::SEL::FilterItem;
using varnok_test::PlainElement;
using varnok_test::ScopedAssertionHandler;
using varnok_test::VarnokTest;
using Strings = std::vector<std::string>;

class ReentrancyTest : public VarnokTest {
 protected:
  void SetUp() override {
    VarnokTest::SetUp();
    MACH__checking_level = 1;
  }
};

// A host may pass an id it got from the library (GetItemId, GetFilterId) to a
// call whose report runs a callback that destroys the id's owner: the call
// goes on with the id it was given.
TEST_F(ReentrancyTest, IdTextsOfObjectsDestroyedByACallbackOutliveTheCall) {
  {
    SCOPED_TRACE("AddChildItem on an item with elements");
    PlainElement e("E");
    FilterItem parent("P", "p");
    parent.AddFilter("E");
    auto child = std::make_unique<FilterItem>("C", "c");
    Strings reports;
    const ScopedAssertionHandler handler([&](const char*, int, const char* message) {
      reports.emplace_back(message);
      if (std::string(message) == "!HasFilters()") child.reset();
    });

    parent.AddChildItem(child->GetItemId());

    EXPECT_EQ(reports, (Strings{"!HasFilters()", varnok_test::messages::kMissingItemEntry}));
    EXPECT_EQ(varnok_test::Names(*parent.GetChildItemList()), Strings{"C"});
  }
  {
    SCOPED_TRACE("AddFilter on an item with children");
    auto element = std::make_unique<PlainElement>("E");
    FilterItem parent("P", "p");
    FilterItem child("C", "c");
    parent.AddChildItem("C");
    const ScopedAssertionHandler handler([&](const char*, int, const char* message) {
      if (std::string(message) == "!HasChildren()") element.reset();
    });

    parent.AddFilter(element->GetFilterId());

    EXPECT_FALSE(parent.HasFilters()) << "the element had gone when the list was built";
  }
  {
    SCOPED_TRACE("a duplicate item named after the item that the annotation destroys");
    varnok_test::CallbackUi ui;
    const varnok_test::ScopedUi installed(&ui);
    const ScopedAssertionHandler quiet([](const char*, int, const char*) {});
    auto first = std::make_unique<FilterItem>("X", "x");
    ui.Clear();
    ui.onCall = [&](const std::string& call) {
      if (call == "FirstStateQuery") first.reset();
    };

    const FilterItem duplicate(first->GetItemId(), "d");

    ui.onCall = nullptr;
    EXPECT_EQ(first, nullptr);
    ASSERT_GE(ui.texts.size(), 2u);
    EXPECT_EQ(ui.texts[1], "FilterItem::RegisterItem => FilterItem Id [X] is already registered.");
    EXPECT_FALSE(FilterItem::IsItemRegistered("X")) << "the duplicate stays unregistered";
    EXPECT_TRUE(FilterItem::IsItemEnabled("X")) << "and enables its id all the same";
    FilterItem::DisableAllItems();
  }
}

// The validation that ends an item's construction runs callbacks, which can
// find the new item in the registry and link it or give it elements. When a
// callback then throws, the failed construction takes all of that back.
TEST_F(ReentrancyTest, FailedConstructionUndoesWhatCallbacksAttachedToTheItem) {
  struct HostError {};
  PlainElement e("E");
  FilterItem parent("P", "p");
  FilterItem child("K", "k");
  varnok_test::CallbackUi ui;
  const varnok_test::ScopedUi installed(&ui);
  ui.onCall = [](const std::string& call) {
    if (call.rfind("WriteText(", 0) != 0) return;
    FilterItem* built = FilterItem::GetRegisteredItem("C");
    if (built == nullptr) return;
    FilterItem::GetRegisteredItem("P")->AddChildItem("C");
    built->AddChildItem("K");
    built->AddFilter("E");
    throw HostError();
  };

  EXPECT_THROW(new FilterItem("C", "c"), HostError);

  ui.onCall = nullptr;
  EXPECT_FALSE(FilterItem::IsItemRegistered("C"));
  EXPECT_FALSE(FilterItem::IsItemEnabled("C"));
  EXPECT_EQ(FilterItem::GetLookupItem("E"), nullptr);
  EXPECT_EQ(child.GetParent(), nullptr) << "K lists no parent that is gone";
  EXPECT_EQ(KVR::SEL::FilterInspector::DumpState().find("-> C"), std::string::npos);
  FilterItem::DisableAllItems();
}

// Elements and items that a host library destroys after libvarnok's
// registries are gone (it is finalised later) leave the registries alone.
// The scenario runs in a program of its own (tests/unload), which exits.
TEST(ReentrancyAfterUnload, DestructionAfterUnloadTouchesNoRegistry) {
  FILE* program = popen(VARNOK_AFTER_UNLOAD_PROGRAM " 2>&1", "r");
  ASSERT_NE(program, nullptr);
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, program) != nullptr) output += buffer;
  const int status = pclose(program);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_EQ(output, "built; exiting\ndestroyed 11 objects after unload; 0 CppMemory blocks left\n");
}

}  // namespace
