#include <varnok/SEL_FilterItem.h>

#include <algorithm>
#include <cstddef>
#include <limits>

#include "SEL_Diagnostics.h"
#include "SEL_Registries.h"

namespace KVR::SEL {

using registries::m_elementItemMap;
using registries::m_enabledItemList;
using registries::m_itemRegistry;
using registries::m_registeredItemList;

namespace {

bool IsEnabled(const UString& itemId) { return m_enabledItemList.find(itemId) != m_enabledItemList.end(); }

// The registered item of an id (a UString or a plain id); with checking on, a
// missing entry is reported.
template <class Id>
FilterItem* LookUpItem(const Id& itemId) {
  const auto iter = m_itemRegistry.find(itemId);
  VARNOK_CHECK(iter != m_itemRegistry.end());
  return iter == m_itemRegistry.end() ? nullptr : iter->second;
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

FilterItem::FilterItem() : m_displayText(nullptr) {}

FilterItem::FilterItem(const char* itemId, const char* displayText) : m_displayText(displayText) {
  VARNOK_CHECK(itemId != nullptr);
  if (itemId == nullptr) return;
  m_itemId.assign(itemId);
  RegisterItem(itemId);
  bool enabledHere = false;
  try {
    enabledHere = m_enabledItemList.insert(UString(itemId)).second;
    RunValidationHook();
  } catch (...) {
    // The object never finishes, so its destructor will not run: undo here.
    if (enabledHere) m_enabledItemList.erase(m_itemId);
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
  for (FilterItem* parent : m_parentList) {
    if (parent != nullptr) parent->m_childLinks.erase(this);
  }
  for (const auto& [child, slot] : m_childLinks) child->DropParent(slot);
  if (m_registeredKey != nullptr) {
    UnrecordAll();
    const auto enabled = m_enabledItemList.find(*m_registeredKey);
    if (enabled != m_enabledItemList.end()) m_enabledItemList.erase(enabled);
    WithdrawRegistration();
  }
  m_displayText = nullptr;
}

void FilterItem::RegisterItem(const char* itemId) {
  if (IsItemRegistered(itemId)) {
    diag::AnnotateDuplicate(__FILE__, __LINE__, "FilterItem::RegisterItem => FilterItem Id [%s] is already registered.",
                            itemId);
    return;
  }
  auto [it, inserted] = m_itemRegistry.try_emplace(UString(itemId), this);
  try {
    m_registeredItemList.insert(UString(itemId));
  } catch (...) {
    if (inserted) m_itemRegistry.erase(it);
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
    for (const UString& elementId : m_filterList.Ids()) Unrecord(elementId);
  }
  if (m_recordedCount != 0) {
    // Entries recorded for elements that are no longer in the list (the list
    // was assigned, or the id changed): look through the whole map.
    for (auto it = m_elementItemMap.begin(); it != m_elementItemMap.end();) {
      it = it->second == id ? m_elementItemMap.erase(it) : std::next(it);
    }
    m_recordedCount = 0;
  }
}

void FilterItem::WithdrawRegistration() noexcept {
  if (m_registeredKey == nullptr) return;
  const auto listed = m_registeredItemList.find(*m_registeredKey);
  if (listed != m_registeredItemList.end()) m_registeredItemList.erase(listed);
  const auto entry = m_itemRegistry.find(*m_registeredKey);
  m_registeredKey = nullptr;
  if (entry != m_itemRegistry.end()) m_itemRegistry.erase(entry);
}

bool FilterItem::OwnsCurrentId() const noexcept { return m_registeredKey != nullptr && *m_registeredKey == m_itemId; }

void FilterItem::Record(const UString& elementId) {
  if (!OwnsCurrentId()) return;
  const auto range = m_elementItemMap.equal_range(elementId);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == m_itemId) return;
  }
  m_elementItemMap.emplace(elementId, m_itemId);
  ++m_recordedCount;
}

void FilterItem::Unrecord(const UString& elementId) noexcept {
  const auto range = m_elementItemMap.equal_range(elementId);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == *m_registeredKey) {
      m_elementItemMap.erase(it);
      --m_recordedCount;
      return;
    }
  }
}

FilterItem* FilterItem::GetRegisteredItem(const char* itemId) {
  VARNOK_CHECK(itemId != nullptr);
  return itemId == nullptr ? nullptr : LookUpItem(itemId);
}

bool FilterItem::IsItemRegistered(const char* itemId) {
  VARNOK_CHECK(itemId != nullptr);
  return itemId != nullptr && FindId(m_registeredItemList, itemId) != m_registeredItemList.end();
}

UStringSet* FilterItem::GetRegisteredItemList() { return &m_registeredItemList; }

void FilterItem::RunValidationHook() { VARNOK_CHECK(FilterItem::ValidateItems()); }

// The three enabling operations undo their change when the validation after
// it throws (it allocates report lines; an assertion handler may throw), so
// an exception leaves the enabled set as it was. A validation that merely
// fails keeps the change.
void FilterItem::AddEnabledItem(UString itemId) {
  const auto inserted = m_enabledItemList.insert(std::move(itemId));
  try {
    RunValidationHook();
  } catch (...) {
    if (inserted.second) m_enabledItemList.erase(inserted.first);
    throw;
  }
}

void FilterItem::AddEnabledItemList(UStringSet itemIds) {
  KVR::vector<UStringSet::iterator> added;
  added.reserve(itemIds.size());  // the only step that allocates
  for (auto next = itemIds.begin(); next != itemIds.end();) {
    const auto node = next++;
    if (m_enabledItemList.find(*node) != m_enabledItemList.end()) continue;
    added.push_back(m_enabledItemList.insert(itemIds.extract(node)).position);  // moves the node
  }
  try {
    RunValidationHook();
  } catch (...) {
    for (const auto at : added) m_enabledItemList.erase(at);
    throw;
  }
}

