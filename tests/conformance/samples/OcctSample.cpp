// The kernel platform's sample: the assembly of the test data (parts placed
// through nested sub-assemblies), a few tags of every class it holds, the
// instances and their entities as occurrences of the parts' tags, and every
// pair of the kernel's classes with the answer its tree (SuperClass) gives.
#include <kvr/KernelModel.h>
#include <varnok/conformance/Sample.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace varnok::conformance {
namespace {

// The entity tags of a part or an instance.
template <class Placed>
std::vector<ObjectTag> EntityTags(const Placed& p) {
  std::vector<ObjectTag> tags;
  for (std::size_t i = 0; i < p.entityCount; ++i) tags.push_back(p.EntityTag(i));
  return tags;
}

bool Below(int c, int ancestor) {
  for (int s = KVR::Kernel::SuperClass(c); s != 0; s = KVR::Kernel::SuperClass(s)) {
    if (s == ancestor) return true;
  }
  return false;
}

}  // namespace

Sample MakeSample() {
  namespace K = KVR::Kernel;
  const std::string path = std::string(VARNOK_TEST_DATA) + "/as1-oc-214.stp";
  const K::LoadResult loaded = K::Model::Load(path.c_str());
  if (!loaded.ok) {
    std::fprintf(stderr, "conformance: the kernel's sample could not be loaded: %s\n", loaded.error.c_str());
    std::abort();
  }
  Sample s;
  std::map<int, std::vector<ObjectTag>> byClass;
  ObjectTag last = 0;
  for (const K::Part& part : K::Model::Parts()) {
    byClass[K::Model::ClassOf(part.tag)].push_back(part.tag);
    last = std::max(last, part.tag);
    for (const ObjectTag tag : EntityTags(part)) {
      std::vector<ObjectTag>& tags = byClass[K::Model::ClassOf(tag)];
      if (tags.size() < 3) tags.push_back(tag);
      last = std::max(last, tag);
    }
  }
  for (const auto& [objectClass, tags] : byClass) s.classes.push_back({objectClass, tags});
  for (const K::Instance& instance : K::Model::Instances()) {
    const K::Part& part = K::Model::Parts()[instance.part];
    const std::vector<ObjectTag> placed = EntityTags(instance);
    const std::vector<ObjectTag> prototypes = EntityTags(part);
    s.occurrences.push_back({instance.tag, part.tag});
    for (std::size_t i = 0; i < placed.size() && i < 4; ++i) s.occurrences.push_back({placed[i], prototypes[i]});
    last = std::max(last, instance.tag);
    for (const ObjectTag tag : placed) last = std::max(last, tag);
  }
  s.unknownTags = {last + 1, last + 1000, 0xFFFFFFFFu};
  s.unknownClasses = {-1, 0, 6, 99, 65535};
  std::vector<int> classes;
  for (int c = 1; c < 100; ++c) {
    if (K::ClassName(c) != nullptr) classes.push_back(c);
  }
  for (const int a : classes) {
    for (const int b : classes) s.pairs.push_back({a, b, Below(a, b)});
  }
  return s;
}

}  // namespace varnok::conformance
