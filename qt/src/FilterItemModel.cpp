#include <varnok/qt/FilterItemModel.h>
#include <varnok/varnok.h>

#include <QSet>

#include <algorithm>
#include <iterator>
#include <utility>

namespace varnok::qt {

using KVR::UString;
using KVR::SEL::Change;
using KVR::SEL::ChangeListener;
using KVR::SEL::FilterInspector;
using KVR::SEL::FilterItem;
using KVR::SEL::UStringSet;

// A row: the id of the item it shows, never the item itself.
struct FilterItemModel::Node {
  QByteArray id;
  Node* parent = nullptr;
  int row = 0;
  std::vector<std::unique_ptr<Node>> children;
  // What the views were last told.
  QString display;
  QString toolTip;
  Qt::CheckState check = Qt::Unchecked;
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

Qt::CheckState CheckOf(const QByteArray& id) {
  switch (FilterInspector::GetPanelState(id.constData())) {
    case FilterInspector::PanelState::All:
      return Qt::Checked;
    case FilterInspector::PanelState::Some:
      return Qt::PartiallyChecked;
    case FilterInspector::PanelState::None:
      break;
  }
  return Qt::Unchecked;
}

}  // namespace

FilterItemModel::FilterItemModel(QObject* parent) : FilterItemModel(QStringList(), parent) {}

FilterItemModel::FilterItemModel(const QStringList& rootIds, QObject* parent)
    : QAbstractItemModel(parent), m_root(std::make_unique<Node>()) {
  for (const QString& id : rootIds) {
    const QByteArray bytes = id.toUtf8();
    if (!m_rootIds.contains(bytes)) m_rootIds << bytes;
  }
  Build();
  ChangeListener::AddListener(&FilterItemModel::OnChange, this);
}

FilterItemModel::~FilterItemModel() { ChangeListener::RemoveListener(&FilterItemModel::OnChange, this); }

void FilterItemModel::setRootIds(const QStringList& rootIds) {
  beginResetModel();
  m_rootIds.clear();
  for (const QString& id : rootIds) {
    const QByteArray bytes = id.toUtf8();
    if (!m_rootIds.contains(bytes)) m_rootIds << bytes;
  }
  Build();
  endResetModel();
}

QStringList FilterItemModel::rootIds() const {
  QStringList ids;
  for (const QByteArray& id : m_rootIds) ids << QString::fromUtf8(id);
  return ids;
}

QString FilterItemModel::itemId(const QModelIndex& index) const {
  const Node* node = NodeOf(index);
  return node == nullptr ? QString() : QString::fromUtf8(node->id);
}

QModelIndex FilterItemModel::indexOf(const QString& itemId) const {
  const QByteArray id = itemId.toUtf8();
  std::vector<const Node*> pending;
  for (auto it = m_root->children.rbegin(); it != m_root->children.rend(); ++it) pending.push_back(it->get());
  while (!pending.empty()) {
    const Node* node = pending.back();
    pending.pop_back();
    if (node->id == id) return IndexOf(*node);
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) pending.push_back(it->get());
  }
  return QModelIndex();
}

void FilterItemModel::refresh() { Update(true, true); }

void FilterItemModel::acceptLibraryText(const QString& text) {
  emit libraryText(text);
  if (m_switching) emit validationLine(text);
}

void FilterItemModel::OnChange(const Change& change, void* self) {
  auto* model = static_cast<FilterItemModel*>(self);
  switch (change.kind) {
    case Change::Kind::ElementChanged:
      return;  // rows show items; an item's element ids stay as they are
    case Change::Kind::EnabledChanged:
      model->Update(false, true);  // the rows stay; their check states change
      return;
    default:
      model->Update(true, true);
      return;
  }
}

void FilterItemModel::Build() {
  m_root = std::make_unique<Node>();
  Update(true, false);
}

void FilterItemModel::Update(bool structure, bool announce) {
  m_wantStructure = m_wantStructure || structure;
  m_wantData = true;
  // Slots connected to the signals below may ask again (refresh, or a
  // change of the library): that is done when the current pass ends.
  if (m_updating) return;
  m_updating = true;
  struct Done {
    bool& updating;
    ~Done() { updating = false; }
  } const done{m_updating};
  while (m_wantData) {
    const bool rows = m_wantStructure;
    m_wantStructure = false;
    m_wantData = false;
    if (rows) SyncRows(announce);
    RefreshData(announce);
  }
}

void FilterItemModel::SyncRows(bool announce) {
  // Depth first; a node is synced before its children are pushed, and no
  // later step removes a pushed node (only its own parent's step could).
  std::vector<Node*> pending{m_root.get()};
  while (!pending.empty()) {
    Node* node = pending.back();
    pending.pop_back();
    SyncChildren(*node, announce);
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) pending.push_back(it->get());
  }
}

