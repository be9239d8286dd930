/*
 * Keeps the rows in step with the library. OnChange sorts each notice by kind: enabled changes go
 * to ApplyEnabled, a named item to ApplyItem, and the rest to SyncAll, which compares everything.
 * These paths first bring `items`, the copy of the library's data, up to date, then the rows in
 * `tree` where needed, and then emit dataChanged where the new state differs from the one stored
 * in Info. A slot may destroy the model during a signal, so the steps that follow one look at
 * `gone` first.
 */
#include "FilterItemModelImpl.h"

#include <varnok/SEL_FilterInspector.h>

#include <QObject>

#include <string>
#include <vector>

namespace varnok::qt {

using detail::Lookup;
using KVR::UString;
using KVR::SEL::Change;
using KVR::SEL::FilterItem;
using KVR::SEL::UStringSet;

namespace {

// Builds the part of a tooltip that needs the library; ToolTipOf caches it. Item x with elements a
// and b reads "Item x" and, on the next line, "Elements: a, b". Only an item without children is
// said to have no elements.
QString ItemToolTip(const QByteArray& id, const FilterItem& item) {
  QString text = QStringLiteral("Item ") + QString::fromUtf8(id);
  const UStringSet elements = item.GetFilterList().ToUStringSet();
  if (elements.empty()) return text + (item.HasChildren() ? QString() : QStringLiteral("\nNo elements"));
  QStringList names;
  for (const UString& element : elements) names << QString::fromUtf8(element.utf8_str());
  return text + QStringLiteral("\nElements: ") + names.join(QStringLiteral(", "));
}

}  // namespace

FilterItemModel::Impl::Impl(FilterItemModel& model) : q(model), tree(items, *this) {
  // Single shot with interval 0: it fires once when the event loop next runs, after the operation
  // that asked for the reset has returned.
  resetTimer.setSingleShot(true);
  resetTimer.setInterval(0);
  // With `q` as the context object, the connection ends when the model is destroyed.
  QObject::connect(&resetTimer, &QTimer::timeout, &q, [this] { ResetNow(); });
}

void FilterItemModel::Impl::OnChange(const Change& change, void* self) {
  auto* model = static_cast<Impl*>(self);
  if (model->gone) return;  // told after the model was destroyed by a slot
  // Keeps the Impl alive until this returns, even if a slot deletes the model, and makes
  // setRootIds and setItemOrder wait.
  const Busy busy(*model);
  switch (change.kind) {
    case Change::Kind::ElementChanged:
      // Rows show items; an item keeps its element ids, but what they name
      // may read differently in a tooltip.
      ++model->toolTipEpoch;
      // No signal is sent: the raised epoch outdates the cached tooltips together, and ToolTipOf
      // rebuilds one when it is next read.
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
          // When AddElements answers false, the item is read in full instead.
          if (!model->items.AddElements(id, added)) model->ApplyItem(id);
        });
        return;
      }
      // An edit without a list of ids says which item changed but not how, so ApplyItem works that
      // out from the library, as for an added or removed item.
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

// Runs between beginResetModel and endResetModel, so the sync is silent: views read everything
// again after a reset.
void FilterItemModel::Impl::ResetRows() {
  tree.Reset();
  SyncAll(false);
}

void FilterItemModel::Impl::ResetLater() {
  if (!resetTimer.isActive()) resetTimer.start();
}

void FilterItemModel::Impl::ResetNow() {
  if (busy > 0) {  // an event loop run by a slot: later still
    ResetLater();
    return;
  }
  // A direct setRootIds or setItemOrder clears its stored value but leaves the timer running, so
  // there may be nothing left to do.
  if (!laterRoots && !laterOrder) return;
  const Busy hold(*this);
  resetting = true;
  q.beginResetModel();
  if (laterRoots) tree.SetRootIds(*laterRoots);
  if (laterOrder) tree.SetOrder(std::move(*laterOrder));
  // Cleared before endResetModel: a slot of modelReset may store new values, which must survive
  // for the next run.
  laterRoots.reset();
  laterOrder.reset();
  ResetRows();
  q.endResetModel();
  resetting = false;
}

void FilterItemModel::Impl::SyncAll(bool announce) {
  items.ForgetTouched();
  // What the rows showed, to tell what changed.
  QHash<const Info*, std::pair<QString, QString>> before;
  for (const auto& entry : items.Infos()) {
    const Info& info = *entry.second;
    if (info.rows.empty()) continue;
    // Taken before ReadAll renews the texts. Check state, conflict and own switch need no copy, as
    // Info keeps their last values until AnnounceChanges replaces them.
    before.insert(&info, {info.display, ToolTipOf(info)});
  }
  items.ReadAll();
  tree.SyncAll(announce);
  if (gone) return;
  AnnounceChanges(before, announce);
  // Comes last because AnnounceChanges finds the old texts in `before` by the address of an Info.
  items.Prune();
}

