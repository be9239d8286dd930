// How many objects of the open model each filter item would let through,
// whether it is on or not: what the panel shows beside every switch.
#ifndef VARNOK_PANEL_ITEMCOUNTS_H
#define VARNOK_PANEL_ITEMCOUNTS_H

#include <varnok/varnok.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace panel {

// Counts, per item, the objects that its elements accept: a leaf's own
// elements, an inner item's the elements of every leaf under it (each leaf
// once, however many paths reach it). The objects are the ones the panel's
// table lists; an occurrence counts with its prototype's class, as the pick
// check tests it, and an object without a record (an occurrence without
// prototype, a stale tag) counts nowhere.
//
// Most elements decide by class: their answers come from
// PickView::AcceptedClasses over the classes the objects have, multiplied by
// the number of objects of each class (counted once, when the objects are
// given). An element of a host's own class, or an expression that reaches
// one, is asked object by object; such a count says so (perObject).
//
// A count does not depend on the enabled set: a switch flips nothing here.
// Counts are made when first asked and kept until Follow sees a change of
// the items, the elements or the class tree (or Invalidate is called); so a
// click costs no counting at all, and a change of the panel costs the items
// asked again. A count during which a host's element changed them is
// returned as far as it got and not kept: the change's notice repaints, and
// the next question counts again. Use from the host's thread; the items and
// elements are looked up by id on every use, never held across a call into
// host code.
class ItemCounts {
 public:
  struct Count {
    std::size_t objects = 0;
    bool perObject = false;  // a host's element was asked object by object
  };

  // The objects to count over; the kept counts are dropped.
  void SetObjects(std::vector<ObjectTag> tags);
  // The count of the item `itemId`; zero objects for an id that names no
  // registered item.
  Count Of(const std::string& itemId);
  // The count of the union of the elements `elementIds`, each accepted
  // object once (what a leaf of those elements would count).
  Count OfElements(const std::vector<std::string>& elementIds);
  // Drops the kept counts when `change` can change one: anything but a
  // change of the enabled set.
  void Follow(const KVR::SEL::Change& change);
  // Drops every kept count; the classes of the objects are read again.
  void Invalidate();
  // The number of objects counted over.
  std::size_t ObjectCount() const noexcept { return m_tags.size(); }

 private:
  struct ElementAnswer {
    bool perObject = false;
    std::vector<char> accepts;  // per class of m_classes: 0 or 1
  };
  void CountClasses();
  const ElementAnswer& AnswerOf(const std::string& elementId);
  // The element ids of the leaves under `itemId` (itself for a leaf).
  std::vector<std::string> ElementsUnder(const std::string& itemId) const;

  std::vector<ObjectTag> m_tags;
  std::uint64_t m_generation = 0;  // counts Invalidate: a count made across one is not kept
  bool m_classesCounted = false;
  std::vector<int> m_classes;            // the objects' distinct classes, ascending
  std::vector<std::size_t> m_perClass;   // objects per class of m_classes
  std::vector<std::uint32_t> m_classOf;  // per object: its index in m_classes, or kNoClass
  std::unordered_map<std::string, ElementAnswer> m_elements;
  std::unordered_map<std::string, Count> m_items;
};

}  // namespace panel

#endif  // VARNOK_PANEL_ITEMCOUNTS_H
