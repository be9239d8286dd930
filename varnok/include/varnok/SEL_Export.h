// How libvarnok's classes leave the shared library, and their allocation
// operators. The library's own header: the macros' names are not part of
// the fixed surface, what they expand to follows the platform.
#ifndef VARNOK_SEL_EXPORT_H
#define VARNOK_SEL_EXPORT_H

#include <cstddef>

// VARNOK_API marks what the shared library exports: the classes of KVR::SEL
// whole (they are polymorphic, so their vtables and typeinfo must be seen by
// the host) and the version functions. The library's own build defines
// VARNOK_BUILDING_LIBRARY; a host defines nothing. On Windows the library
// exports and a host imports; elsewhere the library is built with hidden
// visibility and these declarations are made visible.
#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(VARNOK_BUILDING_LIBRARY)
#define VARNOK_API __declspec(dllexport)
#else
#define VARNOK_API __declspec(dllimport)
#endif
#else
#define VARNOK_API __attribute__((visibility("default")))
#endif

// The class-scoped allocation operators of FilterElement, FilterList and
// FilterItem: every form draws on (and gives back to) KVR::Memory::CppMemory,
// so a class using the macro needs <kvr/SystemServices.h> (SEL_Types.h brings
// it). The (size, text, integer) forms do not pass the text or the integer
// on; placement forms allocate and free nothing.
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

#endif  // VARNOK_SEL_EXPORT_H
