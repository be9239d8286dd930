// The shape of the graph of expressions (private): which expressions lie on
// a cycle, and how tall the others are. Every answer of expressions (the
// element's own, the pick check's, the pick view's build, AcceptedClasses)
// and Validate take it from here, so that they agree, and so that an answer
// never depends on the way by which an expression was reached.
//
// The graph: an expression leads to the expressions among its members, a
// group member standing for its leaf members (groups inside groups
// expanded, each group once in the expansion of one member). An expression
// is on a cycle when it reaches itself; its answer is false wherever it is
// asked from. The height of one on no cycle is 1 + the tallest of its
// expression members on no cycle (1 when it has none), saturated at
// ExpressionFE::kMaxChain; an expression member whose height is kMaxChain
// or more accepts nothing, so an evaluation goes at most kMaxChain
// expressions deep.
//
// ShapePass finds both for everything an expression reaches with Tarjan's
// components, walked with its own stacks (a chain of any length fits), each
// expression once. It reads the registries only and calls no host code.
#ifndef VARNOK_SEL_EXPRESSIONSHAPE_H
#define VARNOK_SEL_EXPRESSIONSHAPE_H

#include <varnok/SEL_ExpressionFE.h>
#include <varnok/SEL_FilterElement.h>
#include <varnok/SEL_FilterGroup.h>
#include <varnok/SEL_Types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "SEL_Read.h"

namespace KVR::SEL::detail {

// A stack of a few entries in place and more on CppMemory once those are
// used up.
template <class T, std::size_t N>
class SmallStack {
 public:
  std::size_t size() const noexcept { return m_size; }
  bool empty() const noexcept { return m_size == 0; }
  T& operator[](std::size_t i) noexcept { return i < N ? m_inline[i] : m_more[i - N]; }
  T& back() noexcept { return (*this)[m_size - 1]; }
  void push_back(const T& value) {
    if (m_size < N) {
      m_inline[m_size] = value;
    } else if (m_size - N < m_more.size()) {
      m_more[m_size - N] = value;
    } else {
      m_more.push_back(value);
    }
    ++m_size;
  }
  void pop_back() noexcept { --m_size; }
  void truncate(std::size_t size) noexcept { m_size = size; }

 private:
  T m_inline[N] = {};
  KVR::vector<T> m_more;
  std::size_t m_size = 0;
};

// What the pass knows of one expression.
struct Shape {
  static constexpr std::uint8_t kOpen = 1;    // seen by the pass that runs, its component not closed yet
  static constexpr std::uint8_t kDone = 2;    // known: the flags below and the height hold
  static constexpr std::uint8_t kCyclic = 4;  // on a cycle
  static constexpr std::uint8_t kSelf = 8;    // names itself (while open)

  std::uint32_t index = 0;  // while open: the order in which the pass met it, from 1
  std::uint32_t low = 0;    // while open: the lowest index it reaches among the open ones
  std::uint8_t height = 0;  // once done, on no cycle: at most kMaxChain
  std::uint8_t flags = 0;

  bool Done() const noexcept { return (flags & kDone) != 0; }
  bool Cyclic() const noexcept { return (flags & kCyclic) != 0; }
  // Whether an expression of this shape, met as a member, is evaluated.
  bool Counts() const noexcept { return !Cyclic() && height < ExpressionFE::kMaxChain; }
};

// A set of groups: a few in place, then hashed on CppMemory.
class GroupSet {
 public:
  // Whether `group` was not in the set; it is now.
  bool Insert(const FilterGroup* group) {
    if (m_more.empty()) {
      for (std::size_t i = 0; i < m_count; ++i) {
        if (m_inline[i] == group) return false;
      }
      if (m_count < kInline) {
        m_inline[m_count++] = group;
        return true;
      }
      m_more.insert(m_inline, m_inline + kInline);
    }
    return m_more.insert(group).second;
  }
  void Clear() noexcept {
    m_count = 0;
    m_more.clear();
  }

