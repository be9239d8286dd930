// A pick view's build: the snapshot of the library's state, the resolution
// of expressions, the class answers, and Compile, which makes from them the
// tables that SEL_PickView.cpp answers from (laid out as SEL_PickViewPlan.h
// says).
#include <varnok/SEL_ExpressionFE.h>
#include <varnok/SEL_FilterElement.h>
#include <varnok/SEL_FilterGroup.h>
#include <varnok/SEL_FilterItem.h>
#include <varnok/SEL_ObjectClassFE.h>
#include <varnok/SEL_PickView.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "SEL_Core.h"
#include "SEL_PickViewPlan.h"
#include "SEL_PickViewResolve.h"
#include "SEL_Read.h"

namespace KVR::SEL {

using detail::ElementKind;
using detail::g_core;
using detail::HashMap;
using detail::HashSet;
using detail::kAccept;
using detail::kAnswerWords;
using detail::Kind;
using detail::KindOf;
using detail::kNoSlot;
using detail::kPages;
using detail::kPageSize;
using detail::kPageWords;
using detail::kRefuse;
using detail::kTrueNode;
using detail::kWords;
using detail::kWordsPerPage;
using detail::Node;
using detail::Read;
using detail::Resolver;

namespace {

// No index; no text.
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kNoText = std::numeric_limits<std::size_t>::max();
// The most classes whose answers the core keeps (8 KiB and 32 bytes each).
constexpr std::size_t kKeptClasses = 2048;

// One element in the order in which the pick check asks the elements: first
// each enabled item's elements, then the registered elements for "no enabled
// item". Texts are offsets into Snapshot::text.
struct Step {
  FilterElement* host;   // the element of a host step; null for a compiled one
  std::size_t itemText;  // kNoText for the registered elements' part
  std::size_t elementText;
  // The classes in Snapshot::classes of a compiled step, or of a host step
  // whose element derives from ObjectClassFE (which the view hands to its
  // inherited answer, see SEL_AnswerMark.h); empty for other host steps.
  std::size_t classesBegin;
  std::size_t classesEnd;
  // An expression: its root in Snapshot::nodes (which may be a constant,
  // and whose operands may be shared with other steps' expressions); kNone
  // for any other element.
  std::uint32_t root;

  bool IsExpression() const noexcept { return root != kNone; }
  // Whether the view asks the step per object: a host's element, or an
  // expression with a host leaf.
  bool IsAsked(const KVR::vector<Node>& nodes) const noexcept {
    return host != nullptr || (IsExpression() && nodes[root].asks);
  }
};

// What a view is compiled from: the steps that can accept, with copies of
// everything they need (the resolution of their expressions included), so
// that nothing of the library is held while the class tree is asked (a
// host's class query is host code).
struct Snapshot : detail::Resolution {
  std::uint64_t changeNumber = 0;
  KVR::vector<Step> steps;
  KVR::vector<char> text;

