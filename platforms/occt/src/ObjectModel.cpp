// The class tree of B-rep kinds, shape classification and the object queries
// of the contract over the loaded model.
#include <array>
#include <cstdint>
#include <string_view>

#include <BRepAdaptor_Curve.hxx>
#include <BRep_Tool.hxx>
#include <GeomAdaptor_Curve.hxx>
#include <GeomAdaptor_Surface.hxx>
#include <Geom_Curve.hxx>
#include <Geom_Surface.hxx>
#include <Standard_Failure.hxx>
#include <TopoDS.hxx>

#include <kvr/KernelModel.h>
#include <kvr/SystemServices.h>

#include "ModelStore.h"

namespace KVR::Kernel {
namespace {

constexpr int kClassLimit = kVertex + 1;

struct ClassInfo {
  int number;
  int super;
  const char* name;
};

constexpr ClassInfo kClasses[] = {
    {kPart, 0, "part"},
    {kBody, 0, "body"},
    {kSolidBody, kBody, "solid-body"},
    {kSheetBody, kBody, "sheet-body"},
    {kShell, 0, "shell"},
    {kFace, 0, "face"},
    {kPlanarFace, kFace, "planar-face"},
    {kCylindricalFace, kFace, "cylindrical-face"},
    {kConicalFace, kFace, "conical-face"},
    {kSphericalFace, kFace, "spherical-face"},
    {kToroidalFace, kFace, "toroidal-face"},
    {kBSplineFace, kFace, "bspline-face"},
    {kBezierFace, kFace, "bezier-face"},
    {kRevolutionFace, kFace, "revolution-face"},
    {kExtrusionFace, kFace, "extrusion-face"},
    {kOffsetFace, kFace, "offset-face"},
    {kOtherFace, kFace, "other-face"},
    {kEdge, 0, "edge"},
    {kLinearEdge, kEdge, "linear-edge"},
    {kCircularEdge, kEdge, "circular-edge"},
    {kEllipticalEdge, kEdge, "elliptical-edge"},
    {kHyperbolicEdge, kEdge, "hyperbolic-edge"},
    {kParabolicEdge, kEdge, "parabolic-edge"},
    {kBSplineEdge, kEdge, "bspline-edge"},
    {kBezierEdge, kEdge, "bezier-edge"},
    {kOffsetEdge, kEdge, "offset-edge"},
    {kOtherEdge, kEdge, "other-edge"},
    {kDegeneratedEdge, kEdge, "degenerated-edge"},
    {kVertex, 0, "vertex"},
};

// Per class number: its entry in kClasses (or -1) and the bit set of its
// ancestors, so that IsSubClass is one shift.
struct Tree {
  std::array<int, kClassLimit> entry{};
  std::array<std::uint64_t, kClassLimit> ancestors{};

