// Hostile input: ids that look like formats, are empty, huge, not UTF-8 or
// differ only in case; groups and expressions nested deeper than any stack;
// a hundred
// thousand items, children of one parent, or parents of one child;
// cache-clearing functions that throw or register others;
// and a null pointer wherever an id is taken.
#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "VarnokTest.h"

namespace varnok_test {
namespace {

using KVR::UString;
using KVR::SEL::ExpressionFE;
using KVR::SEL::FilterElement;
using KVR::SEL::FilterGroup;
using KVR::SEL::FilterItem;
using KVR::SEL::FilterList;
using KVR::SEL::ObjectClassFE;
using KVR::SEL::ObjectClassSet;
using KVR::SEL::PickCheck;
using KVR::SEL::PickView;
using KVR::SEL::UStringSet;

using varnok_test::PlainElement;

using messages::kMarker;

std::vector<std::string> Contents(FilterList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.GetSize(); ++i) out.emplace_back(list.GetAt(i));
  return out;
}

std::vector<std::string> Ids(const UStringSet& set) {
  std::vector<std::string> out;
  for (const UString& id : set) out.emplace_back(id.utf8_str());
  return out;
}

// Texts compared without printing megabytes when they differ.
::testing::AssertionResult SameTexts(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << actual.size() << " texts, expected " << expected.size();
  for (std::size_t i = 0; i < std::max(actual.size(), expected.size()); ++i) {
    const std::string a = i < actual.size() ? actual[i].substr(0, 100) : "<none>";
    const std::string e = i < expected.size() ? expected[i].substr(0, 100) : "<none>";
    failure << "\n  [" << i << "] " << a << "\n      expected " << e;
  }
  return failure;
}

std::string Highest128Bytes() {
  std::string id;
  for (int b = 0x80; b <= 0xFF; ++b) id.push_back(static_cast<char>(b));
  return id;
}

class Hostile : public VarnokTest {};

struct HostileId {
  const char* label;
  std::string id;
};

// Every kind of id goes in and comes out as its bytes: registered, refused
// as a duplicate, expanded from a group, looked up from an item, and written
// literally into annotations and report lines (never read as a format).
TEST_F(Hostile, IdsAreKeptAndReportedAsTheirBytes) {
  const HostileId rows[] = {
      {"empty", ""},
      {"format directives", "%s%n%x"},
      {"one megabyte", std::string(1 << 20, 'm') + "%n"},
      {"bytes 0x80 to 0xFF", Highest128Bytes()},
      {"mixed case", "MiXeD"},
  };
  MACH__checking_level = 1;
  UseUi();
  for (const HostileId& row : rows) {
    SCOPED_TRACE(row.label);
    const char* id = row.id.c_str();
    ui.Clear();
    asserts.Clear();
    {
      PlainElement element(id);
      PlainElement duplicate(id);
      EXPECT_EQ(FilterElement::GetRegisteredFilter(id), &element);
      EXPECT_TRUE(FilterElement::IsFilterRegistered(id));
      const std::string annotation = messages::DuplicateElement(row.id);
      EXPECT_TRUE(SameTexts(ui.texts, {kMarker, annotation}));
      EXPECT_TRUE(SameTexts(asserts.Messages(), {annotation}));

      FilterGroup group("hostile-group", id);
      FilterList list("hostile-group");
      EXPECT_TRUE(SameTexts(Contents(list), {row.id}));
      EXPECT_TRUE(list.HasFilter(id));
      list.RemoveFilter("hostile-group");
      EXPECT_TRUE(list.IsEmpty());

      ui.Clear();
      asserts.Clear();
      const std::unique_ptr<FilterItem> item(FilterItem::Create(id, "Hostile", "hostile-group"));
      EXPECT_EQ(FilterItem::GetRegisteredItem(id), item.get());
      EXPECT_EQ(FilterItem::GetLookupItem(id), item.get());
      EXPECT_TRUE(FilterItem::IsItemEnabled(id));
      const std::unique_ptr<FilterItem> other(FilterItem::Create("hostile-other", "Other", id));
      FilterItem duplicateItem(id, "Duplicate");  // validates: both items stand for the element
      EXPECT_FALSE(FilterItem::ValidateItems());
      std::vector<std::string> conflict = {row.id, "hostile-other"};
      std::sort(conflict.begin(), conflict.end());  // reported in id order
      const std::string success = messages::kSuccess;
      const std::string itemAnnotation = messages::DuplicateItem(row.id);
      const std::string first = messages::ElementLine(conflict[0], row.id);
      const std::string second = messages::ElementLine(conflict[1], row.id);
      EXPECT_TRUE(SameTexts(ui.texts, {success, success, kMarker, itemAnnotation, first, second, first, second}));
      EXPECT_TRUE(SameTexts(asserts.Messages(), {itemAnnotation, messages::kHookAssertion}));
    }
    EXPECT_FALSE(FilterItem::IsItemEnabled(id));

    // An enabled id without an item.
    ui.Clear();
    asserts.Clear();
    FilterItem::AddEnabledItem(UString(id));
    EXPECT_TRUE(SameTexts(ui.texts, {messages::UnregisteredLine(row.id)}));
    EXPECT_TRUE(
        SameTexts(asserts.Messages(), {messages::kMissingItemEntry, messages::kNoItem, messages::kHookAssertion}));
    FilterItem::RemoveEnabledItem(UString(id));
    EXPECT_TRUE(FilterItem::GetEnabledItemList()->empty());
  }
}

// Byte order, not text order: every byte from 0x80 up sorts after ASCII, and
// ids that differ only in case are different ids.
TEST_F(Hostile, HighBytesAndCaseVariantsAreDistinctIdsInByteOrder) {
  std::vector<std::string> ids = {"abc", "ABC", "Abc", "aBC", "z"};
  for (int b = 0x80; b <= 0xFF; ++b) {
    ids.emplace_back(1, static_cast<char>(b));
    ids.push_back(std::string("x") + static_cast<char>(b));
  }
  ids.emplace_back("\xC3\x28");  // not valid UTF-8
  std::vector<std::unique_ptr<PlainElement>> elements;
  std::vector<std::unique_ptr<FilterItem>> items;
  for (const std::string& id : ids) {
    elements.emplace_back(new PlainElement(id.c_str()));
    items.emplace_back(new FilterItem(id.c_str(), "text"));
  }
  std::vector<std::string> sorted = ids;
  std::sort(sorted.begin(), sorted.end());  // char_traits<char> compares as unsigned bytes
  EXPECT_EQ(Ids(*FilterElement::GetRegisteredIdList()), sorted);
  EXPECT_EQ(Ids(*FilterItem::GetRegisteredItemList()), sorted);
  EXPECT_EQ(Ids(*FilterItem::GetEnabledItemList()), sorted);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(FilterElement::GetRegisteredFilter(ids[i].c_str()), elements[i].get());
    EXPECT_EQ(FilterItem::GetRegisteredItem(ids[i].c_str()), items[i].get());
  }
  UStringSet all;
  for (const std::string& id : ids) all.emplace(id.c_str());
  FilterList list(all);
  EXPECT_EQ(Contents(list), sorted);
  items.clear();
  elements.clear();
}

