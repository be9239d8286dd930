// The loaded STEP model (<kvr/KernelModel.h>) in the demo's scenario
// language, for varnok-step and the kernel tree's varnok-panel: the model as
// a fixed demo::Model, the default filter panel as scenario lines, and the
// model's summary.
#ifndef VARNOK_STEP_MODEL_H
#define VARNOK_STEP_MODEL_H

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include <scenario/Model.h>

namespace step {

// The model loaded now, as a scenario sees it: a fixed model whose classes
// are the kernel's class tree (ClassName's names) and whose objects are named
// as Model::NameOf names them. Objects() holds, in order, each part's tag and
// its entities' tags, then each instance's tag and its entities'
// occurrences: every tag that answers. It is taken when the StepModel is
// made; make it after Load and drop it before the next Load or Close.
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
  std::vector<ObjectTag> m_objects;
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
