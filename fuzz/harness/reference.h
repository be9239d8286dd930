// The reference model of the differential fuzzer: what the filter registries,
// lists, object-class elements and filter items should answer, kept with
// plain standard containers and no shortcuts. It knows nothing of the
// library's code; the harness runs every operation on both and compares.
#ifndef VARNOK_FUZZ_REFERENCE_H
#define VARNOK_FUZZ_REFERENCE_H

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Messages.h"

namespace varnok_fuzz::ref {

namespace messages = varnok_test::messages;

// Ids in byte order (std::string compares its bytes as unsigned char).
using Ids = std::set<std::string>;

enum class Kind { Plain, Group, ObjectClass, Expression };

// An expression's factor: a member id, maybe negated.
struct Factor {
  bool negated;
  std::string id;
};

// An expression member this tall or more accepts nothing.
constexpr std::size_t kMaxChain = 32;

struct Element {
  Kind kind = Kind::Plain;
  std::string id;
  Ids members;            // groups
  std::set<int> classes;  // object-class elements
  // Expressions: accepts when every factor of one of the terms does.
  std::vector<std::vector<Factor>> anyOf;
  bool alive = true;
};

struct Item {
  std::string id;
  const char* text = nullptr;
  Ids list;
  Ids children;
  std::vector<int> parents;  // item handles, in order of addition
  bool alive = true;
};

// The UI interface the harness installs, and how it answers.
struct Ui {
  bool installed = false;
  bool first = true;
  bool second = false;
  bool active = true;
};

// State that lives as long as the process: the class registry and the
// cache-clearing functions are never emptied.
struct Persistent {
  std::map<int, Ids> classLists;
  std::set<std::uintptr_t> cacheFns;  // by address
};

inline Persistent& Process() {
  static Persistent state;
  return state;
}

class World {
 public:
  int level = 0;
  Ui ui;

  std::vector<Element> elements;  // by handle; handles are never reused
  std::map<std::string, int> filterRegistry;
  Ids registeredIds;

  std::vector<Item> items;
  std::map<std::string, int> itemRegistry;
  Ids registeredItems;
  Ids enabled;
  std::set<std::pair<std::string, std::string>> elementItem;  // (element id, item id)

  // What the operation should have told the UI interface and the assertion
  // reporter, in order.
  std::vector<std::string> calls;
  std::vector<std::string> asserts;
  // Reports that may come or not, in any place among the others: the guard of
  // an item edit that a null id makes the library ignore.
  std::set<std::string> optionalAsserts;

  // ---- diagnostics ----------------------------------------------------

  bool CheckingOn() const { return level >= 1; }
  void Assert(const char* condition) {
    if (CheckingOn()) asserts.emplace_back(condition);
  }

  bool Gate() {
    if (level < 1 || !ui.installed) return false;
    calls.emplace_back("FirstStateQuery");
    if (ui.first) return true;
    calls.emplace_back("SecondStateQuery");
    return ui.second;
  }

  void Annotate(const std::string& message) {
    if (!Gate()) return;
    calls.emplace_back(std::string("WriteText(") + messages::kMarker + ")");
    calls.push_back("WriteText(" + message + ")");
    calls.emplace_back("SignalCode(12)");
    asserts.push_back(message);
  }

  void ReportLine(const std::string& message) {
    if (!Gate()) return;
    calls.emplace_back("RequestOutputDescriptor(1,33)");
    calls.emplace_back("IsOutputActive");
    if (ui.active) calls.push_back("WriteText(" + message + ")");
  }

  // ---- filter registry ------------------------------------------------

  int RegisteredFilter(const std::string& id) const {
    const auto it = filterRegistry.find(id);
    return it == filterRegistry.end() ? -1 : it->second;
  }

  int NewElement(Kind kind, const char* id) {
    Element e;
    e.kind = kind;
    elements.push_back(e);
    const int h = static_cast<int>(elements.size()) - 1;
    if (id == nullptr) {
      Assert("id != nullptr");
      return h;
    }
    elements[h].id = id;
    if (registeredIds.count(id) != 0) {
      Annotate(messages::DuplicateElement(id));
    } else {
      filterRegistry[id] = h;
      registeredIds.insert(id);
    }
    return h;
  }

  int DefaultElement(Kind kind) {
    Element e;
    e.kind = kind;
    elements.push_back(e);
    return static_cast<int>(elements.size()) - 1;
  }

  int CopyElement(int source) {
    Element e = elements[source];
    elements.push_back(e);
    return static_cast<int>(elements.size()) - 1;
  }

