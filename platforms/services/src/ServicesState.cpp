// The shared services' one process-wide state (ServicesState.h).
#include "ServicesState.h"

#include <cstdio>

namespace KVR::System::detail {

void DefaultAssertionHandler(const char* file, int line, const char* message) {
  std::fprintf(stderr, "%s:%d: %s\n", file ? file : "?", line, message ? message : "");
}

ServicesState::ServicesState() : assertionHandler(DefaultAssertionHandler) {}

ServicesState& TheState() noexcept {
  static ServicesState state;
  return state;
}

}  // namespace KVR::System::detail
