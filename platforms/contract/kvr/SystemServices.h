// The platform contract of libvarnok: declarations only, exactly the services
// that the library may call, in the order in which the README lists them.
//
// This header is not the stand-in platform. .ci/contract.sh compiles every
// source of the library against it instead of platforms/standin/include, so a use of
// anything the stand-in offers beyond these services fails there. The types
// carry no data and, but for the allocator, nothing here is defined: it is for
// compiling, not linking (the script checks the link separately, from the
// undefined symbols of the built library).
#ifndef KVR_SYSTEMSERVICES_H
#define KVR_SYSTEMSERVICES_H

#include <cstddef>
#include <cstdint>
#include <vector>

// A handle of an object of the host's model; 0 is no object.
using ObjectTag = std::uint32_t;

namespace KVR {

class UString {
 public:
  UString();
  UString(const char* text);  // NOLINT(google-explicit-constructor)
  UString(const UString& other);
  UString(UString&& other);
  ~UString();
  UString& operator=(const UString& other);
  UString& operator=(UString&& other);

  void assign(const char* text);
  const char* utf8_str() const;
  std::uint32_t hash_value() const;

  struct BytewiseComparator {
    bool operator()(const UString& a, const UString& b) const;
  };
};

bool operator==(const UString& a, const UString& b);

namespace Memory {

struct CppMemory {
  static void* allocate(std::size_t size);
  static void* allocate(std::size_t size, int hint);
  static void free(void* p);
  static void free(void* p, int hint);
};

// A standard allocator over CppMemory. Being a template that containers of
// the library's own types instantiate, it is the one thing here with bodies:
// they say what it does, in terms of the two services above.
template <class T>
class SMAlloc {
 public:
  using value_type = T;

  SMAlloc() noexcept = default;
  template <class U>
  SMAlloc(const SMAlloc<U>&) noexcept {}  // NOLINT(google-explicit-constructor)

  T* allocate(std::size_t n) { return static_cast<T*>(CppMemory::allocate(n * sizeof(T))); }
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

namespace OM {

// The record that TAG_ask_pointer_of_tag returns.
struct ObjectRecord {
  std::uint16_t objectClass;
};

bool IsSubClass(int objectClass, int superClass);

}  // namespace OM

namespace System {

class OutputDescriptor {
 public:
  OutputDescriptor(int kind, int channel, void* storage = nullptr);
  OutputDescriptor(OutputDescriptor&& other);
  OutputDescriptor& operator=(OutputDescriptor&& other);
  OutputDescriptor(const OutputDescriptor&) = delete;
  OutputDescriptor& operator=(const OutputDescriptor&) = delete;
  ~OutputDescriptor();

  int kind() const;
  int channel() const;
  void* storage() const;
};

class ILibRzui {
 public:
  virtual void WriteText(const char* text, bool flag) = 0;
  virtual OutputDescriptor RequestOutputDescriptor(int kind, int channel) = 0;
  virtual bool IsOutputActive(const OutputDescriptor& d) = 0;
  virtual void SignalCode(int code) = 0;
  virtual bool SecondStateQuery() = 0;
  virtual bool FirstStateQuery() = 0;
  virtual ~ILibRzui();
};

ILibRzui* GetILibRzui(bool create);

namespace L10N {

class LibraryRegistrant {
 public:
  explicit LibraryRegistrant(const char* moduleName);
};

}  // namespace L10N
}  // namespace System
}  // namespace KVR

char* SM_sprintf(const char* format, ...);
void SM_free(void* text);
void ERROR_assertion_failed(const char* file, int line, const char* format, ...);
extern int MACH__checking_level;  // NOLINT(bugprone-reserved-identifier): the host's fixed name
void* TAG_ask_pointer_of_tag(ObjectTag tag);
bool OCC_is_occurrence(ObjectTag tag);
ObjectTag OCC_ask_prototype_of_occ(ObjectTag occurrence);

#endif  // KVR_SYSTEMSERVICES_H
