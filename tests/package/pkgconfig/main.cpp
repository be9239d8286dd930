// Built with nothing but the flags of `pkg-config --cflags --libs varnok`
// and the standard the build chose: the flags must not change that standard.
// VARNOK_EXPECTED_CPLUSPLUS is the __cplusplus the build asked for.
#include <varnok/varnok.h>

#include <cstdio>

#ifndef VARNOK_EXPECTED_CPLUSPLUS
#error "build with -DVARNOK_EXPECTED_CPLUSPLUS=<the __cplusplus of the chosen -std>"
#endif

int main() {
  KVR::SEL::ObjectClassFE element("PkgConfig", 7);
  const bool found = KVR::SEL::FilterElement::GetRegisteredFilter("PkgConfig") == &element;
  const bool standard = __cplusplus == VARNOK_EXPECTED_CPLUSPLUS;
  const bool version = KVR::SEL::GetVersion() == VARNOK_VERSION;
  std::printf("pkg-config consumer: __cplusplus %ld (expected %ld), varnok %s: %s\n", static_cast<long>(__cplusplus),
              static_cast<long>(VARNOK_EXPECTED_CPLUSPLUS), KVR::SEL::GetVersionString(),
              found && standard && version ? "ok" : "FAILED");
  return found && standard && version ? 0 : 1;
}