  std::size_t AddText(const char* s) {
    const std::size_t at = text.size();
    text.insert(text.end(), s, s + std::strlen(s));
    text.push_back('\0');
    return at;
  }
};

// The one place where a view reads the library's state, in the order of
// PickCheck::Check. An object-class element counts at its first step only:
// a later step of the same element could only accept what the first one
// already did. A host's element keeps every step, as it is asked at each.
Snapshot TakeSnapshot() {
  Snapshot s;
  s.changeNumber = g_core.changeNumber.load(std::memory_order_relaxed);
  HashSet<const FilterElement*> compiled;
  // An expression is resolved once; its later steps share the nodes.
  HashMap<const FilterElement*, std::uint32_t> resolved;
  Resolver resolver(s);
  const auto addStep = [&](FilterElement* element, const UString& elementId, std::size_t itemText) {
    switch (KindOf(*element)) {
      case Kind::Refuses:
        return;
      case Kind::Host: {
        const bool classes = Read::KindOf(*element) == ElementKind::ObjectClass;
        const std::size_t begin = classes ? s.AddClasses(*element) : s.classes.size();
        s.steps.push_back({element, itemText, s.AddText(elementId.utf8_str()), begin, s.classes.size(), kNone});
        return;
      }
      case Kind::Compiled: {
        if (!compiled.insert(element).second) return;
        const std::size_t begin = s.classes.size();
        const ObjectClassSet& classes = *static_cast<ObjectClassFE*>(element)->GetObjectClasses();
        s.classes.insert(s.classes.end(), classes.begin(), classes.end());
        s.steps.push_back({nullptr, itemText, s.AddText(elementId.utf8_str()), begin, s.classes.size(), kNone});
        return;
      }
      case Kind::Expression: {
        auto found = resolved.find(element);
        if (found == resolved.end()) {
          const std::uint32_t root = resolver.Resolve(*static_cast<const ExpressionFE*>(element));
          found = resolved.emplace(element, root).first;
        } else if (!s.nodes[found->second].asks) {
          return;  // answered from the table: its first step decides
        }
        s.steps.push_back({nullptr, itemText, s.AddText(elementId.utf8_str()), 0, 0, found->second});
        return;
      }
    }
  };

  for (const UString& itemId : g_core.enabledItems) {
    const FilterItem* item = Read::FindItem(itemId);
    if (item == nullptr) continue;
    std::size_t itemText = kNoText;
    for (const UString& elementId : Read::Elements(*item)) {
      FilterElement* element = Read::FindElement(elementId);
      if (element == nullptr) continue;
      if (itemText == kNoText) itemText = s.AddText(item->GetItemId());
      addStep(element, elementId, itemText);
    }
  }
  for (const UString& elementId : g_core.registeredIds) {
    FilterElement* element = Read::FindElement(elementId);
    if (element != nullptr) addStep(element, elementId, kNoText);
  }
  return s;
}

// The class answers a build needs, and the order in which the steps that
// are not asked per object fill the class table. A unit is one answer of
// such a step: a class of an object-class element (each class at its first
// step only: a later one could only accept what the first one did), or an
// expression's own answer. The first unit that accepts a class number gives
// its answer.
struct ClassOrder {
  struct Unit {
    std::uint32_t step;
    std::uint32_t classIndex;  // into `classes`; kNone for an expression's answer
  };
  // Each class once: those of the units and of the expressions' leaves.
  KVR::vector<int> classes;
  HashMap<int, std::uint32_t> indexOf;
  KVR::vector<Unit> units;
  // Per node of the snapshot: whether a step's expression reaches it.
  KVR::vector<char> reached;
};

ClassOrder OrderClasses(const Snapshot& s) {
  ClassOrder order;
  const auto add = [&order](int c) {
    const auto added = order.indexOf.emplace(c, static_cast<std::uint32_t>(order.classes.size()));
    if (added.second) order.classes.push_back(c);
    return added.first->second;
  };
  HashSet<int> seen;
  order.reached.assign(s.nodes.size(), 0);
  for (std::size_t i = 0; i < s.steps.size(); ++i) {
    const Step& step = s.steps[i];
    const auto stepIndex = static_cast<std::uint32_t>(i);
    if (step.IsExpression()) {
      order.reached[step.root] = 1;
      if (!step.IsAsked(s.nodes)) order.units.push_back({stepIndex, kNone});
    } else if (step.host == nullptr) {
      for (std::size_t c = step.classesBegin; c < step.classesEnd; ++c) {
        if (seen.insert(s.classes[c]).second) order.units.push_back({stepIndex, add(s.classes[c])});
      }
    }
  }
  // The nodes the steps' expressions reach (the expressions share nodes):
  // operands come before their node, so one pass down from the last.
  char* reached = order.reached.data();
  for (std::size_t n = s.nodes.size(); n-- > 0;) {
    if (!reached[n]) continue;
    const Node& node = s.nodes[n];
    if (node.op == Node::Op::Not || node.op == Node::Op::And || node.op == Node::Op::Or) reached[node.a] = 1;
    if (node.op == Node::Op::And || node.op == Node::Op::Or) reached[node.b] = 1;
    if (node.op == Node::Op::Classes) {
      for (std::size_t c = node.classesBegin; c < node.classesEnd; ++c) add(s.classes[c]);
    }
  }
  return order;
}

// As ObjectClassFE::IsObjectSupported decides: the class itself, or a
// descendant of it.
void AskClassTree(int objectClass, std::uint64_t* bits) {
  std::uint64_t* pages = bits + kWords;
  for (std::size_t w = 0; w < kWords; ++w) {
    std::uint64_t word = 0;
    for (unsigned b = 0; b < 64; ++b) {
      const int k = static_cast<int>(w * 64 + b);
      if (k == objectClass || OM::IsSubClass(k, objectClass)) word |= std::uint64_t{1} << b;
    }
    bits[w] = word;
    const std::size_t page = w / kWordsPerPage;
    if (word != 0) pages[page / 64] |= std::uint64_t{1} << (page % 64);
  }
}

// The kept answer of `objectClass` among the first `count` kept ones (all of
// them by default), or null.
detail::ClassAnswer* FindKept(int objectClass, std::size_t count = std::numeric_limits<std::size_t>::max()) {
  KVR::vector<detail::ClassAnswer>& entries = g_core.classAnswers.entries;
  const auto end = entries.begin() + static_cast<std::ptrdiff_t>(std::min(count, entries.size()));
  const auto at = std::lower_bound(entries.begin(), end, objectClass,
                                   [](const detail::ClassAnswer& a, int c) { return a.objectClass < c; });
  return at != end && at->objectClass == objectClass ? &*at : nullptr;
}

// The answers of one build's classes. Those that the core keeps are read
// there; the others are asked of the class tree here and kept when the build
// succeeds (Keep). Asking IsSubClass runs host code, which may change the
// library, build views of its own or drop the kept answers: the core is read
// again once the last question is answered, and nothing is kept when the
// answers were dropped meanwhile. A build that fails leaves the kept answers
// as they were.
class BuildAnswers {
 public:
  explicit BuildAnswers(const KVR::vector<int>& classes) : m_classes(classes), m_drops(g_core.classAnswers.drops) {
    m_freshOf.assign(classes.size(), kNone);
    m_fresh.reserve(classes.size());
    AskMissing(false);
    bool complete = g_core.classAnswers.drops == m_drops;
    for (std::size_t i = 0; complete && i < classes.size(); ++i)
      complete = m_freshOf[i] != kNone || FindKept(classes[i]) != nullptr;
    // Dropped or pushed out by host code: this build asks for all of them.
    if (!complete) AskMissing(true);
    m_answers.reserve(classes.size());
    for (std::size_t i = 0; i < classes.size(); ++i)
      m_answers.push_back(m_freshOf[i] != kNone ? m_fresh[m_freshOf[i]].bits.data()
                                                : FindKept(classes[i])->bits.data());
    // Room for the new ones, so that Keep allocates nothing.
    KVR::vector<detail::ClassAnswer>& entries = g_core.classAnswers.entries;
    if (Keeping() && !m_fresh.empty()) entries.reserve(entries.size() + m_fresh.size());
  }
  BuildAnswers(const BuildAnswers&) = delete;
  BuildAnswers& operator=(const BuildAnswers&) = delete;
  // A build that failed leaves behind no table that it made room in.
  ~BuildAnswers() {
    KVR::vector<detail::ClassAnswer>& entries = g_core.classAnswers.entries;
    if (!m_kept && entries.empty()) KVR::vector<detail::ClassAnswer>().swap(entries);
  }

