// varnok_qt: a Qt item model over the filter items of libvarnok, and a UI
// interface that brings the library's texts to it.
#ifndef VARNOK_QT_FILTERITEMMODEL_H
#define VARNOK_QT_FILTERITEMMODEL_H

#include <kvr/SystemServices.h>
#include <varnok/SEL_Types.h>
#include <varnok/qt/Export.h>

#include <QAbstractItemModel>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace KVR::SEL {
class FilterItem;
}  // namespace KVR::SEL

namespace varnok::qt {

// The filter items as a tree of checkable rows, one column, for a QTreeView.
//
// Rows: the roots are the items the host names (setRootIds), in that order,
// or by default every registered item that no registered item names as a
// child. Under a row come the registered items its child ids name; an item
// with several parents shows under each, so a row is a path from a root.
// Child ids that name no registered item, or an ancestor of the row (a cycle
// in the child ids), are not shown.
//
// Order: the rows under a row, and the default roots, come in the order of
// their display texts as people read them (QCollator, case-insensitive, with
// numbers by value: "Edge 2" before "Edge 10"; the rules of QLocale() when
// the model is made, English ones for the C locale), equal texts by id; or in the host's order, given with
// setItemOrder. A row is inserted where its order puts it; an item whose
// display text changes (by assignment, an ItemEdited) has its rows moved.
//
// Lazy rows: the rows under a row are made when it is first fetched
// (canFetchMore / fetchMore, which a view calls when it expands the row);
// until then hasChildren answers whether there would be any, and rowCount
// is 0. A row whose item has nothing to show under it counts as fetched. So
// an item shared by many parents costs only the rows that are fetched.
//
// Data: Qt::DisplayRole the display text (the id when it is null);
// Qt::ToolTipRole the id and the item's elements; Qt::CheckStateRole, for a
// leaf (an item without child ids) checked when its id is enabled, for an
// inner item checked when all leaves under it are on (each leaf counted
// once, however many paths reach it; as FilterInspector::GetPanelState),
// partly checked when some are; ItemIdRole the id; ItemEnabledRole whether
// the item's own id is enabled (for an inner item, which counts its leaves,
// that is its own switch: the tooltip then says "Own switch: off");
// ConflictRole, for an enabled item that validation would report (more than
// one parent whose id is enabled, or an element that another enabled item
// stands for), the reasons, one a line, as FilterInspector::GetItemConflicts
// gives them, and an empty text otherwise; the tooltip adds the same lines.
// The model has no icons or fonts (it needs only Qt Core): a view shows the
// mark from ConflictRole and the own switch from ItemEnabledRole
// (varnok-panel draws the style's warning icon and an italic "(item off)").
//
// Switching (setData with Qt::CheckStateRole, as a view does on a click or
// the space key): checking a leaf enables its id; checking an inner item
// enables it and every leaf under it in one AddEnabledItemList, so the
// library validates once; unchecking disables the same ids. Texts the
// library writes meanwhile through the host's UI interface (passed to
// acceptLibraryText, which ModelUi does) come out as validationLine.
//
// Following the library: the model is a change listener and follows each
// notice incrementally. It keeps, per item, its child ids, its parents and
// how many leaves under it there are and how many of them are on. A switch
// updates those counts from each flipped leaf up to the roots and emits
// dataChanged for the rows of the items whose check state changed, and
// nothing else; an item that is registered, destroyed or edited has its own
// rows and those of its parents inserted or removed with the proper
// signals. A Reset, a notice the model cannot itemise, and refresh()
// compare everything with the library. A row holds only its item's id,
// never its address: an index never points at a destroyed item. Writes
// through the library's live sets are not told: call refresh().
//
// Conflicts follow each change too: the model counts, per element, the
// enabled items that stand for it, and per item its enabled parents (the
// items whose child ids name it); a switch updates the counts of the flipped
// items' elements and children only, and a row whose mark comes or goes gets
// dataChanged (ConflictRole, Qt::ToolTipRole, Qt::DecorationRole). The
// reasons are asked of the library only when a row's ConflictRole or tooltip
// is read. Parents linked otherwise than through child ids as the model reads
// them (a copy's) are the library's alone.
//
// Costs: a click on a leaf costs the leaf's ancestors (items, not rows),
// its elements, and one dataChanged per row of each item that changed (an
// element whose count of enabled items passes 2 costs its items); an item's
// registration or edit costs its child ids and its rows (rows that come
// or go together are told a run of neighbours at a time), and not the
// depth of the items above it when their counts do not change (a chain
// built level by level). Memory: a few hundred bytes per known item and
// about a hundred per made row. Destroying rows is iterative, however deep
// the tree.
//
// Slots may destroy the model (delete it) from the signals that tell a
// change done: dataChanged, rowsInserted, rowsRemoved, rowsMoved,
// modelReset and switched (a ModelUi of the model goes first, see ModelUi);
// the model then stops at once, emits nothing more and frees what it holds
// when the operation under way returns. The signals Qt emits before a change
// (rowsAboutToBeInserted, rowsAboutToBeRemoved, rowsAboutToBeMoved,
// modelAboutToBeReset) are followed by Qt's own work on the model: a slot
// connected to them must use deleteLater. A slot that calls setRootIds or
// setItemOrder while the model is telling of a change (or fetching, or
// resetting) has the reset made once the event loop next runs: the rows of
// the change are in use until then.
//
// Use from the thread that uses the library (the GUI thread).
class VARNOK_QT_API FilterItemModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  enum Role { ItemIdRole = Qt::UserRole + 1, ItemEnabledRole, ConflictRole };
  // A strict weak order of items, as std::sort takes; items it finds equal
  // come by id. It is host code called while rows are made and inserted: it
  // must only read the items.
  using ItemOrder = std::function<bool(const KVR::SEL::FilterItem&, const KVR::SEL::FilterItem&)>;

