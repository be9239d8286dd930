// Counts the calls of the global allocation functions, which the suite's
// binary replaces (AllocationCount.cpp), while a CountAllocations lives.
#ifndef VARNOK_CONFORMANCE_ALLOCATIONCOUNT_H
#define VARNOK_CONFORMANCE_ALLOCATIONCOUNT_H

#include <cstdint>

namespace varnok::conformance {

// Counts the allocations made on any thread from its construction until
// Stop (or its destruction). Not nested.
class CountAllocations {
 public:
  CountAllocations();
  ~CountAllocations();
  CountAllocations(const CountAllocations&) = delete;
  CountAllocations& operator=(const CountAllocations&) = delete;

  // Stops counting; returns the allocations counted.
  std::uint64_t Stop();
};

}  // namespace varnok::conformance

#endif  // VARNOK_CONFORMANCE_ALLOCATIONCOUNT_H