  // The answer of classes[i]; valid until Keep, while no host code runs.
  const std::uint64_t* operator[](std::size_t i) const { return m_answers[i]; }

  // Keeps the new answers in the core and marks every answer used as the
  // most recent. Past kKeptClasses the least recently used go (of classes
  // used alike, any). Allocates nothing.
  void Keep() noexcept {
    m_kept = true;
    if (!Keeping()) return;
    detail::ClassAnswers& kept = g_core.classAnswers;
    const std::uint64_t build = ++kept.builds;
    for (std::size_t i = 0; i < m_classes.size(); ++i) {
      if (m_freshOf[i] == kNone) FindKept(m_classes[i])->lastUse = build;
    }
    const std::size_t before = kept.entries.size();
    for (detail::ClassAnswer& answer : m_fresh) {
      if (FindKept(answer.objectClass, before) != nullptr) continue;  // kept by a view built meanwhile
      answer.lastUse = build;
      kept.entries.push_back(std::move(answer));
    }
    if (kept.entries.size() == before) return;
    using Answer = detail::ClassAnswer;
    if (kept.entries.size() > kKeptClasses) {
      std::sort(kept.entries.begin(), kept.entries.end(),
                [](const Answer& a, const Answer& b) { return a.lastUse > b.lastUse; });
      kept.entries.erase(kept.entries.begin() + kKeptClasses, kept.entries.end());
    }
    std::sort(kept.entries.begin(), kept.entries.end(),
              [](const Answer& a, const Answer& b) { return a.objectClass < b.objectClass; });
  }

 private:
  bool Keeping() const noexcept { return g_core.classAnswers.drops == m_drops; }

  // Asks the class tree for each class not answered here yet and, unless
  // `all`, not kept in the core.
  void AskMissing(bool all) {
    for (std::size_t i = 0; i < m_classes.size(); ++i) {
      if (m_freshOf[i] != kNone || (!all && FindKept(m_classes[i]) != nullptr)) continue;
      detail::ClassAnswer answer{m_classes[i], 0, KVR::vector<std::uint64_t>(kAnswerWords)};
      AskClassTree(answer.objectClass, answer.bits.data());
      m_freshOf[i] = static_cast<std::uint32_t>(m_fresh.size());
      m_fresh.push_back(std::move(answer));
    }
  }

  const KVR::vector<int>& m_classes;
  const std::uint64_t m_drops;
  KVR::vector<std::uint32_t> m_freshOf;  // per class: its index in m_fresh, or kNone
  KVR::vector<detail::ClassAnswer> m_fresh;
  KVR::vector<const std::uint64_t*> m_answers;
  bool m_kept = false;
};

// The lowest set bit of a nonzero word.
inline unsigned LowestBit(std::uint64_t word) {
#if defined(__GNUC__) || defined(__clang__)
  return static_cast<unsigned>(__builtin_ctzll(word));
#else
  unsigned b = 0;
  while ((word & 1) == 0) {
    word >>= 1;
    ++b;
  }
  return b;
#endif
}

// --- The stages of Compile -----------------------------------------------------

// The steps asked per object (the host steps), in the order of the steps, and
// how many of them come before each step and past the last.
struct HostOrder {
  KVR::vector<std::uint32_t> before;
  KVR::vector<std::uint32_t> steps;
};

HostOrder OrderHostSteps(const Snapshot& s) {
  const std::size_t stepCount = s.steps.size();
  HostOrder hosts{KVR::vector<std::uint32_t>(stepCount + 1), {}};
  for (std::size_t i = 0; i < stepCount; ++i) {
    hosts.before[i] = static_cast<std::uint32_t>(hosts.steps.size());
    if (s.steps[i].IsAsked(s.nodes)) hosts.steps.push_back(static_cast<std::uint32_t>(i));
  }
  hosts.before[stepCount] = static_cast<std::uint32_t>(hosts.steps.size());
  return hosts;
}

// The answers of the expressions' nodes that ask no host element, per class
// number, with page words as a class answer has: the root of an expression
// that fills the table, and in one that is asked per object, each largest
// part that asks nothing, which its program tests as one.
struct NodeAnswers {
  KVR::vector<std::uint32_t> bitsOf;  // per node of the snapshot: its index in `wanted`, or kNone
  KVR::vector<std::uint32_t> wanted;
  KVR::vector<std::uint64_t> bits;  // kAnswerWords words per wanted node

