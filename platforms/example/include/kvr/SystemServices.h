// The platform services that libvarnok calls, as the example platform
// provides them: the shared services of <kvr/Services.h> (strings, memory,
// formatting, assertion reports, the checking level, the UI interface) and
// an object model of its own, the smallest complete one: classes are a
// parent array, objects rows of a vector (<kvr/ExampleModel.h> makes them).
//
// The object queries below only read: several threads may call them at once
// while no thread changes the model.
#ifndef KVR_SYSTEMSERVICES_H
#define KVR_SYSTEMSERVICES_H

#include <kvr/Services.h>  // the shared services; they bring ObjectTag and KVR_PLATFORM_API

#include <cstdint>

namespace KVR::OM {

// The record TAG_ask_pointer_of_tag hands out: the library reads objectClass
// and nothing else, so the rest is the platform's own. A record stays where
// it is until the model next changes (an object, occurrence or class is
// added, or the model is cleared).
struct ObjectRecord {
  std::uint16_t objectClass;  // the object's class; an occurrence carries its prototype's
  bool isOccurrence;
  ObjectTag prototype;  // for an occurrence: what it places (maybe an occurrence itself), or 0
};

// Whether `objectClass` lies strictly below `superClass` in the parent
// array; false for equal classes and for numbers that are no class. Time in
// proportion to the class's depth; it allocates nothing.
KVR_PLATFORM_API bool IsSubClass(int objectClass, int superClass);

}  // namespace KVR::OM

// The record of `tag`, a KVR::OM::ObjectRecord, or nullptr for 0 and unknown
// tags.
KVR_PLATFORM_API void* TAG_ask_pointer_of_tag(ObjectTag tag);
// Whether `tag` is an occurrence; false for 0 and unknown tags.
KVR_PLATFORM_API bool OCC_is_occurrence(ObjectTag tag);
// The prototype of an occurrence; 0 when it has none or `tag` is not one.
KVR_PLATFORM_API ObjectTag OCC_ask_prototype_of_occ(ObjectTag occurrence);

#endif  // KVR_SYSTEMSERVICES_H