void FilterItemModel::Impl::AnnounceChanges(const QHash<const Info*, std::pair<QString, QString>>& before,
                                            bool announce) {
  // Gathered first, so that slots run by EmitRows cannot disturb a walk over the map of items.
  std::vector<Info*> shown;
  for (const auto& entry : items.Infos()) {
    if (!entry.second->rows.empty()) shown.push_back(entry.second.get());
  }
  for (Info* info : shown) {
    const auto old = before.constFind(info);
    if (old == before.constEnd()) continue;  // rows made now read it all
    const QString& display = old->first;
    const QString& toolTip = old->second;
    // Makes ToolTipOf below ask the library again; the cached text would compare equal to itself.
    info->toolTipStale = true;
    const Qt::CheckState check = items.CheckOf(*info);
    const bool conflict = detail::ItemMirror::ConflictOf(*info);
    const bool ownOff = detail::ItemMirror::OwnOffOf(*info);
    QList<int> roles;
    if (display != info->display) roles << Qt::DisplayRole;
    if (check != info->check) roles << Qt::CheckStateRole;
    if (conflict != info->conflict) roles << ConflictRole << Qt::DecorationRole;
    if (ownOff != info->ownOff) roles << ItemEnabledRole << Qt::FontRole;
    // Stored before ToolTipOf, whose extra lines depend on these flags, and before the signal, so
    // a slot that calls data() reads the new state.
    info->check = check;
    info->conflict = conflict;
    info->ownOff = ownOff;
    if (toolTip != ToolTipOf(*info)) roles << Qt::ToolTipRole;
    // Without `announce` the new state is still stored, as the next comparison starts from it.
    if (roles.isEmpty() || !announce) continue;
    EmitRows(*info, roles);
    if (gone) return;
  }
}

void FilterItemModel::Impl::EmitRows(const Info& info, const QList<int>& roles) {
  const std::vector<Node*> shown = info.rows;  // a slot may fetch rows
  for (const Node* node : shown) {
    if (gone) return;
    // An item has a row for each fetched path to it: shown under three parents, it gets three
    // signals, since one dataChanged covers a range under a single parent.
    const QModelIndex index = tree.IndexOf(*node);
    emit q.dataChanged(index, index, roles);
  }
}

void FilterItemModel::Impl::EmitTouched() {
  const std::vector<Info*> touched = items.TakeTouched();
  for (Info* info : touched) {
    if (info->rows.empty()) continue;
    const Qt::CheckState check = items.CheckOf(*info);
    const bool conflict = detail::ItemMirror::ConflictOf(*info);
    const bool ownOff = detail::ItemMirror::OwnOffOf(*info);
    QList<int> roles;
    if (check != info->check) roles << Qt::CheckStateRole;
    if (conflict != info->conflict) roles << ConflictRole << Qt::DecorationRole;
    // data() has no value for the font or decoration role; naming them lets a view that draws its
    // own marks from the model repaint.
    if (ownOff != info->ownOff) roles << ItemEnabledRole << Qt::FontRole << Qt::DisplayRole;
    if (conflict != info->conflict || ownOff != info->ownOff) roles << Qt::ToolTipRole;
    // A changed count need not show: an inner item with three leaves that goes from one on to two
    // on stays partly checked, and no signal is sent.
    if (roles.isEmpty()) continue;
    info->check = check;
    info->conflict = conflict;
    info->ownOff = ownOff;
    EmitRows(*info, roles);
    if (gone) return;
  }
  // A second loop, so that no Info is given to Collect while the first one still has to read it.
  for (Info* info : touched) items.Collect(info);
}

void FilterItemModel::Impl::ApplyEnabled(const Change& change) {
  items.FollowEnabled(change.ids);
  EmitTouched();
}

// Brings the model in line with the library for one item that was
// registered, destroyed or edited: its child ids and parents, the counts of
// the items above it, its rows and its parents' rows, the roots.
void FilterItemModel::Impl::ApplyItem(const QByteArray& id) {
  // Null when the item was destroyed; FollowItem is then told so, and the branch for an
  // unregistered item removes its rows.
  FilterItem* item = Lookup(id);
  if (item != nullptr && QByteArray(item->GetItemId()) != id) {
    SyncAll(true);  // an item whose id changed by assignment: compare all
    return;
  }
  const detail::ItemChange change = items.FollowItem(id, item);
  Info& x = *change.info;

  // Rows: the item's own go with it; the children it names now leave the
  // roots, and under its rows they come and go; under its parents' rows,
  // it comes. Then the roots it and its former children make.
  if (!change.registered) {
    tree.RemoveRowsOf(x);
  } else {
    // With default roots X and Y, an edit that makes Y a child of X takes Y out of the roots here,
    // and FollowChildren then puts it under those rows of X that are fetched.
    tree.SyncRoots(change.added);
    if (!gone) tree.FollowChildren(x, change.removed, change.added);
    if (!x.rows.empty() && !gone) {
      // Sent without comparing the old texts; check state and marks are compared later, in
      // EmitTouched.
      EmitRows(x, {Qt::DisplayRole, Qt::ToolTipRole});
      if (change.moved && !gone) {
        const std::vector<Node*> placed = x.rows;
        // Each row is placed among its own neighbours, so an item under two parents is moved in
        // both places.
        for (Node* node : placed) tree.Reposition(*node);
      }
    }
    // Parents may have named this id before an item had it; their rows gain the new item now.
    if (!change.wasRegistered && !gone) tree.ShowUnderParents(x);
  }
  if (gone) return;
  // Former children may have no other parent left and become roots, and the item itself may be
  // one; this runs after the rows under it are settled.
  std::vector<Info*> roots = change.removed;
  roots.push_back(&x);
  tree.SyncRoots(roots);
  if (gone) return;
  EmitTouched();
  for (Info* child : change.removed) items.Collect(child);
  items.Collect(&x);
}