  const std::uint64_t* Of(std::uint32_t node) const { return &bits[bitsOf[node] * kAnswerWords]; }
};

void WantNodes(const Snapshot& s, const ClassOrder& order, NodeAnswers& nodes) {
  const auto want = [&nodes](std::uint32_t n) {
    if (nodes.bitsOf[n] != kNone) return;
    nodes.bitsOf[n] = static_cast<std::uint32_t>(nodes.wanted.size());
    nodes.wanted.push_back(n);
  };
  for (const Step& step : s.steps) {
    if (step.IsExpression() && !s.nodes[step.root].asks) want(step.root);
  }
  // A node that asks lies only under steps that are asked per object.
  for (std::uint32_t n = 0; n < s.nodes.size(); ++n) {
    const Node& node = s.nodes[n];
    if (!order.reached[n] || !node.asks || node.op == Node::Op::Host) continue;
    if (!s.nodes[node.a].asks) want(node.a);
    if (node.op != Node::Op::Not && !s.nodes[node.b].asks) want(node.b);
  }
}

// The class-number words of the wanted nodes: the nodes that the steps
// reach and that ask nothing, up to the last wanted one, are evaluated
// together, word by word (operands come before their node).
void AnswerWanted(const Snapshot& s, const ClassOrder& order, const BuildAnswers& answers, NodeAnswers& nodes) {
  const KVR::vector<std::uint32_t>& wanted = nodes.wanted;
  std::uint32_t end = 0;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const std::uint32_t n = wanted[i];
    if (n <= kTrueNode) {
      const std::uint64_t word = n == kTrueNode ? ~std::uint64_t{0} : 0;
      std::fill_n(nodes.bits.begin() + static_cast<std::ptrdiff_t>(i * kAnswerWords), kAnswerWords, word);
    } else {
      end = std::max(end, n + 1);
    }
  }
  KVR::vector<std::uint32_t> pure;  // the nodes to evaluate, in order
  for (std::uint32_t n = kTrueNode + 1; n < end; ++n) {
    if (order.reached[n] && !s.nodes[n].asks) pure.push_back(n);
  }
  const auto classBits = [&](int c) { return answers[order.indexOf.find(c)->second]; };
  KVR::vector<std::uint64_t> value(end, 0);
  for (std::size_t w = 0; w < kWords; ++w) {
    for (const std::uint32_t n : pure) {
      const Node& node = s.nodes[n];
      std::uint64_t v = 0;
      switch (node.op) {
        case Node::Op::Classes:
          for (std::size_t c = node.classesBegin; c < node.classesEnd; ++c) v |= classBits(s.classes[c])[w];
          break;
        case Node::Op::Not:
          v = ~value[node.a];
          break;
        case Node::Op::And:
          v = value[node.a] & value[node.b];
          break;
        case Node::Op::Or:
          v = value[node.a] | value[node.b];
          break;
        default:
          break;
      }
      value[n] = v;
    }
    for (std::size_t j = 0; j < wanted.size(); ++j) {
      if (wanted[j] > kTrueNode) nodes.bits[j * kAnswerWords + w] = value[wanted[j]];
    }
  }
}

// The page words of the wanted nodes, from their class-number words.
void MarkPages(NodeAnswers& nodes) {
  for (std::size_t j = 0; j < nodes.wanted.size(); ++j) {
    std::uint64_t* bits = &nodes.bits[j * kAnswerWords];
    for (std::size_t w = 0; w < kWords; ++w) {
      const std::size_t page = w / kWordsPerPage;
      if (bits[w] != 0) bits[kWords + page / 64] |= std::uint64_t{1} << (page % 64);
    }
  }
}

NodeAnswers AnswerNodes(const Snapshot& s, const ClassOrder& order, const BuildAnswers& answers) {
  NodeAnswers nodes{KVR::vector<std::uint32_t>(s.nodes.size(), kNone), {}, {}};
  WantNodes(s, order, nodes);
  nodes.bits = KVR::vector<std::uint64_t>(nodes.wanted.size() * kAnswerWords);
  AnswerWanted(s, order, answers, nodes);
  MarkPages(nodes);
  return nodes;
}

// The answer of a unit of the class order, with its page words.
struct UnitAnswers {
  const Snapshot& s;
  const BuildAnswers& answers;
  const NodeAnswers& nodes;

