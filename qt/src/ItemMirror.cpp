#include "ItemMirror.h"

#include <varnok/SEL_FilterList.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace varnok::qt::detail {

using KVR::UString;
using KVR::SEL::FilterItem;
using KVR::SEL::UStringSet;

Info& ItemMirror::Ensure(const QByteArray& id) {
  auto it = m_infos.find(id);
  if (it == m_infos.end()) {
    auto info = std::make_unique<Info>();
    info->id = id;
    it = m_infos.emplace(id, std::move(info)).first;
  }
  return *it->second;
}

Info* ItemMirror::Find(const QByteArray& id) const {
  const auto it = m_infos.find(id);
  return it == m_infos.end() ? nullptr : it->second.get();
}

void ItemMirror::Collect(Info* info) {
  if (info != nullptr && !info->registered && info->parents.isEmpty() && info->rows.empty()) {
    m_garbage.push_back(info->id);
  }
}

void ItemMirror::FlushGarbage() {
  for (const QByteArray& id : m_garbage) {
    const auto it = m_infos.find(id);
    if (it == m_infos.end()) continue;
    const Info& info = *it->second;
    if (!info.registered && info.parents.isEmpty() && info.rows.empty()) m_infos.erase(it);
  }
  m_garbage.clear();
}

void ItemMirror::Prune() {
  for (auto it = m_infos.begin(); it != m_infos.end();) {
    const Info& info = *it->second;
    if (!info.registered && info.parents.isEmpty() && info.rows.empty()) {
      it = m_infos.erase(it);
    } else {
      ++it;
    }
  }
}

void ItemMirror::Touch(Info& info) {
  if (info.touched == m_touchEpoch) return;
  info.touched = m_touchEpoch;
  m_touched.push_back(&info);
}

std::vector<Info*> ItemMirror::TakeTouched() {
  std::vector<Info*> touched = std::move(m_touched);
  m_touched.clear();
  ++m_touchEpoch;
  return touched;
}

void ItemMirror::ForgetTouched() {
  m_touched.clear();
  ++m_touchEpoch;
}

template <class Visit>
void ItemMirror::ForEachAncestor(Info& info, Visit visit) {
  const unsigned epoch = ++m_epoch;
  info.mark = epoch;
  std::vector<Info*> pending{&info};
  while (!pending.empty()) {
    Info* current = pending.back();
    pending.pop_back();
    for (Info* parent : std::as_const(current->parents)) {
      if (parent->mark == epoch) continue;
      visit(*parent);  // before the mark: a visit may read the previous walk's
      parent->mark = epoch;
      pending.push_back(parent);
    }
  }
}

// Counts the leaves under `info`, each once, in one walk that enters every
// item under it once. An item under it whose walk met no item entered
// before (its part is a tree) gets its own counts on the way: the sum of its
// children's. So a chain or a tree is counted once, not once per level.
void ItemMirror::EnsureCounts(Info& info) {
  if (info.countsValid) return;
  info.countsValid = true;
  info.leafCount = 0;
  info.onCount = 0;
  if (!info.registered) return;
  if (info.leaf) {
    info.leafCount = 1;
    info.onCount = info.on ? 1 : 0;
    return;
  }
  struct Frame {
    Info* item;
    std::size_t next;
    int leaves;
    int on;
    bool tree;
  };
  const unsigned epoch = ++m_epoch;
  info.mark = epoch;
  std::vector<Frame> stack{{&info, 0, 0, 0, true}};
  int leaves = 0;
  int on = 0;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next < frame.item->children.size()) {
      Info* child = frame.item->children[frame.next++];
      if (!child->registered) continue;
      if (child->mark == epoch) {
        frame.tree = false;
        continue;
      }
      child->mark = epoch;
      if (child->leaf) {
        ++frame.leaves;
        ++leaves;
        const int lit = child->on ? 1 : 0;
        frame.on += lit;
        on += lit;
      } else {
        stack.push_back({child, 0, 0, 0, true});
      }
      continue;
    }
    const Frame done = frame;
    stack.pop_back();
    if (stack.empty()) break;
    if (done.tree) {
      done.item->leafCount = done.leaves;
      done.item->onCount = done.on;
      done.item->countsValid = true;
    }
    Frame& up = stack.back();
    up.leaves += done.leaves;
    up.on += done.on;
    up.tree = up.tree && done.tree;
  }
  info.leafCount = leaves;
  info.onCount = on;
}