constexpr int kDepth = 100000;

// Runs `body` on a thread with a stack of 512 KiB: far too small for a
// recursion one frame per group, ample for a walk that keeps its state
// elsewhere.
void OnSmallStack(const std::function<void()>& body) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 512 * 1024), 0);
  pthread_t thread;
  auto trampoline = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, trampoline, const_cast<std::function<void()>*>(&body)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST_F(Hostile, GroupsNestedHundredThousandDeepExpandToTheInnermostLeaf) {
  // g0 holds g1, ..., g99999 holds the leaf and, closing a cycle, g0.
  std::vector<std::unique_ptr<FilterGroup>> groups;
  groups.reserve(kDepth);
  for (int i = 0; i < kDepth; ++i) {
    const std::string id = "g" + std::to_string(i);
    const std::string next = i + 1 < kDepth ? "g" + std::to_string(i + 1) : "leaf";
    groups.emplace_back(new FilterGroup(id.c_str(), next.c_str()));
  }
  groups.back()->AddElement("g0");
  PlainElement leaf("leaf");
  const std::string innermost = "g" + std::to_string(kDepth - 1);

  bool ran = false;
  OnSmallStack([&] {
    FilterList expanded("g0");
    EXPECT_EQ(Contents(expanded), std::vector<std::string>{"leaf"});
    EXPECT_TRUE(expanded.HasFilter(innermost.c_str()));  // a direct member
    EXPECT_FALSE(expanded.HasFilter("g0"));              // nested groups are not followed
    FilterList list;
    list.AddFilter("g50000");
    EXPECT_EQ(list.GetSize(), 1);
    list.RemoveFilter("g0");
    EXPECT_TRUE(list.IsEmpty());
    const std::unique_ptr<FilterItem> item(FilterItem::Create("deep", "Deep", "g0"));
    EXPECT_TRUE(item->HasFilterElement("leaf"));
    EXPECT_EQ(FilterItem::GetLookupItem("leaf"), item.get());
    ran = true;
  });
  EXPECT_TRUE(ran);
  groups.clear();
}