  const std::uint64_t* operator()(const ClassOrder::Unit& unit) const {
    if (unit.classIndex != kNone) return answers[unit.classIndex];
    return nodes.Of(s.steps[unit.step].root);
  }
};

// One plan per distinct answer step; the step number stepCount stands for
// "no element", plan 0, which every class number has until a class accepts
// it.
struct PlanSteps {
  explicit PlanSteps(std::size_t stepCount) : planOf(stepCount + 1, kNone) {
    planOf[stepCount] = 0;
    steps.push_back(static_cast<std::uint32_t>(stepCount));
  }
  std::uint32_t PlanOf(std::uint32_t step) {
    if (planOf[step] == kNone) {
      planOf[step] = static_cast<std::uint32_t>(steps.size());
      steps.push_back(step);
    }
    return planOf[step];
  }

  KVR::vector<std::uint32_t> planOf;  // per step: its plan, or kNone
  KVR::vector<std::uint32_t> steps;   // per plan: its step
};

// The pages of class numbers that no unit accepts anything of share the
// table's first page; each other page has its own. Returns the pages made.
std::uint32_t GivePages(const ClassOrder& order, const UnitAnswers& unitBits,
                        std::array<std::uint32_t, kPages>& pageStart) {
  std::uint64_t used[kPageWords] = {};
  for (const ClassOrder::Unit& unit : order.units) {
    const std::uint64_t* bits = unitBits(unit);
    for (std::size_t j = 0; j < kPageWords; ++j) used[j] |= bits[kWords + j];
  }
  std::uint32_t pagesMade = 1;
  for (std::size_t page = 0; page < kPages; ++page) {
    const bool own = (used[page / 64] >> (page % 64)) & 1;
    pageStart[page] = own ? static_cast<std::uint32_t>(pagesMade++ * kPageSize) : 0;
  }
  return pagesMade;
}

// Gives the class numbers of `page` that `bits` accepts and that are still
// `open` to the plan of `step`.
void TakePage(const std::uint64_t* bits, std::size_t page, std::uint32_t start, std::uint32_t step,
              KVR::vector<std::uint64_t>& open, PlanSteps& plans, KVR::vector<std::uint32_t>& planOfClass) {
  for (std::size_t q = 0; q < kWordsPerPage; ++q) {
    std::uint64_t& unanswered = open[start / 64 + q];
    std::uint64_t taken = bits[page * kWordsPerPage + q] & unanswered;
    if (taken == 0) continue;
    unanswered &= ~taken;
    const std::uint32_t plan = plans.PlanOf(step);
    for (; taken != 0; taken &= taken - 1) planOfClass[start + q * 64 + LowestBit(taken)] = plan;
  }
}

// The class table: the plan of each class number. The units are taken in the
// order of their steps, 64 class numbers at a time: a class number goes to
// the first unit that accepts it. Returns the step of each plan.
KVR::vector<std::uint32_t> FillClassTable(const Snapshot& s, const ClassOrder& order, const UnitAnswers& unitBits,
                                          std::array<std::uint32_t, kPages>& pageStart,
                                          KVR::vector<std::uint32_t>& planOfClass) {
  PlanSteps plans(s.steps.size());
  const std::uint32_t pagesMade = GivePages(order, unitBits, pageStart);
  planOfClass.assign(pagesMade * kPageSize, 0);
  // The class numbers of the own pages still unanswered.
  KVR::vector<std::uint64_t> open(pagesMade * kWordsPerPage, ~std::uint64_t{0});
  for (const ClassOrder::Unit& unit : order.units) {
    const std::uint64_t* bits = unitBits(unit);
    for (std::size_t j = 0; j < kPageWords; ++j) {
      for (std::uint64_t pages = bits[kWords + j]; pages != 0; pages &= pages - 1) {
        const std::size_t page = j * 64 + LowestBit(pages);
        TakePage(bits, page, pageStart[page], unit.step, open, plans, planOfClass);
      }
    }
  }
  return std::move(plans.steps);
}

// One test of an expression's program: the node tested (a host leaf, a part
// that asks nothing, or a shared part, which is called), and the tests it
// goes on to.
struct Test {
  std::uint32_t node;
  std::uint32_t ifTrue;
  std::uint32_t ifFalse;
};

// The programs of the expressions asked per object, made so that answering
// evaluates each part of an expression at most once per object, and needs
// no stack but for the calls of shared parts. A part that several others
// name (a member named twice, an expression or a group met through several
// members) is a unit: it gets a program of its own, which the others call,
// and a slot that remembers its answer for the object. Every other part is
// named once, so it is tested in place, in the program of the unit or the
// expression above it: a test per leaf, going on to another test or to a
// decision, so that a program stops at the first leaf that decides. A host
// element asked in more than one place also gets a slot, so that it is
// asked once per object whatever the steps and expressions that name it.
struct Programs {
  KVR::vector<Test> tests;
  HashMap<std::uint32_t, std::uint32_t> entryOf;  // an expression's root or a unit -> its first test
  // A step's root that is a unit -> the test that calls it, the step's entry.
  HashMap<std::uint32_t, std::uint32_t> stepEntryOf;
  KVR::vector<std::uint32_t> slotOf;  // per node: a unit's slot, or kNone
  HashMap<const FilterElement*, std::uint32_t> elementSlot;
  std::uint32_t slots = 0;
  std::uint32_t calls = 0;  // the most calls open at once
};

// How the nodes of the expressions asked per object are named: for each
// node that asks, the number of places that name it (a step's root counts
// one), and per host element the places that ask it.
struct References {
  KVR::vector<std::uint32_t> of;
  HashMap<const FilterElement*, std::uint32_t> ofElement;
};

References CountReferences(const Snapshot& s, const KVR::vector<std::uint32_t>& hostSteps) {
  References refs{KVR::vector<std::uint32_t>(s.nodes.size(), 0), {}};
  HashSet<std::uint32_t> roots;
  std::uint32_t last = 0;
  for (const std::uint32_t step : hostSteps) {
    const Step& st = s.steps[step];
    if (!st.IsExpression()) {
      ++refs.ofElement[st.host];
    } else if (roots.insert(st.root).second) {
      ++refs.of[st.root];
      last = std::max(last, st.root + 1);
    }
  }
  // Operands come before their node: one pass down from the last root.
  for (std::uint32_t n = last; n-- > 0;) {
    const Node& node = s.nodes[n];
    if (refs.of[n] == 0 || !node.asks) continue;
    if (node.op == Node::Op::Host) {
      refs.ofElement[node.element] += refs.of[n];
      continue;
    }
    if (node.op != Node::Op::Not && node.op != Node::Op::And && node.op != Node::Op::Or) continue;
    if (s.nodes[node.a].asks) ++refs.of[node.a];
    if (node.op != Node::Op::Not && s.nodes[node.b].asks) ++refs.of[node.b];
  }
  return refs;
}

// Makes one program from its top node down without recursion: a task's
// targets are slots, each filled before a task that jumps to it is taken
// (the right operand of And and Or is made before the left one, which jumps
// to it). A unit below the top is one test, its call.
class ProgramMaker {
 public:
  ProgramMaker(const Snapshot& s, Programs& programs) : m_s(s), m_programs(programs) {}

