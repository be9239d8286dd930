// The Qt model's mirror of the library's filter items: per id its child
// ids, its parents, the leaves under it and how many are on, the elements it
// stands for and what makes a conflict. It follows the library's notices
// incrementally and collects which items changed ("touched") for the rows
// to show. It knows rows only as the list each item keeps of its own.
#ifndef VARNOK_QT_SRC_ITEMMIRROR_H
#define VARNOK_QT_SRC_ITEMMIRROR_H

#include <varnok/SEL_FilterItem.h>
#include <varnok/SEL_Types.h>

#include <QByteArray>
#include <QCollator>
#include <QHashFunctions>
#include <QSet>
#include <QString>

#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace varnok::qt::detail {

struct Element;
struct Node;

// What the model knows of one id: a registered item, or an id that a
// registered item names as a child. Ids are compared as bytes, the order of
// UStringSet.
struct Info {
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
struct Element {
  QByteArray id;
  std::vector<Info*> items;
  int onCount = 0;
};

struct IdHash {
  std::size_t operator()(const QByteArray& id) const noexcept { return qHash(id); }
};

// The registered item of `id`, or null.
inline KVR::SEL::FilterItem* Lookup(const QByteArray& id) {
  using KVR::SEL::FilterItem;
  if (!FilterItem::IsItemRegistered(id.constData())) return nullptr;
  return FilterItem::GetRegisteredItem(id.constData());
}

inline QByteArray Bytes(const KVR::UString& id) { return QByteArray(id.utf8_str()); }

// What following one item's registration, destruction or edit changed, for
// its rows to follow: the item, the child ids it gained and lost (ascending),
// whether it is and was registered, and whether its display text changed.
struct ItemChange {
  Info* info = nullptr;
  std::vector<Info*> added;
  std::vector<Info*> removed;
  bool registered = false;
  bool wasRegistered = false;
  bool moved = false;
};

class ItemMirror {
 public:
  using InfoMap = std::unordered_map<QByteArray, std::unique_ptr<Info>, IdHash>;

  // The known ids; an Info's address is stable while it is known.
  const InfoMap& Infos() const { return m_infos; }
  // The Info of `id`, made when new.
  Info& Ensure(const QByteArray& id);
  // The Info of `id`, or null.
  Info* Find(const QByteArray& id) const;
  // Marks an id to be forgotten at the next FlushGarbage if nothing refers
  // to it then.
  void Collect(Info* info);
  void FlushGarbage();
  // Forgets every id that nothing refers to.
  void Prune();

  // Notes that what the rows of `info` show may have changed.
  void Touch(Info& info);
  // The items touched since the last call, each once; starts a new list.
  std::vector<Info*> TakeTouched();
  // Starts a new list of touched items, dropping the current one.
  void ForgetTouched();

  void EnsureCounts(Info& info);
  Qt::CheckState CheckOf(Info& info);
  // Reads the display text of the item (the id when it has none).
  void ReadTexts(Info& info);
  static bool ConflictOf(const Info& info);
  static bool OwnOffOf(const Info& info);

  // Reads every registered item again: child ids, parents, enabled states,
  // texts, elements and conflict counts; every count is made invalid.
  void ReadAll();
  // Follows the enabled states of `ids` (every known id when null).
  void FollowEnabled(const KVR::SEL::UStringSet* ids);
  // An AddFilter of a known item that added `elementIds`: only its elements
  // and what counts them change. False when the item must be read whole.
  bool AddElements(const QByteArray& id, const KVR::SEL::UStringSet& elementIds);
  // Follows the item `id` (null `item`: it is not registered): its child
  // ids and parents, its state, texts and elements, and the counts of the
  // items above it.
  ItemChange FollowItem(const QByteArray& id, KVR::SEL::FilterItem* item);

 private:
  // Calls `visit` for each item other than `info` from which `info` is
  // reachable, each once.
  template <class Visit>
  void ForEachAncestor(Info& info, Visit visit);
  void SetContributes(Info& info, bool contributes);
  void CountElement(Element& element, int step);
  Element& JoinElement(Info& info, const char* id);
  void SetElements(Info& info, const KVR::SEL::FilterItem* item);
  void FlipLeaf(Info& info);
  void Flip(Info& info);
  void DiffChildren(Info& x, KVR::SEL::FilterItem* item, ItemChange& change);
  void FollowLeafCounts(Info& x, bool wasRegistered, bool wasLeaf, bool wasOn);
  void LinkChildren(Info& x, const ItemChange& change);

  InfoMap m_infos;
  std::unordered_map<QByteArray, std::unique_ptr<Element>, IdHash> m_elements;
  std::vector<Info*> m_touched;
  std::vector<QByteArray> m_garbage;
  unsigned m_epoch = 0;
  unsigned m_touchEpoch = 1;
};

}  // namespace varnok::qt::detail

#endif  // VARNOK_QT_SRC_ITEMMIRROR_H
