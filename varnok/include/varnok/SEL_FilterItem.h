// FilterItem: the user-facing filter items, their registry, the enabled-item
// set, the item tree, the element-item map and validation.
#ifndef VARNOK_SEL_FILTERITEM_H
#define VARNOK_SEL_FILTERITEM_H

#include <varnok/SEL_FilterList.h>
#include <varnok/SEL_Types.h>

#include <cstddef>
#include <functional>
#include <unordered_map>
#include <utility>

namespace KVR::SEL {

// One entry of the filter as the user sees it: an id, a display text, and
// either the filter elements it stands for (a leaf) or child items (an inner
// item). Items find each other by id through the item registry; an item
// counts while its id is in the enabled-item set.
//
// The host creates and destroys every item; the registries only hold
// addresses. The display text is stored as the caller's pointer and must
// outlive the item and its copies. Parents are held by pointer; an item that
// is destroyed is taken out of the parent sequence of every item (children
// and their copies alike), so no item keeps a pointer to a destroyed parent.
// Joining a child's parents and leaving them cost constant time on average,
// however many parents the child has.
//
// The class-wide state of an id (its registry entry, registered mark, enabled
// mark and element-item entries) belongs to the item that registered under
// it. A copy, a refused duplicate or an item whose id was changed by
// assignment records nothing in the element-item map and, when destroyed,
// leaves the state of its current id alone. A registered item, when
// destroyed, withdraws everything under the id it registered with.
//
// With the checking level at least 1, AddEnabledItem, AddEnabledItemList and
// SetEnabledItemList (and so every construction with an id) end by validating
// all enabled items; a failed validation is reported as the assertion
// "FilterItem::ValidateItems()". Nothing else validates.
//
// Validation, the duplicate annotation and the assertions run host code (the
// assertion handler, the UI interface), which may call the library and
// throw: see "Callbacks and re-entrancy" in SEL_Types.h. In short, the
// validation walk goes on from the next enabled id as the set then stands,
// and an enabling operation whose validation throws undoes its own change by
// key on the set the callbacks left. During a constructor's validation the
// new item is registered and enabled, and callbacks may use it, but must not
// destroy it.
//
// Copy semantics traps: a copy carries the values, never the registration,
// and a registered item's destruction withdraws its id; see "Copy semantics
// traps" in SEL_Types.h.
//
// Destruction after unload: an item destroyed after the library's
// registries are gone (a static of a host library that is finalised after
// this one) leaves its parents and children unlinked, touches no registry
// and simply goes. Nothing else may be called on the library then.
//
// A null id names nothing: lookups answer null or false, edits ignore it,
// and with checking on the misuse is reported as an assertion. (The
// operations that take a UString get the empty id from a null pointer: that
// conversion happens before the call.) Use from one thread at a time.
//
// Stable across 1.x: every public declaration keeps the signature callers
// rely on, the odd ones included: ids and sets taken by value
// (AddEnabledItem, RemoveEnabledItem, the enabled-list operations,
// SetChildItemList), SetFilterList taking a non-const reference,
// GetFilterList returning a copy, and the live sets handed out by pointer.
//
// Out of memory: the constructor (a failed one leaves no registry entry, mark
// or map entry behind), Create (a failed one leaves the registries, the
// enabled set and the map as they were, also under an id that is refused or
// that was enabled before), the copy constructor, every enabled-set
// operation (an exception from the validation after an enabling one undoes
// it), ValidateItems and the queries give the strong guarantee; AddChildItem,
// SetChildItemList, AddFilter, SetFilterList and assignment give the basic
// one. The destructor never allocates.
class VARNOK_API FilterItem {
 public:
  VARNOK_CLASS_ALLOCATION

