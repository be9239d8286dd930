// The process-wide registries of the library (private).
//
// Who owns what. The host owns every element, list and item; the registries
// hold addresses and ids only, never an object. All of them are members of
// one object, built in SEL_Frame.cpp at load in the order of its members and
// destroyed at unload in reverse:
//   1 filters          id -> the element registered under it
//   2 registeredIds    the registered element ids (the live set hosts get)
//   3 items            id -> the item registered under it
//   4 registeredItems  the registered item ids (the live set hosts get)
//   5 enabledItems     the enabled item ids (the live set hosts get)
//   6 elementItems     element id -> ids of the items that stand for it
//   7 cacheFns         the represented-in-part cache-clearing functions
//   8 objectClasses    class number -> the list of element ids that declared
//                      it; its type needs FilterList, so it is declared in
//                      SEL_ClassRegistry.h, which only its users include
// After them the frame builds the localisation registrant, last of all.
//
// Who may touch them: the sources of the library, through `g_registries`
// (1 to 7) and `g_allRegistries` (all eight, SEL_ClassRegistry.h). Each
// registry is changed by the class it belongs to (1, 2 by FilterElement;
// 3 to 6 by FilterItem; 7, 8 by ObjectClassFE); FilterList, PickCheck,
// PickView, FilterInspector and the change notices only read them. Private members of the
// classes are reached through detail::Access (SEL_Access.h).
#ifndef VARNOK_SEL_REGISTRIES_H
#define VARNOK_SEL_REGISTRIES_H

#include <varnok/SEL_Types.h>

#include <cstdint>
#include <set>
#include <unordered_map>
#include <utility>

#include "SEL_IdLookup.h"

namespace KVR::SEL {

class FilterElement;
class FilterItem;

namespace detail {

// Hash containers keyed by id, under the process's keyed hash; they are
// looked up by UString or by plain `const char*` id.
template <class V>
using UStringMap = std::unordered_map<UString, V, idhash::IdHasher, idhash::IdEqual,
                                      Memory::SMAlloc<std::pair<const UString, V>>>;
using UStringMultiMap =
    std::unordered_multimap<UString, UString, idhash::IdHasher, idhash::IdEqual,
                            Memory::SMAlloc<std::pair<const UString, UString>>>;

using CacheFn = void (*)();
// Functions ordered by their address as an unsigned value.
struct CacheFnLess {
  bool operator()(CacheFn a, CacheFn b) const noexcept {
    return reinterpret_cast<std::uintptr_t>(a) < reinterpret_cast<std::uintptr_t>(b);
  }
};
using CacheFnSet = std::set<CacheFn, CacheFnLess, Memory::SMAlloc<CacheFn>>;

// Registries 1 to 7, in their order of construction. The hash containers
// start with 2 buckets and grow.
struct Registries {
  UStringMap<FilterElement*> filters{2};  // 1
  UStringSet registeredIds;               // 2
  UStringMap<FilterItem*> items{2};       // 3
  UStringSet registeredItems;             // 4
  UStringSet enabledItems;                // 5
  UStringMultiMap elementItems{2};        // 6
  CacheFnSet cacheFns;                    // 7
};

// The registries of the process (SEL_Frame.cpp): the first part of the one
// object that also holds the class registry.
extern Registries& g_registries;

// True from the moment all eight registries are built until unload starts
// destroying them. A destructor of an element or item that runs outside that
// span (a host's static finalised after this library) must leave them alone.
// Trivially destructible, so it can be read to the end of the process.
extern bool g_registriesAlive;

}  // namespace detail
}  // namespace KVR::SEL

#endif  // VARNOK_SEL_REGISTRIES_H
