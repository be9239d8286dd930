#include <varnok/SEL_ChangeListener.h>
#include <varnok/SEL_FilterElement.h>
#include <varnok/SEL_FilterItem.h>

#include <cstring>

#include "SEL_ChangeNotice.h"
#include "SEL_Core.h"
#include "SEL_Read.h"

namespace KVR::SEL {

using detail::g_core;

namespace detail {

namespace {

// Tells `kind` with a copy of `id` and the ids `ids`; a copy that cannot be
// made is told as Reset.
void TellCopy(Change::Kind kind, const char* id, const UStringSet* ids, ReportSource source,
              bool construction = false) noexcept {
  UString copy;
  try {
    copy.assign(id);
  } catch (...) {
    Tell(Change::Kind::Reset, nullptr, nullptr, source, construction);
    return;
  }
  Tell(kind, copy.utf8_str(), ids, source, construction);
}

}  // namespace

void ItemNotice::TellChange() const noexcept {
  // Only the item registered under an id shows in a panel.
  const UString* key = Read::RegisteredKey(m_item);
  if (key == nullptr) return;
  // The added ids count only if nothing else changed the library meanwhile.
  const bool elementsOnly = m_added && g_core.changes.opened == m_opened;
  TellCopy(Change::Kind::ItemEdited, key->utf8_str(), elementsOnly ? &*m_added : nullptr, ReportSource::Item);
}

void ItemBirthNotice::Gather() noexcept {
  if (m_itemId != nullptr) m_wasEnabled = Read::IsEnabled(m_itemId);
}

bool ItemBirthNotice::TellChange() const noexcept {
  if (m_itemId == nullptr) return true;
  const auto tell = [this](Change::Kind kind, const char* id, const UStringSet* ids) {
    return TellWatching(m_item, kind, id, ids, ReportSource::Item, m_construction);
  };
  // The item's own id, copied before the first listener runs: the caller's
  // text may be gone, and a listener may destroy the item.
  UString id;
  try {
    id = Read::ItemId(*static_cast<const FilterItem*>(m_item));
  } catch (...) {
    return tell(Change::Kind::Reset, nullptr, nullptr);
  }
  if (Read::FindItem(id) == m_item) return tell(Change::Kind::ItemAdded, id.utf8_str(), nullptr);
  if (Read::IsEnabled(id) == m_wasEnabled) return true;
  // A refused duplicate enables the id all the same.
  UStringSet ids;
  try {
    ids.insert(id);
  } catch (...) {
    return tell(Change::Kind::EnabledChanged, nullptr, nullptr);
  }
  return tell(Change::Kind::EnabledChanged, nullptr, &ids);
}

void ItemDeathNotice::Gather() noexcept {
  const UString* key = Read::RegisteredKey(m_item);
  if (key == nullptr) return;
  m_ownId = std::strcmp(key->utf8_str(), m_item.GetItemId()) == 0;
  m_otherId = !m_ownId;
}

void ItemDeathNotice::TellChange() const noexcept {
  // The item's own id is still there: its members go after this notice.
  if (m_ownId) {
    Tell(Change::Kind::ItemRemoved, m_item.GetItemId(), nullptr, ReportSource::Item);
  } else if (m_otherId) {
    Tell(Change::Kind::Reset, nullptr, nullptr, ReportSource::Item);
  }
}

void ElementNotice::TellChange() const noexcept {
  const char* id = m_element.GetFilterId();
  const bool construction = m_what == ElementChange::Construction;
  if (m_what == ElementChange::Destruction) {
    Tell(Change::Kind::ElementChanged, id, nullptr, ReportSource::Element);
  } else {
    // A listener may destroy the element of an edit: its id is copied.
    TellCopy(Change::Kind::ElementChanged, id, nullptr, ReportSource::Element, construction);
  }
}

void EnabledNotice::Gather(Enabling how, const UString* itemId, const UStringSet* itemIds) noexcept {
  try {
    Candidates& c = m_candidates.emplace();
    const auto consider = [&c, how](const UString& id) {
      const bool on = Read::IsEnabled(id);
      if (how == Enabling::Add && !on) c.mayTurnOn.emplace_hint(c.mayTurnOn.end(), id);
      if (how == Enabling::Remove && on) c.mayTurnOff.emplace_hint(c.mayTurnOff.end(), id);
    };
    if (itemId != nullptr) {
      consider(*itemId);
    } else if (how == Enabling::Set) {
      for (const UString& id : *itemIds) {
        if (!Read::IsEnabled(id)) c.mayTurnOn.emplace_hint(c.mayTurnOn.end(), id);
      }
      for (const UString& id : g_core.enabledItems) {
        if (itemIds->find(id) == itemIds->end()) c.mayTurnOff.emplace_hint(c.mayTurnOff.end(), id);
      }
    } else {
      for (const UString& id : *itemIds) consider(id);
    }
  } catch (...) {
    m_candidates.reset();
    m_many = true;
  }
}

void EnabledNotice::GatherAll() noexcept { m_many = !g_core.enabledItems.empty(); }

void EnabledNotice::TellChange() noexcept {
  if (m_many) {
    Tell(Change::Kind::EnabledChanged, nullptr, nullptr, ReportSource::Item);
    return;
  }
  if (!m_candidates) return;
  UStringSet& on = m_candidates->mayTurnOn;
  UStringSet& off = m_candidates->mayTurnOff;
  for (auto it = on.begin(); it != on.end();) it = Read::IsEnabled(*it) ? std::next(it) : on.erase(it);
  for (auto it = off.begin(); it != off.end();) it = Read::IsEnabled(*it) ? off.erase(it) : std::next(it);
  on.merge(off);  // moves the nodes: allocates nothing
  if (!on.empty()) Tell(Change::Kind::EnabledChanged, nullptr, &on, ReportSource::Item);
}

}  // namespace detail

void ChangeListener::AddListener(Function fn, void* context) {
  detail::ChangeState& c = g_core.changes;
  if (fn == nullptr) return;
  for (std::size_t i = 0; i < c.slotCount; ++i) {
    if (c.slots[i].fn == fn && c.slots[i].context == context) return;
  }
  if (c.slotCount == c.slotCapacity) {
    const std::size_t capacity = c.slotCapacity == 0 ? 4 : 2 * c.slotCapacity;
    auto* slots =
        static_cast<detail::ListenerSlot*>(Memory::CppMemory::allocate(capacity * sizeof(detail::ListenerSlot)));
    for (std::size_t i = 0; i < c.slotCount; ++i) slots[i] = c.slots[i];
    Memory::CppMemory::free(c.slots);
    c.slots = slots;
    c.slotCapacity = capacity;
  }
  c.slots[c.slotCount++] = detail::ListenerSlot{fn, context};
  ++c.listeners;
}

void ChangeListener::RemoveListener(Function fn, void* context) noexcept {
  detail::ChangeState& c = g_core.changes;
  if (fn == nullptr) return;
  for (std::size_t i = 0; i < c.slotCount; ++i) {
    if (c.slots[i].fn != fn || c.slots[i].context != context) continue;
    c.slots[i].fn = nullptr;
    --c.listeners;
    if (!c.telling) detail::CompactListeners();
    return;
  }
}

std::size_t ChangeListener::GetListenerCount() noexcept { return g_core.changes.listeners; }

namespace {

// A change of no object of the library, told as Reset.
void Announce() noexcept {
  // The change number is the subject: a notice of no object.
  detail::ChangeScope scope(&g_core.changeNumber);
  if (scope.Close(detail::ReportSource::Item)) {
    detail::Tell(Change::Kind::Reset, nullptr, nullptr, detail::ReportSource::Item);
  }
}

}  // namespace

void ChangeListener::AnnounceChange() noexcept {
  g_core.classAnswers.Drop();
  Announce();
}

void ChangeListener::AnnounceLiveSetWrite() noexcept { Announce(); }

}  // namespace KVR::SEL
