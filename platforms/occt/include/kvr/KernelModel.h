// The kernel platform's model: a STEP file read through the kernel's document
// reader, with a tag for every part definition, every entity of a part, every
// placed instance and every entity of an instance.
//
// The model is process-wide: at most one is loaded, and Load replaces it. It is
// used from one thread at a time; the object queries of <kvr/SystemServices.h>
// only read it.
//
// What gets a tag. A part is a shape of the document that is not an assembly.
// Its tag (class kPart) stands for the part as a whole; its entities are its
// solids, shells, faces, edges and vertices, each counted once however many
// faces or edges share it, in that order (solids first, vertices last): the
// entity index is the position among them. Wires and compounds get no tag. An
// instance is a part placed by an assembly; nested sub-assemblies are
// flattened, so every instance places a part (never an assembly) with the
// placement accumulated from the root. An instance's tag and the tags of its
// entities are occurrences whose prototypes are the part's tag and the part's
// entity tags: a prototype is never an occurrence. A part that no assembly
// places (a file of one part) has no instance.
//
// What is kept. The model keeps the document's structure, not its flattening:
// each part with its entities' shapes and classes, and each assembly
// definition with its usages (the part or sub-assembly each places, where, and
// under what name), however often the assembly is placed itself. Nothing is
// kept per instance or per occurrence: an instance, its path, its placement,
// an occurrence's prototype and its placed shape are worked out from the tag
// or the instance's index when asked, walking down the assemblies (time in
// the nesting depth). So a load keeps memory in proportion to the file, not to
// the instances its shared sub-assemblies multiply out to; the flattened count
// is bounded by kMaxOccurrenceTags instead.
//
// Bodies. A solid is a solid body (kSolidBody). A shell that bounds no solid of
// its part is a sheet body (kSheetBody); a shell of a solid is a shell
// (kShell). Faces take their kind from the surface type of their geometry,
// edges from the curve type.
//
// Tags. The process hands out tags in one rising run, 1, 2, ... and never
// one twice: a model's tags follow on from the last model's, consecutively
// (the parts' tags first, each followed by its entities', then the instances'
// in the same way and in the order of Instances()), so they are
// Parts().front().tag up to that plus EntityCount() - 1. A tag answers only
// while its model is loaded: after Close or another Load, refused or not, no
// tag of an earlier model answers again. A Load that would need more tags than
// are left of the 2^32 (some 4 billion, so a model of 100,000 entities can be
// loaded over 40,000 times) is refused.
//
// Names. NameOf names every tag, and Find(NameOf(tag)) == tag for each of
// them, whatever the parts and assemblies are called:
//
//   name      = owner [ ":" index ]        index: decimal digits, the entity
//   owner     = component                  a part: its Part::name
//             | component ( "/" component )+    an instance: its path, from
//                                          the root assembly to the part
//   component = ( plain | escape )+
//   escape    = "\:" | "\/" | "\\"        a ':', '/' or '\' of the name
//             | "\x" HEX HEX              a control byte (below 0x20, or
//                                          0x7F), two upper-case hex digits
//   plain     = any byte but ':', '/', '\' and the control bytes
//
// A component is a name of the document, escaped: the part "p:0" is p\:0 and
// its entity 3 p\:0:3, the part "top/p" is top\/p. A name that needs no escape
// reads as written. Every name is one line of text without control bytes, so
// a scenario can hold it as one word (in double quotes, with \" and \\, when
// it has a blank, a '#' or a quote). The names themselves: a part's is the
// document's name of it, "part-<n>" (n its position in Parts(), from 1) when
// it has none; an unnamed assembly definition is "assembly-<n>" (n counting
// the unnamed assemblies in the order they are first met, from 1); a name
// another part has already (among the parts), or that an earlier usage of the
// same assembly has (among its usages, and among the root assemblies), gets
// "#2", "#3" ... added.
#ifndef KVR_KERNELMODEL_H
#define KVR_KERNELMODEL_H

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <TopLoc_Location.hxx>
#include <TopoDS_Shape.hxx>

#include <kvr/SystemServices.h>

