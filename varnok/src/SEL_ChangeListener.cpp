#include <varnok/SEL_ChangeListener.h>
#include <varnok/SEL_FilterElement.h>
#include <varnok/SEL_FilterItem.h>

#include <cstring>
#include <exception>

#include "SEL_Access.h"
#include "SEL_ChangeNotice.h"
#include "SEL_Diagnostics.h"
#include "SEL_Registries.h"

namespace KVR::SEL {

using detail::Access;
using detail::g_registries;

namespace changes {

NoticeState g_notices = {0, nullptr, false, false, false, 0};

namespace {

struct Slot {
  ChangeListener::Function fn;  // null: removed while the listeners were being told
  void* context;
};

Slot* g_slots = nullptr;
std::size_t g_slotCount = 0;  // slots in use, removed ones included
std::size_t g_slotCapacity = 0;


// The key of the registry entry that points to `item`, or null. The entry
// under the item's current id is the usual case; an item whose id was
// changed by assignment is found by a walk over the registry.
const UString* RegisteredKeyOf(const FilterItem& item) noexcept {
  const auto own = g_registries.items.find(item.GetItemId());
  if (own != g_registries.items.end() && own->second == &item) return &own->first;
  for (const auto& [key, registered] : g_registries.items) {
    if (registered == &item) return &key;
  }
  return nullptr;
}

void ReportThrowingListener() noexcept {
  try {
    if (diag::CheckingOn()) diag::ReportAssertion(__FILE__, __LINE__, "listener returned normally");
  } catch (...) {  // NOLINT(bugprone-empty-catch): the handler's exception has nowhere to go either
  }
}

// Drops the slots of removed listeners, and the storage when none is left.
void Compact() noexcept {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < g_slotCount; ++i) {
    if (g_slots[i].fn != nullptr) g_slots[kept++] = g_slots[i];
  }
  g_slotCount = kept;
  if (g_slotCount == 0) {
    Memory::CppMemory::free(g_slots);
    g_slots = nullptr;
    g_slotCapacity = 0;
  }
}

// Tells `kind` with a copy of `id`; a copy that cannot be made is told as
// Reset.
void TellCopy(Change::Kind kind, const char* id) noexcept {
  UString copy;
  try {
    copy.assign(id);
  } catch (...) {
    Tell(Change::Kind::Reset, nullptr, nullptr);
    return;
  }
  Tell(kind, copy.utf8_str(), nullptr);
}

// The longest element id that an edit's notice copies; a longer one is told
// as null, so that telling never allocates (an edit runs inside
// ~ObjectClassFE too).
constexpr std::size_t kShortId = 47;

// Tells that the one id `itemId` flipped.
void TellFlipped(const char* itemId) noexcept {
  UStringSet ids;
  try {
    ids.emplace(itemId);
  } catch (...) {
    Tell(Change::Kind::EnabledChanged, nullptr, nullptr);
    return;
  }
  Tell(Change::Kind::EnabledChanged, nullptr, &ids);
}

}  // namespace

bool Scope::CloseOutermost() noexcept {
  const bool folded = g_notices.folded;
  g_notices.folded = false;
  if (g_notices.telling) {
    g_notices.resetPending = true;
    return false;
  }
  if (folded) {
    Tell(Change::Kind::Reset, nullptr, nullptr);
    return false;
  }
  return m_gathering && std::uncaught_exceptions() <= m_uncaught;
}

void Tell(Change::Kind kind, const char* id, const UStringSet* ids) noexcept {
  if (g_notices.telling) {
    g_notices.resetPending = true;
    return;
  }
  g_notices.telling = true;
  Change change{kind, id, ids, g_changeNumber.load(std::memory_order_relaxed)};
  for (;;) {
    // Listeners added meanwhile come after `count`; the slots may move, so
    // each one is read afresh.
    const std::size_t count = g_slotCount;
    for (std::size_t i = 0; i < count; ++i) {
      const Slot slot = g_slots[i];
      if (slot.fn == nullptr) continue;
      try {
        slot.fn(change, slot.context);
      } catch (...) {
        ReportThrowingListener();
      }
    }
    if (!g_notices.resetPending || g_notices.listeners == 0) break;
    g_notices.resetPending = false;
    change = Change{Change::Kind::Reset, nullptr, nullptr, g_changeNumber.load(std::memory_order_relaxed)};
  }
  g_notices.resetPending = false;
  g_notices.telling = false;
  Compact();
}

void ItemNotice::TellChange() const noexcept {
  // Only the item registered under an id shows in a panel.
  if (const UString* key = RegisteredKeyOf(m_item)) TellCopy(Change::Kind::ItemEdited, key->utf8_str());
}

void ItemBirthNotice::Gather() noexcept {
  if (m_itemId != nullptr) m_wasEnabled = Access::IsEnabled(m_itemId);
}

void ItemBirthNotice::TellChange() const noexcept {
  if (m_itemId == nullptr) return;
  const auto entry = g_registries.items.find(m_itemId);
  if (entry != g_registries.items.end() && entry->second == &m_item) {
    TellCopy(Change::Kind::ItemAdded, entry->first.utf8_str());
  } else if (Access::IsEnabled(m_itemId) != m_wasEnabled) {
    TellFlipped(m_itemId);  // a refused duplicate enables the id all the same
  }
}

void ItemDeathNotice::Gather() noexcept {
  const UString* key = RegisteredKeyOf(m_item);
  if (key == nullptr) return;
  m_ownId = std::strcmp(key->utf8_str(), m_item.GetItemId()) == 0;
  m_otherId = !m_ownId;
}

void ItemDeathNotice::TellChange() const noexcept {
  // The item's own id is still there: its members go after this notice.
  if (m_ownId) {
    Tell(Change::Kind::ItemRemoved, m_item.GetItemId(), nullptr);
  } else if (m_otherId) {
    Tell(Change::Kind::Reset, nullptr, nullptr);
  }
}

void ElementNotice::TellChange() const noexcept {
  const char* id = m_element.GetFilterId();
  if (m_inDestructor) {
    Tell(Change::Kind::ElementChanged, id, nullptr);
  } else if (const std::size_t size = std::strlen(id); size <= kShortId) {
    char copy[kShortId + 1];  // a short id is copied on the stack: no memory needed
    std::memcpy(copy, id, size + 1);
    Tell(Change::Kind::ElementChanged, copy, nullptr);
  } else {
    // ClearObjectClassList runs inside ~ObjectClassFE too, which must not
    // allocate.
    Tell(Change::Kind::ElementChanged, nullptr, nullptr);
  }
}

void EnabledNotice::Gather(Enabling how, const UString* itemId, const UStringSet* itemIds) noexcept {
  try {
    Candidates& c = m_candidates.emplace();
    const auto consider = [&c, how](const UString& id) {
      const bool on = Access::IsEnabled(id);
      if (how == Enabling::Add && !on) c.mayTurnOn.emplace_hint(c.mayTurnOn.end(), id);
      if (how == Enabling::Remove && on) c.mayTurnOff.emplace_hint(c.mayTurnOff.end(), id);
    };
    if (itemId != nullptr) {
      consider(*itemId);
    } else if (how == Enabling::Set) {
      for (const UString& id : *itemIds) {
        if (!Access::IsEnabled(id)) c.mayTurnOn.emplace_hint(c.mayTurnOn.end(), id);
      }
      for (const UString& id : g_registries.enabledItems) {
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

void EnabledNotice::GatherAll() noexcept { m_many = !g_registries.enabledItems.empty(); }

void EnabledNotice::TellChange() noexcept {
  if (m_many) {
    Tell(Change::Kind::EnabledChanged, nullptr, nullptr);
    return;
  }
  if (!m_candidates) return;
  UStringSet& on = m_candidates->mayTurnOn;
  UStringSet& off = m_candidates->mayTurnOff;
  for (auto it = on.begin(); it != on.end();) it = Access::IsEnabled(*it) ? std::next(it) : on.erase(it);
  for (auto it = off.begin(); it != off.end();) it = Access::IsEnabled(*it) ? off.erase(it) : std::next(it);
  on.merge(off);  // moves the nodes: allocates nothing
  if (!on.empty()) Tell(Change::Kind::EnabledChanged, nullptr, &on);
}

}  // namespace changes

void ChangeListener::AddListener(Function fn, void* context) {
  using changes::g_slotCapacity;
  using changes::g_slotCount;
  using changes::g_slots;
  if (fn == nullptr) return;
  for (std::size_t i = 0; i < g_slotCount; ++i) {
    if (g_slots[i].fn == fn && g_slots[i].context == context) return;
  }
  if (g_slotCount == g_slotCapacity) {
    const std::size_t capacity = g_slotCapacity == 0 ? 4 : 2 * g_slotCapacity;
    auto* slots = static_cast<changes::Slot*>(Memory::CppMemory::allocate(capacity * sizeof(changes::Slot)));
    for (std::size_t i = 0; i < g_slotCount; ++i) slots[i] = g_slots[i];
    Memory::CppMemory::free(g_slots);
    g_slots = slots;
    g_slotCapacity = capacity;
  }
  g_slots[g_slotCount++] = changes::Slot{fn, context};
  ++changes::g_notices.listeners;
}

void ChangeListener::RemoveListener(Function fn, void* context) noexcept {
  using changes::g_slotCount;
  using changes::g_slots;
  if (fn == nullptr) return;
  for (std::size_t i = 0; i < g_slotCount; ++i) {
    if (g_slots[i].fn != fn || g_slots[i].context != context) continue;
    g_slots[i].fn = nullptr;
    --changes::g_notices.listeners;
    if (!changes::g_notices.telling) changes::Compact();
    return;
  }
}

std::size_t ChangeListener::GetListenerCount() noexcept { return changes::g_notices.listeners; }

void ChangeListener::AnnounceChange() noexcept {
  static const char announcement = 0;  // the subject of these notices
  changes::Scope scope(&announcement);
  if (scope.Close()) changes::Tell(Change::Kind::Reset, nullptr, nullptr);
}

}  // namespace KVR::SEL
