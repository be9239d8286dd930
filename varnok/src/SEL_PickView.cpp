// A pick view's answers: the per-object evaluator behind Check and
// CheckBatch, the view the library keeps for Current, and the change number.
// The build, which makes the tables the evaluator reads, is in
// SEL_PickViewBuild.cpp; their layout is in SEL_PickViewPlan.h.
#include <varnok/SEL_FilterElement.h>
#include <varnok/SEL_PickView.h>

#include "SEL_AnswerMark.h"
#include "SEL_Core.h"
#include "SEL_PickViewPlan.h"

namespace KVR::SEL {

using detail::g_core;
using detail::kAccept;
using detail::kPageSize;

namespace detail {
thread_local const AnswerMark* t_answerMark = nullptr;
}  // namespace detail

// The per-object answer, shared by both queries so that the batch loop gets
// it inlined.
struct PickView::Evaluator {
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
  return Evaluator::Pick(m_pageStart.data(), m_planOfClass.data(), m_plans.data(), m_hostSteps.data(), tag);
}

void PickView::CheckBatch(const ObjectTag* tags, std::size_t count, Answer* answers) const {
  const std::uint32_t* pageStart = m_pageStart.data();
  const std::uint32_t* planOfClass = m_planOfClass.data();
  const Plan* plans = m_plans.data();
  const HostStep* hostSteps = m_hostSteps.data();
  for (std::size_t i = 0; i < count; ++i)
    answers[i] = Evaluator::Pick(pageStart, planOfClass, plans, hostSteps, tags[i]);
}

std::size_t PickView::GetByteSize() const noexcept {
  return sizeof(PickView) + m_planOfClass.capacity() * sizeof(std::uint32_t) + m_plans.capacity() * sizeof(Plan) +
         m_hostSteps.capacity() * sizeof(HostStep) + m_hostClasses.capacity() * sizeof(int) + m_text.capacity() +
         m_branches.capacity() * sizeof(Branch) + m_leafBits.capacity() * sizeof(std::uint64_t);
}

}  // namespace KVR::SEL