  // Builds the item, registers it under `itemId` and enables `itemId`. An id
  // registered already leaves this item unregistered (with the
  // duplicate-registration annotation when the diagnostic gate is open) but
  // enables the id all the same. A null id gives an item with the empty id
  // that registers and enables nothing. If this runs out of memory, or a
  // callback of its validation throws, nothing it did is left behind, nor
  // anything that callbacks attached to the new item.
  FilterItem(const char* itemId, const char* displayText);
  // Copies every member (elements, child ids, id, display-text pointer,
  // parents); registers, enables and records nothing.
  FilterItem(const FilterItem& other);
  // Assigns the elements, the child ids, the id, the display-text pointer and
  // the parents; assigning an item to itself changes nothing. Touches no
  // class-wide state: the item keeps its registration.
  FilterItem& operator=(const FilterItem& other);
  // See the class comment. Never allocates.
  virtual ~FilterItem();

  // The item's id; valid while the item lives with its id unchanged.
  const char* GetItemId() const { return m_itemId.utf8_str(); }
  // The display-text pointer as passed to the constructor.
  const char* GetDisplayText() const { return m_displayText; }

  // The registered item of `itemId`, or null; with checking on, an id without
  // entry is reported ("iter != m_itemRegistry.end()").
  static FilterItem* GetRegisteredItem(const char* itemId);
  // Whether `itemId` is registered.
  static bool IsItemRegistered(const char* itemId);
  // The live set of registered item ids; the same object on every call. An id
  // taken out of it can be registered again: the new item then owns the id,
  // and the former one counts as unregistered from then on, its element-item
  // entries gone.
  static UStringSet* GetRegisteredItemList();

  // Enables the id (any id is accepted), then validates (see above). If the
  // validation throws, the id is disabled again unless it was enabled
  // before (or a callback disabled it meanwhile).
  static void AddEnabledItem(UString itemId);
  // Enables every id of the set, then validates once. If the validation
  // throws, the ids this added that are still enabled are disabled again.
  static void AddEnabledItemList(UStringSet itemIds);
  // Disables the id; an id not enabled changes nothing. Does not validate.
  static void RemoveEnabledItem(UString itemId);
  // Disables every id of the set. Does not validate.
  static void RemoveEnabledItemList(UStringSet itemIds);
  // The enabled set becomes exactly `itemIds`, then validates. If the
  // validation throws, the ids this added that are still enabled are
  // disabled, and the ids it disabled that are not enabled now come back.
  static void SetEnabledItemList(UStringSet itemIds);
  // Disables every item. Does not validate.
  static void DisableAllItems();
  // Whether `itemId` is enabled.
  static bool IsItemEnabled(const char* itemId);
  // The live enabled-item set; the same object on every call. Changes made
  // through it are the enabled set itself and do not validate.
  static UStringSet* GetEnabledItemList();

  // Makes the registered item `childItemId` a child of this item: the id
  // joins the child ids, and this item joins the child's parents (once). With
  // checking on, an item with elements is reported ("!HasFilters()") and the
  // child is added all the same: the item registered under the id after that
  // report. An id that names no registered item stays in the child ids and
  // gets no parent (reported by the lookup when checking).
  void AddChildItem(const char* childItemId);
  // AddChildItem for every id of the set, ascending; earlier children stay.
  void SetChildItemList(UStringSet itemIds);
  // The live child-id set of this item. An id inserted through it gives the
  // child no parent.
  UStringSet* GetChildItemList() { return &m_childItemList; }
  // Whether the item has child ids.
  bool HasChildren() const { return !m_childItemList.empty(); }
  // The first parent, in order of addition, whose id is enabled; or null.
  const FilterItem* GetParent() const;

