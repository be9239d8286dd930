// The example platform's object model: a parent array and a vector of
// records. Everything the library asks of a model is in the first four
// functions; the controls after them are how a host fills it.
#include <kvr/ExampleModel.h>  // the controls, and through it <kvr/SystemServices.h>

#include <cstddef>
#include <vector>

namespace {

// parents[c] is the parent of class c, or -1 for a root.
std::vector<int> parents;
// records[tag - 1] is the record of tag; tag 0 is no object.
std::vector<KVR::OM::ObjectRecord> records;

// Whether `c` is a class number handed out by AddClass.
bool IsClass(int c) { return c >= 0 && static_cast<std::size_t>(c) < parents.size(); }

// The record of `tag`, or null for 0 and for a tag past the last object.
const KVR::OM::ObjectRecord* Find(ObjectTag tag) {
  if (tag == 0 || tag > records.size()) return nullptr;
  return &records[tag - 1];
}

}  // namespace

namespace KVR::OM {

bool IsSubClass(int objectClass, int superClass) {
  if (!IsClass(objectClass) || !IsClass(superClass)) return false;
#ifdef VARNOK_EXAMPLE_REFLEXIVE_SUBCLASS
  // Only in the conformance suite's own test, which builds this platform
  // broken on purpose and expects the suite to name the rule it breaks.
  if (objectClass == superClass) return true;
#endif
  // Climb from the class's parent: the class itself is never its own
  // descendant. AddClass only links a class to an older one, so the climb
  // ends at a root.
  for (int c = parents[static_cast<std::size_t>(objectClass)]; c != -1; c = parents[static_cast<std::size_t>(c)]) {
    if (c == superClass) return true;
  }
  return false;
}

}  // namespace KVR::OM

// The record stays at its address until the vector grows or is cleared,
// that is until the model changes: the lifetime the contract asks for.
void* TAG_ask_pointer_of_tag(ObjectTag tag) {
  // The library reads the record through a pointer to const; the contract
  // hands it out as void*.
  return const_cast<KVR::OM::ObjectRecord*>(Find(tag));  // NOLINT(cppcoreguidelines-pro-type-const-cast)
}

// Occurrences are rows like objects, marked as such.
bool OCC_is_occurrence(ObjectTag tag) {
  const KVR::OM::ObjectRecord* r = Find(tag);
  return r != nullptr && r->isOccurrence;
}

// 0 for an object, 0 and unknown tags, as for an occurrence without one.
ObjectTag OCC_ask_prototype_of_occ(ObjectTag occurrence) {
  const KVR::OM::ObjectRecord* r = Find(occurrence);
  return r != nullptr && r->isOccurrence ? r->prototype : 0;
}

namespace example {

// The new class's number is its index in the parent array.
int AddClass(int parent) {
  parents.push_back(IsClass(parent) ? parent : -1);
  return static_cast<int>(parents.size()) - 1;
}

// The new object's tag is its row's index plus one (0 stays "no object").
ObjectTag AddObject(int objectClass) {
  records.push_back({static_cast<std::uint16_t>(objectClass), false, 0});
  return static_cast<ObjectTag>(records.size());
}

// The record is made from the prototype's before push_back may move the
// rows: the prototype's class, so that the library, which reads one record
// only, answers for an occurrence of an occurrence as for the object.
ObjectTag AddOccurrence(ObjectTag prototype) {
  const KVR::OM::ObjectRecord* p = Find(prototype);
  records.push_back({p != nullptr ? p->objectClass : std::uint16_t{0}, true, p != nullptr ? prototype : 0});
  return static_cast<ObjectTag>(records.size());
}

void Clear() {
  parents.clear();
  records.clear();
}

}  // namespace example
