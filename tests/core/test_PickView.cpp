// PickView: the compiled pick check agrees with PickCheck::Check, keeps
// answering for its own state, allocates nothing while answering, and a
// failed build leaves nothing behind; the change number moves with every
// change that can alter a verdict.
#include <kvr/PlatformControls.h>  // the stand-in's controls
#include "PickAnswer.h"
#include "StandinGuards.h"
#include "VarnokTest.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using KVR::UString;
using KVR::Memory::CppMemory;
using KVR::SEL::ChangeListener;
using KVR::SEL::ExpressionFE;
using KVR::SEL::FilterElement;
using KVR::SEL::FilterGroup;
using KVR::SEL::FilterInspector;
using KVR::SEL::FilterItem;
using KVR::SEL::FilterList;
using KVR::SEL::ObjectClassFE;
using KVR::SEL::ObjectClassSet;
using KVR::SEL::PickCheck;
using KVR::SEL::PickView;
using KVR::SEL::UStringSet;
using varnok_test::PlainElement;
using Verdict = PickCheck::Verdict;

using Seen = varnok_test::PickAnswer;
using varnok_test::AnswerText;
using varnok_test::FromAnswer;
using varnok_test::FromResult;

std::vector<Seen> Reference(const std::vector<ObjectTag>& tags) {
  std::vector<Seen> out;
  for (const ObjectTag tag : tags) out.push_back(FromResult(PickCheck::Check(tag)));
  return out;
}

// The batch answers; each single answer must be the same.
std::vector<Seen> Through(const PickView& view, const std::vector<ObjectTag>& tags) {
  std::vector<PickView::Answer> answers(tags.size());
  view.CheckBatch(tags.data(), tags.size(), answers.data());
  std::vector<Seen> out;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    out.push_back(FromAnswer(answers[i]));
    EXPECT_EQ(FromAnswer(view.Check(tags[i])), out.back()) << "single and batch differ for tag " << tags[i];
  }
  return out;
}

// Compares answer by answer, so that a failure names the tag.
void ExpectSame(const std::vector<Seen>& actual, const std::vector<Seen>& expected,
                const std::vector<ObjectTag>& tags) {
  ASSERT_EQ(actual.size(), expected.size());
  int shown = 0;
  for (std::size_t i = 0; i < actual.size() && shown < 5; ++i) {
    if (actual[i] == expected[i]) continue;
    ADD_FAILURE() << "tag " << tags[i] << ": view says " << actual[i] << ", expected " << expected[i];
    ++shown;
  }
}

// How often a host's element was asked.
struct AskCount {
  long asked = 0;
};

// A host's own element that accepts by the tag alone.
class ParityElement : public FilterElement, public AskCount {
 public:
  ParityElement(const char* id, ObjectTag modulus, ObjectTag remainder)
      : FilterElement(id), m_modulus(modulus), m_remainder(remainder) {}
  bool IsObjectSupported(ObjectTag tag) override {
    ++asked;
    return tag % m_modulus == m_remainder;
  }

 private:
  ObjectTag m_modulus;
  ObjectTag m_remainder;
};

// A host's subclass of the object-class element that refuses every third tag
// its classes would let through.
class PickyClassElement : public ObjectClassFE, public AskCount {
 public:
  PickyClassElement(const char* id, ObjectClassSet classes) : ObjectClassFE(id, std::move(classes)) {}
  bool IsObjectSupported(ObjectTag tag) override {
    ++asked;
    return tag % 3 != 0 && ObjectClassFE::IsObjectSupported(tag);
  }
};

// A host's subclass of the object-class element that only keeps a note of
// its own: the inherited answer decides.
class NotedClassElement : public ObjectClassFE {
 public:
  using ObjectClassFE::ObjectClassFE;
  int note = 0;
};

// Accepts what its own classes accept, then asks another object-class
// element; throws while armed.
class ForwardingClassElement : public ObjectClassFE {
 public:
  ForwardingClassElement(const char* id, int objectClass, ObjectClassFE& other)
      : ObjectClassFE(id, objectClass), m_other(other) {}
  bool IsObjectSupported(ObjectTag tag) override {
    if (armed) throw std::runtime_error("refused");
    return ObjectClassFE::IsObjectSupported(tag) || m_other.IsObjectSupported(tag);
  }
  bool armed = false;

 private:
  ObjectClassFE& m_other;
};

// Asks another view about the tag before it answers, and takes an
// exception from there as a refusal of that view's.
class NestingClassElement : public ObjectClassFE {
 public:
  using ObjectClassFE::ObjectClassFE;
  bool IsObjectSupported(ObjectTag tag) override {
    try {
      if (inner != nullptr) inner->Check(tag);
    } catch (const std::runtime_error&) {
    }
    return ObjectClassFE::IsObjectSupported(tag);
  }
  std::shared_ptr<const PickView> inner;
};

// Answers IsSubClass with `query` for a scope.
using varnok_test::Rng;
using varnok_test::ScopedSubClassQuery;

// Longer than the string's inline capacity, so an id with it lives on
// CppMemory and a dangling copy would show under the sanitizers.
const std::string kLongTail = "-with-a-tail-long-enough-to-live-on-counted-memory";

constexpr int kTreeClasses = 14;            // classes 1..14 form the tree
const int kLooseClasses[] = {40, 41};       // never defined, held by elements and objects
const int kStrangeClasses[] = {-3, 70000};  // outside the record's 16 bits, held by elements

