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

#include <functional>
#include <unordered_set>
#include <utility>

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
  // Calls visit(element) for every registered member of `group` that is not
  // a group, with the groups among the members expanded in turn, each group
  // entered once (so membership cycles end). Unregistered members are
  // skipped. Calls no host code, provided `visit` calls none.
  template <class Visit>
  static void ForEachLeafMember(const FilterGroup& group, Visit visit) {
    using Members = UStringSet::const_iterator;
    KVR::vector<std::pair<const FilterGroup*, Members>> walk;
    std::unordered_set<const FilterGroup*, std::hash<const FilterGroup*>, std::equal_to<const FilterGroup*>,
                       Memory::SMAlloc<const FilterGroup*>>
        entered;
    const auto enter = [&walk, &entered](const FilterGroup* g) {
      if (entered.insert(g).second) walk.emplace_back(g, Members(g->m_elementList.begin()));
    };
    enter(&group);
    while (!walk.empty()) {
      const FilterGroup* g = walk.back().first;
      Members& next = walk.back().second;
      if (next == g->m_elementList.end()) {
        walk.pop_back();
        continue;
      }
      FilterElement* member = FindElement(*next++);
      if (member == nullptr) continue;
      if (KindOf(*member) == ElementKind::Group) {
        enter(static_cast<const FilterGroup*>(member));
      } else {
        visit(*member);
      }
    }
  }

  static bool IsEnabled(const UString& itemId) { return g_core.enabledItems.find(itemId) != g_core.enabledItems.end(); }
  // The same for plain text, without building a string where the set's
  // comparator allows.
  static bool IsEnabled(const char* itemId) { return FindId(g_core.enabledItems, itemId) != g_core.enabledItems.end(); }
};

}  // namespace KVR::SEL::detail

#endif  // VARNOK_SEL_READ_H
