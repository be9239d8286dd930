// The core of the library (private): every process-wide object it has, in
// one object built at load in the order of its members and destroyed at
// unload in reverse (SEL_Core.cpp defines it, and nothing process-wide is
// defined anywhere else), and the few operations that open, close and tell
// a change.
//
// Who owns what. The host owns every element, list and item; the registries
// hold addresses and ids only, never an object.
//   1 filters          id -> the element registered under it
//   2 registeredIds    the registered element ids (the live set hosts get)
//   3 items            id -> the item registered under it
//   4 registeredItems  the registered item ids (the live set hosts get)
//   5 enabledItems     the enabled item ids (the live set hosts get)
//   6 elementItems     element id -> ids of the items that stand for it
//   7 cacheFns         the represented-in-part cache-clearing functions
//   8 objectClasses    class number -> the list of element ids that declared it
// then the library's additions:
//   changeNumber       advanced once by every operation that can change a
//                      pick verdict, when it closes; read from any thread
//   changes            the open changes, and the listeners told of them
//   currentView        the pick view that PickView::Current returned last
//   classAnswers       per object class asked about, the class numbers it
//                      accepts; kept for the next view builds, dropped when
//                      the host says the class tree may have changed
//   listWalk           the number of the last group expansion walk
// Beside the core object, in the same file: the hash key (drawn before the
// core is built, since its hash containers use it), the detached key and the
// alive mark (neither is ever destroyed), and the localisation registrant,
// built last.
//
// Who may change what: each registry is changed by the class it belongs to
// (1, 2 by FilterElement; 3 to 6 by FilterItem; 7, 8 by ObjectClassFE), in
// that class's own source; private members of the classes are reached
// through detail::Access (SEL_Access.h). The additions (FilterList's walk,
// PickCheck, PickView, FilterInspector, EnabledState) only read the
// registries. A change is opened, closed and told only through the notices
// of SEL_ChangeNotice.h, which call the operations declared at the end.
#ifndef VARNOK_SEL_CORE_H
#define VARNOK_SEL_CORE_H

#include <varnok/SEL_ChangeListener.h>
#include <varnok/SEL_FilterList.h>
#include <varnok/SEL_Types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>

#include "SEL_IdLookup.h"

namespace KVR::SEL {

class FilterElement;
class FilterItem;
class PickView;

namespace detail {

// Hash containers keyed by id, under the process's keyed hash; they are
// looked up by UString or by plain `const char*` id.
template <class V>
using UStringMap = std::unordered_map<UString, V, IdHasher, IdEqual, Memory::SMAlloc<std::pair<const UString, V>>>;
using UStringMultiMap =
    std::unordered_multimap<UString, UString, IdHasher, IdEqual, Memory::SMAlloc<std::pair<const UString, UString>>>;

using CacheFn = void (*)();
// Functions ordered by their address as an unsigned value.
struct CacheFnLess {
  bool operator()(CacheFn a, CacheFn b) const noexcept {
    return reinterpret_cast<std::uintptr_t>(a) < reinterpret_cast<std::uintptr_t>(b);
  }
};
using CacheFnSet = std::set<CacheFn, CacheFnLess, Memory::SMAlloc<CacheFn>>;

// Class number -> the ids of the elements that declared it, held by value.
using ClassRegistry = std::unordered_map<int, FilterList, std::hash<int>, std::equal_to<int>,
                                         Memory::SMAlloc<std::pair<const int, FilterList>>>;

// Which class's source reports a listener's exception: every report of the
// library names SEL_FilterElement.cpp, SEL_FilterItem.cpp or
// SEL_FilterList.cpp.
enum class ReportSource : unsigned char { Element, Item };

// A registered listener; a null function marks one removed while the
// listeners were being told.
struct ListenerSlot {
  ChangeListener::Function fn;
  void* context;
};

// The open changes and the listeners. All of it starts as zeros.
struct ChangeState {
  std::uint64_t opened;   // changes opened since load, nested ones too
  int depth;              // open changes
  const void* subject;    // the subject of the outermost one
  bool folded;            // one of another subject opened inside it
  bool telling;           // listeners are being called
  bool resetPending;      // the library changed while they were
  int constructionsTold;  // constructions being told: views built now are incomplete
  const void* watched;    // the object whose survival the telling operation asks about
  std::size_t listeners;  // registered listeners
  ListenerSlot* slots;    // in order of addition, removed ones included
  std::size_t slotCount;
  std::size_t slotCapacity;
};

// The class numbers (0..65535) that one object class accepts: the class
// itself and its descendants, one bit each, in words laid out as
// SEL_PickViewPlan.h says. A view's build (SEL_PickViewBuild.cpp) alone reads
// and fills them; Drop forgets them.
struct ClassAnswer {
  int objectClass;
  std::uint64_t lastUse;  // the number of the build that last used it
  KVR::vector<std::uint64_t> bits;
};
struct ClassAnswers {
  KVR::vector<ClassAnswer> entries;  // ascending by class
  std::uint64_t builds;              // builds that kept answers
  std::uint64_t drops;               // times dropped: a build that saw one keeps nothing
  // Forgets every answer and gives its memory back.
  void Drop() noexcept {
    KVR::vector<ClassAnswer>().swap(entries);
    ++drops;
  }
};

struct Core {
  UStringMap<FilterElement*> filters{2};  // 1
  UStringSet registeredIds;               // 2
  UStringMap<FilterItem*> items{2};       // 3
  UStringSet registeredItems;             // 4
  UStringSet enabledItems;                // 5
  UStringMultiMap elementItems{2};        // 6
  CacheFnSet cacheFns;                    // 7
  ClassRegistry objectClasses{2};         // 8