// A generated state of the library: a class tree, object-class elements of
// one to three classes, plain elements, groups (nested, with members that
// are missing), elements of the host's own classes, leaves standing for
// elements directly and through groups (some elements shared), inner items,
// an enabled set with an id that names no item, and objects of every kind:
// of tree classes and of loose ones, occurrences, an occurrence of an
// occurrence, one without prototype, tag 0 and tags without a record. With
// `expressions`, also expressions over any of these ids (themselves, each
// other and missing ones included), two host elements that only they name,
// and changes that rewrite them.
class World {
 public:
  explicit World(std::uint64_t seed, bool expressions = false) : m_rng(seed), m_expressions(expressions) {
    KVR::OM::ResetModel();
    for (int c = 1; c <= kTreeClasses; ++c) {
      KVR::OM::DefineClass(c, c <= 2 || m_rng.OneIn(4) ? -1 : 1 + static_cast<int>(m_rng.Below(c - 1)));
    }
    PickView::AdvanceChangeNumber();  // a new class tree
    for (int i = 0; i < 12; ++i) NewElement();
    auto parity = std::make_unique<ParityElement>(Id("h", 0).c_str(), 5, 1);
    auto picky = std::make_unique<PickyClassElement>(Id("h", 1).c_str(), RandomClasses());
    counts = {parity.get(), picky.get()};
    hosts.push_back(std::move(parity));
    hosts.push_back(std::move(picky));
    if (m_expressions) {
      hosts.push_back(std::make_unique<ParityElement>("u0", 2, 1));
      hosts.push_back(std::make_unique<PickyClassElement>("u1", RandomClasses()));
      for (int i = 0; i < 6; ++i) NewExpression();
    }
    for (int i = 0; i < 9; ++i) NewItem();
    // An inner item over two leaves; it stands for no element itself.
    items.push_back(std::make_unique<FilterItem>(Id("i", 99).c_str(), "Inner"));
    items.back()->AddChildItem(items[0]->GetItemId());
    items.back()->AddChildItem(items[1]->GetItemId());
    UStringSet enabled = RandomItemIds();
    enabled.insert(UString("ghost"));
    FilterItem::SetEnabledItemList(enabled);

    for (int i = 0; i < 60; ++i) {
      const int c = m_rng.OneIn(6) ? kLooseClasses[m_rng.Below(2)] : static_cast<int>(m_rng.Below(kTreeClasses + 2));
      const ObjectTag object = TAG_create_object(c);
      tags.push_back(object);
      if (m_rng.OneIn(2)) tags.push_back(OCC_create_occurrence(object));
    }
    const ObjectTag occurrence = OCC_create_occurrence(tags[0]);
    tags.push_back(occurrence);
    tags.push_back(OCC_create_occurrence(occurrence));
    tags.push_back(OCC_create_occurrence(0));
    tags.push_back(0);
    tags.push_back(tags.back() + 1000);
    tags.push_back(0xFFFF'FFFF);
  }

  ~World() {
    items.clear();
    elements.clear();
    hosts.clear();
    FilterItem::DisableAllItems();
    KVR::OM::ResetModel();
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // One random change of the library; returns what it was.
  std::string Change() {
    if (m_expressions && m_rng.OneIn(8)) {
      ExpressionFE* e = AnyExpression();
      if (e == nullptr) return "no expression to rewrite";
      const ExpressionFE other("rewritten", ExpressionFE::Parse(Formula(0).c_str()));
      *e = other;
      return "rewrite an expression";
    }
    switch (m_rng.Below(20)) {
      case 0:
        FilterItem::AddEnabledItem(UString(AnyItemId().c_str()));
        return "enable an item";
      case 1:
        FilterItem::RemoveEnabledItem(UString(AnyItemId().c_str()));
        return "disable an item";
      case 2:
        FilterItem::SetEnabledItemList(RandomItemIds());
        return "set the enabled items";
      case 3:
        FilterItem::AddEnabledItemList(RandomItemIds());
        return "enable some items";
      case 4:
        FilterItem::RemoveEnabledItemList(RandomItemIds());
        return "disable some items";
      case 5: {
        if (elements.empty()) return "no element to destroy";
        const auto at = elements.begin() + static_cast<long>(m_rng.Below(elements.size()));
        // A plain element is of a host's own class: the view built before
        // holds its address and asks it, so it must outlive that view.
        if (typeid(**at) == typeid(PlainElement)) return "a plain element kept for the views that ask it";
        elements.erase(at);
        return "destroy an element";
      }
      case 6:
        NewElement();
        return "new element";
      case 7:
      case 8: {
        ObjectClassFE* e = AnyClassElement();
        if (e == nullptr) return "no class element to edit";
        switch (m_rng.Below(4)) {
          case 0:
            e->AddObjectClass(RandomClass());
            return "add a class";
          case 1:
            e->RemoveObjectClass(RandomClass());
            return "remove a class";
          case 2:
            e->ClearObjectClassList();
            return "clear the classes";
          default:
            e->SetObjectClassList(RandomClasses());
            return "set the classes";
        }
      }
      case 9: {
        FilterGroup* g = AnyGroup();
        if (g == nullptr) return "no group to edit";
        if (m_rng.OneIn(2)) {
          g->AddElement(AnyElementId().c_str());
        } else {
          g->RemoveElement(AnyElementId().c_str());
        }
        return "group member";
      }
      case 10:
        if (!items.empty()) AnyItem().AddFilter(AnyElementId().c_str());
        return "item adds an element";
      case 11: {
        if (items.empty()) return "no item";
        FilterList list;
        for (int i = 0; i < 3; ++i) list.AddFilter(AnyElementId().c_str());
        AnyItem().SetFilterList(list);
        return "item's elements set";
      }
      case 12:
        if (!items.empty()) items.erase(items.begin() + static_cast<long>(m_rng.Below(items.size())));
        return "destroy an item";
      case 13:
        NewItem();
        return "new item";
      case 14: {
        ObjectClassFE* a = AnyClassElement();
        ObjectClassFE* b = AnyClassElement();
        if (a == nullptr) return "no class element to assign";
        *a = *b;
        return "assign an element";
      }
      case 15:
        if (!items.empty()) AnyItem() = AnyItem();
        return "assign an item";
      case 16: {
        ObjectClassFE* e = AnyClassElement();
        if (e != nullptr) elements.push_back(std::make_unique<ObjectClassFE>(*e));
        return "copy an element";
      }
      case 17:
        KVR::OM::DefineClass(1 + static_cast<int>(m_rng.Below(kTreeClasses)),
                             m_rng.OneIn(3) ? -1 : 1 + static_cast<int>(m_rng.Below(kTreeClasses)));
        treeChanged = true;
        if (m_rng.OneIn(2)) {
          PickView::AdvanceChangeNumber();
          return "class tree changed, number advanced by hand";
        }
        ChangeListener::AnnounceChange();
        return "class tree changed, announced";
      case 18:
        FilterItem::GetEnabledItemList()->insert(UString(AnyItemId().c_str()));
        if (m_rng.OneIn(2)) {
          PickView::NoteLiveSetWrite();
          return "live enabled set written, noted";
        }
        ChangeListener::AnnounceLiveSetWrite();
        return "live enabled set written, announced";
      default:
        FilterItem::DisableAllItems();
        return "disable all";
    }
  }

  std::vector<std::unique_ptr<FilterElement>> elements;
  // Never destroyed or edited before the end: views keep asking them.
  std::vector<std::unique_ptr<FilterElement>> hosts;
  std::vector<AskCount*> counts;
  // Set by a change of the class tree, which the host element of class
  // PickyClassElement sees at once, in old views too.
  bool treeChanged = false;
  std::vector<std::unique_ptr<FilterItem>> items;
  std::vector<ObjectTag> tags;

  // How often each host element was asked so far.
  std::vector<long> Asked() const {
    std::vector<long> out;
    for (const AskCount* c : counts) out.push_back(c->asked);
    return out;
  }

 private:
  std::string Id(const char* prefix, std::size_t n) {
    std::string id = prefix + std::to_string(n);
    if (n % 4 == 3) id += kLongTail;
    return id;
  }

  int RandomClass() {
    switch (m_rng.Below(8)) {
      case 0:
        return kLooseClasses[m_rng.Below(2)];
      case 1:
        return kStrangeClasses[m_rng.Below(2)];
      default:
        return 1 + static_cast<int>(m_rng.Below(kTreeClasses));
    }
  }
  ObjectClassSet RandomClasses() {
    ObjectClassSet classes;
    for (std::size_t n = 1 + m_rng.Below(3); n > 0; --n) classes.insert(RandomClass());
    return classes;
  }

  // Ids that elements were or will be made with, and one never used.
  std::string AnyElementId() {
    if (m_rng.OneIn(10)) return "missing";
    if (m_rng.OneIn(8)) return Id("h", m_rng.Below(2));
    return Id(m_rng.OneIn(3) ? "g" : "e", m_rng.Below(m_nextElement + 1));
  }
  std::string AnyItemId() { return m_rng.OneIn(12) ? "ghost" : Id("i", m_rng.Below(m_nextItem + 1)); }
  UStringSet RandomItemIds() {
    UStringSet ids;
    for (std::size_t n = m_rng.Below(8); n > 0; --n) ids.insert(UString(AnyItemId().c_str()));
    return ids;
  }
  FilterItem& AnyItem() { return *items[m_rng.Below(items.size())]; }

  ObjectClassFE* AnyClassElement() {
    std::vector<ObjectClassFE*> found;
    for (const auto& e : elements) {
      if (typeid(*e) == typeid(ObjectClassFE)) found.push_back(static_cast<ObjectClassFE*>(e.get()));
    }
    return found.empty() ? nullptr : found[m_rng.Below(found.size())];
  }
  FilterGroup* AnyGroup() {
    std::vector<FilterGroup*> found;
    for (const auto& e : elements) {
      if (auto* g = dynamic_cast<FilterGroup*>(e.get())) found.push_back(g);
    }
    return found.empty() ? nullptr : found[m_rng.Below(found.size())];
  }

  // Mostly object-class elements; now and then a plain element or a group
  // of two or three ids (nested groups among them). An id in use already
  // gives a refused duplicate.
  void NewElement() {
    if (m_expressions && m_rng.OneIn(4)) return NewExpression();
    const std::size_t kind = m_rng.Below(8);
    const std::size_t n = m_rng.OneIn(6) ? m_rng.Below(m_nextElement + 1) : m_nextElement++;
    if (kind == 0) {
      elements.push_back(std::make_unique<PlainElement>(Id("e", n).c_str()));
    } else if (kind == 1) {
      UStringSet members;
      for (std::size_t i = 2 + m_rng.Below(2); i > 0; --i) members.insert(UString(AnyElementId().c_str()));
      elements.push_back(std::make_unique<FilterGroup>(Id("g", n).c_str(), members));
    } else {
      elements.push_back(std::make_unique<ObjectClassFE>(Id("e", n).c_str(), RandomClasses()));
    }
  }

  // A leaf for an element or a group, with one or two more elements now and
  // then.
  void NewItem() {
    const std::string id = Id("i", m_nextItem++);
    items.emplace_back(FilterItem::Create(id.c_str(), "Leaf", AnyElementId().c_str()));
    for (std::size_t i = m_rng.Below(3); i > 0; --i) items.back()->AddFilter(AnyElementId().c_str());
  }

  ExpressionFE* AnyExpression() {
    std::vector<ExpressionFE*> found;
    for (const auto& e : elements) {
      if (auto* x = dynamic_cast<ExpressionFE*>(e.get())) found.push_back(x);
    }
    return found.empty() ? nullptr : found[m_rng.Below(found.size())];
  }

  // A text of one to four operands joined by & and |, each maybe negated,
  // quoted or a parenthesised text itself. An expression names the host
  // elements u0 and u1 where other elements name h0 and h1, so that host
  // leaves and host steps are mostly different elements.
  std::string Formula(int depth) {
    std::string text = Operand(depth);
    for (std::size_t n = m_rng.Below(4); n > 0; --n) text += (m_rng.OneIn(2) ? " & " : "|") + Operand(depth);
    return text;
  }
  std::string Operand(int depth) {
    const std::string not_ = m_rng.OneIn(4) ? "!" : "";
    if (depth < 2 && m_rng.OneIn(5)) return not_ + "(" + Formula(depth + 1) + ")";
    std::string id = AnyElementId();
    if (id[0] == 'h') id[0] = 'u';
    return not_ + (m_rng.OneIn(5) ? "\"" + id + "\"" : id);
  }
  void NewExpression() {
    const std::size_t n = m_rng.OneIn(6) ? m_rng.Below(m_nextElement + 1) : m_nextElement++;
    elements.push_back(std::make_unique<ExpressionFE>(Id("e", n).c_str(), ExpressionFE::Parse(Formula(0).c_str())));
  }

  Rng m_rng;
  bool m_expressions;
  std::size_t m_nextElement = 0;
  std::size_t m_nextItem = 0;
};

class PickViewTest : public varnok_test::VarnokTest {
 protected:
  void SetUp() override {
    VarnokTest::SetUp();
    AllowRegistryGrowth();  // object-class elements make class-registry entries
  }
  void TearDown() override {
    PickView::ReleaseCurrent();
    VarnokTest::TearDown();
  }
};

// Many generated states, each changed step by step: after every change the
// view built before still gives its own answers, the shared view is rebuilt
// exactly when the change number moved, and it agrees with the pick check on
// every object, asking the host's elements exactly as often as the pick check
// does. The last states hold expressions too; how often their host leaves are
// asked is the view's own affair (it stops at the first leaf that decides).
TEST_F(PickViewTest, AgreesWithThePickCheckThroughGeneratedChanges) {
  constexpr int kSeeds = 8;
  constexpr int kExpressionSeeds = 6;
  constexpr int kSteps = 25;
  for (int seed = 1; seed <= kSeeds + kExpressionSeeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // The last state is judged by a subclass query of the host's that is no
    // tree at all.
    std::unique_ptr<ScopedSubClassQuery> query;
    if (seed == kSeeds) {
      query = std::make_unique<ScopedSubClassQuery>([](int c, int super) { return (c + super) % 5 == 0; });
    }
    const bool expressions = seed > kSeeds;
    World world(static_cast<std::uint64_t>(seed) * 7919, expressions);
    std::shared_ptr<const PickView> view = PickView::Current();
    std::vector<Seen> expected = Reference(world.tags);
    ExpectSame(Through(*view, world.tags), expected, world.tags);

    for (int step = 0; step < kSteps && !HasFailure(); ++step) {
      const std::uint64_t before = PickView::GetChangeNumber();
      world.treeChanged = false;
      const std::string change = world.Change();
      SCOPED_TRACE("step " + std::to_string(step) + ": " + change);
      const bool moved = PickView::GetChangeNumber() != before;
      EXPECT_EQ(view->IsStale(), moved);
      if (!world.treeChanged) ExpectSame(Through(*view, world.tags), expected, world.tags);

      const std::shared_ptr<const PickView> current = PickView::Current();
      EXPECT_EQ(current != view, moved);
      const std::vector<long> asked0 = world.Asked();
      expected = Reference(world.tags);
      const std::vector<long> asked1 = world.Asked();
      std::vector<PickView::Answer> answers(world.tags.size());
      current->CheckBatch(world.tags.data(), world.tags.size(), answers.data());
      const std::vector<long> asked2 = world.Asked();
      for (std::size_t h = 0; h < asked0.size() && !expressions; ++h) {
        EXPECT_EQ(asked2[h] - asked1[h], asked1[h] - asked0[h]) << "host element " << h;
      }
      ExpectSame(Through(*current, world.tags), expected, world.tags);
      view = current;
    }
  }
}

// A view owns the ids it answers with: after every item and element of its
// state is gone it still answers as it did (the sanitizers would see a read
// of freed text), and it says that it is stale.
TEST_F(PickViewTest, KeepsAnsweringForItsOwnStateAfterEverythingIsDestroyed) {
  auto world = std::make_unique<World>(11);
  const std::vector<ObjectTag> tags = world->tags;
  const std::shared_ptr<const PickView> view = PickView::Build();
  const std::vector<Seen> before = Through(*view, tags);
  ExpectSame(before, Reference(tags), tags);
  std::size_t accepted = 0;
  for (const ObjectTag tag : tags) {
    const PickView::Answer a = view->Check(tag);
    if (a.verdict != Verdict::Accepted) continue;
    ++accepted;
    const PickCheck::Result r = PickCheck::Check(tag);
    EXPECT_NE(a.itemId, r.item->GetItemId());
    EXPECT_NE(a.elementId, r.elementId);
  }
  ASSERT_GT(accepted, 0U);

  // The objects stay: they are read live, as the pick check reads them. The
  // host's elements go too, after a last view that asks them.
  world->items.clear();
  world->elements.clear();
  EXPECT_TRUE(view->IsStale());
  ExpectSame(Through(*view, tags), before, tags);
  PickView::ReleaseCurrent();
  world.reset();
}

// The shared view is the same object until the change number moves; a view
// built directly is a view of its own.
TEST_F(PickViewTest, SharedViewIsRebuiltOnlyWhenTheChangeNumberMoved) {
  ObjectClassFE solids("solids", 3);
  FilterItem* item = FilterItem::Create("bodies", "Bodies", "solids");
  const ObjectTag solid = TAG_create_object(3);

  const std::shared_ptr<const PickView> first = PickView::Current();
  EXPECT_EQ(PickView::Current(), first);
  EXPECT_EQ(first->GetBuildChangeNumber(), PickView::GetChangeNumber());
  EXPECT_FALSE(first->AsksHostElements());
  EXPECT_GE(first->GetByteSize(), 2 * 256 * sizeof(std::uint32_t));  // the pages of "none" and of class 3
  const std::shared_ptr<const PickView> own = PickView::Build();
  EXPECT_NE(own, first);
  EXPECT_EQ(FromAnswer(own->Check(solid)), FromAnswer(first->Check(solid)));

  FilterItem::RemoveEnabledItem("bodies");
  const std::shared_ptr<const PickView> second = PickView::Current();
  EXPECT_NE(second, first);
  EXPECT_EQ(PickView::Current(), second);
  EXPECT_EQ(first->Check(solid).verdict, Verdict::Accepted);
  EXPECT_EQ(second->Check(solid).verdict, Verdict::NoEnabledItem);

  // Released, the library drops only its own reference: the view lives on
  // while the host holds it, and the next call builds afresh.
  const std::size_t held = CppMemory::LiveBlocks();
  PickView::ReleaseCurrent();
  EXPECT_EQ(CppMemory::LiveBlocks(), held);
  const PickView* address = second.get();
  EXPECT_NE(PickView::Current().get(), address);
  delete item;
}

TEST_F(PickViewTest, AnsweringAllocatesNothing) {
  const World world(5);
  const std::shared_ptr<const PickView> view = PickView::Build();
  ASSERT_TRUE(view->AsksHostElements());
  std::vector<ObjectTag> tags;
  for (int i = 0; i < 20; ++i) tags.insert(tags.end(), world.tags.begin(), world.tags.end());
  std::vector<PickView::Answer> answers(tags.size());

  const std::uint64_t allocations = CppMemory::TotalAllocations();
  const std::size_t liveBlocks = CppMemory::LiveBlocks();
  view->CheckBatch(tags.data(), tags.size(), answers.data());
  for (const ObjectTag tag : world.tags) answers[0] = view->Check(tag);
  EXPECT_EQ(CppMemory::TotalAllocations(), allocations);
  EXPECT_EQ(CppMemory::LiveBlocks(), liveBlocks);
}

// Fails each allocation of a build in turn: every failure throws, leaves the
// library's state, the change number and the class answers as they were and
// no block behind, and the shared view that Current kept stays kept; once no
// allocation fails, the build succeeds. Swept from no class answers, and
// with answers kept for every class but one; in a state without and with
// expressions.
TEST_F(PickViewTest, FailedBuildLeavesNothingBehind) {
  for (const bool expressions : {false, true}) {
    SCOPED_TRACE(expressions ? "with expressions" : "without expressions");
    const World world(9, expressions);
    std::unique_ptr<ObjectClassFE> extra;
    const std::function<std::shared_ptr<const PickView>()> build = PickView::Build;
    const std::function<std::shared_ptr<const PickView>()> current = PickView::Current;
    struct Case {
      const char* name;
      std::function<void()> prepare;  // after the shared view was made and kept
      const std::function<std::shared_ptr<const PickView>()>& build;
    };
    const Case cases[] = {
        {"Build, nothing kept", [] { PickView::AdvanceChangeNumber(); }, build},
        {"Current, nothing kept", [] { PickView::AdvanceChangeNumber(); }, current},
        {"Current, all but one class kept",
         [&] { extra = std::make_unique<ObjectClassFE>("extra", kLooseClasses[0] + 10 + expressions); }, current},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      PickView::Current();  // kept by the library alone
      c.prepare();
      const std::string state = FilterInspector::DumpState();
      const std::vector<Seen> reference = Reference(world.tags);
      const std::uint64_t numberNow = PickView::GetChangeNumber();
      const std::size_t liveBlocks = CppMemory::LiveBlocks();
      const std::size_t answers = PickView::GetClassAnswerCount();
      int failures = 0;
      for (std::uint64_t n = 1;; ++n) {
        CppMemory::FailNthAllocation(n);
        std::shared_ptr<const PickView> view;
        try {
          view = c.build();
        } catch (const std::bad_alloc&) {
          CppMemory::FailNthAllocation(0);
          ++failures;
          EXPECT_EQ(CppMemory::LiveBlocks(), liveBlocks) << "allocation " << n;
          EXPECT_EQ(PickView::GetChangeNumber(), numberNow);
          EXPECT_EQ(PickView::GetClassAnswerCount(), answers) << "allocation " << n;
          continue;
        }
        CppMemory::FailNthAllocation(0);
        ExpectSame(Through(*view, world.tags), reference, world.tags);
        break;
      }
      EXPECT_GT(failures, 5);
      EXPECT_EQ(FilterInspector::DumpState(), state);
      if (answers == 0) {
        EXPECT_GT(PickView::GetClassAnswerCount(), 0U);
      } else {
        EXPECT_EQ(PickView::GetClassAnswerCount(), answers + 1);
      }
    }
    extra.reset();
  }
}

// A class tree of the host's own, answered through the subclass query from
// a table of superclasses, that counts the questions.
struct CountedTree {
  std::map<int, int> parent;
  long asked = 0;
  bool IsSubClass(int c, int super) {
    ++asked;
    for (auto it = parent.find(c); it != parent.end(); it = parent.find(it->second)) {
      if (it->second == super) return true;
    }
    return false;
  }
};

// A rebuild asks the class tree only about classes that no build asked
// about before: the library's own changes and the lighter calls for live-set
// writes keep the class answers; the calls that say the class tree may have
// changed drop them, and the next view answers from the new tree.
TEST_F(PickViewTest, RebuildsAskTheClassTreeOnlyAboutClassesWithoutAnswers) {
  CountedTree tree;
  tree.parent = {{5, 3}, {9, 7}};
  const ScopedSubClassQuery query([&tree](int c, int super) { return tree.IsSubClass(c, super); });
  PickView::AdvanceChangeNumber();  // the host's query answers from now on
  ObjectClassFE solids("solids", 3);
  ObjectClassFE sheets("sheets", 7);
  const std::unique_ptr<FilterItem> solidLeaf(FilterItem::Create("solid_leaf", "Solids", "solids"));
  const std::unique_ptr<FilterItem> sheetLeaf(FilterItem::Create("sheet_leaf", "Sheets", "sheets"));
  std::unique_ptr<ObjectClassFE> bolts;
  std::vector<ObjectTag> tags;
  for (const int c : {3, 5, 7, 9, 11, 13}) tags.push_back(TAG_create_object(c));
  tags.push_back(OCC_create_occurrence(tags[1]));

  struct Case {
    const char* name;
    std::function<void()> change;
    long classesAsked;  // each class is asked about every other class number
    std::size_t kept;
  };
  const Case cases[] = {
      {"first build", [] {}, 2, 2},
      {"an item disabled", [] { FilterItem::RemoveEnabledItem("sheet_leaf"); }, 0, 2},
      {"the enabled set set", [] { FilterItem::SetEnabledItemList(UStringSet{UString("sheet_leaf")}); }, 0, 2},
      {"a live set written, noted",
       [] {
         FilterItem::GetEnabledItemList()->insert(UString("solid_leaf"));
         PickView::NoteLiveSetWrite();
       },
       0, 2},
      {"a live set written, announced",
       [] {
         FilterItem::GetEnabledItemList()->erase(UString("sheet_leaf"));
         ChangeListener::AnnounceLiveSetWrite();
       },
       0, 2},
      {"a class taken from an element", [&] { sheets.RemoveObjectClass(7); }, 0, 2},
      {"an element of a new class", [&] { bolts = std::make_unique<ObjectClassFE>("bolts", 9); }, 1, 3},
      {"the class tree changed, advanced by hand",
       [&] {
         tree.parent[11] = 3;
         PickView::AdvanceChangeNumber();
       },
       2, 2},
      {"the class tree changed, announced",
       [&] {
         tree.parent[13] = 9;
         ChangeListener::AnnounceChange();
       },
       2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    const long before = tree.asked;
    const std::shared_ptr<const PickView> view = PickView::Current();
    const long asked = tree.asked - before;
    EXPECT_GE(asked, c.classesAsked * 65535);
    EXPECT_LE(asked, c.classesAsked * 65536);
    EXPECT_EQ(PickView::GetClassAnswerCount(), c.kept);
    ExpectSame(Through(*view, tags), Reference(tags), tags);
  }
  FilterItem::DisableAllItems();
  PickView::AdvanceChangeNumber();  // the platform's tree answers again
}

// After an edit of the class tree, the calls that say so (AdvanceChangeNumber,
// AnnounceChange) give views that answer as the pick check does; the lighter
// calls for live-set writes keep the old class answers, and so the old
// verdicts.
TEST_F(PickViewTest, ClassEditAnnouncedGivesViewsThatMatchThePickCheck) {
  ObjectClassFE bodies("bodies", 10);
  const std::unique_ptr<FilterItem> leaf(FilterItem::Create("leaf", "Bodies", "bodies"));
  std::unique_ptr<ScopedSubClassQuery> query;
  const auto originalTree = [&] {
    query.reset();
    KVR::OM::DefineClass(10, -1);
    KVR::OM::DefineClass(11, 10);
    KVR::OM::DefineClass(12, -1);
    KVR::OM::DefineClass(13, -1);
    PickView::AdvanceChangeNumber();
  };
  originalTree();
  std::vector<ObjectTag> tags;
  for (const int c : {10, 11, 12, 13}) tags.push_back(TAG_create_object(c));
  tags.push_back(OCC_create_occurrence(tags[2]));

  struct Edit {
    const char* name;
    std::function<void()> edit;
  };
  const Edit edits[] = {
      {"a root moved under the element's class", [] { KVR::OM::DefineClass(13, 10); }},
      {"a class moved away", [] { KVR::OM::DefineClass(11, -1); }},
      {"a further superclass", [] { KVR::OM::AddSuperClass(12, 10); }},
      {"a subclass query of the host's",
       [&] { query = std::make_unique<ScopedSubClassQuery>([](int c, int super) { return c == 12 && super == 10; }); }},
  };
  struct Announcement {
    const char* name;
    void (*announce)();
    bool newTree;
  };
  const Announcement announcements[] = {
      {"AdvanceChangeNumber", &PickView::AdvanceChangeNumber, true},
      {"AnnounceChange", &ChangeListener::AnnounceChange, true},
      {"NoteLiveSetWrite", &PickView::NoteLiveSetWrite, false},
      {"AnnounceLiveSetWrite", &ChangeListener::AnnounceLiveSetWrite, false},
  };
  for (const Edit& e : edits) {
    for (const Announcement& a : announcements) {
      SCOPED_TRACE(std::string(e.name) + ", then " + a.name);
      originalTree();
      const std::vector<Seen> before = Reference(tags);
      ExpectSame(Through(*PickView::Current(), tags), before, tags);
      e.edit();
      a.announce();
      const std::vector<Seen> after = Reference(tags);
      ASSERT_NE(after, before) << "the edit changes no verdict";
      const std::shared_ptr<const PickView> view = PickView::Current();
      EXPECT_TRUE(view->GetBuildChangeNumber() == PickView::GetChangeNumber());
      ExpectSame(Through(*view, tags), a.newTree ? after : before, tags);
    }
  }
  originalTree();
  FilterItem::DisableAllItems();
}

// A host's subclass of ObjectClassFE is asked per object, yet what its
// inherited answer reads is the view's own: after its classes change, the
// view answers from the classes it held when the view was built, through an
// override that asks its own base too, while the pick check answers from the
// live ones.
TEST_F(PickViewTest, HostSubclassAnswersFromItsClassesAtBuild) {
  KVR::OM::ResetModel();
  KVR::OM::DefineClass(3, -1);
  KVR::OM::DefineClass(5, 3);
  KVR::OM::DefineClass(7, -1);
  PickView::AdvanceChangeNumber();
  // Tags 1 to 6 after the reset: picky refuses multiples of 3, and its
  // objects here (tags 1 and 5) are none.
  std::vector<ObjectTag> tags;
  for (const int c : {7, 3, 5, 8, 9}) tags.push_back(TAG_create_object(c));
  tags.push_back(OCC_create_occurrence(tags[2]));
  NotedClassElement noted("noted", 3);
  PickyClassElement picky("picky", ObjectClassSet{7});
  const std::unique_ptr<FilterItem> notedItem(FilterItem::Create("noted_item", "Noted", "noted"));
  const std::unique_ptr<FilterItem> pickyItem(FilterItem::Create("picky_item", "Picky", "picky"));

  const std::shared_ptr<const PickView> view = PickView::Build();
  ASSERT_TRUE(view->AsksHostElements());
  const std::vector<Seen> before = Reference(tags);
  ExpectSame(Through(*view, tags), before, tags);

  noted.RemoveObjectClass(3);
  noted.AddObjectClass(8);
  picky.SetObjectClassList(ObjectClassSet{9});
  const std::vector<Seen> after = Reference(tags);
  for (std::size_t i = 0; i < tags.size(); ++i) {
    EXPECT_FALSE(after[i] == before[i]) << "the edits leave tag " << tags[i] << " as it was";
  }
  ExpectSame(Through(*view, tags), before, tags);
  EXPECT_FALSE(noted.IsObjectSupported(tags[1]));  // asked directly: the live set
  EXPECT_TRUE(noted.IsObjectSupported(tags[3]));
  FilterItem::DisableAllItems();
  KVR::OM::ResetModel();
}

// The view's classes are for the element the view asks, during that call:
// an override that asks another object-class element gets that one's live
// answer; an element that asks another view from inside its answer gets its
// own view's classes again afterwards, also when that view threw; outside a
// view every element answers from its live classes.
TEST_F(PickViewTest, OnlyTheElementAViewAsksAnswersFromTheViewsClasses) {
  KVR::OM::ResetModel();
  PickView::AdvanceChangeNumber();
  const ObjectTag three = TAG_create_object(3);
  const ObjectTag seven = TAG_create_object(7);
  ObjectClassFE other("other");  // compiled for "no enabled item": holds nothing at build
  ForwardingClassElement forwarding("forwarding", 3, other);
  const std::unique_ptr<FilterItem> item(FilterItem::Create("item", "Forwarding", "forwarding"));

  const std::shared_ptr<const PickView> view = PickView::Build();
  EXPECT_EQ(view->Check(three).verdict, Verdict::Accepted);
  EXPECT_EQ(view->Check(seven).verdict, Verdict::NoElement);
  forwarding.RemoveObjectClass(3);
  other.AddObjectClass(7);
  EXPECT_EQ(AnswerText(view->Check(three).elementId), "forwarding");  // its own classes at build
  EXPECT_EQ(AnswerText(view->Check(seven).elementId), "forwarding");  // the other's live ones
  EXPECT_EQ(PickCheck::Check(three).verdict, Verdict::NoElement);

  // Asked first by a view of its own, the nesting element asks `view`, in
  // which the forwarding element throws.
  NestingClassElement nesting("nesting", 3);
  nesting.inner = view;
  const std::unique_ptr<FilterItem> first(FilterItem::Create("a_first", "Nesting", "nesting"));
  const std::shared_ptr<const PickView> outer = PickView::Build();
  nesting.RemoveObjectClass(3);
  forwarding.armed = true;
  EXPECT_THROW(view->Check(three), std::runtime_error);
  EXPECT_EQ(AnswerText(outer->Check(three).elementId), "nesting");
  forwarding.armed = false;

  EXPECT_FALSE(nesting.IsObjectSupported(three));
  EXPECT_FALSE(forwarding.IsObjectSupported(three));
  EXPECT_TRUE(forwarding.IsObjectSupported(seven));
  FilterItem::DisableAllItems();
  KVR::OM::ResetModel();
}

// Every kind of change that can alter a verdict advances the change number;
// copies, queries and building views do not. Writes through the live sets
// and class-tree changes are not seen (the host advances by hand).
TEST_F(PickViewTest, ChangeNumberMovesWithEveryChangeThatCanAlterAVerdict) {
  ObjectClassFE solids("solids", 3);
  ObjectClassFE sheets("sheets", 4);
  FilterGroup bodies("bodies", UStringSet{UString("solids"), UString("sheets")});
  PlainElement plain("plain");
  std::unique_ptr<FilterItem> leaf(FilterItem::Create("leaf", "Leaf", "solids"));
  FilterItem parent("parent", "Parent");
  std::vector<std::unique_ptr<FilterElement>> made;
  std::vector<std::unique_ptr<FilterItem>> madeItems;
  const ObjectTag solid = TAG_create_object(3);

  struct Case {
    const char* name;
    std::function<void()> change;
    bool moves;
  };
  const Case cases[] = {
      {"element constructed", [&] { made.push_back(std::make_unique<ObjectClassFE>("new", 5)); }, true},
      {"element destroyed", [&] { made.pop_back(); }, true},
      {"group constructed", [&] { made.push_back(std::make_unique<FilterGroup>("group", "solids")); }, true},
      {"plain element constructed", [&] { made.push_back(std::make_unique<PlainElement>("p2")); }, true},
      {"element copied", [&] { made.push_back(std::make_unique<ObjectClassFE>(solids)); }, false},
      {"copy destroyed", [&] { made.pop_back(); }, true},
      {"element assigned", [&] { sheets = solids; }, true},
      {"group assigned", [&] { *static_cast<FilterGroup*>(made[0].get()) = bodies; }, true},
      {"group member added", [&] { bodies.AddElement("plain"); }, true},
      {"group member removed", [&] { bodies.RemoveElement("plain"); }, true},
      {"group members set", [&] { bodies.SetElementList(UStringSet{UString("solids")}); }, true},
      {"group members cleared", [&] { bodies.ClearElementList(); }, true},
      {"class added", [&] { solids.AddObjectClass(6); }, true},
      {"classes added",
       [&] {
         solids.AddObjectClassList(ObjectClassSet{7, 8});
       },
       true},
      {"classes added from a vector", [&] { solids.AddObjectClassList(KVR::vector<int>{9}); }, true},
      {"class removed", [&] { solids.RemoveObjectClass(6); }, true},
      {"classes set to none", [&] { sheets.SetObjectClassList(ObjectClassSet{}); }, true},
      {"classes cleared", [&] { sheets.ClearObjectClassList(); }, true},
      {"item constructed", [&] { madeItems.push_back(std::make_unique<FilterItem>("item2", "Item")); }, true},
      {"item created", [&] { madeItems.emplace_back(FilterItem::Create("item3", "Item", "sheets")); }, true},
      {"item copied", [&] { madeItems.push_back(std::make_unique<FilterItem>(*leaf)); }, false},
      {"item destroyed", [&] { madeItems.pop_back(); }, true},
      {"item assigned", [&] { *madeItems[0] = *leaf; }, true},
      {"item enabled", [&] { FilterItem::AddEnabledItem("leaf"); }, true},
      {"items enabled", [&] { FilterItem::AddEnabledItemList(UStringSet{UString("item2")}); }, true},
      {"item disabled", [&] { FilterItem::RemoveEnabledItem("leaf"); }, true},
      {"items disabled", [&] { FilterItem::RemoveEnabledItemList(UStringSet{UString("item2")}); }, true},
      {"enabled items set", [&] { FilterItem::SetEnabledItemList(UStringSet{UString("leaf")}); }, true},
      {"all items disabled", [&] { FilterItem::DisableAllItems(); }, true},
      {"child added", [&] { parent.AddChildItem("item2"); }, true},
      {"element added to an item", [&] { leaf->AddFilter("sheets"); }, true},
      {"item's elements set",
       [&] {
         FilterList list("plain");
         leaf->SetFilterList(list);
       },
       true},
      {"advanced by hand", [&] { PickView::AdvanceChangeNumber(); }, true},
      {"a live set write noted", [&] { PickView::NoteLiveSetWrite(); }, true},
      {"announced", [&] { ChangeListener::AnnounceChange(); }, true},
      {"a live set write announced", [&] { ChangeListener::AnnounceLiveSetWrite(); }, true},
      {"pick checked", [&] { PickCheck::Check(solid); }, false},
      {"lookups and validation",
       [&] {
         FilterItem::GetLookupItem("solids");
         FilterItem::ValidateItems();
         FilterElement::IsFilterRegistered("solids");
       },
       false},
      {"a free list edited",
       [&] {
         FilterList list("bodies");
         list.AddFilter("solids");
       },
       false},
      {"views built",
       [&] {
         PickView::Build();
         PickView::Current();
       },
       false},
      {"live enabled set written (not seen)", [&] { FilterItem::GetEnabledItemList()->insert(UString("x")); }, false},
      {"class tree changed (not seen)", [&] { KVR::OM::DefineClass(3, 4); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t before = PickView::GetChangeNumber();
    c.change();
    EXPECT_EQ(PickView::GetChangeNumber() != before, c.moves);
  }
  FilterItem::GetEnabledItemList()->erase(UString("x"));
  madeItems.clear();
  made.clear();
  leaf.reset();
  FilterItem::DisableAllItems();
}

}  // namespace