  void AssignElement(int target, int source) {
    Element& t = elements[target];
    const Element s = elements[source];
    t.id = s.id;
    if (t.kind == s.kind && target != source) {
      if (t.kind == Kind::Group) t.members = s.members;
      if (t.kind == Kind::ObjectClass) t.classes = s.classes;
      if (t.kind == Kind::Expression) t.anyOf = s.anyOf;
    }
  }

  void DestroyElement(int h) {
    Element& e = elements[h];
    if (e.kind == Kind::ObjectClass) ClearObjectClasses(h);
    filterRegistry.erase(e.id);
    registeredIds.erase(e.id);
    // Registered under an id that assignment has since replaced.
    for (auto it = filterRegistry.begin(); it != filterRegistry.end();) {
      if (it->second == h) {
        registeredIds.erase(it->first);
        it = filterRegistry.erase(it);
      } else {
        ++it;
      }
    }
    e.alive = false;
  }

  void AddMember(int h, const char* id) {
    if (id == nullptr) return Assert("elementId != nullptr");
    elements[h].members.insert(id);
  }
  void RemoveMember(int h, const char* id) {
    if (id == nullptr) return Assert("elementId != nullptr");
    elements[h].members.erase(id);
  }

  // ---- filter lists ---------------------------------------------------

  // The ids of the registered plain elements that `id` leads to.
  Ids Leaves(const std::string& id) const {
    Ids leaves;
    std::set<int> visited;
    Collect(id, leaves, visited);
    return leaves;
  }

  void ListAdd(Ids& list, const char* id) {
    if (id == nullptr) return Assert("id != nullptr");
    for (const std::string& leaf : Leaves(id)) list.insert(leaf);
  }
  void ListRemove(Ids& list, const char* id) {
    if (id == nullptr) return Assert("id != nullptr");
    for (const std::string& leaf : Leaves(id)) list.erase(leaf);
  }
  void ListAppend(Ids& list, const Ids& ids) {
    for (const std::string& id : ids) ListAdd(list, id.c_str());
  }
  void ListRemoveAll(Ids& list, const Ids& ids) {
    for (const std::string& id : ids) ListRemove(list, id.c_str());
  }
  Ids ListOf(const Ids& ids) {
    Ids list;
    ListAppend(list, ids);
    return list;
  }

  bool ListHas(const Ids& list, const char* id) {
    if (id == nullptr) {
      Assert("id != nullptr");
      return false;
    }
    if (list.count(id) != 0) return true;
    const int h = RegisteredFilter(id);
    if (h < 0 || elements[h].kind != Kind::Group) return false;
    for (const std::string& member : elements[h].members) {
      if (list.count(member) != 0) return true;
    }
    return false;
  }

  // GetAt: null for a position outside the list.
  const std::string* ListAt(const Ids& list, int index) {
    const bool outside = index < 0 || index >= static_cast<int>(list.size());
    if (outside && level != 0) asserts.emplace_back("index >= 0 && index < m_list.size()");
    if (outside) return nullptr;
    return &*std::next(list.begin(), index);
  }

  // ---- object-class elements ------------------------------------------

  void RegisterClass(int h, int c) {
    auto& lists = Process().classLists;
    const std::string id = elements[h].id;
    const auto it = lists.find(c);
    if (it != lists.end()) {
      ListAdd(it->second, id.c_str());
    } else {
      Ids list;
      ListAdd(list, id.c_str());
      lists[c] = list;
    }
  }
  void UnregisterClass(int h, int c) {
    auto& lists = Process().classLists;
    const auto it = lists.find(c);
    if (it != lists.end()) ListRemove(it->second, elements[h].id.c_str());
  }
  void AddObjectClass(int h, int c) {
    elements[h].classes.insert(c);
    RegisterClass(h, c);
  }
  void RemoveObjectClass(int h, int c) {
    UnregisterClass(h, c);
    elements[h].classes.erase(c);
  }
  void ClearObjectClasses(int h) {
    const std::set<int> held = elements[h].classes;
    for (const int c : held) UnregisterClass(h, c);
    elements[h].classes.clear();
  }
  void SetObjectClasses(int h, const std::set<int>& classes) {
    elements[h].classes.clear();
    for (const int c : classes) AddObjectClass(h, c);
  }
  void ConvertClass(int c, Ids& list) {
    const auto& lists = Process().classLists;
    const auto it = lists.find(c);
    if (it == lists.end()) return;
    const Ids entry = it->second;
    ListAppend(list, entry);
  }

  // ---- filter items ---------------------------------------------------

