// The library's verdicts in the kernel's interactive context: a selection
// filter over the loaded model, and the few calls that display the model in a
// context and read tags back out of a detection or a selection.
//
// A host on the kernel's visualization writes:
//
//   Handle(KVR::Kernel::ViewerFilter) filter = KVR::Kernel::ViewerFilter::Display(context);
//   context->MoveTo(x, y, view, Standard_True);            // hover: only what the switches let through
//   ObjectTag hovered = filter->TagOf(context->DetectedOwner());
//   std::vector<ObjectTag> picked = filter->SelectedTags(context);
//
// What the filter asks. IsOk(owner) finds the owner's tag and answers whether
// the current pick view (KVR::SEL::PickView::Current()) accepts it. The view
// is kept in the filter and rebuilt only when the library's change number has
// moved, so a switch flipped between two detections changes the second one
// with nothing to refresh; no PickCheck is made per owner.
//
// How an owner becomes a tag, in constant time and with nothing stored per
// owner or per placed entity: the filter keeps, for each part, the part's
// entities in a map from sub-shape (shape and location, as the model counts
// them) to entity index, and for each presentation it displayed the tag of
// what it places (the instance, or the part when no assembly places it). An
// owner's presentation (owner->Selectable()) is looked up in a hash of the
// presentations, its sub-shape in its part's map, and the tag is the
// presentation's tag + 1 + the entity index; the whole shape of a
// presentation (the kernel's mode 0) is the instance's (or part's) own tag.
// Of a part that is one solid, the whole shape's owner and the solid's have
// the same shape; the filter's presentations give the whole shape's owners
// priority 3, below every sub-shape's, which tells them apart. The owner's shape is in
// the part's coordinates: a presentation is placed by its local
// transformation, so only the presentation tells the instances apart. Memory:
// one map node per entity of each part (about 64 bytes with its bucket
// slots), and a placement and a hash entry per presentation; none per owner.
//
// Owners not in the model: an owner of a presentation the filter did not
// display (a host's own shape, a grid, a trihedron), or one that is no
// sub-shape owner, is accepted by default: the library does not judge what it
// does not know, and the host's own filters decide about it. SetForeignAnswer
// changes that answer. An owner of one of the filter's presentations whose
// sub-shape is not an entity of its part (a wire or compound mode) has no tag
// and is refused.
//
// A filter answers only for the model it was made over: after Close or
// another Load, TagOf answers 0 for every owner of its presentations and IsOk
// refuses them (the platform's tags never answer again; the filter never
// hands out an old one).
//
// Host code: the pick view may ask a host's own filter elements. IsOk catches
// whatever the view throws and refuses the owner, since an exception must not
// unwind through the kernel's selection; the answer is then recorded in
// LastErrorCount(). Used from the host's thread only, as the context is.
#ifndef KVR_VIEWERFILTER_H
#define KVR_VIEWERFILTER_H

#include <kvr/KernelModel.h>
#include <kvr/ViewerExport.h>

#include <AIS_InteractiveContext.hxx>
#include <AIS_Shape.hxx>
#include <SelectMgr_EntityOwner.hxx>
#include <SelectMgr_Filter.hxx>
#include <Standard_Type.hxx>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace KVR::Kernel {

// The selection modes Display activates on each presentation. Solids, faces,
// edges and vertices by default: every switch of those kinds then works at
// once, with the filter deciding, and no mode is activated or dropped when a
// switch flips (activating a mode computes the kernel's sensitive entities,
// which is far slower than a detection). Shells and the whole part or instance
// need their own modes (the kernel's modes for a shell and for the whole
// shape); they are off by default because a whole-shape owner covers the same
// pixels as its faces.
struct ViewerModes {
  bool wholeShape = false;
  bool solids = true;
  bool shells = false;
  bool faces = true;
  bool edges = true;
  bool vertices = true;
};

