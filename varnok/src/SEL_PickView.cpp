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
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "SEL_AnswerMark.h"
#include "SEL_Core.h"
#include "SEL_Read.h"

namespace KVR::SEL {

using detail::ElementKind;
using detail::g_core;
using detail::Read;

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kNoText = std::numeric_limits<std::size_t>::max();
// Where an expression's program ends: the two decisions, past every test.
constexpr std::uint32_t kAccept = kNone - 1;
constexpr std::uint32_t kRefuse = kNone;
// The most steps the programs of one view's expressions take to make: an
// expression that names the same expressions through several members can
// need a test per path through them, and a build past this gives up.
constexpr std::size_t kMaxProgramWork = std::size_t{1} << 18;
// ObjectRecord::objectClass is 16 bits wide.
constexpr std::size_t kClassCount = 65536;

template <class T>
using HashSet = std::unordered_set<T, std::hash<T>, std::equal_to<T>, Memory::SMAlloc<T>>;
template <class K, class V>
using HashMap = std::unordered_map<K, V, std::hash<K>, std::equal_to<K>, Memory::SMAlloc<std::pair<const K, V>>>;

// How the view treats an element.
enum class Kind {
  Refuses,     // FilterElement and FilterGroup themselves accept nothing
  Compiled,    // ObjectClassFE itself: answered from the class table
  Expression,  // ExpressionFE itself: resolved at the build (see Resolver)
  Host,        // any other class: asked per object
};

// The kind tag says which library class the element is or derives from; one
// comparison with that class's type, made while the view is built, tells the
// library's own element from a host's subclass, whose IsObjectSupported may
// decide otherwise.
Kind KindOf(const FilterElement& element) {
  const std::type_info& type = typeid(element);
  switch (Read::KindOf(element)) {
    case ElementKind::ObjectClass:
      return type == typeid(ObjectClassFE) ? Kind::Compiled : Kind::Host;
    case ElementKind::Group:
      return type == typeid(FilterGroup) ? Kind::Refuses : Kind::Host;
    case ElementKind::Element:
      return type == typeid(FilterElement) ? Kind::Refuses : Kind::Host;
    case ElementKind::Expression:
      return type == typeid(ExpressionFE) ? Kind::Expression : Kind::Host;
  }
  return Kind::Host;
}

// One node of an expression resolved at the build: its members looked up,
// groups expanded, the expressions among them inlined. A node's operands
// come before it in Snapshot::nodes; nodes 0 and 1 are the constants, and
// no other node has a constant operand.
struct Node {
  enum class Op : unsigned char { False, True, Classes, Host, Not, And, Or };
  Op op;
  bool asks;               // a Host leaf lies under it: the node is answered per object
  std::uint32_t a;         // the operand of Not, the left one of And and Or
  std::uint32_t b;         // the right one of And and Or
  FilterElement* element;  // of a Host leaf
  // The classes in Snapshot::classes of a Classes leaf (an ObjectClassFE),
  // or of a Host leaf whose element derives from ObjectClassFE.
  std::size_t classesBegin;
  std::size_t classesEnd;
};
constexpr std::uint32_t kFalseNode = 0;
constexpr std::uint32_t kTrueNode = 1;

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
  // An expression: its nodes are nodesBegin..root in Snapshot::nodes (root
  // may be a constant); kNone for any other element.
  std::uint32_t root;
  std::uint32_t nodesBegin;

  bool IsExpression() const noexcept { return root != kNone; }
  // Whether the view asks the step per object: a host's element, or an
  // expression with a host leaf.
  bool IsAsked(const KVR::vector<Node>& nodes) const noexcept {
    return host != nullptr || (IsExpression() && nodes[root].asks);
  }
};

// What a view is compiled from: the steps that can accept, with copies of
// everything they need, so that nothing of the library is held while the
// class tree is asked (a host's class query is host code).
struct Snapshot {
  std::uint64_t changeNumber = 0;
  KVR::vector<Step> steps;
  KVR::vector<int> classes;
  KVR::vector<char> text;
  KVR::vector<Node> nodes;

  std::size_t AddText(const char* s) {
    const std::size_t at = text.size();
    text.insert(text.end(), s, s + std::strlen(s));
    text.push_back('\0');
    return at;
  }
  // The classes an object-class element's inherited answer walks, whatever
  // GetObjectClasses an override hands out; returns where they start.
  std::size_t AddClasses(FilterElement& element) {
    const std::size_t begin = classes.size();
    const ObjectClassSet& set = *static_cast<ObjectClassFE&>(element).ObjectClassFE::GetObjectClasses();
    classes.insert(classes.end(), set.begin(), set.end());
    return begin;
  }
};