class HostileExpressions : public ObjectModelTest {};

// Chains of a hundred thousand expressions: c<i> = c<i+1> & faces down to
// c<last> = faces, and the same chain d closed into a cycle. Their shapes
// are found by a walk that keeps its state off the stack, each once per
// call or build, and no evaluation goes more than kMaxChain expressions
// deep: c0's member c1 is far too tall and accepts nothing, so c0 accepts
// nothing, while the lowest kMaxChain of the chain reach faces; every d
// is on the cycle and accepts nothing. The pick check, the view and
// AcceptedClasses agree.
TEST_F(HostileExpressions, ChainsHundredThousandDeepAnswerAtOnceOnASmallStack) {
  AllowRegistryGrowth();  // the object-class element makes a class-registry entry
  TestModel model;
  const int faceClass = model.Class(1);
  const int object = model.Object(faceClass);
  ASSERT_TRUE(model.Build()) << model.Why();
  PickView::AdvanceChangeNumber();  // a new class tree
  const ObjectTag face = model.Tag(object);
  const int faceNumber = model.ClassNumber(faceClass);
  const ObjectClassFE faces("faces", faceNumber);
  std::vector<std::unique_ptr<ExpressionFE>> expressions;
  expressions.reserve(2 * kDepth);
  for (const char* prefix : {"c", "d"}) {
    for (int i = 0; i < kDepth; ++i) {
      const std::string id = prefix + std::to_string(i);
      const std::string next = prefix + std::to_string(i + 1 < kDepth ? i + 1 : 0);
      const std::string text = i + 1 < kDepth || *prefix == 'd' ? next + " & faces" : "faces";
      expressions.emplace_back(new ExpressionFE(id.c_str(), ExpressionFE::Parse(text.c_str())));
    }
  }
  const auto c = [&expressions](int i) -> ExpressionFE& { return *expressions[static_cast<std::size_t>(i)]; };
  const auto d = [&expressions](int i) -> ExpressionFE& { return *expressions[static_cast<std::size_t>(kDepth + i)]; };
  const int lowest = kDepth - static_cast<int>(ExpressionFE::kMaxChain);  // kMaxChain tall

  bool ran = false;
  OnSmallStack([&] {
    EXPECT_FALSE(c(0).IsObjectSupported(face));
    EXPECT_FALSE(c(lowest - 1).IsObjectSupported(face));
    EXPECT_TRUE(c(lowest).IsObjectSupported(face));
    EXPECT_TRUE(c(kDepth - 1).IsObjectSupported(face));
    for (const int i : {0, kDepth / 2, kDepth - 1}) EXPECT_FALSE(d(i).IsObjectSupported(face)) << i;
    const KVR::vector<ExpressionFE::Problem> tall = c(0).Validate();
    ASSERT_EQ(tall.size(), 1U);
    EXPECT_EQ(tall[0].kind, ExpressionFE::Problem::Kind::TooDeep);
    EXPECT_STREQ(tall[0].member.utf8_str(), "c1");
    EXPECT_TRUE(c(lowest).Validate().empty());
    const KVR::vector<ExpressionFE::Problem> cycle = d(0).Validate();
    ASSERT_EQ(cycle.size(), 1U);
    EXPECT_EQ(cycle[0].kind, ExpressionFE::Problem::Kind::Cycle);

    for (const char* id : {"c0", "c99968"}) {
      SCOPED_TRACE(id);
      const std::unique_ptr<FilterItem> item(FilterItem::Create("item", "Item", id));
      const PickCheck::Result check = PickCheck::Check(face);
      const std::shared_ptr<const PickView> view = PickView::Build();
      const PickView::Answer answer = view->Check(face);
      EXPECT_EQ(answer.verdict, check.verdict);
      EXPECT_STREQ(answer.elementId, check.elementId);
      EXPECT_EQ(check.verdict == PickCheck::Verdict::Accepted, std::string(id) == "c99968");
      bool accepts = false;
      EXPECT_EQ(PickView::AcceptedClasses(id, &faceNumber, 1, &accepts), PickView::ClassAnswer::ByClass);
      EXPECT_EQ(accepts, std::string(id) == "c99968");
    }
    ran = true;
  });
  EXPECT_TRUE(ran);
  PickView::ReleaseCurrent();
}