  // The entry of the program of `top`, its tests appended; the units it
  // calls are added to `pending`.
  std::uint32_t Make(std::uint32_t top, KVR::vector<std::uint32_t>& pending) {
    m_slots.assign({kRefuse, kAccept, kNone});
    m_tasks.assign({Task{top, 1, 0, 2}});
    while (!m_tasks.empty()) {
      const Task t = m_tasks.back();
      m_tasks.pop_back();
      Take(t, top, pending);
    }
    return m_slots[2];
  }

 private:
  struct Task {
    std::uint32_t node;
    std::uint32_t ifTrue;  // slots
    std::uint32_t ifFalse;
    std::uint32_t entry;
  };

  void Take(const Task& t, std::uint32_t top, KVR::vector<std::uint32_t>& pending) {
    const Node& node = m_s.nodes[t.node];
    const bool unit = t.node != top && m_programs.slotOf[t.node] != kNone;
    if (!node.asks || node.op == Node::Op::Host || unit) {
      if (unit && m_programs.entryOf.emplace(t.node, kNone).second) pending.push_back(t.node);
      m_slots[t.entry] = static_cast<std::uint32_t>(m_programs.tests.size());
      m_programs.tests.push_back({t.node, m_slots[t.ifTrue], m_slots[t.ifFalse]});
      return;
    }
    if (node.op == Node::Op::Not) {
      m_tasks.push_back({node.a, t.ifFalse, t.ifTrue, t.entry});
      return;
    }
    const auto right = static_cast<std::uint32_t>(m_slots.size());
    m_slots.push_back(kNone);
    if (node.op == Node::Op::And) {
      m_tasks.push_back({node.a, right, t.ifFalse, t.entry});
    } else {
      m_tasks.push_back({node.a, t.ifTrue, right, t.entry});
    }
    m_tasks.push_back({node.b, t.ifTrue, t.ifFalse, right});
  }