// Resolves an expression into nodes, as ExpressionFE::IsObjectSupported
// decides for an object that has a record: a member that is not registered
// accepts nothing; a group (told by its kind, as lists tell groups) stands
// for the union of what it leads to, each group entered once; an expression
// (of any class: told by its kind) is inlined, unless it is already being
// resolved on the way here or the chain would pass ExpressionFE::kMaxChain,
// and then it accepts nothing; a plain FilterElement accepts nothing; every
// other element is a Host leaf, asked per object. The recursion follows the
// chain of expressions only, so it is at most kMaxChain deep; groups are
// walked without it.
class Resolver {
 public:
  explicit Resolver(Snapshot& s) : m_s(s) {
    m_s.nodes.push_back({Node::Op::False, false, 0, 0, nullptr, 0, 0});
    m_s.nodes.push_back({Node::Op::True, false, 0, 0, nullptr, 0, 0});
  }

  // The root node of `top`.
  std::uint32_t Resolve(const ExpressionFE& top) {
    m_path.clear();
    m_done.clear();
    m_cut = false;
    m_deepest = 0;
    return Expression(top);
  }

 private:
  std::uint32_t Expression(const ExpressionFE& e) {
    m_path.push_back(&e);
    m_deepest = std::max(m_deepest, m_path.size());
    const ExpressionFE::Parsed& parsed = e.GetParsed();
    KVR::vector<std::uint32_t> members;
    members.reserve(parsed.GetMembers().size());
    for (const UString& id : parsed.GetMembers()) members.push_back(Member(id));
    KVR::vector<std::uint32_t> stack;
    stack.reserve(parsed.GetStackDepth());
    using Op = ExpressionFE::Term::Op;
    for (const ExpressionFE::Term& term : parsed.GetTerms()) {
      if (term.op == Op::Member) {
        stack.push_back(members[term.member]);
      } else if (term.op == Op::Not) {
        stack.back() = Not(stack.back());
      } else {
        const std::uint32_t right = stack.back();
        stack.pop_back();
        stack.back() = term.op == Op::And ? And(stack.back(), right) : Or(stack.back(), right);
      }
    }
    m_path.pop_back();
    return stack.empty() ? kFalseNode : stack.back();
  }

  std::uint32_t Member(const UString& id) {
    FilterElement* element = Read::FindElement(id);
    if (element == nullptr) return kFalseNode;
    if (Read::KindOf(*element) != ElementKind::Group) return Leaf(*element);
    std::uint32_t any = kFalseNode;
    Read::ForEachLeafMember(*static_cast<const FilterGroup*>(element),
                            [this, &any](FilterElement& member) { any = Or(any, Leaf(member)); });
    return any;
  }

  // Expressions among the members are told by their kind, as the
  // expression's own answer tells them: a host's subclass is inlined too.
  std::uint32_t Leaf(FilterElement& element) {
    const Kind kind = Read::KindOf(element) == ElementKind::Expression ? Kind::Expression : KindOf(element);
    switch (kind) {
      case Kind::Refuses:
        return kFalseNode;
      case Kind::Compiled: {
        const std::size_t begin = m_s.AddClasses(element);
        return Add({Node::Op::Classes, false, 0, 0, nullptr, begin, m_s.classes.size()});
      }
      case Kind::Expression: {
        const auto& e = static_cast<const ExpressionFE&>(element);
        if (m_path.size() >= ExpressionFE::kMaxChain || std::find(m_path.begin(), m_path.end(), &e) != m_path.end()) {
          m_cut = true;
          return kFalseNode;
        }
        // An expression met again whose resolution cut nothing resolves the
        // same wherever it stands, as long as its chain still fits: its
        // nodes are shared, so that expressions naming one another through
        // several members cost their size, not the number of their paths.
        const auto done = m_done.find(&e);
        if (done != m_done.end() && m_path.size() + done->second.second <= ExpressionFE::kMaxChain)
          return done->second.first;
        const bool cutBefore = m_cut;
        const std::size_t deepestBefore = m_deepest;
        const std::size_t at = m_path.size();
        m_cut = false;
        m_deepest = at;
        const std::uint32_t root = Expression(e);
        if (!m_cut) m_done[&e] = {root, m_deepest - at};
        m_cut = m_cut || cutBefore;
        m_deepest = std::max(m_deepest, deepestBefore);
        return root;
      }
      case Kind::Host: {
        const bool classes = Read::KindOf(element) == ElementKind::ObjectClass;
        const std::size_t begin = classes ? m_s.AddClasses(element) : m_s.classes.size();
        return Add({Node::Op::Host, true, 0, 0, &element, begin, m_s.classes.size()});
      }
    }
    return kFalseNode;
  }

