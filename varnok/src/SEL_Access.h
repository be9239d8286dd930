// The access point (private): the one way the library's own sources change
// the private members of its classes.
//
// detail::Access and detail::Read (SEL_Read.h, the read-only door that the
// additions use) are the only friends of FilterElement, FilterGroup,
// FilterList and FilterItem; no public header names any other consumer.
// Access adds to Read what crosses a class boundary to change something,
// each step defined in the source of the class whose state it changes:
//   - elements: the kind tag their constructors set, and the registration
//     steps that the groups' and object-class elements' constructors undo
//     (SEL_FilterElement.cpp);
//   - groups: the bookkeeping of the list expansion walk;
//   - lists: adding or removing ids without a copy of the list, for the
//     class registry and items (SEL_FilterList.cpp);
//   - the registered item of an id with its checked report
//     (SEL_FilterItem.cpp).
// The registries themselves are described in SEL_Core.h.
#ifndef VARNOK_SEL_ACCESS_H
#define VARNOK_SEL_ACCESS_H

#include <varnok/SEL_FilterElement.h>
#include <varnok/SEL_FilterGroup.h>
#include <varnok/SEL_FilterItem.h>
#include <varnok/SEL_FilterList.h>
#include <varnok/SEL_Types.h>

#include <utility>

#include "SEL_Core.h"
#include "SEL_Read.h"

namespace KVR::SEL::detail {

struct Access : Read {
  // --- Elements (SEL_FilterElement.cpp) -------------------------------------

  // The pass with which FilterGroup's and ObjectClassFE's constructors
  // build their FilterElement part.
  static constexpr KindPass Pass(ElementKind kind) noexcept { return KindPass(kind); }
  // For the default and copy constructors of FilterGroup and ObjectClassFE,
  // before anything in them can run host code.
  static void SetKind(FilterElement& element, ElementKind kind) noexcept;
  // The element as a group, or null.
  static FilterGroup* AsGroup(FilterElement* element) noexcept {
    return KindOf(*element) == ElementKind::Group ? static_cast<FilterGroup*>(element) : nullptr;
  }
  // Removes the registry entry at `it` and its id from the registered-id set;
  // the element it pointed to learns that it is no longer registered.
  static void EraseFilterEntry(UStringMap<FilterElement*>::iterator it) noexcept;
  // For a constructor that fails after FilterElement's: unless `element` is
  // registered, its destruction leaves the registry alone (the id may be
  // another element's, and the element never existed for the host).
  static void Detach(FilterElement& element) noexcept;

  // --- Groups (SEL_FilterList.cpp) ------------------------------------------

  // The group's bookkeeping of the list expansion walk.
  static auto& Walk(FilterGroup& group) noexcept { return group.m_walk; }

  // --- Lists (SEL_FilterList.cpp) -------------------------------------------

  // AddFilter and RemoveFilter without the null-id check.
  static void AddId(FilterList& list, const char* id);
  static void RemoveId(FilterList& list, const char* id);
  // Inserts an id as it is, without asking the registry.
  static void Insert(FilterList& list, const UString& id);
  // The same, answering where the id stands and whether it is new.
  static std::pair<UStringSet::iterator, bool> InsertAt(FilterList& list, const UString& id);
  static void EraseAt(FilterList& list, UStringSet::iterator at) noexcept;
  // Exchanges the ids of two lists.
  static void SwapIds(FilterList& a, FilterList& b) noexcept;

  // --- Items (SEL_FilterItem.cpp) -------------------------------------------

  // The registered item of an id, or null; with checking on, a missing entry
  // is reported. The report runs host code, which may change the registry,
  // so the answer is taken before it.
  static FilterItem* LookUpItem(const UString& itemId);
  static FilterItem* LookUpItem(const char* itemId);
};

}  // namespace KVR::SEL::detail

#endif  // VARNOK_SEL_ACCESS_H