class KVR_VIEWER_API ViewerFilter : public SelectMgr_Filter {
 public:
  // A filter over the model loaded now, with no presentations yet; a filter
  // with no model answers no tag.
  ViewerFilter();
  ~ViewerFilter() override;
  ViewerFilter(const ViewerFilter&) = delete;
  ViewerFilter& operator=(const ViewerFilter&) = delete;

  // Displays the loaded model in `context` (each placed instance, or each part
  // that no assembly places, as an AIS_Shape placed by its local
  // transformation), activates `modes` on every presentation, adds the filter
  // to the context's filters and returns it. Nothing is redrawn: the host
  // calls UpdateCurrentViewer or its view's Redraw. With no model loaded the
  // filter has no presentations.
  static Handle(ViewerFilter) Display(const Handle(AIS_InteractiveContext) & context, const ViewerModes& modes = {});

  // Removes the filter's presentations and the filter itself from `context`.
  void Erase(const Handle(AIS_InteractiveContext) & context);

  // Whether the current pick view accepts the owner's tag; for an owner not in
  // the model, the foreign answer (see above).
  Standard_Boolean IsOk(const Handle(SelectMgr_EntityOwner) & owner) const override;

  // True for the shape types that have tags: solids, shells, faces, edges,
  // vertices, and the compound of a whole shape.
  Standard_Boolean ActsOn(const TopAbs_ShapeEnum type) const override;

  // The tag of an owner: an entity (or its occurrence), or the part (or
  // instance) for the whole shape; 0 for a null owner, one not in the model,
  // and every owner once the filter's model is gone.
  ObjectTag TagOf(const Handle(SelectMgr_EntityOwner) & owner) const;

  // Whether the owner belongs to one of the filter's presentations.
  bool IsModelOwner(const Handle(SelectMgr_EntityOwner) & owner) const;

  // The tag of the context's detected owner (the last MoveTo); 0 when none or
  // not in the model.
  ObjectTag DetectedTag(const Handle(AIS_InteractiveContext) & context) const;

  // The tags of the context's selected owners, in the context's order, those
  // not in the model left out.
  std::vector<ObjectTag> SelectedTags(const Handle(AIS_InteractiveContext) & context) const;

  // The presentation placing `tag`'s instance (or part), the one its owners
  // belong to; null for a tag of no presentation of this filter.
  Handle(AIS_Shape) PresentationOf(ObjectTag tag) const;

  // The owner of `tag` among its presentation's owners, for a host that
  // shows one of its own rows in the view (highlights or selects it): the
  // owner of the entity's sub-shape in the selection mode of its kind (the
  // whole shape's mode for an instance's or part's own tag). Null for a tag of
  // no presentation of this filter, and when that mode is not active on the
  // presentation (no detection finds its owners). Linear in the owners of that mode
  // of the one presentation; nothing is kept per owner.
  Handle(SelectMgr_EntityOwner) OwnerOf(ObjectTag tag) const;

  // The presentations in the order of Instances() (or of Parts() for a model
  // without instances).
  const std::vector<Handle(AIS_Shape)>& Presentations() const;

  // The answer for owners not in the model; true unless changed.
  void SetForeignAnswer(bool accept) { m_foreignAnswer = accept; }
  bool ForeignAnswer() const { return m_foreignAnswer; }

  // Whether the model the filter was made over is still the loaded one.
  bool ModelLoaded() const;

  // How many times IsOk refused an owner because the pick view threw.
  std::uint64_t LastErrorCount() const { return m_errors; }

  // How many times the filter has rebuilt its pick view (once per change of
  // the library that it saw).
  std::uint64_t ViewRebuildCount() const { return m_rebuilds; }

  DEFINE_STANDARD_RTTIEXT(ViewerFilter, SelectMgr_Filter)

 private:
  struct Store;
  std::unique_ptr<Store> m_store;
  bool m_foreignAnswer = true;
  mutable std::uint64_t m_errors = 0;
  mutable std::uint64_t m_rebuilds = 0;
};

DEFINE_STANDARD_HANDLE(ViewerFilter, SelectMgr_Filter)

}  // namespace KVR::Kernel

#endif  // KVR_VIEWERFILTER_H
