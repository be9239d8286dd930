#include <varnok/qt/FilterItemModel.h>
#include <varnok/varnok.h>

#include <QSet>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

namespace varnok::qt {

using KVR::UString;
using KVR::SEL::Change;
using KVR::SEL::ChangeListener;
using KVR::SEL::FilterItem;
using KVR::SEL::UStringSet;

// What the model knows of one id: a registered item, or an id that a
// registered item names as a child. Ids are compared as bytes, the order of
// UStringSet.
struct FilterItemModel::Info {
  QByteArray id;
  bool registered = false;
  // Registered and without child ids: a leaf that the panel states count.
  bool leaf = false;
  // A leaf's enabled state as last told.
  bool on = false;
  // The child ids as last read, ascending.
  std::vector<Info*> children;
  // The registered items whose child ids name this id.
  QSet<Info*> parents;
  // The leaves reachable from this item (each once) and how many are on;
  // kept up to date while valid.
  int leafCount = 0;
  int onCount = 0;
  bool countsValid = false;
  // What the rows show; current while the item has rows.
  Qt::CheckState check = Qt::Unchecked;
  QString display;
  // Rebuilt when asked after the item's own edit or an element change.
  mutable QString toolTip;
  mutable bool toolTipStale = true;
  mutable unsigned toolTipEpoch = 0;
  // The rows that show this item; each row knows its slot here.
  std::vector<Node*> rows;
  unsigned mark = 0;
  unsigned touched = 0;
};

// A row: a path from a root to an item, made when its parent is fetched.
struct FilterItemModel::Node {
  Info* info = nullptr;  // null for the invisible root
  Node* parent = nullptr;
  int row = 0;
  std::size_t slot = 0;
  // Whether the rows under this one were made.
  bool fetched = false;
  std::vector<std::unique_ptr<Node>> children;

  // Frees the subtree one node at a time (however deep it is) and takes
  // each node out of its item's rows.
  ~Node() {
    std::vector<std::unique_ptr<Node>> pending = std::move(children);
    while (!pending.empty()) {
      std::unique_ptr<Node> last = std::move(pending.back());
      pending.pop_back();
      for (auto& child : last->children) pending.push_back(std::move(child));
      last->children.clear();
    }
    if (info != nullptr) {
      std::vector<Node*>& rows = info->rows;
      rows[slot] = rows.back();
      rows[slot]->slot = slot;
      rows.pop_back();
    }
  }
};

namespace {

// The registered item of `id`, or null.
FilterItem* Lookup(const QByteArray& id) {
  if (!FilterItem::IsItemRegistered(id.constData())) return nullptr;
  return FilterItem::GetRegisteredItem(id.constData());
}

QByteArray Bytes(const UString& id) { return QByteArray(id.utf8_str()); }

// The leaves under `item` (registered items without child ids, reached
// through child ids that name registered items), each once, cycles ending.
void CollectLeaves(FilterItem& item, UStringSet& ids) {
  QSet<QByteArray> reached;
  std::vector<FilterItem*> pending{&item};
  reached.insert(QByteArray(item.GetItemId()));
  while (!pending.empty()) {
    FilterItem* current = pending.back();
    pending.pop_back();
    for (const UString& childId : *current->GetChildItemList()) {
      const QByteArray id = Bytes(childId);
      if (reached.contains(id)) continue;
      reached.insert(id);
      FilterItem* child = Lookup(id);
      if (child == nullptr) continue;
      if (child->HasChildren()) {
        pending.push_back(child);
      } else {
        ids.insert(childId);
      }
    }
  }
}

QString ToolTipOf(const QByteArray& id, const FilterItem& item) {
  QString text = QStringLiteral("Item ") + QString::fromUtf8(id);
  const UStringSet elements = item.GetFilterList().ToUStringSet();
  if (elements.empty()) return text + (item.HasChildren() ? QString() : QStringLiteral("\nNo elements"));
  QStringList names;
  for (const UString& element : elements) names << QString::fromUtf8(element.utf8_str());
  return text + QStringLiteral("\nElements: ") + names.join(QStringLiteral(", "));
}

}  // namespace

FilterItemModel::FilterItemModel(QObject* parent) : FilterItemModel(QStringList(), parent) {}

FilterItemModel::FilterItemModel(const QStringList& rootIds, QObject* parent)
    : QAbstractItemModel(parent), m_root(std::make_unique<Node>()) {
  setRootIds(rootIds);
  ChangeListener::AddListener(&FilterItemModel::OnChange, this);
}

FilterItemModel::~FilterItemModel() {
  ChangeListener::RemoveListener(&FilterItemModel::OnChange, this);
  m_root.reset();  // the rows point into m_infos
}

void FilterItemModel::setRootIds(const QStringList& rootIds) {
  m_resetting = true;
  beginResetModel();
  m_rootIds.clear();
  m_rootRank.clear();
  for (const QString& id : rootIds) {
    const QByteArray bytes = id.toUtf8();
    if (m_rootRank.emplace(bytes, static_cast<int>(m_rootIds.size())).second) m_rootIds << bytes;
  }
  ResetRows();
  m_resetting = true;
  endResetModel();
  m_resetting = false;
}

QStringList FilterItemModel::rootIds() const {
  QStringList ids;
  for (const QByteArray& id : m_rootIds) ids << QString::fromUtf8(id);
  return ids;
}

QString FilterItemModel::itemId(const QModelIndex& index) const {
  const Node* node = NodeOf(index);
  return node == nullptr ? QString() : QString::fromUtf8(node->info->id);
}

QModelIndex FilterItemModel::indexOf(const QString& itemId) const {
  const QByteArray id = itemId.toUtf8();
  std::vector<const Node*> pending;
  for (auto it = m_root->children.rbegin(); it != m_root->children.rend(); ++it) pending.push_back(it->get());
  while (!pending.empty()) {
    const Node* node = pending.back();
    pending.pop_back();
    if (node->info->id == id) return IndexOf(*node);
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) pending.push_back(it->get());
  }
  return QModelIndex();
}