  std::atomic<std::uint64_t> changeNumber{0};
  ChangeState changes{};
  std::shared_ptr<const PickView> currentView;
  ClassAnswers classAnswers{};
  std::uint64_t listWalk = 0;

  Core();
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;
};

// The core of the process.
extern Core g_core;

// True from the moment the core is built until unload starts destroying it.
// A destructor of an element or item that runs outside that span (a host's
// static finalised after this library) must leave the core alone. Trivially
// destructible, so it can be read to the end of the process.
extern bool g_alive;

// The key mark of a detached element (see Access::Detach): an object that is
// never destroyed, so that destructors of host statics may compare with it
// whenever they run.
const UString& DetachedKey() noexcept;

// --- Changes ------------------------------------------------------------------

// Opens a change about `subject` (an object's address, or the address of a
// notice for an operation on a whole set). Returns whether it is the
// outermost one. A change opened inside another of a different subject
// (host code called by the operation changed the library) makes the
// outermost one tell Reset in place of its own change.
inline bool OpenChange(const void* subject) noexcept {
  ChangeState& c = g_core.changes;
  ++c.opened;
  const bool outer = c.depth == 0;
  if (outer) {
    c.subject = subject;
    c.folded = false;
  } else if (subject != c.subject) {
    c.folded = true;
  }
  ++c.depth;
  return outer;
}
// Closes the change opened last. The outermost one advances the change
// number (also when its operation fails). True when the caller is to
// describe its change and Tell it: it is the outermost, it was `gathering`
// (listeners were registered and none was being told when it opened), none
// is being told now, nothing folded into it, and no exception that started
// inside it is unwinding (`uncaught` is std::uncaught_exceptions() at the
// open). Otherwise whatever had to be told (a folded Reset, reported from
// `source`'s file) has been.
bool CloseChange(bool outer, bool gathering, int uncaught, ReportSource source) noexcept;
// Whether a change closing now would be told: listeners are registered and
// none is being told.
inline bool Listening() noexcept { return g_core.changes.listeners != 0 && !g_core.changes.telling; }

// Tells every listener `kind` with the id text `id` (null allowed) and the
// id set `ids` (null allowed). Never throws: a listener's exception is
// caught and, with checking on, reported from `source`'s file. While
// `construction` is set, views built by the listeners are incomplete
// (PickView::IsStale is true from the start).
void Tell(Change::Kind kind, const char* id, const UStringSet* ids, ReportSource source,
          bool construction = false) noexcept;
// As Tell, but answers whether the object at `watched` is still alive
// afterwards (its destructor calls Forget).
bool TellWatching(const void* watched, Change::Kind kind, const char* id, const UStringSet* ids, ReportSource source,
                  bool construction) noexcept;
// Drops the slots of removed listeners, and their storage when none is left.
void CompactListeners() noexcept;
// Called by the destructors of items and elements: a watching telling
// learns that `object` is gone.
inline void Forget(const void* object) noexcept {
  if (g_core.changes.watched == object) g_core.changes.watched = nullptr;
}
// Whether a construction is being told.
inline bool ConstructionTold() noexcept { return g_core.changes.constructionsTold != 0; }

// Reports a listener's exception (with checking on) from SEL_FilterElement.cpp
// and from SEL_FilterItem.cpp.
void ReportElementListenerThrew() noexcept;
void ReportItemListenerThrew() noexcept;

}  // namespace detail
}  // namespace KVR::SEL

#endif  // VARNOK_SEL_CORE_H