Qt::CheckState ItemMirror::CheckOf(Info& info) {
  EnsureCounts(info);
  if (info.onCount == 0) return Qt::Unchecked;
  return info.onCount == info.leafCount ? Qt::Checked : Qt::PartiallyChecked;
}

void ItemMirror::ReadTexts(Info& info) {
  const FilterItem* item = Lookup(info.id);
  const char* text = item == nullptr ? nullptr : item->GetDisplayText();
  info.toolTipStale = true;
  if (text != nullptr && text == info.displaySource) return;
  info.displaySource = text;
  QString display = text == nullptr ? QString::fromUtf8(info.id) : QString::fromUtf8(text);
  if (display != info.display) {
    info.display = std::move(display);
    info.sortKey.reset();
  }
}

// Counts `info` in its elements and children, or takes it out of them.
void ItemMirror::SetContributes(Info& info, bool contributes) {
  if (info.contributes == contributes) return;
  info.contributes = contributes;
  const int step = contributes ? 1 : -1;
  for (Element* element : info.elements) CountElement(*element, step);
  for (Info* child : info.children) {
    child->onParents += step;
    Touch(*child);
  }
  Touch(info);
}

// Where the count of an element's enabled items passes 2, every item that
// stands for it gains or loses a shared element.
void ItemMirror::CountElement(Element& element, int step) {
  const bool wasShared = element.onCount >= 2;
  element.onCount += step;
  const bool shared = element.onCount >= 2;
  if (wasShared == shared) return;
  for (Info* info : element.items) {
    info->sharedElements += shared ? 1 : -1;
    Touch(*info);
  }
}

// `info` joins the element `id` (made when new), counted as it is.
Element& ItemMirror::JoinElement(Info& info, const char* id) {
  auto it = m_elements.find(QByteArray::fromRawData(id, static_cast<qsizetype>(std::strlen(id))));
  if (it == m_elements.end()) {
    auto element = std::make_unique<Element>();
    element->id = QByteArray(id);
    it = m_elements.emplace(element->id, std::move(element)).first;
  }
  Element& element = *it->second;
  element.items.push_back(&info);
  if (element.onCount >= 2) ++info.sharedElements;
  if (info.contributes) CountElement(element, 1);
  return element;
}

bool ItemMirror::AddElements(const QByteArray& id, const UStringSet& elementIds) {
  Info* found = Find(id);
  if (found == nullptr || !found->registered) return false;
  Info& info = *found;
  bool changed = false;
  for (const UString& elementId : elementIds) {
    const char* text = elementId.utf8_str();
    const auto at =
        std::lower_bound(info.elements.begin(), info.elements.end(), text,
                         [](const Element* e, const char* t) { return std::strcmp(e->id.constData(), t) < 0; });
    if (at != info.elements.end() && std::strcmp((*at)->id.constData(), text) == 0) continue;
    info.elements.insert(at, &JoinElement(info, text));
    changed = true;
  }
  if (changed) {
    info.toolTipStale = true;
    Touch(info);
  }
  return true;
}

// Reads the elements of `item` (none when null) into `info`, keeping the
// counts: `info` leaves the elements it no longer stands for and joins the
// new ones, counted as it is. Both lists are ascending, so one merge walk
// finds the difference and an edit that adds one element costs one join.
void ItemMirror::SetElements(Info& info, const FilterItem* item) {
  // One copy of the item's list; the ids point into it, ascending.
  const bool any = item != nullptr && item->HasFilters();
  KVR::SEL::FilterList list = any ? item->GetFilterList() : KVR::SEL::FilterList();
  std::vector<const char*> ids;
  if (any) {
    const int size = list.GetSize();
    ids.reserve(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i) ids.push_back(list.GetAt(i));
  }
  const bool counted = info.contributes;
  std::vector<Element*> kept;
  kept.reserve(ids.size());
  bool changed = false;
  const auto leave = [this, &info, counted](Element* element) {
    if (counted) CountElement(*element, -1);
    if (element->onCount >= 2) --info.sharedElements;
    auto& items = element->items;
    const auto at = std::find(items.begin(), items.end(), &info);
    *at = items.back();  // the order of an element's items does not matter
    items.pop_back();
    if (items.empty() && element->onCount == 0) m_elements.erase(element->id);
  };
  auto old = info.elements.begin();
  for (const char* id : ids) {
    while (old != info.elements.end() && std::strcmp((*old)->id.constData(), id) < 0) {
      leave(*old++);
      changed = true;
    }
    if (old != info.elements.end() && std::strcmp((*old)->id.constData(), id) == 0) {
      kept.push_back(*old++);
      continue;
    }
    changed = true;
    kept.push_back(&JoinElement(info, id));
  }
  while (old != info.elements.end()) {
    leave(*old++);
    changed = true;
  }
  if (!changed) return;
  info.elements = std::move(kept);
  Touch(info);
}