void FilterItemModel::refresh() {
  Run([this] { SyncAll(true); });
}

void FilterItemModel::acceptLibraryText(const QString& text) {
  emit libraryText(text);
  if (m_switching) emit validationLine(text);
}

void FilterItemModel::OnChange(const Change& change, void* self) {
  auto* model = static_cast<FilterItemModel*>(self);
  switch (change.kind) {
    case Change::Kind::ElementChanged:
      // Rows show items; an item keeps its element ids, but what they name
      // may read differently in a tooltip.
      ++model->m_toolTipEpoch;
      return;
    case Change::Kind::EnabledChanged:
      model->Run([model, &change] { model->ApplyEnabled(change); });
      return;
    case Change::Kind::ItemAdded:
    case Change::Kind::ItemRemoved:
    case Change::Kind::ItemEdited:
      if (change.id != nullptr) {
        const QByteArray id(change.id);
        model->Run([model, &id] { model->ApplyItem(id); });
        return;
      }
      break;
    case Change::Kind::Reset:
      break;
  }
  model->Run([model] { model->SyncAll(true); });
}

template <class Step>
void FilterItemModel::Run(Step step) {
  if (m_updating) {
    m_wantAll = true;
    return;
  }
  m_updating = true;
  struct Done {
    bool& updating;
    ~Done() { updating = false; }
  } const done{m_updating};
  step();
  while (m_wantAll) {
    m_wantAll = false;
    SyncAll(true);
  }
  FlushGarbage();
}

FilterItemModel::Info& FilterItemModel::Ensure(const QByteArray& id) {
  auto it = m_infos.find(id);
  if (it == m_infos.end()) {
    auto info = std::make_unique<Info>();
    info->id = id;
    it = m_infos.emplace(id, std::move(info)).first;
  }
  return *it->second;
}

FilterItemModel::Info* FilterItemModel::Find(const QByteArray& id) const {
  const auto it = m_infos.find(id);
  return it == m_infos.end() ? nullptr : it->second.get();
}

// Marks an id to be forgotten, when the current step ends, if nothing
// refers to it then.
void FilterItemModel::Collect(Info* info) {
  if (info != nullptr && !info->registered && info->parents.isEmpty() && info->rows.empty()) {
    m_garbage.push_back(info->id);
  }
}

