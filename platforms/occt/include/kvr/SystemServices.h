// The platform services that libvarnok calls, as the kernel platform provides
// them: the shared services of <kvr/Services.h> and the object model over the
// loaded STEP model (<kvr/KernelModel.h> says what gets a tag and how tags are
// numbered).
//
// The object queries below only read: several threads may call them at once
// while no thread loads or closes a model.
#ifndef KVR_SYSTEMSERVICES_H
#define KVR_SYSTEMSERVICES_H

#include <cstdint>

#include <kvr/Services.h>

namespace KVR::OM {

// The record that TAG_ask_pointer_of_tag returns; it lives until the model is
// replaced or closed. An occurrence has its prototype's record (the same
// address): whether a tag is an occurrence, and of what, is asked of the tag
// through OCC_is_occurrence and OCC_ask_prototype_of_occ.
struct ObjectRecord {
  std::uint16_t objectClass;  // a KVR::Kernel::ObjectClass
};

// Whether `objectClass` is a descendant of `superClass` in the kernel's class
// tree (a class is not its own descendant); false for a number that is no
// class. Constant time, from a table.
KVR_PLATFORM_API bool IsSubClass(int objectClass, int superClass);

}  // namespace KVR::OM

// The record of `tag`, a KVR::OM::ObjectRecord, or nullptr for 0 and for a tag
// of no loaded model (a closed or replaced one included).
KVR_PLATFORM_API void* TAG_ask_pointer_of_tag(ObjectTag tag);
// Whether `tag` is an occurrence; false for "no object".
KVR_PLATFORM_API bool OCC_is_occurrence(ObjectTag tag);
// The prototype of an occurrence, a part-level tag (never an occurrence); 0
// for a tag that is not an occurrence.
KVR_PLATFORM_API ObjectTag OCC_ask_prototype_of_occ(ObjectTag occurrence);

#endif  // KVR_SYSTEMSERVICES_H
