/*
 * Gives Qt and the host their view of the filter items. Reads such as index, data and rowCount
 * answer from the row nodes that `d->tree` holds, while setData changes just the library's enabled
 * set and leaves the rows to follow through Impl::OnChange, which the constructor registers as a
 * listener. Operations that run slots hold an Impl::Busy and work through a reference to the Impl,
 * since a slot may destroy the model meanwhile; setData and acceptLibraryText test `gone` before
 * they emit once more. ModelUi passes the library's texts back in, and those written during a
 * setData come out as validation lines.
 */
#include <varnok/qt/FilterItemModel.h>

#include "FilterItemModelImpl.h"

#include <QSet>

#include <utility>
#include <vector>

namespace varnok::qt {

using detail::Info;
using detail::Lookup;
using detail::Node;
using KVR::UString;
using KVR::SEL::ChangeListener;
using KVR::SEL::FilterItem;
using KVR::SEL::UStringSet;

namespace {

// The leaves under `item` (registered items without child ids, reached
// through child ids that name registered items), each once, cycles ending.
void CollectLeaves(FilterItem& item, UStringSet& ids) {
  // Keeps ids, not items, so an id that names nothing registered is looked up once, and a shared
  // leaf or a cycle back to `item` is met once.
  QSet<QByteArray> reached;
  // An explicit stack, so a deep chain of items does not use up the call stack.
  std::vector<FilterItem*> pending{&item};
  reached.insert(QByteArray(item.GetItemId()));
  while (!pending.empty()) {
    FilterItem* current = pending.back();
    pending.pop_back();
    for (const UString& childId : *current->GetChildItemList()) {
      const QByteArray id = detail::Bytes(childId);
      if (reached.contains(id)) continue;
      reached.insert(id);
      FilterItem* child = Lookup(id);
      if (child == nullptr) continue;
      // Inner items are walked through, but their own ids are not collected: for A over B and L1,
      // with B over L1 and L2, the result is L1 and L2, and B's own switch stays as it was.
      if (child->HasChildren()) {
        pending.push_back(child);
      } else {
        ids.insert(childId);
      }
    }
  }
}

}  // namespace

FilterItemModel::FilterItemModel(QObject* parent) : FilterItemModel(QStringList(), parent) {}

FilterItemModel::FilterItemModel(const QStringList& rootIds, QObject* parent)
    : QAbstractItemModel(parent), d(std::make_unique<Impl>(*this)) {
  // Reads the library for the first time (through ResetRows); the listener comes after, so no
  // notice meets rows that are not yet built.
  setRootIds(rootIds);
  ChangeListener::AddListener(&Impl::OnChange, d.get());
}

FilterItemModel::~FilterItemModel() {
  ChangeListener::RemoveListener(&Impl::OnChange, d.get());
  if (d->busy > 0) {
    // Destroyed by a slot while an operation is under way: that operation
    // frees the Impl when it returns (see Impl::Busy).
    d->gone = true;
    // Gives the Impl up without freeing it, because the operation under way still works through
    // its own reference to it.
    static_cast<void>(d.release());
    return;
  }
  d.reset();  // the rows point into the items; the Impl frees them first
}

// After each call out, the operations below use only `impl` (see Impl::Busy).
void FilterItemModel::setRootIds(const QStringList& rootIds) {
  Impl& impl = *d;
  // A reset now would destroy rows still in use. The list waits for ResetNow, a later call
  // replaces it, and until then rootIds() answers the old one.
  if (impl.busy > 0) {
    impl.laterRoots = rootIds;
    impl.ResetLater();
    return;
  }
  impl.laterRoots.reset();  // this one is later than that
  const Impl::Busy busy(impl);
  // While this is set fetchMore refuses, so a slot told of the reset cannot insert rows in the
  // middle of it.
  impl.resetting = true;
  beginResetModel();
  impl.tree.SetRootIds(rootIds);
  impl.ResetRows();
  endResetModel();
  impl.resetting = false;
}

void FilterItemModel::setItemOrder(ItemOrder less) {
  Impl& impl = *d;
  // Waiting order and waiting roots are stored apart, so deferring one leaves the other in place;
  // ResetNow applies both in one reset.
  if (impl.busy > 0) {
    impl.laterOrder = std::move(less);
    impl.ResetLater();
    return;
  }
  // An older order may still wait for the timer; left there, it would later replace this one.
  impl.laterOrder.reset();
  const Impl::Busy busy(impl);
  impl.resetting = true;
  beginResetModel();
  impl.tree.SetOrder(std::move(less));
  impl.ResetRows();
  endResetModel();
  impl.resetting = false;
}

QStringList FilterItemModel::rootIds() const { return d->tree.RootIds(); }

QString FilterItemModel::itemId(const QModelIndex& index) const {
  const Node* node = d->NodeOf(index);
  return node == nullptr ? QString() : QString::fromUtf8(node->info->id);
}

QModelIndex FilterItemModel::indexOf(const QString& itemId) const {
  const Node* node = d->tree.FindRow(itemId.toUtf8());
  return node == nullptr ? QModelIndex() : d->tree.IndexOf(*node);
}

void FilterItemModel::refresh() {
  Impl& impl = *d;
  const Impl::Busy busy(impl);
  impl.Run([&impl] { impl.SyncAll(true); });
}

void FilterItemModel::acceptLibraryText(const QString& text) {
  Impl& impl = *d;
  const Impl::Busy busy(impl);
  emit libraryText(text);
  // `switching` is set while setData calls the library, which is what tells a validation line from
  // other text.
  if (!impl.gone && impl.switching) emit validationLine(text);
}

QModelIndex FilterItemModel::index(int row, int column, const QModelIndex& parent) const {
  const Node* node = parent.isValid() ? d->NodeOf(parent) : &d->tree.Root();
  if (node == nullptr || column != 0 || row < 0 || row >= static_cast<int>(node->children.size())) return QModelIndex();
  // The index carries the node's address, so data() and parent() find the row without a search.
  // The children are held by pointer, so a growing list does not move them.
  return createIndex(row, 0, node->children[static_cast<std::size_t>(row)].get());
}

QModelIndex FilterItemModel::parent(const QModelIndex& child) const {
  const Node* node = d->NodeOf(child);
  // The root node has no index; its children report an invalid parent, which marks a top-level row
  // in Qt.
  if (node == nullptr || node->parent == &d->tree.Root()) return QModelIndex();
  return d->tree.IndexOf(*node->parent);
}

int FilterItemModel::rowCount(const QModelIndex& parent) const {
  // By Qt's convention only column 0 has children. An invalid index has column -1 and passes on to
  // the root.
  if (parent.column() > 0) return 0;
  const Node* node = parent.isValid() ? d->NodeOf(parent) : &d->tree.Root();
  return node == nullptr ? 0 : static_cast<int>(node->children.size());
}

int FilterItemModel::columnCount(const QModelIndex& /*parent*/) const { return 1; }

bool FilterItemModel::hasChildren(const QModelIndex& parent) const {
  if (parent.column() > 0) return false;
  const Node* node = parent.isValid() ? d->NodeOf(parent) : &d->tree.Root();
  if (node == nullptr) return false;
  // An unfetched row has no nodes to count, so the tree is asked whether it would get some; a view
  // can then offer to expand it.
  return node->fetched ? !node->children.empty() : d->tree.HasWanted(*node);
}

bool FilterItemModel::canFetchMore(const QModelIndex& parent) const {
  const Node* node = parent.isValid() ? d->NodeOf(parent) : &d->tree.Root();
  // Not while a change is being told: a receiver of the change's signals
  // would see rows inserted in the middle of another insertion.
  if (d->updating || d->resetting || d->fetching) return false;
  return node != nullptr && parent.column() <= 0 && !node->fetched && d->tree.HasWanted(*node);
}

void FilterItemModel::fetchMore(const QModelIndex& parent) {
  Impl& impl = *d;
  Node* node = parent.isValid() ? impl.NodeOf(parent) : &impl.tree.Root();
  if (node == nullptr || node->fetched || impl.updating || impl.resetting || impl.fetching) return;
  // Set even when nothing is wanted, so an empty row counts as fetched and is not asked again.
  node->fetched = true;
  const std::vector<Info*> wanted = impl.tree.Wanted(*node);
  if (wanted.empty()) return;
  const Impl::Busy busy(impl);
  impl.fetching = true;
  // The last row is inclusive: three wanted items are told as rows 0 to 2. An empty list would
  // give -1 and has returned above.
  beginInsertRows(parent, 0, static_cast<int>(wanted.size()) - 1);
  node->children.reserve(wanted.size());
  for (Info* info : wanted) {
    node->children.push_back(impl.tree.MakeNode(*info, *node));
    node->children.back()->row = static_cast<int>(node->children.size()) - 1;
  }
  endInsertRows();
  impl.fetching = false;
}

QVariant FilterItemModel::data(const QModelIndex& index, int role) const {
  const Node* node = d->NodeOf(index);
  if (node == nullptr) return QVariant();
  const Info& info = *node->info;
  switch (role) {
    case Qt::DisplayRole:
      return info.display;
    case Qt::ToolTipRole:
      return d->ToolTipOf(info);
    case Qt::CheckStateRole:
      // EmitTouched and AnnounceChanges renew this stored state just before they emit, so a view
      // reads what dataChanged told it.
      return static_cast<int>(info.check);
    case ItemIdRole:
      return QString::fromUtf8(info.id);
    case ItemEnabledRole:
      return info.selfOn;
    case ConflictRole:
      return info.conflict ? d->ConflictText(info) : QString();
    default:
      return QVariant();
  }
}

bool FilterItemModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  Impl& impl = *d;
  const Node* node = impl.NodeOf(index);
  if (role != Qt::CheckStateRole || node == nullptr) return false;
  // Nothing of the node is used after the library is called: the model may
  // change under it.
  const QByteArray id = node->info->id;
  FilterItem* item = Lookup(id);
  if (item == nullptr) return false;
  // Partly checked counts as on; a value that does not convert to a number gives 0, which is
  // Qt::Unchecked, and switches off.
  const bool on = value.toInt() != Qt::Unchecked;
  QStringList switchedIds;
  const bool switchedSeveral = item->HasChildren();
  const Impl::Busy busy(impl);
  // Restored afterwards instead of cleared, because a slot may call setData within another
  // setData, and the outer one is then still switching.
  const bool wasSwitching = impl.switching;
  impl.switching = true;
  try {
    if (switchedSeveral) {
      UStringSet ids;
      // The item's own id goes with its leaves: A over L1 and L2 gives the set A, L1, L2.
      ids.emplace(id.constData());
      CollectLeaves(*item, ids);
      // Copied out now, as the set is moved into the library call below.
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
    impl.switching = wasSwitching;
    return false;
  }
  impl.switching = wasSwitching;
  // Comes after the flag is restored, so text written from a slot of this signal is not taken for
  // this switch's validation.
  if (!impl.gone) emit switched(switchedIds, on);
  return true;
}

Qt::ItemFlags FilterItemModel::flags(const QModelIndex& index) const {
  if (d->NodeOf(index) == nullptr) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

QVariant FilterItemModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole) return tr("Filter");
  return QVariant();
}

ModelUi::~ModelUi() = default;

void ModelUi::WriteText(const char* text, bool /*flag*/) {
  // A null pointer is passed on as an empty text, so libraryText is emitted for it too.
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