FilterItemModel::Impl::Node* FilterItemModel::Impl::NodeOf(const QModelIndex& index) const {
  // The internal pointer of another model's index is not a Node, so the cast below must not see
  // it.
  if (!index.isValid() || index.model() != &q) return nullptr;
  return static_cast<Node*>(index.internalPointer());
}

QString FilterItemModel::Impl::ToolTipOf(const Info& info) const {
  // The flag outdates one item's text, the epoch that of all items. If the item is gone, the last
  // text is kept and both marks stay, so the next read tries again.
  if (info.toolTipStale || info.toolTipEpoch != toolTipEpoch) {
    if (const FilterItem* item = Lookup(info.id)) {
      info.toolTip = ItemToolTip(info.id, *item);
      info.toolTipStale = false;
      info.toolTipEpoch = toolTipEpoch;
    }
  }
  QString text = info.toolTip;
  // Added at each read and not cached, so a switch needs no new list of elements.
  if (info.ownOff) text += FilterItemModel::tr("\nOwn switch: off (its leaves count without it)");
  if (info.conflict) text += QLatin1Char('\n') + ConflictText(info);
  return text;
}

// The library's reasons for the conflict of `info`, one a line.
QString FilterItemModel::Impl::ConflictText(const Info& info) const {
  // Counted again instead of trusting `info.conflict`, so an item whose conflict has just ended
  // does not query the library.
  if (!detail::ItemMirror::ConflictOf(info)) return QString();
  using Conflict = KVR::SEL::FilterInspector::Conflict;
  QStringList lines;
  for (const Conflict& conflict : KVR::SEL::FilterInspector::GetItemConflicts(info.id.constData())) {
    QStringList others;
    for (const std::string& other : conflict.otherIds) others << QString::fromStdString(other);
    switch (conflict.kind) {
      case Conflict::Kind::Parents:
        lines << FilterItemModel::tr("Conflict: more than one parent is on: %1").arg(others.join(QStringLiteral(", ")));
        break;
      case Conflict::Kind::Elements:
        lines << FilterItemModel::tr("Conflict: element %1 is also on through %2")
                     .arg(QString::fromStdString(conflict.elementId), others.join(QStringLiteral(", ")));
        break;
      // Adds no line; if no other reason was given, the fallback below supplies the text.
      case Conflict::Kind::NotRegistered:
        break;
    }
  }
  // The model counts parents by child ids; should the library see the links
  // otherwise, the row still says what the model counted.
  if (lines.isEmpty()) {
    // Two or more enabled parents choose the first text; with 0 or 1 the cause must be a shared
    // element.
    lines << (info.onParents > 1 ? FilterItemModel::tr("Conflict: more than one parent is on")
                                 : FilterItemModel::tr("Conflict: an element is also on through another item"));
  }
  return lines.join(QLatin1Char('\n'));
}

QModelIndex FilterItemModel::Impl::MakeIndex(int row, const Node& node) const {
  // Once the model is destroyed `q` refers to a dead object; the wrappers below keep to the same
  // rule.
  if (gone) return QModelIndex();
  return q.createIndex(row, 0, const_cast<Node*>(&node));
}

void FilterItemModel::Impl::BeginInsertRows(const QModelIndex& parent, int first, int last) {
  if (!gone) q.beginInsertRows(parent, first, last);
}

void FilterItemModel::Impl::EndInsertRows() {
  if (!gone) q.endInsertRows();
}

void FilterItemModel::Impl::BeginRemoveRows(const QModelIndex& parent, int first, int last) {
  if (!gone) q.beginRemoveRows(parent, first, last);
}

void FilterItemModel::Impl::EndRemoveRows() {
  if (!gone) q.endRemoveRows();
}

bool FilterItemModel::Impl::BeginMoveRows(const QModelIndex& parent, int row, const QModelIndex& target,
                                          int targetRow) {
  // Qt refuses a move that changes nothing, and EndMoveRows must not follow a false. The target is
  // counted before the row is taken out: moving row 1 below row 3 of the same parent needs
  // targetRow 4.
  return !gone && q.beginMoveRows(parent, row, row, target, targetRow);
}

void FilterItemModel::Impl::EndMoveRows() {
  if (!gone) q.endMoveRows();
}

}  // namespace varnok::qt
