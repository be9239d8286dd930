// The object model: classes with one or more superclasses, objects with
// records, and occurrences.
#include <kvr/Platform.h>

#include <algorithm>
#include "ServiceCallCounts.h"

#include <deque>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace KVR::OM {
namespace {

constexpr int kClassCount = 65536;
constexpr int kUndefined = -2;
constexpr int kRoot = -1;

std::uint32_t PairKey(int objectClass, int ancestor) {
  return (static_cast<std::uint32_t>(objectClass) << 16) | static_cast<std::uint32_t>(ancestor);
}

// The classes and the index that answers IsSubClass in constant time.
//
// Every class has a first superclass (or none: a root). The first
// superclasses form a forest, and every class holds an interval of 64-bit
// labels, nested as the forest is: a class descends from another along the
// forest exactly when its interval lies inside the other's. The labels are
// spaced apart, so a new class, a new root over an old one and a moved class
// usually find room among them; when there is none, every class is labelled
// afresh in linear time.
//
// The ancestors a class has only through a further superclass are kept as
// (class, ancestor) pairs in a hash set: a class whose ancestry holds no
// further superclass costs nothing there.
//
// Every definition brings the index up to date before it returns; a query
// only reads.
class ClassGraph {
 public:
  ClassGraph() : m_nodes(kClassCount + 1), m_dense(kClassCount, 0) { m_nodes[kTop].leave = kMaxLabel; }

  bool Defined(int c) const { return node(c).first != kUndefined; }

  bool IsSubClass(int objectClass, int superClass) const {
    if (!Defined(objectClass) || !Defined(superClass) || objectClass == superClass) return false;
    return IsForestDescendant(objectClass, superClass) ||
           (!m_pairs.empty() && m_pairs.count(PairKey(objectClass, superClass)) != 0);
  }

  // Makes `superClass` the only superclass of `objectClass` (kRoot: none).
  void Define(int objectClass, int superClass) {
    if (superClass != kRoot) {
      if (objectClass == superClass) return;
      if (Defined(superClass) && IsSubClass(superClass, objectClass)) return;  // a cycle
    }
    const bool fresh = !Defined(objectClass);
    if (fresh) {
      if (superClass != kRoot && !Defined(superClass)) AddLeaf(superClass, kRoot);
      AddLeaf(objectClass, superClass);
    } else if (superClass != node(objectClass).first) {
      SetFirst(objectClass, superClass);
    }
    const bool leaf = IsLeaf(objectClass);  // then no other class's ancestry changes
    DropFurther(objectClass);
    if (leaf)
      GatherOwnFurtherAncestors(objectClass);
    else
      CollectFurtherAncestors();
  }

  // Adds `superClass` to the superclasses of `objectClass`.
  bool AddSuper(int objectClass, int superClass) {
    if (objectClass == superClass) return false;
    if (!Defined(objectClass)) {
      Define(objectClass, superClass);
      return true;
    }
    if (Defined(superClass) && IsSubClass(superClass, objectClass)) return false;  // a cycle
    const int first = node(objectClass).first;
    if (first == superClass) return false;
    if (first == kRoot) {
      SetFirst(objectClass, superClass);
    } else {
      std::vector<int>& further = m_further[objectClass];
      if (std::find(further.begin(), further.end(), superClass) != further.end()) return false;
      if (!Defined(superClass)) AddLeaf(superClass, kRoot);
      further.push_back(superClass);
      ++node(superClass).furtherSubclasses;
    }
    if (IsLeaf(objectClass))
      GatherOwnFurtherAncestors(objectClass);
    else
      CollectFurtherAncestors();
    return true;
  }

  void Reset() {
    m_nodes.assign(kClassCount + 1, Node{});
    m_nodes[kTop].leave = kMaxLabel;
    m_defined.clear();
    m_further.clear();
    m_pairs.clear();
    m_extra.clear();
  }

 private:
  using Label = std::uint64_t;
  static constexpr Label kMaxLabel = ~Label{0};
  static constexpr int kTop = kClassCount;  // above every root; holds all labels
  static constexpr int kNone = -1;

  struct Node {
    int first = kUndefined;  // kUndefined, kRoot or the first superclass
    int firstChild = kNone;  // the forest: subclasses by their first superclass
    int lastChild = kNone;
    int prev = kNone;
    int next = kNone;
    int furtherSubclasses = 0;  // classes that have this one as a further superclass
    Label enter = 0;
    Label leave = 0;
  };

