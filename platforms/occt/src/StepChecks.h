// The checks of a STEP file's entities after the kernel's reader parsed them
// and before its transfer turns them into shapes: what would make the
// transfer fault, recurse without bound or run on is refused here.
#ifndef KVR_KERNEL_STEPCHECKS_H
#define KVR_KERNEL_STEPCHECKS_H

#include <string>

#include <Standard_Handle.hxx>

class Interface_Graph;
class StepData_StepModel;

namespace KVR::Kernel::detail {

// The most assemblies on one path from a root of the product structure down
// to a part; the transfer's stack is sized for it (SafeRead.cpp).
constexpr int kMaxAssemblyLevels = 64;

// The longest chain of references from one entity through others. Real
// files reach 12 to 16 (a shape's representation down to a point); the
// kernel follows references by recursion.
constexpr int kMaxReferenceDepth = 1000;

// The largest magnitude of a point's coordinate or a direction's ratio. The
// kernel takes a number from half its Precision::Infinite() (2e100) on as
// infinite, and on infinite coordinates its shape healing never ends.
constexpr double kMaxCoordinate = 1e100;

// "" when the transfer may read `model`; otherwise what is wrong with it, as
// the end of a sentence that begins with the file's name:
// - an entity of the shapes or the product structure that the reader could
//   not parse (a reference of the wrong type, or missing): "its entity #18
//   cannot be read (the kernel's reader says: ...)". The transfer follows
//   such a reference without looking and faults. Only two kinds are let
//   through: presentation entities (styles, colours, layers, annotations),
//   which the loader does not read, and a shape representation whose only
//   fault is in its list of items, whose empty places the transfer skips;
// - a point coordinate or a direction ratio that is not finite or whose
//   magnitude is kMaxCoordinate or more: "its point #12 has a coordinate out
//   of range (-inf; ...)"; a point of no or more than 3 coordinates, a
//   direction of no or more than 3 ratios ("its point #12 has 4
//   coordinates, not 1 to 3"); a vertex, a placement in space or an axis
//   whose point or directions are not of 3 numbers, which the transfer reads
//   as 3 whatever they hold ("its vertex #43 is at a point of 2 coordinates,
//   not 3", "its placement #150 has a direction of 2 ratios, not 3");
// - an entity that refers to itself, directly or through others ("its entity
//   #172 refers to itself: #172 → #172"), or a chain of more than
//   kMaxReferenceDepth references ("its entities refer to one another more
//   than 1000 deep");
// - an assembly that uses itself through its usages (next assembly usage
//   occurrences and the other assembly component usages): "assembly "rod"
//   uses itself: rod → rod", the chain by the products' names;
// - a path of more than kMaxAssemblyLevels assemblies: "its assemblies nest
//   deeper than 64 levels".
// The walk takes time and memory linear in the entities and never recurses.
// `graph` is the model's graph of references.
std::string CheckReadModel(const Handle(StepData_StepModel) & model, const Interface_Graph& graph);

// Makes `text` valid UTF-8: each byte that does not belong to a valid
// sequence becomes U+FFFD, the rest is kept.
void RepairUtf8(std::string& text);

}  // namespace KVR::Kernel::detail

#endif  // KVR_KERNEL_STEPCHECKS_H
