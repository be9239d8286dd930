#include <varnok/SEL_FilterElement.h>
#include <varnok/SEL_FilterItem.h>
#include <varnok/SEL_PickCheck.h>

#include "SEL_Core.h"
#include "SEL_Read.h"

namespace KVR::SEL {

using detail::g_core;
using detail::Read;

// Every lookup below is keyed by a UString already held by a registry or a
// list, so nothing is measured or copied and nothing reports a miss.
PickCheck::Result PickCheck::Check(ObjectTag tag) {
  ObjectTag tested = tag;
  if (OCC_is_occurrence(tested)) tested = OCC_ask_prototype_of_occ(tested);
  Result result{Verdict::NoObject, tested, nullptr, nullptr};
  if (tested == 0 || TAG_ask_pointer_of_tag(tested) == nullptr) return result;

  for (const UString& itemId : g_core.enabledItems) {
    const FilterItem* item = Read::FindItem(itemId);
    if (item == nullptr) continue;
    for (const UString& elementId : Read::Elements(*item)) {
      FilterElement* element = Read::FindElement(elementId);
      if (element == nullptr) continue;
      // The element judges the tag as given: it replaces an occurrence itself.
      if (element->IsObjectSupported(tag)) {
        result.verdict = Verdict::Accepted;
        result.item = item;
        result.elementId = elementId.utf8_str();
        return result;
      }
    }
  }

  result.verdict = Verdict::NoElement;
  for (const UString& elementId : g_core.registeredIds) {
    FilterElement* element = Read::FindElement(elementId);
    if (element == nullptr) continue;
    if (element->IsObjectSupported(tag)) {
      result.verdict = Verdict::NoEnabledItem;
      result.elementId = elementId.utf8_str();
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
