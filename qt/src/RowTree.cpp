#include "RowTree.h"

#include <QHash>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <iterator>
#include <unordered_set>
#include <utility>

namespace varnok::qt::detail {

using KVR::SEL::FilterItem;

Node::~Node() {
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

RowTree::RowTree(ItemMirror& items, RowSignals& views)
    : m_items(items), m_views(views), m_root(std::make_unique<Node>()) {
  // The C locale has no collation rules (numbers would sort as text): the
  // panel reads as English then.
  if (QLocale().language() == QLocale::C) m_collator.setLocale(QLocale(QLocale::English));
  m_collator.setNumericMode(true);
  m_collator.setCaseSensitivity(Qt::CaseInsensitive);
}

void RowTree::SetRootIds(const QStringList& rootIds) {
  m_rootIds.clear();
  m_rootRank.clear();
  for (const QString& id : rootIds) {
    const QByteArray bytes = id.toUtf8();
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
  m_root->fetched = true;
}

QModelIndex RowTree::IndexOf(const Node& node) const {
  if (&node == m_root.get()) return QModelIndex();
  return m_views.MakeIndex(node.row, node);
}

const Node* RowTree::FindRow(const QByteArray& id) const {
  std::vector<const Node*> pending;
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
  if (!m_rootIds.isEmpty()) return m_rootRank.count(info.id) != 0;
  return info.parents.isEmpty();
}

bool RowTree::RootLess(const Info& a, const Info& b) const {
  if (m_rootIds.isEmpty()) return Less(a, b);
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

void RowTree::Reposition(Node& node) {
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
  for (const Node* up = &node; up != m_root.get(); up = up->parent) {
    if (up->info == &info) return true;
  }
  return false;
}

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
  if (info.rows.empty()) {
    m_items.ReadTexts(info);
    info.check = m_items.CheckOf(info);
    info.conflict = ItemMirror::ConflictOf(info);
    info.ownOff = ItemMirror::OwnOffOf(info);
  }
  node->slot = info.rows.size();
  info.rows.push_back(node.get());
  node->fetched = !HasWanted(*node);
  return node;
}

void RowTree::InsertChild(Node& parent, Info& info) { InsertChildren(parent, {&info}); }

// The rows go in by runs: each run of new rows that fall between the same
// two rows is one insertion, made last first so that the places worked out
// before stay right.
void RowTree::InsertChildren(Node& parent, std::vector<Info*> infos) {
  const bool root = &parent == m_root.get();
  const auto less = [this, root](const Info* a, const Info* b) { return root ? RootLess(*a, *b) : Less(*a, *b); };
  std::sort(infos.begin(), infos.end(), less);
  infos.erase(std::unique(infos.begin(), infos.end()), infos.end());
  // Where each goes among the rows as they are; one that has a row here
  // already (an equal one: the same item) is left out.
  auto& children = parent.children;
  std::vector<std::pair<std::size_t, Info*>> places;
  places.reserve(infos.size());
  std::size_t row = 0;
  for (Info* info : infos) {
    while (row < children.size() && less(children[row]->info, info)) ++row;
    if (row < children.size() && children[row]->info == info) continue;
    places.emplace_back(row, info);
  }
  const QModelIndex parentIndex = IndexOf(parent);
  std::size_t end = places.size();
  while (end > 0 && !m_views.Gone()) {
    std::size_t begin = end - 1;
    while (begin > 0 && places[begin - 1].first == places[end - 1].first) --begin;
    const std::size_t first = places[begin].first;
    m_views.BeginInsertRows(parentIndex, static_cast<int>(first), static_cast<int>(first + (end - begin) - 1));
    std::vector<std::unique_ptr<Node>> fresh;
    fresh.reserve(end - begin);
    for (std::size_t k = begin; k < end; ++k) fresh.push_back(MakeNode(*places[k].second, parent));
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(first), std::make_move_iterator(fresh.begin()),
                    std::make_move_iterator(fresh.end()));
    for (std::size_t i = first; i < children.size(); ++i) children[i]->row = static_cast<int>(i);
    m_views.EndInsertRows();
    end = begin;
  }
}

// A run of neighbouring rows at a time, last first.
void RowTree::RemoveRows(Node& parent, std::vector<int> rows) {
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  const QModelIndex parentIndex = IndexOf(parent);
  auto& children = parent.children;
  std::size_t end = rows.size();
  while (end > 0 && !m_views.Gone()) {
    std::size_t begin = end - 1;
    while (begin > 0 && rows[begin - 1] == rows[begin] - 1) --begin;
    const int first = rows[begin];
    const int last = rows[end - 1];
    m_views.BeginRemoveRows(parentIndex, first, last);
    const auto from = children.begin() + first;
    const auto to = children.begin() + last + 1;
    std::vector<std::unique_ptr<Node>> gone(std::make_move_iterator(from), std::make_move_iterator(to));
    children.erase(from, to);
    for (std::size_t i = static_cast<std::size_t>(first); i < children.size(); ++i) {
      children[i]->row = static_cast<int>(i);
    }
    m_views.EndRemoveRows();
    end = begin;  // `gone` is freed after the views have been told
  }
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

void RowTree::RemoveRowsOf(Info& info) {
  while (!info.rows.empty() && !m_views.Gone()) RemoveRow(*info.rows.back());
}

void RowTree::SyncRoots(const std::vector<Info*>& infos) {
  std::vector<int> gone;
  std::vector<Info*> fresh;
  for (Info* info : infos) {
    const auto row = std::find_if(info->rows.begin(), info->rows.end(),
                                  [this](const Node* node) { return node->parent == m_root.get(); });
    const bool shown = row != info->rows.end();
    if (WantsRoot(*info)) {
      if (!shown) fresh.push_back(info);
    } else if (shown) {
      gone.push_back((*row)->row);
    }
  }
  if (!gone.empty()) RemoveRows(*m_root, std::move(gone));
  if (!fresh.empty() && !m_views.Gone()) InsertChildren(*m_root, std::move(fresh));
}

void RowTree::FollowChildren(Info& info, const std::vector<Info*>& removed, const std::vector<Info*>& added) {
  const std::vector<Node*> rows = info.rows;
  const std::unordered_set<const Info*> lost(removed.begin(), removed.end());
  for (Node* node : rows) {
    if (m_views.Gone()) return;
    if (!node->fetched) {
      node->fetched = !HasWanted(*node);
      continue;
    }
    std::vector<int> gone;
    for (const auto& child : node->children) {
      if (lost.count(child->info) != 0) gone.push_back(child->row);
    }
    if (!gone.empty()) RemoveRows(*node, std::move(gone));
    std::vector<Info*> fresh;
    for (Info* child : added) {
      if (child->registered && !OnPath(*node, *child)) fresh.push_back(child);
    }
    if (!fresh.empty() && !m_views.Gone()) InsertChildren(*node, std::move(fresh));
  }
}

void RowTree::ShowUnderParents(Info& info) {
  const QList<Info*> parents = info.parents.values();
  for (Info* parent : parents) {
    const std::vector<Node*> parentRows = parent->rows;
    for (Node* node : parentRows) {
      if (m_views.Gone()) return;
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
    if (announce) m_views.BeginRemoveRows(parentIndex, first, last);
    std::vector<std::unique_ptr<Node>> gone(std::make_move_iterator(children.begin() + first),
                                            std::make_move_iterator(children.begin() + last + 1));
    children.erase(children.begin() + first, children.begin() + last + 1);
    renumber(static_cast<std::size_t>(first));
    if (announce) m_views.EndRemoveRows();
    if (m_views.Gone()) return;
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
    if (announce) m_views.BeginInsertRows(parentIndex, i, end - 1);
    std::vector<std::unique_ptr<Node>> fresh;
    for (int k = i; k < end; ++k) fresh.push_back(MakeNode(*wanted[static_cast<std::size_t>(k)], node));
    children.insert(children.begin() + i, std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    renumber(at);
    if (announce) m_views.EndInsertRows();
    if (m_views.Gone()) return;
    i = end - 1;
  }
}

void RowTree::SyncAll(bool announce) {
  // Depth first; a node is synced before its children are pushed, and no
  // later step removes a pushed node (only its own parent's step could).
  std::vector<Node*> pending{m_root.get()};
  while (!pending.empty() && !m_views.Gone()) {
    Node* node = pending.back();
    pending.pop_back();
    if (!node->fetched) {
      node->fetched = !HasWanted(*node);
      continue;
    }
    SyncChildren(*node, announce);
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) pending.push_back(it->get());
  }
}

}  // namespace varnok::qt::detail