  // Adds what FilterList(elementId) holds (the element, a group's members, or
  // nothing for an unregistered id) to the item's elements and records each
  // of those ids against the item in the element-item map. With checking on,
  // an item with children is reported ("!HasChildren()"); the elements are
  // added all the same, as the registry stands after that report. Does not
  // validate.
  void AddFilter(const char* elementId);
  // The item's elements become a copy of `filterList`. For the item registered
  // under its id, the element-item map then holds that id for exactly those
  // element ids; other items record nothing. Does not validate.
  void SetFilterList(FilterList& filterList);
  // A copy of the item's elements.
  FilterList GetFilterList() const { return m_filterList; }
  // FilterList::HasFilter on the item's elements.
  bool HasFilterElement(const char* elementId) const { return m_filterList.HasFilter(elementId); }
  // Whether the item has elements.
  bool HasFilters() const { return !m_filterList.IsEmpty(); }

  // The enabled item that stands for `elementId` (exact id, no group
  // expansion): the first enabled one among the map's entries for it, or
  // null. When several enabled items stand for it (which validation reports)
  // which one is returned is not fixed.
  static FilterItem* GetLookupItem(const char* elementId);
  // A new leaf: new FilterItem(itemId, displayText) (registered, enabled and,
  // with checking on, validated while still empty), then AddFilter(elementId),
  // which is not validated. The caller owns the item. The listeners are told
  // one ItemAdded, of the item with its element; if one of them destroys the
  // item, Create returns null.
  static FilterItem* Create(const char* itemId, const char* displayText, const char* elementId);

  // Checks every enabled item, in ascending id order: at most one enabled
  // parent (ValidateParents) and no element id that another enabled item
  // stands for (ValidateElements, first conflict by position only). Each
  // failure writes its report line through the host's UI interface (behind
  // the diagnostic gate); with no failure the success line is written. An
  // enabled id that names no registered item fails (with the assertions
  // "iter != m_itemRegistry.end()" and "item != NULL" when checking, and an
  // error line). The result does not depend on the checking level. Changes
  // nothing.
  //
  // Each enabled id is checked as the sets stand when the walk reaches it,
  // both checks first, then its lines; the reports run host code, and the
  // walk then goes on from the next enabled id as the set stands after them.
  // The result is false when any id failed a check on this walk.
  static bool ValidateItems();

 private:
  friend struct detail::Access;
  friend struct detail::Read;

  FilterItem();

  void RegisterItem(const char* itemId);
  // Whether at most one parent is enabled.
  bool ValidateParents() const;
  // The first element id, by position, that another enabled item stands
  // for too; or null.
  const UString* ValidateElements() const;
  void SetParent(FilterItem* parent);
  // Empties the slot of a parent that is going away.
  void DropParent(std::size_t slot) noexcept;
  // Whether this item is the one registered under its current id.
  bool OwnsCurrentId() const noexcept;
  void Record(const UString& elementId);
  void Unrecord(const UString& elementId) noexcept;
  // Removes every element-item entry this registered item made.
  void UnrecordAll() noexcept;
  void WithdrawRegistration() noexcept;
  static void RunValidationHook();

  FilterList m_filterList;
  UStringSet m_childItemList;
  UString m_itemId;
  const char* m_displayText;
  // The parents in order of addition. A parent that is destroyed leaves a
  // null slot, and the sequence closes up once half of it is empty, so that
  // each parent leaves in constant time however many parents there are.
  KVR::vector<FilterItem*> m_parentList;
  std::size_t m_parentHoles = 0;
  // The items whose parent sequence holds this item, each with the slot that
  // holds it there: a destroyed item leaves every sequence in constant time,
  // and an item is added to a child's parents at most once.
  std::unordered_map<FilterItem*, std::size_t, std::hash<FilterItem*>, std::equal_to<FilterItem*>,
                     Memory::SMAlloc<std::pair<FilterItem* const, std::size_t>>>
      m_childLinks;
  // The key of the registry entry of this item, or null when unregistered.
  const UString* m_registeredKey = nullptr;
  // Entries of the element-item map that carry the registered id.
  std::size_t m_recordedCount = 0;
};

}  // namespace KVR::SEL

#endif  // VARNOK_SEL_FILTERITEM_H