  constexpr Tree() {
    for (int& e : entry) e = -1;
    for (std::size_t i = 0; i < sizeof kClasses / sizeof kClasses[0]; ++i) {
      entry[Index(kClasses[i].number)] = static_cast<int>(i);
    }
    for (const ClassInfo& c : kClasses) {
      for (int s = c.super; s != 0; s = Info(s).super) ancestors[Index(c.number)] |= std::uint64_t{1} << s;
    }
  }
  static constexpr std::size_t Index(int objectClass) { return static_cast<std::size_t>(objectClass); }
  constexpr const ClassInfo& Info(int objectClass) const {
    return kClasses[static_cast<std::size_t>(entry[Index(objectClass)])];
  }
  constexpr bool IsClass(int objectClass) const {
    return objectClass > 0 && objectClass < kClassLimit && entry[Index(objectClass)] >= 0;
  }
};

constexpr Tree kTree;
static_assert(kClassLimit <= 64, "the ancestor sets are 64-bit");

int FaceClass(const TopoDS_Face& face) {
  TopLoc_Location location;
  const Handle(Geom_Surface)& surface = BRep_Tool::Surface(face, location);
  if (surface.IsNull()) return kOtherFace;
  switch (GeomAdaptor_Surface(surface).GetType()) {
    case GeomAbs_Plane:
      return kPlanarFace;
    case GeomAbs_Cylinder:
      return kCylindricalFace;
    case GeomAbs_Cone:
      return kConicalFace;
    case GeomAbs_Sphere:
      return kSphericalFace;
    case GeomAbs_Torus:
      return kToroidalFace;
    case GeomAbs_BezierSurface:
      return kBezierFace;
    case GeomAbs_BSplineSurface:
      return kBSplineFace;
    case GeomAbs_SurfaceOfRevolution:
      return kRevolutionFace;
    case GeomAbs_SurfaceOfExtrusion:
      return kExtrusionFace;
    case GeomAbs_OffsetSurface:
      return kOffsetFace;
    case GeomAbs_OtherSurface:
      break;
  }
  return kOtherFace;
}

int CurveClass(GeomAbs_CurveType type) {
  switch (type) {
    case GeomAbs_Line:
      return kLinearEdge;
    case GeomAbs_Circle:
      return kCircularEdge;
    case GeomAbs_Ellipse:
      return kEllipticalEdge;
    case GeomAbs_Hyperbola:
      return kHyperbolicEdge;
    case GeomAbs_Parabola:
      return kParabolicEdge;
    case GeomAbs_BezierCurve:
      return kBezierEdge;
    case GeomAbs_BSplineCurve:
      return kBSplineEdge;
    case GeomAbs_OffsetCurve:
      return kOffsetEdge;
    case GeomAbs_OtherCurve:
      break;
  }
  return kOtherEdge;
}

// An edge's kind is that of its 3D curve. A degenerated edge has none and
// is a kind of its own; another edge without one (known only on its faces)
// takes the kind that the kernel's edge adaptor gives its curve on a surface.
int EdgeClass(const TopoDS_Edge& edge) {
  if (BRep_Tool::Degenerated(edge)) return kDegeneratedEdge;
  TopLoc_Location location;
  Standard_Real first = 0;
  Standard_Real last = 0;
  const Handle(Geom_Curve)& curve = BRep_Tool::Curve(edge, location, first, last);
  if (!curve.IsNull()) return CurveClass(GeomAdaptor_Curve(curve).GetType());
  try {
    return CurveClass(BRepAdaptor_Curve(edge).GetType());
  } catch (const Standard_Failure&) {
    return kOtherEdge;
  }
}

}  // namespace

const char* ClassName(int objectClass) { return kTree.IsClass(objectClass) ? kTree.Info(objectClass).name : nullptr; }

int ClassByName(std::string_view name) {
  for (const ClassInfo& c : kClasses) {
    if (name == c.name) return c.number;
  }
  return 0;
}

int SuperClass(int objectClass) { return kTree.IsClass(objectClass) ? kTree.Info(objectClass).super : 0; }

int ClassifyShape(const TopoDS_Shape& shape, bool freeShell) {
  if (shape.IsNull()) return 0;
  switch (shape.ShapeType()) {
    case TopAbs_SOLID:
      return kSolidBody;
    case TopAbs_SHELL:
      return freeShell ? kSheetBody : kShell;
    case TopAbs_FACE:
      return FaceClass(TopoDS::Face(shape));
    case TopAbs_EDGE:
      return EdgeClass(TopoDS::Edge(shape));
    case TopAbs_VERTEX:
      return kVertex;
    default:
      return 0;
  }
}

}  // namespace KVR::Kernel

namespace KVR::OM {

bool IsSubClass(int objectClass, int superClass) {
  using Kernel::kClassLimit;
  if (objectClass <= 0 || objectClass >= kClassLimit || superClass <= 0 || superClass >= kClassLimit) return false;
  return (Kernel::kTree.ancestors[Kernel::Tree::Index(objectClass)] >> superClass) & 1U;
}

}  // namespace KVR::OM

namespace KVR::Kernel::detail {

// Occurrences are asked about in runs of one instance's tags (a box over a
// placed part, a pick of its faces), so each thread keeps the tags of the
// last instance it went down to. A model's base tag is never any other
// model's, which makes it the cache's key.
std::uint64_t PrototypeIndex(const Store& store, std::uint64_t index) {
  struct Last {
    std::uint32_t base = 0;
    std::uint64_t first = 0;  // the instance's tag indexes [first, end)
    std::uint64_t end = 0;
    std::uint64_t prototype = 0;  // the tag index of its part's tag
  };
  thread_local Last last;
  if (last.base != store.base || index < last.first || index >= last.end) {
    const Placed placed = DescendToTag(store, index);
    const Part& part = store.parts[placed.part];
    last = {store.base, placed.firstIndex, placed.firstIndex + 1 + part.entityCount, part.tag - store.base};
  }
  return last.prototype + (index - last.first);
}

}  // namespace KVR::Kernel::detail

// An occurrence's record is its prototype's: the records are the parts'.
void* TAG_ask_pointer_of_tag(ObjectTag tag) {
  const std::int64_t found = KVR::Kernel::detail::IndexOf(tag);
  if (found < 0) return nullptr;
  KVR::Kernel::detail::Store& store = KVR::Kernel::detail::TheStore();
  auto index = static_cast<std::uint64_t>(found);
  if (index >= store.records.size()) index = KVR::Kernel::detail::PrototypeIndex(store, index);
  return &store.records[static_cast<std::size_t>(index)];
}

bool OCC_is_occurrence(ObjectTag tag) {
  const std::int64_t found = KVR::Kernel::detail::IndexOf(tag);
  return found >= 0 && static_cast<std::uint64_t>(found) >= KVR::Kernel::detail::TheStore().records.size();
}

ObjectTag OCC_ask_prototype_of_occ(ObjectTag occurrence) {
  if (!OCC_is_occurrence(occurrence)) return 0;
  const KVR::Kernel::detail::Store& store = KVR::Kernel::detail::TheStore();
  return KVR::Kernel::detail::TagOf(store.base, KVR::Kernel::detail::PrototypeIndex(store, occurrence - store.base));
}
