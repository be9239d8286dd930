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

// The library reports running out of memory as std::bad_alloc.
#if defined(_MSC_VER)
#if !defined(_CPPUNWIND)
#error "libvarnok's headers need exceptions (the library throws std::bad_alloc): compile with /EHsc"
#endif
#elif !defined(__cpp_exceptions) && !defined(__EXCEPTIONS)
#error "libvarnok's headers need exceptions (the library throws std::bad_alloc): compile without -fno-exceptions"
#endif

#include <kvr/SystemServices.h>
#include <varnok/SEL_Export.h>

#include <cstddef>
#include <functional>
#include <set>

// The class-scoped allocation operators of FilterElement, FilterList and
// FilterItem: every form draws on (and gives back to) KVR::Memory::CppMemory,
// so a class using the macro needs <kvr/SystemServices.h> (included above).
// The (size, text, integer) forms do not pass the text or the integer
// on; placement forms allocate and free nothing.
#define VARNOK_CLASS_ALLOCATION                                                                                      \
  static void* operator new(std::size_t size) { return ::KVR::Memory::CppMemory::allocate(size); }                   \
  static void* operator new(std::size_t size, int hint) { return ::KVR::Memory::CppMemory::allocate(size, hint); }   \
  static void* operator new(std::size_t size, char*, int) { return ::KVR::Memory::CppMemory::allocate(size); }       \
  static void* operator new(std::size_t, void* where) noexcept { return where; }                                     \
  static void operator delete(void* p) noexcept { ::KVR::Memory::CppMemory::free(p); }                               \
  static void operator delete(void* p, int hint) noexcept { ::KVR::Memory::CppMemory::free(p, hint); }               \
  static void operator delete(void* p, char*, int) noexcept { ::KVR::Memory::CppMemory::free(p); }                   \
  static void operator delete(void*, void*) noexcept {}                                                              \
  static void* operator new[](std::size_t size) { return ::KVR::Memory::CppMemory::allocate(size); }                 \
  static void* operator new[](std::size_t size, int hint) { return ::KVR::Memory::CppMemory::allocate(size, hint); } \
  static void operator delete[](void* p) noexcept { ::KVR::Memory::CppMemory::free(p); }                             \
  static void operator delete[](void* p, int hint) noexcept { ::KVR::Memory::CppMemory::free(p, hint); }

// Callbacks and re-entrancy (the one statement of these rules; the class
// headers and the README point here)
//
// The library runs host code at six kinds of place, and only there:
//   - the assertion handler (through ERROR_assertion_failed), from any check
//     that fails with checking on;
//   - the operations of the UI interface, from the duplicate-registration
//     annotation and from the validation report lines;
//   - the line sink of FilterInspector::DumpState, and the conflict sink of
//     FilterInspector::GetConflicts and GetItemConflicts;
//   - the cache-clearing functions, from
//     ObjectClassFE::ClearAllRepresentedPartCache;
//   - the change listeners (ChangeListener), once at the end of each public
//     operation that changed something.
// Such a callback may call the library: change any set (the live ones too),
// create, assign and destroy elements, items and lists, enable and disable,
// validate, dump, and throw (a listener's exception is caught: see
// ChangeListener). The library stays memory-safe and its registries
// consistent, and an exception reaches the host's caller: the library holds
// no place in its own state across a callback, and where an operation goes
// on after one, it goes on with the state as the callback left it. In
// particular:
//   - ValidateItems checks each enabled id as the sets stand when it gets
//     there, writes that id's report lines, then goes on from the next
//     enabled id after it, as the enabled set then stands: an id a callback
//     enables further on is checked, one it disables is not.
//   - An enabling operation (AddEnabledItem, AddEnabledItemList,
//     SetEnabledItemList, the FilterItem constructor) whose validation ends
//     in an exception undoes its own change by key, on the enabled set as the
//     callbacks left it: it takes out the ids it added that are still there
//     and puts back the ids it took out that are not. What the callbacks
//     changed otherwise stays. A constructor that fails so also takes back
//     what callbacks attached to the new item (parents, children,
//     element-item entries).
//   - DumpState makes the whole dump before its first line goes out, and
//     GetConflicts finds every conflict before the first goes out: the sink
//     gets the state at the call, whatever it changes.
//   - ClearAllRepresentedPartCache goes on after each function with the next
//     higher address in the set as it then stands.
//   - A check's report comes before the rest of its operation, which then
//     works on the state the callback left (AddChildItem whose child a
//     callback destroyed links no parent; AddFilter adds what the element id
//     leads to after the callback).
//   - Listeners are told last: when they run, the operation is complete and
//     touches nothing of its object afterwards.
// Id texts passed in may be the library's own (GetItemId, GetFilterId): an
// operation copies them before it runs a callback.
//
// What a callback must not destroy: the object whose operation is running
// (the element, item or list the call was made on, one passed to it by
// reference, or the item whose constructor is validating), except that a
// listener may destroy the object of the operation that tells it (Create
// then returns null) but for a constructor's or a destructor's, whose object
// is being built or taken down; and the UI interface whose operation is
// running (installing another one with SetILibRzui is fine; the running
// report keeps the one it started with).
//
// Code that the library only asks (an element subclass's IsObjectSupported,
// IsRepresentedInPart and GetObjectClasses, and the platform's services)
// answers and must not change the library while it does: PickCheck::Check,
// PickView::Build and DumpState ask it in the middle of their walks.
//
// Copy semantics traps (for elements and items alike)
//
// Copying or assigning an element or an item carries its values, never its
// registration, and destruction unregisters by id: a registered item's
// destruction withdraws its id (registry entry, enabled mark, element-item
// entries), an element's its registry entry. Two ways this catches hosts out:
//   - Elements or items kept by value in a growing std::vector. When it
//     reallocates, it copies them and destroys the originals: the copies are
//     not registered, and the originals' destruction unregisters the ids, so
//     afterwards none of them is registered (and GetLookupItem no longer
//     finds the items). Keep them where they do not move: std::unique_ptr
//     (FilterItem::Create), std::deque or std::list grown at the ends, or a
//     vector reserved in advance that never grows.
//   - `group = "X"`. FilterGroup and ObjectClassFE take an id through an
//     implicit constructor, so this builds a temporary element with the id
//     "X", assigns it and destroys it, and the temporary's destruction
//     unregisters "X", whichever element held it. Assign from a named
//     element instead, or construct a new one.

namespace KVR::SEL {

// Stable across 1.x: UStringSet and ObjectClassSet are the types every caller
// passes sets in; they stay exactly as declared here.

// An ordered set of ids, ascending in byte order of their UTF-8 text (so
// upper-case ASCII sorts before lower-case), each id at most once.
using UStringSet = std::set<KVR::UString, KVR::UString::BytewiseComparator, KVR::Memory::SMAlloc<KVR::UString>>;

// An ordered set of object class numbers, ascending, each at most once.
using ObjectClassSet = std::set<int, std::less<int>, KVR::Memory::SMAlloc<int>>;

namespace detail {
// The library's own ways into the private members of its classes, the one
// that changes them and the one that only reads; their only friends. Not
// for hosts: they are defined in the library's sources.
struct Access;
struct Read;
}  // namespace detail

}  // namespace KVR::SEL

#endif  // VARNOK_SEL_TYPES_H