TEST_F(Hostile, HundredThousandItemsAreCreatedFoundEnabledAndDestroyed) {
  constexpr int kItems = 100000;
  constexpr int kElements = 10000;  // ten items stand for each element
  std::vector<std::unique_ptr<PlainElement>> elements;
  for (int e = 0; e < kElements; ++e) elements.emplace_back(new PlainElement(("e" + std::to_string(e)).c_str()));
  std::vector<std::unique_ptr<FilterItem>> items;
  items.reserve(kItems);
  for (int i = 0; i < kItems; ++i) {
    const std::string id = "item" + std::to_string(i);
    const std::string element = "e" + std::to_string(i % kElements);
    items.emplace_back(FilterItem::Create(id.c_str(), "Item", element.c_str()));
  }
  EXPECT_EQ(FilterItem::GetRegisteredItemList()->size(), static_cast<std::size_t>(kItems));
  EXPECT_EQ(FilterItem::GetEnabledItemList()->size(), static_cast<std::size_t>(kItems));
  for (int i = 0; i < kItems; i += 997) {
    const std::string id = "item" + std::to_string(i);
    EXPECT_EQ(FilterItem::GetRegisteredItem(id.c_str()), items[i].get());
  }
  // Only the items of e7 stay enabled: its lookup must find one of them.
  UStringSet keep;
  for (int i = 7; i < kItems; i += kElements) keep.emplace(("item" + std::to_string(i)).c_str());
  FilterItem::SetEnabledItemList(keep);
  const FilterItem* found = FilterItem::GetLookupItem("e7");
  ASSERT_NE(found, nullptr);
  EXPECT_TRUE(keep.count(UString(found->GetItemId())));
  EXPECT_EQ(FilterItem::GetLookupItem("e8"), nullptr);
  // Destroyed in an order of their own: odd ones first.
  for (int i = 1; i < kItems; i += 2) items[i].reset();
  EXPECT_EQ(FilterItem::GetRegisteredItemList()->size(), static_cast<std::size_t>(kItems / 2));
  items.clear();
  EXPECT_TRUE(FilterItem::GetRegisteredItemList()->empty());
  EXPECT_TRUE(FilterItem::GetEnabledItemList()->empty());
  EXPECT_EQ(FilterItem::GetLookupItem("e7"), nullptr);
}

// Cache-clearing functions. The set only grows, so a function here acts only
// while its test's group (its number's tens) is armed, and logs its number.
std::vector<int> g_calls;
int g_armedGroup = -1;
bool g_throw = false;

bool Armed(int n) { return n / 10 == g_armedGroup; }

template <int N>
void LoggingFn() {
  if (Armed(N)) g_calls.push_back(N);
}

void ThrowingFn() {
  if (!Armed(4)) return;
  g_calls.push_back(4);
  if (g_throw) throw std::runtime_error("cache clearing failed");
}

std::uintptr_t Address(void (*fn)()) { return reinterpret_cast<std::uintptr_t>(fn); }

// The functions of `fns` (number, function) in ascending address order.
std::vector<int> ByAddress(std::vector<std::pair<int, void (*)()>> fns) {
  std::sort(fns.begin(), fns.end(), [](const auto& a, const auto& b) { return Address(a.second) < Address(b.second); });
  std::vector<int> out;
  for (const auto& f : fns) out.push_back(f.first);
  return out;
}

