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
#include <varnok/SEL_Export.h>

#include <cstddef>
#include <functional>
#include <set>

// Callbacks and re-entrancy
//
// The library runs host code at four kinds of place, and only there:
//   - the assertion handler (through ERROR_assertion_failed), from any check
//     that fails with checking on;
//   - the operations of the UI interface, from the duplicate-registration
//     annotation and from the validation report lines;
//   - the line sink of FilterInspector::DumpState;
//   - the cache-clearing functions, from
//     ObjectClassFE::ClearAllRepresentedPartCache.
// Such a callback may call the library: change any set (the live ones too),
// create, assign and destroy elements, items and lists, enable and disable,
// validate, dump, and throw. The library stays memory-safe and its
// registries consistent, and an exception reaches the host's caller: the
// library holds no place in its own state across a callback, and where an
// operation goes on after one, it goes on with the state as the callback
// left it. In particular:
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
//   - DumpState makes the whole dump before its first line goes out: the
//     sink gets the state at the call, whatever it changes.
//   - ClearAllRepresentedPartCache goes on after each function with the next
//     higher address in the set as it then stands.
//   - A check's report comes before the rest of its operation, which then
//     works on the state the callback left (AddChildItem whose child a
//     callback destroyed links no parent; AddFilter adds what the element id
//     leads to after the callback).
// Id texts passed in may be the library's own (GetItemId, GetFilterId): an
// operation copies them before it runs a callback.
//
// What a callback must not do: destroy the object whose operation is running
// (the element, item or list the call was made on, one passed to it by
// reference, or the item whose constructor is validating), or destroy the UI
// interface whose operation is running (installing another one with
// SetILibRzui is fine; the running report keeps the one it started with).
//
// Code that the library only asks (an element subclass's IsObjectSupported,
// IsRepresentedInPart and GetObjectClasses, and the platform's services)
// answers and must not change the library while it does: PickCheck::Check
// and DumpState ask it in the middle of their walks.

namespace KVR::SEL {

// Fixed surface: UStringSet and ObjectClassSet are the types every caller
// passes sets in; they stay exactly as declared here.

// An ordered set of ids, ascending in byte order of their UTF-8 text (so
// upper-case ASCII sorts before lower-case), each id at most once.
using UStringSet =
    std::set<KVR::UString, KVR::UString::BytewiseComparator, KVR::Memory::SMAlloc<KVR::UString>>;

// An ordered set of object class numbers, ascending, each at most once.
using ObjectClassSet = std::set<int, std::less<int>, KVR::Memory::SMAlloc<int>>;

namespace detail {
// The library's own way into the private members of its classes; the only
// friend they have. Not for hosts: it is defined in the library's sources.
struct Access;
}  // namespace detail

}  // namespace KVR::SEL

#endif  // VARNOK_SEL_TYPES_H
