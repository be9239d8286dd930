// Plain filter elements for the tests, the benchmarks and the fuzzer (the
// base class's constructors are protected): one that accepts nothing, one
// that accepts odd tags.
#ifndef VARNOK_TESTS_PLAINELEMENT_H
#define VARNOK_TESTS_PLAINELEMENT_H

#include <varnok/SEL_FilterElement.h>

namespace varnok_test {

class PlainElement : public KVR::SEL::FilterElement {
 public:
  PlainElement() = default;
  explicit PlainElement(const char* id) : FilterElement(id) {}
};

// A host's element that accepts odd tags; it decides by the tag alone, so
// any number of threads may ask it at once.
class OddTagElement : public KVR::SEL::FilterElement {
 public:
  explicit OddTagElement(const char* id) : FilterElement(id) {}
  bool IsObjectSupported(ObjectTag tag) override { return tag % 2 == 1; }
};

}  // namespace varnok_test

#endif  // VARNOK_TESTS_PLAINELEMENT_H
