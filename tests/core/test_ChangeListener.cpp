// Change listeners: what is told after each operation, when, and what a
// listener may do.
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "VarnokTest.h"

namespace {

using KVR::UString;
using KVR::Memory::CppMemory;
using KVR::SEL::Change;
using KVR::SEL::ChangeListener;
using KVR::SEL::FilterElement;
using KVR::SEL::FilterGroup;
using KVR::SEL::FilterItem;
using KVR::SEL::FilterList;
using KVR::SEL::ObjectClassFE;
using KVR::SEL::ObjectClassSet;
using KVR::SEL::PickCheck;
using KVR::SEL::PickView;
using varnok_test::MakeIdSet;

const char* KindName(Change::Kind kind) {
  switch (kind) {
    case Change::Kind::ItemAdded:
      return "ItemAdded";
    case Change::Kind::ItemRemoved:
      return "ItemRemoved";
    case Change::Kind::ItemEdited:
      return "ItemEdited";
    case Change::Kind::EnabledChanged:
      return "EnabledChanged";
    case Change::Kind::ElementChanged:
      return "ElementChanged";
    case Change::Kind::Reset:
      return "Reset";
  }
  return "?";
}

// "ItemAdded c", "EnabledChanged [a b]", "EnabledChanged many", "Reset".
std::string Describe(const Change& change) {
  std::string text = KindName(change.kind);
  if (change.id != nullptr) text += std::string(" ") + change.id;
  if (change.kind == Change::Kind::ItemEdited && change.ids != nullptr) {
    std::string ids;
    for (const UString& id : *change.ids) ids += (ids.empty() ? "" : " ") + std::string(id.utf8_str());
    return text + " +[" + ids + "]";  // the elements an AddFilter added
  }
  if (change.kind == Change::Kind::EnabledChanged) {
    if (change.ids == nullptr) return text + " many";
    std::string ids;
    for (const UString& id : *change.ids) ids += (ids.empty() ? "" : " ") + std::string(id.utf8_str());
    text += " [" + ids + "]";
  }
  return text;
}

// A listener that records what it is told (and checks that the change number
// moved first), registered for its lifetime. `onChange` runs after recording.
class Recorder {
 public:
  Recorder() { ChangeListener::AddListener(&Listen, this); }
  ~Recorder() { ChangeListener::RemoveListener(&Listen, this); }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  std::vector<std::string> told;
  std::function<void(const Change&)> onChange;
  // Whether the change number is checked to be the current one (it is not
  // when an earlier listener changed the library).
  bool numberIsCurrent = true;