namespace KVR::Kernel {

// The class tree of B-rep kinds. The numbers are fixed; KVR::OM::IsSubClass
// answers from a table in constant time. The roots are part, body, shell,
// face, edge and vertex; body has solid-body and sheet-body below it, face and
// edge their geometric kinds. A degenerated edge (one without a 3D curve,
// where a face closes on a point: a sphere's pole, a cone's apex, a collapsed
// side of a B-spline surface) is a degenerated-edge whatever its curve on
// the face; an edge of no other kind is an other-edge.
enum ObjectClass : int {
  kPart = 1,
  kBody = 2,
  kSolidBody = 3,
  kSheetBody = 4,
  kShell = 5,
  kFace = 10,
  kPlanarFace,
  kCylindricalFace,
  kConicalFace,
  kSphericalFace,
  kToroidalFace,
  kBSplineFace,
  kBezierFace,
  kRevolutionFace,
  kExtrusionFace,
  kOffsetFace,
  kOtherFace,
  kEdge = 30,
  kLinearEdge,
  kCircularEdge,
  kEllipticalEdge,
  kHyperbolicEdge,
  kParabolicEdge,
  kBSplineEdge,
  kBezierEdge,
  kOffsetEdge,
  kOtherEdge,
  kDegeneratedEdge,  // 40: an edge without a 3D curve (a pole or apex of its face)
  kVertex = 50,
};

// The name of a class: "part", "body", "solid-body", "sheet-body", "shell",
// "face", "planar-face", "cylindrical-face", "conical-face", "spherical-face",
// "toroidal-face", "bspline-face", "bezier-face", "revolution-face",
// "extrusion-face", "offset-face", "other-face", "edge", "linear-edge",
// "circular-edge", "elliptical-edge", "hyperbolic-edge", "parabolic-edge",
// "bspline-edge", "bezier-edge", "offset-edge", "other-edge",
// "degenerated-edge", "vertex"; null for a number that is no class.
KVR_PLATFORM_API const char* ClassName(int objectClass);

// The class of a name from ClassName; 0 for any other text.
KVR_PLATFORM_API int ClassByName(std::string_view name);

// The direct superclass of a class; 0 for a root (part, body, shell, face,
// edge, vertex) and for a number that is no class.
KVR_PLATFORM_API int SuperClass(int objectClass);

// The most occurrence tags (instances and their entities' occurrences) a model
// may flatten to: Load refuses, with a sentence and before anything is built
// for them, a file whose assemblies multiply out to more, and one whose
// assemblies nest deeper than 64 levels.
inline constexpr std::uint64_t kMaxOccurrenceTags = 100'000'000;

// A part definition: its shape as a whole, and its entities.
struct Part {
  std::string name;                 // the document's name of the part, unescaped: NameOf(tag) escapes it
  ObjectTag tag = 0;                // the part as a whole (class kPart)
  std::size_t entityCount = 0;      // solids, shells, faces, edges, vertices
  std::uint64_t instanceCount = 0;  // how many instances place it
  TopoDS_Shape shape;               // in the part's own coordinates

  // The tag of entity `index` (< entityCount): the part's tags are
  // consecutive.
  ObjectTag EntityTag(std::size_t index) const { return tag + 1 + static_cast<ObjectTag>(index); }
};

// A placed instance of a part, with nested sub-assemblies flattened: a value
// worked out when asked for (see What is kept above), not a stored one.
struct Instance {
  std::string path;             // NameOf(tag): the escaped names of the root assembly, the
                                // sub-assemblies and the part, joined by '/':
                                // "as1/l-bracket-assembly/nut-bolt-assembly#2/bolt"
  std::size_t part = 0;         // index into Model::Parts()
  ObjectTag tag = 0;            // occurrence of the part's tag
  std::size_t entityCount = 0;  // the part's
  TopLoc_Location location;     // the placement accumulated from the root

  // The occurrence of the part's entity `index` (< entityCount): an
  // instance's tags are consecutive, like a part's.
  ObjectTag EntityTag(std::size_t index) const { return tag + 1 + static_cast<ObjectTag>(index); }
};

// The instances of the loaded model in document order (depth first through
// the assemblies), as a read-only sequence: each element is made when it is
// read, in time that grows with the nesting depth, not with the count. The
// list holds no state: it reads the model loaded when it is used.
class KVR_PLATFORM_API InstanceList {
 public:
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Instance;
    using difference_type = std::ptrdiff_t;
    using pointer = const Instance*;
    using reference = Instance;

    explicit Iterator(std::size_t index = 0) : m_index(index) {}
    Instance operator*() const { return InstanceList()[m_index]; }
    Iterator& operator++() {
      ++m_index;
      return *this;
    }
    bool operator==(const Iterator& other) const { return m_index == other.m_index; }
    bool operator!=(const Iterator& other) const { return m_index != other.m_index; }

