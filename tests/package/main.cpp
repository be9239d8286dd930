// Builds against the installed package and checks one round trip.
#include <kvr/Platform.h>
#include <varnok/varnok.h>

#include <cstdio>

int main() {
  KVR::SEL::ObjectClassFE element("Consumer", 3);
  KVR::SEL::FilterList list("Consumer");
  const bool ok = KVR::SEL::FilterElement::GetRegisteredFilter("Consumer") == &element && list.GetSize() == 1 &&
                  KVR::System::L10N::IsLibraryRegistered("libvarnok");
  std::printf("package consumer: %s\n", ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
