/*
 * Keeps a tree of rows in step with a graph of items in which an item can have several parents,
 * and so several rows. An item's Info lists its rows, and a row knows its place in that list
 * (slot) and among its siblings (row), so a change of an item reaches its rows without a search.
 * Reset leaves an empty root and SyncAll fills it from Wanted; after that the narrower calls patch
 * the rows of single items. Told changes sit between a Begin and an End call, with the row numbers
 * right again before the End. Nodes write to their Info when freed, so an Info must outlive its
 * rows.
 */
#include "RowTree.h"

#include <QHash>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <iterator>
#include <utility>

namespace varnok::qt::detail {

using KVR::SEL::FilterItem;

Node::~Node() {
  std::vector<std::unique_ptr<Node>> pending = std::move(children);
  while (!pending.empty()) {
    std::unique_ptr<Node> last = std::move(pending.back());
    pending.pop_back();
    // The children move to the pending list before `last` dies, so its own destructor finds none
    // and the recursion stays one level deep.
    for (auto& child : last->children) pending.push_back(std::move(child));
    last->children.clear();
  }
  if (info != nullptr) {
    std::vector<Node*>& rows = info->rows;
    // The last entry fills the gap: freeing the row at slot 0 of [A, B, C] leaves [C, B], with C's
    // slot now 0. The order of an item's rows therefore means nothing.
    rows[slot] = rows.back();
    rows[slot]->slot = slot;
    rows.pop_back();
  }
}

RowTree::RowTree(ItemMirror& items, RowSignals& views)
    : m_items(items), m_views(views), m_root(std::make_unique<Node>()) {
  // The C locale has no collation rules (numbers would sort as text): the
  // panel reads as English then.
  if (QLocale().language() == QLocale::C) m_collator.setLocale(QLocale(QLocale::English));
  // Numeric mode puts "Part 2" before "Part 10".
  m_collator.setNumericMode(true);
  m_collator.setCaseSensitivity(Qt::CaseInsensitive);
}

void RowTree::SetRootIds(const QStringList& rootIds) {
  m_rootIds.clear();
  m_rootRank.clear();
  for (const QString& id : rootIds) {
    const QByteArray bytes = id.toUtf8();
    // The rank is the list's size before the id is appended, and a repeat fails to emplace: a, b,
    // a gives a rank 0 and b rank 1.
    if (m_rootRank.emplace(bytes, static_cast<int>(m_rootIds.size())).second) m_rootIds << bytes;
  }
}

QStringList RowTree::RootIds() const {
  QStringList ids;
  for (const QByteArray& id : m_rootIds) ids << QString::fromUtf8(id);
  return ids;
}

void RowTree::SetOrder(FilterItemModel::ItemOrder less) { m_order = std::move(less); }

void RowTree::Reset() {
  m_root = std::make_unique<Node>();
  // SyncAll would otherwise hand the root to HasWanted, which reads the item of the node, and the
  // root has none. A tree fresh from the constructor needs a Reset first for the same reason.
  m_root->fetched = true;
}

QModelIndex RowTree::IndexOf(const Node& node) const {
  if (&node == m_root.get()) return QModelIndex();
  return m_views.MakeIndex(node.row, node);
}

const Node* RowTree::FindRow(const QByteArray& id) const {
  std::vector<const Node*> pending;
  // Pushed last to first, so that row 0 is popped first and the search runs from top to bottom.
  for (auto it = m_root->children.rbegin(); it != m_root->children.rend(); ++it) pending.push_back(it->get());
  while (!pending.empty()) {
    const Node* node = pending.back();
    pending.pop_back();
    if (node->info->id == id) return node;
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) pending.push_back(it->get());
  }
  return nullptr;
}

bool RowTree::WantsRoot(const Info& info) const {
  if (!info.registered) return false;
  // A listed item is a root even if it has parents; it can then show under them as well.
  if (!m_rootIds.isEmpty()) return m_rootRank.count(info.id) != 0;
  return info.parents.isEmpty();
}

