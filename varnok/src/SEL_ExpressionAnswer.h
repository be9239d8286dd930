// The answer of expressions for one object (private): the walk behind
// ExpressionFE::IsObjectSupported and PickCheck::Check, with what one call
// has learnt already.
//
// One ExpressionAnswer lives for one call and one tag. It asks each host
// element at most once and evaluates each expression at most once (as long
// as the answer does not depend on the way there: an expression whose walk
// met a member that accepts nothing because it is on the way, or too deep,
// is evaluated again where it is met again), so an expression that names
// the same expressions through several members costs its size, not its
// number of paths.
//
// Host code runs only where an element that is neither a group nor an
// expression answers. Across it the walk holds no iterator into a live set
// and no pointer into one: a group's place is kept as the key of the
// registry entry of the member last taken (storage of the private registry,
// which changes only through operations that open a change), and found
// again in the group's members when the walk goes on. A change opened while
// host code ran (g_core.changes.opened moved) ends the walk: nothing read
// before is trusted, and the caller sees Changed().
#ifndef VARNOK_SEL_EXPRESSIONANSWER_H
#define VARNOK_SEL_EXPRESSIONANSWER_H

#include <varnok/SEL_ExpressionFE.h>
#include <varnok/SEL_FilterElement.h>
#include <varnok/SEL_FilterGroup.h>
#include <varnok/SEL_Types.h>

#include <cstddef>
#include <cstdint>

#include "SEL_Core.h"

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

// What one call knows of the answers, by the address of the element: a
// host element's answer, or an expression's with how many expressions deep
// (itself included) its walk went. Open addressing, kInline slots in place;
// past half of them, on CppMemory when the caller allows it.
class AnswerMemo {
 public:
  struct Entry {
    const void* key;  // null: a free slot
    bool answer;
    std::uint8_t height;  // 0 for a host element
  };

  // The entry of `key`, or null.
  const Entry* Find(const void* key) const noexcept {
    const std::size_t mask = Capacity() - 1;
    for (std::size_t i = Slot(key, mask);; i = (i + 1) & mask) {
      const Entry& e = Slots()[i];
      if (e.key == key) return &e;
      if (e.key == nullptr) return nullptr;
    }
  }
  // Remembers `entry` (whose key is not there yet). Past the slots in place
  // it grows on CppMemory if `grow`, and forgets it otherwise.
  void Put(const Entry& entry, bool grow) {
    if (2 * (m_count + 1) > Capacity()) {
      if (!grow) return;
      Grow();
    }
    Insert(entry);
  }

 private:
  static constexpr std::size_t kInline = 32;

  std::size_t Capacity() const noexcept { return m_more.empty() ? kInline : m_more.size(); }
  const Entry* Slots() const noexcept { return m_more.empty() ? m_inline : m_more.data(); }
  Entry* Slots() noexcept { return m_more.empty() ? m_inline : m_more.data(); }
  static std::size_t Slot(const void* key, std::size_t mask) noexcept {
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key));
    return static_cast<std::size_t>((bits >> 4) * 0x9E3779B97F4A7C15ull >> 32) & mask;
  }
  void Insert(const Entry& entry) noexcept {
    const std::size_t mask = Capacity() - 1;
    std::size_t i = Slot(entry.key, mask);
    while (Slots()[i].key != nullptr) i = (i + 1) & mask;
    Slots()[i] = entry;
    ++m_count;
  }
  void Grow() {
    KVR::vector<Entry> bigger(2 * Capacity(), Entry{nullptr, false, 0});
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
  // call, its answer remembered (on CppMemory past the slots in place).
  // False once Changed().
  bool Ask(FilterElement& element);
  // The answer of `expression` as ExpressionFE::IsObjectSupported gives it
  // for an object that has a record (the caller has looked); false once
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
    // An expression's: what the walk had learnt before it was entered.
    bool cutBefore;
    std::size_t deepestBefore;
  };
  enum class Next : unsigned char { Go, Done, Stop };
  enum class Entered : unsigned char { Pushed, Answered, Stop };

  Next StepExpression();
  Next StepGroup();
  Entered Enter(FilterElement& element, bool& answer);
  Entered EnterExpression(const ExpressionFE& expression, bool& answer);
  bool AskHost(FilterElement& element, bool remember);
  void Push(const ExpressionFE& expression);
  void Finish();

  const ObjectTag m_tag;
  const std::uint64_t m_changes;
  AnswerMemo m_memo;
  SmallStack<Frame, 8> m_frames;
  SmallStack<char, 32> m_answers;  // 0 or 1 (a vector of bool has no references)
  SmallStack<const FilterGroup*, 16> m_visited;
  std::size_t m_chain = 0;    // expressions among the frames
  std::size_t m_deepest = 0;  // the most expressions the frames held since the innermost one's start
  bool m_cut = false;         // a member accepted nothing for the way there since then
  bool m_result = false;      // the answer of the frame that ended last
  bool m_ended = false;       // one ended and its answer is to be taken
};

}  // namespace KVR::SEL::detail

#endif  // VARNOK_SEL_EXPRESSIONANSWER_H
