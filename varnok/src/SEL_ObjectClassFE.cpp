#include <varnok/SEL_ObjectClassFE.h>

#include <algorithm>

#include "SEL_Access.h"
#include "SEL_AnswerMark.h"
#include "SEL_ChangeNotice.h"
#include "SEL_Core.h"
#include "SEL_Diagnostics.h"

namespace KVR::SEL {

using detail::Access;
using detail::ElementKind;

namespace {
detail::ClassRegistry& ClassRegistry() noexcept { return detail::g_core.objectClasses; }
detail::CacheFnSet& CacheFns() noexcept { return detail::g_core.cacheFns; }
}  // namespace

// Every constructor marks the element an object-class element first, as
// FilterGroup's do; those with an id tell the construction once, with its
// classes, at the end of their body.
ObjectClassFE::ObjectClassFE() { Access::SetKind(*this, ElementKind::ObjectClass); }

ObjectClassFE::ObjectClassFE(const char* id) : FilterElement(id, Access::Pass(ElementKind::ObjectClass)) {
  const detail::ElementNotice notice(*this, detail::ElementChange::Construction);
}

ObjectClassFE::ObjectClassFE(const char* id, int objectClass)
    : FilterElement(id, Access::Pass(ElementKind::ObjectClass)) {
  const detail::ElementNotice notice(*this, detail::ElementChange::Construction);
  AddClassesOrUndo(&objectClass, &objectClass + 1);
}

// The set starts empty, so SetObjectClassList amounts to adding each class.
ObjectClassFE::ObjectClassFE(const char* id, ObjectClassSet objectClasses)
    : FilterElement(id, Access::Pass(ElementKind::ObjectClass)) {
  const detail::ElementNotice notice(*this, detail::ElementChange::Construction);
  AddClassesOrUndo(objectClasses.begin(), objectClasses.end());
}

// As FilterGroup's copy: the classes are copied in the body.
ObjectClassFE::ObjectClassFE(const ObjectClassFE& other) : FilterElement(other) {
  Access::SetKind(*this, ElementKind::ObjectClass);
  try {
    m_objectClasses = other.m_objectClasses;
  } catch (...) {
    Access::Detach(*this);
    throw;
  }
}

ObjectClassFE& ObjectClassFE::operator=(const ObjectClassFE& other) {
  const detail::ElementNotice notice(*this);  // told once the classes are copied too
  FilterElement::operator=(other);
  if (this != &other) m_objectClasses = other.m_objectClasses;
  return *this;
}

// While the id is still registered: RemoveFilter ignores unregistered ids.
// After unload there is no class registry left to clear. The destruction is
// told once, by ~FilterElement; no host code runs in between.
ObjectClassFE::~ObjectClassFE() {
  if (detail::g_alive) UnregisterAll();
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
  detail::ClassRegistry& registry = ClassRegistry();
  try {
    const FilterList leaves(GetFilterId());
    for (; first != last; ++first) {
      const int c = *first;
      m_objectClasses.insert(c);
      auto entry = registry.find(c);
      if (entry == registry.end()) {
        roomForOne(created);
        entry = registry.emplace(c, FilterList()).first;
        created.push_back(c);
      }
      FilterList& list = entry->second;
      for (const UString& leaf : Access::Ids(leaves)) {
        roomForOne(entered);
        const auto [at, inserted] = Access::InsertAt(list, leaf);
        if (inserted) entered.push_back({&list, at});
      }
    }
  } catch (...) {
    for (const Entered& e : entered) Access::EraseAt(*e.list, e.id);
    for (const int c : created) registry.erase(c);
    m_objectClasses.clear();
    Access::Detach(*this);
    throw;
  }
}

bool ObjectClassFE::IsObjectSupported(ObjectTag tag) {
  if (OCC_is_occurrence(tag)) tag = OCC_ask_prototype_of_occ(tag);
  if (tag == 0) return false;
  const auto* record = static_cast<const OM::ObjectRecord*>(TAG_ask_pointer_of_tag(tag));
  if (record == nullptr) return false;
  const int objectClass = record->objectClass;
  const auto accepts = [objectClass](int c) { return c == objectClass || OM::IsSubClass(objectClass, c); };
  // Asked by a pick view, maybe on a thread of its own while the host's
  // thread changes the classes: the classes the view copied at its build.
  const detail::AnswerMark* mark = detail::t_answerMark;
  if (mark != nullptr && mark->element == this) return std::any_of(mark->classesBegin, mark->classesEnd, accepts);
  return std::any_of(m_objectClasses.begin(), m_objectClasses.end(), accepts);
}

bool ObjectClassFE::IsRepresentedInPart(ObjectTag /*tag*/) { return true; }

void ObjectClassFE::AddObjectClass(int objectClass) {
  const detail::ElementNotice notice(*this);
  m_objectClasses.insert(objectClass);
  RegisterObjectClass(objectClass);
}

void ObjectClassFE::AddObjectClassList(ObjectClassSet objectClasses) {
  const detail::ElementNotice notice(*this);
  for (const int c : objectClasses) AddObjectClass(c);
}

void ObjectClassFE::AddObjectClassList(KVR::vector<int> objectClasses) {
  const detail::ElementNotice notice(*this);
  for (const int c : objectClasses) AddObjectClass(c);
}

void ObjectClassFE::RemoveObjectClass(int objectClass) {
  const detail::ElementNotice notice(*this);
  UnregisterObjectClass(objectClass);
  m_objectClasses.erase(objectClass);
}

void ObjectClassFE::ClearObjectClassList() {
  const detail::ElementNotice notice(*this);
  UnregisterAll();
}

void ObjectClassFE::UnregisterAll() {
  for (const int c : m_objectClasses) UnregisterObjectClass(c);
  m_objectClasses.clear();
}

void ObjectClassFE::SetObjectClassList(ObjectClassSet objectClasses) {
  const detail::ElementNotice notice(*this);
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
  detail::ClassRegistry& registry = ClassRegistry();
  const auto entry = registry.find(objectClass);
  if (entry != registry.end()) {
    Access::AddId(entry->second, GetFilterId());
  } else {
    registry.emplace(objectClass, FilterList(GetFilterId()));
  }
}

void ObjectClassFE::UnregisterObjectClass(int objectClass) const {
  detail::ClassRegistry& registry = ClassRegistry();
  const auto entry = registry.find(objectClass);
  if (entry != registry.end()) Access::RemoveId(entry->second, GetFilterId());
}

void ObjectClassFE::ConvertObjectClass(int objectClass, FilterList& list) {
  const detail::ClassRegistry& registry = ClassRegistry();
  const auto entry = registry.find(objectClass);
  if (entry == registry.end()) return;
  // The same as handing a copy of the entry's list to AppendFilterList, which
  // adds its ids one by one; `list` cannot be the entry's own list.
  for (const UString& id : Access::Ids(entry->second)) Access::AddId(list, id.utf8_str());
}

void ObjectClassFE::ConvertObjectClass(ObjectClassSet objectClasses, FilterList& list) {
  for (const int c : objectClasses) ConvertObjectClass(c, list);
}

void ObjectClassFE::RegisterClearRepInPartCacheFn(void (*fn)()) {
  if (fn != nullptr) CacheFns().insert(fn);
}

void ObjectClassFE::ClearAllRepresentedPartCache() {
  // The set only grows, so the function just run is still in it and the next
  // higher address is found from it.
  detail::CacheFnSet& fns = CacheFns();
  auto next = fns.begin();
  while (next != fns.end()) {
    const detail::CacheFn fn = *next;
    fn();
    next = fns.upper_bound(fn);
  }
}

}  // namespace KVR::SEL
