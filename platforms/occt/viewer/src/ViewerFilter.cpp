#include <kvr/ViewerFilter.h>

#include <varnok/SEL_PickView.h>

#include <AIS_ListOfInteractive.hxx>
#include <Select3D_SensitiveEntity.hxx>
#include <SelectMgr_Selection.hxx>
#include <SelectMgr_SensitiveEntity.hxx>
#include <StdSelect_BRepOwner.hxx>
#include <TopTools_IndexedMapOfShape.hxx>

#include <algorithm>
#include <exception>
#include <unordered_map>
#include <utility>

IMPLEMENT_STANDARD_RTTIEXT(KVR::Kernel::ViewerFilter, SelectMgr_Filter)

namespace KVR::Kernel {

namespace {

using KVR::SEL::PickView;

// What a presentation places: the part (an index into Parts()) and the tag
// of the placement, the instance's or, for a part no assembly places, the
// part's own.
struct Placement {
  std::size_t part = 0;
  ObjectTag tag = 0;
};

// The priority the owners of a whole shape (the kernel's mode 0) are given.
// Of a part that is one solid, the whole shape's owner and the solid's own
// owner have the same shape, and the kernel makes both with priority 4 and
// as no decomposition; the whole shape's is told apart by this priority,
// lower than every sub-shape's so that a detection prefers the sub-shapes.
constexpr Standard_Integer kWholePriority = 3;

// A presentation of the filter: the kernel's shape presentation, with its
// whole-shape owners marked.
class ModelShape : public AIS_Shape {
 public:
  explicit ModelShape(const TopoDS_Shape& shape) : AIS_Shape(shape) {}

  void ComputeSelection(const Handle(SelectMgr_Selection) & selection, const Standard_Integer mode) override {
    AIS_Shape::ComputeSelection(selection, mode);
    if (mode != 0) return;
    for (const Handle(SelectMgr_SensitiveEntity) & entity : selection->Entities()) {
      const Handle(SelectMgr_EntityOwner)& owner = entity->BaseSensitive()->OwnerId();
      if (!owner.IsNull()) owner->SetPriority(kWholePriority);
    }
  }

  DEFINE_STANDARD_RTTI_INLINE(ModelShape, AIS_Shape)
};

}  // namespace

struct ViewerFilter::Store {
  // The first tag of the model the filter was made over; 0 for none. Tags
  // are never handed out twice, so the model is still loaded exactly when
  // the loaded one starts with this tag.
  ObjectTag modelTag = 0;
  // Per part, its entities: map index i + 1 is entity i.
  std::vector<TopTools_IndexedMapOfShape> entities;
  std::vector<Handle(AIS_Shape)> presentations;
  std::vector<Placement> placed;  // per presentation, in the same order
  // Each presentation's index in `presentations`.
  std::unordered_map<const Standard_Transient*, std::size_t> indexOf;

  // The pick view the answers come from, and the change number it was
  // taken at.
  std::shared_ptr<const PickView> view;
  std::uint64_t viewChange = 0;
  bool hasView = false;

  bool ModelLoaded() const {
    const std::vector<Part>& parts = Model::Parts();
    return modelTag != 0 && !parts.empty() && parts.front().tag == modelTag;
  }

  // The owner's placement, or null for an owner of no presentation of ours.
  const Placement* PlacementOf(const SelectMgr_EntityOwner& owner) const {
    const Handle(SelectMgr_SelectableObject) object = owner.Selectable();
    const auto it = indexOf.find(object.get());
    return it == indexOf.end() ? nullptr : &placed[it->second];
  }

  // The index of the presentation placing `tag`'s instance (or part), or
  // presentations.size() for none. The presentations' tags rise with their
  // order, each followed by its part's entity tags.
  std::size_t PresentationIndex(ObjectTag tag) const {
    const auto after =
        std::upper_bound(placed.begin(), placed.end(), tag, [](ObjectTag t, const Placement& p) { return t < p.tag; });
    if (tag == 0 || after == placed.begin()) return presentations.size();
    const Placement& p = *(after - 1);
    const auto count = static_cast<ObjectTag>(entities[p.part].Extent());
    return tag <= p.tag + count ? static_cast<std::size_t>(after - 1 - placed.begin()) : presentations.size();
  }

