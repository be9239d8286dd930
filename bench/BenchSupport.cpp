#include "BenchSupport.h"

#include <algorithm>
#include <numeric>

namespace bench {

namespace {

constexpr const char* kWords[] = {"Solid",      "Sheet",    "Body",  "Face",   "Edge",   "Curve",
                                  "Point",      "Datum",    "Plane", "Axis",   "Sketch", "Feature",
                                  "Component",  "Assembly", "Wire",  "Vertex", "Region", "Drafting",
                                  "Annotation", "Mesh",     "Pmi",   "Csys",   "Spline", "Weld"};
constexpr const char kAlnum[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string OneId(Rng& rng) {
  const std::size_t length = 12 + rng.Below(29);  // 12..40
  std::string id;
  const std::size_t words = 1 + rng.Below(3);
  for (std::size_t w = 0; w < words && id.size() < length; ++w) {
    if (!id.empty() && rng.Below(3) == 0) id += '_';
    id += kWords[rng.Below(std::size(kWords))];
  }
  if (id.size() < length) {
    id += '_';
    id += std::to_string(rng.Below(10000));
  }
  while (id.size() < length) id += kAlnum[rng.Below(sizeof kAlnum - 1)];
  id.resize(length);
  return id;
}

}  // namespace

std::vector<std::string> MakeIds(std::size_t count, std::uint64_t seed, const std::vector<std::string>* avoid) {
  Rng rng(seed);
  std::unordered_set<std::string> seen;
  if (avoid != nullptr) seen.insert(avoid->begin(), avoid->end());
  std::vector<std::string> ids;
  ids.reserve(count);
  while (ids.size() < count) {
    std::string id = OneId(rng);
    if (seen.insert(id).second) ids.push_back(std::move(id));
  }
  return ids;
}

std::vector<std::size_t> Shuffled(std::size_t n, std::uint64_t seed) {
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  Rng rng(seed);
  for (std::size_t i = n; i > 1; --i) std::swap(order[i - 1], order[rng.Below(i)]);
  return order;
}

bool RegistriesEmpty(benchmark::State& state) {
  using KVR::SEL::FilterElement;
  using KVR::SEL::FilterItem;
  if (FilterElement::GetRegisteredIdList()->empty() && FilterItem::GetRegisteredItemList()->empty() &&
      FilterItem::GetEnabledItemList()->empty()) {
    return true;
  }
  state.SkipWithError("an earlier case left elements or items registered");
  return false;
}

ElementHolder RegisterPlainElements(const std::vector<std::string>& ids) {
  ElementHolder elements;
  elements.reserve(ids.size());
  for (const std::string& id : ids) elements.push_back(std::make_unique<KVR::SEL::ObjectClassFE>(id.c_str()));
  return elements;
}

void DefineClassTree(Rng& rng, int first, int count, int roots) {
  for (int c = 0; c < count; ++c) {
    const int parent = c < roots ? -1 : first + static_cast<int>(rng.Below(static_cast<std::size_t>(c)));
    KVR::OM::DefineClass(first + c, parent);
  }
}

void AddObjectClassElements(ElementHolder& elements, Rng& rng, const std::vector<std::string>& ids, int first,
                            int count, int roots) {
  for (const std::string& id : ids) {
    KVR::SEL::ObjectClassSet classes;
    const std::size_t size = 1 + rng.Below(3);
    while (classes.size() < size) {
      classes.insert(first + roots + static_cast<int>(rng.Below(static_cast<std::size_t>(count - roots))));
    }
    elements.push_back(std::make_unique<KVR::SEL::ObjectClassFE>(id.c_str(), classes));
  }
}

std::vector<const char*> AlternatingQueries(const std::vector<std::string>& hits,
                                            const std::vector<std::string>& misses, std::uint64_t seed) {
  const std::vector<std::size_t> order = Shuffled(hits.size(), seed);
  std::vector<const char*> queries;
  queries.reserve(2 * hits.size());
  for (std::size_t i = 0; i < hits.size(); ++i) {
    queries.push_back(hits[order[i]].c_str());
    queries.push_back(misses[i % misses.size()].c_str());
  }
  return queries;
}

}  // namespace bench
