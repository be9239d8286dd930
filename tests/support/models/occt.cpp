// The test model on the kernel platform. Its class tree is fixed, so each
// declared class gets a kernel class that stands in the same relations to
// the others (below exactly where the declared one is below), and a class
// with objects one whose entities a shape made here gives (a part, a solid,
// a sheet, a shell, a face or an edge of a kind, a vertex). Every object is
// an entity of a part of its own, made in memory, and an occurrence an
// entity of an instance of that part; the model is loaded once through
// KVR::Kernel::Model::LoadShapes. What the kernel cannot give (an
// occurrence without a prototype or of an occurrence, an object of a class
// the tree does not know, a tree deeper or wider than the kernel's) makes
// Build return false, saying which.
#include <kvr/KernelModel.h>

#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRep_Builder.hxx>
#include <TopoDS_Shell.hxx>
#include <gp_Ax2.hxx>
#include <gp_Ax3.hxx>
#include <gp_Circ.hxx>
#include <gp_Cone.hxx>
#include <gp_Cylinder.hxx>
#include <gp_Elips.hxx>
#include <gp_Pln.hxx>
#include <gp_Sphere.hxx>
#include <gp_Torus.hxx>

#include <string>
#include <utility>
#include <vector>

#include "../TestModel.h"

namespace varnok_test {
namespace {

namespace K = KVR::Kernel;

bool KernelBelow(int c, int ancestor) {
  for (int s = K::SuperClass(c); s != 0; s = K::SuperClass(s)) {
    if (s == ancestor) return true;
  }
  return false;
}

// A shape whose entities include one of class `c`; null for a class no
// shape made here gives.
TopoDS_Shape ShapeOfClass(int c) {
  switch (c) {
    case K::kPart:
    case K::kSolidBody:
    case K::kShell:
      return BRepPrimAPI_MakeBox(1.0, 1.0, 1.0).Solid();
    case K::kSheetBody: {
      BRep_Builder builder;
      TopoDS_Shell shell;
      builder.MakeShell(shell);
      builder.Add(shell, BRepBuilderAPI_MakeFace(gp_Pln(), 0.0, 1.0, 0.0, 1.0).Face());
      return shell;
    }
    case K::kPlanarFace:
      return BRepBuilderAPI_MakeFace(gp_Pln(), 0.0, 1.0, 0.0, 1.0).Face();
    case K::kCylindricalFace:
      return BRepBuilderAPI_MakeFace(gp_Cylinder(gp_Ax3(), 1.0), 0.0, 1.0, 0.0, 1.0).Face();
    case K::kConicalFace:
      return BRepBuilderAPI_MakeFace(gp_Cone(gp_Ax3(), 0.5, 1.0), 0.0, 1.0, 0.0, 1.0).Face();
    case K::kSphericalFace:
      return BRepBuilderAPI_MakeFace(gp_Sphere(gp_Ax3(), 1.0), 0.0, 1.0, 0.0, 1.0).Face();
    case K::kToroidalFace:
      return BRepBuilderAPI_MakeFace(gp_Torus(gp_Ax3(), 2.0, 1.0), 0.0, 1.0, 0.0, 1.0).Face();
    case K::kLinearEdge:
      return BRepBuilderAPI_MakeEdge(gp_Pnt(0.0, 0.0, 0.0), gp_Pnt(1.0, 0.0, 0.0)).Edge();
    case K::kCircularEdge:
      return BRepBuilderAPI_MakeEdge(gp_Circ(gp_Ax2(), 1.0)).Edge();
    case K::kEllipticalEdge:
      return BRepBuilderAPI_MakeEdge(gp_Elips(gp_Ax2(), 2.0, 1.0)).Edge();
    case K::kVertex:
      return BRepBuilderAPI_MakeVertex(gp_Pnt(0.0, 0.0, 0.0)).Vertex();
    default:
      return {};
  }
}

// The kernel classes, each declared class's place in them: `assigned`
// holds the kernel class of each declared class (0: not yet, or unknown).
class Embedding {
 public:
  Embedding(const TestModel::Declared& declared, std::vector<bool> hasObjects)
      : m_declared(declared), m_hasObjects(std::move(hasObjects)), m_assigned(declared.classes.size(), 0) {
    for (int c = 1; c < 100; ++c) {
      if (K::ClassName(c) != nullptr) m_kernel.push_back(c);
    }
  }

  bool Find() { return Assign(0); }
  int KernelClass(std::size_t d) const { return m_assigned[d]; }

 private:
  bool DeclaredBelow(std::size_t d, std::size_t ancestor) const {
    for (int p = m_declared.classes[d].parent; p != TestModel::kRoot;
         p = m_declared.classes[static_cast<std::size_t>(p)].parent) {
      if (static_cast<std::size_t>(p) == ancestor) return true;
    }
    return false;
  }

  bool Fits(std::size_t d, int k) const {
    if (m_hasObjects[d] && ShapeOfClass(k).IsNull()) return false;
    for (std::size_t e = 0; e < d; ++e) {
      const int ke = m_assigned[e];
      if (!m_declared.classes[e].known) continue;
      if (ke == k) return false;
      if (DeclaredBelow(d, e) != KernelBelow(k, ke) || DeclaredBelow(e, d) != KernelBelow(ke, k)) return false;
    }
    return true;
  }

