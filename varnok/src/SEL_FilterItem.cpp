#include <varnok/SEL_FilterItem.h>

#include <algorithm>
#include <cstddef>
#include <limits>

#include "SEL_Access.h"
#include "SEL_ChangeNotice.h"
#include "SEL_Core.h"
#include "SEL_Diagnostics.h"

namespace KVR::SEL {

using detail::Access;
using detail::g_core;

namespace {

// The text that reports a missing item registry entry; hosts match it.
constexpr const char* kMissingEntry = "iter != m_itemRegistry.end()";

// The registered item of an id (a UString or a plain id), as
// Access::LookUpItem describes.
template <class Id>
FilterItem* CheckedLookUp(const Id& itemId) {
  const auto iter = g_core.items.find(itemId);
  FilterItem* const item = iter == g_core.items.end() ? nullptr : iter->second;
  VARNOK_CHECK_AS(iter != g_core.items.end(), kMissingEntry);
  return item;
}

// Disables `itemId` if it is enabled. Never allocates.
void Disable(const UString& itemId) noexcept {
  const auto it = g_core.enabledItems.find(itemId);
  if (it != g_core.enabledItems.end()) g_core.enabledItems.erase(it);
}

// The ids of `itemIds` that are not enabled, copied: what an enabling
// operation adds, kept apart so that its undo finds them by key whatever the
// validation's callbacks did to the enabled set meanwhile.
KVR::vector<UString> NotEnabled(const UStringSet& itemIds) {
  KVR::vector<UString> ids;
  ids.reserve(itemIds.size());
  for (const UString& id : itemIds) {
    if (g_core.enabledItems.count(id) == 0) ids.push_back(id);
  }
  return ids;
}

// The slot value of a link made by an assignment that has not finished.
constexpr std::size_t kUnplacedLink = std::numeric_limits<std::size_t>::max();

// The parents of a sequence, without the slots of destroyed ones.
KVR::vector<FilterItem*> LiveParents(const KVR::vector<FilterItem*>& parents, std::size_t holes) {
  KVR::vector<FilterItem*> live;
  live.reserve(parents.size() - holes);
  for (FilterItem* parent : parents) {
    if (parent != nullptr) live.push_back(parent);
  }
  return live;
}

}  // namespace

FilterItem* Access::LookUpItem(const UString& itemId) { return CheckedLookUp(itemId); }
FilterItem* Access::LookUpItem(const char* itemId) { return CheckedLookUp(itemId); }

FilterItem::FilterItem() : m_displayText(nullptr) {}

FilterItem::FilterItem(const char* itemId, const char* displayText) : m_displayText(displayText) {
  // Told when the library's part is done: at the end of this constructor, or
  // by Create once the item holds its element.
  detail::ItemBirthNotice notice(this, itemId, true);
  VARNOK_CHECK(itemId != nullptr);
  if (itemId == nullptr) return;
  m_itemId.assign(itemId);
  // The caller's text is not read again: the duplicate annotation runs host
  // code, which may destroy whatever the text belonged to.
  RegisterItem(m_itemId.utf8_str());
  UString enabledId;
  bool enabledHere = false;
  try {
    enabledId = m_itemId;
    enabledHere = g_core.enabledItems.insert(enabledId).second;
    RunValidationHook();
  } catch (...) {
    // The object never finishes, so its destructor will not run: undo here.
    // The validation's callbacks may have found this item in the registry
    // and linked it to other items or recorded entries for it: those go too.
    for (FilterItem* parent : m_parentList) {
      if (parent != nullptr) parent->m_childLinks.erase(this);
    }
    for (const auto& [child, slot] : m_childLinks) child->DropParent(slot);
    if (m_recordedCount != 0) {
      for (auto it = g_core.elementItems.begin(); it != g_core.elementItems.end();) {
        it = it->second == *m_registeredKey ? g_core.elementItems.erase(it) : std::next(it);
      }
    }
    if (enabledHere) Disable(enabledId);
    WithdrawRegistration();
    throw;
  }
}

FilterItem::FilterItem(const FilterItem& other)
    : m_filterList(other.m_filterList),
      m_childItemList(other.m_childItemList),
      m_itemId(other.m_itemId),
      m_displayText(other.m_displayText),
      m_parentList(LiveParents(other.m_parentList, other.m_parentHoles)) {
  // The copy points to the same parents, so they must know it too.
  std::size_t linked = 0;
  try {
    for (; linked < m_parentList.size(); ++linked) m_parentList[linked]->m_childLinks.emplace(this, linked);
  } catch (...) {
    while (linked > 0) m_parentList[--linked]->m_childLinks.erase(this);
    throw;
  }
}

// The registration and its bookkeeping stay with the item.
// cppcheck-suppress operatorEqVarError
FilterItem& FilterItem::operator=(const FilterItem& other) {
  const detail::ItemNotice notice(*this);
  if (this == &other) return *this;
  m_filterList = other.m_filterList;
  m_childItemList = other.m_childItemList;
  m_itemId = other.m_itemId;
  m_displayText = other.m_displayText;

  // The new parents learn of this item first (undone if that fails); then the
  // former ones that are not kept forget it, and every link learns its new
  // slot, which cannot fail. An item is a parent of `other` exactly when it
  // links to `other`.
  KVR::vector<FilterItem*> parents = LiveParents(other.m_parentList, other.m_parentHoles);
  std::size_t linked = 0;
  try {
    for (; linked < parents.size(); ++linked) parents[linked]->m_childLinks.try_emplace(this, kUnplacedLink);
  } catch (...) {
    while (linked > 0) {
      auto& links = parents[--linked]->m_childLinks;
      const auto link = links.find(this);
      if (link != links.end() && link->second == kUnplacedLink) links.erase(link);
    }
    throw;
  }
  for (FilterItem* parent : m_parentList) {
    if (parent != nullptr && parent->m_childLinks.count(const_cast<FilterItem*>(&other)) == 0) {
      parent->m_childLinks.erase(this);
    }
  }
  for (std::size_t slot = 0; slot < parents.size(); ++slot) parents[slot]->m_childLinks.find(this)->second = slot;
  m_parentList.swap(parents);
  m_parentHoles = 0;
  return *this;
}

FilterItem::~FilterItem() {
  // No item keeps a pointer to this one, and no parent a link to it.
  const auto unlink = [this]() noexcept {
    for (FilterItem* parent : m_parentList) {
      if (parent != nullptr) parent->m_childLinks.erase(this);
    }
    for (const auto& [child, slot] : m_childLinks) child->DropParent(slot);
  };
  if (!detail::g_alive) {  // unloaded: the registries and the listeners are gone
    unlink();
    return;
  }
  detail::Forget(this);
  const detail::ItemDeathNotice notice(*this);
  unlink();
  if (m_registeredKey != nullptr) {
    UnrecordAll();
    const auto enabled = g_core.enabledItems.find(*m_registeredKey);
    if (enabled != g_core.enabledItems.end()) g_core.enabledItems.erase(enabled);
    WithdrawRegistration();
  }
  m_displayText = nullptr;
}

void FilterItem::RegisterItem(const char* itemId) {
  if (IsItemRegistered(itemId)) {
    detail::AnnotateDuplicate(__FILE__, __LINE__,
                              "FilterItem::RegisterItem => FilterItem Id [%s] is already registered.", itemId);
    return;
  }
  auto [it, inserted] = g_core.items.try_emplace(UString(itemId), this);
  try {
    g_core.registeredItems.insert(UString(itemId));
  } catch (...) {
    if (inserted) g_core.items.erase(it);
    throw;
  }
  if (!inserted) {
    // An entry whose id was taken out of the registered set through the live
    // pointer: it changes hands. Its former item is no longer registered, and
    // the element-item entries it made go with it: they are not this item's.
    FilterItem* former = it->second;
    former->UnrecordAll();
    former->m_registeredKey = nullptr;
    it->second = this;
  }
  m_registeredKey = &it->first;
}

void FilterItem::UnrecordAll() noexcept {
  const UString& id = *m_registeredKey;  // the id this item registered with
  if (id == m_itemId) {
    for (const UString& elementId : Access::Ids(m_filterList)) Unrecord(elementId);
  }
  if (m_recordedCount != 0) {
    // Entries recorded for elements that are no longer in the list (the list
    // was assigned, or the id changed): look through the whole map.
    for (auto it = g_core.elementItems.begin(); it != g_core.elementItems.end();) {
      it = it->second == id ? g_core.elementItems.erase(it) : std::next(it);
    }
    m_recordedCount = 0;
  }
}

void FilterItem::WithdrawRegistration() noexcept {
  if (m_registeredKey == nullptr) return;
  const auto listed = g_core.registeredItems.find(*m_registeredKey);
  if (listed != g_core.registeredItems.end()) g_core.registeredItems.erase(listed);
  const auto entry = g_core.items.find(*m_registeredKey);
  m_registeredKey = nullptr;
  if (entry != g_core.items.end()) g_core.items.erase(entry);
}

bool FilterItem::OwnsCurrentId() const noexcept { return m_registeredKey != nullptr && *m_registeredKey == m_itemId; }

void FilterItem::Record(const UString& elementId) {
  if (!OwnsCurrentId()) return;
  const auto range = g_core.elementItems.equal_range(elementId);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == m_itemId) return;
  }
  g_core.elementItems.emplace(elementId, m_itemId);
  ++m_recordedCount;
}