 private:
  static constexpr std::size_t kInline = 16;
  const FilterGroup* m_inline[kInline] = {};
  std::size_t m_count = 0;
  std::unordered_set<const FilterGroup*, std::hash<const FilterGroup*>, std::equal_to<const FilterGroup*>,
                     Memory::SMAlloc<const FilterGroup*>>
      m_more;
};

// The walks over a group's leaf members, the groups inside it expanded,
// each group once (so membership cycles end), unregistered members
// skipped; and the expressions a member id leads to: the element
// registered under it when that is an expression (of any class: told by
// its kind), or the expressions among a group's leaf members. Allocates
// nothing for a few groups. A walk calls no host code, provided `visit`
// calls none, and must not be started again from its own `visit` (a
// caller that recurses keeps one walk per level).
class MemberWalk {
 public:
  template <class Visit>
  void ForEachLeaf(const FilterGroup& group, Visit visit) {
    m_walk.truncate(0);
    m_entered.Clear();
    Enter(&group);
    while (!m_walk.empty()) {
      Place& place = m_walk.back();
      if (place.next == Read::Members(*place.group).end()) {
        m_walk.pop_back();
        continue;
      }
      FilterElement* member = Read::FindElement(*place.next++);
      if (member == nullptr) continue;
      if (Read::KindOf(*member) == ElementKind::Group) {
        Enter(static_cast<const FilterGroup*>(member));  // `place` is not used past it
      } else {
        visit(*member);
      }
    }
  }

  template <class Visit>
  void ForEachExpression(const UString& id, Visit visit) {
    FilterElement* element = Read::FindElement(id);
    if (element == nullptr) return;
    if (Read::KindOf(*element) == ElementKind::Expression) {
      visit(*static_cast<const ExpressionFE*>(element));
      return;
    }
    if (Read::KindOf(*element) != ElementKind::Group) return;
    ForEachLeaf(*static_cast<const FilterGroup*>(element), [&visit](FilterElement& member) {
      if (Read::KindOf(member) == ElementKind::Expression) visit(static_cast<const ExpressionFE&>(member));
    });
  }

 private:
  struct Place {
    const FilterGroup* group;
    UStringSet::const_iterator next;
  };
  void Enter(const FilterGroup* group) {
    if (m_entered.Insert(group)) m_walk.push_back({group, Read::Members(*group).begin()});
  }

  SmallStack<Place, 8> m_walk;
  GroupSet m_entered;
};

// Finds the shapes of everything an expression reaches. The shapes live in
// a store of the caller's, which has
//   Shape* Find(const ExpressionFE*)  the expression's shape, or null
//   Shape& Add(const ExpressionFE*)   a new one, for one it does not hold
// (an Add may move the shapes held: no pointer is kept across one).
class ShapePass {
 public:
  // Makes the shape of `root`, and of every expression it reaches, known;
  // those known already are taken as they are.
  template <class Store>
  void Run(const ExpressionFE& root, Store& store) {
    const Shape* known = store.Find(&root);
    if (known != nullptr && known->Done()) return;
    m_frames.truncate(0);
    m_successors.truncate(0);
    m_open.truncate(0);
    m_met = 0;
    Open(root, store);
    while (!m_frames.empty()) {
      Frame& frame = m_frames.back();
      if (frame.next < frame.end) {
        const ExpressionFE* next = m_successors[frame.next++];
        const Shape* shape = store.Find(next);
        if (shape == nullptr) {
          Open(*next, store);  // `frame` is not used past it
        } else if (shape->Done()) {
          if (!shape->Cyclic()) frame.tallest = std::max(frame.tallest, shape->height);
        } else {
          // Open, so on the stack of this pass: in the component of this one.
          const std::uint32_t index = shape->index;
          Shape& self = *store.Find(frame.expression);
          self.low = std::min(self.low, index);
          if (next == frame.expression) self.flags |= Shape::kSelf;
        }
        continue;
      }
      const Frame done = frame;
      m_frames.pop_back();
      m_successors.truncate(done.begin);
      Shape& shape = *store.Find(done.expression);
      if (shape.low == shape.index) Close(done, shape, store);
      if (m_frames.empty()) break;
      const Shape& finished = *store.Find(done.expression);
      Frame& parent = m_frames.back();
      if (finished.Done()) {
        if (!finished.Cyclic()) parent.tallest = std::max(parent.tallest, finished.height);
      } else {
        const std::uint32_t low = finished.low;
        Shape& above = *store.Find(parent.expression);
        above.low = std::min(above.low, low);
      }
    }
  }

