#include <varnok/SEL_ExpressionFE.h>
#include <varnok/SEL_FilterElement.h>
#include <varnok/SEL_FilterGroup.h>
#include <varnok/SEL_FilterInspector.h>
#include <varnok/SEL_FilterItem.h>
#include <varnok/SEL_ObjectClassFE.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>

#include "SEL_Core.h"
#include "SEL_Diagnostics.h"
#include "SEL_Read.h"

namespace KVR::SEL {

using detail::ElementKind;
using detail::g_core;
using detail::Read;

namespace {

// The text of a dump: its lines, each ended by a NUL (no id or display text
// holds one). On CppMemory, like every container of the library.
using DumpText = std::basic_string<char, std::char_traits<char>, Memory::SMAlloc<char>>;

void AppendNumber(DumpText& text, long long value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text.append(digits, end);
}

// Appends `value` in double quotes, with every '"' and '\\' in it written
// as \" and \\, so that the end of the quoted text can always be found.
void AppendQuoted(DumpText& text, const char* value) {
  text.push_back('"');
  for (const char* c = value; *c != '\0'; ++c) {
    if (*c == '"' || *c == '\\') text.push_back('\\');
    text.push_back(*c);
  }
  text.push_back('"');
}

// Appends "[a, b, c]" for the texts of a range of ids.
template <class Range>
void AppendIds(DumpText& text, const Range& ids) {
  text.push_back('[');
  bool first = true;
  for (const UString& id : ids) {
    if (!first) text.append(", ");
    text.append(id.utf8_str());
    first = false;
  }
  text.push_back(']');
}

void AppendClasses(DumpText& text, const ObjectClassSet& classes) {
  text.push_back('[');
  bool first = true;
  for (const int c : classes) {
    if (!first) text.append(", ");
    AppendNumber(text, c);
    first = false;
  }
  text.push_back(']');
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

// The sink is host code, which may change anything, destroy what a line
// names, or throw: the whole dump is made before its first line goes out, so
// no place in the registries is held while the sink runs.
void FilterInspector::DumpState(LineSink sink, void* context) {
  if (sink == nullptr) return;
  DumpText text;
  const auto endLine = [&text] { text.push_back('\0'); };

  text.append("elements ");
  AppendNumber(text, static_cast<long long>(g_core.registeredIds.size()));
  endLine();
  for (const UString& id : g_core.registeredIds) {
    text.append("element ").append(id.utf8_str());
    FilterElement* element = Read::FindElement(id);
    if (element == nullptr) {
      text.append(" kind=none");
    } else if (Read::KindOf(*element) == ElementKind::Group) {
      text.append(" kind=group members=");
      AppendIds(text, *static_cast<FilterGroup*>(element)->GetGroupElements());
    } else if (Read::KindOf(*element) == ElementKind::ObjectClass) {
      text.append(" kind=object-class classes=");
      AppendClasses(text, *static_cast<ObjectClassFE*>(element)->GetObjectClasses());
    } else if (Read::KindOf(*element) == ElementKind::Expression) {
      text.append(" kind=expression text=");
      AppendQuoted(text, static_cast<ExpressionFE*>(element)->GetText());
    } else {
      text.append(" kind=element");
    }
    if (element != nullptr && std::strcmp(id.utf8_str(), element->GetFilterId()) != 0) {
      text.append(" current-id=").append(element->GetFilterId());
    }
    endLine();
  }

  text.append("items ");
  AppendNumber(text, static_cast<long long>(g_core.registeredItems.size()));
  endLine();
  for (const UString& id : g_core.registeredItems) {
    text.append("item ").append(id.utf8_str());
    const FilterItem* item = Read::FindItem(id);
    if (item == nullptr) {
      text.append(" none");
      endLine();
      continue;
    }
    if (item->GetDisplayText() == nullptr) {
      text.append(" text=null");
    } else {
      text.append(" text=");
      AppendQuoted(text, item->GetDisplayText());
    }
    text.append(Read::IsEnabled(id) ? " enabled" : " disabled");
    text.append(" parents=[");
    bool firstParent = true;
    for (const FilterItem* parent : Read::Parents(*item)) {
      if (parent == nullptr) continue;  // the slot of a destroyed parent
      if (!firstParent) text.append(", ");
      text.append(parent->GetItemId());
      firstParent = false;
    }
    text.append("] children=");
    AppendIds(text, Read::Children(*item));
    text.append(" elements=");
    AppendIds(text, Read::Elements(*item));
    if (!(id == Read::ItemId(*item))) text.append(" current-id=").append(item->GetItemId());
    endLine();
  }
  for (const UString& id : g_core.enabledItems) {
    if (Read::FindItem(id) != nullptr) continue;
    text.append("enabled-unregistered ").append(id.utf8_str());
    endLine();
  }

  KVR::vector<std::pair<const UString*, const UString*>> entries;
  entries.reserve(g_core.elementItems.size());
  for (const auto& [elementId, itemId] : g_core.elementItems) entries.emplace_back(&elementId, &itemId);
  const UString::BytewiseComparator less;
  std::sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
    if (less(*a.first, *b.first)) return true;
    if (less(*b.first, *a.first)) return false;
    return less(*a.second, *b.second);
  });
  text.append("element-items ");
  AppendNumber(text, static_cast<long long>(entries.size()));
  endLine();
  for (const auto& [elementId, itemId] : entries) {
    text.append(elementId->utf8_str()).append(" -> ").append(itemId->utf8_str());
    endLine();
  }