void FilterItem::Unrecord(const UString& elementId) noexcept {
  const auto range = g_core.elementItems.equal_range(elementId);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == *m_registeredKey) {
      g_core.elementItems.erase(it);
      --m_recordedCount;
      return;
    }
  }
}

FilterItem* FilterItem::GetRegisteredItem(const char* itemId) {
  VARNOK_CHECK(itemId != nullptr);
  return itemId == nullptr ? nullptr : Access::LookUpItem(itemId);
}

bool FilterItem::IsItemRegistered(const char* itemId) {
  VARNOK_CHECK(itemId != nullptr);
  return itemId != nullptr && FindId(g_core.registeredItems, itemId) != g_core.registeredItems.end();
}

UStringSet* FilterItem::GetRegisteredItemList() { return &g_core.registeredItems; }

void detail::ReportItemListenerThrew() noexcept {
  try {
    VARNOK_CHECK_AS(false, "listener returned normally");
  } catch (...) {  // NOLINT(bugprone-empty-catch): the handler's exception has nowhere to go either
  }
}

bool detail::ItemIdGiven(const char* itemId) {
  VARNOK_CHECK(itemId != nullptr);
  return itemId != nullptr;
}

void FilterItem::RunValidationHook() { VARNOK_CHECK(FilterItem::ValidateItems()); }