 private:
  struct Frame {
    const ExpressionFE* expression;
    std::size_t begin;  // its successors in m_successors: begin..end
    std::size_t next;
    std::size_t end;
    std::uint8_t tallest;  // the tallest done successor on no cycle
  };

  template <class Store>
  void Open(const ExpressionFE& expression, Store& store) {
    Shape& shape = store.Add(&expression);
    shape.index = shape.low = ++m_met;
    shape.height = 0;
    shape.flags = Shape::kOpen;
    m_open.push_back(&expression);
    const std::size_t begin = m_successors.size();
    for (const UString& id : expression.GetParsed().GetMembers()) {
      m_members.ForEachExpression(id, [this](const ExpressionFE& e) { m_successors.push_back(&e); });
    }
    m_frames.push_back({&expression, begin, begin, m_successors.size(), 0});
  }

  // `done` is the root of a component: its members are it and those above
  // it on the open stack. One of more than one expression, or one that
  // names itself, is a cycle.
  template <class Store>
  void Close(const Frame& done, const Shape& root, Store& store) {
    std::size_t at = m_open.size();
    do {
      --at;
    } while (m_open[at] != done.expression);
    const bool cyclic = m_open.size() - at > 1 || (root.flags & Shape::kSelf) != 0;
    const auto height = static_cast<std::uint8_t>(
        cyclic ? 0 : std::min<std::size_t>(std::size_t{done.tallest} + 1, ExpressionFE::kMaxChain));
    for (std::size_t i = at; i < m_open.size(); ++i) {
      Shape& shape = *store.Find(m_open[i]);
      shape.flags = static_cast<std::uint8_t>(Shape::kDone | (cyclic ? Shape::kCyclic : 0));
      shape.height = height;
    }
    m_open.truncate(at);
  }

  SmallStack<Frame, 8> m_frames;
  SmallStack<const ExpressionFE*, 16> m_successors;  // of the frames, each frame's after its parent's
  SmallStack<const ExpressionFE*, 8> m_open;         // the components not closed yet, Tarjan's stack
  MemberWalk m_members;
  std::uint32_t m_met = 0;
};

// Shapes on CppMemory, with their pass, for the callers that keep the
// shapes of one build or one call in a map.
class ShapeMap {
 public:
  // The shape of `expression`, found first if it is not known.
  Shape Of(const ExpressionFE& expression) {
    const auto found = m_shapes.find(&expression);
    if (found != m_shapes.end() && found->second.Done()) return found->second;
    m_pass.Run(expression, *this);
    return m_shapes.find(&expression)->second;
  }

  Shape* Find(const ExpressionFE* expression) {
    const auto found = m_shapes.find(expression);
    return found == m_shapes.end() ? nullptr : &found->second;
  }
  Shape& Add(const ExpressionFE* expression) { return m_shapes[expression]; }

 private:
  std::unordered_map<const ExpressionFE*, Shape, std::hash<const ExpressionFE*>, std::equal_to<const ExpressionFE*>,
                     Memory::SMAlloc<std::pair<const ExpressionFE* const, Shape>>>
      m_shapes;
  ShapePass m_pass;
};

}  // namespace KVR::SEL::detail

#endif  // VARNOK_SEL_EXPRESSIONSHAPE_H
