// The Qt model's rows: a tree of paths from the roots to the items of the
// item mirror, made lazily (a row's rows when it is fetched), in the order
// of the display texts or the host's. Every change of the tree is told to
// the views through RowSignals, as it happens.
#ifndef VARNOK_QT_SRC_ROWTREE_H
#define VARNOK_QT_SRC_ROWTREE_H

#include "ItemMirror.h"

#include <varnok/qt/FilterItemModel.h>

#include <QByteArray>
#include <QCollator>
#include <QList>
#include <QModelIndex>
#include <QStringList>

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

namespace varnok::qt::detail {

// A row: a path from a root to an item, made when its parent is fetched.
struct Node {
  Info* info = nullptr;  // null for the invisible root
  Node* parent = nullptr;
  int row = 0;
  std::size_t slot = 0;
  // Whether the rows under this one were made.
  bool fetched = false;
  std::vector<std::unique_ptr<Node>> children;

  Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  // Frees the subtree one node at a time (however deep it is) and takes
  // each node out of its item's rows.
  ~Node();
};

// How the row tree reaches the views: the model's index for a row and its
// notifications of rows inserted, removed and moved (the protected members
// of QAbstractItemModel, which only the model can call). Calls into it run
// host code (the views' slots).
class RowSignals {
 public:
  virtual QModelIndex MakeIndex(int row, const Node& node) const = 0;
  virtual void BeginInsertRows(const QModelIndex& parent, int first, int last) = 0;
  virtual void EndInsertRows() = 0;
  virtual void BeginRemoveRows(const QModelIndex& parent, int first, int last) = 0;
  virtual void EndRemoveRows() = 0;
  virtual bool BeginMoveRows(const QModelIndex& parent, int row, const QModelIndex& target, int targetRow) = 0;
  virtual void EndMoveRows() = 0;

 protected:
  RowSignals() = default;
  RowSignals(const RowSignals&) = default;
  RowSignals& operator=(const RowSignals&) = default;
  ~RowSignals() = default;
};

class RowTree {
 public:
  // The rows of the items of `items`, told through `views`; both outlive
  // the tree. Orders texts by QLocale() as it is now.
  RowTree(ItemMirror& items, RowSignals& views);
  RowTree(const RowTree&) = delete;
  RowTree& operator=(const RowTree&) = delete;

  // The invisible root, whose rows are the roots.
  Node& Root() { return *m_root; }
  const Node& Root() const { return *m_root; }
  // The host's roots (repeats once); an empty list: every item without a
  // parent. Takes effect at the next Reset.
  void SetRootIds(const QStringList& rootIds);
  QStringList RootIds() const;
  // The host's order of rows (empty: by display text). Takes effect at the
  // next Reset.
  void SetOrder(FilterItemModel::ItemOrder less);
  // Drops every row, untold; the root counts as fetched and has no rows.
  void Reset();

  // The index of `node`; invalid for the root.
  QModelIndex IndexOf(const Node& node) const;
  // The first row made so far, depth first, that shows `id`; null if none.
  const Node* FindRow(const QByteArray& id) const;
  // Whether `node` would have rows, and which (ordered), when fetched.
  bool HasWanted(const Node& node) const;
  std::vector<Info*> Wanted(const Node& node) const;
  // A new row of `info` under `parent` (not yet among its rows), its data
  // read if it is the item's first; it counts as fetched when it would have
  // no rows.
  std::unique_ptr<Node> MakeNode(Info& info, Node& parent);

  // Compares every fetched row's rows with the items (told when
  // `announce`); a row not fetched counts as fetched if it would have none.
  void SyncAll(bool announce);
  // Gives `info` a root row, or takes it away, as it is wanted.
  void SyncRoot(Info& info);
  // Removes every row of `info`.
  void RemoveRowsOf(Info& info);
  // Under each fetched row of `info`, removes the rows of `removed` and
  // inserts those of `added`.
  void FollowChildren(Info& info, const std::vector<Info*>& removed, const std::vector<Info*>& added);
  // Under each fetched row of each parent of the newly registered `info`,
  // inserts a row of it.
  void ShowUnderParents(Info& info);
  // Moves the row of an item whose display text changed to where its order
  // now puts it among its siblings.
  void Reposition(Node& node);

 private:
  bool WantsRoot(const Info& info) const;
  bool RootLess(const Info& a, const Info& b) const;
  bool Less(const Info& a, const Info& b) const;
  bool OnPath(const Node& node, const Info& info) const;
  void InsertChild(Node& parent, Info& info);
  void RemoveRow(Node& node);
  void RemoveChild(Node& parent, const Info& info);
  void SyncChildren(Node& node, bool announce);

  ItemMirror& m_items;
  RowSignals& m_views;
  FilterItemModel::ItemOrder m_order;
  QCollator m_collator;
  std::unique_ptr<Node> m_root;
  QList<QByteArray> m_rootIds;
  std::unordered_map<QByteArray, int, IdHash> m_rootRank;
};

}  // namespace varnok::qt::detail

#endif  // VARNOK_QT_SRC_ROWTREE_H
