// The process-wide registries of the library (private). They are created at
// load in the order below and destroyed at unload in reverse (SEL_Frame.cpp).
// None of them owns an element or an item.
#ifndef VARNOK_SEL_REGISTRIES_H
#define VARNOK_SEL_REGISTRIES_H

#include <varnok/SEL_FilterList.h>
#include <varnok/SEL_Types.h>

#include <cstdint>
#include <set>
#include <unordered_map>
#include <utility>

#include "SEL_IdLookup.h"

namespace KVR::SEL {

class FilterElement;
class FilterItem;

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

// What the library's own code does to an element's registration
// (SEL_FilterElement.cpp).
class FilterRegistryAccess {
 public:
  // Removes the registry entry at `it` and its id from the registered-id set;
  // the element it pointed to learns that it is no longer registered.
  static void Erase(UStringMap<FilterElement*>::iterator it) noexcept;
  // For a constructor that fails after FilterElement's: unless `element` is
  // registered, its destruction leaves the registry alone (the id may be
  // another element's, and the element never existed for the host).
  static void Detach(FilterElement& element) noexcept;
};

using ClassRegistry = std::unordered_map<int, FilterList, std::hash<int>, std::equal_to<int>,
                                         Memory::SMAlloc<std::pair<const int, FilterList>>>;

namespace registries {
extern UStringMap<FilterElement*> m_filterRegistry;  // 1
extern UStringSet m_registeredIdList;                // 2
extern UStringMap<FilterItem*> m_itemRegistry;       // 3
extern UStringSet m_registeredItemList;              // 4
extern UStringSet m_enabledItemList;                 // 5
extern UStringMultiMap m_elementItemMap;             // 6
extern CacheFnSet m_clearRepInPartCacheFns;          // 7
extern ClassRegistry m_objectClassRegistry;          // 8

// True from the moment registries 1 to 8 are built until unload starts
// destroying them. A destructor of an element or item that runs outside that
// span (a host's static finalised after this library) must leave them alone.
// Trivially destructible, so it can be read to the end of the process.
extern bool g_alive;
}  // namespace registries

}  // namespace KVR::SEL

#endif  // VARNOK_SEL_REGISTRIES_H
