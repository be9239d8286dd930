// PickView::AcceptedClasses: which classes one element accepts, by class
// number, for hosts that count what a switch would let through without
// asking every object.
#include <varnok/SEL_ExpressionFE.h>
#include <varnok/SEL_FilterElement.h>
#include <varnok/SEL_FilterGroup.h>
#include <varnok/SEL_ObjectClassFE.h>
#include <varnok/SEL_PickView.h>

#include <cstddef>
#include <functional>
#include <typeinfo>
#include <unordered_map>
#include <utility>

#include "SEL_ExpressionShape.h"
#include "SEL_Read.h"

namespace KVR::SEL {

using detail::ElementKind;
using detail::Read;

namespace {

// One answer per asked class, 0 or 1 (a vector of bool has no references).
using Answers = KVR::vector<char>;

// Resolves elements over the asked classes, as the pick view resolves them
// when it is built: an expression member on a cycle, or kMaxChain tall or
// more (see SEL_ExpressionShape.h), accepts nothing, and every expression is
// resolved once per call. The heights keep the recursion within kMaxChain;
// groups are walked without it.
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

  // The answers of `expression` asked itself: none for one on a cycle, and
  // otherwise whatever its height.
  Answers OfTop(const ExpressionFE& expression) {
    if (m_shapes.Of(expression).Cyclic()) return Answers(m_count, 0);
    return OfExpression(expression);
  }

 private:
  // The answers of `element` met as a member of an expression, which tells
  // groups and expressions by their kind (as ExpressionFE does).
  Answers OfMember(FilterElement& element) {
    switch (Read::KindOf(element)) {
      case ElementKind::Group: {
        Answers answers(m_count, 0);
        Read::ForEachLeafMember(static_cast<const FilterGroup&>(element), [&](FilterElement& member) {
          if (m_perObject) return;
          const Answers one = OfMember(member);
          for (std::size_t i = 0; i < m_count; ++i) answers[i] = static_cast<char>(answers[i] | one[i]);
        });
        return answers;
      }
      case ElementKind::Expression: {
        const auto& expression = static_cast<const ExpressionFE&>(element);
        // The depth is looked at only to bound the recursion whatever
        // happens: the heights keep it within kMaxChain.
        if (!m_shapes.Of(expression).Counts() || m_depth >= ExpressionFE::kMaxChain) return Answers(m_count, 0);
        return OfExpression(expression);
      }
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

  Answers OfExpression(const ExpressionFE& expression) {
    if (const auto kept = m_resolved.find(&expression); kept != m_resolved.end()) return kept->second;
    ++m_depth;
    const ExpressionFE::Parsed& parsed = expression.GetParsed();
    KVR::vector<Answers> stack;
    for (const ExpressionFE::Term& term : parsed.GetTerms()) {
      if (m_perObject) break;
      switch (term.op) {
        case ExpressionFE::Term::Op::Member: {
          FilterElement* member = Read::FindElement(parsed.GetMembers()[term.member]);
          stack.push_back(member == nullptr ? Answers(m_count, 0) : OfMember(*member));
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
    --m_depth;
    Answers answers = m_perObject || stack.empty() ? Answers(m_count, 0) : std::move(stack.back());
    if (!m_perObject) m_resolved[&expression] = answers;
    return answers;
  }

  const int* m_classes;
  std::size_t m_count;
  bool m_perObject = false;
  std::size_t m_depth = 0;  // the expressions being resolved
  detail::ShapeMap m_shapes;
  std::unordered_map<const ExpressionFE*, Answers, std::hash<const ExpressionFE*>, std::equal_to<const ExpressionFE*>,
                     Memory::SMAlloc<std::pair<const ExpressionFE* const, Answers>>>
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
      answers = resolver.OfTop(static_cast<const ExpressionFE&>(*element));
      if (resolver.perObject()) return ClassAnswer::PerObject;
    } else if (type != typeid(FilterElement) && type != typeid(FilterGroup)) {
      return ClassAnswer::PerObject;
    }
  }
  for (std::size_t i = 0; i < count; ++i) accepts[i] = answers[i] != 0;
  return ClassAnswer::ByClass;
}

}  // namespace KVR::SEL
