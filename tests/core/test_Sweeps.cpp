// Allocation-failure sweeps. Each scenario is run once to count the
// allocations it makes, then once for every one of them with exactly that
// allocation failing. After each failure the registries must still agree with
// themselves and point only at live objects; once the scenario's objects are
// destroyed (with a failure armed, so a destructor that allocates would end
// the run), nothing may be left registered and CppMemory::LiveBlocks must be
// back where it was. Operations that promise all-or-nothing are run through
// Strong(), which compares every observable answer before and after a failure.
#include <kvr/PlatformControls.h>  // the stand-in's controls
#include <algorithm>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "VarnokTest.h"

namespace varnok_test {
namespace {
using varnok_test::MakeIdSet;

using KVR::UString;
using KVR::Memory::CppMemory;
using KVR::SEL::FilterElement;
using KVR::SEL::FilterGroup;
using KVR::SEL::FilterItem;
using KVR::SEL::FilterList;
using KVR::SEL::ObjectClassFE;
using KVR::SEL::ObjectClassSet;
using KVR::SEL::UStringSet;

// Longer than the string's inline capacity, so copying it allocates.
constexpr const char* kLong = "an-element-id-long-enough-to-live-on-the-heap-of-counted-memory";
constexpr const char* kLongItem = "an-item-id-long-enough-to-live-on-the-heap-of-counted-memory-too";

// Every id a scenario uses; the consistency checks ask about each of them.
const std::vector<std::string>& Alphabet() {
  static const std::vector<std::string> ids = {"",      "alpha",  "beta",    "gamma", kLong,     "inner",
                                               "outer", "single", "missing", "rootA", "rootB",   "leafA",
                                               "leafB", "leafC",  "free1",   "free2", kLongItem, "nobody"};
  return ids;
}

using varnok_test::PlainElement;

// Reaches the protected class-registry hooks of ObjectClassFE. They touch the
// registry alone, so what it entered there it takes out when it goes.
class HookedClassElement : public ObjectClassFE {
 public:
  HookedClassElement() = default;
  explicit HookedClassElement(const char* id) : ObjectClassFE(id) {}
  ~HookedClassElement() override {
    for (const int c : m_hooked) UnregisterObjectClass(c);
  }
  void Register(int objectClass) {
    m_hooked.push_back(objectClass);  // ordinary heap
    RegisterObjectClass(objectClass);
  }
  void Unregister(int objectClass) const { UnregisterObjectClass(objectClass); }

 private:
  std::vector<int> m_hooked;
};

ObjectClassSet Classes(std::initializer_list<int> classes) { return ObjectClassSet(classes); }

// The ids of a list, read without allocating from counted memory.
std::vector<std::string> Contents(FilterList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.GetSize(); ++i) out.emplace_back(list.GetAt(i));
  return out;
}

std::string Join(const UStringSet& ids) {
  std::string out;
  for (const UString& id : ids) out.append(id.utf8_str()).push_back(',');
  return out;
}

// The objects of one run of a scenario. They outlive a failure, so that the
// state it left can be examined before they are destroyed.
class World {
 public:
  World() {
    m_elements.reserve(64);
    m_lists.reserve(64);
    m_items.reserve(64);
  }
  ~World() { TearDown(); }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  template <class T, class... Args>
  T& Element(Args&&... args) {
    T* made = new T(std::forward<Args>(args)...);
    m_elements.emplace_back(made);  // reserved: cannot throw
    return *made;
  }
  template <class... Args>
  FilterList& List(Args&&... args) {
    auto* made = new FilterList(std::forward<Args>(args)...);
    m_lists.emplace_back(made);
    return *made;
  }
  template <class... Args>
  FilterItem& Item(Args&&... args) {
    return Adopt(new FilterItem(std::forward<Args>(args)...));
  }
  FilterItem& Adopt(FilterItem* item) {
    m_items.emplace_back(item);
    return *item;
  }

  // Destroys one object now; destruction must not allocate.
  void Destroy(const void* object) {
    const std::uint64_t before = CppMemory::TotalAllocations();
    EXPECT_TRUE(Drop(m_items, object) || Drop(m_lists, object) || Drop(m_elements, object));
    EXPECT_EQ(CppMemory::TotalAllocations(), before) << "a destructor allocated";
  }

