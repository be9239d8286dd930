// A pick view's answers: the per-object evaluator behind Check and
// CheckBatch, the view the library keeps for Current, and the change number.
// The build, which makes the tables the evaluator reads, is in
// SEL_PickViewBuild.cpp; their layout is in SEL_PickViewPlan.h.
#include <varnok/SEL_FilterElement.h>
#include <varnok/SEL_PickView.h>

#include "SEL_AnswerMark.h"
#include "SEL_Core.h"
#include "SEL_PickViewPlan.h"

#include <algorithm>

namespace KVR::SEL {

using detail::g_core;
using detail::kAccept;
using detail::kInlineScratch;
using detail::kNoSlot;
using detail::kPageSize;

namespace detail {
thread_local const AnswerMark* t_answerMark = nullptr;
}  // namespace detail

// The scratch of one call of Check or CheckBatch (see SEL_PickViewPlan.h):
// on the stack, or one block for the call when the view needs more.
class Scratch {
 public:
  // `words` in all, of which `slots` slots, cleared: the calls' words are
  // written before they are read, so the rest stays as it is.
  // cppcheck-suppress uninitMemberVar
  Scratch(std::uint32_t words, std::uint32_t slots) : m_words(m_inline) {
    if (words > kInlineScratch) {
      m_more.resize(words);
      m_words = m_more.data();
    }
    std::fill_n(m_words, slots, 0U);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  std::uint32_t* words() noexcept { return m_words; }
  // Starts on the next object: every slot's answer is forgotten at once.
  // After 2^31 objects the slots are cleared and the count starts again.
  void NextObject(std::uint32_t slots) noexcept {
    if (++m_object == std::uint32_t{1} << 31) {
      std::fill_n(m_words, slots, 0U);
      m_object = 1;
    }
  }
  std::uint32_t object() const noexcept { return m_object; }

 private:
  std::uint32_t m_inline[kInlineScratch];  // NOLINT(cppcoreguidelines-pro-type-member-init): cleared as far as used
  KVR::vector<std::uint32_t> m_more;
  std::uint32_t* m_words;
  std::uint32_t m_object = 0;
};

// The per-object answer, shared by both queries so that the batch loop gets
// it inlined.
struct PickView::Evaluator {
  static Answer Pick(const std::uint32_t* pageStart, const std::uint32_t* planOfClass, const Plan* plans,
                     const HostStep* hostSteps, ObjectTag tag, Scratch& scratch) {
    ObjectTag tested = tag;
    if (OCC_is_occurrence(tested)) tested = OCC_ask_prototype_of_occ(tested);
    if (tested != 0) {
      const auto* record = static_cast<const OM::ObjectRecord*>(TAG_ask_pointer_of_tag(tested));
      if (record != nullptr) {
        const std::uint32_t k = record->objectClass;
        const Plan& plan = plans[planOfClass[pageStart[k / kPageSize] + k % kPageSize]];
        if (plan.hostSteps != 0) scratch.NextObject(hostSteps[0].slotCount);
        for (std::uint32_t i = 0; i < plan.hostSteps; ++i) {
          const HostStep& host = hostSteps[i];
          const bool accepts =
              host.branches != nullptr
                  ? Run(host.branches, host.entry, tag, k, scratch, host.slotCount)
                  : Once(host.element, host.classElement, host.classesBegin, host.classesEnd, host.slot, tag, scratch);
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

  // As Ask, once per object for an element with a slot.
  static bool Once(FilterElement* element, const ObjectClassFE* classElement, const int* classesBegin,
                   const int* classesEnd, std::uint32_t slot, ObjectTag tag, Scratch& scratch) {
    if (slot == kNoSlot) return Ask(element, classElement, classesBegin, classesEnd, tag);
    std::uint32_t& known = scratch.words()[slot];
    if (known >> 1 == scratch.object()) return (known & 1) != 0;
    const bool yes = Ask(element, classElement, classesBegin, classesEnd, tag);
    known = scratch.object() << 1 | static_cast<std::uint32_t>(yes);
    return yes;
  }

  // An expression's program for the object `tag`, whose record (of the
  // tested tag) has class number k; the host leaves judge the tag as given,
  // as the expression hands it to its members. A call to a shared part whose
  // slot holds this object's answer takes it; otherwise its program runs,
  // and its decision is written to the slot and goes on from the call. The
  // calls open are kept in the scratch past the `slots` slots.
  static bool Run(const Branch* branches, std::uint32_t at, ObjectTag tag, std::uint32_t k, Scratch& scratch,
                  std::uint32_t slots) {
    std::uint32_t* words = scratch.words();
    std::uint32_t* calls = words + slots;
    std::uint32_t open = 0;
    const std::uint32_t object = scratch.object();
    for (;;) {
      bool yes;
      if (at >= kAccept) {
        yes = at == kAccept;
        if (open == 0) return yes;
        const Branch& call = branches[calls[--open]];
        words[call.slot] = object << 1 | static_cast<std::uint32_t>(yes);
        at = yes ? call.ifTrue : call.ifFalse;
        continue;
      }
      const Branch& b = branches[at];
      if (b.bits != nullptr) {
        yes = ((b.bits[k / 64] >> (k % 64)) & 1) != 0;
      } else if (b.element != nullptr) {
        yes = Once(b.element, b.classElement, b.classesBegin, b.classesEnd, b.slot, tag, scratch);
      } else if (words[b.slot] >> 1 == object) {
        yes = (words[b.slot] & 1) != 0;
      } else {
        calls[open++] = at;
        at = b.call;
        continue;
      }
      at = yes ? b.ifTrue : b.ifFalse;
    }
  }
};

PickView::~PickView() = default;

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

PickView::Answer PickView::Check(ObjectTag tag) const {
  Scratch scratch(m_hostSteps.empty() ? 0 : m_hostSteps[0].scratch, m_hostSteps.empty() ? 0 : m_hostSteps[0].slotCount);
  return Evaluator::Pick(m_pageStart.data(), m_planOfClass.data(), m_plans.data(), m_hostSteps.data(), tag, scratch);
}

void PickView::CheckBatch(const ObjectTag* tags, std::size_t count, Answer* answers) const {
  const std::uint32_t* pageStart = m_pageStart.data();
  const std::uint32_t* planOfClass = m_planOfClass.data();
  const Plan* plans = m_plans.data();
  const HostStep* hostSteps = m_hostSteps.data();
  Scratch scratch(m_hostSteps.empty() ? 0 : m_hostSteps[0].scratch, m_hostSteps.empty() ? 0 : m_hostSteps[0].slotCount);
  for (std::size_t i = 0; i < count; ++i)
    answers[i] = Evaluator::Pick(pageStart, planOfClass, plans, hostSteps, tags[i], scratch);
}

std::size_t PickView::GetByteSize() const noexcept {
  return sizeof(PickView) + m_planOfClass.capacity() * sizeof(std::uint32_t) + m_plans.capacity() * sizeof(Plan) +
         m_hostSteps.capacity() * sizeof(HostStep) + m_hostClasses.capacity() * sizeof(int) + m_text.capacity() +
         m_branches.capacity() * sizeof(Branch) + m_leafBits.capacity() * sizeof(std::uint64_t);
}

}  // namespace KVR::SEL