  // The tag of a sub-shape owner of a placement; 0 when the shape is no
  // entity of the part.
  ObjectTag TagIn(const Placement& placement, const StdSelect_BRepOwner& owner) const {
    const TopoDS_Shape& shape = owner.Shape();
    if (shape.IsNull()) return 0;
    // The whole shape (the kernel's mode 0): the part's own tag, or its
    // instance's.
    if (owner.Priority() == kWholePriority && !owner.ComesFromDecomposition()) {
      return shape.IsSame(Model::Parts()[placement.part].shape) ? placement.tag : 0;
    }
    const int index = entities[placement.part].FindIndex(shape);
    return index == 0 ? 0 : placement.tag + static_cast<ObjectTag>(index);
  }
};

ViewerFilter::ViewerFilter() : m_store(std::make_unique<Store>()) {
  const std::vector<Part>& parts = Model::Parts();
  if (parts.empty()) return;
  m_store->modelTag = parts.front().tag;
  m_store->entities.resize(parts.size());
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const Part& part = parts[p];
    TopTools_IndexedMapOfShape& map = m_store->entities[p];
    map.ReSize(static_cast<int>(part.entityCount));
    for (std::size_t e = 0; e < part.entityCount; ++e) map.Add(Model::ShapeOf(part.EntityTag(e)));
  }
}

ViewerFilter::~ViewerFilter() = default;

Handle(ViewerFilter) ViewerFilter::Display(const Handle(AIS_InteractiveContext) & context, const ViewerModes& modes) {
  Handle(ViewerFilter) filter = new ViewerFilter();
  Store& store = *filter->m_store;
  const std::vector<Part>& parts = Model::Parts();
  const auto add = [&](std::size_t part, ObjectTag tag, const TopLoc_Location& location) {
    Handle(AIS_Shape) shape = new ModelShape(parts[part].shape);
    if (!location.IsIdentity()) shape->SetLocalTransformation(location.Transformation());
    store.indexOf.emplace(shape.get(), store.presentations.size());
    store.presentations.push_back(shape);
    store.placed.push_back(Placement{part, tag});
  };
  const InstanceList instances = Model::Instances();
  if (instances.empty()) {
    for (std::size_t p = 0; p < parts.size(); ++p) add(p, parts[p].tag, TopLoc_Location());
  } else {
    store.presentations.reserve(instances.size());
    store.placed.reserve(instances.size());
    for (const Instance& instance : instances) add(instance.part, instance.tag, instance.location);
  }

  context->AddFilter(filter);
  const struct {
    bool on;
    TopAbs_ShapeEnum type;
  } wanted[] = {{modes.wholeShape, TopAbs_SHAPE}, {modes.solids, TopAbs_SOLID}, {modes.shells, TopAbs_SHELL},
                {modes.faces, TopAbs_FACE},       {modes.edges, TopAbs_EDGE},   {modes.vertices, TopAbs_VERTEX}};
  for (const Handle(AIS_Shape) & shape : store.presentations) {
    // Displayed selectable (a presentation displayed with no selection mode
    // is left out of picking even once modes are activated), then with the
    // modes asked for.
    context->Display(shape, AIS_Shaded, 0, Standard_False);
    context->Deactivate(shape);
    for (const auto& mode : wanted) {
      // Multiple: Activate would drop the whole shape's mode when a
      // sub-shape mode comes after it.
      if (mode.on) {
        context->SetSelectionModeActive(shape, AIS_Shape::SelectionMode(mode.type), Standard_True,
                                        AIS_SelectionModesConcurrency_Multiple);
      }
    }
  }
  return filter;
}

void ViewerFilter::Erase(const Handle(AIS_InteractiveContext) & context) {
  for (const Handle(AIS_Shape) & shape : m_store->presentations) context->Remove(shape, Standard_False);
  context->RemoveFilter(this);
}

bool ViewerFilter::ModelLoaded() const { return m_store->ModelLoaded(); }

bool ViewerFilter::IsModelOwner(const Handle(SelectMgr_EntityOwner) & owner) const {
  return !owner.IsNull() && m_store->PlacementOf(*owner) != nullptr;
}

ObjectTag ViewerFilter::TagOf(const Handle(SelectMgr_EntityOwner) & owner) const {
  if (owner.IsNull()) return 0;
  const Placement* placement = m_store->PlacementOf(*owner);
  const auto* brep = dynamic_cast<const StdSelect_BRepOwner*>(owner.get());
  if (placement == nullptr || brep == nullptr || !m_store->ModelLoaded()) return 0;
  return m_store->TagIn(*placement, *brep);
}