  bool Assign(std::size_t d) {
    if (d == m_declared.classes.size()) return true;
    if (!m_declared.classes[d].known) return Assign(d + 1);
    for (const int k : m_kernel) {
      if (!Fits(d, k)) continue;
      m_assigned[d] = k;
      if (Assign(d + 1)) return true;
    }
    m_assigned[d] = 0;
    return false;
  }

  const TestModel::Declared& m_declared;
  std::vector<bool> m_hasObjects;
  std::vector<int> m_assigned;
  std::vector<int> m_kernel;
};

}  // namespace

bool BuildTestModel(const TestModel::Declared& declared, TestModel::Built& built, std::string& why) {
  K::Model::Close();
  std::vector<bool> hasObjects(declared.classes.size(), false);
  for (const TestModel::DeclaredTag& t : declared.tags) {
    if (t.occurrence) {
      const bool ofObject = t.of != TestModel::kNone && !declared.tags[static_cast<std::size_t>(t.of)].occurrence;
      if (!ofObject) {
        why = "the kernel platform's occurrences place a part's tag: none is without a prototype or of an occurrence";
        return false;
      }
      continue;
    }
    if (!declared.classes[static_cast<std::size_t>(t.of)].known) {
      why = "the kernel platform makes no object of a class its tree does not know";
      return false;
    }
    hasObjects[static_cast<std::size_t>(t.of)] = true;
  }
  Embedding embedding(declared, hasObjects);
  if (!embedding.Find()) {
    why =
        "the kernel platform's class tree (28 classes, one parent each, two levels) has no classes in the "
        "relations declared, with objects where they are declared";
    return false;
  }
  for (std::size_t d = 0; d < declared.classes.size(); ++d) {
    // A class the tree does not know keeps a number no kernel class has.
    built.classes.push_back(declared.classes[d].known ? embedding.KernelClass(d) : 1000 + declared.classes[d].number);
  }
  // One part per object; an instance of that part per occurrence.
  std::vector<K::PartShape> parts;
  std::vector<std::size_t> partOf(declared.tags.size(), 0);
  std::vector<std::size_t> placements;  // per instance: its part
  for (std::size_t t = 0; t < declared.tags.size(); ++t) {
    const TestModel::DeclaredTag& tag = declared.tags[t];
    if (!tag.occurrence) {
      partOf[t] = parts.size();
      parts.push_back({"object-" + std::to_string(t), ShapeOfClass(built.classes[static_cast<std::size_t>(tag.of)])});
    } else {
      placements.push_back(partOf[static_cast<std::size_t>(tag.of)]);
    }
  }
  const K::LoadResult loaded = K::Model::LoadShapes(parts, placements);
  if (!loaded.ok) {
    why = loaded.error;
    return false;
  }
  // Each object: its part's tag or its part's first entity of its class;
  // each occurrence: the same place in the next instance of its part.
  std::vector<const K::Part*> partByIndex(parts.size(), nullptr);
  const auto& modelParts = K::Model::Parts();
  for (std::size_t p = 0; p < parts.size(); ++p) {
    for (const K::Part& part : modelParts) {
      if (part.name == parts[p].name) partByIndex[p] = &part;
    }
    if (partByIndex[p] == nullptr) {
      why = "the kernel platform's model has no part " + parts[p].name;
      return false;
    }
  }
  std::vector<std::vector<K::Instance>> instancesOf(modelParts.size());
  for (const K::Instance& instance : K::Model::Instances()) instancesOf[instance.part].push_back(instance);
  std::vector<std::size_t> nextInstance(modelParts.size(), 0);
  std::vector<std::size_t> entityOf(declared.tags.size(), 0);  // 0: the part's tag, n: entity n - 1
  for (std::size_t t = 0; t < declared.tags.size(); ++t) {
    const TestModel::DeclaredTag& tag = declared.tags[t];
    if (!tag.occurrence) {
      const K::Part& part = *partByIndex[partOf[t]];
      const int c = built.classes[static_cast<std::size_t>(tag.of)];
      std::size_t entity = 0;
      if (c != K::kPart) {
        while (entity < part.entityCount && K::Model::ClassOf(part.EntityTag(entity)) != c) ++entity;
        if (entity == part.entityCount) {
          why = std::string("the kernel platform gave the shape made for class ") + K::ClassName(c) +
                " no entity of that class";
          return false;
        }
        ++entity;
      }
      entityOf[t] = entity;
      built.tags.push_back(entity == 0 ? part.tag : part.EntityTag(entity - 1));
    } else {
      const std::size_t prototype = static_cast<std::size_t>(tag.of);
      const std::size_t p = static_cast<std::size_t>(partByIndex[partOf[prototype]] - modelParts.data());
      const K::Instance& instance = instancesOf[p].at(nextInstance[p]++);
      entityOf[t] = entityOf[prototype];
      built.tags.push_back(entityOf[t] == 0 ? instance.tag : instance.EntityTag(entityOf[t] - 1));
    }
  }
  return true;
}

void ClearTestModel() { K::Model::Close(); }

}  // namespace varnok_test
