// FilterGroup: a filter element that stands for a set of other elements.
#ifndef VARNOK_SEL_FILTERGROUP_H
#define VARNOK_SEL_FILTERGROUP_H

#include <varnok/SEL_FilterElement.h>
#include <varnok/SEL_Types.h>

#include <cstdint>

namespace KVR::SEL {

// A filter element that names other elements by id. It is registered under
// its own id like every element; a FilterList that adds or removes the group's
// id takes the group's members instead (see FilterList). The group keeps ids
// only: members need not be registered, may be groups, and may be added
// before the element they name exists. Membership cycles are allowed; list
// expansion visits each group once. Accepts no object. Use from one thread at
// a time.
//
// Stable across 1.x: every public declaration keeps its signature, the odd
// ones included: the sets taken by value (the constructor, SetElementList),
// the implicit constructor from an id, and GetGroupElements handing out the
// live member set.
//
// Out of memory: every constructor and member edit gives the strong
// guarantee; assignment gives the basic one (the id may be copied without
// the members).
class VARNOK_API FilterGroup : public FilterElement {
 public:
  // Registers the group under `id` (see FilterElement); no members.
  // Implicit, so `group = "X"` assigns a temporary group, whose destruction
  // unregisters "X" (see the copy semantics traps in SEL_FilterElement.h).
  FilterGroup(const char* id);  // NOLINT(google-explicit-constructor)
  // As FilterGroup(id), then AddElement(elementId).
  FilterGroup(const char* id, const char* elementId);
  // As FilterGroup(id), then SetElementList(elements).
  FilterGroup(const char* id, UStringSet elements);
  // Copies the id (the copy is not registered) and the members.
  FilterGroup(const FilterGroup& other);
  // Copies the id text (the registry is not touched) and, unless `other` is
  // this group, the members.
  FilterGroup& operator=(const FilterGroup& other);
  // Destroys the members, then unregisters the id as FilterElement does.
  ~FilterGroup() override;

  // Inserts `elementId` into the members; a member already there, or a null
  // id, changes nothing.
  void AddElement(const char* elementId);
  // Removes `elementId` from the members; a non-member or a null id changes
  // nothing.
  void RemoveElement(const char* elementId);
  // Removes every member.
  void ClearElementList();
  // The members become exactly the ids of `elements`.
  void SetElementList(UStringSet elements);
  // The live member set, not a copy: changes through it change the group.
  // Valid as long as the group exists.
  UStringSet* GetGroupElements() { return &m_elementList; }

 private:
  friend struct detail::Access;
  friend struct detail::Read;

  FilterGroup();

  UStringSet m_elementList;

  // Bookkeeping of the list expansion walk: the walk that last visited this
  // group, the group it was entered from, and the next member to visit.
  struct Walk {
    std::uint64_t mark = 0;
    FilterGroup* parent = nullptr;
    UStringSet::const_iterator next;
  };
  Walk m_walk;
};

}  // namespace KVR::SEL

#endif  // VARNOK_SEL_FILTERGROUP_H