  const Snapshot& m_s;
  Programs& m_programs;
  KVR::vector<std::uint32_t> m_slots;
  KVR::vector<Task> m_tasks;
};

// The slots: one per unit, then one per host element asked in more than one
// place; and the deepest the calls of units nest (a step's root with a slot
// is called too). The root of an expression (resolved once per build, and
// named wherever the expression stands, in several steps too) is a unit
// with a slot of its own.
void GiveSlots(const Snapshot& s, const References& refs, Programs& programs) {
  programs.slotOf.assign(s.nodes.size(), kNone);
  KVR::vector<std::uint32_t> below(s.nodes.size(), 0);  // the calls open at once under a node
  HashMap<const ExpressionFE*, std::uint32_t> expressionSlot;
  for (std::uint32_t n = 0; n < s.nodes.size(); ++n) {
    const Node& node = s.nodes[n];
    if (refs.of[n] == 0 || !node.asks || node.op == Node::Op::Host) continue;
    const auto expression = s.expressionOf.find(n);
    if (expression != s.expressionOf.end()) {
      programs.slotOf[n] = expressionSlot.emplace(expression->second, programs.slots).first->second;
      if (programs.slotOf[n] == programs.slots) ++programs.slots;
    } else if (refs.of[n] > 1) {
      programs.slotOf[n] = programs.slots++;
    }
    const auto depth = [&](std::uint32_t operand) {
      if (!s.nodes[operand].asks) return std::uint32_t{0};
      return below[operand] + (programs.slotOf[operand] != kNone ? 1 : 0);
    };
    below[n] = depth(node.a);
    if (node.op != Node::Op::Not) below[n] = std::max(below[n], depth(node.b));
    programs.calls = std::max(programs.calls, below[n] + 1);
  }
  for (const auto& [element, count] : refs.ofElement) {
    if (count > 1) programs.elementSlot.emplace(element, programs.slots++);
  }
}

Programs MakePrograms(const Snapshot& s, const KVR::vector<std::uint32_t>& hostSteps) {
  Programs programs;
  GiveSlots(s, CountReferences(s, hostSteps), programs);
  ProgramMaker maker(s, programs);
  KVR::vector<std::uint32_t> pending;
  for (const std::uint32_t step : hostSteps) {
    const std::uint32_t root = s.steps[step].root;
    if (!s.steps[step].IsExpression() || programs.entryOf.count(root) != 0) continue;
    if (programs.slotOf[root] == kNone || s.nodes[root].op == Node::Op::Host) {
      programs.entryOf[root] = maker.Make(root, pending);
    } else {
      // The root's own program, called from a test of the step's.
      programs.entryOf[root] = kNone;
      pending.push_back(root);
      programs.stepEntryOf[root] = static_cast<std::uint32_t>(programs.tests.size());
      programs.tests.push_back({root, kAccept, kRefuse});
    }
    while (!pending.empty()) {
      const std::uint32_t unit = pending.back();
      pending.pop_back();
      const std::uint32_t entry = maker.Make(unit, pending);
      programs.entryOf[unit] = entry;
    }
  }
  return programs;
}

}  // namespace

// The stages of Compile that write the view's tables of answers from the
// snapshot: the texts and the plans, the branches of the programs and the
// host steps. Each table is reserved before any pointer into it is taken.
struct PickView::Builder {
  PickView& view;
  const Snapshot& s;

  // The texts the answers use, copied into one block of exactly their size.
  void ReserveText(const KVR::vector<std::uint32_t>& planSteps, const KVR::vector<std::uint32_t>& hostSteps) {
    std::size_t total = 0;
    const auto measure = [&](std::uint32_t step) {
      if (step == s.steps.size()) return;
      const Step& st = s.steps[step];
      if (st.itemText != kNoText) total += TextOf(st.itemText).size() + 1;
      total += TextOf(st.elementText).size() + 1;
    };
    for (const std::uint32_t step : planSteps) measure(step);
    for (const std::uint32_t step : hostSteps) measure(step);
    view.m_text.reserve(total);
  }

  void WritePlans(const KVR::vector<std::uint32_t>& planSteps, const HostOrder& hosts) {
    view.m_plans.reserve(planSteps.size());
    for (const std::uint32_t step : planSteps) {
      Plan plan{nullptr, nullptr, hosts.before[step], Verdict::NoElement};
      plan.verdict = AnswerOf(step, plan.itemId, plan.elementId);
      view.m_plans.push_back(plan);
    }
  }

  // The classes of the host steps and host leaves, the leaves' class answers
  // and the tests.
  void WriteBranches(const Programs& programs, const NodeAnswers& nodes, const HostOrder& hosts) {
    const KVR::vector<Test>& tests = programs.tests;
    std::size_t hostClassCount = 0;
    for (const std::uint32_t step : hosts.steps)
      hostClassCount += s.steps[step].classesEnd - s.steps[step].classesBegin;
    const Leaves leaves = NumberLeaves(tests, nodes, hostClassCount);
    const KVR::vector<std::uint32_t>& leafOf = leaves.of;
    view.m_hostClasses.reserve(hostClassCount);
    view.m_leafBits.resize(std::size_t{leaves.count} * kWords);
    for (std::size_t j = 0; j < nodes.wanted.size(); ++j) {
      if (leafOf[j] == kNone) continue;
      std::copy_n(nodes.bits.begin() + static_cast<std::ptrdiff_t>(j * kAnswerWords), kWords,
                  view.m_leafBits.begin() + static_cast<std::ptrdiff_t>(std::size_t{leafOf[j]} * kWords));
    }
    view.m_branches.reserve(tests.size());
    for (const Test& test : tests) {
      const Node& node = s.nodes[test.node];
      Branch branch{nullptr, nullptr, nullptr, nullptr, nullptr, test.ifTrue, test.ifFalse, kNoSlot, kNoSlot};
      if (node.op == Node::Op::Host) {
        branch.element = node.element;
        branch.slot = SlotOf(programs, node.element);
        std::tie(branch.classesBegin, branch.classesEnd) = CopyClasses(node.classesBegin, node.classesEnd);
        if (Read::KindOf(*node.element) == ElementKind::ObjectClass)
          branch.classElement = static_cast<const ObjectClassFE*>(node.element);
      } else if (node.asks) {
        branch.call = programs.entryOf.find(test.node)->second;
        branch.slot = programs.slotOf[test.node];
      } else {
        branch.bits = view.m_leafBits.data() + std::size_t{leafOf[nodes.bitsOf[test.node]]} * kWords;
      }
      view.m_branches.push_back(branch);
    }
  }