void FilterItemModel::SyncChildren(Node& node, bool announce) {
  const QList<QByteArray> wanted = &node == m_root.get() ? WantedRoots() : WantedChildren(node);
  const QSet<QByteArray> wantedSet(wanted.begin(), wanted.end());
  const QModelIndex parentIndex = IndexOf(node);
  auto& children = node.children;
  const auto renumber = [&children](std::size_t from) {
    for (std::size_t i = from; i < children.size(); ++i) children[i]->row = static_cast<int>(i);
  };

  // Rows whose item is no longer wanted go, a run at a time, last first.
  for (int last = static_cast<int>(children.size()) - 1; last >= 0; --last) {
    if (wantedSet.contains(children[static_cast<std::size_t>(last)]->id)) continue;
    int first = last;
    while (first > 0 && !wantedSet.contains(children[static_cast<std::size_t>(first - 1)]->id)) --first;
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
  for (int i = 0; i < wanted.size(); ++i) {
    const auto at = static_cast<std::size_t>(i);
    if (at < children.size() && children[at]->id == wanted[i]) continue;
    int end = i;
    while (end < wanted.size() && (at >= children.size() || wanted[end] != children[at]->id)) ++end;
    if (announce) beginInsertRows(parentIndex, i, end - 1);
    std::vector<std::unique_ptr<Node>> fresh;
    for (int k = i; k < end; ++k) {
      auto child = std::make_unique<Node>();
      child->id = wanted[k];
      child->parent = &node;
      fresh.push_back(std::move(child));
    }
    children.insert(children.begin() + i, std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    renumber(at);
    if (announce) endInsertRows();
    i = end - 1;
  }
}

void FilterItemModel::RefreshData(bool announce) {
  std::vector<Node*> pending;
  for (auto& child : m_root->children) pending.push_back(child.get());
  while (!pending.empty()) {
    Node* node = pending.back();
    pending.pop_back();
    for (auto& child : node->children) pending.push_back(child.get());
    const FilterItem* item = Lookup(node->id);
    if (item == nullptr) continue;  // gone; the next sync removes the row
    const char* text = item->GetDisplayText();
    const QString display = text == nullptr ? QString::fromUtf8(node->id) : QString::fromUtf8(text);
    const QString toolTip = ToolTipOf(node->id, *item);
    const Qt::CheckState check = CheckOf(node->id);
    QList<int> roles;
    if (display != node->display) roles << Qt::DisplayRole;
    if (toolTip != node->toolTip) roles << Qt::ToolTipRole;
    if (check != node->check) roles << Qt::CheckStateRole;
    if (roles.isEmpty()) continue;
    node->display = display;
    node->toolTip = toolTip;
    node->check = check;
    if (announce) {
      const QModelIndex index = IndexOf(*node);
      emit dataChanged(index, index, roles);
    }
  }
}

QList<QByteArray> FilterItemModel::WantedRoots() const {
  QList<QByteArray> roots;
  if (!m_rootIds.isEmpty()) {
    for (const QByteArray& id : m_rootIds) {
      if (Lookup(id) != nullptr) roots << id;
    }
    return roots;
  }
  QSet<QByteArray> named;
  const UStringSet registered = *FilterItem::GetRegisteredItemList();
  for (const UString& id : registered) {
    if (FilterItem* item = Lookup(Bytes(id))) {
      for (const UString& child : *item->GetChildItemList()) named.insert(Bytes(child));
    }
  }
  for (const UString& id : registered) {
    const QByteArray bytes = Bytes(id);
    if (!named.contains(bytes) && Lookup(bytes) != nullptr) roots << bytes;
  }
  return roots;
}

QList<QByteArray> FilterItemModel::WantedChildren(const Node& node) const {
  QList<QByteArray> wanted;
  FilterItem* item = Lookup(node.id);
  if (item == nullptr) return wanted;
  for (const UString& childId : *item->GetChildItemList()) {
    const QByteArray id = Bytes(childId);
    bool ancestor = false;
    for (const Node* up = &node; up != m_root.get() && !ancestor; up = up->parent) ancestor = up->id == id;
    if (!ancestor && Lookup(id) != nullptr) wanted << id;
  }
  return wanted;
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

bool FilterItemModel::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

QVariant FilterItemModel::data(const QModelIndex& index, int role) const {
  const Node* node = NodeOf(index);
  if (node == nullptr) return QVariant();
  switch (role) {
    case Qt::DisplayRole:
      return node->display;
    case Qt::ToolTipRole:
      return node->toolTip;
    case Qt::CheckStateRole:
      return static_cast<int>(node->check);
    case ItemIdRole:
      return QString::fromUtf8(node->id);
    default:
      return QVariant();
  }
}

bool FilterItemModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  const Node* node = NodeOf(index);
  if (role != Qt::CheckStateRole || node == nullptr) return false;
  // Nothing of the node is used after the library is called: the model may
  // change under it.
  const QByteArray id = node->id;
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
