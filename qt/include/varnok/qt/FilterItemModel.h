// varnok_qt: a Qt item model over the filter items of libvarnok, and a UI
// interface that brings the library's texts to it.
#ifndef VARNOK_QT_FILTERITEMMODEL_H
#define VARNOK_QT_FILTERITEMMODEL_H

#include <kvr/Platform.h>
#include <varnok/qt/Export.h>

#include <QAbstractItemModel>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>


namespace KVR::SEL {
struct Change;
}

namespace varnok::qt {

// The filter items as a tree of checkable rows, one column, for a QTreeView.
//
// Rows: the roots are the items the host names (setRootIds), in that order,
// or by default every registered item that no registered item names as a
// child, ascending by id. Under a row come the registered items its child
// ids name, ascending; an item with several parents shows under each. Child
// ids that name no registered item, or an ancestor of the row (a cycle in
// the child ids), are not shown.
//
// Data: Qt::DisplayRole the display text (the id when it is null);
// Qt::ToolTipRole the id and the item's elements; Qt::CheckStateRole, for a
// leaf (an item without child ids) checked when its id is enabled, for an
// inner item from FilterInspector::GetPanelState: checked when all leaves
// under it are on, partly checked when some are; ItemIdRole the id.
//
// Switching (setData with Qt::CheckStateRole, as a view does on a click or
// the space key): checking a leaf enables its id; checking an inner item
// enables it and every leaf under it in one AddEnabledItemList, so the
// library validates once; unchecking disables the same ids. Texts the
// library writes meanwhile through the host's UI interface (passed to
// acceptLibraryText, which ModelUi does) come out as validationLine.
//
// Following the library: the model is a change listener. When an item is
// registered, destroyed or edited, or a Reset is told, it compares its rows
// with the library and removes and inserts rows with the proper signals;
// when the enabled set changes, it emits dataChanged for every row whose
// check state changed, ancestors included. A row holds only its item's id,
// never its address: an index never points at a destroyed item, and data()
// of a row whose item has just gone (before the model was told) is empty.
// Writes through the library's live sets are not told: call refresh().
//
// Use from the thread that uses the library (the GUI thread).
class VARNOK_QT_API FilterItemModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  enum Role { ItemIdRole = Qt::UserRole + 1 };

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

  // The item id of a row; empty for an invalid index.
  QString itemId(const QModelIndex& index) const;
  // The first row, depth first, that shows the item `itemId`; invalid when
  // none does.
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
  struct Node;

  static void OnChange(const KVR::SEL::Change& change, void* self);
  void Build();
  // Brings the rows (when `structure`) and their data in line with the
  // library, telling the views when `announce`.
  void Update(bool structure, bool announce);
  void SyncRows(bool announce);
  void SyncChildren(Node& node, bool announce);
  void RefreshData(bool announce);
  QList<QByteArray> WantedRoots() const;
  QList<QByteArray> WantedChildren(const Node& node) const;
  QModelIndex IndexOf(const Node& node) const;
  Node* NodeOf(const QModelIndex& index) const;

  std::unique_ptr<Node> m_root;
  QList<QByteArray> m_rootIds;
  bool m_switching = false;
  bool m_updating = false;
  bool m_wantStructure = false;
  bool m_wantData = false;
};

// A UI interface for the library that passes every text it writes to a
// model's acceptLibraryText, so that validation lines reach the host as
// signals. Its output is always active and its first state query answers
// true, so the library's diagnostic gate is open whenever checking is on.
// Install it with KVR::System::SetILibRzui; it must outlive its
// installation, and the model must outlive it.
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
