// Loading a STEP file into the model: the checks before the kernel reads it,
// the walk over the document's assembly structure, and the tags.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <Standard_Failure.hxx>
#include <TCollection_AsciiString.hxx>
#include <TCollection_ExtendedString.hxx>
#include <TDF_Label.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDF_Tool.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include <kvr/KernelModel.h>

#include "ModelStore.h"
#include "SafeRead.h"
#include "StepChecks.h"

namespace KVR::Kernel {
namespace detail {

// The one store of the process, built on the first call and kept until the process ends. The model
// queries read it anew at each call, and its nextTag carries the tag numbering on from one model
// to the next.
Store& TheStore() {
  static Store store;
  return store;
}

}  // namespace detail

namespace {

using detail::Store;
using detail::TheStore;

// The limit is compared twice in CheckFile: with the size that stat reports, and with the bytes
// really read. 256 << 20 is 268435456 bytes, and a file of exactly that size still passes.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{256} << 20;
constexpr std::string_view kHeader = "ISO-10303-21;";
constexpr std::string_view kTrailer = "END-ISO-10303-21;";

std::string Quoted(const char* path) { return std::string("\"") + path + "\""; }

// The bytes that may stand before the header and after the trailer. A vertical tab is not among
// them, so IsBinaryByte counts it as binary.
bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// A STEP file is text: a control byte other than white space means binary.
bool IsBinaryByte(unsigned char c) { return (c < 0x20 && !IsSpace(c)) || c == 0x7f; }

// The checks made before the kernel reads the file: "" when it may read it.
std::string CheckFile(const char* path) {
  if (path == nullptr || *path == '\0') return "no STEP file was named";
  struct stat info {};
  if (::stat(path, &info) != 0) {
    return "cannot open " + Quoted(path) + ": " + std::strerror(errno);
  }
  // Tested before the file is opened: opening a named pipe for reading would wait for a writer,
  // and a directory has no text to check.
  if (!S_ISREG(info.st_mode)) return Quoted(path) + " is not a regular file";
  if (info.st_size == 0) return Quoted(path) + " is empty";
  if (static_cast<std::uint64_t>(info.st_size) > kMaxFileBytes) {
    return Quoted(path) + " is " + std::to_string(static_cast<std::uint64_t>(info.st_size) >> 20) +
           " MiB, over the limit of 256 MiB for a STEP file";
  }
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return "cannot open " + Quoted(path) + ": " + std::strerror(errno);
  // Only the first 256 and the last 256 bytes are kept, so the header and trailer can be checked
  // after one pass through a 64 KiB buffer, however large the file is.
  std::string head;
  std::string tail;
  std::vector<char> buffer(1 << 16);
  bool binary = false;
  std::uint64_t total = 0;
  std::size_t n = 0;
  while (!binary && (n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
    total += n;
    if (total > kMaxFileBytes) break;  // it grew since it was measured
    // The byte goes through unsigned char because a plain char may be signed: a UTF-8 byte such as
    // 0xC3 would then be negative and pass for a control byte.
    for (std::size_t i = 0; i < n && !binary; ++i) binary = IsBinaryByte(static_cast<unsigned char>(buffer[i]));
    if (head.size() < 256) head.append(buffer.data(), std::min<std::size_t>(n, 256 - head.size()));
    tail.append(buffer.data(), n);
    if (tail.size() > 256) tail.erase(0, tail.size() - 256);
  }
  // Asked before fclose, after which the stream may not be used. fread returns 0 both at the end
  // of the file and on an error, and only ferror tells them apart.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return "cannot read " + Quoted(path);
  if (total > kMaxFileBytes) return Quoted(path) + " grew over the limit of 256 MiB for a STEP file while it was read";
  if (binary) return Quoted(path) + " is a binary file, not a STEP file";
  std::size_t start = 0;
  if (head.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;  // a UTF-8 byte order mark
  while (start < head.size() && IsSpace(static_cast<unsigned char>(head[start]))) ++start;
  // start never passes head.size(), which matters because compare throws for a position beyond the
  // end. A head that is too short just compares unequal.
  if (head.compare(start, kHeader.size(), kHeader) != 0) {
    return Quoted(path) + " is not a STEP file: it does not begin with \"ISO-10303-21;\"";
  }
  std::size_t end = tail.size();
  while (end > 0 && IsSpace(static_cast<unsigned char>(tail[end - 1]))) --end;
  // The length test comes first because end - 17 would wrap around for a shorter text. Since tail
  // holds 256 bytes, the trailer and the white space after it must fit in them.
  if (end < kTrailer.size() || tail.compare(end - kTrailer.size(), kTrailer.size(), kTrailer) != 0) {
    return Quoted(path) + " is cut short: it does not end with \"END-ISO-10303-21;\"";
  }
  return "";
}

std::string LabelName(const TDF_Label& label) {
  Handle(TDataStd_Name) name;
  // An empty result stands for a label without a name; PartOf and AssemblyName then make one up,
  // because Find cannot look up an empty component.
  if (!label.FindAttribute(TDataStd_Name::GetID(), name)) return "";
  return TCollection_AsciiString(name->Get()).ToCString();  // as UTF-8
}

// `name`, or name#2, name#3 ... when `taken` has it already; the result is
// added to `taken`.
std::string Unique(std::string name, std::unordered_map<std::string, int>& taken) {
  // The number stored under a name is the last suffix tried for it. With "bolt" and "bolt#2"
  // taken, another "bolt" raises its number to 2, finds "bolt#2" in use, raises it to 3 and
  // returns "bolt#3". Recording the result as a name of its own keeps a later "bolt#3" from the
  // document apart from it.
  auto [it, fresh] = taken.try_emplace(name, 1);
  if (fresh) return name;
  for (;;) {
    std::string candidate = name + "#" + std::to_string(++it->second);
    if (taken.try_emplace(candidate, 1).second) return candidate;
  }
}

using detail::Assembly;
using detail::Usage;

// Wider than IsBinaryByte, as it includes tab and line breaks. AppendEscaped and SplitName must
// both use this same test, or a name that NameOf writes would not be read back by Find. Bytes from
// 0x80 up are not control bytes, so UTF-8 text passes unescaped.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Counts of flattened instances and tags stop growing at kCountCap, far past
// any limit they are checked against, so that no sum of them overflows.
constexpr std::uint64_t kCountCap = std::uint64_t{1} << 62;

// Two capped counts add up to at most 2^63, which fits in 64 bits, so the sum is exact before it
// is cut to the cap.
std::uint64_t CountSum(std::uint64_t a, std::uint64_t b) { return std::min(a + b, kCountCap); }

std::string CountText(std::uint64_t count) {
  return count >= kCountCap ? "more than " + std::to_string(kCountCap) : std::to_string(count);
}

// The document's parts and assembly definitions, before tags: each assembly
// once however often it is placed, with its usages; assembly 0 holds the root
// assemblies.
class Walk {
 public:
  explicit Walk(Handle(XCAFDoc_ShapeTool) tool) : m_tool(std::move(tool)) {}

  std::vector<Part> parts;
  std::vector<Assembly> assemblies;
  std::vector<Usage> usages;
  std::vector<std::uint32_t> completed;  // assembly indexes, each after those it uses; the roots last
  std::string error;

  void Roots() {
    TDF_LabelSequence roots;
    m_tool->GetFreeShapes(roots);
    // Must come before a root is walked: the rest of the code takes index 0 to be the assembly
    // that holds the roots, and Find, size() and the limit checks start from it.
    NewAssembly("");
    std::vector<Usage> mine;
    std::unordered_map<std::string, int> rootNames;
    for (const TDF_Label& root : roots) {
      if (XCAFDoc_ShapeTool::IsAssembly(root)) {
        Usage usage;
        usage.target = AssemblyOf(root, 1);
        // After an error the returned index means nothing and assembly 0 stays incomplete, so the
        // caller has to look at error before it uses the results.
        if (!error.empty()) return;
        usage.name = Unique(m_names[usage.target], rootNames);
        mine.push_back(std::move(usage));
      } else {
        // A free shape that is no assembly becomes a part without a usage. It gets part-level tags
        // but no instance, and its instanceCount stays as it was unless an assembly places it too.
        PartOf(root);
      }
    }
    Complete(0, mine);
  }

 private:
  std::uint32_t NewAssembly(std::string name) {
    // assemblies, m_names and m_done grow together, so one index serves the three of them. The
    // done flag stays false while the assembly's components are being walked, which is how
    // AssemblyOf notices a cycle.
    assemblies.emplace_back();
    m_names.push_back(std::move(name));
    m_done.push_back(false);
    return static_cast<std::uint32_t>(assemblies.size() - 1);
  }

  void Complete(std::uint32_t assembly, std::vector<Usage>& mine) {
    // Usages are gathered in a local list and appended here in one go, because nested assemblies
    // append theirs in the meantime. If A uses a part and B, and B has three usages, B completes
    // first with usages 0 to 2, and A gets the unbroken range 3 to 4.
    assemblies[assembly].firstUsage = static_cast<std::uint32_t>(usages.size());
    assemblies[assembly].usageCount = static_cast<std::uint32_t>(mine.size());
    for (Usage& usage : mine) usages.push_back(std::move(usage));
    m_done[assembly] = true;
    completed.push_back(assembly);
  }

  std::string AssemblyName(const TDF_Label& label) {
    std::string name = LabelName(label);
    return name.empty() ? "assembly-" + std::to_string(++m_unnamedAssemblies) : name;
  }

  static std::string Entry(const TDF_Label& label) {
    TCollection_AsciiString entry;
    TDF_Tool::Entry(label, entry);
    return entry.ToCString();
  }

  // The index of the part of a label, added on its first visit.
  std::uint32_t PartOf(const TDF_Label& label) {
    // The label's entry, its path of numbers in the document, is the key, so a part placed many
    // times is stored once. The index entered here is the one that the push_back below fills;
    // nothing may add a part in between.
    auto [it, fresh] = m_partOfLabel.try_emplace(Entry(label), static_cast<std::uint32_t>(parts.size()));
    if (!fresh) return it->second;
    Part part;
    part.name = LabelName(label);
    if (part.name.empty()) part.name = "part-" + std::to_string(parts.size() + 1);
    // A made-up name goes through Unique as well, since the document may itself call another part
    // "part-2". Part names have to be unique because partByName maps each to one part.
    part.name = Unique(std::move(part.name), m_partNames);
    part.shape = XCAFDoc_ShapeTool::GetShape(label);
    parts.push_back(std::move(part));
    return it->second;
  }

  // The index of the assembly of a label, walked on its first visit (at
  // nesting `depth`, the roots 1), so the walk's own depth stays within the
  // limit; how deep an assembly nests below each of its placements is
  // checked once every assembly is known.
  std::uint32_t AssemblyOf(const TDF_Label& label, int depth) {
    // The index is entered before the walk goes down, so an assembly that reaches itself finds its
    // own entry. It equals the index NewAssembly returns below only because no assembly is added
    // in between.
    auto [it, fresh] = m_assemblyOfLabel.try_emplace(Entry(label), static_cast<std::uint32_t>(assemblies.size()));
    if (!fresh) {
      // Found but not done means that the walk is still inside this assembly, so it uses itself
      // directly or through others. Going on would never end. A finished assembly is simply
      // shared.
      if (!m_done[it->second]) error = "its assembly \"" + m_names[it->second] + "\" uses itself";
      return it->second;
    }
    if (depth > detail::kMaxAssemblyLevels) {
      error = "its assemblies nest deeper than " + std::to_string(detail::kMaxAssemblyLevels) + " levels";
      return 0;
    }
    const std::uint32_t assembly = NewAssembly(AssemblyName(label));
    TDF_LabelSequence components;
    XCAFDoc_ShapeTool::GetComponents(label, components, false);
    std::vector<Usage> mine;
    std::unordered_map<std::string, int> siblings;
    for (const TDF_Label& component : components) {
      TDF_Label referred;
      if (!XCAFDoc_ShapeTool::GetReferredShape(component, referred)) continue;
      Usage usage;
      usage.location = XCAFDoc_ShapeTool::GetLocation(component);
      if (XCAFDoc_ShapeTool::IsAssembly(referred)) {
        usage.target = AssemblyOf(referred, depth + 1);
        if (!error.empty()) return 0;
        // Names are unique among siblings only. Two assemblies may each hold a "bolt", and their
        // paths still differ by the component before it.
        usage.name = Unique(m_names[usage.target], siblings);
      } else {
        usage.target = PartOf(referred);
        usage.isPart = true;
        usage.name = Unique(parts[usage.target].name, siblings);
      }
      mine.push_back(std::move(usage));
    }
    Complete(assembly, mine);
    return assembly;
  }

  Handle(XCAFDoc_ShapeTool) m_tool;
  std::unordered_map<std::string, std::uint32_t> m_partOfLabel;
  std::unordered_map<std::string, std::uint32_t> m_assemblyOfLabel;
  std::unordered_map<std::string, int> m_partNames;
  std::vector<std::string> m_names;  // per assembly
  std::vector<bool> m_done;          // per assembly: its usages are complete
  int m_unnamedAssemblies = 0;
};

// A part's entities in their order: solids, shells, faces, edges, vertices,
// each once. A shell that bounds no solid of the part is a sheet body.
void Entities(const TopoDS_Shape& shape, std::vector<TopoDS_Shape>& entities, std::vector<int>& classes) {
  if (shape.IsNull()) return;
  TopTools_IndexedMapOfShape solids;
  TopTools_IndexedMapOfShape shellsOfSolids;
  TopExp::MapShapes(shape, TopAbs_SOLID, solids);
  // Shells are gathered through the solids, so that a shell found in the part but not in this map
  // can be told to be a sheet body below.
  for (int i = 1; i <= solids.Extent(); ++i) TopExp::MapShapes(solids(i), TopAbs_SHELL, shellsOfSolids);
  for (TopAbs_ShapeEnum type : {TopAbs_SOLID, TopAbs_SHELL, TopAbs_FACE, TopAbs_EDGE, TopAbs_VERTEX}) {
    TopTools_IndexedMapOfShape map;
    // The indexed map keeps the order of first visit and drops repeats: an edge shared by two
    // faces is listed once. This order fixes the entity indexes in names and tags. Its indexes
    // start at 1, unlike those of the vectors filled here.
    TopExp::MapShapes(shape, type, map);
    for (int i = 1; i <= map.Extent(); ++i) {
      entities.push_back(map(i));
      classes.push_back(ClassifyShape(map(i), type == TopAbs_SHELL && !shellsOfSolids.Contains(map(i))));
    }
  }
}

// Reads the document and builds the model into `store` (emptied); "" on
// success, and then the model's tags are handed out.
std::string BuildFromDocument(const Handle(TDocStd_Document) & document, Store& store);

// A new document of the kernel's application, closed when this goes.
struct ScopedDocument {
  Handle(XCAFApp_Application) application = XCAFApp_Application::GetApplication();
  Handle(TDocStd_Document) document;

  ScopedDocument() { application->NewDocument("MDTV-XCAF", document); }
  // Runs on every way out, exceptions included. The application is shared by the process and would
  // otherwise keep the document open after a failed load.
  ~ScopedDocument() {
    if (!document.IsNull() && document->IsOpened()) application->Close(document);
  }
  ScopedDocument(const ScopedDocument&) = delete;
  ScopedDocument& operator=(const ScopedDocument&) = delete;
};

std::string Build(const char* path, Store& store, const LoadOptions& options) {
  // The document is closed when this returns, yet the shapes moved into the store stay valid: a
  // TopoDS_Shape shares ownership of its geometry by reference count.
  ScopedDocument scoped;
  if (std::string error = detail::ReadDocument(path, scoped.document, options); !error.empty()) return error;
  return BuildFromDocument(scoped.document, store);
}

// The model of a document's shapes: its parts, assemblies and tags, into
// `store`; an error, and `store` left to be reset, when it cannot be one.
std::string BuildFromDocument(const Handle(TDocStd_Document) & document, Store& store) {
  // Results are collected in the walk and in local vectors, and the store is filled only after the
  // limits have been checked.
  Walk walk(XCAFDoc_DocumentTool::ShapeTool(document->Main()));
  walk.Roots();
  if (!walk.error.empty()) return walk.error;
  if (walk.parts.empty()) return "it holds no shape";

  std::vector<std::vector<TopoDS_Shape>> partShapes(walk.parts.size());
  std::vector<std::vector<int>> partClasses(walk.parts.size());
  std::uint64_t partTags = 0;
  for (std::size_t p = 0; p < walk.parts.size(); ++p) {
    Entities(walk.parts[p].shape, partShapes[p], partClasses[p]);
    walk.parts[p].entityCount = partShapes[p].size();
    partTags += 1 + partShapes[p].size();
  }
  // Each part counts one tag for itself, so a total equal to the number of parts means that none
  // of them has an entity.
  if (partTags == walk.parts.size()) return "it holds no shape that the kernel could read";

  // What each assembly holds flattened, from the innermost out; nothing is
  // built per instance, so this is known before anything large is.
  std::vector<int> height(walk.assemblies.size(), 0);
  // completed lists an assembly after those it uses, so below.instances and below.tags are final
  // when they are read. Two usages of a part with 5 entities get instancesBefore 0 and 1 and
  // tagsBefore 0 and 6, and the assembly ends with 2 instances and 12 tags.
  for (std::uint32_t a : walk.completed) {
    Assembly& assembly = walk.assemblies[a];
    std::uint64_t instances = 0;
    std::uint64_t tags = 0;
    for (std::uint32_t u = assembly.firstUsage; u < assembly.firstUsage + assembly.usageCount; ++u) {
      Usage& usage = walk.usages[u];
      usage.instancesBefore = instances;
      usage.tagsBefore = tags;
      if (usage.isPart) {
        instances = CountSum(instances, 1);
        tags = CountSum(tags, 1 + walk.parts[usage.target].entityCount);
      } else {
        const Assembly& below = walk.assemblies[usage.target];
        instances = CountSum(instances, below.instances);
        tags = CountSum(tags, below.tags);
        height[a] = std::max(height[a], height[usage.target]);
      }
    }
    assembly.instances = instances;
    assembly.tags = tags;
    // An assembly is one level higher than the highest it uses; assembly 0 is no level of its own.
    // A root that uses one sub-assembly has height 2, and so has assembly 0.
    if (a != 0) ++height[a];
  }
  // The depth test in AssemblyOf cannot replace this one: an assembly first met near the top is
  // not walked again when a deep one uses it, so its levels there are counted only here.
  if (height[0] > detail::kMaxAssemblyLevels) {
    return "its assemblies nest deeper than " + std::to_string(detail::kMaxAssemblyLevels) + " levels";
  }
  const Assembly& roots = walk.assemblies[0];
  if (roots.tags > kMaxOccurrenceTags) {
    return "its assemblies place its parts " + CountText(roots.instances) + " times, which flattens to " +
           CountText(roots.tags) + " occurrence tags, over the limit of " + std::to_string(kMaxOccurrenceTags) +
           " a model may have";
  }
  const std::uint64_t total = partTags + roots.tags;
  const std::uint64_t left = detail::kTagSpaceEnd - store.nextTag;
  // nextTag never passes kTagSpaceEnd because of this test, so the subtraction above cannot wrap.
  // Since total is at least 1 here, base also lies below the end.
  if (total > left) {
    return "it needs " + std::to_string(total) + " tags and only " + std::to_string(left) +
           " are left of the process's 2^32 (a tag is never handed out twice)";
  }

  // How often each part is placed: each assembly's placements handed down,
  // from the roots in.
  std::vector<std::uint64_t> placements(walk.assemblies.size(), 0);
  placements[0] = 1;
  // The reverse order reaches an assembly after everything that uses it, so its own count is final
  // before it is handed down. If a root places a sub-assembly 3 times and that places a bolt
  // twice, the sub-assembly gets 1 + 1 + 1 and the bolt 3 + 3 = 6.
  for (auto a = walk.completed.rbegin(); a != walk.completed.rend(); ++a) {
    Assembly& assembly = walk.assemblies[*a];
    for (std::uint32_t u = assembly.firstUsage; u < assembly.firstUsage + assembly.usageCount; ++u) {
      const Usage& usage = walk.usages[u];
      std::uint64_t& count = usage.isPart ? walk.parts[usage.target].instanceCount : placements[usage.target];
      count += placements[*a];
    }
    // Only this index list is sorted. The usages keep their order, because instancesBefore and
    // tagsBefore are running sums along it. Find searches the list by halving, so both must
    // compare names the same way.
    assembly.byName.resize(assembly.usageCount);
    for (std::uint32_t i = 0; i < assembly.usageCount; ++i) assembly.byName[i] = assembly.firstUsage + i;
    std::sort(assembly.byName.begin(), assembly.byName.end(),
              [&walk](std::uint32_t x, std::uint32_t y) { return walk.usages[x].name < walk.usages[y].name; });
  }

  // Tags from base on go first to the parts, each followed by its entities, and then to the
  // occurrences, which get no records. With parts A of 5 entities and B of 3 and a base of 100, A
  // has 100 to 105, B has 106 to 109, and occurrences start at 110.
  const auto base = static_cast<std::uint32_t>(store.nextTag);
  store.records.reserve(partTags);
  for (std::size_t p = 0; p < walk.parts.size(); ++p) {
    Part& part = walk.parts[p];
    part.tag = detail::TagOf(base, store.records.size());
    store.records.push_back({static_cast<std::uint16_t>(kPart)});
    for (int objectClass : partClasses[p]) store.records.push_back({static_cast<std::uint16_t>(objectClass)});
    store.partByName.emplace(part.name, static_cast<std::uint32_t>(p));
  }
  store.occurrenceTags = roots.tags;
  store.parts = std::move(walk.parts);
  store.partShapes = std::move(partShapes);
  store.assemblies = std::move(walk.assemblies);
  store.usages = std::move(walk.usages);
  store.base = base;
  // Advanced after the steps that can fail, so a build that stops early uses up no tag.
  store.nextTag += total;
  return "";
}

// Drops the model; the tags handed out so far stay used.
void Reset(Store& store) {
  // nextTag has to outlive the model: if numbering began again, a tag kept from a closed model
  // could name an object of the next one.
  const std::uint64_t nextTag = store.nextTag;
  store = Store();
  store.nextTag = nextTag;
}

// A name of the document as one component of a model's name (see Names in
// <kvr/KernelModel.h>).
void AppendEscaped(std::string& out, std::string_view name) {
  // Upper case only, to match HexDigit, which takes no lower-case digits.
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == ':' || c == '/' || c == '\\') {
      out += '\\';
      out += c;
    } else if (IsControl(byte)) {
      // A tab, byte 9, becomes \x09: the high four bits give 0, the low four give 9.
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A name split as Find reads it: the unescaped components and the entity
// index (-1: none); false for a text that is no name.
bool SplitName(std::string_view name, std::vector<std::string>& components, std::int64_t& entity) {
  components.assign(1, std::string());
  entity = -1;
  std::size_t i = 0;
  // Stops at the first unescaped colon; an escaped one is consumed with its backslash below. So
  // a\/b/c:3 gives the components "a/b" and "c" and entity 3.
  for (; i < name.size() && name[i] != ':'; ++i) {
    const char c = name[i];
    if (c == '/') {
      if (components.back().empty()) return false;
      components.emplace_back();
    } else if (c == '\\') {
      if (i + 1 >= name.size()) return false;
      const char next = name[++i];
      if (next == ':' || next == '/' || next == '\\') {
        components.back() += next;
      } else if (next == 'x' && i + 2 < name.size() && HexDigit(name[i + 1]) >= 0 && HexDigit(name[i + 2]) >= 0) {
        const int byte = HexDigit(name[i + 1]) * 16 + HexDigit(name[i + 2]);
        if (!IsControl(static_cast<unsigned char>(byte))) return false;  // only what must be escaped is
        components.back() += static_cast<char>(byte);
        i += 2;
      } else {
        return false;
      }
    } else if (IsControl(static_cast<unsigned char>(c))) {
      return false;
    } else {
      components.back() += c;
    }
  }
  // Refuses "", ":3" and "a/"; an empty component before a slash was refused above.
  if (components.back().empty()) return false;
  if (i == name.size()) return true;
  const std::string_view digits = name.substr(i + 1);
  if (digits.empty()) return false;
  std::uint64_t value = 0;
  for (char c : digits) {
    // The size is tested before the next digit is added, so a long row of digits is refused before
    // value can overflow. The last digit may still carry it past the end of the tag space; Find
    // then refuses it against the entity count.
    if (c < '0' || c > '9' || value > detail::kTagSpaceEnd) return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  entity = static_cast<std::int64_t>(value);
  return true;
}

// The instance `index` (below the roots' count) with its path and placement.
Instance MakeInstance(const Store& store, std::uint64_t index) {
  Instance instance;
  const detail::Placed placed = detail::Descend(store, &Usage::instancesBefore, index, [&](const Usage& usage) {
    if (!instance.path.empty()) instance.path += '/';
    AppendEscaped(instance.path, usage.name);
    // Usages come from the root inwards, so the product puts the outer placement on the left and
    // the innermost one acts on the shape first. ShapeOf must multiply in the same order.
    instance.location = instance.location * usage.location;
  });
  instance.part = placed.part;
  instance.tag = detail::TagOf(store.base, placed.firstIndex);
  instance.entityCount = store.parts[placed.part].entityCount;
  return instance;
}

}  // namespace

LoadResult Model::Load(const char* path, const LoadOptions& options) {
  Store& store = TheStore();
  // The old model goes before the new file is even checked, so a failed load leaves no model
  // rather than the previous one.
  Reset(store);
  std::string error = CheckFile(path);
  // Returned as it is, because CheckFile's messages already name the path; later errors are worded
  // as "it ..." and get the path in front at the end.
  if (!error.empty()) return {false, error};
  try {
    error = detail::OnLoaderThread([&] { return Build(path, store, options); });
  } catch (const Standard_Failure& failure) {
    error =
        std::string("the kernel failed on it: ") + failure.DynamicType()->Name() + ": " + failure.GetMessageString();
  } catch (const std::bad_alloc&) {
    error = "there was not enough memory to read it";
  } catch (const std::exception& failure) {
    error = std::string("the kernel failed on it: ") + failure.what();
  }
  if (error.empty()) return {true, ""};
  Reset(store);  // no tag of the failed build was handed out
  return {false, "cannot load " + Quoted(path) + ": " + error};
}

LoadResult Model::LoadShapes(const std::vector<PartShape>& parts, const std::vector<std::size_t>& placements) {
  Store& store = TheStore();
  Reset(store);
  std::string error;
  if (parts.empty()) error = "there is no part";
  for (const PartShape& part : parts) {
    if (part.shape.IsNull()) error = "the part \"" + part.name + "\" has no shape";
  }
  // Placements are indexes from 0 into parts: with 2 parts, 0 and 1 are valid. If several inputs
  // are bad, the last one found is reported.
  for (const std::size_t p : placements) {
    if (p >= parts.size())
      error = "a placement names part " + std::to_string(p) + " of " + std::to_string(parts.size());
  }
  if (!error.empty()) return {false, "cannot load the shapes: " + error};
  try {
    const ScopedDocument scoped;
    const Handle(TDocStd_Document)& document = scoped.document;
    const Handle(XCAFDoc_ShapeTool) tool = XCAFDoc_DocumentTool::ShapeTool(document->Main());
    std::vector<TDF_Label> labels;
    for (const PartShape& part : parts) {
      // false keeps a compound as one part; true would let OCCT turn it into an assembly of its
      // members.
      labels.push_back(tool->AddShape(part.shape, false));
      TDataStd_Name::Set(labels.back(), TCollection_ExtendedString(part.name.c_str(), true));
    }
    // Without placements the parts stay free shapes and the model has no instance. Otherwise each
    // placement is a component at the origin, so placements {0, 0} of "bolt" give the paths
    // assembly/bolt and assembly/bolt#2.
    if (!placements.empty()) {
      const TDF_Label assembly = tool->NewShape();
      TDataStd_Name::Set(assembly, TCollection_ExtendedString("assembly"));
      for (const std::size_t p : placements) tool->AddComponent(assembly, labels[p], TopLoc_Location());
      tool->UpdateAssemblies();
    }
    error = BuildFromDocument(document, store);
  } catch (const Standard_Failure& failure) {
    error =
        std::string("the kernel failed on them: ") + failure.DynamicType()->Name() + ": " + failure.GetMessageString();
  } catch (const std::bad_alloc&) {
    error = "there was not enough memory for them";
  }
  if (error.empty()) return {true, ""};
  Reset(store);  // no tag of the failed build was handed out
  return {false, "cannot load the shapes: " + error};
}

// An empty model answers no tag.
void Model::Close() { Reset(TheStore()); }

const std::vector<Part>& Model::Parts() { return TheStore().parts; }

InstanceList Model::Instances() { return InstanceList(); }

std::size_t InstanceList::size() const {
  const Store& store = TheStore();
  // An empty store has base 0 and no assembly 0 to read, so base is tested first.
  return store.base == 0 ? 0 : static_cast<std::size_t>(store.assemblies[0].instances);
}

// Each call walks down from the roots and builds the path anew, so a loop that needs an instance
// several times should keep it.
Instance InstanceList::operator[](std::size_t index) const {
  return index < size() ? MakeInstance(TheStore(), index) : Instance();
}

std::size_t Model::EntityCount() { return static_cast<std::size_t>(TheStore().TagCount()); }

std::string Model::NameOf(ObjectTag tag) {
  const std::int64_t found = detail::IndexOf(tag);
  if (found < 0) return "";
  const Store& store = TheStore();
  const auto index = static_cast<std::uint64_t>(found);
  std::string name;
  std::int64_t entity = -1;
  if (index < store.records.size()) {
    // The part whose tags hold it: the last that starts at or before it.
    const auto part = std::upper_bound(store.parts.begin(), store.parts.end(), tag,
                                       [](ObjectTag t, const Part& p) { return t < p.tag; }) -
                      1;
    AppendEscaped(name, part->name);
    // The part's own tag gives -1, hence no suffix. With B at tag 106, tag 108 gives 108 - 106 - 1
    // = 1, so "B:1".
    entity = static_cast<std::int64_t>(tag - part->tag) - 1;
  } else {
    entity = detail::Descend(store, &Usage::tagsBefore, index - store.records.size(), [&name](const Usage& usage) {
               if (!name.empty()) name += '/';
               AppendEscaped(name, usage.name);
             }).entity;
  }
  if (entity >= 0) name += ":" + std::to_string(entity);
  return name;
}

ObjectTag Model::Find(std::string_view name) {
  const Store& store = TheStore();
  if (store.base == 0) return 0;
  std::vector<std::string> components;
  std::int64_t entity = -1;
  if (!SplitName(name, components, entity)) return 0;
  std::uint64_t first = 0;  // the tag index of the part's or instance's own tag
  std::size_t part = 0;
  // One component can only be a part: roots in the usage list are assemblies, so the path of an
  // instance has at least two.
  if (components.size() == 1) {
    const auto found = store.partByName.find(components[0]);
    if (found == store.partByName.end()) return 0;
    part = found->second;
    first = store.parts[part].tag - store.base;
  } else {
    first = store.records.size();
    const Assembly* assembly = &store.assemblies[0];
    for (std::size_t c = 0; c < components.size(); ++c) {
      const auto at = std::lower_bound(
          assembly->byName.begin(), assembly->byName.end(), components[c],
          [&store](std::uint32_t usage, const std::string& key) { return store.usages[usage].name < key; });
      if (at == assembly->byName.end() || store.usages[*at].name != components[c]) return 0;
      const Usage& usage = store.usages[*at];
      // Adds up what lies before the usage at each level. With 10 records, "asm" as the first root
      // and two A of 5 entities in it, asm/A#2 gives 10 + 0 + 6 = 16, and its entity 1 has index
      // 16 + 1 + 1 = 18.
      first += usage.tagsBefore;
      const bool last = c + 1 == components.size();
      if (usage.isPart != last) return 0;  // a part within a path, or a path to an assembly
      if (last) {
        part = usage.target;
      } else {
        assembly = &store.assemblies[usage.target];
      }
    }
  }
  if (entity < 0) return detail::TagOf(store.base, first);
  // Without this test an index that is too large would run on into the tags of the next part or
  // instance.
  if (static_cast<std::uint64_t>(entity) >= store.parts[part].entityCount) return 0;
  return detail::TagOf(store.base, first + 1 + static_cast<std::uint64_t>(entity));
}

TopoDS_Shape Model::ShapeOf(ObjectTag tag) {
  const std::int64_t found = detail::IndexOf(tag);
  if (found < 0) return TopoDS_Shape();
  const Store& store = TheStore();
  const auto index = static_cast<std::uint64_t>(found);
  std::uint32_t part = 0;
  std::int64_t entity = -1;
  TopLoc_Location location;
  if (index < store.records.size()) {
    const auto at = std::upper_bound(store.parts.begin(), store.parts.end(), tag,
                                     [](ObjectTag t, const Part& p) { return t < p.tag; }) -
                    1;
    part = static_cast<std::uint32_t>(at - store.parts.begin());
    entity = static_cast<std::int64_t>(tag - at->tag) - 1;
  } else {
    const detail::Placed placed =
        detail::Descend(store, &Usage::tagsBefore, index - store.records.size(),
                        [&location](const Usage& usage) { location = location * usage.location; });
    part = placed.part;
    entity = placed.entity;
  }
  const TopoDS_Shape& own =
      entity < 0 ? store.parts[part].shape : store.partShapes[part][static_cast<std::size_t>(entity)];
  // The moved shape shares the part's geometry, so nothing is copied per occurrence. false tells
  // OCCT not to raise an exception for a location that scales or mirrors.
  return location.IsIdentity() ? own : own.Moved(location, false);
}

int Model::ClassOf(ObjectTag tag) {
  // An occurrence shares its prototype's record, so both give the same class; 0 stands for a tag
  // without a record.
  const auto* record = static_cast<const OM::ObjectRecord*>(TAG_ask_pointer_of_tag(tag));
  return record != nullptr ? record->objectClass : 0;
}

}  // namespace KVR::Kernel
