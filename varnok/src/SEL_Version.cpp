// The version the shared object was built as.
#include <varnok/version.h>

namespace KVR::SEL {

int GetVersion() noexcept { return VARNOK_VERSION; }

const char* GetVersionString() noexcept { return VARNOK_VERSION_STRING; }

}  // namespace KVR::SEL