  static std::size_t Index(int c) { return static_cast<std::size_t>(c); }
  Node& node(int c) { return m_nodes[Index(c)]; }
  const Node& node(int c) const { return m_nodes[Index(c)]; }
  int Parent(int c) const { return node(c).first >= 0 ? node(c).first : kTop; }

  bool IsForestDescendant(int c, int ancestor) const {
    return node(ancestor).enter < node(c).enter && node(c).leave < node(ancestor).leave;
  }

  // Visits `from` and the classes below it in the forest, each before its
  // subclasses (enter) and after them (leave).
  template <class Enter, class Leave>
  void Walk(int from, Enter enter, Leave leave) const {
    int x = from;
    for (;;) {
      enter(x);
      if (node(x).firstChild != kNone) {
        x = node(x).firstChild;
        continue;
      }
      for (;;) {
        leave(x);
        if (x == from) return;
        if (node(x).next != kNone) {
          x = node(x).next;
          break;
        }
        x = Parent(x);
      }
    }
  }

  void Link(int c, int parent) {
    Node& p = node(parent);
    Node& n = node(c);
    n.prev = p.lastChild;
    n.next = kNone;
    if (p.lastChild != kNone)
      node(p.lastChild).next = c;
    else
      p.firstChild = c;
    p.lastChild = c;
  }

  void Unlink(int c) {
    Node& n = node(c);
    Node& p = node(Parent(c));
    if (n.prev != kNone)
      node(n.prev).next = n.next;
    else
      p.firstChild = n.next;
    if (n.next != kNone)
      node(n.next).prev = n.prev;
    else
      p.lastChild = n.prev;
    n.prev = n.next = kNone;
  }

  // The free labels after the last subclass of `parent`: (low, high).
  std::pair<Label, Label> Room(int parent) const {
    const Node& p = node(parent);
    return {p.lastChild != kNone ? node(p.lastChild).leave : p.enter, p.leave};
  }

  // Labels every class afresh, evenly spaced in forest order.
  void Relabel() {
    const Label step = (kMaxLabel - 1) / (2 * static_cast<Label>(m_defined.size()) + 2);
    Label label = 0;
    Walk(
        kTop,
        [&](int c) {
          if (c != kTop) node(c).enter = label += step;
        },
        [&](int c) {
          if (c != kTop) node(c).leave = label += step;
        });
  }

  // Defines the new class `c` under `superClass` (kRoot: a root) as a leaf.
  void AddLeaf(int c, int superClass) {
    const int parent = superClass >= 0 ? superClass : kTop;
    node(c).first = superClass;
    m_dense[Index(c)] = static_cast<int>(m_defined.size());
    m_defined.push_back(c);
    auto [low, high] = Room(parent);
    if (high - low < 8) {
      Relabel();  // c is not linked yet: it gets its labels below
      std::tie(low, high) = Room(parent);
    }
    // A quarter of the room for the class and what comes below it; the rest
    // for later siblings.
    node(c).enter = low + (high - low) / 8;
    node(c).leave = low + (high - low) / 4;
    Link(c, parent);
  }

  // Moves the defined class `c`, with the classes below it, under
  // `superClass` (kRoot: makes it a root), which may be undefined yet.
  void SetFirst(int c, int superClass) {
    if (superClass >= 0 && !Defined(superClass) && node(c).first == kRoot) {
      WrapRoot(c, superClass);
      return;
    }
    if (superClass >= 0 && !Defined(superClass)) AddLeaf(superClass, kRoot);
    Unlink(c);
    node(c).first = superClass;
    const int parent = Parent(c);
    Label count = 0;
    Walk(
        c, [&](int) { count += 2; }, [](int) {});
    auto [low, high] = Room(parent);
    if ((high - low) / 2 / (count + 1) == 0) {
      Link(c, parent);
      Relabel();
      return;
    }
    const Label step = (high - low) / 2 / (count + 1);
    Label label = low;
    Walk(
        c, [&](int x) { node(x).enter = label += step; }, [&](int x) { node(x).leave = label += step; });
    Link(c, parent);
  }

