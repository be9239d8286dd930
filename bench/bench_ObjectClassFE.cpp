// Object-class elements: the question asked for every object under the
// cursor.
#include "BenchSupport.h"

#include <algorithm>
#include <iterator>

namespace {

using KVR::Memory::CppMemory;
using KVR::SEL::FilterElement;
using KVR::SEL::ObjectClassFE;
using KVR::SEL::ObjectClassSet;

// A class tree with a chain six deep (the object's class at the bottom) and
// side branches, and an element of eight classes of which only the last in
// ascending order is an ancestor of the object's class: every query walks all
// eight classes and asks the class tree seven times.
struct ClassWorld {
  static constexpr int kChain[] = {1000, 1010, 1020, 1030, 1040, 1050};
  static constexpr int kElementClasses[] = {1001, 1002, 1011, 1012, 1021, 1022, 1031, 1040};

  ObjectTag object = 0;
  ObjectTag occurrence = 0;
  ObjectTag queries[2] = {0, 0};  // the object, then its occurrence

  ClassWorld() {
    KVR::OM::ResetModel();
    int parent = -1;
    for (const int c : kChain) {
      KVR::OM::DefineClass(c, parent);
      // Two side classes under every level, some of them held by the element.
      KVR::OM::DefineClass(c + 1, c);
      KVR::OM::DefineClass(c + 2, c);
      parent = c;
    }
    object = TAG_create_object(kChain[5]);
    occurrence = OCC_create_occurrence(object);
    queries[0] = object;
    queries[1] = occurrence;
  }
  ~ClassWorld() { KVR::OM::ResetModel(); }
  ClassWorld(const ClassWorld&) = delete;
  ClassWorld& operator=(const ClassWorld&) = delete;
};

// The same walk as the library's, over a plain set and the same platform calls.
bool BaselineSupported(const std::set<int>& classes, ObjectTag tag) {
  if (OCC_is_occurrence(tag)) tag = OCC_ask_prototype_of_occ(tag);
  if (tag == 0) return false;
  const auto* record = static_cast<const KVR::OM::ObjectRecord*>(TAG_ask_pointer_of_tag(tag));
  if (record == nullptr) return false;
  const int objectClass = record->objectClass;
  for (const int c : classes) {
    if (c == objectClass || KVR::OM::IsSubClass(objectClass, c)) return true;
  }
  return false;
}

// Times `supported` over the object and its occurrence in turn and reports
// the CppMemory allocations per iteration.
template <class Supported>
void RunQueries(benchmark::State& state, const ClassWorld& world, Supported&& supported) {
  if (!supported(world.object) || !supported(world.occurrence)) {
    state.SkipWithError("the element does not accept the object");
    return;
  }
  const std::uint64_t before = CppMemory::TotalAllocations();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(supported(world.queries[i]));
    i ^= 1;
  }
  const std::uint64_t allocations = CppMemory::TotalAllocations() - before;
  state.counters["allocs_per_iter"] = static_cast<double>(allocations) /
                                      static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

void BM_IsObjectSupported(benchmark::State& state) {
  if (!bench::RegistriesEmpty(state)) return;
  const ClassWorld world;
  ObjectClassSet classes(std::begin(ClassWorld::kElementClasses), std::end(ClassWorld::kElementClasses));
  const ObjectClassFE element("BodyFilter_SolidFeatureFaces", classes);
  // Asked as a host asks: through the registry's pointer, by virtual call.
  FilterElement* asked = FilterElement::GetRegisteredFilter("BodyFilter_SolidFeatureFaces");
  if (asked == nullptr) {
    state.SkipWithError("the element is not registered");
    return;
  }
  RunQueries(state, world, [asked](ObjectTag tag) { return asked->IsObjectSupported(tag); });
}

void BM_IsObjectSupported_Baseline(benchmark::State& state) {
  const ClassWorld world;
  const std::set<int> classes(std::begin(ClassWorld::kElementClasses), std::end(ClassWorld::kElementClasses));
  RunQueries(state, world, [&classes](ObjectTag tag) { return BaselineSupported(classes, tag); });
}

BENCHMARK(BM_IsObjectSupported);
BENCHMARK(BM_IsObjectSupported_Baseline);

}  // namespace