  std::uint32_t Not(std::uint32_t a) {
    if (a == kFalseNode) return kTrueNode;
    if (a == kTrueNode) return kFalseNode;
    if (m_s.nodes[a].op == Node::Op::Not) return m_s.nodes[a].a;
    return Add({Node::Op::Not, m_s.nodes[a].asks, a, 0, nullptr, 0, 0});
  }
  std::uint32_t And(std::uint32_t a, std::uint32_t b) {
    if (a == kFalseNode || b == kFalseNode) return kFalseNode;
    if (a == kTrueNode) return b;
    if (b == kTrueNode) return a;
    return Add({Node::Op::And, m_s.nodes[a].asks || m_s.nodes[b].asks, a, b, nullptr, 0, 0});
  }
  std::uint32_t Or(std::uint32_t a, std::uint32_t b) {
    if (a == kTrueNode || b == kTrueNode) return kTrueNode;
    if (a == kFalseNode) return b;
    if (b == kFalseNode) return a;
    return Add({Node::Op::Or, m_s.nodes[a].asks || m_s.nodes[b].asks, a, b, nullptr, 0, 0});
  }
  std::uint32_t Add(const Node& node) {
    m_s.nodes.push_back(node);
    return static_cast<std::uint32_t>(m_s.nodes.size() - 1);
  }

  Snapshot& m_s;
  KVR::vector<const ExpressionFE*> m_path;  // the expressions being resolved, outermost first
  // Within one top expression: the expressions resolved without a cut, with
  // their root and how many further expressions deep they reached.
  HashMap<const ExpressionFE*, std::pair<std::uint32_t, std::size_t>> m_done;
  bool m_cut = false;         // a member was cut: the result depends on the path
  std::size_t m_deepest = 0;  // the longest the path grew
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
  HashMap<const FilterElement*, std::pair<std::uint32_t, std::uint32_t>> resolved;
  Resolver resolver(s);
  const auto addStep = [&](FilterElement* element, const UString& elementId, std::size_t itemText) {
    switch (KindOf(*element)) {
      case Kind::Refuses:
        return;
      case Kind::Host: {
        const bool classes = Read::KindOf(*element) == ElementKind::ObjectClass;
        const std::size_t begin = classes ? s.AddClasses(*element) : s.classes.size();
        s.steps.push_back({element, itemText, s.AddText(elementId.utf8_str()), begin, s.classes.size(), kNone, 0});
        return;
      }
      case Kind::Compiled: {
        if (!compiled.insert(element).second) return;
        const std::size_t begin = s.classes.size();
        const ObjectClassSet& classes = *static_cast<ObjectClassFE*>(element)->GetObjectClasses();
        s.classes.insert(s.classes.end(), classes.begin(), classes.end());
        s.steps.push_back({nullptr, itemText, s.AddText(elementId.utf8_str()), begin, s.classes.size(), kNone, 0});
        return;
      }
      case Kind::Expression: {
        auto found = resolved.find(element);
        if (found == resolved.end()) {
          const auto begin = static_cast<std::uint32_t>(s.nodes.size());
          const std::uint32_t root = resolver.Resolve(*static_cast<const ExpressionFE*>(element));
          found = resolved.emplace(element, std::make_pair(root, begin)).first;
        } else if (!s.nodes[found->second.first].asks) {
          return;  // answered from the table: its first step decides
        }
        s.steps.push_back(
            {nullptr, itemText, s.AddText(elementId.utf8_str()), 0, 0, found->second.first, found->second.second});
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
      char* reached = order.reached.data();
      reached[step.root] = 1;
      // Operands come before their node, so one pass down from the root.
      for (std::uint32_t n = step.root + 1; n-- > step.nodesBegin;) {
        if (!reached[n]) continue;
        const Node& node = s.nodes[n];
        if (node.op == Node::Op::Not || node.op == Node::Op::And || node.op == Node::Op::Or) reached[node.a] = 1;
        if (node.op == Node::Op::And || node.op == Node::Op::Or) reached[node.b] = 1;
        if (node.op == Node::Op::Classes) {
          for (std::size_t c = node.classesBegin; c < node.classesEnd; ++c) add(s.classes[c]);
        }
      }
      if (!step.IsAsked(s.nodes)) order.units.push_back({stepIndex, kNone});
    } else if (step.host == nullptr) {
      for (std::size_t c = step.classesBegin; c < step.classesEnd; ++c) {
        if (seen.insert(s.classes[c]).second) order.units.push_back({stepIndex, add(s.classes[c])});
      }
    }
  }
  return order;
}

// A class's answer: bit k % 64 of word k / 64 is set when the class accepts
// class number k; then, in kPageWords words, bit p is set when it accepts a
// class number of page p (the class numbers p * kPageSize and on).
constexpr std::size_t kWords = kClassCount / 64;
constexpr std::size_t kPageSize = 256;
constexpr std::size_t kPages = kClassCount / kPageSize;
constexpr std::size_t kWordsPerPage = kPageSize / 64;
constexpr std::size_t kPageWords = kPages / 64;
// The most classes whose answers the core keeps (8 KiB and 32 bytes each).
constexpr std::size_t kKeptClasses = 2048;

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
      detail::ClassAnswer answer{m_classes[i], 0, KVR::vector<std::uint64_t>(kWords + kPageWords)};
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

}  // namespace

