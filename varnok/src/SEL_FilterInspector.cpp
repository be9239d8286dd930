#include <varnok/SEL_FilterElement.h>
#include <varnok/SEL_FilterGroup.h>
#include <varnok/SEL_FilterInspector.h>
#include <varnok/SEL_FilterItem.h>
#include <varnok/SEL_ObjectClassFE.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "SEL_Diagnostics.h"
#include "SEL_Registries.h"

namespace KVR::SEL {

using registries::m_elementItemMap;
using registries::m_enabledItemList;
using registries::m_filterRegistry;
using registries::m_itemRegistry;
using registries::m_registeredIdList;
using registries::m_registeredItemList;

namespace {

bool IsEnabled(const UString& itemId) { return m_enabledItemList.find(itemId) != m_enabledItemList.end(); }

// Appends "[a, b, c]" for the texts of a range of ids.
template <class Range>
void AppendIds(std::string& line, const Range& ids) {
  line.push_back('[');
  bool first = true;
  for (const UString& id : ids) {
    if (!first) line.append(", ");
    line.append(id.utf8_str());
    first = false;
  }
  line.push_back(']');
}

void AppendClasses(std::string& line, const ObjectClassSet& classes) {
  line.push_back('[');
  bool first = true;
  for (const int c : classes) {
    if (!first) line.append(", ");
    line.append(std::to_string(c));
    first = false;
  }
  line.push_back(']');
}

// The items reached from one item, in the order they were reached, each once.
// The first few dozen are held in place; beyond that the sequence and its
// membership test move to CppMemory.
class ReachedItems {
 public:
  struct Entry {
    const UString* id;  // the registry key the item was found under
    const FilterItem* item;
  };

  // Appends the item unless it was reached already; true when appended.
  bool Reach(const UString* id, const FilterItem* item) {
    if (m_count <= kInline) {
      for (std::size_t i = 0; i < m_count; ++i) {
        if (m_inline[i].item == item) return false;
      }
      if (m_count < kInline) {
        m_inline[m_count++] = {id, item};
        return true;
      }
      for (const Entry& e : m_inline) m_members.insert(e.item);
    }
    if (!m_members.insert(item).second) return false;
    m_overflow.push_back({id, item});
    ++m_count;
    return true;
  }

  std::size_t size() const { return m_count; }
  const Entry& operator[](std::size_t i) const { return i < kInline ? m_inline[i] : m_overflow[i - kInline]; }

 private:
  static constexpr std::size_t kInline = 48;

  Entry m_inline[kInline] = {};
  std::size_t m_count = 0;
  KVR::vector<Entry> m_overflow;
  std::unordered_set<const FilterItem*, std::hash<const FilterItem*>, std::equal_to<const FilterItem*>,
                     Memory::SMAlloc<const FilterItem*>>
      m_members;
};

}  // namespace

void FilterInspector::DumpState(LineSink sink, void* context) {
  if (sink == nullptr) return;
  std::string line;
  const auto emit = [&] {
    sink(line.c_str(), context);
    line.clear();
  };

  line.append("elements ").append(std::to_string(m_registeredIdList.size()));
  emit();
  for (const UString& id : m_registeredIdList) {
    line.append("element ").append(id.utf8_str());
    const auto entry = m_filterRegistry.find(id);
    FilterElement* element = entry == m_filterRegistry.end() ? nullptr : entry->second;
    if (element == nullptr) {
      line.append(" kind=none");
    } else if (auto* group = dynamic_cast<FilterGroup*>(element)) {
      line.append(" kind=group members=");
      AppendIds(line, *group->GetGroupElements());
    } else if (auto* classes = dynamic_cast<ObjectClassFE*>(element)) {
      line.append(" kind=object-class classes=");
      AppendClasses(line, *classes->GetObjectClasses());
    } else {
      line.append(" kind=element");
    }
    if (element != nullptr && std::strcmp(id.utf8_str(), element->GetFilterId()) != 0) {
      line.append(" current-id=").append(element->GetFilterId());
    }
    emit();
  }

  line.append("items ").append(std::to_string(m_registeredItemList.size()));
  emit();
  for (const UString& id : m_registeredItemList) {
    line.append("item ").append(id.utf8_str());
    const auto entry = m_itemRegistry.find(id);
    const FilterItem* item = entry == m_itemRegistry.end() ? nullptr : entry->second;
    if (item == nullptr) {
      line.append(" none");
      emit();
      continue;
    }
    if (item->m_displayText == nullptr) {
      line.append(" text=null");
    } else {
      line.append(" text=\"").append(item->m_displayText).push_back('"');
    }
    line.append(IsEnabled(id) ? " enabled" : " disabled");
    line.append(" parents=[");
    bool firstParent = true;
    for (const FilterItem* parent : item->m_parentList) {
      if (parent == nullptr) continue;  // the slot of a destroyed parent
      if (!firstParent) line.append(", ");
      line.append(parent->m_itemId.utf8_str());
      firstParent = false;
    }
    line.append("] children=");
    AppendIds(line, item->m_childItemList);
    line.append(" elements=");
    AppendIds(line, item->m_filterList.Ids());
    if (!(id == item->m_itemId)) line.append(" current-id=").append(item->m_itemId.utf8_str());
    emit();
  }
  for (const UString& id : m_enabledItemList) {
    if (m_itemRegistry.find(id) != m_itemRegistry.end()) continue;
    line.append("enabled-unregistered ").append(id.utf8_str());
    emit();
  }

  std::vector<std::pair<const UString*, const UString*>> entries;
  entries.reserve(m_elementItemMap.size());
  for (const auto& [elementId, itemId] : m_elementItemMap) entries.emplace_back(&elementId, &itemId);
  const UString::BytewiseComparator less;
  std::sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
    if (less(*a.first, *b.first)) return true;
    if (less(*b.first, *a.first)) return false;
    return less(*a.second, *b.second);
  });
  line.append("element-items ").append(std::to_string(entries.size()));
  emit();
  for (const auto& [elementId, itemId] : entries) {
    line.append(elementId->utf8_str()).append(" -> ").append(itemId->utf8_str());
    emit();
  }
}

FilterInspector::PanelState FilterInspector::GetPanelState(const char* itemId) {
  VARNOK_CHECK(itemId != nullptr);
  if (itemId == nullptr) return PanelState::None;
  const auto root = m_itemRegistry.find(itemId);
  if (root == m_itemRegistry.end()) return PanelState::None;
  if (root->second->m_childItemList.empty()) return IsEnabled(root->first) ? PanelState::All : PanelState::None;

  // Breadth first over the reached items, which are also the queue: each item
  // is reached once, so shared subtrees are walked once and cycles end.
  ReachedItems reached;
  reached.Reach(&root->first, root->second);
  bool anyEnabled = false;
  bool anyDisabled = false;
  for (std::size_t next = 0; next < reached.size(); ++next) {
    const ReachedItems::Entry current = reached[next];
    if (next != 0 && current.item->m_childItemList.empty()) {
      (IsEnabled(*current.id) ? anyEnabled : anyDisabled) = true;
      if (anyEnabled && anyDisabled) return PanelState::Some;
      continue;
    }
    for (const UString& childId : current.item->m_childItemList) {
      const auto child = m_itemRegistry.find(childId);
      if (child != m_itemRegistry.end()) reached.Reach(&child->first, child->second);
    }
  }
  if (anyEnabled) return PanelState::All;
  return PanelState::None;
}

}  // namespace KVR::SEL
