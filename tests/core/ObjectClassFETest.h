// What the tests of ObjectClassFE share: the class registry's answers as
// ids, and the fixture.
#ifndef VARNOK_TESTS_OBJECTCLASSFETEST_H
#define VARNOK_TESTS_OBJECTCLASSFETEST_H

#include <string>
#include <utility>
#include <vector>

#include "VarnokTest.h"

namespace object_class_test {

using KVR::Memory::CppMemory;
using KVR::SEL::FilterElement;
using KVR::SEL::FilterGroup;
using KVR::SEL::FilterList;
using KVR::SEL::ObjectClassFE;
using KVR::SEL::ObjectClassSet;

using Ids = std::vector<std::string>;
using Call = std::pair<int, int>;  // (object class, superclass) as IsSubClass was asked

inline Ids IdsOf(const FilterList& list) {
  Ids out;
  for (const KVR::UString& id : list.ToUStringSet()) out.emplace_back(id.utf8_str());
  return out;
}

// What the class registry gives for a class, or a set of classes, now.
inline Ids Convert(int objectClass) {
  FilterList list;
  ObjectClassFE::ConvertObjectClass(objectClass, list);
  return IdsOf(list);
}
inline Ids Convert(const ObjectClassSet& classes) {
  FilterList list;
  ObjectClassFE::ConvertObjectClass(classes, list);
  return IdsOf(list);
}

// An element whose id was never registered.
class UnnamedElement : public ObjectClassFE {
 public:
  UnnamedElement() = default;
};

// Classes -1..99 and 65535 have registry entries before any test runs, so a
// test that keeps to them changes the registry's memory only through the ids
// it leaves in lists. Tests that create entries for new classes (1000 and up)
// allow the registry to grow.
class ObjectClassFETest : public varnok_test::ObjectModelTest {
 protected:
  static void SetUpTestSuite() {
    ObjectClassSet classes{65535};
    for (int c = -1; c < 100; ++c) classes.insert(c);
    ObjectClassFE warmUp("warm-up", classes);
  }
};

}  // namespace object_class_test

#endif  // VARNOK_TESTS_OBJECTCLASSFETEST_H