namespace detail {
thread_local const AnswerMark* t_answerMark = nullptr;
}  // namespace detail

// The per-object answer, shared by both queries so that the batch loop gets
// it inlined.
struct PickView::Kernel {
  static Answer Pick(const std::uint32_t* pageStart, const std::uint32_t* planOfClass, const Plan* plans,
                     const HostStep* hostSteps, ObjectTag tag) {
    ObjectTag tested = tag;
    if (OCC_is_occurrence(tested)) tested = OCC_ask_prototype_of_occ(tested);
    if (tested != 0) {
      const auto* record = static_cast<const OM::ObjectRecord*>(TAG_ask_pointer_of_tag(tested));
      if (record != nullptr) {
        const std::uint32_t k = record->objectClass;
        const Plan& plan = plans[planOfClass[pageStart[k / kPageSize] + k % kPageSize]];
        for (std::uint32_t i = 0; i < plan.hostSteps; ++i) {
          const HostStep& host = hostSteps[i];
          const bool accepts = host.branches != nullptr
                                   ? Run(host.branches, host.entry, tag, k)
                                   : Ask(host.element, host.classElement, host.classesBegin, host.classesEnd, tag);
          if (accepts) return {host.verdict, tested, host.itemId, host.elementId};
        }
        return {plan.verdict, tested, plan.itemId, plan.elementId};
      }
    }
    return {Verdict::NoObject, tested, nullptr, nullptr};
  }

  // The element judges the tag it is given; marked, so that the inherited
  // object-class answer reads the view's classes.
  static bool Ask(FilterElement* element, const ObjectClassFE* classElement, const int* classesBegin,
                  const int* classesEnd, ObjectTag tag) {
    const detail::AnswerMark mark{classElement, classesBegin, classesEnd};
    const detail::ScopedAnswerMark marked(mark);
    return element->IsObjectSupported(tag);
  }

  // An expression's program for the object `tag`, whose record (of the
  // tested tag) has class number k; the host leaves judge the tag as given,
  // as the expression hands it to its members.
  static bool Run(const Branch* branches, std::uint32_t at, ObjectTag tag, std::uint32_t k) {
    while (at < kAccept) {
      const Branch& b = branches[at];
      const bool yes = b.bits != nullptr ? ((b.bits[k / 64] >> (k % 64)) & 1) != 0
                                         : Ask(b.element, b.classElement, b.classesBegin, b.classesEnd, tag);
      at = yes ? b.ifTrue : b.ifFalse;
    }
    return at == kAccept;
  }
};

PickView::~PickView() = default;