bool ItemMirror::ConflictOf(const Info& info) {
  return info.registered && info.selfOn && (info.onParents > 1 || info.sharedElements > 0);
}

bool ItemMirror::OwnOffOf(const Info& info) { return info.registered && !info.leaf && !info.selfOn; }

void ItemMirror::ReadAll() {
  for (auto& entry : m_infos) {
    Info& info = *entry.second;
    info.registered = false;
    info.children.clear();
    info.parents.clear();
    info.elements.clear();
    info.contributes = false;
    info.onParents = 0;
    info.sharedElements = 0;
  }
  m_elements.clear();
  const UStringSet registered = *FilterItem::GetRegisteredItemList();
  for (const UString& id : registered) {
    const QByteArray bytes = Bytes(id);
    FilterItem* item = Lookup(bytes);
    if (item == nullptr) continue;
    Info& info = Ensure(bytes);
    info.registered = true;
    for (const UString& childId : *item->GetChildItemList()) info.children.push_back(&Ensure(Bytes(childId)));
  }
  for (auto& entry : m_infos) {
    Info& info = *entry.second;
    for (Info* child : info.children) child->parents.insert(&info);
    info.leaf = info.registered && info.children.empty();
    info.selfOn = info.registered && FilterItem::IsItemEnabled(info.id.constData());
    info.on = info.leaf && info.selfOn;
    info.countsValid = false;
    if (info.registered) {
      ReadTexts(info);
      SetElements(info, Lookup(info.id));
    }
  }
  for (auto& entry : m_infos) SetContributes(*entry.second, entry.second->registered && entry.second->selfOn);
  ForgetTouched();
}

void ItemMirror::FlipLeaf(Info& info) {
  if (!info.registered || !info.leaf) return;
  const bool on = info.selfOn;
  if (on == info.on) return;
  info.on = on;
  const int step = on ? 1 : -1;
  info.onCount = on ? 1 : 0;
  Touch(info);
  ForEachAncestor(info, [this, step](Info& ancestor) {
    if (ancestor.countsValid) ancestor.onCount += step;
    Touch(ancestor);
  });
}

// Reads the enabled state of the id of `info` and follows it: the leaf
// counts above it, its conflict counts, its own switch.
void ItemMirror::Flip(Info& info) {
  const bool on = FilterItem::IsItemEnabled(info.id.constData());
  if (on == info.selfOn) return;
  info.selfOn = on;
  SetContributes(info, info.registered && on);
  FlipLeaf(info);
  Touch(info);
}

void ItemMirror::FollowEnabled(const UStringSet* ids) {
  if (ids != nullptr) {
    for (const UString& id : *ids) {
      const char* bytes = id.utf8_str();
      if (Info* info = Find(QByteArray::fromRawData(bytes, static_cast<int>(std::strlen(bytes))))) Flip(*info);
    }
  } else {
    for (auto& entry : m_infos) Flip(*entry.second);
  }
}

