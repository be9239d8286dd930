// The notices of the library (private): one at the top of every public
// operation that changes what a filter panel or a pick verdict depends on.
// A notice opens a change in the core (SEL_Core.h) and, when it closes at the
// end of the operation, advances the change number and tells the change to
// the host's listeners (SEL_ChangeListener.cpp describes each kind).
//
// Notices nest: only the outermost one tells, once, when its operation is
// complete. A notice opened inside another for the same subject (an
// operation made of others on one object: SetChildItemList, Create,
// AddObjectClassList) is part of it; any other nested notice (host code
// called by the operation changed the library) makes the outermost one tell
// Reset. A notice that closes while an exception unwinds tells nothing of
// its own. With no listener a notice only counts.
//
// Telling is the last thing an operation does: whatever it reads of its
// object for the listeners is read before the first listener runs, and a
// listener may destroy that object (but for a constructor's or destructor's).
#ifndef VARNOK_SEL_CHANGENOTICE_H
#define VARNOK_SEL_CHANGENOTICE_H

#include <varnok/SEL_ChangeListener.h>
#include <varnok/SEL_Types.h>

#include <cstdint>
#include <exception>
#include <optional>

#include "SEL_Core.h"

namespace KVR::SEL {

class FilterElement;
class FilterItem;

namespace detail {

// An open change, and whether its close is to gather and tell.
class ChangeScope {
 public:
  explicit ChangeScope(const void* subject) noexcept
      : m_outer(OpenChange(subject)),
        m_gathering(m_outer && Listening()),
        m_uncaught(m_gathering ? std::uncaught_exceptions() : 0) {}
  ChangeScope(const ChangeScope&) = delete;
  ChangeScope& operator=(const ChangeScope&) = delete;
  ~ChangeScope() = default;

  // Whether this notice should gather the detail of its change: it is the
  // outermost one, listeners are registered and none is being told.
  bool Gathering() const noexcept { return m_gathering; }
  // Closes the change. True when the caller is to describe its change and
  // Tell it.
  bool Close(ReportSource source) noexcept { return CloseChange(m_outer, m_gathering, m_uncaught, source); }

 private:
  bool m_outer;
  bool m_gathering;
  int m_uncaught;
};

// What an element notice is about.
enum class ElementChange {
  Edit,          // an edit or an assignment
  Construction,  // told when the library's part of the construction is done
  Destruction,   // told from ~FilterElement: its own id, no copy
};

// The construction, assignment, destruction or an edit of an element.
class ElementNotice {
 public:
  explicit ElementNotice(const FilterElement& element, ElementChange what = ElementChange::Edit) noexcept
      : m_scope(&element), m_element(element), m_what(what) {}
  ElementNotice(const ElementNotice&) = delete;
  ElementNotice& operator=(const ElementNotice&) = delete;
  ~ElementNotice() {
    if (m_scope.Close(ReportSource::Element)) TellChange();
  }

 private:
  void TellChange() const noexcept;

  ChangeScope m_scope;
  const FilterElement& m_element;
  ElementChange m_what;
};

// An edit of an item: AddChildItem, SetChildItemList, AddFilter,
// SetFilterList, assignment. AddFilter names the element ids it added, so
// that the listeners need not read the whole list again.
class ItemNotice {
 public:
  explicit ItemNotice(const FilterItem& item) noexcept
      : m_scope(&item), m_item(item), m_opened(g_core.changes.opened) {}
  ItemNotice(const ItemNotice&) = delete;
  ItemNotice& operator=(const ItemNotice&) = delete;
  ~ItemNotice() {
    if (m_scope.Close(ReportSource::Item)) TellChange();
  }

  // For AddFilter: from now on the change is only the element ids given to
  // Added, unless host code changed the library before or after (then the
  // change is told without them, as it is without memory for them).
  void ElementsOnly() noexcept {
    if (!m_scope.Gathering() || g_core.changes.opened != m_opened) return;
    try {
      m_added.emplace();
    } catch (...) {  // NOLINT(bugprone-empty-catch): told without the ids
    }
  }
  void Added(const UString& elementId) noexcept {
    if (!m_added) return;
    try {
      m_added->insert(elementId);
    } catch (...) {
      m_added.reset();
    }
  }

 private:
  void TellChange() const noexcept;

  ChangeScope m_scope;
  const FilterItem& m_item;
  std::uint64_t m_opened;  // the core's count of changes right after this one opened
  std::optional<UStringSet> m_added;
};

// The birth of an item with the id `itemId` at `item` (its storage, for
// Create before the item is built): registered, or (a refused duplicate) the
// id enabled. The constructor's notice tells a construction; Create's tells
// a complete item, and Close answers whether the item survived the telling.
class ItemBirthNotice {
 public:
  ItemBirthNotice(const void* item, const char* itemId, bool construction) noexcept
      : m_scope(item), m_item(item), m_itemId(itemId), m_construction(construction) {
    if (m_scope.Gathering()) Gather();
  }
  ItemBirthNotice(const ItemBirthNotice&) = delete;
  ItemBirthNotice& operator=(const ItemBirthNotice&) = delete;
  ~ItemBirthNotice() {
    if (!m_closed) Close();
  }
  // Closes and tells; false when a listener destroyed the item.
  bool Close() noexcept {
    m_closed = true;
    return !m_scope.Close(ReportSource::Item) || TellChange();
  }

 private:
  void Gather() noexcept;
  bool TellChange() const noexcept;

  ChangeScope m_scope;
  const void* m_item;
  const char* m_itemId;
  bool m_construction;
  bool m_closed = false;
  bool m_wasEnabled = false;
};

// The destruction of an item. Never allocates.
class ItemDeathNotice {
 public:
  explicit ItemDeathNotice(const FilterItem& item) noexcept : m_scope(&item), m_item(item) {
    if (m_scope.Gathering()) Gather();
  }
  ItemDeathNotice(const ItemDeathNotice&) = delete;
  ItemDeathNotice& operator=(const ItemDeathNotice&) = delete;
  ~ItemDeathNotice() {
    if (m_scope.Close(ReportSource::Item)) TellChange();
  }

 private:
  void Gather() noexcept;
  void TellChange() const noexcept;

  ChangeScope m_scope;
  const FilterItem& m_item;
  // Registered under its current id; registered under another one.
  bool m_ownId = false;
  bool m_otherId = false;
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
    if (m_scope.Close(ReportSource::Item)) TellChange();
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

  ChangeScope m_scope;
  std::optional<Candidates> m_candidates;
  bool m_many = false;
};

}  // namespace detail
}  // namespace KVR::SEL

#endif  // VARNOK_SEL_CHANGENOTICE_H