void PickView::Compile() {
  const Snapshot s = TakeSnapshot();
  m_changeNumber = s.changeNumber;
  const ClassOrder order = OrderClasses(s);
  BuildAnswers answers(order.classes);
  const std::size_t stepCount = s.steps.size();

  // The host steps, and how many of them come before each step.
  KVR::vector<std::uint32_t> hostsBefore(stepCount + 1);
  KVR::vector<std::uint32_t> hostStepIndex;
  for (std::size_t i = 0; i < stepCount; ++i) {
    hostsBefore[i] = static_cast<std::uint32_t>(hostStepIndex.size());
    if (s.steps[i].IsAsked(s.nodes)) hostStepIndex.push_back(static_cast<std::uint32_t>(i));
  }
  hostsBefore[stepCount] = static_cast<std::uint32_t>(hostStepIndex.size());

  // The answers of the expressions' nodes that ask no host element, per
  // class number, with page words as a class answer has: the root of an
  // expression that fills the table, and in one that is asked per object,
  // each largest part that asks nothing, which its program tests as one.
  constexpr std::size_t kAnswerWords = kWords + kPageWords;
  KVR::vector<std::uint32_t> bitsOf(s.nodes.size(), kNone);
  KVR::vector<std::uint32_t> wanted;
  const auto want = [&](std::uint32_t n) {
    if (bitsOf[n] != kNone) return;
    bitsOf[n] = static_cast<std::uint32_t>(wanted.size());
    wanted.push_back(n);
  };
  for (const Step& step : s.steps) {
    if (!step.IsExpression()) continue;
    if (!s.nodes[step.root].asks) {
      want(step.root);
      continue;
    }
    for (std::uint32_t n = step.nodesBegin; n <= step.root; ++n) {
      const Node& node = s.nodes[n];
      if (!order.reached[n] || !node.asks || node.op == Node::Op::Host) continue;
      if (!s.nodes[node.a].asks) want(node.a);
      if (node.op != Node::Op::Not && !s.nodes[node.b].asks) want(node.b);
    }
  }
  KVR::vector<std::uint64_t> nodeBits(wanted.size() * kAnswerWords);
  {
    const auto classBits = [&](int c) { return answers[order.indexOf.find(c)->second]; };
    // Nodes of one expression, from its first to the last wanted one, are
    // evaluated together, word by word; nodes that ask are skipped.
    KVR::vector<std::uint64_t> value;
    std::size_t i = 0;
    while (i < wanted.size()) {
      const std::uint32_t first = wanted[i];
      if (first <= kTrueNode) {
        const std::uint64_t word = first == kTrueNode ? ~std::uint64_t{0} : 0;
        std::fill_n(nodeBits.begin() + static_cast<std::ptrdiff_t>(i * kAnswerWords), kAnswerWords, word);
        ++i;
        continue;
      }
      // The expression whose nodes hold `first`: the step's range.
      std::uint32_t begin = first;
      std::uint32_t end = first + 1;
      for (const Step& step : s.steps) {
        if (step.IsExpression() && step.nodesBegin <= first && first <= step.root) {
          begin = step.nodesBegin;
          end = step.root + 1;
          break;
        }
      }
      std::size_t last = i;
      while (last < wanted.size() && wanted[last] >= begin && wanted[last] < end) ++last;
      value.assign(end - begin, 0);
      for (std::size_t w = 0; w < kWords; ++w) {
        for (std::uint32_t n = begin; n < end; ++n) {
          const Node& node = s.nodes[n];
          if (!order.reached[n] || node.asks) continue;
          std::uint64_t v = 0;
          switch (node.op) {
            case Node::Op::Classes:
              for (std::size_t c = node.classesBegin; c < node.classesEnd; ++c) v |= classBits(s.classes[c])[w];
              break;
            case Node::Op::Not:
              v = ~value[node.a - begin];
              break;
            case Node::Op::And:
              v = value[node.a - begin] & value[node.b - begin];
              break;
            case Node::Op::Or:
              v = value[node.a - begin] | value[node.b - begin];
              break;
            default:
              break;
          }
          value[n - begin] = v;
        }
        for (std::size_t j = i; j < last; ++j) nodeBits[j * kAnswerWords + w] = value[wanted[j] - begin];
      }
      i = last;
    }
    for (std::size_t j = 0; j < wanted.size(); ++j) {
      std::uint64_t* bits = &nodeBits[j * kAnswerWords];
      for (std::size_t w = 0; w < kWords; ++w) {
        const std::size_t page = w / kWordsPerPage;
        if (bits[w] != 0) bits[kWords + page / 64] |= std::uint64_t{1} << (page % 64);
      }
    }
  }
  const auto unitBits = [&](const ClassOrder::Unit& unit) -> const std::uint64_t* {
    if (unit.classIndex != kNone) return answers[unit.classIndex];
    return &nodeBits[bitsOf[s.steps[unit.step].root] * kAnswerWords];
  };

  // One plan per distinct answer step; stepCount stands for "no element",
  // plan 0, which every class number has until a class accepts it. The pages
  // of class numbers that no unit accepts anything of share the table's
  // first page; each other page has its own.
  KVR::vector<std::uint32_t> planOfStep(stepCount + 1, kNone);
  KVR::vector<std::uint32_t> planStep;
  planOfStep[stepCount] = 0;
  planStep.push_back(static_cast<std::uint32_t>(stepCount));
  static_assert(sizeof(m_pageStart) / sizeof(m_pageStart[0]) == kPages);
  std::uint64_t used[kPageWords] = {};
  for (const ClassOrder::Unit& unit : order.units) {
    const std::uint64_t* bits = unitBits(unit);
    for (std::size_t j = 0; j < kPageWords; ++j) used[j] |= bits[kWords + j];
  }
  std::uint32_t pagesMade = 1;
  for (std::size_t page = 0; page < kPages; ++page) {
    const bool own = (used[page / 64] >> (page % 64)) & 1;
    m_pageStart[page] = own ? static_cast<std::uint32_t>(pagesMade++ * kPageSize) : 0;
  }
  m_planOfClass.assign(pagesMade * kPageSize, 0);
  // The units are taken in the order of their steps, 64 class numbers at a
  // time: a class number goes to the first unit that accepts it. `open`
  // holds the class numbers of the own pages still unanswered.
  KVR::vector<std::uint64_t> open(pagesMade * kWordsPerPage, ~std::uint64_t{0});
  for (const ClassOrder::Unit& unit : order.units) {
    const std::uint64_t* bits = unitBits(unit);
    const std::uint32_t step = unit.step;
    for (std::size_t j = 0; j < kPageWords; ++j) {
      for (std::uint64_t pages = bits[kWords + j]; pages != 0; pages &= pages - 1) {
        const std::size_t page = j * 64 + LowestBit(pages);
        const std::uint32_t start = m_pageStart[page];
        for (std::size_t q = 0; q < kWordsPerPage; ++q) {
          std::uint64_t& unanswered = open[start / 64 + q];
          std::uint64_t taken = bits[page * kWordsPerPage + q] & unanswered;
          if (taken == 0) continue;
          unanswered &= ~taken;
          if (planOfStep[step] == kNone) {
            planOfStep[step] = static_cast<std::uint32_t>(planStep.size());
            planStep.push_back(step);
          }
          const std::uint32_t plan = planOfStep[step];
          for (; taken != 0; taken &= taken - 1) m_planOfClass[start + q * 64 + LowestBit(taken)] = plan;
        }
      }
    }
  }

  // The programs of the expressions asked per object, one per expression:
  // a test per leaf, each going on to another test or to a decision, so
  // that answering needs no stack and stops at the first leaf that decides.
  // Made from the root down without recursion: a task's targets are slots,
  // each filled before a task that jumps to it is taken (the right operand
  // of And and Or is made before the left one, which jumps to it). A node
  // that an expression shares is made once for each pair of targets it
  // meets: a second task with the same node and targets jumps to the first
  // one's test; a marker task below a node's own tasks notes its entry.
  struct Test {
    std::uint32_t node;
    std::uint32_t ifTrue;
    std::uint32_t ifFalse;
  };
  KVR::vector<Test> tests;
  HashMap<std::uint32_t, std::uint32_t> entryOf;
  {
    struct Task {
      std::uint32_t node;
      std::uint32_t ifTrue;  // slots
      std::uint32_t ifFalse;
      std::uint32_t entry;
      bool note;  // the marker: the node's tests are made
    };
    const auto key = [](std::uint32_t node, std::uint32_t ifTrue, std::uint32_t ifFalse) {
      return std::make_pair(std::uint64_t{node} << 32 | ifTrue, ifFalse);
    };
    struct KeyHash {
      std::size_t operator()(const std::pair<std::uint64_t, std::uint32_t>& k) const noexcept {
        return std::hash<std::uint64_t>()(k.first * 0x9E37'79B9'7F4A'7C15u ^ k.second);
      }
    };
    std::unordered_map<std::pair<std::uint64_t, std::uint32_t>, std::uint32_t, KeyHash,
                       std::equal_to<std::pair<std::uint64_t, std::uint32_t>>,
                       Memory::SMAlloc<std::pair<const std::pair<std::uint64_t, std::uint32_t>, std::uint32_t>>>
        made;
    KVR::vector<std::uint32_t> slots;
    KVR::vector<Task> tasks;
    std::size_t work = 0;
    for (const std::uint32_t step : hostStepIndex) {
      const std::uint32_t root = s.steps[step].root;
      if (!s.steps[step].IsExpression() || entryOf.count(root) != 0) continue;
      slots.assign({kRefuse, kAccept, kNone});
      tasks.assign({Task{root, 1, 0, 2, false}});
      made.clear();
      while (!tasks.empty()) {
        if (++work > kMaxProgramWork)
          throw std::length_error("PickView: the expressions asked per object share their members too much");
        const Task t = tasks.back();
        tasks.pop_back();
        const auto k = key(t.node, slots[t.ifTrue], slots[t.ifFalse]);
        if (t.note) {
          made.emplace(k, slots[t.entry]);
          continue;
        }
        const auto found = made.find(k);
        if (found != made.end()) {
          slots[t.entry] = found->second;
          continue;
        }
        const Node& node = s.nodes[t.node];
        if (!node.asks || node.op == Node::Op::Host) {
          slots[t.entry] = static_cast<std::uint32_t>(tests.size());
          tests.push_back({t.node, slots[t.ifTrue], slots[t.ifFalse]});
          made.emplace(k, slots[t.entry]);
          continue;
        }
        tasks.push_back({t.node, t.ifTrue, t.ifFalse, t.entry, true});
        if (node.op == Node::Op::Not) {
          tasks.push_back({node.a, t.ifFalse, t.ifTrue, t.entry, false});
        } else {
          const auto right = static_cast<std::uint32_t>(slots.size());
          slots.push_back(kNone);
          if (node.op == Node::Op::And) {
            tasks.push_back({node.a, right, t.ifFalse, t.entry, false});
          } else {
            tasks.push_back({node.a, t.ifTrue, right, t.entry, false});
          }
          tasks.push_back({node.b, t.ifTrue, t.ifFalse, right, false});
        }
      }
      entryOf.emplace(root, slots[2]);
    }
  }

  // The texts the answers use, copied into one block of exactly their size
  // before any pointer into it is taken.
  const auto textOf = [&s](std::size_t at) {
    return at == kNoText ? std::string_view() : std::string_view(&s.text[at]);
  };
  std::size_t total = 0;
  const auto measure = [&](std::uint32_t step) {
    if (step == stepCount) return;
    const Step& st = s.steps[step];
    if (st.itemText != kNoText) total += textOf(st.itemText).size() + 1;
    total += textOf(st.elementText).size() + 1;
  };
  for (const std::uint32_t step : planStep) measure(step);
  for (const std::uint32_t step : hostStepIndex) measure(step);
  m_text.reserve(total);
  const auto copyText = [this, &textOf](std::size_t at) -> const char* {
    if (at == kNoText) return nullptr;
    const std::string_view t = textOf(at);
    const char* copy = m_text.data() + m_text.size();
    m_text.insert(m_text.end(), t.begin(), t.end());
    m_text.push_back('\0');
    return copy;
  };

  const auto answerOf = [&](std::uint32_t step, const char*& itemId, const char*& elementId) {
    if (step == stepCount) {
      itemId = elementId = nullptr;
      return Verdict::NoElement;
    }
    const Step& st = s.steps[step];
    itemId = copyText(st.itemText);
    elementId = copyText(st.elementText);
    return st.itemText == kNoText ? Verdict::NoEnabledItem : Verdict::Accepted;
  };
  m_plans.reserve(planStep.size());
  for (const std::uint32_t step : planStep) {
    Plan plan{nullptr, nullptr, hostsBefore[step], Verdict::NoElement};
    plan.verdict = answerOf(step, plan.itemId, plan.elementId);
    m_plans.push_back(plan);
  }

  // The classes of the host steps and host leaves, the leaves' class
  // answers and the tests, each copied into one block reserved before any
  // pointer into it is taken.
  std::size_t hostClassCount = 0;
  for (const std::uint32_t step : hostStepIndex)
    hostClassCount += s.steps[step].classesEnd - s.steps[step].classesBegin;
  KVR::vector<std::uint32_t> leafOf(wanted.size(), kNone);
  std::uint32_t leafCount = 0;
  for (const Test& test : tests) {
    const Node& node = s.nodes[test.node];
    if (node.op == Node::Op::Host) {
      hostClassCount += node.classesEnd - node.classesBegin;
    } else if (leafOf[bitsOf[test.node]] == kNone) {
      leafOf[bitsOf[test.node]] = leafCount++;
    }
  }
  m_hostClasses.reserve(hostClassCount);
  const auto copyClasses = [&](std::size_t begin, std::size_t end) {
    const int* classes = m_hostClasses.data() + m_hostClasses.size();
    m_hostClasses.insert(m_hostClasses.end(), s.classes.data() + begin, s.classes.data() + end);
    return std::make_pair(classes, classes + (end - begin));
  };
  m_leafBits.resize(std::size_t{leafCount} * kWords);
  for (std::size_t j = 0; j < wanted.size(); ++j) {
    if (leafOf[j] == kNone) continue;
    std::copy_n(nodeBits.begin() + static_cast<std::ptrdiff_t>(j * kAnswerWords), kWords,
                m_leafBits.begin() + static_cast<std::ptrdiff_t>(std::size_t{leafOf[j]} * kWords));
  }
  m_branches.reserve(tests.size());
  for (const Test& test : tests) {
    const Node& node = s.nodes[test.node];
    Branch branch{nullptr, nullptr, nullptr, nullptr, nullptr, test.ifTrue, test.ifFalse};
    if (node.op == Node::Op::Host) {
      branch.element = node.element;
      std::tie(branch.classesBegin, branch.classesEnd) = copyClasses(node.classesBegin, node.classesEnd);
      if (Read::KindOf(*node.element) == ElementKind::ObjectClass)
        branch.classElement = static_cast<const ObjectClassFE*>(node.element);
    } else {
      branch.bits = m_leafBits.data() + std::size_t{leafOf[bitsOf[test.node]]} * kWords;
    }
    m_branches.push_back(branch);
  }

  m_hostSteps.reserve(hostStepIndex.size());
  for (const std::uint32_t step : hostStepIndex) {
    const Step& st = s.steps[step];
    HostStep host{nullptr, nullptr, nullptr, Verdict::NoElement, nullptr, nullptr, nullptr, nullptr, 0};
    if (st.IsExpression()) {
      host.branches = m_branches.data();
      host.entry = entryOf.find(st.root)->second;
    } else {
      host.element = st.host;
      std::tie(host.classesBegin, host.classesEnd) = copyClasses(st.classesBegin, st.classesEnd);
      if (Read::KindOf(*st.host) == ElementKind::ObjectClass)
        host.classElement = static_cast<const ObjectClassFE*>(st.host);
    }
    host.verdict = answerOf(step, host.itemId, host.elementId);
    m_hostSteps.push_back(host);
  }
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

std::shared_ptr<const PickView> PickView::Current() {
  std::shared_ptr<const PickView>& current = g_core.currentView;
  if (current != nullptr && !current->IsStale()) return current;
  std::shared_ptr<const PickView> view = Build();
  if (!view->m_incomplete) current = view;
  return view;
}

void PickView::ReleaseCurrent() noexcept { g_core.currentView.reset(); }

std::uint64_t PickView::GetChangeNumber() noexcept { return g_core.changeNumber.load(std::memory_order_relaxed); }

void PickView::AdvanceChangeNumber() noexcept {
  g_core.classAnswers.Drop();
  g_core.changeNumber.fetch_add(1, std::memory_order_relaxed);
}

void PickView::NoteLiveSetWrite() noexcept { g_core.changeNumber.fetch_add(1, std::memory_order_relaxed); }

std::size_t PickView::GetClassAnswerCount() noexcept { return g_core.classAnswers.entries.size(); }

PickView::Answer PickView::Check(ObjectTag tag) const {
  return Kernel::Pick(m_pageStart.data(), m_planOfClass.data(), m_plans.data(), m_hostSteps.data(), tag);
}

void PickView::CheckBatch(const ObjectTag* tags, std::size_t count, Answer* answers) const {
  const std::uint32_t* pageStart = m_pageStart.data();
  const std::uint32_t* planOfClass = m_planOfClass.data();
  const Plan* plans = m_plans.data();
  const HostStep* hostSteps = m_hostSteps.data();
  for (std::size_t i = 0; i < count; ++i) answers[i] = Kernel::Pick(pageStart, planOfClass, plans, hostSteps, tags[i]);
}

std::size_t PickView::GetByteSize() const noexcept {
  return sizeof(PickView) + m_planOfClass.capacity() * sizeof(std::uint32_t) + m_plans.capacity() * sizeof(Plan) +
         m_hostSteps.capacity() * sizeof(HostStep) + m_hostClasses.capacity() * sizeof(int) + m_text.capacity() +
         m_branches.capacity() * sizeof(Branch) + m_leafBits.capacity() * sizeof(std::uint64_t);
}

}  // namespace KVR::SEL
