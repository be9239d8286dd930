#include <varnok/SEL_FilterItem.h>

#include <algorithm>

#include "SEL_ChangeNotice.h"
#include "SEL_Diagnostics.h"
#include "SEL_Registries.h"

namespace KVR::SEL {

using registries::m_elementItemMap;
using registries::m_enabledItemList;
using registries::m_itemRegistry;
using registries::m_registeredItemList;

namespace {

bool IsEnabled(std::string_view itemId) { return m_enabledItemList.find(itemId) != m_enabledItemList.end(); }

// The registered item of an id; with checking on, a missing entry is
// reported.
FilterItem* LookUpItem(std::string_view itemId) {
  const auto iter = m_itemRegistry.find(itemId);
  VARNOK_CHECK(iter != m_itemRegistry.end());
  return iter == m_itemRegistry.end() ? nullptr : iter->second;
}

// Removes the one occurrence of `item` from a sequence without duplicates.
void EraseOne(KVR::vector<FilterItem*>& items, const FilterItem* item) noexcept {
  const auto it = std::find(items.begin(), items.end(), item);
  if (it != items.end()) items.erase(it);
}

}  // namespace

FilterItem::FilterItem() : m_displayText(nullptr) {}

FilterItem::FilterItem(const char* itemId, const char* displayText) : m_displayText(displayText) {
  const changes::ItemBirthNotice notice(*this, itemId);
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
      m_parentList(other.m_parentList) {
  // The copy points to the same parents, so they must know it too.
  std::size_t linked = 0;
  try {
    for (; linked < m_parentList.size(); ++linked) m_parentList[linked]->m_childLinks.insert(this);
  } catch (...) {
    while (linked > 0) m_parentList[--linked]->m_childLinks.erase(this);
    throw;
  }
}

// The registration and its bookkeeping stay with the item.
// cppcheck-suppress operatorEqVarError
FilterItem& FilterItem::operator=(const FilterItem& other) {
  const changes::ItemNotice notice(*this);
  if (this == &other) return *this;
  m_filterList = other.m_filterList;
  m_childItemList = other.m_childItemList;
  m_itemId = other.m_itemId;
  m_displayText = other.m_displayText;

  // The new parents learn of this item first (undone if that fails); then the
  // former ones that are not kept forget it, which cannot fail.
  KVR::vector<FilterItem*> parents(other.m_parentList);
  const auto wasParent = [this](const FilterItem* p) {
    return std::find(m_parentList.begin(), m_parentList.end(), p) != m_parentList.end();
  };
  std::size_t linked = 0;
  try {
    for (; linked < parents.size(); ++linked) parents[linked]->m_childLinks.insert(this);
  } catch (...) {
    while (linked > 0) {
      FilterItem* parent = parents[--linked];
      if (!wasParent(parent)) parent->m_childLinks.erase(this);
    }
    throw;
  }
  for (FilterItem* parent : m_parentList) {
    if (std::find(parents.begin(), parents.end(), parent) == parents.end()) parent->m_childLinks.erase(this);
  }
  m_parentList.swap(parents);
  return *this;
}

FilterItem::~FilterItem() {
  const changes::ItemDeathNotice notice(*this);
  // No item keeps a pointer to this one, and no parent a link to it.
  for (FilterItem* parent : m_parentList) parent->m_childLinks.erase(this);
  for (FilterItem* child : m_childLinks) EraseOne(child->m_parentList, this);
  if (m_registeredKey != nullptr) {
    const UString& id = *m_registeredKey;  // the id this item registered with
    if (id == m_itemId) {
      for (const UString& elementId : m_filterList.Ids()) Unrecord(elementId);
    }
    if (m_recordedCount != 0) {
      // Entries recorded for elements that are no longer in the list (the
      // list was assigned, or the id changed): look through the whole map.
      for (auto it = m_elementItemMap.begin(); it != m_elementItemMap.end();) {
        it = it->second == id ? m_elementItemMap.erase(it) : std::next(it);
      }
      m_recordedCount = 0;
    }
    const auto enabled = m_enabledItemList.find(id);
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
  if (!inserted) {
    // An entry whose id was taken out of the registered set through the live
    // pointer: it changes hands, and its former item is no longer registered.
    it->second->m_registeredKey = nullptr;
    it->second = this;
  }
  try {
    m_registeredItemList.insert(UString(itemId));
  } catch (...) {
    m_itemRegistry.erase(it);
    throw;
  }
  m_registeredKey = &it->first;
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
  return itemId != nullptr && m_registeredItemList.find(std::string_view(itemId)) != m_registeredItemList.end();
}

UStringSet* FilterItem::GetRegisteredItemList() { return &m_registeredItemList; }

void FilterItem::RunValidationHook() { VARNOK_CHECK(FilterItem::ValidateItems()); }

// The three enabling operations undo their change when the validation after
// it throws (it allocates report lines; an assertion handler may throw), so
// an exception leaves the enabled set as it was. A validation that merely
// fails keeps the change.
void FilterItem::AddEnabledItem(UString itemId) {
  const changes::EnabledNotice notice(changes::Enabling::Add, itemId);
  const auto inserted = m_enabledItemList.insert(std::move(itemId));
  try {
    RunValidationHook();
  } catch (...) {
    if (inserted.second) m_enabledItemList.erase(inserted.first);
    throw;
  }
}

void FilterItem::AddEnabledItemList(UStringSet itemIds) {
  const changes::EnabledNotice notice(changes::Enabling::Add, itemIds);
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
  const changes::EnabledNotice notice(changes::Enabling::Remove, itemId);
  const auto it = m_enabledItemList.find(itemId);
  if (it != m_enabledItemList.end()) m_enabledItemList.erase(it);
}

void FilterItem::RemoveEnabledItemList(UStringSet itemIds) {
  const changes::EnabledNotice notice(changes::Enabling::Remove, itemIds);
  for (const UString& id : itemIds) {
    const auto it = m_enabledItemList.find(id);
    if (it != m_enabledItemList.end()) m_enabledItemList.erase(it);
  }
}

void FilterItem::SetEnabledItemList(UStringSet itemIds) {
  const changes::EnabledNotice notice(changes::Enabling::Set, itemIds);
  m_enabledItemList.swap(itemIds);
  try {
    RunValidationHook();
  } catch (...) {
    m_enabledItemList.swap(itemIds);
    throw;
  }
}

void FilterItem::DisableAllItems() { const changes::EnabledNotice notice; m_enabledItemList.clear(); }

bool FilterItem::IsItemEnabled(const char* itemId) {
  VARNOK_CHECK(itemId != nullptr);
  return itemId != nullptr && IsEnabled(itemId);
}

UStringSet* FilterItem::GetEnabledItemList() { return &m_enabledItemList; }

void FilterItem::AddChildItem(const char* childItemId) {
  const changes::ItemNotice notice(*this);
  VARNOK_CHECK(childItemId != nullptr);
  if (childItemId == nullptr) return;
  VARNOK_CHECK(!HasFilters());
  const std::string_view id(childItemId);
  const auto at = m_childItemList.lower_bound(id);
  if (at == m_childItemList.end() || at->view() != id) m_childItemList.emplace_hint(at, id);
  if (FilterItem* child = LookUpItem(id)) child->SetParent(this);
}

void FilterItem::SetChildItemList(UStringSet itemIds) {
  for (const UString& id : itemIds) AddChildItem(id.utf8_str());
}

void FilterItem::SetParent(FilterItem* parent) {
  if (std::find(m_parentList.begin(), m_parentList.end(), parent) != m_parentList.end()) return;
  m_parentList.push_back(parent);
  try {
    parent->m_childLinks.insert(this);
  } catch (...) {
    m_parentList.pop_back();
    throw;
  }
}

const FilterItem* FilterItem::GetParent() const {
  for (const FilterItem* parent : m_parentList) {
    if (IsEnabled(parent->m_itemId)) return parent;
  }
  return nullptr;
}

void FilterItem::AddFilter(const char* elementId) {
  const changes::ItemNotice notice(*this);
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
  const changes::ItemNotice notice(*this);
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
  const auto range = m_elementItemMap.equal_range(std::string_view(elementId));
  for (auto it = range.first; it != range.second; ++it) {
    if (IsEnabled(it->second)) return LookUpItem(it->second);
  }
  return nullptr;
}

FilterItem* FilterItem::Create(const char* itemId, const char* displayText, const char* elementId) {
  auto* item = new FilterItem(itemId, displayText);
  try {
    item->AddFilter(elementId);
  } catch (...) {
    delete item;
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
  const auto enabled = std::count_if(m_parentList.begin(), m_parentList.end(),
                                     [](const FilterItem* parent) { return IsEnabled(parent->m_itemId); });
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
