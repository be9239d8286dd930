// libFuzzer entry point of the differential fuzzer (see harness.h).
#include <cstdio>

#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string mismatch = varnok_fuzz::RunInput(data, size);
  if (!mismatch.empty()) {
    std::fprintf(stderr, "%s\n", mismatch.c_str());
    __builtin_trap();
  }
  return 0;
}
