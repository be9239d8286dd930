// The extras of the services every platform shares, and the controls with
// which a host or a test sets them up: views and hashes of strings, the UI
// interface, the assertion handler, and counters of the calls made into the
// platform. The library itself uses none of this.
#ifndef KVR_SERVICECONTROLS_H
#define KVR_SERVICECONTROLS_H

#include <kvr/Services.h>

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
// thread since the thread started or its counts were last reset. The object
// model counts are kept by a platform that counts them (the stand-in does).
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

#endif  // KVR_SERVICECONTROLS_H
