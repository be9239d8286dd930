// Host code that the library calls and that changes the library: texts the
// host passes back from the library's own objects, enabling operations and
// validations whose callbacks change the enabled set, and elements and items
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
using varnok_test::MakeIdSet;
using varnok_test::Names;
using varnok_test::PlainElement;
using varnok_test::ScopedAssertionHandler;
using varnok_test::VarnokTest;
using Strings = std::vector<std::string>;
using varnok_test::messages::kHookAssertion;
using varnok_test::messages::UnregisteredLine;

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

// An enabling operation whose validation ends in an exception undoes its own
// change by key, on the enabled set as the callbacks left it, and keeps what
// the callbacks changed. Before it throws, the callback switches off K, which
// the operation kept enabled, and switches on Z, which it never named: after
// the exception Y, which the operation added, is gone, X, which
// SetEnabledItemList took out, is back, and K and Z stay as the callback left
// them. (Putting the former set back would bring K back and lose Z.)
TEST_F(ReentrancyTest, FailedEnablingUndoesItsOwnChangeAndKeepsTheCallbacks) {
  struct HostError {};
  struct Operation {
    const char* name;
    std::function<void()> run;
  };
  const Operation operations[] = {
      {"SetEnabledItemList",
       [] {
         FilterItem::SetEnabledItemList(MakeIdSet({"K", "Y"}));
       }},
      {"AddEnabledItemList",
       [] {
         FilterItem::AddEnabledItemList(MakeIdSet({"K", "Y"}));
       }},
      {"AddEnabledItem", [] { FilterItem::AddEnabledItem("Y"); }},
  };
  varnok_test::CallbackUi callbacks;
  const varnok_test::ScopedUi installed(&callbacks);
  for (const Operation& operation : operations) {
    for (const bool inHandler : {true, false}) {
      SCOPED_TRACE(std::string(operation.name) + (inHandler ? ", the handler throws on the closing assertion"
                                                            : ", WriteText throws on the first line"));
      *FilterItem::GetEnabledItemList() = MakeIdSet({"K", "X"});  // none of them names an item
      bool changed = false;
      // Changes the set once, with the public operations; the validation
      // that AddEnabledItem("Z") runs in turn calls back here and is let be.
      const auto changeThenThrow = [&changed] {
        if (changed) return;
        changed = true;
        FilterItem::RemoveEnabledItem("K");
        FilterItem::AddEnabledItem("Z");
        throw HostError();
      };
      const ScopedAssertionHandler handler([&](const char*, int, const char* message) {
        if (inHandler && std::string(message) == kHookAssertion) changeThenThrow();
      });
      callbacks.onCall = [&](const std::string& call) {
        if (!inHandler && call.rfind("WriteText(", 0) == 0) changeThenThrow();
      };

      EXPECT_THROW(operation.run(), HostError);

      callbacks.onCall = nullptr;
      EXPECT_TRUE(changed);
      EXPECT_EQ(Names(*FilterItem::GetEnabledItemList()), (Strings{"X", "Z"}));
    }
  }
  FilterItem::DisableAllItems();
}

// ValidateItems goes on from the next enabled id after the one it reported,
// as the enabled set then stands: an id that a callback of the report
// enables further on is checked, one it switches off is not, and one it
// enables behind the walk is not gone back for.
TEST_F(ReentrancyTest, ValidationWalksTheEnabledSetAsTheCallbacksLeaveIt) {
  varnok_test::CallbackUi callbacks;
  const varnok_test::ScopedUi installed(&callbacks);
  KVR::SEL::UStringSet& enabled = *FilterItem::GetEnabledItemList();
  enabled = MakeIdSet({"B", "D"});  // none of them names an item: each is reported
  bool changed = false;
  callbacks.onCall = [&](const std::string& call) {
    if (changed || call.rfind("WriteText(", 0) != 0) return;
    changed = true;
    // Through the live set, so that no validation of its own writes lines.
    enabled.erase(KVR::UString("D"));
    enabled.insert(KVR::UString("A"));
    enabled.insert(KVR::UString("C"));
  };

  EXPECT_FALSE(FilterItem::ValidateItems());

  callbacks.onCall = nullptr;
  EXPECT_EQ(callbacks.texts, (Strings{UnregisteredLine("B"), UnregisteredLine("C")}));
  EXPECT_EQ(Names(enabled), (Strings{"A", "B", "C"}));
  FilterItem::DisableAllItems();
}

// Elements and items that a host library destroys after libvarnok's
// registries are gone (it is finalised later) leave the registries alone.
// The scenario runs in a program of its own (tests/core/unload), which exits.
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
