// The process-wide state of the kernel platform: the loaded model and the
// records behind its tags. KernelModel.cpp fills and drops it; the object
// queries in ObjectModel.cpp only read it.
#ifndef KVR_KERNEL_MODELSTORE_H
#define KVR_KERNEL_MODELSTORE_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <TopoDS_Shape.hxx>

#include <kvr/KernelModel.h>
#include <kvr/SystemServices.h>

namespace KVR::Kernel::detail {

// Tags are handed out in one rising run for the whole process: 1, 2, ... up
// to the largest ObjectTag. A model's tags are [base, base + its tag count).
inline constexpr std::uint64_t kTagSpaceEnd = std::uint64_t{1} << 32;

// Where a record's object is: a part (owner < parts.size()) or an instance
// (owner - parts.size()), as a whole (entity -1) or one of its entities.
struct Place {
  std::uint32_t owner;
  std::int32_t entity;
};

struct Store {
  std::uint64_t nextTag = 1;  // the first tag never handed out; it only grows
  std::uint32_t base = 0;     // the current model's first tag (0: no model)
  std::vector<Part> parts;
  std::vector<Instance> instances;
  std::vector<std::vector<TopoDS_Shape>> partShapes;      // per part: its entities' shapes
  std::vector<std::vector<TopoDS_Shape>> instanceShapes;  // per instance: the whole, then its entities, placed
  std::vector<OM::ObjectRecord> records;                  // by tag index
  std::vector<Place> places;                              // by tag index
  std::unordered_map<std::string, std::uint32_t> byName;  // part names and instance paths -> owner
};

Store& TheStore();

// The index of a tag of the current model, or -1.
inline std::int64_t IndexOf(ObjectTag tag) {
  const Store& store = TheStore();
  if (store.base == 0 || tag < store.base) return -1;
  const std::uint32_t index = tag - store.base;
  return index < store.records.size() ? static_cast<std::int64_t>(index) : -1;
}

inline ObjectTag TagOf(std::uint32_t base, std::size_t index) { return base + static_cast<std::uint32_t>(index); }

}  // namespace KVR::Kernel::detail

#endif  // KVR_KERNEL_MODELSTORE_H
