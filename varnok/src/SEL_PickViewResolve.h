// The resolution of expressions (private): an expression's members looked
// up, groups expanded and the expressions among them inlined, into nodes of
// and, or and not over object-class and host leaves. A pick view's build
// (SEL_PickViewBuild.cpp) compiles its tables from these nodes, and
// PickView::AcceptedClasses (SEL_PickViewClasses.cpp) answers from them, so
// both resolve an expression by the one walk. It reads the registries only
// and calls no host code.
#ifndef VARNOK_SEL_PICKVIEWRESOLVE_H
#define VARNOK_SEL_PICKVIEWRESOLVE_H

#include <varnok/SEL_ExpressionFE.h>
#include <varnok/SEL_FilterElement.h>
#include <varnok/SEL_FilterGroup.h>
#include <varnok/SEL_ObjectClassFE.h>
#include <varnok/SEL_Types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "SEL_ExpressionShape.h"
#include "SEL_Read.h"

namespace KVR::SEL::detail {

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
inline Kind KindOf(const FilterElement& element) {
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
// come before it in Resolution::nodes; nodes 0 and 1 are the constants, and
// no other node has a constant operand.
struct Node {
  enum class Op : unsigned char { False, True, Classes, Host, Not, And, Or };
  Op op;
  bool asks;               // a Host leaf lies under it: the node is answered per object
  std::uint32_t a;         // the operand of Not, the left one of And and Or
  std::uint32_t b;         // the right one of And and Or
  FilterElement* element;  // of a Host leaf
  // The classes in Resolution::classes of a Classes leaf (an ObjectClassFE),
  // or of a Host leaf whose element derives from ObjectClassFE.
  std::size_t classesBegin;
  std::size_t classesEnd;
};
constexpr std::uint32_t kFalseNode = 0;
constexpr std::uint32_t kTrueNode = 1;

// The nodes of resolved expressions and the classes their leaves copied:
// what the resolution reads of the library, so that nothing of it is held
// while the class tree is asked (a host's class query is host code).
struct Resolution {
  KVR::vector<Node> nodes;
  KVR::vector<int> classes;
  // The nodes that are the root of an expression, with the expression:
  // each expression is resolved once, and its root is named wherever it
  // stands, also in the resolutions of different steps.
  HashMap<std::uint32_t, const ExpressionFE*> expressionOf;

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
// (of any class: told by its kind) on a cycle, or kMaxChain tall or more
// (see SEL_ExpressionShape.h), accepts nothing, and any other is inlined; a
// plain FilterElement accepts nothing; every other element is a Host leaf,
// asked per object. The expression asked itself is on no cycle, and is
// resolved whatever its height. Each expression is resolved once per
// Resolver (a build, or a call of AcceptedClasses), its nodes shared
// wherever it stands (in several steps too), so that the nodes grow with
// the expressions' text, not with the ways through them. The recursion
// follows the chain of expressions only, which the heights keep within
// kMaxChain; groups are walked without it.
class Resolver {
 public:
  explicit Resolver(Resolution& s) : m_s(s) {
    m_s.nodes.push_back({Node::Op::False, false, 0, 0, nullptr, 0, 0});
    m_s.nodes.push_back({Node::Op::True, false, 0, 0, nullptr, 0, 0});
  }

  // The root node of `top`.
  std::uint32_t Resolve(const ExpressionFE& top) {
    if (m_shapes.Of(top).Cyclic()) return kFalseNode;
    return Resolved(top);
  }

 private:
  std::uint32_t Resolved(const ExpressionFE& e) {
    const auto done = m_done.find(&e);
    if (done != m_done.end()) return done->second;
    ++m_depth;
    const std::uint32_t root = Expression(e);
    --m_depth;
    m_done.emplace(&e, root);
    m_s.expressionOf.emplace(root, &e);
    return root;
  }

  std::uint32_t Expression(const ExpressionFE& e) {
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
    return stack.empty() ? kFalseNode : stack.back();
  }

  std::uint32_t Member(const UString& id) {
    FilterElement* element = Read::FindElement(id);
    if (element == nullptr) return kFalseNode;
    if (Read::KindOf(*element) != ElementKind::Group) return Leaf(*element);
    std::uint32_t any = kFalseNode;
    MemberWalk walk;  // one per level: Leaf may come back here through an expression
    walk.ForEachLeaf(*static_cast<const FilterGroup*>(element),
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
        // No host code runs while the view is built, so the shapes hold:
        // the depth cannot pass kMaxChain, and is looked at only to bound
        // the recursion whatever happens.
        if (!m_shapes.Of(e).Counts() || m_depth >= ExpressionFE::kMaxChain) return kFalseNode;
        return Resolved(e);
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

  Resolution& m_s;
  ShapeMap m_shapes;
  // The expressions resolved in this build, with their root.
  HashMap<const ExpressionFE*, std::uint32_t> m_done;
  std::size_t m_depth = 0;  // the expressions being resolved
};

}  // namespace KVR::SEL::detail

#endif  // VARNOK_SEL_PICKVIEWRESOLVE_H
