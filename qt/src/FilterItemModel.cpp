#include <varnok/qt/FilterItemModel.h>
#include <varnok/varnok.h>

#include <QHash>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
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
  // The id's enabled state as last told, for any registered item.
  bool selfOn = false;
  // Counted in its elements' and children's conflict counts (registered and
  // enabled).
  bool contributes = false;
  // The elements it stands for as last read, ascending; registered only.
  std::vector<Element*> elements;
  // Its parents that are counted, and its elements that two or more counted
  // items stand for: what makes a conflict.
  int onParents = 0;
  int sharedElements = 0;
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
  // The item's text pointer that `display` was made from: an item keeps its
  // caller's pointer, which changes only by assignment.
  const char* displaySource = nullptr;
  bool conflict = false;
  bool ownOff = false;
  // The collation key of the display text, made when first compared.
  mutable std::optional<QCollatorSortKey> sortKey;
  // Rebuilt when asked after the item's own edit or an element change.
  mutable QString toolTip;
  mutable bool toolTipStale = true;
  mutable unsigned toolTipEpoch = 0;
  // The rows that show this item; each row knows its slot here.
  std::vector<Node*> rows;
  unsigned mark = 0;
  unsigned touched = 0;
};

// An element id that registered items stand for, and how many of them
// count (are enabled).
struct FilterItemModel::Element {
  QByteArray id;
  std::vector<Info*> items;
  int onCount = 0;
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
  // The C locale has no collation rules (numbers would sort as text): the
  // panel reads as English then.
  if (QLocale().language() == QLocale::C) m_collator.setLocale(QLocale(QLocale::English));
  m_collator.setNumericMode(true);
  m_collator.setCaseSensitivity(Qt::CaseInsensitive);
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

void FilterItemModel::setItemOrder(ItemOrder less) {
  m_resetting = true;
  beginResetModel();
  m_order = std::move(less);
  ResetRows();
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
    case Change::Kind::ItemEdited:
      if (change.id != nullptr && change.ids != nullptr) {
        // An AddFilter: the elements it added, without reading the item.
        const QByteArray id(change.id);
        const UStringSet& added = *change.ids;
        model->Run([model, &id, &added] {
          if (!model->AddElements(id, added)) model->ApplyItem(id);
        });
        return;
      }
      [[fallthrough]];
    case Change::Kind::ItemAdded:
    case Change::Kind::ItemRemoved:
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
void FilterItemModel::SetContributes(Info& info, bool contributes) {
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
void FilterItemModel::CountElement(Element& element, int step) {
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
FilterItemModel::Element& FilterItemModel::JoinElement(Info& info, const char* id) {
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

bool FilterItemModel::AddElements(const QByteArray& id, const UStringSet& elementIds) {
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
void FilterItemModel::SetElements(Info& info, const FilterItem* item) {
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

bool FilterItemModel::ConflictOf(const Info& info) {
  return info.registered && info.selfOn && (info.onParents > 1 || info.sharedElements > 0);
}

bool FilterItemModel::OwnOffOf(const Info& info) { return info.registered && !info.leaf && !info.selfOn; }

// The library's reasons for the conflict of `info`, one a line.
QString FilterItemModel::ConflictText(const Info& info) const {
  if (!ConflictOf(info)) return QString();
  using Conflict = KVR::SEL::FilterInspector::Conflict;
  QStringList lines;
  for (const Conflict& conflict : KVR::SEL::FilterInspector::GetItemConflicts(info.id.constData())) {
    QStringList others;
    for (const std::string& other : conflict.otherIds) others << QString::fromStdString(other);
    switch (conflict.kind) {
      case Conflict::Kind::Parents:
        lines << tr("Conflict: more than one parent is on: %1").arg(others.join(QStringLiteral(", ")));
        break;
      case Conflict::Kind::Elements:
        lines << tr("Conflict: element %1 is also on through %2")
                     .arg(QString::fromStdString(conflict.elementId), others.join(QStringLiteral(", ")));
        break;
      case Conflict::Kind::NotRegistered:
        break;
    }
  }
  // The model counts parents by child ids; should the library see the links
  // otherwise, the row still says what the model counted.
  if (lines.isEmpty()) {
    lines << (info.onParents > 1 ? tr("Conflict: more than one parent is on")
                                 : tr("Conflict: an element is also on through another item"));
  }
  return lines.join(QLatin1Char('\n'));
}

// Emits dataChanged for the check state of every row of the items touched
// since the last call whose check state changed.
void FilterItemModel::EmitTouched() {
  std::vector<Info*> touched = std::move(m_touched);
  m_touched.clear();
  ++m_touchEpoch;
  for (Info* info : touched) {
    if (info->rows.empty()) continue;
    const Qt::CheckState check = CheckOf(*info);
    const bool conflict = ConflictOf(*info);
    const bool ownOff = OwnOffOf(*info);
    QList<int> roles;
    if (check != info->check) roles << Qt::CheckStateRole;
    if (conflict != info->conflict) roles << ConflictRole << Qt::DecorationRole;
    if (ownOff != info->ownOff) roles << ItemEnabledRole << Qt::FontRole << Qt::DisplayRole;
    if (conflict != info->conflict || ownOff != info->ownOff) roles << Qt::ToolTipRole;
    if (roles.isEmpty()) continue;
    info->check = check;
    info->conflict = conflict;
    info->ownOff = ownOff;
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
void FilterItemModel::Flip(Info& info) {
  const bool on = FilterItem::IsItemEnabled(info.id.constData());
  if (on == info.selfOn) return;
  info.selfOn = on;
  SetContributes(info, info.registered && on);
  FlipLeaf(info);
  Touch(info);
}

void FilterItemModel::ApplyEnabled(const Change& change) {
  if (change.ids != nullptr) {
    for (const UString& id : *change.ids) {
      const char* bytes = id.utf8_str();
      if (Info* info = Find(QByteArray::fromRawData(bytes, static_cast<int>(std::strlen(bytes))))) Flip(*info);
    }
  } else {
    for (auto& entry : m_infos) Flip(*entry.second);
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
  // While counted (as it was), the item leaves the parent counts of the
  // children it lost and joins those of the new ones; SetContributes below
  // then follows a change of its own state over the new children.
  if (x.contributes) {
    for (Info* child : removed) {
      --child->onParents;
      Touch(*child);
    }
    for (Info* child : added) {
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
  const bool moved = registered && display != x.display;
  SetElements(x, item);
  SetContributes(x, registered && x.selfOn);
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
      if (moved) {
        const std::vector<Node*> placed = x.rows;
        for (Node* node : placed) Reposition(*node);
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
  if (m_rootIds.isEmpty()) return Less(a, b);
  return m_rootRank.at(a.id) < m_rootRank.at(b.id);
}

// The order of rows under a row: the host's, or the display texts'; then
// the ids.
bool FilterItemModel::Less(const Info& a, const Info& b) const {
  if (&a == &b) return false;
  if (m_order) {
    const FilterItem* itemA = Lookup(a.id);
    const FilterItem* itemB = Lookup(b.id);
    if (itemA != nullptr && itemB != nullptr) {
      if (m_order(*itemA, *itemB)) return true;
      if (m_order(*itemB, *itemA)) return false;
    }
    return a.id < b.id;
  }
  if (a.display == b.display) return a.id < b.id;
  if (!a.sortKey) a.sortKey.emplace(m_collator.sortKey(a.display));
  if (!b.sortKey) b.sortKey.emplace(m_collator.sortKey(b.display));
  const int order = a.sortKey->compare(*b.sortKey);
  if (order != 0) return order < 0;
  return a.id < b.id;
}

// Moves the row of an item whose display text changed to where its order
// now puts it among its siblings.
void FilterItemModel::Reposition(Node& node) {
  Node& parent = *node.parent;
  if (&parent == m_root.get() && !m_rootIds.isEmpty()) return;  // the host's order
  auto& children = parent.children;
  const int row = node.row;
  int target = 0;
  for (const auto& sibling : children) {
    if (sibling.get() != &node &&
        (&parent == m_root.get() ? RootLess(*sibling->info, *node.info) : Less(*sibling->info, *node.info))) {
      ++target;
    }
  }
  if (target == row) return;
  const QModelIndex parentIndex = IndexOf(parent);
  if (!beginMoveRows(parentIndex, row, row, parentIndex, target > row ? target + 1 : target)) return;
  std::unique_ptr<Node> moving = std::move(children[static_cast<std::size_t>(row)]);
  children.erase(children.begin() + row);
  children.insert(children.begin() + target, std::move(moving));
  for (std::size_t i = 0; i < children.size(); ++i) children[i]->row = static_cast<int>(i);
  endMoveRows();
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
    std::sort(wanted.begin(), wanted.end(), [this](const Info* a, const Info* b) { return Less(*a, *b); });
    return wanted;
  }
  for (Info* child : node.info->children) {
    if (child->registered && !OnPath(node, *child)) wanted.push_back(child);
  }
  std::sort(wanted.begin(), wanted.end(), [this](const Info* a, const Info* b) { return Less(*a, *b); });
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
    info.conflict = ConflictOf(info);
    info.ownOff = OwnOffOf(info);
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
                                     return root ? RootLess(*node->info, *wanted) : Less(*node->info, *wanted);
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

  // Rows whose item is no longer wanted go, a run at a time, last first;
  // all of them when the kept ones are out of order (a display text changed
  // unseen).
  QHash<const Info*, int> rank;
  for (int i = 0; i < static_cast<int>(wanted.size()); ++i) rank.insert(wanted[static_cast<std::size_t>(i)], i);
  bool ordered = true;
  int previous = -1;
  for (const auto& child : children) {
    const auto found = rank.constFind(child->info);
    if (found == rank.constEnd()) continue;
    ordered = ordered && *found > previous;
    previous = *found;
  }
  const auto keep = [&](const Node& child) { return ordered && wantedSet.contains(child.info); };
  for (int last = static_cast<int>(children.size()) - 1; last >= 0; --last) {
    if (keep(*children[static_cast<std::size_t>(last)])) continue;
    int first = last;
    while (first > 0 && !keep(*children[static_cast<std::size_t>(first - 1)])) --first;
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
  // What the rows showed, to tell what changed.
  QHash<const Info*, std::pair<QString, QString>> before;
  for (const auto& entry : m_infos) {
    const Info& info = *entry.second;
    if (info.rows.empty()) continue;
    before.insert(&info, {info.display, data(IndexOf(*info.rows.front()), Qt::ToolTipRole).toString()});
  }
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
  m_touched.clear();
  ++m_touchEpoch;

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
    const auto old = before.constFind(info);
    if (old == before.constEnd()) continue;  // rows made now read it all
    const QString& display = old->first;
    const QString& toolTip = old->second;
    info->toolTipStale = true;
    const Qt::CheckState check = CheckOf(*info);
    const bool conflict = ConflictOf(*info);
    const bool ownOff = OwnOffOf(*info);
    QList<int> roles;
    if (display != info->display) roles << Qt::DisplayRole;
    if (check != info->check) roles << Qt::CheckStateRole;
    if (conflict != info->conflict) roles << ConflictRole << Qt::DecorationRole;
    if (ownOff != info->ownOff) roles << ItemEnabledRole << Qt::FontRole;
    info->check = check;
    info->conflict = conflict;
    info->ownOff = ownOff;
    if (toolTip != data(IndexOf(*info->rows.front()), Qt::ToolTipRole).toString()) roles << Qt::ToolTipRole;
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
      {
        QString text = info.toolTip;
        if (info.ownOff) text += tr("\nOwn switch: off (its leaves count without it)");
        if (info.conflict) text += QLatin1Char('\n') + ConflictText(info);
        return text;
      }
    case Qt::CheckStateRole:
      return static_cast<int>(info.check);
    case ItemIdRole:
      return QString::fromUtf8(info.id);
    case ItemEnabledRole:
      return info.selfOn;
    case ConflictRole:
      return info.conflict ? ConflictText(info) : QString();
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
