// The stand-in platform's own extras, and the controls with which a host or a
// test sets up the world the library runs in: the UI interface, the assertion
// handler, the object model, and counters of the calls made into the
// platform. The library itself uses none of this; it includes
// <kvr/SystemServices.h> only.
#ifndef KVR_PLATFORMCONTROLS_H
#define KVR_PLATFORMCONTROLS_H

#include <kvr/SystemServices.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace KVR {

// The text of `s` with its length.
inline std::string_view View(const UString& s) noexcept { return s.utf8_str(); }

inline bool operator!=(const UString& a, const UString& b) noexcept { return !(a == b); }

// The hash of `size` bytes at `data`; UString::hash_value() of a string with
// those bytes gives the same value. Reads the bytes a word at a time.
KVR_PLATFORM_API std::uint32_t HashBytes(const char* data, std::size_t size) noexcept;

// Hash and equality of the bytes, for a host's own hash containers keyed by
// UString; transparent for std::string_view.
struct UStringHasher {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return HashBytes(s.data(), s.size()); }
  std::size_t operator()(const UString& s) const noexcept { return s.hash_value(); }
};
struct UStringEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
  bool operator()(const UString& a, const UString& b) const noexcept { return a == b; }
  bool operator()(std::string_view a, const UString& b) const noexcept { return a == View(b); }
  bool operator()(const UString& a, std::string_view b) const noexcept { return View(a) == b; }
};

namespace OM {

// Defines `objectClass` (0..65535) under `superClass` (-1: a root class).
// Defining a class again moves it under the new superclass, which becomes its
// only one; a superclass not yet defined is defined as a root. A definition
// that would make a class its own ancestor is ignored. A definition usually
// takes constant time (a moved class: time in proportion to the classes below
// it); now and then it renews the whole index, in time linear in the number
// of defined classes (and of further-ancestor pairs).
KVR_PLATFORM_API void DefineClass(int objectClass, int superClass);

// Gives `objectClass` (0..65535) `superClass` as a further superclass, beside
// those it has: a class may descend from several (a diamond is allowed).
// An undefined `objectClass` is defined under `superClass` as by
// DefineClass; an undefined `superClass` is defined as a root. Returns false
// and changes nothing when a class is out of range, `superClass` is one of
// the class's superclasses already, or the link would make a class its own
// ancestor. DefineClass on the class later replaces all its superclasses.
// The ancestors a class has only through a further superclass take memory
// for each (class, ancestor) pair.
KVR_PLATFORM_API bool AddSuperClass(int objectClass, int superClass);

using SubClassQuery = std::function<bool(int objectClass, int superClass)>;
// Installs `q` to answer IsSubClass; an empty query restores the class tree.
// Returns the previous query.
KVR_PLATFORM_API SubClassQuery SetSubClassQuery(SubClassQuery q);

// Forgets every class, object and occurrence; tags start again from 1.
KVR_PLATFORM_API void ResetModel();

}  // namespace OM

namespace System {

// What GetILibRzui returns from now on (nullptr: none). Returns the previous.
KVR_PLATFORM_API ILibRzui* SetILibRzui(ILibRzui* ui);

using AssertionHandler = std::function<void(const char* file, int line, const char* message)>;
// Installs the handler that ERROR_assertion_failed hands its report to.
// An empty handler restores the default, which writes "file:line: message"
// to stderr and returns. Returns the previous handler.
KVR_PLATFORM_API AssertionHandler SetAssertionHandler(AssertionHandler handler);

namespace L10N {

// Whether a registrant was constructed with `moduleName`.
KVR_PLATFORM_API bool IsLibraryRegistered(const char* moduleName);

}  // namespace L10N

// How often some of the platform's services have been called on the calling
// thread since the thread started or its counts were last reset.
struct ServiceCalls {
  std::uint64_t getILibRzui = 0;          // GetILibRzui, either argument
  std::uint64_t getILibRzuiCreating = 0;  // of those, GetILibRzui(true)
  std::uint64_t isOccurrence = 0;         // OCC_is_occurrence
  std::uint64_t isOccurrenceOfZero = 0;   // of those, OCC_is_occurrence(0)
  std::uint64_t askPrototype = 0;         // OCC_ask_prototype_of_occ
  std::uint64_t askPointerOfTag = 0;      // TAG_ask_pointer_of_tag
};

// The calling thread's counts as they stand.
KVR_PLATFORM_API ServiceCalls GetServiceCalls();
// Sets every count of the calling thread to 0.
KVR_PLATFORM_API void ResetServiceCalls();

}  // namespace System
}  // namespace KVR

// A new object of class `objectClass` (0..65535; other values are cut to 16
// bits); never 0.
KVR_PLATFORM_API ObjectTag TAG_create_object(int objectClass);
// A new occurrence of `prototype` (0: an occurrence without a prototype). Its
// record carries the prototype's class, or 0 without one.
KVR_PLATFORM_API ObjectTag OCC_create_occurrence(ObjectTag prototype);

#endif  // KVR_PLATFORMCONTROLS_H