  // Destroys everything, items first, each kind newest first, with the next
  // allocation armed to fail.
  void TearDown() {
    if (m_elements.empty() && m_lists.empty() && m_items.empty()) return;
    const std::uint64_t before = CppMemory::TotalAllocations();
    CppMemory::FailNthAllocation(1);
    while (!m_items.empty()) m_items.pop_back();
    while (!m_lists.empty()) m_lists.pop_back();
    while (!m_elements.empty()) m_elements.pop_back();
    // Ids the scenarios enable without an item (an enabled id is a plain id).
    for (const char* id : {"free1", "free2"}) FilterItem::GetEnabledItemList()->erase(UString(id));
    CppMemory::FailNthAllocation(0);
    EXPECT_EQ(CppMemory::TotalAllocations(), before) << "a destructor allocated";
    // Ids that stay in class lists when their elements go (they are taken
    // out by an element of that id, now that no other is left), so that the
    // next run starts from the same lists.
    for (const std::string& id : m_scrubbedIds) {
      ObjectClassFE scrub(id.c_str());
      for (const int c : m_watchedClasses) scrub.RemoveObjectClass(c);
    }
  }

  // Strong() also compares the class lists of these classes, as far as
  // ConvertObjectClass shows them (the ids registered at the time). Reading
  // them allocates: the observation before an operation may take the failing
  // allocation itself, which ends the run as any other failure does.
  void WatchClasses(const std::vector<int>& classes) { m_watchedClasses = classes; }
  // At tear-down, takes these ids out of the watched classes' lists.
  void ScrubAtTearDown(std::vector<std::string> ids) { m_scrubbedIds = std::move(ids); }

  std::vector<std::string> ObserveClasses() const {
    std::vector<std::string> out;
    for (const int c : m_watchedClasses) {
      FilterList found;
      ObjectClassFE::ConvertObjectClass(c, found);
      std::string line = "class " + std::to_string(c);
      for (const std::string& id : Contents(found)) line += " " + id;
      out.push_back(line);
    }
    return out;
  }

  int IndexOf(const FilterElement* e) const { return Find(m_elements, e); }
  int IndexOf(const FilterItem* item) const { return Find(m_items, item); }

  // Every observable answer about the registries and the world's objects, as
  // text on the ordinary heap. Asks nothing that allocates counted memory.
  std::vector<std::string> Observe() const {
    const ScopedCheckingLevel quiet(0);
    const std::uint64_t allocations = CppMemory::TotalAllocations();
    std::vector<std::string> out;
    out.push_back("registered " + Join(*FilterElement::GetRegisteredIdList()));
    out.push_back("items " + Join(*FilterItem::GetRegisteredItemList()));
    out.push_back("enabled " + Join(*FilterItem::GetEnabledItemList()));
    for (const std::string& id : Alphabet()) {
      const char* c = id.c_str();
      out.push_back(id + ": filter " + std::to_string(IndexOf(FilterElement::GetRegisteredFilter(c))) + " item " +
                    std::to_string(IndexOf(FilterItem::GetRegisteredItem(c))) + " lookup " +
                    std::to_string(IndexOf(FilterItem::GetLookupItem(c))));
    }
    for (const auto& list : m_lists) {
      std::string line = "list";
      for (const std::string& id : Contents(*list)) line += " " + id;
      out.push_back(line);
    }
    for (const auto& element : m_elements) {
      std::string line = std::string("element ") + element->GetFilterId();
      if (auto* group = dynamic_cast<FilterGroup*>(element.get())) {
        line += " members " + Join(*group->GetGroupElements());
      }
      if (auto* classes = dynamic_cast<ObjectClassFE*>(element.get())) {
        line += " classes";
        for (const int c : *classes->GetObjectClasses()) line += " " + std::to_string(c);
      }
      out.push_back(line);
    }
    for (const auto& item : m_items) {
      std::string line = std::string("item ") + item->GetItemId() + " children " + Join(*item->GetChildItemList()) +
                         " parent " + std::to_string(IndexOf(item->GetParent())) + " elements";
      for (const std::string& id : Alphabet()) {
        if (item->HasFilterElement(id.c_str())) line += " " + id;
      }
      out.push_back(line);
    }
    EXPECT_EQ(CppMemory::TotalAllocations(), allocations) << "observing allocated";
    return out;
  }