// One parent with 100,000 children: children and parent go away in either
// order without a search through every sibling.
TEST_F(Hostile, WideParentAndItsChildrenAreDestroyedInEitherOrder) {
  constexpr int kChildren = 100000;
  for (const bool childrenFirst : {true, false}) {
    SCOPED_TRACE(childrenFirst ? "children first" : "parent first");
    auto parent = std::make_unique<FilterItem>("wide", "Wide");
    std::vector<std::unique_ptr<FilterItem>> children;
    children.reserve(kChildren);
    for (int i = 0; i < kChildren; ++i) {
      const std::string id = "child" + std::to_string(i);
      children.emplace_back(new FilterItem(id.c_str(), "Child"));
      parent->AddChildItem(id.c_str());
    }
    EXPECT_EQ(children[kChildren / 2]->GetParent(), parent.get());
    if (childrenFirst) {
      children.clear();
      parent.reset();
    } else {
      parent.reset();
      EXPECT_EQ(children[kChildren / 2]->GetParent(), nullptr);
      children.clear();
    }
  }
}

// One child under 100,000 parents: each parent joins and leaves the child's
// parents in constant time. The parents go in an order of their own while the
// child keeps answering with its first enabled parent, a copy taken half-way
// and an assignment taken half-way have exactly the parents left, and the
// child can also go first.
TEST_F(Hostile, ChildOfHundredThousandParentsKeepsItsFirstLiveParent) {
  constexpr int kParents = 100000;
  for (const bool childFirst : {false, true}) {
    SCOPED_TRACE(childFirst ? "child first" : "parents first");
    auto child = std::make_unique<FilterItem>("shared", "Shared");
    std::vector<std::unique_ptr<FilterItem>> parents;
    parents.reserve(kParents);
    for (int i = 0; i < kParents; ++i) {
      const std::string id = "parent" + std::to_string(i);
      parents.emplace_back(new FilterItem(id.c_str(), "Parent"));
      parents.back()->AddChildItem("shared");
      parents.back()->AddChildItem("shared");  // a parent once
    }
    parents[0]->AddChildItem("shared");
    FilterItem::RemoveEnabledItem(UString("parent0"));
    EXPECT_EQ(child->GetParent(), parents[1].get());
    if (childFirst) {
      child.reset();
      parents.clear();
      continue;
    }
    // Even ones from the front, then odd ones from the back: the first live
    // parent is known at every step.
    for (int i = 0; i < kParents; i += 2) {
      parents[i].reset();
      if (i % 9998 == 0) {
        EXPECT_EQ(child->GetParent(), parents[1].get()) << i;
      }
    }
    const FilterItem copy(*child);
    EXPECT_EQ(copy.GetParent(), parents[1].get());
    FilterItem assigned("assigned", "Assigned");
    assigned = *child;
    EXPECT_EQ(assigned.GetParent(), parents[1].get());
    for (int i = kParents - 1; i > 1; i -= 2) {
      parents[i].reset();
      if (i % 9999 == 0) {
        EXPECT_EQ(child->GetParent(), parents[1].get()) << i;
      }
    }
    EXPECT_EQ(child->GetParent(), parents[1].get());
    parents[1].reset();
    EXPECT_EQ(child->GetParent(), nullptr);
    EXPECT_EQ(copy.GetParent(), nullptr);
    EXPECT_EQ(assigned.GetParent(), nullptr);
    FilterItem again("again", "Again");
    again.AddChildItem("shared");
    EXPECT_EQ(child->GetParent(), &again);
    child.reset();
  }
}

TEST_F(Hostile, CacheFunctionThatThrowsEndsTheRunAndReachesTheCaller) {
  AllowRegistryGrowth();
  const std::vector<std::pair<int, void (*)()>> fns = {
      {1, &LoggingFn<1>}, {2, &LoggingFn<2>}, {3, &LoggingFn<3>}, {4, &ThrowingFn}};
  for (const auto& f : fns) ObjectClassFE::RegisterClearRepInPartCacheFn(f.second);
  ObjectClassFE::RegisterClearRepInPartCacheFn(nullptr);  // refused
  const std::vector<int> order = ByAddress(fns);
  const std::vector<int> upToThrow(order.begin(), std::find(order.begin(), order.end(), 4) + 1);

  g_armedGroup = 0;
  g_throw = true;
  g_calls.clear();
  EXPECT_THROW(ObjectClassFE::ClearAllRepresentedPartCache(), std::runtime_error);
  EXPECT_EQ(g_calls, upToThrow);
  // The next run starts again from the lowest address.
  g_throw = false;
  g_calls.clear();
  ObjectClassFE::ClearAllRepresentedPartCache();
  EXPECT_EQ(g_calls, order);
  g_armedGroup = -1;
}