// The three enabling operations undo their change when the validation after
// it throws (it allocates report lines; the host's callbacks may throw). The
// callbacks may also have changed the enabled set, so the undo works by key
// on the set as it then stands: it takes out the ids the operation added that
// are still there and puts back those it took out that are not. A validation
// that merely fails keeps the change.
void FilterItem::AddEnabledItem(UString itemId) {
  const detail::EnabledNotice notice(detail::Enabling::Add, itemId);
  const bool added = g_core.enabledItems.insert(itemId).second;
  try {
    RunValidationHook();
  } catch (...) {
    if (added) Disable(itemId);
    throw;
  }
}

void FilterItem::AddEnabledItemList(UStringSet itemIds) {
  const detail::EnabledNotice notice(detail::Enabling::Add, itemIds);
  const KVR::vector<UString> added = NotEnabled(itemIds);  // the only step that allocates
  for (auto next = itemIds.begin(); next != itemIds.end();) {
    const auto node = next++;
    if (g_core.enabledItems.count(*node) == 0) g_core.enabledItems.insert(itemIds.extract(node));  // moves the node
  }
  try {
    RunValidationHook();
  } catch (...) {
    for (const UString& id : added) Disable(id);
    throw;
  }
}

void FilterItem::RemoveEnabledItem(UString itemId) {
  const detail::EnabledNotice notice(detail::Enabling::Remove, itemId);
  const auto it = g_core.enabledItems.find(itemId);
  if (it != g_core.enabledItems.end()) g_core.enabledItems.erase(it);
}

void FilterItem::RemoveEnabledItemList(UStringSet itemIds) {
  const detail::EnabledNotice notice(detail::Enabling::Remove, itemIds);
  for (const UString& id : itemIds) {
    const auto it = g_core.enabledItems.find(id);
    if (it != g_core.enabledItems.end()) g_core.enabledItems.erase(it);
  }
}

