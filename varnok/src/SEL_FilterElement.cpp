#include <varnok/SEL_FilterElement.h>

#include "SEL_ChangeNotice.h"
#include "SEL_Diagnostics.h"
#include "SEL_Registries.h"

namespace KVR::SEL {

using registries::m_filterRegistry;
using registries::m_registeredIdList;

namespace {
// The key mark of a detached element (see FilterRegistryAccess::Detach).
const UString& DetachedKey() noexcept {
  static const UString key;
  return key;
}
}  // namespace

void FilterRegistryAccess::Erase(UStringMap<FilterElement*>::iterator it) noexcept {
  it->second->m_registeredKey = nullptr;
  const auto id = m_registeredIdList.find(it->first);
  if (id != m_registeredIdList.end()) m_registeredIdList.erase(id);
  m_filterRegistry.erase(it);
}

void FilterRegistryAccess::Detach(FilterElement& element) noexcept {
  if (element.m_registeredKey == nullptr) element.m_registeredKey = &DetachedKey();
}

FilterElement::FilterElement() = default;

FilterElement::FilterElement(const char* id) {
  const changes::ElementNotice notice(*this);
  VARNOK_CHECK(id != nullptr);
  if (id == nullptr) return;
  m_filterId.assign(id);
  RegisterFilter(UString(id));
}

FilterElement::FilterElement(const FilterElement& other) : m_filterId(other.m_filterId) {}

// The registration stays with the element; UString's assignment is safe for
// self-assignment.
// NOLINTBEGIN(bugprone-unhandled-self-assignment)
// cppcheck-suppress operatorEqVarError
FilterElement& FilterElement::operator=(const FilterElement& other) {
  const changes::ElementNotice notice(*this);
  m_filterId = other.m_filterId;
  return *this;
}
// NOLINTEND(bugprone-unhandled-self-assignment)

FilterElement::~FilterElement() {
  if (!registries::g_alive) return;  // unloaded: the registries and the listeners are gone
  const changes::ElementNotice notice(*this, changes::InDestructor());
  if (m_registeredKey == &DetachedKey()) return;
  const auto it = m_filterRegistry.find(m_filterId);
  if (it != m_filterRegistry.end()) {
    FilterRegistryAccess::Erase(it);
  } else {
    // No entry, but the id may still be in the set on its own.
    const auto id = m_registeredIdList.find(m_filterId);
    if (id != m_registeredIdList.end()) m_registeredIdList.erase(id);
  }
  // Registered under an id that has since been replaced by assignment: that
  // entry points here and must not outlive this element.
  if (m_registeredKey != nullptr) FilterRegistryAccess::Erase(m_filterRegistry.find(*m_registeredKey));
}

void FilterElement::RegisterFilter(UString id) {
  if (m_registeredIdList.find(id) != m_registeredIdList.end()) {
    diag::AnnotateDuplicate(__FILE__, __LINE__, "FilterElement::RegisterFilter => Filter Id [%s] is already registered.",
                            m_filterId.utf8_str());
    return;
  }
  auto [it, inserted] = m_filterRegistry.try_emplace(id, this);
  if (!inserted) {
    // A stale entry without its id in the set: it is overwritten.
    it->second->m_registeredKey = nullptr;
    it->second = this;
  }
  try {
    m_registeredIdList.insert(std::move(id));
  } catch (...) {
    m_filterRegistry.erase(it);
    throw;
  }
  m_registeredKey = &it->first;
}

FilterElement* FilterElement::GetRegisteredFilter(const char* id) {
  VARNOK_CHECK(id != nullptr);
  if (id == nullptr) return nullptr;
  const auto it = m_filterRegistry.find(id);
  return it == m_filterRegistry.end() ? nullptr : it->second;
}

UStringSet* FilterElement::GetRegisteredIdList() { return &m_registeredIdList; }

bool FilterElement::IsFilterRegistered(const char* id) {
  VARNOK_CHECK(id != nullptr);
  if (id == nullptr) return false;
  return FindId(m_registeredIdList, id) != m_registeredIdList.end();
}

bool FilterElement::IsObjectSupported(ObjectTag /*tag*/) { return false; }

bool FilterElement::IsRepresentedInPart(ObjectTag /*tag*/) { return false; }

bool diag::ElementIdGiven(const char* elementId) {
  VARNOK_CHECK(elementId != nullptr);
  return elementId != nullptr;
}

}  // namespace KVR::SEL
