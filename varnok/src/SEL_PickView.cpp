#include <varnok/SEL_FilterElement.h>
#include <varnok/SEL_FilterGroup.h>
#include <varnok/SEL_FilterItem.h>
#include <varnok/SEL_ObjectClassFE.h>
#include <varnok/SEL_PickView.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <typeinfo>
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
// ObjectRecord::objectClass is 16 bits wide.
constexpr std::size_t kClassCount = 65536;

template <class T>
using HashSet = std::unordered_set<T, std::hash<T>, std::equal_to<T>, Memory::SMAlloc<T>>;

// How the view treats an element.
enum class Kind {
  Refuses,   // FilterElement and FilterGroup themselves accept nothing
  Compiled,  // ObjectClassFE itself: answered from the class table
  Host,      // any other class: asked per object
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
      return Kind::Host;
  }
  return Kind::Host;
}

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
};

// What a view is compiled from: the steps that can accept, with copies of
// everything they need, so that nothing of the library is held while the
// class tree is asked (a host's class query is host code).
struct Snapshot {
  std::uint64_t changeNumber = 0;
  KVR::vector<Step> steps;
  KVR::vector<int> classes;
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
  const auto addStep = [&s, &compiled](FilterElement* element, const UString& elementId, std::size_t itemText) {
    switch (KindOf(*element)) {
      case Kind::Refuses:
        return;
      case Kind::Host: {
        const std::size_t begin = s.classes.size();
        if (Read::KindOf(*element) == ElementKind::ObjectClass) {
          // The set the inherited answer walks, whatever GetObjectClasses an
          // override hands out.
          const ObjectClassSet& classes = *static_cast<ObjectClassFE*>(element)->ObjectClassFE::GetObjectClasses();
          s.classes.insert(s.classes.end(), classes.begin(), classes.end());
        }
        s.steps.push_back({element, itemText, s.AddText(elementId.utf8_str()), begin, s.classes.size()});
        return;
      }
      case Kind::Compiled: {
        if (!compiled.insert(element).second) return;
        const std::size_t begin = s.classes.size();
        const ObjectClassSet& classes = *static_cast<ObjectClassFE*>(element)->GetObjectClasses();
        s.classes.insert(s.classes.end(), classes.begin(), classes.end());
        s.steps.push_back({nullptr, itemText, s.AddText(elementId.utf8_str()), begin, s.classes.size()});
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

// The classes of the compiled steps, each once, in the order of its first
// step, with that step: the first class of this order that accepts a class
// number gives its answer.
struct ClassOrder {
  KVR::vector<int> classes;
  KVR::vector<std::uint32_t> firstStep;
};

ClassOrder OrderClasses(const Snapshot& s) {
  ClassOrder order;
  HashSet<int> seen;
  for (std::size_t i = 0; i < s.steps.size(); ++i) {
    const Step& step = s.steps[i];
    if (step.host != nullptr) continue;  // asked per object, never compiled
    for (std::size_t c = step.classesBegin; c < step.classesEnd; ++c) {
      if (!seen.insert(s.classes[c]).second) continue;
      order.classes.push_back(s.classes[c]);
      order.firstStep.push_back(static_cast<std::uint32_t>(i));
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
          if (Ask(host, tag)) return {host.verdict, tested, host.itemId, host.elementId};
        }
        return {plan.verdict, tested, plan.itemId, plan.elementId};
      }
    }
    return {Verdict::NoObject, tested, nullptr, nullptr};
  }

  // The element judges the tag as given, as in the pick check; marked, so
  // that the inherited object-class answer reads the view's classes.
  static bool Ask(const HostStep& host, ObjectTag tag) {
    const detail::AnswerMark mark{host.classElement, host.classesBegin, host.classesEnd};
    const detail::ScopedAnswerMark marked(mark);
    return host.element->IsObjectSupported(tag);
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
    if (s.steps[i].host != nullptr) hostStepIndex.push_back(static_cast<std::uint32_t>(i));
  }
  hostsBefore[stepCount] = static_cast<std::uint32_t>(hostStepIndex.size());

  // One plan per distinct answer step; stepCount stands for "no element",
  // plan 0, which every class number has until a class accepts it. The pages
  // of class numbers that no class accepts anything of share the table's
  // first page; each other page has its own.
  KVR::vector<std::uint32_t> planOfStep(stepCount + 1, kNone);
  KVR::vector<std::uint32_t> planStep;
  planOfStep[stepCount] = 0;
  planStep.push_back(static_cast<std::uint32_t>(stepCount));
  static_assert(sizeof(m_pageStart) / sizeof(m_pageStart[0]) == kPages);
  std::uint64_t used[kPageWords] = {};
  for (std::size_t i = 0; i < order.classes.size(); ++i) {
    for (std::size_t j = 0; j < kPageWords; ++j) used[j] |= answers[i][kWords + j];
  }
  std::uint32_t pagesMade = 1;
  for (std::size_t page = 0; page < kPages; ++page) {
    const bool own = (used[page / 64] >> (page % 64)) & 1;
    m_pageStart[page] = own ? static_cast<std::uint32_t>(pagesMade++ * kPageSize) : 0;
  }
  m_planOfClass.assign(pagesMade * kPageSize, 0);
  // The classes are taken in the order of their first step, 64 class
  // numbers at a time: a class number goes to the first class that accepts
  // it. `open` holds the class numbers of the own pages still unanswered.
  KVR::vector<std::uint64_t> open(pagesMade * kWordsPerPage, ~std::uint64_t{0});
  for (std::size_t i = 0; i < order.classes.size(); ++i) {
    const std::uint64_t* bits = answers[i];
    const std::uint32_t step = order.firstStep[i];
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
  // The host steps' classes, copied into one block before any pointer into
  // it is taken.
  std::size_t hostClassCount = 0;
  for (const std::uint32_t step : hostStepIndex)
    hostClassCount += s.steps[step].classesEnd - s.steps[step].classesBegin;
  m_hostClasses.reserve(hostClassCount);
  m_hostSteps.reserve(hostStepIndex.size());
  for (const std::uint32_t step : hostStepIndex) {
    const Step& st = s.steps[step];
    const int* classes = m_hostClasses.data() + m_hostClasses.size();
    m_hostClasses.insert(m_hostClasses.end(), s.classes.data() + st.classesBegin, s.classes.data() + st.classesEnd);
    HostStep host{
        st.host, nullptr, nullptr, Verdict::NoElement, nullptr, classes, classes + (st.classesEnd - st.classesBegin)};
    if (Read::KindOf(*st.host) == ElementKind::ObjectClass)
      host.classElement = static_cast<const ObjectClassFE*>(st.host);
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
         m_hostSteps.capacity() * sizeof(HostStep) + m_hostClasses.capacity() * sizeof(int) + m_text.capacity();
}

}  // namespace KVR::SEL