  // Every registered item that no registered item names as a child is a root.
  explicit FilterItemModel(QObject* parent = nullptr);
  // The items with these ids are the roots, in this order (repeats count
  // once); an id without a registered item shows once it has one.
  explicit FilterItemModel(const QStringList& rootIds, QObject* parent = nullptr);
  ~FilterItemModel() override;
  FilterItemModel(const FilterItemModel&) = delete;
  FilterItemModel& operator=(const FilterItemModel&) = delete;

  // Names the roots (an empty list: every item without a parent) and resets
  // the model.
  void setRootIds(const QStringList& rootIds);
  // The named roots; empty when every item without a parent is one.
  QStringList rootIds() const;
  // Orders the rows under a row, and the default roots, by `less` (an empty
  // function: by display text, see "Order"), and resets the model.
  void setItemOrder(ItemOrder less);

  // The item id of a row; empty for an invalid index.
  QString itemId(const QModelIndex& index) const;
  // The first row made so far, depth first, that shows the item `itemId`;
  // invalid when none does (rows under an unfetched row are not made).
  QModelIndex indexOf(const QString& itemId) const;
  // Compares every row with the library and updates them, with the same
  // signals as when the library tells a change.
  void refresh();

  // Receives a text the library wrote through the host's UI interface:
  // emitted as libraryText, and as validationLine when the model is
  // switching items.
  void acceptLibraryText(const QString& text);

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
  // Whether the row's rows are still to be made (see "Lazy rows"); false
  // while the model is telling a change (from inside its own signals).
  bool canFetchMore(const QModelIndex& parent) const override;
  // Makes the rows under the row, with rowsInserted.
  void fetchMore(const QModelIndex& parent) override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // Qt::CheckStateRole switches the row's item as the class comment says;
  // false for any other role, an invalid index, a row whose item is gone, or
  // when the library throws (the enabled set is then as it was).
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 signals:
  // A line the library wrote while this model was switching items: the
  // validation's report lines.
  void validationLine(const QString& line);
  // Every text given to acceptLibraryText.
  void libraryText(const QString& text);
  // The model switched `itemIds` on or off (after the library did).
  void switched(const QStringList& itemIds, bool on);

 private:
  // The items as last read, the rows and what ties them to the library and
  // the views.
  class Impl;
  std::unique_ptr<Impl> d;
};

// A UI interface for the library that passes every text it writes to a
// model's acceptLibraryText, so that validation lines reach the host as
// signals. Its output is always active and its first state query answers
// true, so the library's diagnostic gate is open whenever checking is on.
// Install it as the platform's UI interface (SetILibRzui, with the shared
// services' controls); it must outlive its installation, and the model must
// outlive it.
class VARNOK_QT_API ModelUi : public KVR::System::ILibRzui {
 public:
  explicit ModelUi(FilterItemModel& model) : m_model(model) {}
  ~ModelUi() override;

  void WriteText(const char* text, bool flag) override;
  KVR::System::OutputDescriptor RequestOutputDescriptor(int kind, int channel) override;
  bool IsOutputActive(const KVR::System::OutputDescriptor& descriptor) override;
  void SignalCode(int code) override;
  bool SecondStateQuery() override;
  bool FirstStateQuery() override;

 private:
  FilterItemModel& m_model;
};

}  // namespace varnok::qt

#endif  // VARNOK_QT_FILTERITEMMODEL_H