   private:
    std::size_t m_index;
  };

  std::size_t size() const;
  bool empty() const { return size() == 0; }
  // Instance `index`; an Instance with tag 0 for an index past the end.
  Instance operator[](std::size_t index) const;
  Iterator begin() const { return Iterator(0); }
  Iterator end() const { return Iterator(size()); }
};

// A part made in memory, for Model::LoadShapes.
struct PartShape {
  std::string name;
  TopoDS_Shape shape;
};

// The outcome of Load: ok, or a sentence that names the file and says what is
// wrong with it. A load that succeeded may come with warnings, each a
// sentence that names a file: what the kernel's reader skipped ("\"FILE\":
// its entity #12 could not be read and was left out (the kernel's reader
// says: ...)") and each part file an assembly refers to that is missing or
// was refused ("\"FILE\": its part file \"PART\" is left out: ...").
struct LoadResult {
  bool ok = false;
  std::string error;
  std::vector<std::string> warnings;
};

// How Load reads a file; every member has a default.
struct LoadOptions {
  // The seconds the kernel may take to parse and transfer the file; past
  // them the load is refused ("reading it took longer than its time budget
  // of 120 s"). The parse has no points at which the kernel could be
  // stopped: its time is bounded by the limit on the file's size, and the
  // budget is checked when it ends. The transfer asks at its progress points
  // (between entities and the steps of each) and stops there; a single step
  // that ran on would not be stopped, which is what the checks of the
  // coordinates below are for. A billion seconds or more (or infinity) is no
  // limit; a budget that is negative or not a number is refused.
  double timeBudget = 120.0;

  // The code page of the file's names where they are not written with the
  // standard \X2\ escapes (those are read right whatever it is): "utf8"
  // (the default), "cp1250" to "cp1258", "iso8859-1" to "iso8859-9"
  // ("latin1" is iso8859-1), "cp850", "sjis", "euc" or "gb", in any case. A
  // name that is not valid UTF-8 when read as "utf8" keeps its valid part,
  // with U+FFFD in place of each byte that is not. Another name is refused
  // ("its code page \"x\" is not one the loader knows"). The kernel reads
  // the code page from a setting of its own, process-wide, when it makes a
  // model of a file: Load gives the file's model its code page itself, and
  // sets the kernel's setting only while the kernel reads the file's part
  // files, when the setting is not that code page already, putting the
  // host's value back before it returns.
  std::string codePage = "utf8";
};

// The one loaded model of the process.
class KVR_PLATFORM_API Model {
 public:
  // Reads a STEP file through the kernel's document reader (assembly
  // structure, names, instances) and replaces the current model; every tag of
  // the old one then answers "no object". Refuses, with an error and no model
  // loaded afterwards, a file that is missing or unreadable, empty, over 256 MiB
  // (checked before reading), binary (a NUL or other control byte), not STEP
  // (no "ISO-10303-21;" header), cut (no "END-ISO-10303-21;" at its end), that
  // the kernel fails or throws on (its exceptions are caught here), that holds
  // no shape the kernel could read ("it holds only tessellated geometry,
  // which the kernel's reader does not read" when what it holds is
  // tessellated), or that would need more tags than the process has left
  // (see Tags above). A UTF-8 byte order mark at the file's start is skipped:
  // the kernel reads the file from the byte after it.
  //
  // An assembly's parts may be files of their own, named by the assembly
  // (its document references): each is found in the folder of the file that
  // names it, whatever the working directory, and goes through the same
  // checks as the file itself before the kernel reads it. One that is
  // missing or refused is left out and named in a warning; the rest loads.
  //
  // Between the kernel's parse and its transfer the parsed entities are
  // checked, and a file is refused
  // - when an entity of its shapes or product structure could not be parsed
  //   (a reference of the wrong type, or a missing one): "its entity #18
  //   cannot be read (the kernel's reader says: ...)". The kernel's transfer
  //   follows such references unchecked and faults on them; presentation
  //   entities (styles, layers, annotations), which are not read, and a
  //   shape representation whose only fault is an item of a kind the reader
  //   does not know, whose place the transfer skips, are let through;
  // - when a point's coordinate or a direction's ratio is infinite, or 1e100
  //   or more in magnitude (the kernel's own threshold of the infinite; on
  //   such coordinates its shape healing never ends): "its point #12 has a
  //   coordinate out of range (-inf; ...)"; likewise a point or direction
  //   of no or more than 3 numbers, and a vertex, placement or axis in space
  //   whose point or directions are not of 3 (the transfer reads 3 whatever
  //   they hold): "its vertex #43 is at a point of 2 coordinates, not 3";
  // - when an entity refers to itself, directly or through others: "its
  //   entity #172 refers to itself: #172 → #172", or a chain of references
  //   is more than 1,000 long (real files reach about 16): "its entities
  //   refer to one another more than 1000 deep" (the kernel's reader follows
  //   references by recursion, already in its own checks after the parse,
  //   which therefore run only after these);
  // - when an assembly uses itself through its assembly usages: 'assembly
  //   "rod" uses itself: rod → rod', the chain named by the products;
  // - when more than 64 assemblies nest on one path from a root down to a
  //   part: "its assemblies nest deeper than 64 levels";
  // - when reading takes longer than options.timeBudget (see LoadOptions).
  //
  // The process is the host's: the kernel reads on a thread of Load's own,
  // which Load waits for, with the default floating-point environment and a
  // stack of 16 MiB (the kernel's transfer takes about 2 KiB a level of
  // nested assemblies); no signal handler is installed, and the calling
  // thread's floating-point environment (traps and flags), signal mask and
  // the process's handlers are the same after Load as before, whether it
  // succeeded or not. A fault inside the kernel on a file the checks let
  // through is therefore the host's, like a fault in any of its code: the
  // checks refuse the forms that made the kernel's reader fault (a parsed
  // entity left empty where the transfer follows it), and beyond them the
  // kernel's reader is trusted. The kernel's reports go to its default
  // messenger as the host set it up (Message::DefaultMessenger(), printing to
  // standard output unless the host changed its printers): Load leaves the
  // messenger alone, and what matters of the reports comes back as the
  // load's error and warnings.
  static LoadResult Load(const char* path, const LoadOptions& options = {});

