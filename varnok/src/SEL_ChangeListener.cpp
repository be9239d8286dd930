#include <varnok/SEL_ChangeListener.h>
#include <varnok/SEL_FilterElement.h>
#include <varnok/SEL_FilterItem.h>

#include <cstring>
#include <exception>
#include <string_view>

#include "SEL_ChangeNotice.h"
#include "SEL_Diagnostics.h"
#include "SEL_Registries.h"

namespace KVR::SEL {

using registries::m_enabledItemList;
using registries::m_itemRegistry;

namespace changes {
namespace {

struct Slot {
  ChangeListener::Function fn;  // null: removed while the listeners were being told
  void* context;
};

// Constant-initialised and trivially destructible, so that elements and items
// of a host may change the library from static constructors and destructors.
Slot* g_slots = nullptr;
std::size_t g_slotCount = 0;  // slots in use, removed ones included
std::size_t g_slotCapacity = 0;
std::size_t g_listenerCount = 0;

int g_depth = 0;                  // open notices
const void* g_subject = nullptr;  // the subject of the outermost one
bool g_folded = false;            // a nested notice of another subject opened
bool g_telling = false;           // listeners are being called
bool g_resetPending = false;      // the library changed while they were

bool IsEnabled(std::string_view itemId) { return m_enabledItemList.find(itemId) != m_enabledItemList.end(); }

// The key of the registry entry that points to `item`, or null. The entry
// under the item's current id is the usual case; an item whose id was
// changed by assignment is found by a walk over the registry.
const UString* RegisteredKeyOf(const FilterItem& item) noexcept {
  const auto own = m_itemRegistry.find(std::string_view(item.GetItemId()));
  if (own != m_itemRegistry.end() && own->second == &item) return &own->first;
  for (const auto& [key, registered] : m_itemRegistry) {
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

Scope::Scope(const void* subject) noexcept
    : m_outer(g_depth == 0), m_gathering(false), m_uncaught(std::uncaught_exceptions()) {
  NoteChange();
  if (m_outer) {
    g_subject = subject;
    g_folded = false;
  } else if (subject != g_subject) {
    g_folded = true;
  }
  ++g_depth;
  m_gathering = m_outer && !g_telling && g_listenerCount != 0;
}

bool Scope::Close() noexcept {
  --g_depth;
  if (!m_outer) return false;
  const bool folded = g_folded;
  g_folded = false;
  g_subject = nullptr;
  if (g_listenerCount == 0) return false;
  if (g_telling) {
    g_resetPending = true;
    return false;
  }
  if (folded) {
    Tell(Change::Kind::Reset, nullptr, nullptr);
    return false;
  }
  return m_gathering && std::uncaught_exceptions() <= m_uncaught;
}

void Tell(Change::Kind kind, const char* id, const UStringSet* ids) noexcept {
  if (g_telling) {
    g_resetPending = true;
    return;
  }
  g_telling = true;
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
    if (!g_resetPending || g_listenerCount == 0) break;
    g_resetPending = false;
    change = Change{Change::Kind::Reset, nullptr, nullptr, g_changeNumber.load(std::memory_order_relaxed)};
  }
  g_resetPending = false;
  g_telling = false;
  Compact();
}

ItemNotice::~ItemNotice() {
  if (!m_scope.Close()) return;
  // Only the item registered under an id shows in a panel.
  if (const UString* key = RegisteredKeyOf(m_item)) TellCopy(Change::Kind::ItemEdited, key->utf8_str());
}

ItemBirthNotice::ItemBirthNotice(const FilterItem& item, const char* itemId) noexcept
    : m_scope(this), m_item(item), m_itemId(itemId) {
  if (m_scope.Gathering() && itemId != nullptr) m_wasEnabled = IsEnabled(itemId);
}

ItemBirthNotice::~ItemBirthNotice() {
  if (!m_scope.Close() || m_itemId == nullptr) return;
  const auto entry = m_itemRegistry.find(std::string_view(m_itemId));
  if (entry != m_itemRegistry.end() && entry->second == &m_item) {
    TellCopy(Change::Kind::ItemAdded, entry->first.utf8_str());
  } else if (IsEnabled(m_itemId) != m_wasEnabled) {
    TellFlipped(m_itemId);  // a refused duplicate enables the id all the same
  }
}

ItemDeathNotice::ItemDeathNotice(const FilterItem& item) noexcept : m_scope(this), m_item(item) {
  if (!m_scope.Gathering()) return;
  const UString* key = RegisteredKeyOf(item);
  if (key == nullptr) return;
  m_ownId = key->view() == std::string_view(item.GetItemId());
  m_otherId = !m_ownId;
}

ItemDeathNotice::~ItemDeathNotice() {
  if (!m_scope.Close()) return;
  // The item's own id is still there: its members go after this notice.
  if (m_ownId) {
    Tell(Change::Kind::ItemRemoved, m_item.GetItemId(), nullptr);
  } else if (m_otherId) {
    Tell(Change::Kind::Reset, nullptr, nullptr);
  }
}

ElementNotice::~ElementNotice() {
  if (!m_scope.Close()) return;
  const char* id = m_element.GetFilterId();
  if (m_inDestructor) {
    Tell(Change::Kind::ElementChanged, id, nullptr);
  } else if (std::strlen(id) <= UString::kInlineCapacity) {
    TellCopy(Change::Kind::ElementChanged, id);  // held inline: no memory needed
  } else {
    // ClearObjectClassList runs inside ~ObjectClassFE too, which must not
    // allocate.
    Tell(Change::Kind::ElementChanged, nullptr, nullptr);
  }
}

EnabledNotice::EnabledNotice(Enabling how, const UString& itemId) noexcept : m_scope(this) {
  if (!m_scope.Gathering()) return;
  try {
    Consider(how, itemId);
  } catch (...) {
    m_many = true;
  }
}

EnabledNotice::EnabledNotice(Enabling how, const UStringSet& itemIds) noexcept : m_scope(this) {
  if (!m_scope.Gathering()) return;
  try {
    if (how == Enabling::Set) {
      for (const UString& id : itemIds) {
        if (!IsEnabled(id)) m_mayTurnOn.emplace_hint(m_mayTurnOn.end(), id);
      }
      for (const UString& id : m_enabledItemList) {
        if (itemIds.find(id) == itemIds.end()) m_mayTurnOff.emplace_hint(m_mayTurnOff.end(), id);
      }
    } else {
      for (const UString& id : itemIds) Consider(how, id);
    }
  } catch (...) {
    m_mayTurnOn.clear();
    m_mayTurnOff.clear();
    m_many = true;
  }
}

EnabledNotice::EnabledNotice() noexcept : m_scope(this) {
  if (m_scope.Gathering()) m_many = !m_enabledItemList.empty();
}

void EnabledNotice::Consider(Enabling how, const UString& itemId) {
  const bool on = IsEnabled(itemId);
  if (how == Enabling::Add && !on) m_mayTurnOn.emplace_hint(m_mayTurnOn.end(), itemId);
  if (how == Enabling::Remove && on) m_mayTurnOff.emplace_hint(m_mayTurnOff.end(), itemId);
}

EnabledNotice::~EnabledNotice() {
  if (!m_scope.Close()) return;
  if (m_many) {
    Tell(Change::Kind::EnabledChanged, nullptr, nullptr);
    return;
  }
  for (auto it = m_mayTurnOn.begin(); it != m_mayTurnOn.end();)
    it = IsEnabled(*it) ? std::next(it) : m_mayTurnOn.erase(it);
  for (auto it = m_mayTurnOff.begin(); it != m_mayTurnOff.end();)
    it = IsEnabled(*it) ? m_mayTurnOff.erase(it) : std::next(it);
  m_mayTurnOn.merge(m_mayTurnOff);  // moves the nodes: allocates nothing
  if (!m_mayTurnOn.empty()) Tell(Change::Kind::EnabledChanged, nullptr, &m_mayTurnOn);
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
  ++changes::g_listenerCount;
}

void ChangeListener::RemoveListener(Function fn, void* context) noexcept {
  using changes::g_slotCount;
  using changes::g_slots;
  if (fn == nullptr) return;
  for (std::size_t i = 0; i < g_slotCount; ++i) {
    if (g_slots[i].fn != fn || g_slots[i].context != context) continue;
    g_slots[i].fn = nullptr;
    --changes::g_listenerCount;
    if (!changes::g_telling) changes::Compact();
    return;
  }
}

std::size_t ChangeListener::GetListenerCount() noexcept { return changes::g_listenerCount; }

void ChangeListener::AnnounceChange() noexcept {
  static const char announcement = 0;  // the subject of these notices
  changes::Scope scope(&announcement);
  if (scope.Close()) changes::Tell(Change::Kind::Reset, nullptr, nullptr);
}

}  // namespace KVR::SEL
