// An answer of the pick check or of a pick view in plain values, so that
// answers of different sources and moments can be kept and compared.
#ifndef VARNOK_TEST_PICKANSWER_H
#define VARNOK_TEST_PICKANSWER_H

#include <varnok/SEL_FilterItem.h>
#include <varnok/SEL_PickCheck.h>
#include <varnok/SEL_PickView.h>

#include <ostream>
#include <string>

namespace varnok_test {

struct PickAnswer {
  KVR::SEL::PickCheck::Verdict verdict;
  ObjectTag tested;
  std::string item;  // "<null>" for none
  std::string element;
  bool operator==(const PickAnswer& o) const {
    return verdict == o.verdict && tested == o.tested && item == o.item && element == o.element;
  }
};

inline std::ostream& operator<<(std::ostream& out, const PickAnswer& s) {
  return out << KVR::SEL::PickCheck::VerdictName(s.verdict) << " tested=" << s.tested << " item=" << s.item
             << " element=" << s.element;
}

// An id as the answers keep it: "<null>" for none.
inline std::string AnswerText(const char* s) { return s == nullptr ? "<null>" : s; }

inline PickAnswer FromResult(const KVR::SEL::PickCheck::Result& r) {
  return {r.verdict, r.testedTag, r.item == nullptr ? "<null>" : r.item->GetItemId(), AnswerText(r.elementId)};
}

inline PickAnswer FromAnswer(const KVR::SEL::PickView::Answer& a) {
  return {a.verdict, a.testedTag, AnswerText(a.itemId), AnswerText(a.elementId)};
}

}  // namespace varnok_test

#endif  // VARNOK_TEST_PICKANSWER_H