bool RowTree::RootLess(const Info& a, const Info& b) const {
  if (m_rootIds.isEmpty()) return Less(a, b);
  // at() throws for an id that is not listed, so both items must be roots of the current list.
  return m_rootRank.at(a.id) < m_rootRank.at(b.id);
}

// The order of rows under a row: the host's, or the display texts'; then
// the ids.
bool RowTree::Less(const Info& a, const Info& b) const {
  if (&a == &b) return false;
  if (m_order) {
    const FilterItem* itemA = Lookup(a.id);
    const FilterItem* itemB = Lookup(b.id);
    if (itemA != nullptr && itemB != nullptr) {
      // The host's order is asked both ways; if neither item comes first, the ids decide, which
      // keeps the order strict.
      if (m_order(*itemA, *itemB)) return true;
      if (m_order(*itemB, *itemA)) return false;
    }
    return a.id < b.id;
  }
  if (a.display == b.display) return a.id < b.id;
  // The key is kept in the Info for later comparisons. It has to be dropped when the display text
  // changes, or the row sorts by its old text.
  if (!a.sortKey) a.sortKey.emplace(m_collator.sortKey(a.display));
  if (!b.sortKey) b.sortKey.emplace(m_collator.sortKey(b.display));
  const int order = a.sortKey->compare(*b.sortKey);
  // Different texts can still compare equal, as "Bolt" and "bolt" do when case is ignored; the ids
  // then decide.
  if (order != 0) return order < 0;
  return a.id < b.id;
}

void RowTree::Reposition(Node& node) {
  Node& parent = *node.parent;
  if (&parent == m_root.get() && !m_rootIds.isEmpty()) return;  // the host's order
  auto& children = parent.children;
  const int row = node.row;
  // The target is the number of siblings that sort before the node, which is its row once it has
  // been taken out. They are counted one by one because the node may be out of place, and a binary
  // search needs a sorted list.
  int target = 0;
  for (const auto& sibling : children) {
    if (sibling.get() != &node &&
        (&parent == m_root.get() ? RootLess(*sibling->info, *node.info) : Less(*sibling->info, *node.info))) {
      ++target;
    }
  }
  if (target == row) return;
  const QModelIndex parentIndex = IndexOf(parent);
  // Qt counts the destination before the row is taken out. If a in [a, b, c] is renamed d, its
  // target is 2 and the call gets 3; the erase and insert then give [b, c, d]. If the move is
  // refused, nothing has changed and no End may follow.
  if (!m_views.BeginMoveRows(parentIndex, row, parentIndex, target > row ? target + 1 : target)) return;
  std::unique_ptr<Node> moving = std::move(children[static_cast<std::size_t>(row)]);
  children.erase(children.begin() + row);
  children.insert(children.begin() + target, std::move(moving));
  for (std::size_t i = 0; i < children.size(); ++i) children[i]->row = static_cast<int>(i);
  m_views.EndMoveRows();
}

// Whether `info` shows at `node` or above it.
bool RowTree::OnPath(const Node& node, const Info& info) const {
  if (info.rows.empty()) return false;
  // Stops short of the root, which has no item.
  for (const Node* up = &node; up != m_root.get(); up = up->parent) {
    if (up->info == &info) return true;
  }
  return false;
}

// Leaving out items on the path ends cycles: if A holds B and B holds A, the row of B under A
// wants no rows. Not for the root, whose item is null.
bool RowTree::HasWanted(const Node& node) const {
  for (const Info* child : node.info->children) {
    if (child->registered && !OnPath(node, *child)) return true;
  }
  return false;
}