  for (std::size_t at = 0; at < text.size();) {
    const char* line = text.c_str() + at;
    at += std::strlen(line) + 1;
    sink(line, context);
  }
}

FilterInspector::PanelState FilterInspector::GetPanelState(const char* itemId) {
  if (!detail::ItemIdGiven(itemId)) return PanelState::None;
  const auto& items = g_core.items;
  const auto root = items.find(itemId);
  if (root == items.end()) return PanelState::None;
  if (Read::Children(*root->second).empty()) {
    return Read::IsEnabled(root->first) ? PanelState::All : PanelState::None;
  }

  // Breadth first over the reached items, which are also the queue: each item
  // is reached once, so shared subtrees are walked once and cycles end.
  ReachedItems reached;
  reached.Reach(&root->first, root->second);
  bool anyEnabled = false;
  bool anyDisabled = false;
  for (std::size_t next = 0; next < reached.size(); ++next) {
    const ReachedItems::Entry current = reached[next];
    if (next != 0 && Read::Children(*current.item).empty()) {
      (Read::IsEnabled(*current.id) ? anyEnabled : anyDisabled) = true;
      if (anyEnabled && anyDisabled) return PanelState::Some;
      continue;
    }
    for (const UString& childId : Read::Children(*current.item)) {
      const auto child = items.find(childId);
      if (child != items.end()) reached.Reach(&child->first, child->second);
    }
  }
  if (anyEnabled) return PanelState::All;
  return PanelState::None;
}

namespace {

// A conflict as found, before it goes to the sink.
struct FoundConflict {
  FilterInspector::Conflict::Kind kind;
  UString itemId;
  UString elementId;
  KVR::vector<UString> otherIds;
};
using FoundConflicts = KVR::vector<FoundConflict>;

// The conflicts of the enabled id `id`, as ValidateItems judges it
// (FilterItem::ValidateParents and ValidateElements), every shared element
// included.
void FindConflicts(const UString& id, FoundConflicts& found) {
  using Kind = FilterInspector::Conflict::Kind;
  const FilterItem* item = Read::FindItem(id);
  if (item == nullptr) {
    found.push_back({Kind::NotRegistered, id, UString(), {}});
    return;
  }
  KVR::vector<UString> parents;
  for (const FilterItem* parent : Read::Parents(*item)) {
    if (parent != nullptr && Read::IsEnabled(Read::ItemId(*parent))) parents.push_back(Read::ItemId(*parent));
  }
  if (parents.size() > 1) found.push_back({Kind::Parents, id, UString(), std::move(parents)});
  const UString* own = Read::RegisteredKey(*item);
  for (const UString& elementId : Read::Elements(*item)) {
    std::size_t count = 0;
    KVR::vector<UString> others;
    const auto range = g_core.elementItems.equal_range(elementId);
    for (auto it = range.first; it != range.second; ++it) {
      if (own != nullptr && it->second == *own) {
        ++count;
      } else if (Read::IsEnabled(it->second)) {
        ++count;
        others.push_back(it->second);
      }
    }
    if (count < 2) continue;
    const UString::BytewiseComparator less;
    std::sort(others.begin(), others.end(), less);
    found.push_back({Kind::Elements, id, elementId, std::move(others)});
  }
}

// Hands the found conflicts to the sink; nothing of the registries is read
// while it runs.
void Deliver(const FoundConflicts& found, FilterInspector::ConflictSink sink, void* context) {
  KVR::vector<const char*> others;
  for (const FoundConflict& conflict : found) {
    others.clear();
    for (const UString& id : conflict.otherIds) others.push_back(id.utf8_str());
    sink({conflict.kind, conflict.itemId.utf8_str(), conflict.elementId.utf8_str(), others.data(), others.size()},
         context);
  }
}

}  // namespace

void FilterInspector::GetConflicts(ConflictSink sink, void* context) {
  if (sink == nullptr) return;
  FoundConflicts found;
  for (const UString& id : g_core.enabledItems) FindConflicts(id, found);
  Deliver(found, sink, context);
}

void FilterInspector::GetItemConflicts(const char* itemId, ConflictSink sink, void* context) {
  if (sink == nullptr || itemId == nullptr) return;
  const auto enabled = FindId(g_core.enabledItems, itemId);
  if (enabled == g_core.enabledItems.end()) return;
  FoundConflicts found;
  FindConflicts(*enabled, found);
  Deliver(found, sink, context);
}

}  // namespace KVR::SEL
