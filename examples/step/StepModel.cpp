/*
 * Gives the loaded kernel model names that a scenario can use, and turns such names back into
 * tags. It rests on tag arithmetic: a part's entities follow the part's tag, and an instance's
 * occurrences follow the instance's tag in the same order, so one entity index serves both. PartOf
 * finds the part behind a tag, KindsOf numbers that part's entities on first use, and ObjectName
 * and FindObject read the numbering in opposite directions. The remaining functions produce
 * scenario text and a printed summary from the same kernel tables.
 */
#include <step/StepModel.h>

#include <kvr/KernelModel.h>

#include <Message.hxx>
#include <Message_Messenger.hxx>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <string_view>

#include <scenario/Console.h>

namespace step {

// ChangePrinters gives access to the messenger's own list, so clearing it affects all users of the
// default messenger.
void SilenceKernelMessages() { Message::DefaultMessenger()->ChangePrinters().Clear(); }

using KVR::Kernel::Instance;
using KVR::Kernel::Part;

// The model's tags are consecutive, the parts' first.
StepModel::StepModel() {
  using KVR::Kernel::Model;
  // An empty model leaves m_objects empty; front() on an empty vector would be undefined.
  if (Model::Parts().empty()) return;
  const ObjectTag first = Model::Parts().front().tag;
  m_objects.resize(Model::EntityCount());
  // Counts on from the first part's tag: a first tag of 10 and a count of 4 give 10, 11, 12 and
  // 13.
  for (std::size_t i = 0; i < m_objects.size(); ++i) m_objects[i] = first + static_cast<ObjectTag>(i);
}

int StepModel::FindClass(std::string_view name) const {
  const int number = KVR::Kernel::ClassByName(name);
  // Turns the kernel's 0 for an unknown name into -1.
  return number == 0 ? -1 : number;
}

std::string StepModel::ClassName(int number) const {
  const char* name = KVR::Kernel::ClassName(number);
  // A std::string must not be built from a null pointer, so a number without a name gives an empty
  // string.
  return name == nullptr ? std::string() : name;
}

namespace {

// The kinds of an entity name, by the class they stand for.
constexpr const char* kKindWords[] = {"solid", "sheet", "shell", "face", "edge", "vertex"};
// Doubles as the value for "none of these kinds", one past the last valid index.
constexpr std::size_t kKinds = sizeof kKindWords / sizeof kKindWords[0];

// The result indexes kKindWords, so the numbers here and the order of the words must change
// together. Solid, sheet and shell match one class exactly; face, edge and vertex also take in
// their subclasses, which is how a planar face becomes a face.
std::size_t KindOf(int objectClass) {
  using namespace KVR::Kernel;
  if (objectClass == kSolidBody) return 0;
  if (objectClass == kSheetBody) return 1;
  if (objectClass == kShell) return 2;
  if (objectClass == kFace || KVR::OM::IsSubClass(objectClass, kFace)) return 3;
  if (objectClass == kEdge || KVR::OM::IsSubClass(objectClass, kEdge)) return 4;
  if (objectClass == kVertex || KVR::OM::IsSubClass(objectClass, kVertex)) return 5;
  return kKinds;
}

// Where the last '/' that is no escape's is in `name`, or npos.
std::size_t LastSeparator(std::string_view name) {
  // The at > 0 test keeps at - 1 from wrapping round; it also means that a slash at position 0 is
  // not taken as a separator, since no owner name would stand before it.
  for (std::size_t at = name.rfind('/'); at != std::string_view::npos && at > 0; at = name.rfind('/', at - 1)) {
    std::size_t backslashes = 0;
    while (backslashes < at && name[at - 1 - backslashes] == '\\') ++backslashes;
    // Backslashes pair up from the left, so an even run leaves the slash unescaped: a\/b has one
    // and is skipped, a\\/b has two and splits there.
    if (backslashes % 2 == 0) return at;
  }
  return std::string_view::npos;
}

}  // namespace

std::size_t StepModel::PartOf(ObjectTag prototype) const {
  const std::vector<Part>& parts = KVR::Kernel::Model::Parts();
  // Finds the first part with a greater tag, so the part before it is the sole candidate. This
  // needs Parts() in ascending order of tag.
  const auto after = std::upper_bound(parts.begin(), parts.end(), prototype,
                                      [](ObjectTag tag, const Part& part) { return tag < part.tag; });
  if (after == parts.begin()) return parts.size();
  const Part& part = *std::prev(after);
  // A difference of 0 is the part itself and entityCount is its last entity, hence <=. With a part
  // at 10 that has 3 entities, 13 belongs to it; 14 does not, unless another part starts there.
  return prototype - part.tag <= part.entityCount ? static_cast<std::size_t>(std::prev(after) - parts.begin())
                                                  : parts.size();
}

const StepModel::PartKinds& StepModel::KindsOf(std::size_t part) const {
  // Needs part < Parts().size(). The slots are made together on the first call and filled one by
  // one; as each holds a pointer, a returned reference does not depend on where the vector keeps
  // its slots.
  if (m_kinds.size() <= part) m_kinds.resize(KVR::Kernel::Model::Parts().size());
  std::unique_ptr<PartKinds>& kinds = m_kinds[part];
  if (kinds) return *kinds;
  kinds = std::make_unique<PartKinds>();
  const Part& owner = KVR::Kernel::Model::Parts()[part];
  kinds->kind.resize(owner.entityCount);
  kinds->number.resize(owner.entityCount);
  // The extra list collects the entities without a kind word, so that byKind[kind] is valid for
  // kKinds too.
  kinds->byKind.resize(kKinds + 1);
  for (std::size_t i = 0; i < owner.entityCount; ++i) {
    const std::size_t kind = KindOf(KVR::Kernel::Model::ClassOf(owner.EntityTag(i)));
    kinds->kind[i] = static_cast<unsigned char>(kind);
    kinds->byKind[kind].push_back(static_cast<std::uint32_t>(i));
    // The size after the push is the number counted from 1: the third face gets 3, and
    // byKind[3][2] holds its entity index.
    kinds->number[i] = static_cast<std::uint32_t>(kinds->byKind[kind].size());
  }
  return *kinds;
}

ObjectTag StepModel::FindObject(std::string_view name) const {
  using KVR::Kernel::Model;
  if (const ObjectTag tag = Model::Find(name); tag != 0) return tag;
  // owner "/" kind " " number
  const std::size_t slash = LastSeparator(name);
  if (slash == std::string_view::npos) return 0;
  const std::string_view last = name.substr(slash + 1);
  const std::size_t blank = last.find(' ');
  // Refusing a leading zero leaves one spelling per number: "face 7" is read, "face 07" and "face
  // 0" are not.
  if (blank == std::string_view::npos || blank + 1 == last.size() || last[blank + 1] == '0') return 0;
  std::size_t kind = 0;
  while (kind < kKinds && last.substr(0, blank) != kKindWords[kind]) ++kind;
  if (kind == kKinds) return 0;
  std::uint64_t number = 0;
  for (const char c : last.substr(blank + 1)) {
    // The limit is tested before the multiplication, so the value stays far below what 64 bits
    // hold, however many digits follow.
    if (c < '0' || c > '9' || number > 0xFFFFFFFFu) return 0;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  const ObjectTag owner = Model::Find(name.substr(0, slash));
  if (owner == 0 || Model::ClassOf(owner) != KVR::Kernel::kPart) return 0;
  // The kind numbers are kept per part, so an instance is traced to its prototype; the owner's own
  // tag is still needed for the result below.
  const ObjectTag prototype = OCC_is_occurrence(owner) ? OCC_ask_prototype_of_occ(owner) : owner;
  const std::size_t part = PartOf(prototype);
  // PartOf also answers for tags of entities inside a part, so the comparison makes sure that the
  // prototype is the part itself.
  if (part == Model::Parts().size() || Model::Parts()[part].tag != prototype) return 0;
  const std::vector<std::uint32_t>& ofKind = KindsOf(part).byKind[kind];
  if (number == 0 || number > ofKind.size()) return 0;
  // The list is indexed from 0 and the entities start one past the owner: with owner 50 and the
  // third face at entity index 6, the tag is 50 + 1 + 6 = 57.
  const ObjectTag tag = owner + 1 + ofKind[number - 1];
  // An entity whose name is another tag's keeps its NameOf name.
  return ObjectName(tag) == name ? tag : 0;
}

std::string StepModel::ObjectName(ObjectTag tag) const {
  using KVR::Kernel::Model;
  const ObjectTag prototype = OCC_is_occurrence(tag) ? OCC_ask_prototype_of_occ(tag) : tag;
  // A prototype of 0 skips the search and is treated like a tag outside the parts, which falls
  // back to NameOf.
  const std::size_t part = prototype == 0 ? Model::Parts().size() : PartOf(prototype);
  if (part == Model::Parts().size() || Model::Parts()[part].tag == prototype) return Model::NameOf(tag);
  const std::size_t index = prototype - Model::Parts()[part].tag - 1;
  const PartKinds& kinds = KindsOf(part);
  if (kinds.kind[index] == kKinds) return Model::NameOf(tag);
  // Reverses the sum in FindObject, from `tag` and not from the prototype, so an occurrence leads
  // to its instance: 57 with index 6 gives 50.
  const ObjectTag owner = tag - 1 - static_cast<ObjectTag>(index);
  std::string name = Model::NameOf(owner);
  name += '/';
  name += kKindWords[kinds.kind[index]];
  name += ' ';
  name += std::to_string(kinds.number[index]);
  return Model::Find(name) != 0 ? Model::NameOf(tag) : name;
}

// The order of the lines matters: each refers only to elements, groups and items that lines above
// it declare, as the scenario reader demands.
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
element degenerated-edges degenerated-edge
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
    // NameOf names can contain backslashes of their own, which must survive the reader's
    // unquoting: nut\/2 is written as "nut\\/2".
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
  // Adds the owner and at most its first three entities, whose tags follow the owner's: with 2
  // entities it adds three names in all.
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
  // Without parts or instances there is nothing to name, and the pick line is left out.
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
  // Only the first row carries the label; the later ones pass an empty one and so read as its
  // continuation.
  for (std::size_t i = 0; i < parts.size() && i < listed; ++i)
    demo::WriteLine(out, i == 0 ? "parts" : "",
                    demo::Pad(Model::NameOf(parts[i].tag), 40) + std::to_string(parts[i].entityCount) + " entities");
  // With 45 parts and a limit of 40 this reads "and 5 more".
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
    // Index 0 is the part's own tag, so the loop runs up to and including entityCount.
    for (std::size_t i = 0; i <= part.entityCount; ++i) {
      auto& count = counts[Model::ClassOf(part.tag + static_cast<ObjectTag>(i))];
      ++count.first;
      // Occurrences are counted by multiplication, without a walk over the instances: 4 planar
      // faces in a part placed 3 times add 4 to the first count and 12 to the second.
      count.second += part.instanceCount;
    }
  }
  demo::WriteLine(out, "classes", demo::Pad("", 22) + demo::Pad("in parts", 12) + "in instances");
  for (const auto& [number, count] : counts) {
    // A class without a name is listed by its number.
    const char* name = KVR::Kernel::ClassName(number);
    demo::WriteLine(out, "",
                    demo::Pad(name == nullptr ? std::to_string(number) : name, 22) +
                        demo::Pad(std::to_string(count.first), 12) + std::to_string(count.second));
  }
}

}  // namespace step
