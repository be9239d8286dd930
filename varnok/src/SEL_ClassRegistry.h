// The class registry (private), registry 8 of SEL_Registries.h, and the
// object that holds all eight registries. Only the frame, which builds that
// object, and ObjectClassFE, which keeps the class registry, include this.
#ifndef VARNOK_SEL_CLASSREGISTRY_H
#define VARNOK_SEL_CLASSREGISTRY_H

#include <varnok/SEL_FilterList.h>

#include <functional>
#include <unordered_map>
#include <utility>

#include "SEL_Registries.h"

namespace KVR::SEL::detail {

// Class number -> the ids of the elements that declared it, held by value.
using ClassRegistry = std::unordered_map<int, FilterList, std::hash<int>, std::equal_to<int>,
                                         Memory::SMAlloc<std::pair<const int, FilterList>>>;

// All eight registries as one object: registries 1 to 7 (the base) are built
// first, then the class registry; unload destroys them in reverse. The alive
// mark is set once all are built and cleared before any is destroyed.
struct AllRegistries final : Registries {
  ClassRegistry objectClasses{2};  // 8

  AllRegistries() { g_registriesAlive = true; }
  ~AllRegistries() { g_registriesAlive = false; }
  AllRegistries(const AllRegistries&) = delete;
  AllRegistries& operator=(const AllRegistries&) = delete;
};

// The one registries object of the process (SEL_Frame.cpp).
extern AllRegistries g_allRegistries;

}  // namespace KVR::SEL::detail

#endif  // VARNOK_SEL_CLASSREGISTRY_H
