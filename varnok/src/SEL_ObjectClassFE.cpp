#include <varnok/SEL_ObjectClassFE.h>

#include "SEL_ChangeNotice.h"
#include "SEL_Diagnostics.h"
#include "SEL_Registries.h"

namespace KVR::SEL {

using registries::m_clearRepInPartCacheFns;
using registries::m_objectClassRegistry;

ObjectClassFE::ObjectClassFE() = default;

ObjectClassFE::ObjectClassFE(const char* id) : FilterElement(id) {}

ObjectClassFE::ObjectClassFE(const char* id, int objectClass) : FilterElement(id) {
  try {
    AddObjectClass(objectClass);
  } catch (...) {
    Unwind();
    throw;
  }
}

ObjectClassFE::ObjectClassFE(const char* id, ObjectClassSet objectClasses) : FilterElement(id) {
  try {
    SetObjectClassList(std::move(objectClasses));
  } catch (...) {
    Unwind();
    throw;
  }
}

// As FilterGroup's copy: the classes are copied in the body.
ObjectClassFE::ObjectClassFE(const ObjectClassFE& other) : FilterElement(other) {
  try {
    m_objectClasses = other.m_objectClasses;
  } catch (...) {
    FilterRegistryAccess::Detach(*this);
    throw;
  }
}

ObjectClassFE& ObjectClassFE::operator=(const ObjectClassFE& other) {
  FilterElement::operator=(other);
  if (this != &other) m_objectClasses = other.m_objectClasses;
  return *this;
}

// While the id is still registered: RemoveFilter ignores unregistered ids.
ObjectClassFE::~ObjectClassFE() { ClearObjectClassList(); }

void ObjectClassFE::Unwind() noexcept {
  if (FilterRegistryAccess::OwnsItsId(*this)) {
    ClearObjectClassList();
  } else {
    // A refused duplicate entered the registered element's id into its
    // classes' lists. Take it out only where that element does not hold the
    // class itself: there the id was already in the list before. (For a group
    // registered under the id, whose members came in, nothing can tell which
    // were there before, so they stay.)
    const auto owner = registries::m_filterRegistry.find(std::string_view(GetFilterId()));
    auto* ownerFE = owner == registries::m_filterRegistry.end() ? nullptr : dynamic_cast<ObjectClassFE*>(owner->second);
    if (ownerFE != nullptr) {
      for (const int c : m_objectClasses) {
        if (!ownerFE->HasObjectClass(c)) UnregisterObjectClass(c);
      }
    }
    m_objectClasses.clear();
  }
  FilterRegistryAccess::Detach(*this);
}

bool ObjectClassFE::IsObjectSupported(ObjectTag tag) {
  if (OCC_is_occurrence(tag)) tag = OCC_ask_prototype_of_occ(tag);
  if (tag == 0) return false;
  const auto* record = static_cast<const OM::ObjectRecord*>(TAG_ask_pointer_of_tag(tag));
  if (record == nullptr) return false;
  const int objectClass = record->objectClass;
  for (const int c : m_objectClasses) {
    if (c == objectClass || OM::IsSubClass(objectClass, c)) return true;
  }
  return false;
}

bool ObjectClassFE::IsRepresentedInPart(ObjectTag /*tag*/) { return true; }

void ObjectClassFE::AddObjectClass(int objectClass) {
  const changes::ElementNotice notice(*this);
  m_objectClasses.insert(objectClass);
  RegisterObjectClass(objectClass);
}

void ObjectClassFE::AddObjectClassList(ObjectClassSet objectClasses) {
  for (const int c : objectClasses) AddObjectClass(c);
}

void ObjectClassFE::AddObjectClassList(KVR::vector<int> objectClasses) {
  for (const int c : objectClasses) AddObjectClass(c);
}

void ObjectClassFE::RemoveObjectClass(int objectClass) {
  const changes::ElementNotice notice(*this);
  UnregisterObjectClass(objectClass);
  m_objectClasses.erase(objectClass);
}

void ObjectClassFE::ClearObjectClassList() {
  const changes::ElementNotice notice(*this);
  for (const int c : m_objectClasses) UnregisterObjectClass(c);
  m_objectClasses.clear();
}

void ObjectClassFE::SetObjectClassList(ObjectClassSet objectClasses) {
  const changes::ElementNotice notice(*this);
  m_objectClasses.clear();
  AddObjectClassList(std::move(objectClasses));
}

bool ObjectClassFE::HasObjectClass(int objectClass) { return m_objectClasses.count(objectClass) != 0; }

bool ObjectClassFE::HasObjectClass(ObjectClassSet& objectClasses) {
  for (const int c : objectClasses) {
    if (m_objectClasses.count(c) != 0) return true;
  }
  return false;
}

void ObjectClassFE::RegisterObjectClass(int objectClass) const {
  const auto entry = m_objectClassRegistry.find(objectClass);
  if (entry != m_objectClassRegistry.end()) {
    entry->second.AddId(GetFilterId());
  } else {
    m_objectClassRegistry.emplace(objectClass, FilterList(GetFilterId()));
  }
}

void ObjectClassFE::UnregisterObjectClass(int objectClass) const {
  const auto entry = m_objectClassRegistry.find(objectClass);
  if (entry != m_objectClassRegistry.end()) entry->second.RemoveId(GetFilterId());
}

void ObjectClassFE::ConvertObjectClass(int objectClass, FilterList& list) {
  const auto entry = m_objectClassRegistry.find(objectClass);
  if (entry == m_objectClassRegistry.end()) return;
  // The same as handing a copy of the entry's list to AppendFilterList, which
  // adds its ids one by one; `list` cannot be the entry's own list.
  for (const UString& id : entry->second.Ids()) list.AddId(id);
}

void ObjectClassFE::ConvertObjectClass(ObjectClassSet objectClasses, FilterList& list) {
  for (const int c : objectClasses) ConvertObjectClass(c, list);
}

void ObjectClassFE::RegisterClearRepInPartCacheFn(void (*fn)()) {
  if (fn != nullptr) m_clearRepInPartCacheFns.insert(fn);
}

void ObjectClassFE::ClearAllRepresentedPartCache() {
  // The set only grows, so the function just run is still in it and the next
  // higher address is found from it.
  auto next = m_clearRepInPartCacheFns.begin();
  while (next != m_clearRepInPartCacheFns.end()) {
    const CacheFn fn = *next;
    fn();
    next = m_clearRepInPartCacheFns.upper_bound(fn);
  }
}

}  // namespace KVR::SEL