Standard_Boolean ViewerFilter::IsOk(const Handle(SelectMgr_EntityOwner) & owner) const {
  if (owner.IsNull()) return m_foreignAnswer;
  const Placement* placement = m_store->PlacementOf(*owner);
  if (placement == nullptr) return m_foreignAnswer;
  const auto* brep = dynamic_cast<const StdSelect_BRepOwner*>(owner.get());
  if (brep == nullptr) return m_foreignAnswer;
  if (!m_store->ModelLoaded()) return Standard_False;
  const ObjectTag tag = m_store->TagIn(*placement, *brep);
  if (tag == 0) return Standard_False;
  try {
    Store& store = *m_store;
    const std::uint64_t change = PickView::GetChangeNumber();
    if (!store.hasView || change != store.viewChange) {
      store.view = PickView::Current();
      store.viewChange = change;
      store.hasView = true;
      ++m_rebuilds;
    }
    // The view is held here: the host's elements it may ask can change the
    // library, or drop this filter.
    const std::shared_ptr<const PickView> view = store.view;
    return view->Check(tag).verdict == PickView::Verdict::Accepted;
  } catch (...) {
    ++m_errors;
    return Standard_False;
  }
}

Standard_Boolean ViewerFilter::ActsOn(const TopAbs_ShapeEnum type) const {
  switch (type) {
    case TopAbs_COMPOUND:
    case TopAbs_SOLID:
    case TopAbs_SHELL:
    case TopAbs_FACE:
    case TopAbs_EDGE:
    case TopAbs_VERTEX:
    case TopAbs_SHAPE:
      return Standard_True;
    default:
      return Standard_False;
  }
}

ObjectTag ViewerFilter::DetectedTag(const Handle(AIS_InteractiveContext) & context) const {
  return context->HasDetected() ? TagOf(context->DetectedOwner()) : 0;
}

std::vector<ObjectTag> ViewerFilter::SelectedTags(const Handle(AIS_InteractiveContext) & context) const {
  std::vector<ObjectTag> tags;
  for (context->InitSelected(); context->MoreSelected(); context->NextSelected()) {
    const ObjectTag tag = TagOf(context->SelectedOwner());
    if (tag != 0) tags.push_back(tag);
  }
  return tags;
}

Handle(AIS_Shape) ViewerFilter::PresentationOf(ObjectTag tag) const {
  if (!m_store->ModelLoaded()) return Handle(AIS_Shape)();
  const std::size_t index = m_store->PresentationIndex(tag);
  return index < m_store->presentations.size() ? m_store->presentations[index] : Handle(AIS_Shape)();
}

Handle(SelectMgr_EntityOwner) ViewerFilter::OwnerOf(ObjectTag tag) const {
  if (!m_store->ModelLoaded()) return Handle(SelectMgr_EntityOwner)();
  const std::size_t index = m_store->PresentationIndex(tag);
  if (index >= m_store->presentations.size()) return Handle(SelectMgr_EntityOwner)();
  const Handle(AIS_Shape)& shape = m_store->presentations[index];
  const Placement& placement = m_store->placed[index];
  // The instance's (or part's) own tag is the whole shape's, mode 0; an
  // entity's owners are in the mode of its kind.
  const Standard_Integer mode =
      tag == placement.tag
          ? 0
          : AIS_Shape::SelectionMode(
                m_store->entities[placement.part].FindKey(static_cast<int>(tag - placement.tag)).ShapeType());
  // Display computes the whole shape's mode and deactivates it: only an
  // active mode's owners are the ones a detection finds.
  const Handle(SelectMgr_Selection)& selection = shape->Selection(mode);
  if (selection.IsNull() || selection->GetSelectionState() != SelectMgr_SOS_Activated) {
    return Handle(SelectMgr_EntityOwner)();
  }
  for (const Handle(SelectMgr_SensitiveEntity) & entity : selection->Entities()) {
    const Handle(SelectMgr_EntityOwner)& owner = entity->BaseSensitive()->OwnerId();
    const auto* brep = dynamic_cast<const StdSelect_BRepOwner*>(owner.get());
    if (brep != nullptr && m_store->TagIn(placement, *brep) == tag) return owner;
  }
  return Handle(SelectMgr_EntityOwner)();
}

const std::vector<Handle(AIS_Shape)>& ViewerFilter::Presentations() const { return m_store->presentations; }

}  // namespace KVR::Kernel