  // The registries agree with themselves and lead only to live objects.
  void ExpectConsistent() const {
    const ScopedCheckingLevel quiet(0);
    for (const UString& id : *FilterElement::GetRegisteredIdList()) {
      const FilterElement* e = FilterElement::GetRegisteredFilter(id.utf8_str());
      EXPECT_NE(e, nullptr) << "registered id without entry: " << id.utf8_str();
      EXPECT_GE(IndexOf(e), 0) << "entry of a destroyed element: " << id.utf8_str();
    }
    for (const UString& id : *FilterItem::GetRegisteredItemList()) {
      const FilterItem* item = FilterItem::GetRegisteredItem(id.utf8_str());
      EXPECT_NE(item, nullptr) << "registered item id without entry: " << id.utf8_str();
      EXPECT_GE(IndexOf(item), 0) << "entry of a destroyed item: " << id.utf8_str();
    }
    for (const std::string& id : Alphabet()) {
      const char* c = id.c_str();
      EXPECT_EQ(FilterElement::IsFilterRegistered(c), FilterElement::GetRegisteredFilter(c) != nullptr) << id;
      EXPECT_EQ(FilterItem::IsItemRegistered(c), FilterItem::GetRegisteredItem(c) != nullptr) << id;
      const FilterItem* lookup = FilterItem::GetLookupItem(c);
      if (lookup != nullptr) {
        EXPECT_GE(IndexOf(lookup), 0) << "lookup of " << id << " leads to a destroyed item";
      }
    }
    // A parent pointer to a destroyed item would be read here.
    for (const auto& item : m_items) {
      const FilterItem* parent = item->GetParent();
      if (parent != nullptr) {
        EXPECT_GE(IndexOf(parent), 0) << item->GetItemId();
      }
    }
  }

 private:
  template <class T>
  static bool Drop(std::vector<std::unique_ptr<T>>& owned, const void* object) {
    const auto it = std::find_if(owned.begin(), owned.end(), [&](const auto& p) { return p.get() == object; });
    if (it == owned.end()) return false;
    owned.erase(it);
    return true;
  }
  template <class T, class U>
  static int Find(const std::vector<std::unique_ptr<T>>& owned, const U* object) {
    if (object == nullptr) return -1;
    for (std::size_t i = 0; i < owned.size(); ++i) {
      if (owned[i].get() == object) return static_cast<int>(i);
    }
    return -2;  // not null, and not an object of this world
  }

  std::vector<std::unique_ptr<FilterElement>> m_elements;
  std::vector<std::unique_ptr<FilterList>> m_lists;
  std::vector<std::unique_ptr<FilterItem>> m_items;
  std::vector<int> m_watchedClasses;
  std::vector<std::string> m_scrubbedIds;
};

// Runs `op`; when it runs out of memory, every observable answer must be as
// it was before the call.
template <class Op>
void Strong(const World& world, Op&& op) {
  const std::vector<std::string> before = world.Observe();
  const std::vector<std::string> classesBefore = world.ObserveClasses();
  try {
    op();
  } catch (const std::bad_alloc&) {
    EXPECT_EQ(world.Observe(), before) << "a failed operation changed the state";
    EXPECT_EQ(world.ObserveClasses(), classesBefore) << "a failed operation changed the class lists";
    throw;
  }
}

using Scenario = std::function<void(World&)>;

class AllocationSweep : public VarnokTest {
 protected:
  // Runs `scenario` without failure, then once for each allocation it made
  // with that allocation failing; returns the number of allocations.
  std::uint64_t Sweep(const char* name, const Scenario& scenario) {
    // A first run lets the registries' hash tables reach the size the
    // scenario needs, so that every later run allocates the same way.
    {
      World world;
      scenario(world);
    }
    FilterItem::DisableAllItems();
    std::uint64_t points = 0;
    for (std::uint64_t n = 0;; ++n) {
      SCOPED_TRACE(std::string(name) + ", failing allocation " + std::to_string(n));
      const std::size_t live = CppMemory::LiveBlocks();
      bool failed = false;
      {
        World world;
        const std::uint64_t start = CppMemory::TotalAllocations();
        CppMemory::FailNthAllocation(n);
        try {
          scenario(world);
        } catch (const std::bad_alloc&) {
          failed = true;
        }
        CppMemory::FailNthAllocation(0);
        if (n == 0) {
          EXPECT_FALSE(failed);
          points = CppMemory::TotalAllocations() - start;
        } else {
          EXPECT_EQ(failed, n <= points) << "the scenario does not allocate the same way every time";
        }
        world.ExpectConsistent();
        world.TearDown();
      }
      EXPECT_TRUE(FilterElement::GetRegisteredIdList()->empty());
      EXPECT_TRUE(FilterItem::GetRegisteredItemList()->empty());
      EXPECT_TRUE(FilterItem::GetEnabledItemList()->empty()) << Join(*FilterItem::GetEnabledItemList());
      FilterItem::DisableAllItems();
      EXPECT_EQ(CppMemory::LiveBlocks(), live) << "counted memory leaked";
      if (n > points || HasFailure()) break;
    }
    std::cout << "[  SWEEP   ] " << name << ": " << points << " allocation points\n";
    RecordProperty("allocation_points", std::to_string(points));
    EXPECT_GT(points, 0u);
    return points;
  }