  // Replaces the current model with one made in memory, no file read: each
  // of `parts` becomes a part of the model (its name, unescaped, as a
  // document's, and its shape, whose entities get tags as a file's part's
  // do), and each entry of `placements` an instance of parts[entry], placed
  // at the identity by one root assembly named "assembly", in that order.
  // Parts() lists them as for a file: in the order the walk over the
  // document meets them (a placed part where the assembly first places it),
  // so a caller finds its parts by name. The tags follow on as Load's do.
  // Refused, with no model loaded afterwards and a sentence that says why,
  // when there is no part, a part has a null shape, a placement names no
  // part, or the tags would run out; the kernel's exceptions are caught
  // here. For hosts and tests that make their shapes themselves.
  static LoadResult LoadShapes(const std::vector<PartShape>& parts, const std::vector<std::size_t>& placements = {});

  // Drops the model; every tag then answers "no object". Closing with no
  // model loaded does nothing.
  static void Close();

  // The parts of the model, in document order; empty with no model. Valid
  // until the next Load or Close.
  static const std::vector<Part>& Parts();

  // The instances of the model, in document order; empty with no model.
  static InstanceList Instances();

  // The number of tags that answer: parts, their entities, instances and the
  // occurrences of their entities.
  static std::size_t EntityCount();

  // The name of a tag (see Names above): "<part>" or "<part>:<entity index>"
  // for a part's tags, "<instance path>" or "<instance path>:<entity index>"
  // for occurrences; "" for a tag that answers "no object".
  static std::string NameOf(ObjectTag tag);

  // The tag of a name from NameOf; 0 for a name no tag has (an assembly's own
  // path, an index past the part's entities, a bad escape among them).
  static ObjectTag Find(std::string_view name);

  // The kernel shape of a tag, placed by its instance for an occurrence (made
  // on each call: the part's shape moved by the instance's placement, sharing
  // its geometry); a null shape for a tag that answers "no object".
  static TopoDS_Shape ShapeOf(ObjectTag tag);

  // The class of a tag's record; 0 for "no object".
  static int ClassOf(ObjectTag tag);
};

// The class the model gives a shape as an entity: kSolidBody for a solid,
// kShell for a shell (kSheetBody when `freeShell`, a shell that bounds no solid
// of its part), a face kind from its surface type, an edge kind from its curve
// type, kVertex for a vertex; 0 for a null shape, a wire, a compound or a
// compsolid. (A part's own tag is kPart whatever its shape.)
KVR_PLATFORM_API int ClassifyShape(const TopoDS_Shape& shape, bool freeShell = false);

}  // namespace KVR::Kernel

#endif  // KVR_KERNELMODEL_H
