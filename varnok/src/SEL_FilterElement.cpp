#include <varnok/SEL_FilterElement.h>

#include "SEL_Access.h"
#include "SEL_ChangeNotice.h"
#include "SEL_Core.h"
#include "SEL_Diagnostics.h"

namespace KVR::SEL {

using detail::Access;
using detail::g_core;

using detail::DetachedKey;

void Access::EraseFilterEntry(detail::UStringMap<FilterElement*>::iterator it) noexcept {
  it->second->m_registeredKey = nullptr;
  UStringSet& ids = g_core.registeredIds;
  const auto id = ids.find(it->first);
  if (id != ids.end()) ids.erase(id);
  g_core.filters.erase(it);
}

void Access::SetKind(FilterElement& element, detail::ElementKind kind) noexcept { element.m_kind = kind; }

void Access::Detach(FilterElement& element) noexcept {
  if (element.m_registeredKey == nullptr) element.m_registeredKey = &DetachedKey();
}

FilterElement::FilterElement() = default;

// The construction of an element of a host's own class is told here, when
// the library's part is done.
FilterElement::FilterElement(const char* id) {
  const detail::ElementNotice notice(*this, detail::ElementChange::Construction);
  VARNOK_CHECK(id != nullptr);
  if (id == nullptr) return;
  m_filterId.assign(id);
  RegisterFilter(UString(id));
}

// The subclass's constructor opens its notice in its body: until then no
// host code runs but the reports of a null or refused id, and those find
// nothing of this element in the registry.
FilterElement::FilterElement(const char* id, detail::KindPass pass) : m_kind(pass.m_kind) {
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
  const detail::ElementNotice notice(*this);
  m_filterId = other.m_filterId;
  return *this;
}
// NOLINTEND(bugprone-unhandled-self-assignment)

FilterElement::~FilterElement() {
  if (!detail::g_alive) return;  // unloaded: the registries and the listeners are gone
  detail::Forget(this);
  const detail::ElementNotice notice(*this, detail::ElementChange::Destruction);
  if (m_registeredKey == &DetachedKey()) return;
  auto& filters = g_core.filters;
  const auto it = filters.find(m_filterId);
  if (it != filters.end()) {
    Access::EraseFilterEntry(it);
  } else {
    // No entry, but the id may still be in the set on its own.
    UStringSet& ids = g_core.registeredIds;
    const auto id = ids.find(m_filterId);
    if (id != ids.end()) ids.erase(id);
  }
  // Registered under an id that has since been replaced by assignment: that
  // entry points here and must not outlive this element.
  if (m_registeredKey != nullptr) Access::EraseFilterEntry(filters.find(*m_registeredKey));
}

void FilterElement::RegisterFilter(UString id) {
  UStringSet& ids = g_core.registeredIds;
  if (ids.find(id) != ids.end()) {
    detail::AnnotateDuplicate(__FILE__, __LINE__,
                              "FilterElement::RegisterFilter => Filter Id [%s] is already registered.",
                              m_filterId.utf8_str());
    return;
  }
  auto& filters = g_core.filters;
  auto [it, inserted] = filters.try_emplace(id, this);
  if (!inserted) {
    // A stale entry without its id in the set: it is overwritten.
    it->second->m_registeredKey = nullptr;
    it->second = this;
  }
  try {
    ids.insert(std::move(id));
  } catch (...) {
    filters.erase(it);
    throw;
  }
  m_registeredKey = &it->first;
}

FilterElement* FilterElement::GetRegisteredFilter(const char* id) {
  VARNOK_CHECK(id != nullptr);
  if (id == nullptr) return nullptr;
  const auto it = g_core.filters.find(id);
  return it == g_core.filters.end() ? nullptr : it->second;
}

UStringSet* FilterElement::GetRegisteredIdList() { return &g_core.registeredIds; }

bool FilterElement::IsFilterRegistered(const char* id) {
  VARNOK_CHECK(id != nullptr);
  if (id == nullptr) return false;
  return FindId(g_core.registeredIds, id) != g_core.registeredIds.end();
}

bool FilterElement::IsObjectSupported(ObjectTag /*tag*/) { return false; }

bool FilterElement::IsRepresentedInPart(ObjectTag /*tag*/) { return false; }

void detail::ReportElementListenerThrew() noexcept {
  try {
    VARNOK_CHECK_AS(false, "listener returned normally");
  } catch (...) {  // NOLINT(bugprone-empty-catch): the handler's exception has nowhere to go either
  }
}

bool detail::ElementIdGiven(const char* elementId) {
  VARNOK_CHECK(elementId != nullptr);
  return elementId != nullptr;
}

}  // namespace KVR::SEL
