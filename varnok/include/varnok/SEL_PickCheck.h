// PickCheck: whether the enabled items let an object through, and why.
#ifndef VARNOK_SEL_PICKCHECK_H
#define VARNOK_SEL_PICKCHECK_H

#include <varnok/SEL_Types.h>

namespace KVR::SEL {

class FilterItem;

// The question a host asks for every object under the cursor: is there an
// enabled item one of whose elements accepts the object, and if not, why not.
// Use from one thread at a time.
//
// Stable across 1.x: every public declaration keeps its signature in every
// 1.x release; its signatures change only with the library's major version.
class VARNOK_API PickCheck {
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
    // Accepted: the element id through which it passed, the item's own text,
    // valid while the item's elements do not change. NoEnabledItem: the
    // first accepting registered element by id, the switch to turn on, valid
    // while that id stays registered. Otherwise null.
    const char* elementId;
  };

  // Tests the object `tag` against the enabled items: the enabled ids in
  // ascending order that name a registered item, each item's element ids by
  // list position, asking each registered element IsObjectSupported(tag);
  // the first acceptance is the answer, so the result is deterministic when
  // several items would accept. Without one, the registered elements are
  // asked in ascending id order for NoEnabledItem. The tested tag decides
  // NoObject before any element is asked. An expression (ExpressionFE) is
  // the element the result names, never one of its members.
  //
  // One check asks each element of a host's own class at most once, and
  // evaluates each expression (of exactly the class ExpressionFE) and the
  // members inside it at most once, whether it is met at an item, as a
  // registered element or inside another expression (see ExpressionFE).
  // Changes nothing, validates nothing, reports nothing and allocates
  // nothing beyond what the elements' IsObjectSupported do, until more than
  // 16 elements of hosts' own classes and expressions are asked in one check.
  //
  // An element must not change the library while it is asked (see
  // "Callbacks and re-entrancy" in SEL_Types.h). One that does all the same
  // is survived: the check holds no place in a live set across an element's
  // answer. A change that opens a notice (destroying or disabling an item,
  // say) ends the check as NoElement, with no item and no element, as an
  // expression's answer ends as false; a write through a live set
  // (GetEnabledItemList, GetRegisteredIdList), which opens none, is seen as
  // it was left: an acceptance counts only while the item is still enabled
  // and still holds the element's id, and the walk goes on after the item
  // and the element it was at, in the sets as they then stand.
  static Result Check(ObjectTag tag);

  // "accepted", "no object", "no element" or "no enabled item".
  static const char* VerdictName(Verdict verdict);
};

}  // namespace KVR::SEL

#endif  // VARNOK_SEL_PICKCHECK_H