std::vector<Info*> RowTree::Wanted(const Node& node) const {
  std::vector<Info*> wanted;
  if (&node == m_root.get()) {
    if (!m_rootIds.isEmpty()) {
      // The list's own order is kept, the same that RootLess gives; ids that are unknown or not
      // registered are skipped.
      for (const QByteArray& id : m_rootIds) {
        Info* info = m_items.Find(id);
        if (info != nullptr && info->registered) wanted.push_back(info);
      }
      return wanted;
    }
    for (const auto& entry : m_items.Infos()) {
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

std::unique_ptr<Node> RowTree::MakeNode(Info& info, Node& parent) {
  auto node = std::make_unique<Node>();
  node->info = &info;
  node->parent = &parent;
  // The rows of an item share its Info, so its data is read for the first row only, and again if a
  // row is made after all were gone.
  if (info.rows.empty()) {
    m_items.ReadTexts(info);
    info.check = m_items.CheckOf(info);
    info.conflict = ItemMirror::ConflictOf(info);
    info.ownOff = ItemMirror::OwnOffOf(info);
  }
  node->slot = info.rows.size();
  info.rows.push_back(node.get());
  // Must come after the row is listed and linked: OnPath answers false at once for an item without
  // rows, so an item that is its own child would seem to want a row. The row number stays 0 until
  // the caller renumbers.
  node->fetched = !HasWanted(*node);
  return node;
}

// Inserts a row of `info` under `parent` where its order puts it, unless
// one is there.
void RowTree::InsertChild(Node& parent, Info& info) {
  auto& children = parent.children;
  const bool root = &parent == m_root.get();
  const auto at = std::lower_bound(children.begin(), children.end(), &info,
                                   [this, root](const std::unique_ptr<Node>& node, const Info* wanted) {
                                     return root ? RootLess(*node->info, *wanted) : Less(*node->info, *wanted);
                                   });
  // The order ties an item only with itself, so a row it already has here is the one the search
  // lands on.
  if (at != children.end() && (*at)->info == &info) return;
  const int row = static_cast<int>(at - children.begin());
  m_views.BeginInsertRows(IndexOf(parent), row, row);
  children.insert(children.begin() + row, MakeNode(info, parent));
  for (std::size_t i = static_cast<std::size_t>(row); i < children.size(); ++i) children[i]->row = static_cast<int>(i);
  m_views.EndInsertRows();
}

void RowTree::RemoveRow(Node& node) {
  Node& parent = *node.parent;
  auto& children = parent.children;
  const int row = node.row;
  m_views.BeginRemoveRows(IndexOf(parent), row, row);
  std::unique_ptr<Node> gone = std::move(children[static_cast<std::size_t>(row)]);
  children.erase(children.begin() + row);
  for (std::size_t i = static_cast<std::size_t>(row); i < children.size(); ++i) children[i]->row = static_cast<int>(i);
  m_views.EndRemoveRows();
  // `gone` is freed after the views have been told.
}

void RowTree::RemoveChild(Node& parent, const Info& info) {
  for (const auto& child : parent.children) {
    if (child->info == &info) {
      RemoveRow(*child);
      // RemoveRow has erased from the vector being walked, so the loop cannot go on.
      return;
    }
  }
}

// Freeing a row takes it out of info.rows, so the list shrinks each time and the loop ends. The
// last entry is read afresh because the removal can reorder the list.
void RowTree::RemoveRowsOf(Info& info) {
  while (!info.rows.empty()) RemoveRow(*info.rows.back());
}

void RowTree::SyncRoot(Info& info) {
  if (WantsRoot(info)) {
    InsertChild(*m_root, info);
    return;
  }
  for (const Node* node : info.rows) {
    if (node->parent == m_root.get()) {
      RemoveRow(*m_root->children[static_cast<std::size_t>(node->row)]);
      // The removal changed info.rows, which this loop walks. Rows of the item under other rows
      // stay.
      return;
    }
  }
}

void RowTree::FollowChildren(Info& info, const std::vector<Info*>& removed, const std::vector<Info*>& added) {
  // A copy, since host code run by a notification may make rows and so grow info.rows during the
  // loop.
  const std::vector<Node*> rows = info.rows;
  for (Node* node : rows) {
    if (!node->fetched) {
      // HasWanted reads info.children, so that must already be the new list. A row left with
      // nothing to show counts as fetched; otherwise its rows wait for the fetch.
      node->fetched = !HasWanted(*node);
      continue;
    }
    for (const Info* child : removed) RemoveChild(*node, *child);
    for (Info* child : added) {
      if (child->registered && !OnPath(*node, *child)) InsertChild(*node, *child);
    }
  }
}

void RowTree::ShowUnderParents(Info& info) {
  const QList<Info*> parents = info.parents.values();
  for (Info* parent : parents) {
    const std::vector<Node*> parentRows = parent->rows;
    for (Node* node : parentRows) {
      // A row that had nothing to show counts as fetched too, so its first child is inserted here
      // at once.
      if (node->fetched) {
        if (!OnPath(*node, info)) InsertChild(*node, info);
      } else {
        node->fetched = !HasWanted(*node);
      }
    }
  }
}

// Compares a fetched row's rows with what it should show, removing and
// inserting runs of rows.
void RowTree::SyncChildren(Node& node, bool announce) {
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
  // With A, B, C wanted, the rows A, X, C have ranks 0 and 2 and stay ordered, so only X goes. The
  // rows C, A have ranks 2 and 0, so both go and are made anew.
  bool ordered = true;
  int previous = -1;
  for (const auto& child : children) {
    const auto found = rank.constFind(child->info);
    if (found == rank.constEnd()) continue;
    ordered = ordered && *found > previous;
    previous = *found;
  }
  const auto keep = [&](const Node& child) { return ordered && wantedSet.contains(child.info); };
  // Going backwards keeps the indexes of the rows still to be checked valid.
  for (int last = static_cast<int>(children.size()) - 1; last >= 0; --last) {
    if (keep(*children[static_cast<std::size_t>(last)])) continue;
    int first = last;
    while (first > 0 && !keep(*children[static_cast<std::size_t>(first - 1)])) --first;
    if (announce) m_views.BeginRemoveRows(parentIndex, first, last);
    std::vector<std::unique_ptr<Node>> gone(std::make_move_iterator(children.begin() + first),
                                            std::make_move_iterator(children.begin() + last + 1));
    children.erase(children.begin() + first, children.begin() + last + 1);
    renumber(static_cast<std::size_t>(first));
    if (announce) m_views.EndRemoveRows();
    last = first;  // `gone` is freed after the views have been told
  }

  // What is left keeps the wanted order, so each missing run is inserted
  // where the next kept row is.
  const int count = static_cast<int>(wanted.size());
  for (int i = 0; i < count; ++i) {
    const auto at = static_cast<std::size_t>(i);
    // With A, B, C, D wanted and A, D left, i = 1 meets D, so `end` runs to 3 and B and C go in as
    // rows 1 to 2. The loop resumes at 3, where D now matches.
    if (at < children.size() && children[at]->info == wanted[at]) continue;
    int end = i;
    while (end < count && (at >= children.size() || wanted[static_cast<std::size_t>(end)] != children[at]->info)) ++end;
    if (announce) m_views.BeginInsertRows(parentIndex, i, end - 1);
    std::vector<std::unique_ptr<Node>> fresh;
    for (int k = i; k < end; ++k) fresh.push_back(MakeNode(*wanted[static_cast<std::size_t>(k)], node));
    children.insert(children.begin() + i, std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    renumber(at);
    if (announce) m_views.EndInsertRows();
    i = end - 1;
  }
}

void RowTree::SyncAll(bool announce) {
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
    // Rows just made are visited too; they are unfetched or have nothing to show, so the walk ends
    // there.
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) pending.push_back(it->get());
  }
}

}  // namespace varnok::qt::detail
