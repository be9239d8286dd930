// ChangeListener: the host's listeners, told of every change that a filter
// panel shows.
#ifndef VARNOK_SEL_CHANGELISTENER_H
#define VARNOK_SEL_CHANGELISTENER_H

#include <varnok/SEL_Types.h>

#include <cstddef>
#include <cstdint>

namespace KVR::SEL {

// One change, as a listener is told of it. The change and everything it
// points to are valid during the call only.
struct Change {
  enum class Kind {
    // An item was registered under `id`; `id` is enabled.
    ItemAdded,
    // The item registered under `id` was destroyed: `id` is no longer
    // registered nor enabled.
    ItemRemoved,
    // The child ids, the elements or the display text of the item registered
    // under `id` were edited (AddChildItem, AddFilter, SetFilterList,
    // assignment). Told also when the edit added nothing new.
    ItemEdited,
    // The enabled set changed. `ids` holds the ids whose state flipped, or is
    // null when the library does not itemise them (re-read the set).
    EnabledChanged,
    // The element `id` (its id when told) was constructed, destroyed or
    // assigned, or its members or classes were edited. Told also for an
    // element that did not register.
    ElementChanged,
    // Changes that are not itemised: re-read whatever you show.
    Reset,
  };

  Kind kind;
  // Item and element kinds: the id (a destruction's is the destroyed
  // object's own text). Null for EnabledChanged and Reset.
  const char* id;
  // EnabledChanged: the ids whose enabled state flipped, ascending, never
  // empty; null for many. ItemEdited: when not null, the edit was an
  // AddFilter and this holds the element ids it added to the item's list
  // (possibly none); null when anything else may have changed (re-read the
  // item). Null for every other kind.
  const UStringSet* ids;
  // The change number (PickView::GetChangeNumber) right after the change;
  // a listener called after another one changed the library sees a larger
  // number than this.
  std::uint64_t changeNumber;
};

// The listeners of the library: functions that the library calls after each
// change that a filter panel shows. Use from the host's thread, as the rest of
// the library. What a listener may do is stated with the other callbacks in
// "Callbacks and re-entrancy" (SEL_Types.h); what follows is when and what it
// is told.
//
// When: once per public operation, when it is complete, on the thread that
// made it, as the last thing the operation does before it returns (so a
// listener may destroy the operation's object, but for a constructor's or a
// destructor's). An operation made of others tells one change:
//   - Create: one ItemAdded, of the item with its element (if a listener
//     destroys it, Create returns null);
//   - SetChildItemList: one ItemEdited;
//   - the constructors of FilterGroup and ObjectClassFE with members or
//     classes, AddObjectClassList, SetObjectClassList and the assignment of
//     groups and object-class elements: one ElementChanged, told once the
//     members or classes are in place;
//   - destroying an element of any class: one ElementChanged.
// Nothing is told for queries, copy construction, an edit of an item that is
// not the one registered under an id (a copy, a refused duplicate; the
// enabled-set changes it makes are told), an enabled-set operation that
// flipped no id, or writes through the live sets (GetEnabledItemList and the
// others) and changes of the platform's class tree: after writes through the
// live sets the host calls AnnounceLiveSetWrite, after anything else (a
// change of the class tree included) AnnounceChange.
//
// Constructions are told when the library's part of the object is built:
// C++ runs no library code after a subclass's constructor, so the element or
// item of a construction being told may lack its host part (a host's
// subclass of FilterElement is told from FilterElement's constructor, before
// its own members exist, and answers as a plain element meanwhile). A pick
// view built while a construction is told is stale from the start and is not
// kept as PickView::Current's; ask again after the constructor returns.
//
// Every change told advances the change number first, as PickView's class
// comment lists; PickView::AdvanceChangeNumber and
// PickView::NoteLiveSetWrite alone tell nobody.
//
// Failures: an operation that throws tells nothing of its own change. Those
// with the strong guarantee changed nothing then; after one with only the
// basic guarantee (each header says which), call AnnounceChange when going on.
//
// Inside a listener the library is complete and may be read and changed. A
// change made while the listeners are being told is not told on its own:
// when every listener has had the current change, all of them are told one
// Reset (and another if they change the library again, so a listener must
// not change it on every Reset). Host code that an operation calls on its
// way (the assertion handler, the UI interface, cache-clearing functions)
// may change the library too: the operation then tells one Reset in place of
// its own change.
//
// A listener added while listeners are being told is first called for the
// next change; one removed is not called again, not even for the change
// being told. A listener hears the changes of the operations that start
// after it was added.
//
// Exceptions: a listener should not throw. If one does, the exception is
// caught where the library called it and goes no further (changes are told
// from constructors and destructors, which cannot pass it on): the remaining
// listeners are called as usual, the change stays made, and with checking on
// the misuse is reported as the assertion "listener returned normally", from
// the source of the class whose operation told (SEL_FilterElement.cpp for
// elements, groups and object-class elements, SEL_FilterItem.cpp for items,
// the enabled set and the announcements).
//
// Memory: with no listener, telling costs a few counter updates and
// allocates nothing. With listeners, the enabled-set operations copy the ids
// they may flip, and ids longer than UString's inline capacity are copied
// for the listeners; telling never throws: without memory for its detail a
// change is told with less (EnabledChanged with null ids, or Reset), and an
// operation fails or succeeds as it would with no listener. Telling a
// destruction never allocates. Finding out that an edit or the destruction
// of an unregistered copy tells nothing costs constant time.
//
// Stable across 1.x: every public declaration keeps its signature in every
// 1.x release; its signatures change only with the library's major version.
class VARNOK_API ChangeListener {
 public:
  using Function = void (*)(const Change& change, void* context);

  // Adds the listener `fn` with `context`; listeners are called in the order
  // they were added. A pair added already is kept once; a null `fn` is
  // ignored. Throws std::bad_alloc with nothing added.
  static void AddListener(Function fn, void* context);
  // Removes the pair; a pair not added changes nothing.
  static void RemoveListener(Function fn, void* context) noexcept;
  // The number of listeners.
  static std::size_t GetListenerCount() noexcept;
  // Advances the change number, drops the pick view's class answers and
  // tells every listener Reset (folded as any change when called from a
  // listener or from host code inside an operation): anything outside the
  // library may have changed, the class tree included. The announcement to
  // make when in doubt.
  static void AnnounceChange() noexcept;
  // As AnnounceChange, but keeps the class answers: for writes through the
  // live sets (GetEnabledItemList and the others), which cannot change what
  // a class accepts. Not enough after a change of the class tree.
  static void AnnounceLiveSetWrite() noexcept;
};

}  // namespace KVR::SEL

#endif  // VARNOK_SEL_CHANGELISTENER_H
