// PickView::AcceptedClasses: which classes one element accepts, by class
// number, for hosts that count what a switch would let through without
// asking every object.
#include <varnok/SEL_ExpressionFE.h>
#include <varnok/SEL_FilterElement.h>
#include <varnok/SEL_FilterGroup.h>
#include <varnok/SEL_ObjectClassFE.h>
#include <varnok/SEL_PickView.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <typeinfo>
#include <unordered_map>
#include <utility>

#include "SEL_Read.h"

namespace KVR::SEL {

using detail::ElementKind;
using detail::Read;

namespace {

// One answer per asked class, 0 or 1 (a vector of bool has no references).
using Answers = KVR::vector<char>;

// An expression resolved in this call, and how many expressions deep its
// resolution went (itself included), so that it is reused only where that
// depth still fits under ExpressionFE::kMaxChain.
struct Resolved {
  Answers answers;
  std::size_t height;
};

// Resolves elements over the asked classes, as the pick view resolves them
// when it is built. Expressions nest at most ExpressionFE::kMaxChain deep,
// so the recursion is bounded; groups are walked without recursion.
class ClassResolver {
 public:
  ClassResolver(const int* classes, std::size_t count) : m_classes(classes), m_count(count) {}

  bool perObject() const noexcept { return m_perObject; }

  // The answers of an object-class element of exactly that class.
  Answers OfClasses(ObjectClassFE& element) const {
    Answers answers(m_count, 0);
    for (const int held : *element.GetObjectClasses()) {
      for (std::size_t i = 0; i < m_count; ++i) {
        if (answers[i] == 0 && (m_classes[i] == held || OM::IsSubClass(m_classes[i], held))) answers[i] = 1;
      }
    }
    return answers;
  }

  // The answers of `element` met as a member of an expression, which tells
  // groups and expressions by their kind (as ExpressionFE does). `cut` is set
  // when a member was refused for its place in the chain (a cycle or the
  // depth), so that the answers depend on the way they were reached.
  Answers OfMember(FilterElement& element, std::size_t depth, bool& cut, std::size_t& height) {
    switch (Read::KindOf(element)) {
      case ElementKind::Group: {
        Answers answers(m_count, 0);
        Read::ForEachLeafMember(static_cast<const FilterGroup&>(element), [&](FilterElement& member) {
          if (m_perObject) return;
          const Answers one = OfMember(member, depth, cut, height);
          for (std::size_t i = 0; i < m_count; ++i) answers[i] = static_cast<char>(answers[i] | one[i]);
        });
        return answers;
      }
      case ElementKind::Expression:
        return OfExpression(static_cast<const ExpressionFE&>(element), depth + 1, cut, height);
      case ElementKind::ObjectClass:
        if (typeid(element) == typeid(ObjectClassFE)) return OfClasses(static_cast<ObjectClassFE&>(element));
        break;
      case ElementKind::Element:
        if (typeid(element) == typeid(FilterElement)) return Answers(m_count, 0);
        break;
    }
    m_perObject = true;
    return Answers(m_count, 0);
  }

  // The answers of `expression` at `depth` expressions deep (1 for the one
  // asked about).
  Answers OfExpression(const ExpressionFE& expression, std::size_t depth, bool& cut, std::size_t& height) {
    if (depth > ExpressionFE::kMaxChain || std::find(m_asking.begin(), m_asking.end(), &expression) != m_asking.end()) {
      cut = true;
      return Answers(m_count, 0);
    }
    if (const auto kept = m_resolved.find(&expression);
        kept != m_resolved.end() && depth + kept->second.height - 1 <= ExpressionFE::kMaxChain) {
      height = std::max(height, kept->second.height);
      return kept->second.answers;
    }
    m_asking.push_back(&expression);
    const ExpressionFE::Parsed& parsed = expression.GetParsed();
    bool myCut = false;
    std::size_t below = 0;  // the height of the deepest expression member
    KVR::vector<Answers> stack;
    for (const ExpressionFE::Term& term : parsed.GetTerms()) {
      if (m_perObject) break;
      switch (term.op) {
        case ExpressionFE::Term::Op::Member: {
          FilterElement* member = Read::FindElement(parsed.GetMembers()[term.member]);
          stack.push_back(member == nullptr ? Answers(m_count, 0) : OfMember(*member, depth, myCut, below));
          break;
        }
        case ExpressionFE::Term::Op::Not:
          for (char& answer : stack.back()) answer = static_cast<char>(answer == 0);
          break;
        case ExpressionFE::Term::Op::And:
        case ExpressionFE::Term::Op::Or: {
          const Answers right = std::move(stack.back());
          stack.pop_back();
          Answers& left = stack.back();
          for (std::size_t i = 0; i < m_count; ++i)
            left[i] =
                static_cast<char>(term.op == ExpressionFE::Term::Op::And ? left[i] & right[i] : left[i] | right[i]);
          break;
        }
      }
    }
    m_asking.pop_back();
    Answers answers = m_perObject || stack.empty() ? Answers(m_count, 0) : std::move(stack.back());
    height = std::max(height, below + 1);
    if (myCut) {
      cut = true;
    } else if (!m_perObject) {
      m_resolved[&expression] = {answers, below + 1};
    }
    return answers;
  }

 private:
  const int* m_classes;
  std::size_t m_count;
  bool m_perObject = false;
  KVR::vector<const ExpressionFE*> m_asking;
  std::unordered_map<const ExpressionFE*, Resolved, std::hash<const ExpressionFE*>, std::equal_to<const ExpressionFE*>,
                     Memory::SMAlloc<std::pair<const ExpressionFE* const, Resolved>>>
      m_resolved;
};

}  // namespace

PickView::ClassAnswer PickView::AcceptedClasses(const char* elementId, const int* classes, std::size_t count,
                                                bool* accepts) {
  FilterElement* element = elementId == nullptr ? nullptr : Read::FindElement(UString(elementId));
  ClassResolver resolver(classes, count);
  Answers answers(count, 0);
  if (element != nullptr) {
    // The element itself as the view takes it: by its exact class.
    const std::type_info& type = typeid(*element);
    if (type == typeid(ObjectClassFE)) {
      answers = resolver.OfClasses(static_cast<ObjectClassFE&>(*element));
    } else if (type == typeid(ExpressionFE)) {
      bool cut = false;
      std::size_t height = 0;
      answers = resolver.OfExpression(static_cast<const ExpressionFE&>(*element), 1, cut, height);
      if (resolver.perObject()) return ClassAnswer::PerObject;
    } else if (type != typeid(FilterElement) && type != typeid(FilterGroup)) {
      return ClassAnswer::PerObject;
    }
  }
  for (std::size_t i = 0; i < count; ++i) accepts[i] = answers[i] != 0;
  return ClassAnswer::ByClass;
}

}  // namespace KVR::SEL
