#include <varnok/SEL_FilterElement.h>
#include <varnok/SEL_FilterItem.h>
#include <varnok/SEL_PickCheck.h>

#include "SEL_Core.h"
#include "SEL_ExpressionAnswer.h"
#include "SEL_Read.h"

namespace KVR::SEL {

using detail::g_core;
using detail::Read;

namespace {

// The first id of `ids` after `after` (from the start for null) that names
// an entry of `registry`, or null; `id` is left at it. Every key is a
// UString already held by a registry or a set, so nothing is measured or
// copied and nothing reports a miss.
template <class Registry>
typename Registry::value_type* NextEntry(const UStringSet& ids, const UString* after, Registry& registry) {
  auto id = after != nullptr ? ids.upper_bound(*after) : ids.begin();
  for (; id != ids.end(); ++id) {
    const auto entry = registry.find(*id);
    if (entry != registry.end()) return &*entry;
  }
  return nullptr;
}

// The answer when host code changed the library in the middle of the check:
// nothing read before is trusted, so no element accepts.
PickCheck::Result Ended(ObjectTag tested) { return {PickCheck::Verdict::NoElement, tested, nullptr, nullptr}; }

// The first element of the enabled items that accepts, into `result`; false
// when none does. Elements answer through `answers`, which may run host
// code: across it the walk keeps its places as registry keys (the item's
// and the element's), never as iterators into the live sets, and an
// acceptance counts only while the item is still enabled and still holds the
// element's id afterwards.
bool AcceptedByAnItem(detail::ExpressionAnswer& answers, PickCheck::Result& result) {
  const UStringSet& enabled = g_core.enabledItems;
  for (const auto* item = NextEntry(enabled, nullptr, g_core.items); item != nullptr;
       item = NextEntry(enabled, &item->first, g_core.items)) {
    const UStringSet& elements = Read::Elements(*item->second);
    for (const auto* element = NextEntry(elements, nullptr, g_core.filters); element != nullptr;
         element = NextEntry(elements, &element->first, g_core.filters)) {
      // The element judges the tag as given: it replaces an occurrence itself.
      const bool accepts = answers.Ask(*element->second);
      if (answers.Changed()) return false;
      if (!accepts) continue;
      if (enabled.find(item->first) == enabled.end()) break;
      const auto held = elements.find(element->first);
      if (held == elements.end()) continue;
      result.verdict = PickCheck::Verdict::Accepted;
      result.item = item->second;
      result.elementId = held->utf8_str();
      return true;
    }
  }
  return false;
}

}  // namespace

PickCheck::Result PickCheck::Check(ObjectTag tag) {
  ObjectTag tested = tag;
  if (OCC_is_occurrence(tested)) tested = OCC_ask_prototype_of_occ(tested);
  Result result{Verdict::NoObject, tested, nullptr, nullptr};
  if (tested == 0 || TAG_ask_pointer_of_tag(tested) == nullptr) return result;

  // One answer for the whole check: each element, and each expression and
  // host element inside the expressions, is asked once.
  detail::ExpressionAnswer answers(tag);
  if (AcceptedByAnItem(answers, result)) return result;
  if (answers.Changed()) return Ended(tested);

  result.verdict = Verdict::NoElement;
  const UStringSet& registered = g_core.registeredIds;
  for (const auto* element = NextEntry(registered, nullptr, g_core.filters); element != nullptr;
       element = NextEntry(registered, &element->first, g_core.filters)) {
    const bool accepts = answers.Ask(*element->second);
    if (answers.Changed()) return Ended(tested);
    if (accepts) {
      result.verdict = Verdict::NoEnabledItem;
      result.elementId = element->first.utf8_str();
      break;
    }
  }
  return result;
}

const char* PickCheck::VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::Accepted:
      return "accepted";
    case Verdict::NoObject:
      return "no object";
    case Verdict::NoElement:
      return "no element";
    case Verdict::NoEnabledItem:
      return "no enabled item";
  }
  return "unknown verdict";
}

}  // namespace KVR::SEL