ItemChange ItemMirror::FollowItem(const QByteArray& id, FilterItem* item) {
  Info& x = Ensure(id);
  ItemChange change;
  change.info = &x;
  change.wasRegistered = x.registered;
  const bool wasLeaf = x.leaf;
  const bool wasOn = x.on;
  const bool registered = item != nullptr;
  change.registered = registered;

  DiffChildren(x, item, change);
  // While counted (as it was), the item leaves the parent counts of the
  // children it lost and joins those of the new ones; SetContributes below
  // then follows a change of its own state over the new children.
  if (x.contributes) {
    for (Info* child : change.removed) {
      --child->onParents;
      Touch(*child);
    }
    for (Info* child : change.added) {
      ++child->onParents;
      Touch(*child);
    }
  }
  x.registered = registered;
  x.leaf = registered && x.children.empty();
  x.selfOn = registered && FilterItem::IsItemEnabled(id.constData());
  x.on = x.leaf && x.selfOn;
  const QString display = x.display;
  if (registered) ReadTexts(x);
  change.moved = registered && display != x.display;
  SetElements(x, item);
  SetContributes(x, registered && x.selfOn);
  Touch(x);

  FollowLeafCounts(x, change.wasRegistered, wasLeaf, wasOn);
  LinkChildren(x, change);
  return change;
}

// The child ids of `item` (none when null) into `x`, and those that came
// and went (ascending, as both lists are) into `change`.
void ItemMirror::DiffChildren(Info& x, FilterItem* item, ItemChange& change) {
  std::vector<Info*>& added = change.added;
  std::vector<Info*>& removed = change.removed;
  std::vector<Info*> now;
  if (item != nullptr) {
    const UStringSet& childIds = *item->GetChildItemList();
    auto old = x.children.begin();
    now.reserve(childIds.size());
    for (const UString& childId : childIds) {
      const char* bytes = childId.utf8_str();
      while (old != x.children.end() && std::strcmp((*old)->id.constData(), bytes) < 0) removed.push_back(*old++);
      if (old != x.children.end() && std::strcmp((*old)->id.constData(), bytes) == 0) {
        now.push_back(*old++);
      } else {
        Info& child = Ensure(QByteArray(bytes));
        now.push_back(&child);
        added.push_back(&child);
      }
    }
    removed.insert(removed.end(), old, x.children.end());
  } else {
    removed = x.children;
  }
  x.children = std::move(now);
}

// The counts above `x`, as it was (`wasRegistered`, `wasLeaf`, `wasOn`) and
// is: the item as a leaf leaves or joins them first. Then its own counts.
void ItemMirror::FollowLeafCounts(Info& x, bool wasRegistered, bool wasLeaf, bool wasOn) {
  const bool wasCounted = wasRegistered && wasLeaf;
  const bool counted = x.leaf;
  if (wasCounted != counted || (counted && wasOn != x.on)) {
    const int leafStep = (counted ? 1 : 0) - (wasCounted ? 1 : 0);
    const int onStep = (x.on ? 1 : 0) - (wasCounted && wasOn ? 1 : 0);
    ForEachAncestor(x, [this, leafStep, onStep](Info& ancestor) {
      if (ancestor.countsValid) {
        ancestor.leafCount += leafStep;
        ancestor.onCount += onStep;
      }
      Touch(ancestor);
    });
  }
  if (counted) {
    x.leafCount = 1;
    x.onCount = x.on ? 1 : 0;
    x.countsValid = true;
  } else if (x.registered && (!wasRegistered || wasLeaf)) {
    x.leafCount = 0;  // inner now; its children join below
    x.onCount = 0;
    x.countsValid = true;
  }
}

// Links `x` to the children it gained and unlinks it from those it lost. A
// leaf child joins every item above it that did not reach it before;
// anything else (a child gone, an inner child) is counted again.
void ItemMirror::LinkChildren(Info& x, const ItemChange& change) {
  bool recount = !change.removed.empty();
  for (Info* child : change.removed) child->parents.remove(&x);
  for (Info* child : change.added) {
    if (child->registered && child->leaf && !recount) {
      const unsigned before = m_epoch + 1;
      ForEachAncestor(*child, [](Info&) {});
      const int on = child->on ? 1 : 0;
      auto join = [this, before, on](Info& above) {
        if (above.mark == before) return;  // reached the leaf already
        if (above.countsValid) {
          ++above.leafCount;
          above.onCount += on;
        }
        Touch(above);
      };
      join(x);
      ForEachAncestor(x, join);
    } else if (child->registered) {
      recount = true;
    }
    child->parents.insert(&x);
  }
  if (recount) {
    x.countsValid = false;
    ForEachAncestor(x, [this](Info& ancestor) {
      ancestor.countsValid = false;
      Touch(ancestor);
    });
  }
}

}  // namespace varnok::qt::detail
