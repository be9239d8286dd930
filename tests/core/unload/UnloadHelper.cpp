// A host library for the destruction-after-unload test: it builds elements
// and items of every kind (registered ones, copies, a refused duplicate, one
// whose id was changed by assignment, a parent and its child) and destroys
// them when told, however late that is.
#include <varnok/varnok.h>

#include <memory>
#include <vector>

namespace {

using KVR::SEL::FilterElement;
using KVR::SEL::FilterGroup;
using KVR::SEL::FilterItem;
using KVR::SEL::FilterList;
using KVR::SEL::ObjectClassFE;
using KVR::SEL::ObjectClassSet;
using KVR::SEL::UStringSet;

class PlainElement : public FilterElement {
 public:
  explicit PlainElement(const char* id) : FilterElement(id) {}
};

struct Objects {
  std::vector<std::unique_ptr<FilterElement>> elements;
  std::vector<std::unique_ptr<FilterItem>> items;
  std::unique_ptr<FilterList> list;
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* varnok_unload_build() {
  auto* o = new Objects;
  o->elements.push_back(std::make_unique<PlainElement>("E"));
  o->elements.push_back(std::make_unique<PlainElement>("E"));  // refused duplicate
  o->elements.push_back(std::make_unique<PlainElement>(*static_cast<PlainElement*>(o->elements[0].get())));
  o->elements.push_back(std::make_unique<FilterGroup>("G", UStringSet{"E", "C"}));
  o->elements.push_back(std::make_unique<ObjectClassFE>("C", ObjectClassSet{1, 2}));
  auto renamed = std::make_unique<PlainElement>("R");
  *renamed = *static_cast<PlainElement*>(o->elements[0].get());  // registered as "R", now bears "E"
  o->elements.push_back(std::move(renamed));
  o->list = std::make_unique<FilterList>("G");

  o->items.emplace_back(new FilterItem("root", "Root"));
  o->items.emplace_back(FilterItem::Create("leaf", "Leaf", "G"));
  o->items[0]->AddChildItem("leaf");
  o->items.emplace_back(new FilterItem(*o->items[1]));  // a copy, with the same parent
  o->items.emplace_back(new FilterItem("leaf", "Duplicate"));
  o->items.emplace_back(FilterItem::Create("other", "Other", "C"));
  *o->items.back() = *o->items[1];  // registered as "other", now bears "leaf"
  return o;
}

// Destroys what varnok_unload_build made, children before parents; returns
// how many elements and items that was.
__attribute__((visibility("default"))) int varnok_unload_destroy(void* handle) {
  auto* o = static_cast<Objects*>(handle);
  const int count = static_cast<int>(o->elements.size() + o->items.size());
  while (!o->items.empty()) o->items.pop_back();
  while (!o->elements.empty()) o->elements.pop_back();
  delete o;
  return count;
}

__attribute__((visibility("default"))) unsigned long varnok_unload_live_blocks() {
  return static_cast<unsigned long>(KVR::Memory::CppMemory::LiveBlocks());
}

}  // extern "C"