void FilterItem::RemoveEnabledItem(UString itemId) {
  const auto it = m_enabledItemList.find(itemId);
  if (it != m_enabledItemList.end()) m_enabledItemList.erase(it);
}

void FilterItem::RemoveEnabledItemList(UStringSet itemIds) {
  for (const UString& id : itemIds) {
    const auto it = m_enabledItemList.find(id);
    if (it != m_enabledItemList.end()) m_enabledItemList.erase(it);
  }
}

void FilterItem::SetEnabledItemList(UStringSet itemIds) {
  m_enabledItemList.swap(itemIds);
  try {
    RunValidationHook();
  } catch (...) {
    m_enabledItemList.swap(itemIds);
    throw;
  }
}

void FilterItem::DisableAllItems() { m_enabledItemList.clear(); }

bool FilterItem::IsItemEnabled(const char* itemId) {
  VARNOK_CHECK(itemId != nullptr);
  return itemId != nullptr && FindId(m_enabledItemList, itemId) != m_enabledItemList.end();
}

UStringSet* FilterItem::GetEnabledItemList() { return &m_enabledItemList; }

void FilterItem::AddChildItem(const char* childItemId) {
  VARNOK_CHECK(childItemId != nullptr);
  if (childItemId == nullptr) return;
  VARNOK_CHECK(!HasFilters());
  if (FindId(m_childItemList, childItemId) == m_childItemList.end()) m_childItemList.insert(UString(childItemId));
  if (FilterItem* child = LookUpItem(childItemId)) child->SetParent(this);
}

void FilterItem::SetChildItemList(UStringSet itemIds) {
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
    if (parent != nullptr && IsEnabled(parent->m_itemId)) return parent;
  }
  return nullptr;
}

void FilterItem::AddFilter(const char* elementId) {
  VARNOK_CHECK(elementId != nullptr);
  if (elementId == nullptr) return;
  VARNOK_CHECK(!HasChildren());
  const FilterList built(elementId);
  // The built list holds only ids of registered plain elements, so adding
  // them again through the registry would give the same ids.
  for (const UString& id : built.Ids()) {
    m_filterList.Insert(id);
    Record(id);
  }
}

void FilterItem::SetFilterList(FilterList& filterList) {
  FilterList fresh(filterList);
  if (OwnsCurrentId()) {
    for (const UString& id : m_filterList.Ids()) {
      if (fresh.Ids().find(id) == fresh.Ids().end()) Unrecord(id);
    }
  }
  m_filterList.m_list.swap(fresh.m_list);
  m_filterList.Forget();
  for (const UString& id : m_filterList.Ids()) Record(id);
}

FilterItem* FilterItem::GetLookupItem(const char* elementId) {
  VARNOK_CHECK(elementId != nullptr);
  if (elementId == nullptr) return nullptr;
  const auto range = m_elementItemMap.equal_range(elementId);
  for (auto it = range.first; it != range.second; ++it) {
    if (IsEnabled(it->second)) return LookUpItem(it->second);
  }
  return nullptr;
}

FilterItem* FilterItem::Create(const char* itemId, const char* displayText, const char* elementId) {
  const bool wasEnabled = itemId != nullptr && IsEnabled(itemId);
  auto* item = new FilterItem(itemId, displayText);
  try {
    item->AddFilter(elementId);
  } catch (...) {
    // The id's enabled mark goes back to what it was before the call. The
    // item's destructor cannot know it: a refused item leaves the mark it
    // set, and a registered one takes away a mark that was there before.
    // Neither step allocates: a kept mark is put back as the same node.
    UStringSet::node_type kept;
    if (wasEnabled) {
      kept = m_enabledItemList.extract(item->m_itemId);
    } else {
      m_enabledItemList.erase(item->m_itemId);
    }
    delete item;
    if (!kept.empty()) m_enabledItemList.insert(std::move(kept));
    throw;
  }
  return item;
}

bool FilterItem::ValidateItems() {
  bool result = true;
  for (const UString& id : m_enabledItemList) {
    const FilterItem* item = LookUpItem(id);
    VARNOK_CHECK(item != NULL);  // NOLINT(modernize-use-nullptr): the report names the condition as written
    if (item == nullptr) {
      diag::ReportLine("Error = ValidateItems: [%s] is not a registered filter item", id.utf8_str());
      result = false;
      continue;
    }
    if (!item->ValidateParents()) result = false;
    if (!item->ValidateElements()) result = false;
  }
  if (result) diag::ReportLine("Success = ValidateItems: No errors were found");
  return result;
}

bool FilterItem::ValidateParents() const {
  if (m_parentList.empty()) return true;
  const auto enabled = std::count_if(m_parentList.begin(), m_parentList.end(), [](const FilterItem* parent) {
    return parent != nullptr && IsEnabled(parent->m_itemId);
  });
  if (enabled <= 1) return true;
  diag::ReportLine("Error = ValidateParents: [%s] has more than 1 parent item set active", m_itemId.utf8_str());
  return false;
}

bool FilterItem::ValidateElements() const {
  for (const UString& elementId : m_filterList.Ids()) {
    int count = 0;
    const auto range = m_elementItemMap.equal_range(elementId);
    for (auto it = range.first; it != range.second; ++it) {
      if (IsEnabled(it->second)) ++count;
    }
    if (count > 1) {
      diag::ReportLine("Error = ValidateElements: [%s] has element [%s] used by another active filter item",
                       m_itemId.utf8_str(), elementId.utf8_str());
      return false;
    }
  }
  return true;
}

}  // namespace KVR::SEL
