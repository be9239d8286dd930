// The answer of expressions for one object (private): the walk behind
// ExpressionFE::IsObjectSupported and PickCheck::Check, with what one call
// has learnt already.
//
// One ExpressionAnswer lives for one call and one tag. Before it evaluates
// an expression it knows the shape of everything that expression reaches
// (SEL_ExpressionShape.h: on a cycle, or how tall), so an answer never
// depends on the way to an expression: each host element is asked at most
// once and each expression evaluated at most once per call, and an
// expression that names the same expressions through several members costs
// its size, not its number of paths.
//
// Host code runs only where an element that is neither a group nor an
// expression answers. Across it the walk holds no iterator into a live set
// and no pointer into one: a group's place is kept as the key of the
// registry entry of the member last taken (storage of the private registry,
// which changes only through operations that open a change), and found
// again in the group's members when the walk goes on. A change opened while
// host code ran (g_core.changes.opened moved) ends the walk: nothing read
// before is trusted, and the caller sees Changed(). A write through a live
// set, which opens none, may add members that the shapes known so far did
// not see: their shapes are found when they are met, and an expression met
// again while it is evaluated, or past kMaxChain, accepts nothing there.
#ifndef VARNOK_SEL_EXPRESSIONANSWER_H
#define VARNOK_SEL_EXPRESSIONANSWER_H

#include <varnok/SEL_ExpressionFE.h>
#include <varnok/SEL_FilterElement.h>
#include <varnok/SEL_FilterGroup.h>
#include <varnok/SEL_Types.h>

#include <cstddef>
#include <cstdint>

#include "SEL_Core.h"
#include "SEL_ExpressionShape.h"

namespace KVR::SEL::detail {

// What one call knows, by the address of the element: a host element's
// answer, or an expression's shape (see SEL_ExpressionShape.h) and answer.
// Open addressing, kInline slots in place (so up to half as many entries
// without allocating), then on CppMemory.
class AnswerMemo {
 public:
  struct Entry {
    const void* key;  // null: a free slot
    Shape shape;      // of an expression
    bool known;       // the answer is known
    bool answer;
    bool asking;  // an expression being evaluated
  };

  // The entry of `key`, or null.
  Entry* Find(const void* key) noexcept {
    const std::size_t mask = Capacity() - 1;
    for (std::size_t i = Slot(key, mask);; i = (i + 1) & mask) {
      Entry& e = Slots()[i];
      if (e.key == key) return &e;
      if (e.key == nullptr) return nullptr;
    }
  }
  // The entry of `key`, added empty if there is none (which may move every
  // entry).
  Entry& Add(const void* key) {
    if (Entry* known = Find(key)) return *known;
    if (2 * (m_count + 1) > Capacity()) Grow();
    return Insert({key, {}, false, false, false});
  }

 private:
  static constexpr std::size_t kInline = 32;

  std::size_t Capacity() const noexcept { return m_more.empty() ? kInline : m_more.size(); }
  Entry* Slots() noexcept { return m_more.empty() ? m_inline : m_more.data(); }
  static std::size_t Slot(const void* key, std::size_t mask) noexcept {
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key));
    return static_cast<std::size_t>((bits >> 4) * 0x9E3779B97F4A7C15ull >> 32) & mask;
  }
  Entry& Insert(const Entry& entry) noexcept {
    const std::size_t mask = Capacity() - 1;
    std::size_t i = Slot(entry.key, mask);
    while (Slots()[i].key != nullptr) i = (i + 1) & mask;
    Slots()[i] = entry;
    ++m_count;
    return Slots()[i];
  }
  void Grow() {
    KVR::vector<Entry> bigger(2 * Capacity(), Entry{nullptr, {}, false, false, false});
    bigger.swap(m_more);
    const Entry* old = bigger.empty() ? m_inline : bigger.data();
    const std::size_t oldCapacity = bigger.empty() ? kInline : bigger.size();
    m_count = 0;
    for (std::size_t i = 0; i < oldCapacity; ++i) {
      if (old[i].key != nullptr) Insert(old[i]);
    }
  }

  Entry m_inline[kInline] = {};
  KVR::vector<Entry> m_more;
  std::size_t m_count = 0;
};

class ExpressionAnswer {
 public:
  // For the tag as given (an occurrence too: the members judge it as the
  // expression was given it). Allocates nothing.
  explicit ExpressionAnswer(ObjectTag tag) noexcept : m_tag(tag), m_changes(g_core.changes.opened) {}
  ExpressionAnswer(const ExpressionAnswer&) = delete;
  ExpressionAnswer& operator=(const ExpressionAnswer&) = delete;

  // What `element` answers for the tag: an expression of exactly the class
  // ExpressionFE is evaluated here, with what this call knows; FilterElement
  // and FilterGroup themselves accept nothing; ObjectClassFE itself answers
  // its own IsObjectSupported; an element of a host's own class (a subclass
  // of ExpressionFE included) answers its own IsObjectSupported once per
  // call, its answer remembered. False once Changed().
  bool Ask(FilterElement& element);
  // The answer of `expression` as ExpressionFE::IsObjectSupported gives it
  // for an object that has a record (the caller has looked): false for one
  // on a cycle, and otherwise evaluated whatever its height. False once
  // Changed().
  bool Evaluate(const ExpressionFE& expression);
  // Whether host code opened a change since the answer started.
  bool Changed() const noexcept { return g_core.changes.opened != m_changes; }

 private:
  // One step of the walk: an expression running its program, or a group
  // whose members are being asked.
  struct Frame {
    const ExpressionFE* expression;  // null for a group
    const FilterGroup* group;
    std::size_t next;  // an expression's next term
    // A group's place: the registry key of the member taken last, or null
    // before the first.
    const UString* at;
    std::size_t base;  // an expression's first answer; a group's first visited group
  };
  enum class Next : unsigned char { Go, Done, Stop };
  enum class Entered : unsigned char { Pushed, Answered, Stop };
  // The memo as the shape pass's store.
  struct Shapes {
    AnswerMemo& memo;
    Shape* Find(const ExpressionFE* e) noexcept {
      AnswerMemo::Entry* entry = memo.Find(e);
      return entry != nullptr ? &entry->shape : nullptr;
    }
    Shape& Add(const ExpressionFE* e) { return memo.Add(e).shape; }
  };

  Next StepExpression();
  Next StepGroup();
  Entered Enter(FilterElement& element, bool& answer);
  Entered EnterExpression(const ExpressionFE& expression, bool& answer);
  bool AskHost(FilterElement& element);
  Shape ShapeOf(const ExpressionFE& expression);
  void Push(const ExpressionFE& expression);
  void Finish();

  const ObjectTag m_tag;
  const std::uint64_t m_changes;
  AnswerMemo m_memo;
  ShapePass m_pass;
  SmallStack<Frame, 8> m_frames;
  SmallStack<char, 32> m_answers;  // 0 or 1 (a vector of bool has no references)
  SmallStack<const FilterGroup*, 16> m_visited;
  std::size_t m_chain = 0;  // expressions among the frames
  bool m_result = false;    // the answer of the frame that ended last
  bool m_ended = false;     // one ended and its answer is to be taken
};

}  // namespace KVR::SEL::detail

#endif  // VARNOK_SEL_EXPRESSIONANSWER_H
