// Types shared by the classes of KVR::SEL.
#ifndef VARNOK_SEL_TYPES_H
#define VARNOK_SEL_TYPES_H

#if defined(_MSVC_LANG)
#if _MSVC_LANG < 201703L
#error "libvarnok's headers need C++17 or later: compile with /std:c++17 or a later standard"
#endif
#elif __cplusplus < 201703L
#error "libvarnok's headers need C++17 or later: compile with -std=c++17 or a later standard"
#endif

#include <kvr/SystemServices.h>

#include <cstddef>
#include <functional>
#include <set>

#if defined(_WIN32)
#define VARNOK_API
#else
#define VARNOK_API __attribute__((visibility("default")))
#endif

namespace KVR::SEL {

// An ordered set of ids, ascending in byte order of their UTF-8 text (so
// upper-case ASCII sorts before lower-case), each id at most once.
using UStringSet =
    std::set<KVR::UString, KVR::UString::BytewiseComparator, KVR::Memory::SMAlloc<KVR::UString>>;

// An ordered set of object class numbers, ascending, each at most once.
using ObjectClassSet = std::set<int, std::less<int>, KVR::Memory::SMAlloc<int>>;

}  // namespace KVR::SEL

// The class-scoped allocation operators of FilterElement, FilterList and
// FilterItem: every form draws on (and gives back to) KVR::Memory::CppMemory.
// The (size, text, integer) forms do not pass the text or the integer on;
// placement forms allocate and free nothing.
#define VARNOK_CLASS_ALLOCATION                                                                \
  static void* operator new(std::size_t size) { return ::KVR::Memory::CppMemory::allocate(size); } \
  static void* operator new(std::size_t size, int hint) {                                      \
    return ::KVR::Memory::CppMemory::allocate(size, hint);                                     \
  }                                                                                            \
  static void* operator new(std::size_t size, char*, int) {                                    \
    return ::KVR::Memory::CppMemory::allocate(size);                                           \
  }                                                                                            \
  static void* operator new(std::size_t, void* where) noexcept { return where; }               \
  static void operator delete(void* p) noexcept { ::KVR::Memory::CppMemory::free(p); }         \
  static void operator delete(void* p, int hint) noexcept { ::KVR::Memory::CppMemory::free(p, hint); } \
  static void operator delete(void* p, char*, int) noexcept { ::KVR::Memory::CppMemory::free(p); } \
  static void operator delete(void*, void*) noexcept {}                                        \
  static void* operator new[](std::size_t size) { return ::KVR::Memory::CppMemory::allocate(size); } \
  static void* operator new[](std::size_t size, int hint) {                                    \
    return ::KVR::Memory::CppMemory::allocate(size, hint);                                     \
  }                                                                                            \
  static void operator delete[](void* p) noexcept { ::KVR::Memory::CppMemory::free(p); }       \
  static void operator delete[](void* p, int hint) noexcept { ::KVR::Memory::CppMemory::free(p, hint); }

#endif  // VARNOK_SEL_TYPES_H
