// The platform services that libvarnok calls and that are not about the
// host's model: strings, counted memory, the UI interface, localisation
// registration, formatting, assertion reports and the checking level.
//
// Every platform shares them: they are built once, as the static library
// varnok_platform_services that each platform's shared library takes in
// whole. A platform's <kvr/SystemServices.h> includes this header and adds the
// object model services (object records, the class tree, occurrences).
// Everything here is used from one thread at a time, but for CppMemory, which
// any number of threads may call at once.
#ifndef KVR_SERVICES_H
#define KVR_SERVICES_H

#if defined(_MSVC_LANG)
#if _MSVC_LANG < 201703L
#error "the platform headers need C++17 or later: compile with /std:c++17 or a later standard"
#endif
#elif __cplusplus < 201703L
#error "the platform headers need C++17 or later: compile with -std=c++17 or a later standard"
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

#include <kvr/PlatformExport.h>

#if defined(__GNUC__)
#define KVR_PRINTF_LIKE(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define KVR_PRINTF_LIKE(fmt, args)
#endif

// A handle of an object of the host's model; 0 is no object.
using ObjectTag = std::uint32_t;

namespace KVR {

// A string of UTF-8 bytes with value semantics. It may hold any byte but NUL.
// (The stand-in holds texts of up to 47 bytes inside the object and longer
// ones on CppMemory.)
class KVR_PLATFORM_API UString {
 public:
  UString() noexcept : m_data(m_inline), m_size(0), m_capacity(0) { m_inline[0] = '\0'; }
  // From NUL-terminated UTF-8 text; a null pointer gives the empty string.
  UString(const char* text) : UString() { assign(text); }  // NOLINT(google-explicit-constructor)
  UString(const UString& other) : UString() { assign(other.m_data, other.m_size); }
  UString(UString&& other) noexcept : UString() { steal(other); }
  ~UString() { release(); }

  UString& operator=(const UString& other) {
    if (this != &other) assign(other.m_data, other.m_size);
    return *this;
  }
  UString& operator=(UString&& other) noexcept {
    if (this != &other) {
      release();
      steal(other);
    }
    return *this;
  }

  // Replaces the text; a null pointer gives the empty string. On failure to
  // get memory the string is unchanged.
  void assign(const char* text) { assign(text, text ? std::strlen(text) : 0); }

  // The NUL-terminated text, valid while the string lives unchanged.
  const char* utf8_str() const noexcept { return m_data; }

  // A 32-bit hash of the bytes, equal for equal strings.
  std::uint32_t hash_value() const noexcept;

  // Byte-wise order of the text: a strict less-than that agrees with ==.
  // The stand-in's comparator is also transparent: it orders a string and
  // plain NUL-terminated text or a std::string_view without building a string
  // (only the first form belongs to the services the library may rely on).
  struct BytewiseComparator {
    using is_transparent = void;
    bool operator()(const UString& a, const UString& b) const noexcept;
    bool operator()(const char* a, const UString& b) const noexcept { return std::strcmp(a, b.m_data) < 0; }
    bool operator()(const UString& a, const char* b) const noexcept { return std::strcmp(a.m_data, b) < 0; }
    bool operator()(std::string_view a, const UString& b) const noexcept {
      return Less(a.data(), a.size(), b.m_data, b.m_size);
    }
    bool operator()(const UString& a, std::string_view b) const noexcept {
      return Less(a.m_data, a.m_size, b.data(), b.size());
    }
  };

 private:
  friend bool operator==(const UString& a, const UString& b) noexcept;

  static constexpr std::size_t kInlineCapacity = 47;

  void assign(const char* text, std::size_t size);
  static bool Less(const char* a, std::size_t an, const char* b, std::size_t bn) noexcept {
    const std::size_t n = an < bn ? an : bn;
    const int c = n ? std::memcmp(a, b, n) : 0;
    return c < 0 || (c == 0 && an < bn);
  }
  bool is_inline() const noexcept { return m_data == m_inline; }
  void release() noexcept;  // defined below CppMemory
  void steal(UString& other) noexcept;

  char* m_data;
  std::uint32_t m_size;
  std::uint32_t m_capacity;  // heap capacity in bytes (without the NUL); 0 when inline
  char m_inline[kInlineCapacity + 1];
};

// Equality of the bytes.
bool operator==(const UString& a, const UString& b) noexcept;

namespace Memory {

// Counted storage. Every block handed out is counted until it is freed, and
// the n-th allocation from a chosen point on can be made to fail, so that
// leaks and the handling of allocation failures can be tested. Every call is
// safe from several threads at once; the counts are exact whenever no other
// thread is allocating or freeing.
struct KVR_PLATFORM_API CppMemory {
  // Usable storage of at least `size` bytes, aligned for any type; throws
  // std::bad_alloc when no memory can be had (or a failure was armed).
  static void* allocate(std::size_t size);
  // As allocate(size); the hint is accepted and has no effect here.
  static void* allocate(std::size_t size, int hint);
  // Gives back storage from allocate; a null pointer is ignored.
  static void free(void* p);
  static void free(void* p, int hint);

  // The stand-in's counters and its failure control, for hosts and tests.
  // The platform's interface places them in this class, so they are here
  // rather than in <kvr/PlatformControls.h>; the library calls none of them.

