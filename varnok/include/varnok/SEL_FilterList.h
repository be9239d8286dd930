// FilterList: an ordered set of filter element ids with group expansion.
#ifndef VARNOK_SEL_FILTERLIST_H
#define VARNOK_SEL_FILTERLIST_H

#include <varnok/SEL_Types.h>

namespace KVR::SEL {

class FilterElement;

// The value in which sets of filter elements travel: element ids, unique,
// ascending in byte order of their UTF-8 text (position 0 holds the smallest).
//
// Ids enter and leave through the filter registry, at the moment of the call:
// an id that no registered element bears is ignored, and the id of a
// registered FilterGroup is never stored: its members are added or removed
// instead, recursively (each group at most once per call, so membership cycles
// end). Ids stay when their element is later destroyed. Copies and assignment
// take the ids as they are, without asking the registry.
//
// A plain value, not registered anywhere. Parameters taken by value are the
// operation's own copy, so passing a list to an operation of the same list
// works. A null id names nothing: it is ignored, and HasFilter answers false.
// Use from one thread at a time.
//
// Stable across 1.x: every public declaration keeps the signature callers
// rely on, the move constructor too, and the odd ones included: lists and
// sets taken by value (AppendFilterList, RemoveFilterList, SetFilterList, the
// constructor from a set), the implicit constructors, the non-const
// operator==, GetAt and operator[], and HasAnyFilter taking a non-const
// reference.
//
// Out of memory: the constructors, AddFilter of a plain element, RemoveFilter,
// RemoveFilterList, Clear and every query give the strong guarantee;
// AddFilter of a group, AppendFilterList, SetFilterList and assignment give
// the basic one (the list may hold part of the ids). Expansion itself never
// allocates.
class VARNOK_API FilterList {
 public:
  VARNOK_CLASS_ALLOCATION

  // An empty list.
  FilterList();
  // An empty list, then AddFilter(id).
  FilterList(const char* id);  // NOLINT(google-explicit-constructor)
  // An empty list, then AddFilter for every id of `ids`.
  FilterList(UStringSet ids);  // NOLINT(google-explicit-constructor)
  // The ids of `other`, taken as they are.
  FilterList(const FilterList& other);
  // The same as the copy: the ids of `other`, which keeps them.
  FilterList(FilterList&& other);  // NOLINT(performance-noexcept-move-constructor): it copies
  virtual ~FilterList();

  // Unless `other` is this list, the ids become a copy of `other`'s.
  FilterList& operator=(const FilterList& other);
  // True when both lists hold the same ids.
  bool operator==(const FilterList& other);
  // Same as GetAt(index).
  const char* operator[](int index) { return GetAt(index); }

  // Adds the id of a registered plain element; for a registered group, adds
  // its members instead (nested groups expanded, unregistered members
  // skipped). An unregistered id adds nothing.
  void AddFilter(const char* id);
  // Removes as AddFilter adds. An id that is not registered now removes
  // nothing, even when the list holds it.
  void RemoveFilter(const char* id);
  // AddFilter for every id of `other`; ids whose element has gone are not
  // carried over.
  void AppendFilterList(FilterList other);
  // AddFilter for every id of `ids`.
  void AppendFilterList(UStringSet ids);
  // RemoveFilter for every id of `other`.
  void RemoveFilterList(FilterList other);
  // RemoveFilter for every id of `ids`.
  void RemoveFilterList(UStringSet ids);
  // Empties the list, then AddFilter for every id of `ids`.
  void SetFilterList(UStringSet ids);
  // Removes every id.
  void Clear();

  // The id at `index` (the list's own text, valid until the list changes).
  // With a non-zero checking level an index outside [0, GetSize()) is reported
  // as an assertion; such an index gives null. Reading positions in order
  // costs constant time per step.
  const char* GetAt(int index);
  // The number of ids.
  int GetSize() const { return static_cast<int>(m_list.size()); }
  // True when the list holds no id.
  bool IsEmpty() const { return m_list.empty(); }
  // Whether the list holds `id`, or `id` names a registered group one of
  // whose direct members it holds (nested groups are not followed).
  bool HasFilter(const char* id) const;
  // Whether any id of `other` is in this list (no registry, no expansion).
  bool HasAnyFilter(FilterList& other) const;
  // A copy of the ids.
  UStringSet ToUStringSet() const { return m_list; }

 private:
  friend struct detail::Access;
  friend struct detail::Read;

  void AddId(const char* id);
  void RemoveId(const char* id);
  void Insert(const UString& id);
  void Forget() noexcept { m_cursorIndex = -1; }

  UStringSet m_list;
  // The position GetAt reached last, or -1 after any change.
  int m_cursorIndex = -1;
  UStringSet::const_iterator m_cursor;
};

}  // namespace KVR::SEL

#endif  // VARNOK_SEL_FILTERLIST_H