void FilterItem::SetEnabledItemList(UStringSet itemIds) {
  const detail::EnabledNotice notice(detail::Enabling::Set, itemIds);
  const KVR::vector<UString> added = NotEnabled(itemIds);  // the only step that allocates
  g_core.enabledItems.swap(itemIds);
  // What stays of the former set is what this takes out, kept as nodes so
  // that putting it back cannot fail.
  for (auto it = itemIds.begin(); it != itemIds.end();)
    it = g_core.enabledItems.count(*it) != 0 ? itemIds.erase(it) : std::next(it);
  try {
    RunValidationHook();
  } catch (...) {
    for (const UString& id : added) Disable(id);
    while (!itemIds.empty()) {
      auto node = itemIds.extract(itemIds.begin());
      if (g_core.enabledItems.count(node.value()) == 0) g_core.enabledItems.insert(std::move(node));
    }
    throw;
  }
}

void FilterItem::DisableAllItems() {
  const detail::EnabledNotice notice;
  g_core.enabledItems.clear();
}

bool FilterItem::IsItemEnabled(const char* itemId) {
  VARNOK_CHECK(itemId != nullptr);
  return itemId != nullptr && FindId(g_core.enabledItems, itemId) != g_core.enabledItems.end();
}

UStringSet* FilterItem::GetEnabledItemList() { return &g_core.enabledItems; }

void FilterItem::AddChildItem(const char* childItemId) {
  const detail::ItemNotice notice(*this);
  VARNOK_CHECK(childItemId != nullptr);
  if (childItemId == nullptr) return;
  // A copy first: the report below runs host code, which may destroy
  // whatever the caller's text belonged to.
  UString id(childItemId);
  VARNOK_CHECK(!HasFilters());
  const UString& childId = *m_childItemList.insert(std::move(id)).first;
  // A child that is not found is reported, and nothing is used after that.
  if (FilterItem* child = Access::LookUpItem(childId)) child->SetParent(this);
}

void FilterItem::SetChildItemList(UStringSet itemIds) {
  const detail::ItemNotice notice(*this);  // one change for all
  for (const UString& id : itemIds) AddChildItem(id.utf8_str());
}

void FilterItem::SetParent(FilterItem* parent) {
  if (parent->m_childLinks.count(this) != 0) return;  // a parent once
  m_parentList.push_back(parent);
  try {
    parent->m_childLinks.emplace(this, m_parentList.size() - 1);
  } catch (...) {
    m_parentList.pop_back();
    throw;
  }
}

void FilterItem::DropParent(std::size_t slot) noexcept {
  m_parentList[slot] = nullptr;
  if (++m_parentHoles * 2 <= m_parentList.size()) return;
  // Close up, telling each parent that stays where it now sits.
  std::size_t kept = 0;
  for (FilterItem* parent : m_parentList) {
    if (parent == nullptr) continue;
    m_parentList[kept] = parent;
    parent->m_childLinks.find(this)->second = kept;
    ++kept;
  }
  m_parentList.erase(m_parentList.begin() + static_cast<std::ptrdiff_t>(kept), m_parentList.end());
  m_parentHoles = 0;
}

const FilterItem* FilterItem::GetParent() const {
  for (const FilterItem* parent : m_parentList) {
    if (parent != nullptr && Access::IsEnabled(parent->m_itemId)) return parent;
  }
  return nullptr;
}

void FilterItem::AddFilter(const char* elementId) {
  detail::ItemNotice notice(*this);
  VARNOK_CHECK(elementId != nullptr);
  if (elementId == nullptr) return;
  const UString given(elementId);  // a copy, as in AddChildItem
  VARNOK_CHECK(!HasChildren());
  // The checks' reports may have changed the item (they are told as Reset);
  // what follows only adds elements.
  notice.ElementsOnly();
  const FilterList built(given.utf8_str());
  // The built list holds only ids of registered plain elements, so adding
  // them again through the registry would give the same ids.
  for (const UString& id : Access::Ids(built)) {
    if (Access::InsertAt(m_filterList, id).second) notice.Added(id);
    Record(id);
  }
}

void FilterItem::SetFilterList(FilterList& filterList) {
  const detail::ItemNotice notice(*this);
  FilterList fresh(filterList);
  if (OwnsCurrentId()) {
    for (const UString& id : Access::Ids(m_filterList)) {
      if (Access::Ids(fresh).find(id) == Access::Ids(fresh).end()) Unrecord(id);
    }
  }
  Access::SwapIds(m_filterList, fresh);
  for (const UString& id : Access::Ids(m_filterList)) Record(id);
}