void FilterItemModel::FlushGarbage() {
  for (const QByteArray& id : m_garbage) {
    const auto it = m_infos.find(id);
    if (it == m_infos.end()) continue;
    const Info& info = *it->second;
    if (!info.registered && info.parents.isEmpty() && info.rows.empty()) m_infos.erase(it);
  }
  m_garbage.clear();
}

void FilterItemModel::Touch(Info& info) {
  if (info.touched == m_touchEpoch) return;
  info.touched = m_touchEpoch;
  m_touched.push_back(&info);
}

template <class Visit>
void FilterItemModel::ForEachAncestor(Info& info, Visit visit) {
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
void FilterItemModel::EnsureCounts(Info& info) {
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

Qt::CheckState FilterItemModel::CheckOf(Info& info) {
  EnsureCounts(info);
  if (info.onCount == 0) return Qt::Unchecked;
  return info.onCount == info.leafCount ? Qt::Checked : Qt::PartiallyChecked;
}

void FilterItemModel::ReadTexts(Info& info) {
  const FilterItem* item = Lookup(info.id);
  const char* text = item == nullptr ? nullptr : item->GetDisplayText();
  info.display = text == nullptr ? QString::fromUtf8(info.id) : QString::fromUtf8(text);
  info.toolTipStale = true;
}

// Emits dataChanged for the check state of every row of the items touched
// since the last call whose check state changed.
void FilterItemModel::EmitTouched() {
  std::vector<Info*> touched = std::move(m_touched);
  m_touched.clear();
  ++m_touchEpoch;
  const QList<int> roles{Qt::CheckStateRole};
  for (Info* info : touched) {
    if (info->rows.empty()) continue;
    const Qt::CheckState check = CheckOf(*info);
    if (check == info->check) continue;
    info->check = check;
    const std::vector<Node*> rows = info->rows;  // a slot may fetch rows
    for (const Node* node : rows) {
      const QModelIndex index = IndexOf(*node);
      emit dataChanged(index, index, roles);
    }
  }
  for (Info* info : touched) Collect(info);
}

void FilterItemModel::FlipLeaf(Info& info) {
  if (!info.registered || !info.leaf) return;
  const bool on = FilterItem::IsItemEnabled(info.id.constData());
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

void FilterItemModel::ApplyEnabled(const Change& change) {
  if (change.ids != nullptr) {
    for (const UString& id : *change.ids) {
      const char* bytes = id.utf8_str();
      if (Info* info = Find(QByteArray::fromRawData(bytes, static_cast<int>(std::strlen(bytes))))) FlipLeaf(*info);
    }
  } else {
    for (auto& entry : m_infos) FlipLeaf(*entry.second);
  }
  EmitTouched();
}

// Brings the model in line with the library for one item that was
// registered, destroyed or edited: its child ids and parents, the counts of
// the items above it, its rows and its parents' rows, the roots.
void FilterItemModel::ApplyItem(const QByteArray& id) {
  FilterItem* item = Lookup(id);
  if (item != nullptr && QByteArray(item->GetItemId()) != id) {
    SyncAll(true);  // an item whose id changed by assignment: compare all
    return;
  }
  Info& x = Ensure(id);
  const bool wasRegistered = x.registered;
  const bool wasLeaf = x.leaf;
  const bool wasOn = x.on;
  const bool registered = item != nullptr;

  // The child ids that came and went (ascending, as both lists are).
  std::vector<Info*> added;
  std::vector<Info*> removed;
  std::vector<Info*> now;
  if (registered) {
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
  x.registered = registered;
  x.leaf = registered && x.children.empty();
  x.on = x.leaf && FilterItem::IsItemEnabled(id.constData());
  if (registered) ReadTexts(x);
  Touch(x);

  // The counts above: the item as a leaf leaves or joins them first.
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
  } else if (registered && (!wasRegistered || wasLeaf)) {
    x.leafCount = 0;  // inner now; its children join below
    x.onCount = 0;
    x.countsValid = true;
  }
  // A leaf child joins every item above it that did not reach it before;
  // anything else (a child gone, an inner child) is counted again.
  bool recount = !removed.empty();
  for (Info* child : removed) child->parents.remove(&x);
  for (Info* child : added) {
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

  // Rows: the item's own go with it; under its rows, its children come and
  // go; under its parents' rows, it comes.
  if (!registered) {
    while (!x.rows.empty()) RemoveRow(*x.rows.back());
  } else {
    const std::vector<Node*> rows = x.rows;
    for (Node* node : rows) {
      if (!node->fetched) {
        node->fetched = !HasWanted(*node);
        continue;
      }
      for (const Info* child : removed) RemoveChild(*node, *child);
      for (Info* child : added) {
        if (child->registered && !OnPath(*node, *child)) InsertChild(*node, *child);
      }
    }
    if (!x.rows.empty()) {
      const QList<int> roles{Qt::DisplayRole, Qt::ToolTipRole};
      const std::vector<Node*> shown = x.rows;
      for (const Node* node : shown) {
        const QModelIndex index = IndexOf(*node);
        emit dataChanged(index, index, roles);
      }
    }
    if (!wasRegistered) {
      const QList<Info*> parents = x.parents.values();
      for (Info* parent : parents) {
        const std::vector<Node*> parentRows = parent->rows;
        for (Node* node : parentRows) {
          if (node->fetched) {
            if (!OnPath(*node, x)) InsertChild(*node, x);
          } else {
            node->fetched = !HasWanted(*node);
          }
        }
      }
    }
  }
  SyncRoot(x);
  for (Info* child : removed) SyncRoot(*child);
  for (Info* child : added) SyncRoot(*child);
  EmitTouched();
  for (Info* child : removed) Collect(child);
  Collect(&x);
}

bool FilterItemModel::WantsRoot(const Info& info) const {
  if (!info.registered) return false;
  if (!m_rootIds.isEmpty()) return m_rootRank.count(info.id) != 0;
  return info.parents.isEmpty();
}

bool FilterItemModel::RootLess(const Info& a, const Info& b) const {
  if (m_rootIds.isEmpty()) return a.id < b.id;
  return m_rootRank.at(a.id) < m_rootRank.at(b.id);
}

// Whether `info` shows at `node` or above it.
bool FilterItemModel::OnPath(const Node& node, const Info& info) const {
  if (info.rows.empty()) return false;
  for (const Node* up = &node; up != m_root.get(); up = up->parent) {
    if (up->info == &info) return true;
  }
  return false;
}

bool FilterItemModel::HasWanted(const Node& node) const {
  for (const Info* child : node.info->children) {
    if (child->registered && !OnPath(node, *child)) return true;
  }
  return false;
}

std::vector<FilterItemModel::Info*> FilterItemModel::Wanted(const Node& node) const {
  std::vector<Info*> wanted;
  if (&node == m_root.get()) {
    if (!m_rootIds.isEmpty()) {
      for (const QByteArray& id : m_rootIds) {
        Info* info = Find(id);
        if (info != nullptr && info->registered) wanted.push_back(info);
      }
      return wanted;
    }
    for (const auto& entry : m_infos) {
      if (WantsRoot(*entry.second)) wanted.push_back(entry.second.get());
    }
    std::sort(wanted.begin(), wanted.end(), [](const Info* a, const Info* b) { return a->id < b->id; });
    return wanted;
  }
  for (Info* child : node.info->children) {
    if (child->registered && !OnPath(node, *child)) wanted.push_back(child);
  }
  return wanted;
}

// A new row of `info` under `parent`, its data read if it is the item's
// first. Its own rows are made at once when it would have none.
std::unique_ptr<FilterItemModel::Node> FilterItemModel::MakeNode(Info& info, Node& parent) {
  auto node = std::make_unique<Node>();
  node->info = &info;
  node->parent = &parent;
  if (info.rows.empty()) {
    ReadTexts(info);
    info.check = CheckOf(info);
  }
  node->slot = info.rows.size();
  info.rows.push_back(node.get());
  node->fetched = !HasWanted(*node);
  return node;
}

// Inserts a row of `info` under `parent` where its order puts it, unless
// one is there.
void FilterItemModel::InsertChild(Node& parent, Info& info) {
  auto& children = parent.children;
  const bool root = &parent == m_root.get();
  const auto at = std::lower_bound(children.begin(), children.end(), &info,
                                   [this, root](const std::unique_ptr<Node>& node, const Info* wanted) {
                                     return root ? RootLess(*node->info, *wanted) : node->info->id < wanted->id;
                                   });
  if (at != children.end() && (*at)->info == &info) return;
  const int row = static_cast<int>(at - children.begin());
  beginInsertRows(IndexOf(parent), row, row);
  children.insert(children.begin() + row, MakeNode(info, parent));
  for (std::size_t i = static_cast<std::size_t>(row); i < children.size(); ++i) children[i]->row = static_cast<int>(i);
  endInsertRows();
}

void FilterItemModel::RemoveRow(Node& node) {
  Node& parent = *node.parent;
  auto& children = parent.children;
  const int row = node.row;
  beginRemoveRows(IndexOf(parent), row, row);
  std::unique_ptr<Node> gone = std::move(children[static_cast<std::size_t>(row)]);
  children.erase(children.begin() + row);
  for (std::size_t i = static_cast<std::size_t>(row); i < children.size(); ++i) children[i]->row = static_cast<int>(i);
  endRemoveRows();
  // `gone` is freed after the views have been told.
}

void FilterItemModel::RemoveChild(Node& parent, const Info& info) {
  for (const auto& child : parent.children) {
    if (child->info == &info) {
      RemoveRow(*child);
      return;
    }
  }
}

// Gives `info` a root row, or takes it away, as it is wanted.
void FilterItemModel::SyncRoot(Info& info) {
  if (WantsRoot(info)) {
    InsertChild(*m_root, info);
    return;
  }
  for (const Node* node : info.rows) {
    if (node->parent == m_root.get()) {
      RemoveRow(*m_root->children[static_cast<std::size_t>(node->row)]);
      return;
    }
  }
}

// Compares a fetched row's rows with what it should show, removing and
// inserting runs of rows.
void FilterItemModel::SyncChildren(Node& node, bool announce) {
  const std::vector<Info*> wanted = Wanted(node);
  const QSet<const Info*> wantedSet(wanted.begin(), wanted.end());
  const QModelIndex parentIndex = IndexOf(node);
  auto& children = node.children;
  const auto renumber = [&children](std::size_t from) {
    for (std::size_t i = from; i < children.size(); ++i) children[i]->row = static_cast<int>(i);
  };

  // Rows whose item is no longer wanted go, a run at a time, last first.
  for (int last = static_cast<int>(children.size()) - 1; last >= 0; --last) {
    if (wantedSet.contains(children[static_cast<std::size_t>(last)]->info)) continue;
    int first = last;
    while (first > 0 && !wantedSet.contains(children[static_cast<std::size_t>(first - 1)]->info)) --first;
    if (announce) beginRemoveRows(parentIndex, first, last);
    std::vector<std::unique_ptr<Node>> gone(std::make_move_iterator(children.begin() + first),
                                            std::make_move_iterator(children.begin() + last + 1));
    children.erase(children.begin() + first, children.begin() + last + 1);
    renumber(static_cast<std::size_t>(first));
    if (announce) endRemoveRows();
    last = first;  // `gone` is freed after the views have been told
  }

  // What is left keeps the wanted order, so each missing run is inserted
  // where the next kept row is.
  const int count = static_cast<int>(wanted.size());
  for (int i = 0; i < count; ++i) {
    const auto at = static_cast<std::size_t>(i);
    if (at < children.size() && children[at]->info == wanted[at]) continue;
    int end = i;
    while (end < count && (at >= children.size() || wanted[static_cast<std::size_t>(end)] != children[at]->info)) ++end;
    if (announce) beginInsertRows(parentIndex, i, end - 1);
    std::vector<std::unique_ptr<Node>> fresh;
    for (int k = i; k < end; ++k) fresh.push_back(MakeNode(*wanted[static_cast<std::size_t>(k)], node));
    children.insert(children.begin() + i, std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    renumber(at);
    if (announce) endInsertRows();
    i = end - 1;
  }
}

void FilterItemModel::ResetRows() {
  m_root = std::make_unique<Node>();
  m_root->fetched = true;
  SyncAll(false);
}

// Reads every item again and compares every made row with it.
void FilterItemModel::SyncAll(bool announce) {
  ++m_touchEpoch;
  m_touched.clear();
  for (auto& entry : m_infos) {
    Info& info = *entry.second;
    info.registered = false;
    info.children.clear();
    info.parents.clear();
  }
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
    info.on = info.leaf && FilterItem::IsItemEnabled(info.id.constData());
    info.countsValid = false;
  }

  // Depth first; a node is synced before its children are pushed, and no
  // later step removes a pushed node (only its own parent's step could).
  std::vector<Node*> pending{m_root.get()};
  while (!pending.empty()) {
    Node* node = pending.back();
    pending.pop_back();
    if (!node->fetched) {
      node->fetched = !HasWanted(*node);
      continue;
    }
    SyncChildren(*node, announce);
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) pending.push_back(it->get());
  }

  std::vector<Info*> shown;
  for (auto& entry : m_infos) {
    if (!entry.second->rows.empty()) shown.push_back(entry.second.get());
  }
  for (Info* info : shown) {
    const QString display = info->display;
    const QString toolTip = data(IndexOf(*info->rows.front()), Qt::ToolTipRole).toString();
    ReadTexts(*info);
    const Qt::CheckState check = CheckOf(*info);
    QList<int> roles;
    if (display != info->display) roles << Qt::DisplayRole;
    if (toolTip != data(IndexOf(*info->rows.front()), Qt::ToolTipRole).toString()) roles << Qt::ToolTipRole;
    if (check != info->check) roles << Qt::CheckStateRole;
    info->check = check;
    if (roles.isEmpty() || !announce) continue;
    const std::vector<Node*> rows = info->rows;
    for (const Node* node : rows) {
      const QModelIndex index = IndexOf(*node);
      emit dataChanged(index, index, roles);
    }
  }
  for (auto it = m_infos.begin(); it != m_infos.end();) {
    const Info& info = *it->second;
    if (!info.registered && info.parents.isEmpty() && info.rows.empty()) {
      it = m_infos.erase(it);
    } else {
      ++it;
    }
  }
}

QModelIndex FilterItemModel::IndexOf(const Node& node) const {
  if (&node == m_root.get()) return QModelIndex();
  return createIndex(node.row, 0, const_cast<Node*>(&node));
}

FilterItemModel::Node* FilterItemModel::NodeOf(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != this) return nullptr;
  return static_cast<Node*>(index.internalPointer());
}

QModelIndex FilterItemModel::index(int row, int column, const QModelIndex& parent) const {
  const Node* node = parent.isValid() ? NodeOf(parent) : m_root.get();
  if (node == nullptr || column != 0 || row < 0 || row >= static_cast<int>(node->children.size())) return QModelIndex();
  return createIndex(row, 0, node->children[static_cast<std::size_t>(row)].get());
}

QModelIndex FilterItemModel::parent(const QModelIndex& child) const {
  const Node* node = NodeOf(child);
  if (node == nullptr || node->parent == m_root.get()) return QModelIndex();
  return IndexOf(*node->parent);
}

int FilterItemModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  const Node* node = parent.isValid() ? NodeOf(parent) : m_root.get();
  return node == nullptr ? 0 : static_cast<int>(node->children.size());
}

int FilterItemModel::columnCount(const QModelIndex& /*parent*/) const { return 1; }

bool FilterItemModel::hasChildren(const QModelIndex& parent) const {
  if (parent.column() > 0) return false;
  const Node* node = parent.isValid() ? NodeOf(parent) : m_root.get();
  if (node == nullptr) return false;
  return node->fetched ? !node->children.empty() : HasWanted(*node);
}

bool FilterItemModel::canFetchMore(const QModelIndex& parent) const {
  const Node* node = parent.isValid() ? NodeOf(parent) : m_root.get();
  // Not while a change is being told: a receiver of the change's signals
  // would see rows inserted in the middle of another insertion.
  if (m_updating || m_resetting || m_fetching) return false;
  return node != nullptr && parent.column() <= 0 && !node->fetched && HasWanted(*node);
}

void FilterItemModel::fetchMore(const QModelIndex& parent) {
  Node* node = parent.isValid() ? NodeOf(parent) : m_root.get();
  if (node == nullptr || node->fetched || m_updating || m_resetting || m_fetching) return;
  node->fetched = true;
  const std::vector<Info*> wanted = Wanted(*node);
  if (wanted.empty()) return;
  m_fetching = true;
  beginInsertRows(parent, 0, static_cast<int>(wanted.size()) - 1);
  node->children.reserve(wanted.size());
  for (Info* info : wanted) {
    node->children.push_back(MakeNode(*info, *node));
    node->children.back()->row = static_cast<int>(node->children.size()) - 1;
  }
  endInsertRows();
  m_fetching = false;
}

QVariant FilterItemModel::data(const QModelIndex& index, int role) const {
  const Node* node = NodeOf(index);
  if (node == nullptr) return QVariant();
  const Info& info = *node->info;
  switch (role) {
    case Qt::DisplayRole:
      return info.display;
    case Qt::ToolTipRole:
      if (info.toolTipStale || info.toolTipEpoch != m_toolTipEpoch) {
        if (const FilterItem* item = Lookup(info.id)) {
          info.toolTip = ToolTipOf(info.id, *item);
          info.toolTipStale = false;
          info.toolTipEpoch = m_toolTipEpoch;
        }
      }
      return info.toolTip;
    case Qt::CheckStateRole:
      return static_cast<int>(info.check);
    case ItemIdRole:
      return QString::fromUtf8(info.id);
    default:
      return QVariant();
  }
}

bool FilterItemModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  const Node* node = NodeOf(index);
  if (role != Qt::CheckStateRole || node == nullptr) return false;
  // Nothing of the node is used after the library is called: the model may
  // change under it.
  const QByteArray id = node->info->id;
  FilterItem* item = Lookup(id);
  if (item == nullptr) return false;
  const bool on = value.toInt() != Qt::Unchecked;
  QStringList switchedIds;
  const bool switchedSeveral = item->HasChildren();
  const bool wasSwitching = m_switching;
  m_switching = true;
  try {
    if (switchedSeveral) {
      UStringSet ids;
      ids.emplace(id.constData());
      CollectLeaves(*item, ids);
      for (const UString& each : ids) switchedIds << QString::fromUtf8(each.utf8_str());
      if (on) {
        FilterItem::AddEnabledItemList(std::move(ids));
      } else {
        FilterItem::RemoveEnabledItemList(std::move(ids));
      }
    } else {
      switchedIds << QString::fromUtf8(id);
      if (on) {
        FilterItem::AddEnabledItem(UString(id.constData()));
      } else {
        FilterItem::RemoveEnabledItem(UString(id.constData()));
      }
    }
  } catch (...) {
    // The enabling operations give the strong guarantee: nothing changed.
    m_switching = wasSwitching;
    return false;
  }
  m_switching = wasSwitching;
  emit switched(switchedIds, on);
  return true;
}

Qt::ItemFlags FilterItemModel::flags(const QModelIndex& index) const {
  if (NodeOf(index) == nullptr) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

QVariant FilterItemModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole) return tr("Filter");
  return QVariant();
}

ModelUi::~ModelUi() = default;

void ModelUi::WriteText(const char* text, bool /*flag*/) {
  m_model.acceptLibraryText(QString::fromUtf8(text == nullptr ? "" : text));
}

KVR::System::OutputDescriptor ModelUi::RequestOutputDescriptor(int kind, int channel) {
  return KVR::System::OutputDescriptor(kind, channel);
}

bool ModelUi::IsOutputActive(const KVR::System::OutputDescriptor& /*descriptor*/) { return true; }

void ModelUi::SignalCode(int /*code*/) {}

bool ModelUi::SecondStateQuery() { return false; }

bool ModelUi::FirstStateQuery() { return true; }

}  // namespace varnok::qt