void RegisteringFn() {
  if (!Armed(10)) return;
  g_calls.push_back(10);
  ObjectClassFE::RegisterClearRepInPartCacheFn(&LoggingFn<11>);
  ObjectClassFE::RegisterClearRepInPartCacheFn(&LoggingFn<12>);
  ObjectClassFE::RegisterClearRepInPartCacheFn(&LoggingFn<13>);
  ObjectClassFE::RegisterClearRepInPartCacheFn(&RegisteringFn);  // itself again: no change
}

TEST_F(Hostile, CacheFunctionsRegisteredDuringARunAboveTheRunningOneAreCalledInIt) {
  AllowRegistryGrowth();
  ObjectClassFE::RegisterClearRepInPartCacheFn(&RegisteringFn);
  const std::vector<std::pair<int, void (*)()>> all = {
      {10, &RegisteringFn}, {11, &LoggingFn<11>}, {12, &LoggingFn<12>}, {13, &LoggingFn<13>}};
  std::vector<int> firstRun;
  for (const int n : ByAddress(all)) {
    const auto fn = std::find_if(all.begin(), all.end(), [&](const auto& f) { return f.first == n; })->second;
    if (Address(fn) >= Address(&RegisteringFn)) firstRun.push_back(n);
  }
  g_armedGroup = 1;
  g_calls.clear();
  ObjectClassFE::ClearAllRepresentedPartCache();
  // Functions of other tests are not armed and log nothing.
  EXPECT_EQ(g_calls, firstRun);
  g_calls.clear();
  ObjectClassFE::ClearAllRepresentedPartCache();
  EXPECT_EQ(g_calls, ByAddress(all));
  g_armedGroup = -1;
}

struct NullCase {
  const char* label;
  // Performs the operation with a null id; true when the answer is null,
  // false or no change, as it must be.
  std::function<bool()> run;
  std::vector<std::string> assertions;  // reported when checking is on
};

