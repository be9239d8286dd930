#include <varnok/SEL_FilterList.h>

#include <varnok/SEL_FilterElement.h>
#include <varnok/SEL_FilterGroup.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "SEL_Access.h"
#include "SEL_Core.h"
#include "SEL_Diagnostics.h"

namespace KVR::SEL {

using detail::Access;
using detail::g_core;

void Access::AddId(FilterList& list, const char* id) { list.AddId(id); }
void Access::RemoveId(FilterList& list, const char* id) { list.RemoveId(id); }
void Access::Insert(FilterList& list, const UString& id) { list.Insert(id); }

std::pair<UStringSet::iterator, bool> Access::InsertAt(FilterList& list, const UString& id) {
  auto result = list.m_list.insert(id);
  if (result.second) list.Forget();
  return result;
}

void Access::EraseAt(FilterList& list, UStringSet::iterator at) noexcept {
  list.m_list.erase(at);
  list.Forget();
}

void Access::SwapIds(FilterList& a, FilterList& b) noexcept {
  a.m_list.swap(b.m_list);
  a.Forget();
  b.Forget();
}

namespace {

// Calls leaf(id) for every registered plain element that `id` leads to: the
// element itself, or, for a group, its members, expanded. Groups are told by
// the kind their constructors set, so a host's subclass of FilterGroup
// expands as a group.
template <class Leaf>
void ForEachLeaf(const char* id, Leaf&& leaf) {
  const auto& filters = g_core.filters;
  const auto found = filters.find(id);
  if (found == filters.end()) return;
  FilterGroup* group = Access::AsGroup(found->second);
  if (group == nullptr) {
    leaf(found->first);
    return;
  }
  // Depth first over the members, in ascending order. The walk keeps its
  // stack in the groups themselves, so it allocates nothing and needs no
  // recursion however deep groups nest; a group already entered in this walk
  // is not entered again.
  const std::uint64_t walk = ++g_core.listWalk;
  const auto enter = [walk](FilterGroup* entered, FilterGroup* from) {
    auto& state = Access::Walk(*entered);
    state.mark = walk;
    state.parent = from;
    state.next = Access::Members(*entered).begin();
  };
  enter(group, nullptr);
  FilterGroup* top = group;
  while (top != nullptr) {
    auto& state = Access::Walk(*top);
    if (state.next == Access::Members(*top).end()) {
      top = state.parent;
      continue;
    }
    const UString& member = *state.next++;
    const auto entry = filters.find(member);
    if (entry == filters.end()) continue;
    FilterGroup* nested = Access::AsGroup(entry->second);
    if (nested == nullptr) {
      leaf(entry->first);
    } else if (Access::Walk(*nested).mark != walk) {
      enter(nested, top);
      top = nested;
    }
  }
}
}  // namespace

FilterList::FilterList() = default;

FilterList::FilterList(const char* id) { AddFilter(id); }

FilterList::FilterList(UStringSet ids) { SetFilterList(std::move(ids)); }

FilterList::FilterList(const FilterList& other) : m_list(other.m_list) {}

// Lists have copy semantics: a list moved from keeps its ids (the symbol
// stays for hosts built against it).
// NOLINTNEXTLINE(performance-noexcept-move-constructor,performance-move-constructor-init): it copies, on purpose
FilterList::FilterList(FilterList&& other) : m_list(other.m_list) {}

FilterList::~FilterList() = default;

FilterList& FilterList::operator=(const FilterList& other) {
  if (this != &other) {
    m_list = other.m_list;
    Forget();
  }
  return *this;
}

bool FilterList::operator==(const FilterList& other) {
  return m_list.size() == other.m_list.size() && std::equal(m_list.begin(), m_list.end(), other.m_list.begin());
}

void FilterList::Insert(const UString& id) {
  // Ids mostly arrive in ascending order (another list's ids, a group's
  // members): one comparison with the last id finds the place then.
  if (m_list.empty() || UString::BytewiseComparator()(*m_list.rbegin(), id)) {
    m_list.emplace_hint(m_list.end(), id);
    Forget();
    return;
  }
  const auto at = m_list.lower_bound(id);
  if (at != m_list.end() && *at == id) return;
  m_list.emplace_hint(at, id);
  Forget();
}

void FilterList::AddId(const char* id) {
  ForEachLeaf(id, [this](const UString& leaf) { Insert(leaf); });
}

void FilterList::RemoveId(const char* id) {
  if (m_list.empty()) return;
  ForEachLeaf(id, [this](const UString& leaf) {
    const auto at = m_list.find(leaf);
    if (at == m_list.end()) return;
    m_list.erase(at);
    Forget();
  });
}

void FilterList::AddFilter(const char* id) {
  VARNOK_CHECK(id != nullptr);
  if (id != nullptr) AddId(id);
}

void FilterList::RemoveFilter(const char* id) {
  VARNOK_CHECK(id != nullptr);
  if (id != nullptr) RemoveId(id);
}

void FilterList::AppendFilterList(FilterList other) {
  for (const UString& id : other.m_list) AddId(id.utf8_str());
}

void FilterList::AppendFilterList(UStringSet ids) {
  for (const UString& id : ids) AddId(id.utf8_str());
}

void FilterList::RemoveFilterList(FilterList other) {
  for (const UString& id : other.m_list) RemoveId(id.utf8_str());
}

void FilterList::RemoveFilterList(UStringSet ids) {
  for (const UString& id : ids) RemoveId(id.utf8_str());
}

void FilterList::SetFilterList(UStringSet ids) {
  Clear();
  for (const UString& id : ids) AddId(id.utf8_str());
}

void FilterList::Clear() {
  m_list.clear();
  Forget();
}

const char* FilterList::GetAt(int index) {
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"  // index >= 0 is tested first
#endif
  VARNOK_CHECK_NONZERO(index >= 0 && index < m_list.size());
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
  const int size = GetSize();
  if (index < 0 || index >= size) return nullptr;
  // Step from whichever of the start, the last position reached and the end
  // is nearest.
  if (m_cursorIndex < 0 || index < m_cursorIndex - index) {
    m_cursor = m_list.begin();
    m_cursorIndex = 0;
  }
  if (size - index < std::abs(index - m_cursorIndex)) {
    m_cursor = m_list.end();
    m_cursorIndex = size;
  }
  std::advance(m_cursor, index - m_cursorIndex);
  m_cursorIndex = index;
  return m_cursor->utf8_str();
}

bool FilterList::HasFilter(const char* id) const {
  VARNOK_CHECK(id != nullptr);
  if (id == nullptr) return false;
  if (FindId(m_list, id) != m_list.end()) return true;
  const auto found = g_core.filters.find(id);
  if (found == g_core.filters.end()) return false;
  const FilterGroup* group = Access::AsGroup(found->second);
  if (group == nullptr) return false;
  for (const UString& member : Access::Members(*group)) {
    if (m_list.find(member) != m_list.end()) return true;
  }
  return false;
}

bool FilterList::HasAnyFilter(FilterList& other) const {
  for (const UString& id : other.m_list) {
    if (m_list.find(id) != m_list.end()) return true;
  }
  return false;
}

}  // namespace KVR::SEL
