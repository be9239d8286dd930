// PickTest: whether the enabled items let an object through, and why.
#ifndef VARNOK_SEL_PICKTEST_H
#define VARNOK_SEL_PICKTEST_H

#include <varnok/SEL_Types.h>

namespace KVR::SEL {

class FilterItem;

// The question a host asks for every object under the cursor: is there an
// enabled item one of whose elements accepts the object, and if not, why not.
// Use from one thread at a time.
class VARNOK_API PickTest {
 public:
  enum class Verdict {
    Accepted,       // an enabled item's element accepts the object
    NoObject,       // the tag is 0, an occurrence without prototype, or has no object record
    NoElement,      // no registered element accepts the object
    NoEnabledItem,  // registered elements accept it, but no enabled item stands for one
  };

  struct Result {
    Verdict verdict;
    // The tag actually tested: an occurrence is replaced by its prototype.
    ObjectTag testedTag;
    // Accepted: the enabled item that lets the object through; else null.
    const FilterItem* item;
    // Accepted: the element id through which it passed. NoEnabledItem: the
    // first accepting registered element by id, the switch to turn on.
    // Otherwise null. Valid while that item or element lives unchanged.
    const char* elementId;
  };

  // Tests the object `tag` against the enabled items: the enabled items in
  // ascending id order, each one's element ids by list position, asking each
  // registered element IsObjectSupported; the first acceptance is the answer,
  // so the result is deterministic when several items would accept. Changes
  // nothing, validates nothing, reports nothing, allocates nothing.
  static Result TestPick(ObjectTag tag);

  // "accepted", "no object", "no element" or "no enabled item".
  static const char* VerdictName(Verdict verdict);
};

}  // namespace KVR::SEL

#endif  // VARNOK_SEL_PICKTEST_H
