// The loaded STEP model (<kvr/KernelModel.h>) in the demo's scenario
// language, for varnok-step and the kernel tree's varnok-panel: the model as
// a fixed demo::Model, the default filter panel as scenario lines, and the
// model's summary.
#ifndef VARNOK_STEP_MODEL_H
#define VARNOK_STEP_MODEL_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <scenario/Model.h>

namespace step {

// Removes the printers of the kernel's default messenger, so that its reports
// (the reader's and the transfer's) stay off the program's output: the
// programs say what matters of them themselves, from the load's error and
// warnings. A program calls it once, before its first load; the platform
// never touches the messenger, which is the host's.
void SilenceKernelMessages();

// The model loaded now, as a scenario sees it: a fixed model whose classes
// are the kernel's class tree (ClassName's names). Objects() holds, in
// order, each part's tag and its entities' tags, then each instance's tag
// and its entities' occurrences: every tag that answers. It is taken when the
// StepModel is made; make it after Load and drop it before the next Load or
// Close.
//
// Names. A part or an instance is named as Model::NameOf names it ("nut",
// "as1/plate"); an entity by its owner's name, a '/', its kind and its number
// among the owner's entities of that kind, from 1:
//
//   entity name = owner "/" kind " " number
//   kind        = "solid" | "sheet" | "shell" | "face" | "edge" | "vertex"
//
// so "nut/face 7" is the seventh face of the part nut and "as1/plate/edge 12"
// the twelfth edge of the instance as1/plate (a face of any surface kind is a
// face, a solid body a solid, a sheet body a sheet). Should that name be the
// NameOf name of another tag (an instance "face 7" under an assembly nut),
// the entity keeps its NameOf name ("nut:7"), so that every name leads back
// to its tag. FindObject takes these names and every NameOf name
// (the entity index form "nut:7" included): a NameOf name first, then an
// entity name. The numbers within a kind are counted once per part, when a
// name of its entities is first made or read: memory in proportion to the
// part's entities.
class StepModel : public demo::Model {
 public:
  StepModel();
  bool TakesDeclarations() const override { return false; }
  int FindClass(std::string_view name) const override;
  std::string ClassName(int number) const override;
  ObjectTag FindObject(std::string_view name) const override;
  std::string ObjectName(ObjectTag tag) const override;
  const std::vector<ObjectTag>& Objects() const override { return m_objects; }

 private:
  // Per part (by index in Model::Parts()), each entity's kind and number
  // within it, and per kind the entity indexes in order.
  struct PartKinds {
    std::vector<unsigned char> kind;
    std::vector<std::uint32_t> number;  // from 1
    std::vector<std::vector<std::uint32_t>> byKind;
  };
  const PartKinds& KindsOf(std::size_t part) const;
  // The part whose tag or entity's tag `prototype` is, or Parts().size().
  std::size_t PartOf(ObjectTag prototype) const;

  std::vector<ObjectTag> m_objects;
  mutable std::vector<std::unique_ptr<PartKinds>> m_kinds;
};

// The default filter panel, as scenario lines to read before a scenario (the
// reader's prelude): elements for the bodies, each face and edge kind, the
// vertices and whole parts, groups of the curved faces, the free-form faces
// and edges and the conic edges, and the items
//   filter "Selection filter"
//     parts "Whole parts"
//     bodies "Bodies": solid, sheet, shell
//     faces "Faces": planar, curved, freeform, revolution, extrusion, offset-face, other-face
//     edges "Edges": linear, circular, conic, freeform-edge, offset-edge, other-edge
//     vertices "Vertices"
// with nothing switched on (a new item is on: the lines end by switching
// every item off), and the panel's lines.
extern const char* const kDefaultPanel;

// The scenario varnok-step plays without one: a box with the faces on, then
// picks of the first part and instance and their first entities and a box
// with the curved faces and the edges on.
std::string BuiltInScenario();

// Writes the model: a line of its counts, `source` and `note`, then its parts
// (with their entity counts), its instances (the path and the part placed),
// at most `listed` of each, and the number of tags of each class among the
// parts and among the instances.
void WriteModel(std::ostream& out, const std::string& source, const std::string& note, std::size_t listed = 40);

}  // namespace step

#endif  // VARNOK_STEP_MODEL_H
