// libFuzzer entry point of the differential fuzzer (see harness.h). With
// VARNOK_FUZZ_MODE=callbacks in the environment it runs the callback mode.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <harness.h>

namespace {
varnok_fuzz::Mode FuzzMode() {
  const char* mode = std::getenv("VARNOK_FUZZ_MODE");
  return mode != nullptr && std::strcmp(mode, "callbacks") == 0 ? varnok_fuzz::Mode::Callbacks
                                                                : varnok_fuzz::Mode::Exact;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const varnok_fuzz::Mode mode = FuzzMode();
  const std::string mismatch = varnok_fuzz::RunInput(data, size, mode);
  if (!mismatch.empty()) {
    std::fprintf(stderr, "%s\n", mismatch.c_str());
    __builtin_trap();
  }
  return 0;
}