  int RegisteredItem(const std::string& id) const {
    const auto it = itemRegistry.find(id);
    return it == itemRegistry.end() ? -1 : it->second;
  }
  // The id an item registered with, or null when it is not registered.
  const std::string* RegisteredIdOf(int h) const {
    for (const auto& entry : itemRegistry) {
      if (entry.second == h) return &entry.first;
    }
    return nullptr;
  }
  bool OwnsCurrentId(int h) const { return RegisteredItem(items[h].id) == h; }

  int NewItem(const char* id, const char* text) {
    Item item;
    item.text = text;
    items.push_back(item);
    const int h = static_cast<int>(items.size()) - 1;
    if (id == nullptr) {
      Assert("itemId != nullptr");
      return h;
    }
    items[h].id = id;
    if (registeredItems.count(id) != 0) {
      Annotate(messages::DuplicateItem(id));
    } else {
      itemRegistry[id] = h;
      registeredItems.insert(id);
    }
    Enable(id);
    return h;
  }

  int CopyItem(int source) {
    Item item = items[source];
    items.push_back(item);
    return static_cast<int>(items.size()) - 1;
  }

  void AssignItem(int target, int source) {
    const Item s = items[source];
    Item& t = items[target];
    t.list = s.list;
    if (target != source) t.children = s.children;
    t.id = s.id;
    t.text = s.text;
    if (target != source) t.parents = s.parents;
  }

  void DestroyItem(int h) {
    // No item, child or copy of one, keeps the destroyed item as a parent.
    for (Item& other : items) {
      other.parents.erase(std::remove(other.parents.begin(), other.parents.end(), h), other.parents.end());
    }
    if (const std::string* registered = RegisteredIdOf(h)) {
      const std::string id = *registered;
      for (auto it = elementItem.begin(); it != elementItem.end();) {
        it = it->second == id ? elementItem.erase(it) : std::next(it);
      }
      enabled.erase(id);
      itemRegistry.erase(id);
      registeredItems.erase(id);
    }
    items[h].alive = false;
  }

  int LookUpItem(const std::string& id) {
    const int h = RegisteredItem(id);
    if (h < 0) Assert(messages::kMissingItemEntry);
    return h;
  }
  int GetRegisteredItem(const char* id) {
    if (id == nullptr) {
      Assert("itemId != nullptr");
      return -1;
    }
    return LookUpItem(id);
  }

  void Record(int h, const std::string& elementId) {
    if (OwnsCurrentId(h)) elementItem.insert({elementId, items[h].id});
  }

  void AddChild(int h, const char* childId) {
    Item& item = items[h];
    if (childId == nullptr) {
      if (!item.list.empty() && CheckingOn()) optionalAsserts.insert("!HasFilters()");
      return Assert("childItemId != nullptr");
    }
    if (!item.list.empty()) Assert("!HasFilters()");
    item.children.insert(childId);
    const int child = LookUpItem(childId);
    if (child < 0) return;
    auto& parents = items[child].parents;
    if (std::find(parents.begin(), parents.end(), h) == parents.end()) parents.push_back(h);
  }

  int Parent(int h) const {
    for (const int p : items[h].parents) {
      if (enabled.count(items[p].id) != 0) return p;
    }
    return -1;
  }

  void AddFilter(int h, const char* elementId) {
    if (elementId == nullptr) {
      if (!items[h].children.empty() && CheckingOn()) optionalAsserts.insert("!HasChildren()");
      return Assert("elementId != nullptr");
    }
    if (!items[h].children.empty()) Assert("!HasChildren()");
    const Ids built = Leaves(elementId);
    for (const std::string& id : built) items[h].list.insert(id);
    for (const std::string& id : built) Record(h, id);
  }

  void SetFilterList(int h, const Ids& list) {
    const Ids old = items[h].list;
    items[h].list = list;
    if (OwnsCurrentId(h)) {
      for (const std::string& id : old) {
        if (list.count(id) == 0) elementItem.erase({id, items[h].id});
      }
    }
    for (const std::string& id : list) Record(h, id);
  }

  // The enabled items that stand for the element id.
  Ids LookupCandidates(const std::string& elementId) const {
    Ids found;
    for (const auto& entry : elementItem) {
      if (entry.first == elementId && enabled.count(entry.second) != 0) found.insert(entry.second);
    }
    return found;
  }

  void Enable(const std::string& id) {
    enabled.insert(id);
    Hook();
  }
  void EnableAll(const Ids& ids) {
    enabled.insert(ids.begin(), ids.end());
    Hook();
  }
  void SetEnabled(const Ids& ids) {
    enabled = ids;
    Hook();
  }
  void Hook() {
    if (CheckingOn() && !Validate()) asserts.emplace_back(messages::kHookAssertion);
  }

