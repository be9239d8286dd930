// The process-wide state of the kernel platform: the loaded model and the
// records behind its tags. KernelModel.cpp fills and drops it; the object
// queries in ObjectModel.cpp only read it.
//
// The model keeps its parts and its assembly structure, never the flattened
// instances. The instances are numbered depth first through the assemblies;
// each assembly knows, per usage, how many instances and occurrence tags its
// earlier usages hold, so an instance index or an occurrence tag leads down
// from the roots to its usage in one binary search per level.
#ifndef KVR_KERNEL_MODELSTORE_H
#define KVR_KERNEL_MODELSTORE_H

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <TopLoc_Location.hxx>
#include <TopoDS_Shape.hxx>

#include <kvr/KernelModel.h>
#include <kvr/SystemServices.h>

namespace KVR::Kernel::detail {

// Tags are handed out in one rising run for the whole process: 1, 2, ... up
// to the largest ObjectTag. A model's tags are [base, base + its tag count).
inline constexpr std::uint64_t kTagSpaceEnd = std::uint64_t{1} << 32;

// One component of an assembly definition: a part or a sub-assembly it
// places, where, and under which name.
struct Usage {
  std::string name;                   // unescaped, unique among its assembly's usages
  TopLoc_Location location;           // in its assembly's coordinates
  std::uint64_t instancesBefore = 0;  // instances under the assembly's earlier usages
  std::uint64_t tagsBefore = 0;       // occurrence tags under them
  std::uint32_t target = 0;           // an index into Store::parts (isPart) or Store::assemblies
  bool isPart = false;
};

// An assembly definition, however often it is placed: its usages are
// Store::usages[firstUsage, firstUsage + usageCount). Assembly 0 is the
// model's roots, whose usages are the root assemblies (at no placement).
struct Assembly {
  std::uint32_t firstUsage = 0;
  std::uint32_t usageCount = 0;
  std::uint64_t instances = 0;        // instances under it, flattened
  std::uint64_t tags = 0;             // occurrence tags under it
  std::vector<std::uint32_t> byName;  // its usages, in the order of their names
};

struct Store {
  std::uint64_t nextTag = 1;  // the first tag never handed out; it only grows
  std::uint32_t base = 0;     // the current model's first tag (0: no model)
  std::vector<Part> parts;
  std::vector<std::vector<TopoDS_Shape>> partShapes;  // per part: its entities' shapes
  std::vector<OM::ObjectRecord> records;              // per part tag, by tag index; an occurrence has its
                                                      // prototype's
  std::vector<Assembly> assemblies;
  std::vector<Usage> usages;
  std::unordered_map<std::string, std::uint32_t> partByName;  // unescaped names
  std::uint64_t occurrenceTags = 0;                           // after the part tags

  // The number of tags of the model.
  std::uint64_t TagCount() const { return records.size() + occurrenceTags; }
};

Store& TheStore();

// The index of a tag of the current model, or -1.
inline std::int64_t IndexOf(ObjectTag tag) {
  const Store& store = TheStore();
  if (store.base == 0 || tag < store.base) return -1;
  const std::uint64_t index = tag - store.base;
  return index < store.TagCount() ? static_cast<std::int64_t>(index) : -1;
}

inline ObjectTag TagOf(std::uint32_t base, std::uint64_t index) { return base + static_cast<std::uint32_t>(index); }

// Where an instance or an occurrence is: the instance (its index, its part
// and the tag index of its own tag) and the entity (-1: the instance's own
// tag).
struct Placed {
  std::uint64_t instance = 0;
  std::uint32_t part = 0;
  std::uint64_t firstIndex = 0;
  std::int64_t entity = -1;
};

// Goes down the assemblies from the roots to the usage of a part that holds
// `offset`, counted in `key` (Usage::instancesBefore: an instance index;
// Usage::tagsBefore: a tag index less the part tags), which must be below the
// roots' total; `visit(usage)` is called for each usage on the way, root
// first.
template <class Visit>
Placed Descend(const Store& store, std::uint64_t Usage::*key, std::uint64_t offset, Visit&& visit) {
  Placed placed;
  placed.firstIndex = store.records.size();
  const Assembly* assembly = &store.assemblies[0];
  for (;;) {
    const Usage* usages = store.usages.data() + assembly->firstUsage;
    // The last usage that starts at or before `offset`; those before it that
    // start there too hold nothing.
    std::size_t lo = 0;
    std::size_t hi = assembly->usageCount;
    while (hi - lo > 1) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (usages[mid].*key <= offset) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
    const Usage& usage = usages[lo];
    visit(usage);
    offset -= usage.*key;
    placed.instance += usage.instancesBefore;
    placed.firstIndex += usage.tagsBefore;
    if (usage.isPart) {
      placed.part = usage.target;
      placed.entity = static_cast<std::int64_t>(offset) - 1;  // by instance index: -1
      return placed;
    }
    assembly = &store.assemblies[usage.target];
  }
}

// Where the occurrence of tag index `index` (at or past the part tags, below
// TagCount()) is.
inline Placed DescendToTag(const Store& store, std::uint64_t index) {
  return Descend(store, &Usage::tagsBefore, index - store.records.size(), [](const Usage&) {});
}

// The prototype's tag index of an occurrence's tag index, through a cache of
// the last instance met on this thread.
std::uint64_t PrototypeIndex(const Store& store, std::uint64_t index);

}  // namespace KVR::Kernel::detail

#endif  // KVR_KERNEL_MODELSTORE_H
