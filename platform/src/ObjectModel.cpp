// The object model: a class tree, objects with records, and occurrences.
#include <kvr/Platform.h>

#include "ServiceCallCounts.h"

#include <deque>
#include <utility>

namespace KVR::OM {
namespace {

constexpr int kClassCount = 65536;
constexpr int kUndefined = -2;

// The class tree. IsSubClass compares depth-first entry and exit numbers, so
// it answers in constant time; the numbering is renewed on the first query
// after the tree changed.
struct ClassTree {
  std::vector<int> parent;  // kUndefined, -1 for a root, or the superclass
  std::vector<int> enter;
  std::vector<int> leave;
  bool dirty = false;

  ClassTree() : parent(kClassCount, kUndefined), enter(kClassCount, 0), leave(kClassCount, 0) {}

  bool IsAncestor(int ancestor, int c) const {
    for (int p = parent[c]; p >= 0; p = parent[p]) {
      if (p == ancestor) return true;
    }
    return false;
  }

  void Renumber() {
    std::vector<int> firstChild(kClassCount, -1), nextSibling(kClassCount, -1);
    for (int c = kClassCount - 1; c >= 0; --c) {
      if (parent[c] >= 0) {
        nextSibling[c] = firstChild[parent[c]];
        firstChild[parent[c]] = c;
      }
    }
    int clock = 0;
    std::vector<int> stack;
    for (int root = 0; root < kClassCount; ++root) {
      if (parent[root] != -1) continue;
      stack.push_back(root);
      enter[root] = ++clock;
      while (!stack.empty()) {
        const int top = stack.back();
        // Descend to the next unvisited child; children are visited in the
        // order of the sibling chain, one per step.
        int& cursor = firstChild[top];
        if (cursor >= 0) {
          const int child = cursor;
          cursor = nextSibling[child];
          enter[child] = ++clock;
          stack.push_back(child);
        } else {
          leave[top] = ++clock;
          stack.pop_back();
        }
      }
    }
    dirty = false;
  }
};

struct Model {
  ClassTree tree;
  std::deque<ObjectRecord> objects;  // tag n is objects[n - 1]
  SubClassQuery query;
};

Model& model() {
  static Model m;
  return m;
}

bool ValidClass(int c) { return c >= 0 && c < kClassCount; }

}  // namespace

bool IsSubClass(int objectClass, int superClass) {
  Model& m = model();
  if (m.query) return m.query(objectClass, superClass);
  if (!ValidClass(objectClass) || !ValidClass(superClass)) return false;
  ClassTree& t = m.tree;
  if (t.parent[objectClass] == kUndefined || t.parent[superClass] == kUndefined) return false;
  if (objectClass == superClass) return false;
  if (t.dirty) t.Renumber();
  return t.enter[superClass] < t.enter[objectClass] && t.leave[objectClass] < t.leave[superClass];
}

void DefineClass(int objectClass, int superClass) {
  if (!ValidClass(objectClass)) return;
  ClassTree& t = model().tree;
  if (superClass != -1) {
    if (!ValidClass(superClass) || superClass == objectClass) return;
    if (t.parent[superClass] == kUndefined) t.parent[superClass] = -1;
    if (t.IsAncestor(objectClass, superClass)) return;
  }
  t.parent[objectClass] = superClass;
  t.dirty = true;
}

SubClassQuery SetSubClassQuery(SubClassQuery q) { return std::exchange(model().query, std::move(q)); }

void ResetModel() {
  Model& m = model();
  m.tree.parent.assign(kClassCount, kUndefined);
  m.tree.dirty = true;
  m.objects.clear();
}

}  // namespace KVR::OM

namespace {

KVR::OM::ObjectRecord* Record(ObjectTag tag) {
  auto& objects = KVR::OM::model().objects;
  if (tag == 0 || tag > objects.size()) return nullptr;
  return &objects[tag - 1];
}

ObjectTag NewObject(KVR::OM::ObjectRecord record) {
  auto& objects = KVR::OM::model().objects;
  objects.push_back(record);
  return static_cast<ObjectTag>(objects.size());
}

}  // namespace

void* TAG_ask_pointer_of_tag(ObjectTag tag) {
  ++KVR::System::detail::ServiceCallCounts().askPointerOfTag;
  return Record(tag);
}

bool OCC_is_occurrence(ObjectTag tag) {
  KVR::System::ServiceCalls& calls = KVR::System::detail::ServiceCallCounts();
  ++calls.isOccurrence;
  if (tag == 0) ++calls.isOccurrenceOfZero;
  const KVR::OM::ObjectRecord* r = Record(tag);
  return r != nullptr && r->isOccurrence;
}

ObjectTag OCC_ask_prototype_of_occ(ObjectTag occurrence) {
  ++KVR::System::detail::ServiceCallCounts().askPrototype;
  const KVR::OM::ObjectRecord* r = Record(occurrence);
  return r != nullptr && r->isOccurrence ? r->prototype : 0;
}

ObjectTag TAG_create_object(int objectClass) {
  return NewObject({static_cast<std::uint16_t>(objectClass), false, 0});
}

ObjectTag OCC_create_occurrence(ObjectTag prototype) {
  const KVR::OM::ObjectRecord* p = Record(prototype);
  const std::uint16_t cls = p ? p->objectClass : 0;
  return NewObject({cls, true, p ? prototype : 0});
}
