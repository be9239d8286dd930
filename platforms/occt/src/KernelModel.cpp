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

namespace KVR::Kernel {
namespace detail {

Store& TheStore() {
  static Store store;
  return store;
}

}  // namespace detail

namespace {

using detail::Store;
using detail::TheStore;

constexpr std::uint64_t kMaxFileBytes = std::uint64_t{256} << 20;
constexpr int kMaxAssemblyDepth = 64;
constexpr std::string_view kHeader = "ISO-10303-21;";
// The entity of a place that is the part or instance as a whole.
constexpr std::size_t kWhole = static_cast<std::size_t>(-1);
constexpr std::string_view kTrailer = "END-ISO-10303-21;";

std::string Quoted(const char* path) { return std::string("\"") + path + "\""; }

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
  if (!S_ISREG(info.st_mode)) return Quoted(path) + " is not a regular file";
  if (info.st_size == 0) return Quoted(path) + " is empty";
  if (static_cast<std::uint64_t>(info.st_size) > kMaxFileBytes) {
    return Quoted(path) + " is " + std::to_string(static_cast<std::uint64_t>(info.st_size) >> 20) +
           " MiB, over the limit of 256 MiB for a STEP file";
  }
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return "cannot open " + Quoted(path) + ": " + std::strerror(errno);
  std::string head;
  std::string tail;
  std::vector<char> buffer(1 << 16);
  bool binary = false;
  std::uint64_t total = 0;
  std::size_t n = 0;
  while (!binary && (n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
    total += n;
    if (total > kMaxFileBytes) break;  // it grew since it was measured
    for (std::size_t i = 0; i < n && !binary; ++i) binary = IsBinaryByte(static_cast<unsigned char>(buffer[i]));
    if (head.size() < 256) head.append(buffer.data(), std::min<std::size_t>(n, 256 - head.size()));
    tail.append(buffer.data(), n);
    if (tail.size() > 256) tail.erase(0, tail.size() - 256);
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return "cannot read " + Quoted(path);
  if (total > kMaxFileBytes) return Quoted(path) + " grew over the limit of 256 MiB for a STEP file while it was read";
  if (binary) return Quoted(path) + " is a binary file, not a STEP file";
  std::size_t start = 0;
  if (head.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;  // a UTF-8 byte order mark
  while (start < head.size() && IsSpace(static_cast<unsigned char>(head[start]))) ++start;
  if (head.compare(start, kHeader.size(), kHeader) != 0) {
    return Quoted(path) + " is not a STEP file: it does not begin with \"ISO-10303-21;\"";
  }
  std::size_t end = tail.size();
  while (end > 0 && IsSpace(static_cast<unsigned char>(tail[end - 1]))) --end;
  if (end < kTrailer.size() || tail.compare(end - kTrailer.size(), kTrailer.size(), kTrailer) != 0) {
    return Quoted(path) + " is cut short: it does not end with \"END-ISO-10303-21;\"";
  }
  return "";
}

std::string LabelName(const TDF_Label& label) {
  Handle(TDataStd_Name) name;
  if (!label.FindAttribute(TDataStd_Name::GetID(), name)) return "";
  return TCollection_AsciiString(name->Get()).ToCString();  // as UTF-8
}

// `name`, or name#2, name#3 ... when `taken` has it already; the result is
// added to `taken`.
std::string Unique(std::string name, std::unordered_map<std::string, int>& taken) {
  auto [it, fresh] = taken.try_emplace(name, 1);
  if (fresh) return name;
  for (;;) {
    std::string candidate = name + "#" + std::to_string(++it->second);
    if (taken.try_emplace(candidate, 1).second) return candidate;
  }
}

// The document's shapes as parts and flattened instances, before tags.
class Walk {
 public:
  explicit Walk(Handle(XCAFDoc_ShapeTool) tool) : m_tool(std::move(tool)) {}

  std::vector<Part> parts;
  std::vector<Instance> instances;
  std::string error;

  void Roots() {
    TDF_LabelSequence roots;
    m_tool->GetFreeShapes(roots);
    std::unordered_map<std::string, int> rootNames;
    for (const TDF_Label& root : roots) {
      if (XCAFDoc_ShapeTool::IsAssembly(root)) {
        Assembly(root, Unique(AssemblyName(root), rootNames), TopLoc_Location(), 1);
        if (!error.empty()) return;
      } else {
        PartOf(root);
      }
    }
  }

 private:
  std::string AssemblyName(const TDF_Label& label) {
    std::string name = LabelName(label);
    return name.empty() ? "assembly-" + std::to_string(++m_unnamedAssemblies) : name;
  }

  // The index of the part of a label, added on its first visit.
  std::size_t PartOf(const TDF_Label& label) {
    TCollection_AsciiString entry;
    TDF_Tool::Entry(label, entry);
    auto [it, fresh] = m_partOfLabel.try_emplace(entry.ToCString(), parts.size());
    if (!fresh) return it->second;
    Part part;
    part.name = LabelName(label);
    if (part.name.empty()) part.name = "part-" + std::to_string(parts.size() + 1);
    part.name = Unique(std::move(part.name), m_partNames);
    part.shape = XCAFDoc_ShapeTool::GetShape(label);
    parts.push_back(std::move(part));
    return it->second;
  }

  void Assembly(const TDF_Label& assembly, const std::string& path, const TopLoc_Location& placed, int depth) {
    if (depth > kMaxAssemblyDepth) {
      error = "its assemblies nest deeper than " + std::to_string(kMaxAssemblyDepth) + " levels";
      return;
    }
    TDF_LabelSequence components;
    XCAFDoc_ShapeTool::GetComponents(assembly, components, false);
    std::unordered_map<std::string, int> siblings;
    for (const TDF_Label& component : components) {
      TDF_Label referred;
      if (!XCAFDoc_ShapeTool::GetReferredShape(component, referred)) continue;
      const TopLoc_Location location = placed * XCAFDoc_ShapeTool::GetLocation(component);
      if (XCAFDoc_ShapeTool::IsAssembly(referred)) {
        Assembly(referred, path + "/" + Unique(AssemblyName(referred), siblings), location, depth + 1);
        if (!error.empty()) return;
      } else {
        Instance instance;
        instance.part = PartOf(referred);
        instance.path = path + "/" + Unique(parts[instance.part].name, siblings);
        instance.location = location;
        instances.push_back(std::move(instance));
      }
    }
  }

  Handle(XCAFDoc_ShapeTool) m_tool;
  std::unordered_map<std::string, std::size_t> m_partOfLabel;
  std::unordered_map<std::string, int> m_partNames;
  int m_unnamedAssemblies = 0;
};

// A part's entities in their order: solids, shells, faces, edges, vertices,
// each once. A shell that bounds no solid of the part is a sheet body.
void Entities(const TopoDS_Shape& shape, std::vector<TopoDS_Shape>& entities, std::vector<int>& classes) {
  if (shape.IsNull()) return;
  TopTools_IndexedMapOfShape solids;
  TopTools_IndexedMapOfShape shellsOfSolids;
  TopExp::MapShapes(shape, TopAbs_SOLID, solids);
  for (int i = 1; i <= solids.Extent(); ++i) TopExp::MapShapes(solids(i), TopAbs_SHELL, shellsOfSolids);
  for (TopAbs_ShapeEnum type : {TopAbs_SOLID, TopAbs_SHELL, TopAbs_FACE, TopAbs_EDGE, TopAbs_VERTEX}) {
    TopTools_IndexedMapOfShape map;
    TopExp::MapShapes(shape, type, map);
    for (int i = 1; i <= map.Extent(); ++i) {
      entities.push_back(map(i));
      classes.push_back(ClassifyShape(map(i), type == TopAbs_SHELL && !shellsOfSolids.Contains(map(i))));
    }
  }
}

// Reads the document and builds the model into `store` (emptied); "" on
// success, and then the model's tags are handed out.
std::string Build(const char* path, Store& store, const LoadOptions& options) {
  Handle(XCAFApp_Application) application = XCAFApp_Application::GetApplication();
  Handle(TDocStd_Document) document;
  application->NewDocument("MDTV-XCAF", document);
  struct CloseDocument {
    Handle(XCAFApp_Application) & application;
    Handle(TDocStd_Document) & document;
    ~CloseDocument() {
      if (!document.IsNull() && document->IsOpened()) application->Close(document);
    }
  } closer{application, document};

  if (std::string error = detail::ReadDocument(path, document, options); !error.empty()) return error;

  Walk walk(XCAFDoc_DocumentTool::ShapeTool(document->Main()));
  walk.Roots();
  if (!walk.error.empty()) return walk.error;
  if (walk.parts.empty()) return "it holds no shape";

  std::vector<std::vector<TopoDS_Shape>> partShapes(walk.parts.size());
  std::vector<std::vector<int>> partClasses(walk.parts.size());
  std::size_t total = 0;
  for (std::size_t p = 0; p < walk.parts.size(); ++p) {
    Entities(walk.parts[p].shape, partShapes[p], partClasses[p]);
    total += 1 + partShapes[p].size();
  }
  if (total == walk.parts.size()) return "it holds no shape that the kernel could read";
  const std::uint64_t left = detail::kTagSpaceEnd - store.nextTag;
  for (const Instance& instance : walk.instances) {
    total += 1 + partShapes[instance.part].size();
    if (total > left) break;
  }
  if (total > left) {
    return "it needs " + std::to_string(total) + " tags and only " + std::to_string(left) +
           " are left of the process's 2^32 (a tag is never handed out twice)";
  }

  const auto base = static_cast<std::uint32_t>(store.nextTag);
  store.records.reserve(total);
  store.places.reserve(total);
  auto add = [&](int objectClass, ObjectTag prototype, std::size_t owner, std::size_t entity) {
    const ObjectTag tag = detail::TagOf(base, store.records.size());
    store.records.push_back({static_cast<std::uint16_t>(objectClass), prototype != 0, prototype});
    store.places.push_back({static_cast<std::uint32_t>(owner), static_cast<std::int32_t>(entity)});  // -1: whole
    return tag;
  };
  const std::size_t partCount = walk.parts.size();
  for (std::size_t p = 0; p < partCount; ++p) {
    Part& part = walk.parts[p];
    part.tag = add(kPart, 0, p, kWhole);
    part.entities.reserve(partClasses[p].size());
    for (std::size_t e = 0; e < partClasses[p].size(); ++e) part.entities.push_back(add(partClasses[p][e], 0, p, e));
    store.byName.emplace(part.name, static_cast<std::uint32_t>(p));
  }
  store.instanceShapes.resize(walk.instances.size());
  for (std::size_t i = 0; i < walk.instances.size(); ++i) {
    Instance& instance = walk.instances[i];
    const Part& part = walk.parts[instance.part];
    const std::vector<TopoDS_Shape>& shapes = partShapes[instance.part];
    std::vector<TopoDS_Shape>& placed = store.instanceShapes[i];
    placed.reserve(1 + shapes.size());
    placed.push_back(part.shape.Moved(instance.location, false));
    for (const TopoDS_Shape& shape : shapes) placed.push_back(shape.Moved(instance.location, false));
    instance.tag = add(kPart, part.tag, partCount + i, kWhole);
    instance.entities.reserve(shapes.size());
    for (std::size_t e = 0; e < shapes.size(); ++e) {
      instance.entities.push_back(add(partClasses[instance.part][e], part.entities[e], partCount + i, e));
    }
    // An instance path always holds a '/', so it cannot be a part's name.
    store.byName.emplace(instance.path, static_cast<std::uint32_t>(partCount + i));
  }
  store.parts = std::move(walk.parts);
  store.instances = std::move(walk.instances);
  store.partShapes = std::move(partShapes);
  store.base = base;
  store.nextTag += total;
  return "";
}

// Drops the model; the tags handed out so far stay used.
void Reset(Store& store) {
  const std::uint64_t nextTag = store.nextTag;
  store = Store();
  store.nextTag = nextTag;
}

// The part or instance of a place's owner.
const std::string& OwnerName(const Store& store, std::uint32_t owner) {
  return owner < store.parts.size() ? store.parts[owner].name : store.instances[owner - store.parts.size()].path;
}

}  // namespace

LoadResult Model::Load(const char* path, const LoadOptions& options) {
  Store& store = TheStore();
  Reset(store);
  std::string error = CheckFile(path);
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

// An empty model answers no tag.
void Model::Close() { Reset(TheStore()); }

const std::vector<Part>& Model::Parts() { return TheStore().parts; }

const std::vector<Instance>& Model::Instances() { return TheStore().instances; }

std::size_t Model::EntityCount() { return TheStore().records.size(); }

std::string Model::NameOf(ObjectTag tag) {
  const std::int64_t index = detail::IndexOf(tag);
  if (index < 0) return "";
  const Store& store = TheStore();
  const detail::Place& place = store.places[static_cast<std::size_t>(index)];
  const std::string& owner = OwnerName(store, place.owner);
  return place.entity < 0 ? owner : owner + ":" + std::to_string(place.entity);
}

ObjectTag Model::Find(std::string_view name) {
  const Store& store = TheStore();
  auto whole = store.byName.find(std::string(name));
  if (whole != store.byName.end()) {
    const std::uint32_t owner = whole->second;
    return owner < store.parts.size() ? store.parts[owner].tag : store.instances[owner - store.parts.size()].tag;
  }
  const std::size_t colon = name.rfind(':');
  if (colon == std::string_view::npos || colon + 1 == name.size()) return 0;
  std::size_t entity = 0;
  for (char c : name.substr(colon + 1)) {
    if (c < '0' || c > '9' || entity > detail::kTagSpaceEnd) return 0;
    entity = entity * 10 + static_cast<std::size_t>(c - '0');
  }
  auto owner = store.byName.find(std::string(name.substr(0, colon)));
  if (owner == store.byName.end()) return 0;
  const std::vector<ObjectTag>& entities = owner->second < store.parts.size()
                                               ? store.parts[owner->second].entities
                                               : store.instances[owner->second - store.parts.size()].entities;
  return entity < entities.size() ? entities[entity] : 0;
}

const TopoDS_Shape* Model::ShapeOf(ObjectTag tag) {
  const std::int64_t index = detail::IndexOf(tag);
  if (index < 0) return nullptr;
  const Store& store = TheStore();
  const detail::Place& place = store.places[static_cast<std::size_t>(index)];
  if (place.owner < store.parts.size()) {
    return place.entity < 0 ? &store.parts[place.owner].shape
                            : &store.partShapes[place.owner][static_cast<std::size_t>(place.entity)];
  }
  // An instance's shapes are the whole, then its entities.
  const std::size_t slot = place.entity < 0 ? 0 : static_cast<std::size_t>(place.entity) + 1;
  return &store.instanceShapes[place.owner - store.parts.size()][slot];
}

int Model::ClassOf(ObjectTag tag) {
  const auto* record = static_cast<const OM::ObjectRecord*>(TAG_ask_pointer_of_tag(tag));
  return record != nullptr ? record->objectClass : 0;
}

}  // namespace KVR::Kernel
