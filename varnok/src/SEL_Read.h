// The read-only door (private): what the library's additions (the pick check
// and the pick view, the inspector, the saved state, the change notices) may
// know of the inside of the fixed classes. Every function here only reads;
// what changes a class's private state is in detail::Access (SEL_Access.h)
// and is defined in that class's own source.
#ifndef VARNOK_SEL_READ_H
#define VARNOK_SEL_READ_H

#include <varnok/SEL_FilterElement.h>
#include <varnok/SEL_FilterGroup.h>
#include <varnok/SEL_FilterItem.h>
#include <varnok/SEL_FilterList.h>
#include <varnok/SEL_Types.h>

#include "SEL_Core.h"

namespace KVR::SEL::detail {

struct Read {
  // --- Elements -------------------------------------------------------------

  // What the element is, as its constructors set it. A host's own subclass
  // has the kind of the library class it derives from, which is what
  // dynamic_cast to that class would say.
  static ElementKind KindOf(const FilterElement& element) noexcept { return element.m_kind; }
  static const UStringSet& Members(const FilterGroup& group) noexcept { return group.m_elementList; }

  // --- Lists ----------------------------------------------------------------

  static const UStringSet& Ids(const FilterList& list) noexcept { return list.m_list; }

  // --- Items ----------------------------------------------------------------

  static const UString& ItemId(const FilterItem& item) noexcept { return item.m_itemId; }
  static const UStringSet& Elements(const FilterItem& item) noexcept { return item.m_filterList.m_list; }
  static const UStringSet& Children(const FilterItem& item) noexcept { return item.m_childItemList; }
  // The key of the registry entry that points to the item (its id when it
  // registered), or null when it is not registered.
  static const UString* RegisteredKey(const FilterItem& item) noexcept { return item.m_registeredKey; }
  // The parents in order of addition; a destroyed parent leaves a null slot.
  static const KVR::vector<FilterItem*>& Parents(const FilterItem& item) noexcept { return item.m_parentList; }

  // --- Registries -----------------------------------------------------------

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
  static bool IsEnabled(const UString& itemId) { return g_core.enabledItems.find(itemId) != g_core.enabledItems.end(); }
  // The same for plain text, without building a string where the set's
  // comparator allows.
  static bool IsEnabled(const char* itemId) { return FindId(g_core.enabledItems, itemId) != g_core.enabledItems.end(); }
};

}  // namespace KVR::SEL::detail

#endif  // VARNOK_SEL_READ_H