  // Checking on and an interface that asks for everything: duplicate
  // annotations and validation report lines allocate too.
  void SetUp() override {
    VarnokTest::SetUp();
    MACH__checking_level = 1;
    UseUi();
  }
};

// Plain elements: registration, a refused duplicate (annotated: checking on
// and an interface that asks for it), copies, assignments, queries, the
// class allocation forms and destruction in an order of its own.
void ElementScenario(World& w) {
  auto& alpha = w.Element<PlainElement>("alpha");
  auto& longer = w.Element<PlainElement>(kLong);
  auto& duplicate = w.Element<PlainElement>("alpha");
  auto& unnamed = w.Element<PlainElement>();
  auto& copy = w.Element<PlainElement>(alpha);
  EXPECT_EQ(FilterElement::GetRegisteredFilter("alpha"), &alpha);
  EXPECT_EQ(FilterElement::GetRegisteredFilter(kLong), &longer);
  EXPECT_TRUE(FilterElement::IsFilterRegistered("alpha"));
  EXPECT_FALSE(FilterElement::IsFilterRegistered("beta"));
  EXPECT_EQ(FilterElement::GetRegisteredIdList()->size(), 2u);
  EXPECT_FALSE(alpha.IsObjectSupported(1));
  EXPECT_FALSE(alpha.IsRepresentedInPart(1));
  Strong(w, [&] { unnamed = longer; });
  Strong(w, [&] { copy = unnamed; });
  EXPECT_STREQ(copy.GetFilterId(), kLong);
  Strong(w, [&] { alpha = longer; });  // renamed while registered
  w.Destroy(&duplicate);
  w.Destroy(&alpha);  // withdraws the entry it registered with as well
  EXPECT_FALSE(FilterElement::IsFilterRegistered("alpha"));
  // The allocation forms of the class.
  std::unique_ptr<FilterElement> hinted(new (3) PlainElement("beta"));
  std::unique_ptr<FilterElement> traced(new (const_cast<char*>(__FILE__), __LINE__) PlainElement("gamma"));
  EXPECT_EQ(FilterElement::GetRegisteredFilter("gamma"), traced.get());
  hinted.reset();
  auto& again = w.Element<PlainElement>("alpha");
  EXPECT_EQ(FilterElement::GetRegisteredFilter("alpha"), &again);
}

// Groups (nested, cyclic, with unregistered members) and every operation of
// FilterList, the bulk ones included.
void GroupListScenario(World& w) {
  w.Element<PlainElement>("alpha");
  w.Element<PlainElement>("beta");
  w.Element<PlainElement>(kLong);
  auto& inner = w.Element<FilterGroup>("inner", "beta");
  auto& outer = w.Element<FilterGroup>("outer", MakeIdSet({"alpha", "inner", "missing"}));
  auto& single = w.Element<FilterGroup>("single");
  Strong(w, [&] { inner.AddElement(kLong); });
  Strong(w, [&] { inner.AddElement("outer"); });  // a cycle
  Strong(w, [&] { inner.AddElement("beta"); });
  Strong(w, [&] { single.SetElementList(MakeIdSet({"alpha", kLong})); });
  Strong(w, [&] { single.RemoveElement("alpha"); });
  Strong(w, [&] { single.ClearElementList(); });
  single.GetGroupElements()->emplace("beta");
  // Neither a copy nor a refused duplicate that fails to finish may take the
  // registration of the group it names.
  FilterGroup* groupCopy = nullptr;
  Strong(w, [&] { groupCopy = &w.Element<FilterGroup>(outer); });
  Strong(w, [&] { w.Element<FilterGroup>("inner", kLong); });
  EXPECT_EQ(FilterElement::GetRegisteredFilter("inner"), &inner);
  *groupCopy = inner;
  EXPECT_EQ(groupCopy->GetGroupElements()->size(), 3u);

  auto& expanded = w.List("outer");
  EXPECT_EQ(Contents(expanded), (std::vector<std::string>{"alpha", kLong, "beta"}));
  auto& fromSet = w.List(MakeIdSet({"beta", "single", "missing"}));
  EXPECT_EQ(Contents(fromSet), (std::vector<std::string>{"beta"}));
  auto& copied = w.List(expanded);
  auto& moved = w.List(std::move(copied));
  EXPECT_EQ(Contents(copied), Contents(moved));  // NOLINT(bugprone-use-after-move): a move copies
  auto& work = w.List();
  Strong(w, [&] { work.AddFilter("alpha"); });
  work.AddFilter("inner");
  Strong(w, [&] { work.RemoveFilter("inner"); });  // through the cycle, alpha goes too
  EXPECT_TRUE(work.IsEmpty());
  Strong(w, [&] { work.RemoveFilter("missing"); });
  Strong(w, [&] { work.AddFilter("alpha"); });
  work.AppendFilterList(fromSet);
  work.AppendFilterList(MakeIdSet({kLong, "single"}));
  Strong(w, [&] { work.RemoveFilterList(fromSet); });
  Strong(w, [&] { work.RemoveFilterList(MakeIdSet({kLong})); });
  EXPECT_EQ(Contents(work), (std::vector<std::string>{"alpha"}));
  work.SetFilterList(MakeIdSet({"outer"}));
  EXPECT_TRUE(work == moved);
  work = fromSet;
  work = work;
  EXPECT_STREQ(work[0], "beta");
  EXPECT_EQ(work.GetAt(5), nullptr);
  EXPECT_TRUE(moved.HasFilter("inner"));
  EXPECT_TRUE(moved.HasAnyFilter(work));
  EXPECT_EQ(moved.ToUStringSet().size(), 3u);
  Strong(w, [&] { work.Clear(); });
  // Lists on the class's array forms.
  std::unique_ptr<FilterList[]> several(new FilterList[2]);
  several[1].AddFilter("outer");
  EXPECT_EQ(several[1].GetSize(), 3);
  several.reset(new (2) FilterList[1]);
  w.Destroy(&inner);  // lists keep the ids of elements that have gone
  EXPECT_EQ(moved.GetSize(), 3);
}

int g_cacheRuns = 0;
// A cache-clearing function that needs memory itself.
void AllocatingCacheFn() {
  const FilterList scratch("alpha");
  g_cacheRuns += scratch.GetSize() + 1;
}

constexpr int kClassRoot = 10, kClassMid = 11, kClassLeaf = 12, kClassOther = 20;
const std::vector<int>& ScenarioClasses() {
  static const std::vector<int> classes = {10, 11, 12, 13, 14, 20, 30, 31};
  return classes;
}

// Every operation of ObjectClassFE, with the class registry, an occurrence
// and the cache-clearing hooks.
void ObjectClassScenario(World& w) {
  const ObjectTag leafObject = TAG_create_object(kClassLeaf);
  const ObjectTag occurrence = OCC_create_occurrence(leafObject);
  const ObjectTag otherObject = TAG_create_object(kClassOther);
  w.WatchClasses(ScenarioClasses());
  w.Element<PlainElement>("gamma");

  // Assigned from `sheet` below, and destroyed after it: an unregistered
  // element that bears a registered id unregisters it when destroyed, and
  // the class lists would keep what `sheet` could then no longer take out.
  auto& early = w.Element<HookedClassElement>();
  auto& solid = w.Element<ObjectClassFE>("alpha");
  auto& sheet = w.Element<ObjectClassFE>("beta", kClassOther);
  auto& multi = w.Element<ObjectClassFE>(kLong, Classes({kClassRoot, kClassOther}));
  auto& hooked = w.Element<HookedClassElement>("single");
  auto& unnamed = w.Element<HookedClassElement>();
  solid.AddObjectClass(kClassMid);
  solid.AddObjectClassList(Classes({kClassLeaf, 13}));
  solid.AddObjectClassList(KVR::vector<int>{13, kClassLeaf, 14});
  Strong(w, [&] { solid.RemoveObjectClass(13); });
  EXPECT_TRUE(solid.HasObjectClass(14));
  ObjectClassSet probe = Classes({1, 14});
  EXPECT_TRUE(solid.HasObjectClass(probe));
  EXPECT_TRUE(solid.IsObjectSupported(occurrence));
  EXPECT_TRUE(multi.IsObjectSupported(leafObject));
  EXPECT_FALSE(sheet.IsObjectSupported(leafObject));
  EXPECT_TRUE(sheet.IsObjectSupported(otherObject));
  EXPECT_TRUE(sheet.IsRepresentedInPart(otherObject));

  FilterList found;
  ObjectClassFE::ConvertObjectClass(kClassOther, found);
  EXPECT_EQ(Contents(found), (std::vector<std::string>{kLong, "beta"}));
  ObjectClassFE::ConvertObjectClass(Classes({kClassMid, kClassRoot, 99}), found);
  EXPECT_EQ(Contents(found), (std::vector<std::string>{"alpha", kLong, "beta"}));

  // Classes that SetObjectClassList drops keep the id in the class registry
  // (until unload, should a failure interrupt): take it out first.
  Strong(w, [&] { sheet.RemoveObjectClass(kClassOther); });
  sheet.SetObjectClassList(Classes({kClassRoot, 14}));
  hooked.Register(30);
  hooked.Unregister(30);
  hooked.Register(30);
  hooked.GetObjectClasses()->insert(31);
  Strong(w, [&] { multi.ClearObjectClassList(); });
  ObjectClassFE* copy = nullptr;
  Strong(w, [&] { copy = &w.Element<ObjectClassFE>(solid); });
  EXPECT_TRUE(copy->HasObjectClass(kClassLeaf));
  // A refused duplicate (with classes, so its construction can fail after
  // the id was refused); destroying it takes the id along, as for any copy.
  Strong(w, [&] {
    auto& duplicate = w.Element<ObjectClassFE>("gamma", 13);
    duplicate.ClearObjectClassList();
    w.Destroy(&duplicate);
  });
  Strong(w, [&] {
    auto& duplicate = w.Element<ObjectClassFE>(kLong, Classes({13, 14}));
    duplicate.ClearObjectClassList();
    duplicate = multi;  // the same id, and no classes
  });
  static_cast<ObjectClassFE&>(early) = sheet;
  EXPECT_TRUE(early.HasObjectClass(kClassRoot));
  unnamed.Register(31);
  w.Destroy(&solid);
  FilterList after;
  ObjectClassFE::ConvertObjectClass(kClassMid, after);
  EXPECT_TRUE(after.IsEmpty());

  ObjectClassFE::RegisterClearRepInPartCacheFn(&AllocatingCacheFn);
  const int runs = g_cacheRuns;
  ObjectClassFE::ClearAllRepresentedPartCache();
  EXPECT_GT(g_cacheRuns, runs);
}

// Refused object-class duplicates whose construction fails take out of the
// class lists exactly what they entered: the registered element's id where it
// was in a list before (class 13's list keeps it after `owner` dropped the
// class; class 14 is the owner's own), and a registered group's members,
// where one was there before (alpha, in class 30's list).
void RefusedClassScenario(World& w) {
  w.WatchClasses(ScenarioClasses());
  w.ScrubAtTearDown({"alpha", "beta", "outer"});
  w.Element<ObjectClassFE>("alpha", 30);
  w.Element<PlainElement>("beta");
  w.Element<FilterGroup>("inner", MakeIdSet({"alpha", "beta"}));
  auto& owner = w.Element<ObjectClassFE>("outer", Classes({13, 14}));
  owner.SetObjectClassList(Classes({14}));
  Strong(w, [&] { w.Element<ObjectClassFE>("outer", Classes({12, 13, 14, 20})); });
  Strong(w, [&] { w.Element<ObjectClassFE>("inner", Classes({30, 31})); });
  Strong(w, [&] { w.Element<ObjectClassFE>("inner", 31); });
  FilterList found;
  ObjectClassFE::ConvertObjectClass(Classes({12, 13, 30, 31}), found);
  EXPECT_EQ(Contents(found), (std::vector<std::string>{"alpha", "beta", "outer"}));
}

// Items: construction, Create, the tree, elements, the element-item map,
// every enabled-set operation and validation with failures to report.
void ItemScenario(World& w) {
  w.Element<PlainElement>("alpha");
  w.Element<PlainElement>("beta");
  w.Element<PlainElement>(kLong);
  w.Element<FilterGroup>("outer", MakeIdSet({"alpha", "beta"}));

  auto& rootA = w.Item("rootA", "Root A");
  auto& leafA = w.Adopt(FilterItem::Create("leafA", "Leaf A", "alpha"));
  auto& leafB = w.Adopt(FilterItem::Create("leafB", "Leaf B", "outer"));  // shares alpha with leafA
  auto& longItem = w.Item(kLongItem, "Long");
  EXPECT_EQ(FilterItem::GetLookupItem("beta"), &leafB);
  rootA.AddChildItem("leafA");
  rootA.AddChildItem("leafB");
  rootA.AddChildItem("nobody");  // stays a child id, gets no parent
  auto& rootB = w.Item("rootB", "Root B");
  rootB.SetChildItemList(MakeIdSet({"leafA", kLongItem}));  // leafA now has two enabled parents
  EXPECT_EQ(leafA.GetParent(), &rootA);
  EXPECT_EQ(longItem.GetParent(), &rootB);
  EXPECT_TRUE(rootA.HasChildren());
  EXPECT_EQ(rootA.GetChildItemList()->size(), 3u);
  Strong(w, [&] { EXPECT_FALSE(FilterItem::ValidateItems()); });

  FilterItem::AddEnabledItem(UString("free1"));  // enabled without an item: validation fails
  Strong(w, [&] { FilterItem::RemoveEnabledItem(UString("free1")); });
  FilterItem::AddEnabledItemList(MakeIdSet({"free1", "free2", "leafA"}));
  Strong(w, [&] { FilterItem::RemoveEnabledItemList(MakeIdSet({"free1", "free2"})); });
  FilterItem::SetEnabledItemList(MakeIdSet({"rootA", "leafA", "leafB", kLongItem}));
  EXPECT_FALSE(FilterItem::IsItemEnabled("rootB"));
  EXPECT_EQ(FilterItem::GetEnabledItemList()->size(), 4u);

  longItem.AddFilter(kLong);
  longItem.AddFilter("missing");
  FilterList replacement("beta");
  leafA.SetFilterList(replacement);  // alpha leaves the map for leafA
  Strong(w, [&] { EXPECT_EQ(leafA.GetFilterList().GetSize(), 1); });
  EXPECT_TRUE(leafB.HasFilterElement("outer"));
  EXPECT_TRUE(leafA.HasFilters());
  EXPECT_EQ(FilterItem::GetLookupItem("alpha"), &leafB);
  EXPECT_EQ(FilterItem::GetLookupItem(kLong), &longItem);
  Strong(w, [&] { EXPECT_FALSE(FilterItem::ValidateItems()); });  // leafA and leafB share beta

  EXPECT_TRUE(FilterItem::IsItemRegistered("leafB"));
  EXPECT_EQ(FilterItem::GetRegisteredItem("leafB"), &leafB);
  EXPECT_EQ(FilterItem::GetRegisteredItemList()->size(), 5u);
  EXPECT_STREQ(leafB.GetDisplayText(), "Leaf B");

  auto& copy = w.Item(leafA);                      // registers and records nothing
  auto& duplicate = w.Item("leafB", "Duplicate");  // refused, annotated
  Strong(w, [&] { FilterItem::DisableAllItems(); });
  FilterItem::SetEnabledItemList(MakeIdSet({"rootB", "leafA"}));
  copy = leafB;
  EXPECT_STREQ(copy.GetItemId(), "leafB");
  w.Destroy(&copy);
  w.Destroy(&duplicate);
  EXPECT_EQ(FilterItem::GetRegisteredItem("leafB"), &leafB);
  w.Destroy(&rootA);  // a parent before its children
  EXPECT_EQ(leafA.GetParent(), &rootB);
  EXPECT_TRUE(FilterItem::ValidateItems());

  // Create leaves the enabled set as it was when it fails: under an id that
  // is refused while its registered item is disabled (the refused item
  // enables the id), and under an id enabled before any item stood for it.
  FilterItem::RemoveEnabledItem(UString("leafB"));
  Strong(w, [&] { w.Adopt(FilterItem::Create("leafB", "Refused", kLong)); });
  EXPECT_TRUE(FilterItem::IsItemEnabled("leafB"));
  FilterItem::AddEnabledItem(UString("free2"));
  Strong(w, [&] { w.Adopt(FilterItem::Create("free2", "Backed", kLong)); });
  EXPECT_EQ(FilterItem::GetLookupItem(kLong), FilterItem::GetRegisteredItem("free2"));
}

TEST_F(AllocationSweep, PlainElementsSurviveEveryAllocationFailure) { Sweep("elements", ElementScenario); }

TEST_F(AllocationSweep, GroupsAndListsSurviveEveryAllocationFailure) { Sweep("groups and lists", GroupListScenario); }

TEST_F(AllocationSweep, ObjectClassElementsSurviveEveryAllocationFailure) {
  // Class entries and cache functions stay until unload: make them before
  // the sweep takes its measure of live memory.
  AllowRegistryGrowth();
  KVR::OM::DefineClass(kClassRoot, -1);
  KVR::OM::DefineClass(kClassMid, kClassRoot);
  KVR::OM::DefineClass(kClassLeaf, kClassMid);
  KVR::OM::DefineClass(kClassOther, -1);
  {
    HookedClassElement warm("warm-up");
    for (const int c : ScenarioClasses()) warm.Register(c);
    for (const int c : ScenarioClasses()) warm.Unregister(c);
  }
  ObjectClassFE::RegisterClearRepInPartCacheFn(&AllocatingCacheFn);
  Sweep("object classes", ObjectClassScenario);
  KVR::OM::ResetModel();
}

TEST_F(AllocationSweep, RefusedObjectClassElementsLeaveTheClassListsAsTheyWere) {
  AllowRegistryGrowth();
  {
    HookedClassElement warm("warm-up");
    for (const int c : ScenarioClasses()) warm.Register(c);
    for (const int c : ScenarioClasses()) warm.Unregister(c);
  }
  Sweep("refused object-class duplicates", RefusedClassScenario);
}

TEST_F(AllocationSweep, ItemsSurviveEveryAllocationFailure) { Sweep("items", ItemScenario); }

void NeverRegisteredBeforeFn() { ++g_cacheRuns; }

TEST_F(AllocationSweep, CacheFunctionThatCouldNotBeRegisteredIsNotCalled) {
  AllowRegistryGrowth();
  CppMemory::FailNthAllocation(1);
  EXPECT_THROW(ObjectClassFE::RegisterClearRepInPartCacheFn(&NeverRegisteredBeforeFn), std::bad_alloc);
  CppMemory::FailNthAllocation(0);
  ObjectClassFE::RegisterClearRepInPartCacheFn(&AllocatingCacheFn);
  int runs = g_cacheRuns;
  ObjectClassFE::ClearAllRepresentedPartCache();
  EXPECT_EQ(g_cacheRuns - runs, 1) << "only AllocatingCacheFn should run (no element named alpha)";
  ObjectClassFE::RegisterClearRepInPartCacheFn(&NeverRegisteredBeforeFn);
  runs = g_cacheRuns;
  ObjectClassFE::ClearAllRepresentedPartCache();
  EXPECT_EQ(g_cacheRuns - runs, 2);
}

}  // namespace
}  // namespace varnok_test