  bool Validate() {
    bool result = true;
    for (const std::string& id : enabled) {
      const int h = LookUpItem(id);
      if (h < 0) {
        Assert(messages::kNoItem);
        ReportLine(messages::UnregisteredLine(id));
        result = false;
        continue;
      }
      const Item& item = items[h];
      if (!item.parents.empty()) {
        int count = 0;
        for (const int p : item.parents) count += enabled.count(items[p].id) != 0 ? 1 : 0;
        if (count > 1) {
          ReportLine(messages::ParentLine(item.id));
          result = false;
        }
      }
      for (const std::string& elementId : item.list) {
        int count = 0;
        for (const auto& entry : elementItem) {
          if (entry.first == elementId && enabled.count(entry.second) != 0) ++count;
        }
        if (count > 1) {
          ReportLine(messages::ElementLine(item.id, elementId));
          result = false;
          break;
        }
      }
    }
    if (result) ReportLine(messages::kSuccess);
    return result;
  }

  // ---- expressions ----------------------------------------------------

  // Whether the expression `h` accepts an object that has a record, given
  // what each other element accepts of it (`leaf`): a member id stands for
  // the registered elements it leads to (a group's leaves), any of which
  // may accept. An expression that can reach itself through its members
  // accepts nothing, also asked itself; an expression member accepts
  // nothing too when it is kMaxChain or more tall (its height: 1 + the
  // tallest of its expression members that cannot reach themselves), and
  // is asked in turn otherwise.
  bool ExpressionAccepts(int h, const std::function<bool(const Element&)>& leaf) const {
    if (ReachesItself(h)) return false;
    std::map<int, bool> answers;
    return Evaluate(h, leaf, answers);
  }

 private:
  // The expressions among the elements that the members of `h` lead to.
  std::set<int> ExpressionMembers(int h) const {
    std::set<int> out;
    for (const std::vector<Factor>& term : elements[h].anyOf) {
      for (const Factor& f : term) {
        for (const std::string& leafId : Leaves(f.id)) {
          const int m = RegisteredFilter(leafId);
          if (elements[m].kind == Kind::Expression) out.insert(m);
        }
      }
    }
    return out;
  }
  bool ReachesItself(int h) const {
    std::set<int> seen;
    std::vector<int> todo(1, h);
    while (!todo.empty()) {
      const int e = todo.back();
      todo.pop_back();
      for (const int m : ExpressionMembers(e)) {
        if (m == h) return true;
        if (seen.insert(m).second) todo.push_back(m);
      }
    }
    return false;
  }
  // Of an expression that cannot reach itself (nor can any it reaches
  // reach it, so the recursion ends).
  std::size_t Height(int h, std::map<int, std::size_t>& heights) const {
    const auto known = heights.find(h);
    if (known != heights.end()) return known->second;
    std::size_t tallest = 0;
    for (const int m : ExpressionMembers(h)) {
      if (!ReachesItself(m)) tallest = std::max(tallest, Height(m, heights));
    }
    return heights[h] = tallest + 1;
  }
  bool Evaluate(int h, const std::function<bool(const Element&)>& leaf, std::map<int, bool>& answers) const {
    const auto known = answers.find(h);
    if (known != answers.end()) return known->second;
    bool any = false;
    for (const std::vector<Factor>& term : elements[h].anyOf) {
      bool all = true;
      for (const Factor& f : term) all = all && MemberAccepts(f.id, leaf, answers) != f.negated;
      any = any || all;
    }
    answers[h] = any;
    return any;
  }
  bool MemberAccepts(const std::string& id, const std::function<bool(const Element&)>& leaf,
                     std::map<int, bool>& answers) const {
    for (const std::string& leafId : Leaves(id)) {
      const int m = RegisteredFilter(leafId);
      if (elements[m].kind != Kind::Expression) {
        if (leaf(elements[m])) return true;
      } else if (std::map<int, std::size_t> heights; !ReachesItself(m) && Height(m, heights) < kMaxChain) {
        if (Evaluate(m, leaf, answers)) return true;
      }
    }
    return false;
  }

  void Collect(const std::string& id, Ids& leaves, std::set<int>& visited) const {
    const int h = RegisteredFilter(id);
    if (h < 0) return;
    if (elements[h].kind != Kind::Group) {
      leaves.insert(id);
      return;
    }
    if (!visited.insert(h).second) return;
    for (const std::string& member : elements[h].members) Collect(member, leaves, visited);
  }
};

}  // namespace varnok_fuzz::ref

#endif  // VARNOK_FUZZ_REFERENCE_H