FilterItem* FilterItem::GetLookupItem(const char* elementId) {
  VARNOK_CHECK(elementId != nullptr);
  if (elementId == nullptr) return nullptr;
  const auto range = g_core.elementItems.equal_range(elementId);
  for (auto it = range.first; it != range.second; ++it) {
    if (Access::IsEnabled(it->second)) return Access::LookUpItem(it->second);
  }
  return nullptr;
}

// The item is built in storage allocated first, so that one notice about it
// spans the construction and the element: the listeners are told one
// ItemAdded of a complete item, and may destroy it.
FilterItem* FilterItem::Create(const char* itemId, const char* displayText, const char* elementId) {
  const bool wasEnabled = itemId != nullptr && Access::IsEnabled(itemId);
  void* const storage = operator new(sizeof(FilterItem));
  detail::ItemBirthNotice notice(storage, itemId, false);
  FilterItem* item = nullptr;
  try {
    item = new (storage) FilterItem(itemId, displayText);
  } catch (...) {
    operator delete(storage);
    throw;
  }
  try {
    item->AddFilter(elementId);
  } catch (...) {
    // The id's enabled mark goes back to what it was before the call. The
    // item's destructor cannot know it: a refused item leaves the mark it
    // set, and a registered one takes away a mark that was there before.
    // Neither step allocates: a kept mark is put back as the same node.
    UStringSet::node_type kept;
    if (wasEnabled) {
      kept = g_core.enabledItems.extract(item->m_itemId);
    } else {
      g_core.enabledItems.erase(item->m_itemId);
    }
    delete item;
    if (!kept.empty()) g_core.enabledItems.insert(std::move(kept));
    throw;
  }
  // Telling is the last step: a listener may destroy the item.
  return notice.Close() ? item : nullptr;
}

// Each enabled id is checked as the sets stand when the walk gets to it; its
// report lines come after both checks. Reporting runs host code, which may
// change every set and destroy items, so the lines are made from copies and
// the walk then goes on from the next enabled id after this one, as the
// enabled set then stands. Where nothing is reported, nothing is copied.
bool FilterItem::ValidateItems() {
  bool result = true;
  for (auto at = g_core.enabledItems.begin(); at != g_core.enabledItems.end();) {
    const auto iter = g_core.items.find(*at);
    const FilterItem* const item = iter == g_core.items.end() ? nullptr : iter->second;
    const bool parentsValid = item == nullptr || item->ValidateParents();
    const UString* const shared = item == nullptr ? nullptr : item->ValidateElements();
    if (item != nullptr && parentsValid && shared == nullptr) {
      ++at;
      continue;
    }
    result = false;
    const UString id(*at);
    if (item == nullptr) {
      VARNOK_CHECK_AS(iter != g_core.items.end(), kMissingEntry);
      VARNOK_CHECK(item != NULL);  // NOLINT(modernize-use-nullptr): the report names the condition as written
      detail::ReportLine("Error = ValidateItems: [%s] is not a registered filter item", id.utf8_str());
    } else {
      const UString itemId(item->m_itemId);
      const UString elementId(shared != nullptr ? *shared : UString());
      if (!parentsValid) {
        detail::ReportLine("Error = ValidateParents: [%s] has more than 1 parent item set active", itemId.utf8_str());
      }
      if (shared != nullptr) {
        detail::ReportLine("Error = ValidateElements: [%s] has element [%s] used by another active filter item",
                           itemId.utf8_str(), elementId.utf8_str());
      }
    }
    at = g_core.enabledItems.upper_bound(id);
  }
  if (result) detail::ReportLine("Success = ValidateItems: No errors were found");
  return result;
}

bool FilterItem::ValidateParents() const {
  if (m_parentList.empty()) return true;
  const auto enabled = std::count_if(m_parentList.begin(), m_parentList.end(), [](const FilterItem* parent) {
    return parent != nullptr && Access::IsEnabled(parent->m_itemId);
  });
  return enabled <= 1;
}

const UString* FilterItem::ValidateElements() const {
  for (const UString& elementId : Access::Ids(m_filterList)) {
    int count = 0;
    const auto range = g_core.elementItems.equal_range(elementId);
    for (auto it = range.first; it != range.second; ++it) {
      // The entries under the id this item is registered with: that is the
      // enabled id being checked, no need to look it up.
      const bool own = m_registeredKey != nullptr && it->second == *m_registeredKey;
      if (own || Access::IsEnabled(it->second)) ++count;
    }
    if (count > 1) return &elementId;
  }
  return nullptr;
}

}  // namespace KVR::SEL
