// The embedding parent's program: a leaf, a class test and a pick, compiled
// with the parent's strict warnings.
#include <kvr/Platform.h>
#include <varnok/varnok.h>

#include <cstdio>
#include <memory>

int main() {
  KVR::OM::DefineClass(1, -1);
  KVR::OM::DefineClass(2, 1);
  KVR::OM::DefineClass(3, -1);
  KVR::OM::AddSuperClass(2, 3);
  const ObjectTag tag = TAG_create_object(2);
  KVR::SEL::ObjectClassFE element("Embedded", 3);
  const std::unique_ptr<KVR::SEL::FilterItem> leaf(KVR::SEL::FilterItem::Create("leaf", "Leaf", "Embedded"));
  const KVR::SEL::PickCheck::Result result = KVR::SEL::PickCheck::Check(tag);
  const bool ok = result.verdict == KVR::SEL::PickCheck::Verdict::Accepted && result.item == leaf.get() &&
                  KVR::SEL::GetVersion() == VARNOK_VERSION;
  std::printf("embedded host: %s (%s)\n", ok ? "ok" : "FAILED", KVR::SEL::PickCheck::VerdictName(result.verdict));
  return ok ? 0 : 1;
}
