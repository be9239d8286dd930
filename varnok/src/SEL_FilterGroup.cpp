#include <varnok/SEL_FilterGroup.h>

#include "SEL_Diagnostics.h"

namespace KVR::SEL {

FilterGroup::FilterGroup() = default;

FilterGroup::FilterGroup(const char* id) : FilterElement(id) {}

FilterGroup::FilterGroup(const char* id, const char* elementId) : FilterElement(id) { AddElement(elementId); }

FilterGroup::FilterGroup(const char* id, UStringSet elements) : FilterElement(id) {
  SetElementList(std::move(elements));
}

FilterGroup::FilterGroup(const FilterGroup& other) : FilterElement(other), m_elementList(other.m_elementList) {}

FilterGroup& FilterGroup::operator=(const FilterGroup& other) {
  FilterElement::operator=(other);
  if (this != &other) m_elementList = other.m_elementList;
  return *this;
}

FilterGroup::~FilterGroup() = default;

void FilterGroup::AddElement(const char* elementId) {
  VARNOK_CHECK(elementId != nullptr);
  if (elementId == nullptr) return;
  const std::string_view id(elementId);
  const auto it = m_elementList.lower_bound(id);
  if (it == m_elementList.end() || it->view() != id) m_elementList.emplace_hint(it, id);
}

void FilterGroup::RemoveElement(const char* elementId) {
  VARNOK_CHECK(elementId != nullptr);
  if (elementId == nullptr) return;
  const auto it = m_elementList.find(std::string_view(elementId));
  if (it != m_elementList.end()) m_elementList.erase(it);
}

void FilterGroup::ClearElementList() { m_elementList.clear(); }

void FilterGroup::SetElementList(UStringSet elements) { m_elementList.swap(elements); }

}  // namespace KVR::SEL
