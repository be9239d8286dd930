#include <varnok/SEL_FilterGroup.h>

#include "SEL_Access.h"
#include "SEL_ChangeNotice.h"
#include "SEL_Diagnostics.h"

namespace KVR::SEL {

using detail::Access;
using detail::ElementKind;

// Every constructor marks the element a group first: FilterElement's part
// runs no host code while the element is registered, so no list can meet the
// group before it is one. The constructors with an id tell the construction
// once, at the end of their body.
FilterGroup::FilterGroup() { Access::SetKind(*this, ElementKind::Group); }

FilterGroup::FilterGroup(const char* id) : FilterElement(id, Access::Pass(ElementKind::Group)) {
  const detail::ElementNotice notice(*this, detail::ElementChange::Construction);
}

FilterGroup::FilterGroup(const char* id, const char* elementId) : FilterElement(id, Access::Pass(ElementKind::Group)) {
  const detail::ElementNotice notice(*this, detail::ElementChange::Construction);
  try {
    AddElement(elementId);
  } catch (...) {
    Access::Detach(*this);
    throw;
  }
}

FilterGroup::FilterGroup(const char* id, UStringSet elements) : FilterElement(id, Access::Pass(ElementKind::Group)) {
  const detail::ElementNotice notice(*this, detail::ElementChange::Construction);
  SetElementList(std::move(elements));
}

// The members are copied in the body: should that fail, the unregistered copy
// must not take the id of `other` along.
FilterGroup::FilterGroup(const FilterGroup& other) : FilterElement(other) {
  Access::SetKind(*this, ElementKind::Group);
  try {
    m_elementList = other.m_elementList;
  } catch (...) {
    Access::Detach(*this);
    throw;
  }
}

// The expansion walk's bookkeeping belongs to this group, not to its value.
// cppcheck-suppress operatorEqVarError
FilterGroup& FilterGroup::operator=(const FilterGroup& other) {
  const detail::ElementNotice notice(*this);  // told once both parts are assigned
  FilterElement::operator=(other);
  if (this != &other) m_elementList = other.m_elementList;
  return *this;
}

FilterGroup::~FilterGroup() = default;

void FilterGroup::AddElement(const char* elementId) {
  const detail::ElementNotice notice(*this);
  if (!detail::ElementIdGiven(elementId)) return;
  if (FindId(m_elementList, elementId) == m_elementList.end()) m_elementList.insert(UString(elementId));
}

void FilterGroup::RemoveElement(const char* elementId) {
  const detail::ElementNotice notice(*this);
  if (!detail::ElementIdGiven(elementId)) return;
  const auto it = FindId(m_elementList, elementId);
  if (it != m_elementList.end()) m_elementList.erase(it);
}

void FilterGroup::ClearElementList() {
  const detail::ElementNotice notice(*this);
  m_elementList.clear();
}

void FilterGroup::SetElementList(UStringSet elements) {
  const detail::ElementNotice notice(*this);
  m_elementList.swap(elements);
}

}  // namespace KVR::SEL
