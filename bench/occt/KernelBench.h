// What the kernel platform's benchmarks share: the real assembly they read,
// the kinds of the box selection with the kernel's own filters of them, the
// check that an earlier case left nothing registered, and the kernel's
// messages kept off the benchmark's output.
#ifndef VARNOK_BENCH_KERNELBENCH_H
#define VARNOK_BENCH_KERNELBENCH_H

#include <benchmark/benchmark.h>
#include <kvr/KernelModel.h>
#include <varnok/varnok.h>

#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_PrinterOStream.hxx>
#include <SelectMgr_OrFilter.hxx>
#include <StdSelect_EdgeFilter.hxx>
#include <StdSelect_FaceFilter.hxx>

#include <vector>

namespace varnok_bench {

// The real assembly of the tests' data, tests/support/data/as1-oc-214.stp
// (5 parts placed 18 times through nested sub-assemblies, B-spline faces
// among them).
inline constexpr const char* kRealAssembly = VARNOK_BENCH_STEP;

// What the box selections accept: the face kinds and the edge kinds that
// the kernel's face and edge filters can tell apart.
inline const std::vector<int> kBoxKinds = {
    KVR::Kernel::kPlanarFace,   KVR::Kernel::kCylindricalFace, KVR::Kernel::kConicalFace, KVR::Kernel::kSphericalFace,
    KVR::Kernel::kToroidalFace, KVR::Kernel::kRevolutionFace,  KVR::Kernel::kLinearEdge,  KVR::Kernel::kCircularEdge};

// The same kinds as the kernel's own selection filters: any face filter or
// edge filter of them lets an owner through. Those filters refuse every
// other shape type themselves, so no shape type filter is needed.
inline Handle(SelectMgr_OrFilter) KernelBoxFilter() {
  Handle(SelectMgr_OrFilter) filter = new SelectMgr_OrFilter();
  for (StdSelect_TypeOfFace kind :
       {StdSelect_Plane, StdSelect_Cylinder, StdSelect_Cone, StdSelect_Sphere, StdSelect_Torus, StdSelect_Revol}) {
    filter->Add(new StdSelect_FaceFilter(kind));
  }
  for (StdSelect_TypeOfEdge kind : {StdSelect_Line, StdSelect_Circle}) filter->Add(new StdSelect_EdgeFilter(kind));
  return filter;
}

// True when no element or item is registered and none enabled; otherwise
// false, with the case skipped.
inline bool RegistriesEmpty(benchmark::State& state) {
  if (KVR::SEL::FilterElement::GetRegisteredIdList()->empty() &&
      KVR::SEL::FilterItem::GetRegisteredItemList()->empty() && KVR::SEL::FilterItem::GetEnabledItemList()->empty()) {
    return true;
  }
  state.SkipWithError("an earlier case left elements or items registered");
  return false;
}

// The kernel's messages go to standard output, where the benchmark writes
// its results; they are dropped.
inline void SilenceKernel() { Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_PrinterOStream)); }

}  // namespace varnok_bench

#endif  // VARNOK_BENCH_KERNELBENCH_H
