// A host on the example platform, built against an install (with CMake or
// with pkg-config): a class tree of the platform's making and a pick.
#include <kvr/ExampleModel.h>
#include <varnok/varnok.h>

#include <cstdio>

int main() {
  const int body = example::AddClass(-1);
  const int solid = example::AddClass(body);
  const ObjectTag aSolid = example::AddObject(solid);
  const ObjectTag instance = example::AddOccurrence(aSolid);
  KVR::SEL::ObjectClassFE bodies("bodies", body);
  KVR::SEL::FilterItem item("bodies-item", "Bodies");
  item.AddFilter("bodies");
  using Verdict = KVR::SEL::PickCheck::Verdict;
  const bool ok = KVR::SEL::PickCheck::Check(aSolid).verdict == Verdict::Accepted &&
                  KVR::SEL::PickCheck::Check(instance).verdict == Verdict::Accepted &&
                  KVR::SEL::PickCheck::Check(0).verdict == Verdict::NoObject;
  KVR::SEL::FilterItem::GetEnabledItemList()->clear();
  std::printf("porting consumer: a pick on the example platform %s\n", ok ? "answered as expected" : "went wrong");
  return ok ? 0 : 1;
}
