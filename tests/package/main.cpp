// Builds against the package (installed, or a build tree) and checks one
// round trip and that headers and shared object agree on the version.
#include <kvr/Platform.h>
#include <varnok/varnok.h>

#include <cstdio>

int main() {
  KVR::SEL::ObjectClassFE element("Consumer", 3);
  KVR::SEL::FilterList list("Consumer");
  const bool ok = KVR::SEL::FilterElement::GetRegisteredFilter("Consumer") == &element && list.GetSize() == 1 &&
                  KVR::System::L10N::IsLibraryRegistered("libvarnok") && KVR::SEL::GetVersion() == VARNOK_VERSION;
  std::printf("package consumer (varnok %s, C++ %ld): %s\n", KVR::SEL::GetVersionString(),
              static_cast<long>(__cplusplus), ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