  // Puts the new class `super` in the place of the root `c`, as its superclass.
  void WrapRoot(int c, int super) {
    auto gaps = [this, c] {
      const Node& n = node(c);
      const Label low = n.prev != kNone ? node(n.prev).leave : 0;
      const Label high = n.next != kNone ? node(n.next).enter : kMaxLabel;
      return std::pair<Label, Label>{n.enter - low, high - n.leave};
    };
    m_dense[Index(super)] = static_cast<int>(m_defined.size());
    m_defined.push_back(super);
    auto [before, after] = gaps();
    if (before < 2 || after < 2) {
      Relabel();
      std::tie(before, after) = gaps();
    }
    Node& s = node(super);
    Node& n = node(c);
    s.first = kRoot;
    s.enter = n.enter - before / 2;
    s.leave = n.leave + after / 2;
    // super takes c's place among the roots; c becomes its only subclass.
    s.prev = n.prev;
    s.next = n.next;
    if (n.prev != kNone)
      node(n.prev).next = super;
    else
      node(kTop).firstChild = super;
    if (n.next != kNone)
      node(n.next).prev = super;
    else
      node(kTop).lastChild = super;
    n.prev = n.next = kNone;
    s.firstChild = s.lastChild = c;
    n.first = super;
  }

  // Whether no class descends from `c`.
  bool IsLeaf(int c) const { return node(c).firstChild == kNone && node(c).furtherSubclasses == 0; }

  // Forgets the further superclasses of `c`.
  void DropFurther(int c) {
    const auto further = m_further.find(c);
    if (further == m_further.end()) return;
    for (const int s : further->second) --node(s).furtherSubclasses;
    m_further.erase(further);
  }

  // Renews the further ancestors of `c` alone, which is right when no class
  // descends from it: those of its superclasses, and each further superclass
  // with its forest ancestors, less its own forest ancestors.
  void GatherOwnFurtherAncestors(int c) {
    if (const auto old = m_extra.find(c); old != m_extra.end()) {
      for (const int x : old->second) m_pairs.erase(PairKey(c, x));
      m_extra.erase(old);
    }
    std::vector<int> extra;
    const auto take = [&](int x) {
      if (!IsForestDescendant(c, x) && m_pairs.insert(PairKey(c, x)).second) extra.push_back(x);
    };
    const auto takeAncestry = [&](int s) {
      if (const auto inherited = m_extra.find(s); inherited != m_extra.end())
        for (const int x : inherited->second) take(x);
    };
    if (node(c).first >= 0) takeAncestry(node(c).first);
    if (const auto further = m_further.find(c); further != m_further.end()) {
      for (const int s : further->second) {
        for (int x = s; x >= 0; x = node(x).first) take(x);
        takeAncestry(s);
      }
    }
    if (!extra.empty()) m_extra.emplace(c, std::move(extra));
  }

  // The defined classes' subclass lists, grouped by superclass: the
  // subclasses of the class with dense index d are
  // list[start[d] .. start[d + 1]).
  struct Adjacency {
    std::vector<std::size_t> start;
    std::vector<int> list;
  };

  template <class EachEdge>
  Adjacency BuildAdjacency(EachEdge eachEdge) const {
    Adjacency a;
    const std::size_t n = m_defined.size();
    a.start.assign(n + 1, 0);
    eachEdge([&](int, int super) { ++a.start[Index(m_dense[Index(super)]) + 1]; });
    for (std::size_t d = 0; d < n; ++d) a.start[d + 1] += a.start[d];
    a.list.resize(a.start[n]);
    std::vector<std::size_t> fill(a.start.begin(), a.start.end() - 1);
    eachEdge([&](int sub, int super) { a.list[fill[Index(m_dense[Index(super)])]++] = sub; });
    return a;
  }

