// The access point (private): the one way the library's own sources reach the
// private members of its classes.
//
// detail::Access is the only friend of FilterElement, FilterGroup, FilterList
// and FilterItem; no public header names any other consumer. Everything a
// source needs of another class's inside is a static function here, so a
// reader finds in one place what crosses a class boundary:
//   - elements: the kind tag their constructors set, and the registration
//     steps that the groups' and object-class elements' constructors undo;
//   - groups: the members and the bookkeeping of the list expansion walk;
//   - lists: their ids, and adding or removing ids without a copy of the list
//     (the class registry, items);
//   - items: their elements, children, parents and id (the pick check, the
//     pick view, the inspector);
//   - the lookups that several sources share: whether an item id is enabled,
//     and the registered item of an id with its checked report.
// The registries themselves are described in SEL_Core.h. Functions
// that report are defined in the source whose file name the report carries.
#ifndef VARNOK_SEL_ACCESS_H
#define VARNOK_SEL_ACCESS_H

#include <varnok/SEL_FilterElement.h>
#include <varnok/SEL_FilterGroup.h>
#include <varnok/SEL_FilterItem.h>
#include <varnok/SEL_FilterList.h>
#include <varnok/SEL_Types.h>

#include <utility>

#include "SEL_Core.h"

namespace KVR::SEL::detail {

struct Access {
  // --- Elements -------------------------------------------------------------

  // What the element is, as its constructors set it. A host's own subclass
  // has the kind of the library class it derives from, which is what
  // dynamic_cast to that class would say.
  static ElementKind KindOf(const FilterElement& element) noexcept { return element.m_kind; }
  // The pass with which FilterGroup's and ObjectClassFE's constructors
  // build their FilterElement part.
  static constexpr KindPass Pass(ElementKind kind) noexcept { return KindPass(kind); }
  // For the default and copy constructors of FilterGroup and ObjectClassFE,
  // before anything in them can run host code.
  static void SetKind(FilterElement& element, ElementKind kind) noexcept { element.m_kind = kind; }
  // The element as a group, or null.
  static FilterGroup* AsGroup(FilterElement* element) noexcept {
    return element->m_kind == ElementKind::Group ? static_cast<FilterGroup*>(element) : nullptr;
  }
  // Removes the registry entry at `it` and its id from the registered-id set;
  // the element it pointed to learns that it is no longer registered
  // (SEL_FilterElement.cpp).
  static void EraseFilterEntry(UStringMap<FilterElement*>::iterator it) noexcept;
  // For a constructor that fails after FilterElement's: unless `element` is
  // registered, its destruction leaves the registry alone (the id may be
  // another element's, and the element never existed for the host).
  static void Detach(FilterElement& element) noexcept;

  // --- Groups ---------------------------------------------------------------

  static const UStringSet& Members(const FilterGroup& group) noexcept { return group.m_elementList; }
  // The group's bookkeeping of the list expansion walk (SEL_FilterList.cpp).
  static auto& Walk(FilterGroup& group) noexcept { return group.m_walk; }

  // --- Lists ----------------------------------------------------------------

  static const UStringSet& Ids(const FilterList& list) noexcept { return list.m_list; }
  // AddFilter and RemoveFilter without the null-id check.
  static void AddId(FilterList& list, const char* id) { list.AddId(id); }
  static void RemoveId(FilterList& list, const char* id) { list.RemoveId(id); }
  // Inserts an id as it is, without asking the registry.
  static void Insert(FilterList& list, const UString& id) { list.Insert(id); }
  // The same, answering where the id stands and whether it is new.
  static std::pair<UStringSet::iterator, bool> InsertAt(FilterList& list, const UString& id) {
    auto result = list.m_list.insert(id);
    if (result.second) list.Forget();
    return result;
  }
  static void EraseAt(FilterList& list, UStringSet::iterator at) noexcept {
    list.m_list.erase(at);
    list.Forget();
  }
  // Exchanges the ids of two lists.
  static void SwapIds(FilterList& a, FilterList& b) noexcept {
    a.m_list.swap(b.m_list);
    a.Forget();
    b.Forget();
  }

  // --- Items ----------------------------------------------------------------

  static const UString& ItemId(const FilterItem& item) noexcept { return item.m_itemId; }
  static const UStringSet& Elements(const FilterItem& item) noexcept { return item.m_filterList.m_list; }
  static const UStringSet& Children(const FilterItem& item) noexcept { return item.m_childItemList; }
  // The key of the registry entry that points to the item (its id when it
  // registered), or null when it is not registered.
  static const UString* RegisteredKey(const FilterItem& item) noexcept { return item.m_registeredKey; }
  // The parents in order of addition; a destroyed parent leaves a null slot.
  static const KVR::vector<FilterItem*>& Parents(const FilterItem& item) noexcept { return item.m_parentList; }

  // --- Shared lookups -------------------------------------------------------

  // The element registered under `id`, or null; nothing is reported.
  static FilterElement* FindElement(const UString& id) {
    const auto entry = g_core.filters.find(id);
    return entry == g_core.filters.end() ? nullptr : entry->second;
  }
  // The item registered under `id`, or null; nothing is reported.
  static FilterItem* FindItem(const UString& id) {
    const auto entry = g_core.items.find(id);
    return entry == g_core.items.end() ? nullptr : entry->second;
  }
  static bool IsEnabled(const UString& itemId) {
    return g_core.enabledItems.find(itemId) != g_core.enabledItems.end();
  }
  // The same for plain text, without building a string where the set's
  // comparator allows.
  static bool IsEnabled(const char* itemId) {
    return FindId(g_core.enabledItems, itemId) != g_core.enabledItems.end();
  }
  // The registered item of an id, or null; with checking on, a missing entry
  // is reported. The report runs host code, which may change the registry,
  // so the answer is taken before it (SEL_FilterItem.cpp).
  static FilterItem* LookUpItem(const UString& itemId);
  static FilterItem* LookUpItem(const char* itemId);
};

}  // namespace KVR::SEL::detail

#endif  // VARNOK_SEL_ACCESS_H