 private:
  static void Listen(const Change& change, void* self) {
    auto* recorder = static_cast<Recorder*>(self);
    recorder->told.push_back(Describe(change));
    if (recorder->numberIsCurrent) {
      EXPECT_EQ(change.changeNumber, PickView::GetChangeNumber());
    }
    EXPECT_LE(change.changeNumber, PickView::GetChangeNumber());
    if (recorder->onChange) recorder->onChange(change);
  }
};

// A small panel: an element E, a group G of E, an inner item p with the leaf
// a (for E), and an item b that is switched off.
struct World {
  varnok_test::PlainElement e{"E"};
  FilterGroup g{"G", "E"};
  std::unique_ptr<FilterItem> p{new FilterItem("p", "Panel")};
  std::unique_ptr<FilterItem> a{FilterItem::Create("a", "A", "E")};
  std::unique_ptr<FilterItem> b{new FilterItem("b", "B")};
  World() {
    p->AddChildItem("a");
    FilterItem::RemoveEnabledItem(UString("b"));
  }
  ~World() { FilterItem::DisableAllItems(); }
};

class ChangeListenerTest : public varnok_test::VarnokTest {};

TEST_F(ChangeListenerTest, EachOperationTellsWhatAPanelShows) {
  AllowRegistryGrowth();  // the class registry keeps its entries
  struct Case {
    const char* name;
    std::function<void(World&)> run;
    std::vector<std::string> told;
  };
  const std::vector<Case> cases = {
      {"constructing and destroying an item", [](World&) { FilterItem c("c", "C"); }, {"ItemAdded c", "ItemRemoved c"}},
      {"Create tells one ItemAdded, of the item with its element",
       [](World&) { delete FilterItem::Create("c", "C", "E"); },
       {"ItemAdded c", "ItemRemoved c"}},
      {"a refused duplicate enables the id, and its destruction leaves it",
       [](World&) { FilterItem duplicate("b", "B again"); },
       {"EnabledChanged [b]"}},
      {"enabling an enabled id flips nothing", [](World&) { FilterItem::AddEnabledItem(UString("a")); }, {}},
      {"enabling", [](World&) { FilterItem::AddEnabledItem(UString("b")); }, {"EnabledChanged [b]"}},
      {"disabling", [](World&) { FilterItem::RemoveEnabledItem(UString("a")); }, {"EnabledChanged [a]"}},
      {"enabling a list tells the ids that were off, registered or not",
       [](World&) {
         FilterItem::AddEnabledItemList(MakeIdSet({"a", "b", "x"}));
       },
       {"EnabledChanged [b x]"}},
      {"disabling a list",
       [](World&) {
         FilterItem::RemoveEnabledItemList(MakeIdSet({"a", "b", "x"}));
       },
       {"EnabledChanged [a]"}},
      {"setting the set tells the ids that flipped either way",
       [](World&) {
         FilterItem::SetEnabledItemList(MakeIdSet({"b", "p"}));
       },
       {"EnabledChanged [a b]"}},
      {"setting the set it is tells nothing",
       [](World&) {
         FilterItem::SetEnabledItemList(MakeIdSet({"a", "p"}));
       },
       {}},
      {"disabling every item", [](World&) { FilterItem::DisableAllItems(); }, {"EnabledChanged many"}},
      {"a child", [](World& w) { w.p->AddChildItem("b"); }, {"ItemEdited p"}},
      {"an element, told with the ids it added", [](World& w) { w.b->AddFilter("G"); }, {"ItemEdited b +[E]"}},
      {"an element again adds nothing", [](World& w) { w.a->AddFilter("E"); }, {"ItemEdited a +[]"}},
      {"a filter list",
       [](World& w) {
         FilterList list("E");
         w.b->SetFilterList(list);
       },
       {"ItemEdited b"}},
      {"assignment, told under the id the item is registered with", [](World& w) { *w.b = *w.a; }, {"ItemEdited b"}},
      {"an edit of a copy tells nothing",
       [](World& w) {
         FilterItem copy(*w.p);
         copy.AddChildItem("b");
       },
       {}},
      {"destroying an item", [](World& w) { w.b.reset(); }, {"ItemRemoved b"}},
      {"an element's construction and destruction",
       [](World&) { varnok_test::PlainElement f("F"); },
       {"ElementChanged F", "ElementChanged F"}},
      {"a group's members", [](World& w) { w.g.AddElement("X"); }, {"ElementChanged G"}},
      {"a group built with members, once",
       [](World&) {
         FilterGroup h("H", MakeIdSet({"E", "G"}));
       },
       {"ElementChanged H", "ElementChanged H"}},
      {"an object-class element built with a class, once",
       [](World&) { ObjectClassFE x("x", 1); },
       {"ElementChanged x", "ElementChanged x"}},
      {"several classes at once, once",
       [](World&) {
         ObjectClassFE x("x");
         x.AddObjectClassList(KVR::vector<int>{7, 8, 9});
         x.AddObjectClassList(ObjectClassSet{10, 11});
       },
       {"ElementChanged x", "ElementChanged x", "ElementChanged x", "ElementChanged x"}},
      {"several children at once, once",
       [](World& w) {
         w.p->SetChildItemList(MakeIdSet({"a", "b", "x"}));
       },
       {"ItemEdited p"}},
      {"announced by hand", [](World&) { ChangeListener::AnnounceChange(); }, {"Reset"}},
      {"a live-set write announced", [](World&) { ChangeListener::AnnounceLiveSetWrite(); }, {"Reset"}},
      {"writes through a live set tell nothing", [](World&) { FilterItem::GetEnabledItemList()->clear(); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    Recorder recorder;
    c.run(world);
    EXPECT_EQ(recorder.told, c.told);
  }
}

TEST_F(ChangeListenerTest, AnObjectClassElementTellsEachOperationOnce) {
  AllowRegistryGrowth();
  Recorder recorder;
  {
    ObjectClassFE f("F", 6);
    f.SetObjectClassList(ObjectClassSet{1, 2, 3});  // made of AddObjectClass calls: told once
  }
  // The construction with its class, the new classes, the destruction.
  EXPECT_EQ(recorder.told, std::vector<std::string>(3, "ElementChanged F"));
}

TEST_F(ChangeListenerTest, ListenersSeeTheChangeComplete) {
  varnok_test::PlainElement e("E");
  Recorder recorder;
  int checked = 0;
  recorder.onChange = [&](const Change& change) {
    // The shared pick view a listener builds describes the state after the
    // change.
    EXPECT_EQ(PickView::Current()->GetBuildChangeNumber(), change.changeNumber);
    if (change.kind == Change::Kind::ItemAdded) {
      EXPECT_TRUE(FilterItem::IsItemRegistered(change.id));
      EXPECT_TRUE(FilterItem::IsItemEnabled(change.id));
      ASSERT_NE(FilterItem::GetLookupItem("E"), nullptr);  // Create's item comes with its element
      EXPECT_STREQ(FilterItem::GetLookupItem("E")->GetItemId(), change.id);
      ++checked;
    } else if (change.kind == Change::Kind::ItemRemoved) {
      EXPECT_FALSE(FilterItem::IsItemRegistered(change.id));
      EXPECT_FALSE(FilterItem::IsItemEnabled(change.id));
      ++checked;
    }
  };
  delete FilterItem::Create("leaf", "Leaf", "E");
  EXPECT_EQ(checked, 2);
  PickView::ReleaseCurrent();
}

TEST_F(ChangeListenerTest, ChangesMadeByAListenerAreToldAsOneResetAfterTheChange) {
  Recorder changer;
  Recorder witness;
  witness.numberIsCurrent = false;
  std::unique_ptr<FilterItem> made;
  changer.onChange = [&](const Change& change) {
    if (change.kind != Change::Kind::ItemAdded || std::string(change.id) != "c") return;
    made.reset(new FilterItem("d", "D"));
    FilterItem::RemoveEnabledItem(UString("c"));
  };
  {
    FilterItem c("c", "C");
    // The witness comes after the changer, yet hears of c before the Reset.
    EXPECT_EQ(witness.told, (std::vector<std::string>{"ItemAdded c", "Reset"}));
    EXPECT_EQ(changer.told, witness.told);
    EXPECT_TRUE(FilterItem::IsItemRegistered("d"));
    EXPECT_FALSE(FilterItem::IsItemEnabled("c"));
  }
  made.reset();
  EXPECT_EQ(witness.told.back(), "ItemRemoved d");
}

TEST_F(ChangeListenerTest, ListenersAddedOrRemovedWhileTellingTakeEffectSafely) {
  Recorder first;
  auto second = std::make_unique<Recorder>();
  std::unique_ptr<Recorder> third;
  first.onChange = [&](const Change&) {
    if (third) return;
    second.reset();  // comes after first: not called for this change
    third = std::make_unique<Recorder>();
  };
  FilterItem::AddEnabledItem(UString("x"));
  ASSERT_TRUE(third);
  EXPECT_TRUE(third->told.empty());
  EXPECT_EQ(ChangeListener::GetListenerCount(), 2u);
  FilterItem::RemoveEnabledItem(UString("x"));
  EXPECT_EQ(third->told, (std::vector<std::string>{"EnabledChanged [x]"}));
  EXPECT_EQ(first.told, (std::vector<std::string>{"EnabledChanged [x]", "EnabledChanged [x]"}));
}

TEST_F(ChangeListenerTest, AListenerIsKeptOnceAndANullOneIsIgnored) {
  Recorder recorder;
  const auto fn = [](const Change&, void* count) { ++*static_cast<int*>(count); };
  int count = 0;
  ChangeListener::AddListener(fn, &count);
  ChangeListener::AddListener(fn, &count);
  ChangeListener::AddListener(nullptr, &count);
  EXPECT_EQ(ChangeListener::GetListenerCount(), 2u);
  ChangeListener::AnnounceChange();
  EXPECT_EQ(count, 1);
  ChangeListener::RemoveListener(fn, &count);
  ChangeListener::RemoveListener(fn, &count);
  ChangeListener::AnnounceChange();
  EXPECT_EQ(count, 1);
  EXPECT_EQ(recorder.told.size(), 2u);
}

TEST_F(ChangeListenerTest, AThrowingListenerDoesNotStopTheOthersNorTheOperation) {
  MACH__checking_level = 1;  // the fixture's guard puts the level back
  const auto thrower = [](const Change&, void*) { throw std::runtime_error("listener"); };
  ChangeListener::AddListener(thrower, nullptr);
  Recorder recorder;
  {
    FilterItem c("c", "C");  // told from a constructor and a destructor: nothing may leave them
    FilterItem::RemoveEnabledItem(UString("c"));
    EXPECT_FALSE(FilterItem::IsItemEnabled("c"));
  }
  ChangeListener::RemoveListener(thrower, nullptr);
  EXPECT_EQ(recorder.told, (std::vector<std::string>{"ItemAdded c", "EnabledChanged [c]", "ItemRemoved c"}));
  EXPECT_EQ(asserts.Messages(), std::vector<std::string>(3, "listener returned normally"));
}

TEST_F(ChangeListenerTest, HostCodeThatChangesTheLibraryInsideAnOperationMakesItTellReset) {
  MACH__checking_level = 1;  // the fixture's guard puts the level back
  varnok_test::PlainElement e("E");
  std::unique_ptr<FilterItem> x(FilterItem::Create("x", "X", "E"));
  std::unique_ptr<FilterItem> y(FilterItem::Create("y", "Y", "E"));
  FilterItem::RemoveEnabledItem(UString("y"));
  // Enabling y fails validation (two enabled items stand for E); the handler
  // of that assertion switches x off.
  const auto previous = KVR::System::SetAssertionHandler(
      [](const char*, int, const char*) { FilterItem::RemoveEnabledItem(UString("x")); });
  Recorder recorder;
  FilterItem::AddEnabledItem(UString("y"));
  KVR::System::SetAssertionHandler(previous);
  EXPECT_EQ(recorder.told, (std::vector<std::string>{"Reset"}));
  EXPECT_FALSE(FilterItem::IsItemEnabled("x"));
  EXPECT_TRUE(FilterItem::IsItemEnabled("y"));
}

TEST_F(ChangeListenerTest, AnOperationThatThrowsTellsNothing) {
  MACH__checking_level = 1;  // the fixture's guard puts the level back
  varnok_test::PlainElement e("E");
  std::unique_ptr<FilterItem> x(FilterItem::Create("x", "X", "E"));
  std::unique_ptr<FilterItem> y(FilterItem::Create("y", "Y", "E"));
  FilterItem::RemoveEnabledItem(UString("y"));
  Recorder recorder;
  const auto previous =
      KVR::System::SetAssertionHandler([](const char*, int, const char*) { throw std::runtime_error("handler"); });
  EXPECT_THROW(FilterItem::AddEnabledItem(UString("y")), std::runtime_error);  // undone
  KVR::System::SetAssertionHandler(previous);
  EXPECT_FALSE(FilterItem::IsItemEnabled("y"));
  EXPECT_TRUE(recorder.told.empty());
  FilterItem::RemoveEnabledItem(UString("x"));  // and the next change is told as usual
  EXPECT_EQ(recorder.told, (std::vector<std::string>{"EnabledChanged [x]"}));
}

TEST_F(ChangeListenerTest, WithoutListenersTellingAllocatesNothing) {
  World world;
  const UString a("a");
  const UString b("b");
  const std::uint64_t before = CppMemory::TotalAllocations();
  const std::uint64_t number = PickView::GetChangeNumber();
  FilterItem::RemoveEnabledItem(a);
  FilterItem::AddEnabledItem(b);  // an inline id and a node
  FilterItem::RemoveEnabledItem(b);
  world.p->AddChildItem("a");  // a child already
  world.g.RemoveElement("none");
  ChangeListener::AnnounceChange();
  FilterItem::DisableAllItems();
  EXPECT_EQ(PickView::GetChangeNumber(), number + 7);
  EXPECT_EQ(CppMemory::TotalAllocations(), before + 1);  // the node of b
}

TEST_F(ChangeListenerTest, TellingADestructionAllocatesNothing) {
  AllowRegistryGrowth();
  const std::string longId(100, 'i');  // longer than a UString holds inline
  auto* element = new ObjectClassFE(longId.c_str(), 5);
  FilterItem* item = FilterItem::Create(longId.c_str(), "Long", longId.c_str());
  Recorder recorder;
  recorder.told.reserve(8);
  const std::uint64_t before = CppMemory::TotalAllocations();
  delete item;
  delete element;
  EXPECT_EQ(CppMemory::TotalAllocations(), before);
  // Each destruction once, under its own id, which is not copied.
  EXPECT_EQ(recorder.told, (std::vector<std::string>{"ItemRemoved " + longId, "ElementChanged " + longId}));
}

TEST_F(ChangeListenerTest, WithoutMemoryForTheDetailTheChangeIsToldAsMany) {
  Recorder recorder;
  KVR::SEL::UStringSet ids = MakeIdSet({"b", "x"});
  CppMemory::FailNthAllocation(1);  // the listeners' copy of the ids
  FilterItem::AddEnabledItemList(std::move(ids));
  CppMemory::FailNthAllocation(0);
  EXPECT_TRUE(FilterItem::IsItemEnabled("b"));
  EXPECT_TRUE(FilterItem::IsItemEnabled("x"));
  EXPECT_EQ(recorder.told, (std::vector<std::string>{"EnabledChanged many"}));
  FilterItem::DisableAllItems();
}

TEST_F(ChangeListenerTest, RunningOutOfMemoryWithAListenerLeaksNothingAndTellsOnlyCompleteChanges) {
  // Ids too long to be held inline, so that the listeners' copies need
  // memory too.
  const std::string p(60, 'p');
  const std::string element = p + "E", a = p + "a", b = p + "b";
  bool finished = false;
  for (std::uint64_t n = 1; !finished; ++n) {
    SCOPED_TRACE(n);
    const std::size_t blocks = CppMemory::LiveBlocks();
    {
      Recorder recorder;
      recorder.onChange = [](const Change& change) {
        if (change.kind == Change::Kind::ItemAdded) {
          EXPECT_TRUE(FilterItem::IsItemRegistered(change.id));
        } else if (change.kind == Change::Kind::ItemRemoved) {
          EXPECT_FALSE(FilterItem::IsItemRegistered(change.id));
        }
      };
      KVR::SEL::UStringSet both;
      both.insert(UString(a.c_str()));
      both.insert(UString(b.c_str()));
      KVR::SEL::UStringSet justB;
      justB.insert(UString(b.c_str()));
      const UString idOfA(a.c_str());
      std::unique_ptr<varnok_test::PlainElement> e;
      std::unique_ptr<FilterItem> itemA;
      std::unique_ptr<FilterItem> itemB;
      CppMemory::FailNthAllocation(n);
      try {
        e = std::make_unique<varnok_test::PlainElement>(element.c_str());
        itemA.reset(FilterItem::Create(a.c_str(), "A", element.c_str()));
        itemB = std::make_unique<FilterItem>(b.c_str(), "B");
        itemB->AddChildItem(a.c_str());
        FilterItem::SetEnabledItemList(std::move(justB));
        FilterItem::AddEnabledItemList(std::move(both));
        FilterItem::RemoveEnabledItem(idOfA);
        finished = true;
      } catch (const std::bad_alloc&) {
      }
      CppMemory::FailNthAllocation(0);
      if (finished) {
        // The element, a with its element, b, b's child, three enabled-set
        // changes.
        EXPECT_EQ(recorder.told.size(), 7u);
        EXPECT_FALSE(FilterItem::IsItemEnabled(a.c_str()));
      }
    }
    EXPECT_EQ(CppMemory::LiveBlocks(), blocks);
    ASSERT_LT(n, 1000u);
  }
}

// A host's own element: it accepts every object.
class EveryObject : public KVR::SEL::FilterElement {
 public:
  explicit EveryObject(const char* id) : FilterElement(id) {}
  bool IsObjectSupported(ObjectTag /*tag*/) override { return true; }
};

// A view that a listener builds while a construction is told may see an
// element whose host part is missing: it says so, and the library does not
// keep it.
TEST_F(ChangeListenerTest, AViewBuiltWhileAConstructionIsToldIsStaleFromTheStart) {
  varnok_test::TestModel model;
  const int object = model.Object(model.Class(10));
  ASSERT_TRUE(model.Build()) << model.Why();
  PickView::AdvanceChangeNumber();  // the class tree changed
  const ObjectTag tag = model.Tag(object);
  std::unique_ptr<FilterItem> leaf;
  {
    const EveryObject first("E");
    leaf.reset(FilterItem::Create("leaf", "Leaf", "E"));
  }  // the leaf keeps naming E
  Recorder recorder;
  std::shared_ptr<const PickView> seen;
  recorder.onChange = [&](const Change& change) {
    if (change.kind == Change::Kind::ElementChanged) seen = PickView::Current();
  };
  {
    const EveryObject second("E");
    ASSERT_NE(seen, nullptr);
    EXPECT_TRUE(seen->IsStale());
    EXPECT_EQ(PickCheck::Check(tag).verdict, PickCheck::Verdict::Accepted);
    const auto current = PickView::Current();
    EXPECT_FALSE(current->IsStale());
    EXPECT_EQ(current->Check(tag).verdict, PickCheck::Verdict::Accepted);
  }
  seen.reset();
  PickView::ReleaseCurrent();
  varnok_test::ClearTestModel();
}

// Assignment is told once both parts are assigned: a view built by the
// listener already answers with the new classes.
TEST_F(ChangeListenerTest, AnObjectClassAssignmentIsToldWithItsClasses) {
  AllowRegistryGrowth();  // the class registry keeps its entries
  varnok_test::TestModel model;
  const int ten = model.Class(10);
  const int twenty = model.Class(20);
  const int object = model.Object(twenty);
  ASSERT_TRUE(model.Build()) << model.Why();
  PickView::AdvanceChangeNumber();  // the class tree changed
  const ObjectTag tag = model.Tag(object);
  ObjectClassFE a("A", model.ClassNumber(ten));
  const ObjectClassFE b("B", model.ClassNumber(twenty));
  const std::unique_ptr<FilterItem> leaf(FilterItem::Create("leaf", "Leaf", "A"));
  Recorder recorder;
  std::vector<PickCheck::Verdict> seen;
  recorder.onChange = [&](const Change&) { seen.push_back(PickView::Current()->Check(tag).verdict); };
  a = b;
  ASSERT_EQ(recorder.told.size(), 1u);
  EXPECT_EQ(seen, std::vector<PickCheck::Verdict>{PickCheck::Verdict::Accepted});
  EXPECT_EQ(PickCheck::Check(tag).verdict, PickCheck::Verdict::Accepted);
  EXPECT_EQ(PickView::Current()->Check(tag).verdict, PickCheck::Verdict::Accepted);
  PickView::ReleaseCurrent();
  FilterItem::DisableAllItems();
  varnok_test::ClearTestModel();
}

// An AddFilter whose check ran host code that changed the item tells the
// edit without ids: the listeners read the item whole.
TEST_F(ChangeListenerTest, AnAddFilterWhoseCheckChangedTheItemIsToldWhole) {
  MACH__checking_level = 1;  // the fixture's guard puts the level back
  World world;
  // AddFilter on an inner item fails the check !HasChildren(); its handler
  // gives the item another child.
  const auto previous =
      KVR::System::SetAssertionHandler([&world](const char*, int, const char*) { world.p->AddChildItem("b"); });
  Recorder recorder;
  world.p->AddFilter("E");
  KVR::System::SetAssertionHandler(previous);
  EXPECT_EQ(recorder.told, (std::vector<std::string>{"ItemEdited p"}));
}

// A group's construction is told when it is a group with its members.
TEST_F(ChangeListenerTest, AGroupUnderConstructionIsToldAsAGroup) {
  const varnok_test::PlainElement e("E");
  Recorder recorder;
  std::vector<std::string> listed;
  recorder.onChange = [&](const Change& change) {
    if (change.id == nullptr || std::string(change.id) != "G") return;
    FilterList list("G");
    for (int i = 0; i < list.GetSize(); ++i) listed.emplace_back(list.GetAt(i));
  };
  { const FilterGroup g("G", "E"); }
  EXPECT_EQ(listed, std::vector<std::string>{"E"});  // its construction; its destruction lists nothing
}

// Once an operation tells, it touches nothing of its object again: a
// listener may destroy it (all but a constructor's or destructor's).
TEST_F(ChangeListenerTest, AListenerMayDestroyTheObjectOfTheOperation) {
  AllowRegistryGrowth();  // the class registry keeps its entries
  World world;
  Recorder recorder;
  const auto destroyOn = [&recorder](Change::Kind kind, const char* id, std::function<void()> destroy) {
    recorder.onChange = [kind, id, destroy](const Change& change) {
      if (change.kind == kind && change.id != nullptr && std::string(change.id) == id) destroy();
    };
  };

  destroyOn(Change::Kind::ItemAdded, "c", [] { delete FilterItem::GetRegisteredItem("c"); });
  EXPECT_EQ(FilterItem::Create("c", "C", "E"), nullptr);  // destroyed: Create says so
  EXPECT_FALSE(FilterItem::IsItemRegistered("c"));
  EXPECT_FALSE(FilterItem::IsItemEnabled("c"));

  auto* q = new FilterItem("q", "Q");
  destroyOn(Change::Kind::ItemEdited, "q", [q] { delete q; });
  q->SetChildItemList(MakeIdSet({"a", "b"}));
  EXPECT_FALSE(FilterItem::IsItemRegistered("q"));

  auto* f = new ObjectClassFE("F", 1);
  destroyOn(Change::Kind::ElementChanged, "F", [f] { delete f; });
  f->AddObjectClassList(KVR::vector<int>{7, 8, 9});
  EXPECT_EQ(FilterElement::GetRegisteredFilter("F"), nullptr);
  FilterList classes;
  ObjectClassFE::ConvertObjectClass(ObjectClassSet{1, 7, 8, 9}, classes);
  EXPECT_TRUE(classes.IsEmpty());
  recorder.onChange = nullptr;
}

// A listener's exception is reported from the source of the class whose
// operation told it.
TEST_F(ChangeListenerTest, AThrowingListenerIsReportedFromTheToldClassesSource) {
  AllowRegistryGrowth();     // the class registry keeps its entries
  MACH__checking_level = 1;  // the fixture's guard puts the level back
  const auto thrower = [](const Change&, void*) { throw std::runtime_error("listener"); };
  struct Case {
    const char* name;
    std::function<void()> run;
    const char* file;
  };
  const Case cases[] = {
      {"an element", [] { FilterGroup g("G"); }, "SEL_FilterElement.cpp"},
      {"an object-class element", [] { ObjectClassFE f("F", 3); }, "SEL_FilterElement.cpp"},
      {"an enabled-set operation", [] { FilterItem::AddEnabledItem(UString("x")); }, "SEL_FilterItem.cpp"},
      {"an item", [] { FilterItem c("c", "C"); }, "SEL_FilterItem.cpp"},
      {"announced by the host", [] { ChangeListener::AnnounceChange(); }, "SEL_FilterItem.cpp"},
      {"a live-set write announced", [] { ChangeListener::AnnounceLiveSetWrite(); }, "SEL_FilterItem.cpp"},
  };
  ChangeListener::AddListener(thrower, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    asserts.Clear();
    c.run();
    int reported = 0;
    for (const auto& report : asserts.reports) {
      if (report.message != "listener returned normally") continue;  // the validation's own
      const std::string& file = report.file;
      EXPECT_EQ(file.substr(file.find_last_of('/') + 1), c.file);
      ++reported;
    }
    EXPECT_GT(reported, 0);
  }
  ChangeListener::RemoveListener(thrower, nullptr);
  FilterItem::DisableAllItems();
}

}  // namespace
