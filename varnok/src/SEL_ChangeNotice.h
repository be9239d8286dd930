// The notices of the library (private): one at the top of every operation
// that changes what a filter panel or a pick verdict depends on. A notice
// advances the change number when it opens and, when it closes at the end of
// the operation, tells the change to the host's listeners
// (SEL_ChangeListener.cpp).
//
// Notices nest: only the outermost one tells. A notice opened inside another
// for the same subject (an operation made of others on one object) is part
// of it; any other nested notice (host code called by the operation changed
// the library) makes the outermost one tell Reset. A notice that closes while
// an exception unwinds tells nothing of its own. With no listener a notice
// only counts.
#ifndef VARNOK_SEL_CHANGENOTICE_H
#define VARNOK_SEL_CHANGENOTICE_H

#include <varnok/SEL_ChangeListener.h>
#include <varnok/SEL_Types.h>

#include <cstddef>
#include <exception>
#include <optional>

#include "SEL_ChangeNumber.h"

namespace KVR::SEL {

class FilterElement;
class FilterItem;

namespace changes {

// What the notices share (SEL_ChangeListener.cpp). Constant-initialised and
// trivially destructible, so that elements and items of a host may change
// the library from static constructors and destructors.
struct NoticeState {
  int depth;              // open notices
  const void* subject;    // the subject of the outermost one
  bool folded;            // a nested notice of another subject opened
  bool telling;           // listeners are being called
  bool resetPending;      // the library changed while they were
  std::size_t listeners;  // registered listeners
};
extern NoticeState g_notices;

// The depth of open notices and what the outermost one needs to know. The
// path without listeners is inline: a few counter updates.
class Scope {
 public:
  explicit Scope(const void* subject) noexcept : m_outer(g_notices.depth == 0) {
    NoteChange();
    if (m_outer) {
      g_notices.subject = subject;
      g_notices.folded = false;
    } else if (subject != g_notices.subject) {
      g_notices.folded = true;
    }
    ++g_notices.depth;
    m_gathering = m_outer && !g_notices.telling && g_notices.listeners != 0;
    m_uncaught = m_gathering ? std::uncaught_exceptions() : 0;  // only a gathering notice tells its own change
  }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  ~Scope() = default;

  // Whether this notice should gather the detail of its change: it is the
  // outermost one, listeners are registered and none is being told.
  bool Gathering() const noexcept { return m_gathering; }
  // Closes the notice. True when the caller is to describe its change and
  // Tell it; otherwise whatever had to be told (a folded Reset) has been.
  bool Close() noexcept {
    --g_notices.depth;
    if (!m_outer) return false;
    g_notices.subject = nullptr;  // it may be this notice's own address
    return g_notices.listeners != 0 && CloseOutermost();
  }

 private:
  bool CloseOutermost() noexcept;

  bool m_outer;
  bool m_gathering;
  int m_uncaught;
};

// Tells every listener `kind` with the id text `id` (null allowed) and the
// id set `ids` (null allowed). Never throws.
void Tell(Change::Kind kind, const char* id, const UStringSet* ids) noexcept;

// An edit of an item: AddChildItem, AddFilter, SetFilterList, assignment.
class ItemNotice {
 public:
  explicit ItemNotice(const FilterItem& item) noexcept : m_scope(&item), m_item(item) {}
  ItemNotice(const ItemNotice&) = delete;
  ItemNotice& operator=(const ItemNotice&) = delete;
  ~ItemNotice() {
    if (m_scope.Close()) TellChange();
  }

 private:
  void TellChange() const noexcept;

  Scope m_scope;
  const FilterItem& m_item;
};

// The construction of an item with the id `itemId`: registered, or (a
// refused duplicate) the id enabled.
class ItemBirthNotice {
 public:
  ItemBirthNotice(const FilterItem& item, const char* itemId) noexcept : m_scope(this), m_item(item), m_itemId(itemId) {
    if (m_scope.Gathering()) Gather();
  }
  ItemBirthNotice(const ItemBirthNotice&) = delete;
  ItemBirthNotice& operator=(const ItemBirthNotice&) = delete;
  ~ItemBirthNotice() {
    if (m_scope.Close()) TellChange();
  }

 private:
  void Gather() noexcept;
  void TellChange() const noexcept;

  Scope m_scope;
  const FilterItem& m_item;
  const char* m_itemId;
  bool m_wasEnabled = false;
};

// The destruction of an item. Never allocates.
class ItemDeathNotice {
 public:
  explicit ItemDeathNotice(const FilterItem& item) noexcept : m_scope(this), m_item(item) {
    if (m_scope.Gathering()) Gather();
  }
  ItemDeathNotice(const ItemDeathNotice&) = delete;
  ItemDeathNotice& operator=(const ItemDeathNotice&) = delete;
  ~ItemDeathNotice() {
    if (m_scope.Close()) TellChange();
  }

 private:
  void Gather() noexcept;
  void TellChange() const noexcept;

  Scope m_scope;
  const FilterItem& m_item;
  // Registered under its current id; registered under another one.
  bool m_ownId = false;
  bool m_otherId = false;
};

// Destruction of an element, for ElementNotice.
struct InDestructor {
  explicit InDestructor() = default;
};

// The construction, assignment, destruction or an edit of an element.
class ElementNotice {
 public:
  explicit ElementNotice(const FilterElement& element) noexcept : m_scope(&element), m_element(element) {}
  // Telling the destruction points at the element's own id: no copy.
  ElementNotice(const FilterElement& element, InDestructor) noexcept
      : m_scope(&element), m_element(element), m_inDestructor(true) {}
  ElementNotice(const ElementNotice&) = delete;
  ElementNotice& operator=(const ElementNotice&) = delete;
  ~ElementNotice() {
    if (m_scope.Close()) TellChange();
  }

 private:
  void TellChange() const noexcept;

  Scope m_scope;
  const FilterElement& m_element;
  bool m_inDestructor = false;
};

// How an enabled-set operation changes the set, for EnabledNotice.
enum class Enabling {
  Add,     // the given ids are enabled
  Remove,  // the given ids are disabled
  Set,     // the set becomes the given ids
};

// An enabled-set operation. While gathering, it copies the ids that the
// operation may flip when it opens and keeps those that did flip when it
// closes, which allocates nothing. Without memory for the copies it tells
// the change as many.
class EnabledNotice {
 public:
  EnabledNotice(Enabling how, const UString& itemId) noexcept : m_scope(this) {
    if (m_scope.Gathering()) Gather(how, &itemId, nullptr);
  }
  EnabledNotice(Enabling how, const UStringSet& itemIds) noexcept : m_scope(this) {
    if (m_scope.Gathering()) Gather(how, nullptr, &itemIds);
  }
  // DisableAllItems: told as many.
  EnabledNotice() noexcept : m_scope(this) {
    if (m_scope.Gathering()) GatherAll();
  }
  EnabledNotice(const EnabledNotice&) = delete;
  EnabledNotice& operator=(const EnabledNotice&) = delete;
  ~EnabledNotice() {
    if (m_scope.Close()) TellChange();
  }

 private:
  // The ids that may flip, when gathering.
  struct Candidates {
    UStringSet mayTurnOn;
    UStringSet mayTurnOff;
  };

  void Gather(Enabling how, const UString* itemId, const UStringSet* itemIds) noexcept;
  void GatherAll() noexcept;
  void TellChange() noexcept;

  Scope m_scope;
  std::optional<Candidates> m_candidates;
  bool m_many = false;
};

}  // namespace changes
}  // namespace KVR::SEL

#endif  // VARNOK_SEL_CHANGENOTICE_H