// A null pointer where an id is expected never crashes and names nothing;
// with checking on each misuse is reported with the parameter's name. (An
// element made with a null id bears the empty id, which is why no element
// is registered under it here.)
TEST_F(Hostile, NullIdsNameNothingAndAreReportedWhenChecking) {
  AllowRegistryGrowth();  // the object-class rows make class entries
  PlainElement element("e");
  FilterGroup group("g", "e");
  FilterItem emptyItem("", "Empty");
  FilterItem item("i", "Item");
  FilterItem leaf("leaf", "Leaf");
  leaf.AddFilter("e");
  const auto registeredIds = [] { return FilterElement::GetRegisteredIdList()->size(); };
  const std::size_t elements = registeredIds();

  const NullCase cases[] = {
      {"FilterElement(nullptr)",
       [&] {
         PlainElement e(nullptr);
         return std::string(e.GetFilterId()).empty() && registeredIds() == elements;
       },
       {"id != nullptr"}},
      {"GetRegisteredFilter", [] { return FilterElement::GetRegisteredFilter(nullptr) == nullptr; }, {"id != nullptr"}},
      {"IsFilterRegistered", [] { return !FilterElement::IsFilterRegistered(nullptr); }, {"id != nullptr"}},
      {"FilterGroup(nullptr)",
       [&] {
         FilterGroup g(nullptr);
         return registeredIds() == elements;
       },
       {"id != nullptr"}},
      {"FilterGroup(nullptr, nullptr)",
       [&] {
         FilterGroup g(nullptr, nullptr);
         return registeredIds() == elements && g.GetGroupElements()->empty();
       },
       {"id != nullptr", "elementId != nullptr"}},
      {"FilterGroup::AddElement",
       [&] {
         group.AddElement(nullptr);
         return group.GetGroupElements()->size() == 1;
       },
       {"elementId != nullptr"}},
      {"FilterGroup::RemoveElement",
       [&] {
         group.RemoveElement(nullptr);
         return group.GetGroupElements()->size() == 1;
       },
       {"elementId != nullptr"}},
      {"FilterList(nullptr)", [] { return FilterList(nullptr).IsEmpty(); }, {"id != nullptr"}},
      {"FilterList::AddFilter",
       [] {
         FilterList l("e");
         l.AddFilter(nullptr);
         return l.GetSize() == 1;
       },
       {"id != nullptr"}},
      {"FilterList::RemoveFilter",
       [] {
         FilterList l("e");
         l.RemoveFilter(nullptr);
         return l.GetSize() == 1;
       },
       {"id != nullptr"}},
      {"FilterList::HasFilter", [] { return !FilterList("e").HasFilter(nullptr); }, {"id != nullptr"}},
      {"ObjectClassFE(nullptr)",
       [&] {
         ObjectClassFE e(nullptr);
         return registeredIds() == elements;
       },
       {"id != nullptr"}},
      {"ObjectClassFE(nullptr, class)",
       [&] {
         ObjectClassFE e(nullptr, 4711);
         return registeredIds() == elements && e.HasObjectClass(4711);
       },
       {"id != nullptr"}},
      {"ObjectClassFE(nullptr, classes)",
       [&] {
         ObjectClassFE e(nullptr, ObjectClassSet{4712, 4713});
         return registeredIds() == elements && e.GetObjectClasses()->size() == 2;
       },
       {"id != nullptr"}},
      {"FilterItem(nullptr)",
       [&] {
         FilterItem i(nullptr, "Null");
         return FilterItem::GetRegisteredItemList()->size() == 3 && FilterItem::GetEnabledItemList()->size() == 3;
       },
       {"itemId != nullptr"}},
      {"GetRegisteredItem", [] { return FilterItem::GetRegisteredItem(nullptr) == nullptr; }, {"itemId != nullptr"}},
      {"IsItemRegistered", [] { return !FilterItem::IsItemRegistered(nullptr); }, {"itemId != nullptr"}},
      {"IsItemEnabled", [] { return !FilterItem::IsItemEnabled(nullptr); }, {"itemId != nullptr"}},
      {"AddChildItem",
       [&] {
         item.AddChildItem(nullptr);
         return !item.HasChildren();
       },
       {"childItemId != nullptr"}},
      {"FilterItem::AddFilter",
       [&] {
         item.AddFilter(nullptr);
         return !item.HasFilters();
       },
       {"elementId != nullptr"}},
      {"HasFilterElement", [&] { return !leaf.HasFilterElement(nullptr); }, {"id != nullptr"}},
      {"GetLookupItem", [] { return FilterItem::GetLookupItem(nullptr) == nullptr; }, {"elementId != nullptr"}},
      {"Create(nullptr, text, element)",
       [&] {
         const std::unique_ptr<FilterItem> made(FilterItem::Create(nullptr, "Null", "e"));
         return FilterItem::GetRegisteredItemList()->size() == 3 && FilterItem::GetLookupItem("e") == &leaf;
       },
       {"itemId != nullptr"}},
      {"Create(id, text, nullptr)",
       [] {
         const std::unique_ptr<FilterItem> made(FilterItem::Create("made", "Made", nullptr));
         return !made->HasFilters();
       },
       {"elementId != nullptr"}},
  };
  for (const int checking : {0, 1}) {
    MACH__checking_level = checking;
    for (const NullCase& c : cases) {
      SCOPED_TRACE(std::string(c.label) + " at checking level " + std::to_string(checking));
      FilterItem::SetEnabledItemList(UStringSet{"", "i", "leaf"});  // nothing to report when validated
      asserts.Clear();
      EXPECT_TRUE(c.run());
      EXPECT_EQ(asserts.Messages(), checking ? c.assertions : std::vector<std::string>{});
    }
  }
  // Nothing named the empty item id.
  EXPECT_EQ(FilterItem::GetRegisteredItem(""), &emptyItem);
  EXPECT_EQ(FilterItem::GetLookupItem(""), nullptr);
}

}  // namespace
}  // namespace varnok_test
