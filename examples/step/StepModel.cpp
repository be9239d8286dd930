#include <step/StepModel.h>

#include <kvr/KernelModel.h>

#include <algorithm>
#include <cstdint>
#include <map>

#include <scenario/Console.h>

namespace step {

using KVR::Kernel::Instance;
using KVR::Kernel::Part;

// The model's tags are consecutive, the parts' first.
StepModel::StepModel() {
  using KVR::Kernel::Model;
  if (Model::Parts().empty()) return;
  const ObjectTag first = Model::Parts().front().tag;
  m_objects.resize(Model::EntityCount());
  for (std::size_t i = 0; i < m_objects.size(); ++i) m_objects[i] = first + static_cast<ObjectTag>(i);
}

int StepModel::FindClass(std::string_view name) const {
  const int number = KVR::Kernel::ClassByName(name);
  return number == 0 ? -1 : number;
}

std::string StepModel::ClassName(int number) const {
  const char* name = KVR::Kernel::ClassName(number);
  return name == nullptr ? std::string() : name;
}

ObjectTag StepModel::FindObject(std::string_view name) const { return KVR::Kernel::Model::Find(name); }

std::string StepModel::ObjectName(ObjectTag tag) const { return KVR::Kernel::Model::NameOf(tag); }

const char* const kDefaultPanel = R"(say The default filter panel
element parts part
element solid-bodies solid-body
element sheet-bodies sheet-body
element shells shell
element planar-faces planar-face
element cylindrical-faces cylindrical-face
element conical-faces conical-face
element spherical-faces spherical-face
element toroidal-faces toroidal-face
element bspline-faces bspline-face
element bezier-faces bezier-face
element revolution-faces revolution-face
element extrusion-faces extrusion-face
element offset-faces offset-face
element other-faces other-face
group curved-faces cylindrical-faces conical-faces spherical-faces toroidal-faces
group freeform-faces bspline-faces bezier-faces
element linear-edges linear-edge
element circular-edges circular-edge
element elliptical-edges elliptical-edge
element hyperbolic-edges hyperbolic-edge
element parabolic-edges parabolic-edge
element bspline-edges bspline-edge
element bezier-edges bezier-edge
element offset-edges offset-edge
element other-edges other-edge
group conic-edges elliptical-edges hyperbolic-edges parabolic-edges
group freeform-edges bspline-edges bezier-edges
element vertices vertex
item filter "Selection filter"
leaf parts "Whole parts" parts
item bodies "Bodies"
leaf solid "Solid bodies" solid-bodies
leaf sheet "Sheet bodies" sheet-bodies
leaf shell "Shells" shells
item faces "Faces"
leaf planar "Planar" planar-faces
leaf curved "Curved: cylinder, cone, sphere, torus" curved-faces
leaf freeform "Free-form: B-spline, Bezier" freeform-faces
leaf revolution "Revolved" revolution-faces
leaf extrusion "Extruded" extrusion-faces
leaf offset-face "Offset" offset-faces
leaf other-face "Other surfaces" other-faces
item edges "Edges"
leaf linear "Straight" linear-edges
leaf circular "Circular" circular-edges
leaf conic "Conic: ellipse, hyperbola, parabola" conic-edges
leaf freeform-edge "Free-form: B-spline, Bezier" freeform-edges
leaf offset-edge "Offset" offset-edges
leaf other-edge "Other curves" other-edges
leaf vertices "Vertices" vertices
child filter parts bodies faces edges vertices
child bodies solid sheet shell
child faces planar curved freeform revolution extrusion offset-face other-face
child edges linear circular conic freeform-edge offset-edge other-edge
enabled
panel filter
)";

namespace {

// `name` as one word of a scenario line.
std::string Word(const std::string& name) {
  std::string word = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') word += '\\';
    word += c;
  }
  return word + "\"";
}

}  // namespace

std::string BuiltInScenario() {
  using KVR::Kernel::Model;
  std::string text =
      "say Every face, through the faces item and its leaves\n"
      "enable filter faces planar curved freeform revolution extrusion offset-face other-face\n"
      "box\n";
  std::string picks;
  const auto add = [&picks](ObjectTag owner, std::size_t entities) {
    picks += " " + Word(Model::NameOf(owner));
    for (std::size_t i = 0; i < std::min<std::size_t>(entities, 3); ++i)
      picks += " " + Word(Model::NameOf(owner + 1 + static_cast<ObjectTag>(i)));
  };
  if (!Model::Parts().empty()) add(Model::Parts().front().tag, Model::Parts().front().entityCount);
  if (!Model::Instances().empty()) add(Model::Instances()[0].tag, Model::Instances()[0].entityCount);
  text +=
      "say Curved faces and every edge\n"
      "disable planar freeform revolution extrusion offset-face other-face\n"
      "enable edges linear circular conic freeform-edge offset-edge other-edge\n";
  if (!picks.empty()) text += "pick" + picks + "\n";
  text += "box\n";
  return text;
}

void WriteModel(std::ostream& out, const std::string& source, const std::string& note, std::size_t listed) {
  using KVR::Kernel::Model;
  const std::vector<Part>& parts = Model::Parts();
  const KVR::Kernel::InstanceList instances = Model::Instances();
  out << "varnok-step: " << source << ": " << parts.size() << (parts.size() == 1 ? " part, " : " parts, ")
      << instances.size() << (instances.size() == 1 ? " instance, " : " instances, ") << Model::EntityCount() << " tags"
      << (note.empty() ? "" : ", " + note) << "\n";
  for (std::size_t i = 0; i < parts.size() && i < listed; ++i)
    demo::WriteLine(out, i == 0 ? "parts" : "",
                    demo::Pad(Model::NameOf(parts[i].tag), 40) + std::to_string(parts[i].entityCount) + " entities");
  if (parts.size() > listed) demo::WriteLine(out, "", "and " + std::to_string(parts.size() - listed) + " more");
  for (std::size_t i = 0; i < instances.size() && i < listed; ++i) {
    const Instance instance = instances[i];
    demo::WriteLine(out, i == 0 ? "instances" : "",
                    demo::Pad(instance.path, 56) + "of " + Model::NameOf(parts[instance.part].tag));
  }
  if (instances.size() > listed) demo::WriteLine(out, "", "and " + std::to_string(instances.size() - listed) + " more");

  // Tags per class: among the parts (the part tags and their entities) and
  // among the instances (the occurrences: each part's as often as it is
  // placed).
  std::map<int, std::pair<std::uint64_t, std::uint64_t>> counts;
  for (const Part& part : parts) {
    for (std::size_t i = 0; i <= part.entityCount; ++i) {
      auto& count = counts[Model::ClassOf(part.tag + static_cast<ObjectTag>(i))];
      ++count.first;
      count.second += part.instanceCount;
    }
  }
  demo::WriteLine(out, "classes", demo::Pad("", 22) + demo::Pad("in parts", 12) + "in instances");
  for (const auto& [number, count] : counts) {
    const char* name = KVR::Kernel::ClassName(number);
    demo::WriteLine(out, "",
                    demo::Pad(name == nullptr ? std::to_string(number) : name, 22) +
                        demo::Pad(std::to_string(count.first), 12) + std::to_string(count.second));
  }
}

}  // namespace step
