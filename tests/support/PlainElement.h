// A plain filter element for the tests, the benchmarks and the fuzzer: the
// base class's constructors are protected.
#ifndef VARNOK_TESTS_PLAINELEMENT_H
#define VARNOK_TESTS_PLAINELEMENT_H

#include <varnok/SEL_FilterElement.h>

namespace varnok_test {

class PlainElement : public KVR::SEL::FilterElement {
 public:
  PlainElement() = default;
  explicit PlainElement(const char* id) : FilterElement(id) {}
};

}  // namespace varnok_test

#endif  // VARNOK_TESTS_PLAINELEMENT_H