  // Blocks allocated and not yet freed.
  static std::size_t LiveBlocks();
  // Allocations since the platform was loaded (failed ones not counted).
  static std::uint64_t TotalAllocations();
  // Bytes in the live blocks, as requested.
  static std::size_t LiveBytes();
  // The n-th allocation from now (1 = the next one) throws std::bad_alloc,
  // once. 0 cancels an armed failure.
  static void FailNthAllocation(std::uint64_t n);
  // The hint given to the last call of allocate(size, hint) or
  // free(p, hint) on any thread, whether the call failed or was given a null
  // pointer; 0 before the first such call. The forms without a hint leave it
  // as it is.
  static int LastHint() noexcept;
};

// A standard allocator over CppMemory. All instances compare equal.
template <class T>
class SMAlloc {
 public:
  using value_type = T;
  using propagate_on_container_move_assignment = std::true_type;
  using is_always_equal = std::true_type;

  SMAlloc() noexcept = default;
  template <class U>
  SMAlloc(const SMAlloc<U>&) noexcept {}  // NOLINT(google-explicit-constructor)

  // T may itself be a pointer (a vector of pointers): sizeof(T) is meant.
  // NOLINTBEGIN(bugprone-sizeof-expression)
  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(CppMemory::allocate(n * sizeof(T)));
  }
  // NOLINTEND(bugprone-sizeof-expression)
  void deallocate(T* p, std::size_t) noexcept { CppMemory::free(p); }

  template <class U>
  bool operator==(const SMAlloc<U>&) const noexcept {
    return true;
  }
  template <class U>
  bool operator!=(const SMAlloc<U>&) const noexcept {
    return false;
  }
};

}  // namespace Memory

// The platform's contiguous vector, with storage from CppMemory.
template <class T>
using vector = std::vector<T, Memory::SMAlloc<T>>;

inline void UString::release() noexcept {
  if (!is_inline()) Memory::CppMemory::free(m_data);
}

inline bool UString::BytewiseComparator::operator()(const UString& a, const UString& b) const noexcept {
  return Less(a.m_data, a.m_size, b.m_data, b.m_size);
}

inline bool operator==(const UString& a, const UString& b) noexcept {
  return a.m_size == b.m_size && std::memcmp(a.m_data, b.m_data, a.m_size) == 0;
}

namespace System {

// An output descriptor: a move-only value whose storage, when it has any,
// goes back through CppMemory::free when the descriptor is destroyed.
class KVR_PLATFORM_API OutputDescriptor {
 public:
  OutputDescriptor(int kind, int channel, void* storage = nullptr) noexcept
      : m_kind(kind), m_channel(channel), m_storage(storage) {}
  OutputDescriptor(OutputDescriptor&& other) noexcept
      : m_kind(other.m_kind), m_channel(other.m_channel), m_storage(other.m_storage) {
    other.m_storage = nullptr;
  }
  OutputDescriptor& operator=(OutputDescriptor&& other) noexcept {
    if (this != &other) {
      Memory::CppMemory::free(m_storage);
      m_kind = other.m_kind;
      m_channel = other.m_channel;
      m_storage = other.m_storage;
      other.m_storage = nullptr;
    }
    return *this;
  }
  OutputDescriptor(const OutputDescriptor&) = delete;
  OutputDescriptor& operator=(const OutputDescriptor&) = delete;
  ~OutputDescriptor() { Memory::CppMemory::free(m_storage); }

  int kind() const noexcept { return m_kind; }
  int channel() const noexcept { return m_channel; }
  void* storage() const noexcept { return m_storage; }

 private:
  int m_kind;
  int m_channel;
  void* m_storage;
};

// The host's UI interface.
class KVR_PLATFORM_API ILibRzui {
 public:
  virtual void WriteText(const char* text, bool flag) = 0;
  virtual OutputDescriptor RequestOutputDescriptor(int kind, int channel) = 0;
  virtual bool IsOutputActive(const OutputDescriptor& d) = 0;
  virtual void SignalCode(int code) = 0;
  virtual bool SecondStateQuery() = 0;
  virtual bool FirstStateQuery() = 0;
  virtual ~ILibRzui();
};

// The interface installed with SetILibRzui, or nullptr. The stand-in has no
// interface of its own, so `create` makes no difference.
KVR_PLATFORM_API ILibRzui* GetILibRzui(bool create);

namespace L10N {

// Registers a library with the localisation under its module name. The
// registration lasts until the process ends; the registrant has nothing to do
// at destruction.
class KVR_PLATFORM_API LibraryRegistrant {
 public:
  explicit LibraryRegistrant(const char* moduleName);
};

}  // namespace L10N
}  // namespace System
}  // namespace KVR

// A new text formatted as by printf, released with SM_free. Throws
// std::bad_alloc when no memory can be had.
KVR_PLATFORM_API char* SM_sprintf(const char* format, ...) KVR_PRINTF_LIKE(1, 2);
// Releases a text from SM_sprintf; a null pointer is ignored.
KVR_PLATFORM_API void SM_free(void* text);
// Formats the message and hands file, line and message to the installed
// assertion handler; returns when the handler returns.
KVR_PLATFORM_API void ERROR_assertion_failed(const char* file, int line, const char* format, ...) KVR_PRINTF_LIKE(3, 4);
// The checking level: 0 when the platform is loaded; checks are on from 1.
KVR_PLATFORM_API extern int MACH__checking_level;  // NOLINT(bugprone-reserved-identifier): the host's fixed name

#endif  // KVR_SERVICES_H
