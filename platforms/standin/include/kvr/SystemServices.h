// The platform services that libvarnok calls, as the stand-in platform
// provides them: strings, counted memory, the class tree, the UI interface,
// localisation registration, formatting, assertion reports, the checking
// level, object records and occurrences.
//
// This header is what the library may use, and all that it includes: the
// services every platform shares (<kvr/Services.h>) and the object model
// services, which are the stand-in's own. The stand-in's extras and the
// controls with which a host or a test sets up the platform are in
// <kvr/PlatformControls.h>; <kvr/Platform.h> declares both. A host with a platform of its own provides these
// declarations with the same meaning. Everything here is used from one thread at a time, with two exceptions:
// CppMemory, which any number of threads may call at once, and the object queries (KVR::OM::IsSubClass,
// TAG_ask_pointer_of_tag, OCC_is_occurrence, OCC_ask_prototype_of_occ), which only read: several threads may call them
// at once while no thread defines classes, creates objects or occurrences, installs a subclass query or resets the
// model.
#ifndef KVR_SYSTEMSERVICES_H
#define KVR_SYSTEMSERVICES_H

#include <kvr/Services.h>

#include <cstdint>

namespace KVR {

namespace OM {

// The record of an object of the model. The library reads objectClass only;
// the other members are the stand-in's own bookkeeping.
struct ObjectRecord {
  std::uint16_t objectClass;  // the object's class number
  bool isOccurrence;
  ObjectTag prototype;  // for an occurrence: its prototype, or 0
};

// Whether `objectClass` is a descendant of `superClass` in the class tree
// (a class is not its own descendant), through any of its superclasses;
// false for an undefined class. Constant time however deep the tree is and
// however many superclasses a class has; it only reads (the index it asks is
// renewed by the definitions). When a query is installed with
// SetSubClassQuery, that query answers instead.
KVR_PLATFORM_API bool IsSubClass(int objectClass, int superClass);

}  // namespace OM

}  // namespace KVR

// The object record of `tag`, a KVR::OM::ObjectRecord, or nullptr for 0 or an
// unknown tag.
KVR_PLATFORM_API void* TAG_ask_pointer_of_tag(ObjectTag tag);
// Whether `tag` is an occurrence.
KVR_PLATFORM_API bool OCC_is_occurrence(ObjectTag tag);
// The prototype of an occurrence; 0 when it has none or `tag` is not one.
KVR_PLATFORM_API ObjectTag OCC_ask_prototype_of_occ(ObjectTag occurrence);

#endif  // KVR_SYSTEMSERVICES_H