  // The pairs (class, ancestor) for the ancestors that the forest does not
  // show. An ancestor b of a class a that is not a forest ancestor is reached
  // through a last further-superclass link x -> q on the way up, with x an
  // ancestor of a (or a itself) and b a forest ancestor of q (or q itself).
  // So each class gathers the targets q of the further links of its
  // ancestors, in an order that visits superclasses first, and adds the
  // forest ancestors of each q.
  void CollectFurtherAncestors() {
    m_pairs.clear();
    m_extra.clear();
    if (m_further.empty()) return;
    const std::size_t n = m_defined.size();
    const Adjacency subclasses = BuildAdjacency([this](auto&& edge) {
      for (const int c : m_defined) {
        if (node(c).first >= 0) edge(c, node(c).first);
        if (const auto further = m_further.find(c); further != m_further.end())
          for (const int s : further->second) edge(c, s);
      }
    });
    std::vector<std::size_t> pending(n, 0);  // superclasses not yet visited
    for (const int sub : subclasses.list) ++pending[Index(m_dense[Index(sub)])];

    std::vector<std::vector<int>> targets(n);  // by dense index: the q of every further link above
    std::vector<std::size_t> seen(n, 0);       // by dense index: the last class that gathered it, + 1
    std::vector<int> ready;
    for (const int c : m_defined)
      if (node(c).first == kRoot) ready.push_back(c);
    while (!ready.empty()) {
      const int c = ready.back();
      ready.pop_back();
      const std::size_t d = Index(m_dense[Index(c)]);
      std::vector<int>& mine = targets[d];
      if (const auto further = m_further.find(c); further != m_further.end())
        mine.insert(mine.end(), further->second.begin(), further->second.end());
      std::sort(mine.begin(), mine.end());
      mine.erase(std::unique(mine.begin(), mine.end()), mine.end());
      std::vector<int> extra;
      for (const int q : mine) {
        // q and its forest ancestors, up to one this class has seen.
        for (int x = q; x >= 0 && seen[Index(m_dense[Index(x)])] != d + 1; x = node(x).first) {
          seen[Index(m_dense[Index(x)])] = d + 1;
          if (!IsForestDescendant(c, x)) extra.push_back(x);
        }
      }
      for (std::size_t i = subclasses.start[d]; i < subclasses.start[d + 1]; ++i) {
        const int sub = subclasses.list[i];
        const std::size_t s = Index(m_dense[Index(sub)]);
        targets[s].insert(targets[s].end(), mine.begin(), mine.end());
        if (--pending[s] == 0) ready.push_back(sub);
      }
      std::vector<int>().swap(mine);
      if (!extra.empty()) {
        for (const int x : extra) m_pairs.insert(PairKey(c, x));
        m_extra.emplace(c, std::move(extra));
      }
    }
  }

  std::vector<Node> m_nodes;                            // per class, and kTop
  std::vector<int> m_defined;                           // the defined classes, in order of definition
  std::vector<int> m_dense;                             // per defined class: its position in m_defined
  std::unordered_map<int, std::vector<int>> m_further;  // per class: its further superclasses, if any
  std::unordered_map<int, std::vector<int>> m_extra;    // per class: ancestors only further links give
  std::unordered_set<std::uint32_t> m_pairs;            // those as (class, ancestor) pairs
};

struct Model {
  ClassGraph classes;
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
  const Model& m = model();
  if (m.query) return m.query(objectClass, superClass);
  if (!ValidClass(objectClass) || !ValidClass(superClass)) return false;
  return m.classes.IsSubClass(objectClass, superClass);
}

void DefineClass(int objectClass, int superClass) {
  if (!ValidClass(objectClass) || (superClass != kRoot && !ValidClass(superClass))) return;
  model().classes.Define(objectClass, superClass);
}

bool AddSuperClass(int objectClass, int superClass) {
  if (!ValidClass(objectClass) || !ValidClass(superClass)) return false;
  return model().classes.AddSuper(objectClass, superClass);
}

SubClassQuery SetSubClassQuery(SubClassQuery q) { return std::exchange(model().query, std::move(q)); }

void ResetModel() {
  Model& m = model();
  m.classes.Reset();
  m.objects.clear();
}

}  // namespace KVR::OM

namespace {

const KVR::OM::ObjectRecord* Record(ObjectTag tag) {
  const auto& objects = KVR::OM::model().objects;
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
  // The record is the host's to read; the platform hands it out as void*.
  return const_cast<KVR::OM::ObjectRecord*>(Record(tag));  // NOLINT(cppcoreguidelines-pro-type-const-cast)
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

ObjectTag TAG_create_object(int objectClass) { return NewObject({static_cast<std::uint16_t>(objectClass), false, 0}); }

ObjectTag OCC_create_occurrence(ObjectTag prototype) {
  const KVR::OM::ObjectRecord* p = Record(prototype);
  const std::uint16_t cls = p ? p->objectClass : 0;
  return NewObject({cls, true, p ? prototype : 0});
}
