// The stand-in's sample: a tree three deep with a class of two superclasses,
// two objects per class, and occurrences of an object, of an occurrence and
// of nothing.
#include <kvr/PlatformControls.h>

#include "TreeSample.h"

namespace varnok::conformance {

Sample MakeSample() {
  const std::vector<DeclaredClass> table = {
      {100, {}}, {101, {100}}, {102, {101}}, {103, {100}}, {200, {}}, {300, {103, 200}},
  };
  KVR::OM::ResetModel();
  for (const DeclaredClass& d : table) {
    KVR::OM::DefineClass(d.objectClass, d.superClasses.empty() ? -1 : d.superClasses[0]);
    for (std::size_t i = 1; i < d.superClasses.size(); ++i) KVR::OM::AddSuperClass(d.objectClass, d.superClasses[i]);
  }
  Sample s;
  for (const DeclaredClass& d : table)
    s.classes.push_back({d.objectClass, {TAG_create_object(d.objectClass), TAG_create_object(d.objectClass)}});
  const ObjectTag placed = s.classes[2].objects[0];
  const ObjectTag first = OCC_create_occurrence(placed);
  const ObjectTag nested = OCC_create_occurrence(first);
  const ObjectTag orphan = OCC_create_occurrence(0);
  s.occurrences = {{first, placed}, {nested, first}, {orphan, 0}};
  s.unknownTags = {orphan + 1, orphan + 1000, 0xFFFFFFFFu};
  s.unknownClasses = {-1, 99, 65535, 70000};
  s.pairs = AllPairs(table);
  return s;
}

}  // namespace varnok::conformance
