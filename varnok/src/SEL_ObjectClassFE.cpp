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
  AddClassesOrUndo(&objectClass, &objectClass + 1);
}

// The set starts empty, so SetObjectClassList amounts to adding each class.
ObjectClassFE::ObjectClassFE(const char* id, ObjectClassSet objectClasses) : FilterElement(id) {
  AddClassesOrUndo(objectClasses.begin(), objectClasses.end());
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
// After unload there is no class registry left to clear.
ObjectClassFE::~ObjectClassFE() {
  if (registries::g_alive) ClearObjectClassList();
}

// AddObjectClass for each class, keeping note of every id it enters into a
// class list that did not hold it and of every entry it makes. If that fails,
// exactly those ids and entries go again, so the class registry is as it was
// whoever the id belongs to: this element, a registered element whose id
// was in some of the lists before, or a registered group whose members came
// in. The ids that the element's id leads to are the same for every class
// (nothing in between changes the filter registry), so they are found once.
template <class Classes>
void ObjectClassFE::AddClassesOrUndo(Classes first, Classes last) {
  // The classes change what the element accepts: told (and the change number
  // advanced) after the base's own notice of the registration.
  const changes::ElementNotice notice(*this);
  struct Entered {
    FilterList* list;
    UStringSet::iterator id;
  };
  KVR::vector<Entered> entered;
  KVR::vector<int> created;
  // Room for one more note is made before each change, so noting it cannot fail.
  const auto roomForOne = [](auto& notes) {
    if (notes.size() == notes.capacity()) notes.reserve(2 * notes.size() + 4);
  };
  try {
    const FilterList leaves(GetFilterId());
    for (; first != last; ++first) {
      const int c = *first;
      m_objectClasses.insert(c);
      auto entry = m_objectClassRegistry.find(c);
      if (entry == m_objectClassRegistry.end()) {
        roomForOne(created);
        entry = m_objectClassRegistry.emplace(c, FilterList()).first;
        created.push_back(c);
      }
      FilterList& list = entry->second;
      for (const UString& leaf : leaves.Ids()) {
        roomForOne(entered);
        const auto [at, inserted] = list.m_list.insert(leaf);
        if (!inserted) continue;
        list.Forget();
        entered.push_back({&list, at});
      }
    }
  } catch (...) {
    for (const Entered& e : entered) {
      e.list->m_list.erase(e.id);
      e.list->Forget();
    }
    for (const int c : created) m_objectClassRegistry.erase(c);
    m_objectClasses.clear();
    FilterRegistryAccess::Detach(*this);
    throw;
  }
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
  for (const UString& id : entry->second.Ids()) list.AddId(id.utf8_str());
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