  void WriteHostSteps(const HostOrder& hosts, const Programs& programs) {
    view.m_hostSteps.reserve(hosts.steps.size());
    for (const std::uint32_t step : hosts.steps) {
      const Step& st = s.steps[step];
      HostStep host{nullptr,
                    nullptr,
                    nullptr,
                    Verdict::NoElement,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    0,
                    kNoSlot,
                    programs.slots + programs.calls,
                    programs.slots};
      if (st.IsExpression()) {
        host.branches = view.m_branches.data();
        const auto called = programs.stepEntryOf.find(st.root);
        host.entry = called != programs.stepEntryOf.end() ? called->second : programs.entryOf.find(st.root)->second;
      } else {
        host.element = st.host;
        host.slot = SlotOf(programs, st.host);
        std::tie(host.classesBegin, host.classesEnd) = CopyClasses(st.classesBegin, st.classesEnd);
        if (Read::KindOf(*st.host) == ElementKind::ObjectClass)
          host.classElement = static_cast<const ObjectClassFE*>(st.host);
      }
      host.verdict = AnswerOf(step, host.itemId, host.elementId);
      view.m_hostSteps.push_back(host);
    }
  }

 private:
  static std::uint32_t SlotOf(const Programs& programs, const FilterElement* element) {
    const auto found = programs.elementSlot.find(element);
    return found == programs.elementSlot.end() ? kNoSlot : found->second;
  }

  std::string_view TextOf(std::size_t at) const {
    return at == kNoText ? std::string_view() : std::string_view(&s.text[at]);
  }

  const char* CopyText(std::size_t at) {
    if (at == kNoText) return nullptr;
    const std::string_view t = TextOf(at);
    const char* copy = view.m_text.data() + view.m_text.size();
    view.m_text.insert(view.m_text.end(), t.begin(), t.end());
    view.m_text.push_back('\0');
    return copy;
  }

  // The answer of `step` (stepCount: no element), its texts copied.
  Verdict AnswerOf(std::uint32_t step, const char*& itemId, const char*& elementId) {
    if (step == s.steps.size()) {
      itemId = elementId = nullptr;
      return Verdict::NoElement;
    }
    const Step& st = s.steps[step];
    itemId = CopyText(st.itemText);
    elementId = CopyText(st.elementText);
    return st.itemText == kNoText ? Verdict::NoEnabledItem : Verdict::Accepted;
  }

  // The tests' parts that ask nothing, each once: per wanted node its place
  // among the leaves' class answers, or kNone.
  struct Leaves {
    KVR::vector<std::uint32_t> of;
    std::uint32_t count;
  };

  // The leaves of the tests; adds the classes of their host leaves to
  // `hostClassCount`.
  Leaves NumberLeaves(const KVR::vector<Test>& tests, const NodeAnswers& nodes, std::size_t& hostClassCount) const {
    Leaves leaves{KVR::vector<std::uint32_t>(nodes.wanted.size(), kNone), 0};
    for (const Test& test : tests) {
      const Node& node = s.nodes[test.node];
      if (node.op == Node::Op::Host) {
        hostClassCount += node.classesEnd - node.classesBegin;
      } else if (!node.asks && leaves.of[nodes.bitsOf[test.node]] == kNone) {
        leaves.of[nodes.bitsOf[test.node]] = leaves.count++;
      }
    }
    return leaves;
  }

  std::pair<const int*, const int*> CopyClasses(std::size_t begin, std::size_t end) {
    KVR::vector<int>& hostClasses = view.m_hostClasses;
    const int* classes = hostClasses.data() + hostClasses.size();
    hostClasses.insert(hostClasses.end(), s.classes.data() + begin, s.classes.data() + end);
    return std::make_pair(classes, classes + (end - begin));
  }
};

void PickView::Compile() {
  const Snapshot s = TakeSnapshot();
  m_changeNumber = s.changeNumber;
  const ClassOrder order = OrderClasses(s);
  BuildAnswers answers(order.classes);
  const HostOrder hosts = OrderHostSteps(s);
  const NodeAnswers nodes = AnswerNodes(s, order, answers);
  static_assert(sizeof(m_pageStart) / sizeof(m_pageStart[0]) == kPages);
  const KVR::vector<std::uint32_t> planSteps =
      FillClassTable(s, order, UnitAnswers{s, answers, nodes}, m_pageStart, m_planOfClass);
  const Programs programs = MakePrograms(s, hosts.steps);
  Builder write{*this, s};
  write.ReserveText(planSteps, hosts.steps);
  write.WritePlans(planSteps, hosts);
  write.WriteBranches(programs, nodes, hosts);
  write.WriteHostSteps(hosts, programs);
  answers.Keep();
}

std::shared_ptr<const PickView> PickView::Build() {
  auto view = std::allocate_shared<PickView>(Memory::SMAlloc<PickView>(), Key());
  view->Compile();
  // A listener told of a construction sees an element or item whose host
  // part is not built yet: what the view makes of it may not last.
  view->m_incomplete = detail::ConstructionTold();
  return view;
}

std::size_t PickView::GetClassAnswerCount() noexcept { return g_core.classAnswers.entries.size(); }

}  // namespace KVR::SEL
