// PickView: the pick check compiled into a read-only view that many threads
// share, and the library's change number.
#ifndef VARNOK_SEL_PICKVIEW_H
#define VARNOK_SEL_PICKVIEW_H

#include <varnok/SEL_PickCheck.h>
#include <varnok/SEL_Types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace KVR::SEL {

class FilterElement;
class ObjectClassFE;

// The answers of PickCheck::Check for the state of the library at one
// moment, compiled so that an object costs a few platform queries and three
// small table reads however many items and elements are enabled: for a box or
// lasso selection, or a highlight that follows the cursor, over hundreds of
// thousands of objects.
//
// A view is built in one call from the current state and never changes
// afterwards. It owns copies of every id it answers with, so it keeps
// answering for the state it was built from, safely, after the items and
// elements of that state were changed or destroyed; it never hands out a
// pointer to an item. The objects themselves are read live: a tag is looked
// up through the platform when it is asked about, and the answer depends on
// the class its record then carries, as the pick check's does.
//
// Object-class elements (of exactly the class ObjectClassFE) are compiled
// away into a table from class number to answer. What a class accepts (the
// class numbers that are it or descend from it, by KVR::OM::IsSubClass,
// asked on the building thread) does not depend on the enabled set, so the
// library keeps those class answers from one build to the next: a build asks
// the class tree only about classes it has no answer for, and a rebuild after
// a change of the library costs the enabled elements and one pass over the
// table, not the class tree again (see "The class answers"). Plain elements and
// groups accept nothing and are left out. An element of any other class (a
// host's own subclass of FilterElement, FilterGroup, ObjectClassFE or
// ExpressionFE) is kept as it is: the view asks its IsObjectSupported(tag) per object, in its
// place in the order, with the tag as given. Such a view holds the element's
// address, so the element must outlive the view.
//
// Expressions (of exactly the class ExpressionFE) are resolved when the view
// is built, as ExpressionFE::IsObjectSupported would answer at that moment:
// each member id looked up, groups expanded, the expressions among the
// members inlined (one on a cycle of expressions, or ExpressionFE::kMaxChain
// or more tall, accepts nothing, as do ids that are not registered; an
// expression on a cycle accepts nothing as a step either: see "Cycles and
// chains" in SEL_ExpressionFE.h). Each expression is resolved once per
// build and its resolved form shared wherever it stands, so a build's time
// and memory grow with the expressions' text, not with the ways through
// them. The view keeps the resolved form and answers from it; it
// never reads the expression, its members or the registries again. When
// every leaf of that form is an object-class element (of exactly the class
// ObjectClassFE), the expression is compiled into the class table like an
// object-class element: and, or and not over the class answers of its
// leaves, at the cost of the table per object. Otherwise (a leaf is a host's
// element, or a host's subclass of ObjectClassFE) the view asks the
// expression per object in its place in the order: its object-class parts
// from copies of their class answers, each host leaf as a host step is asked
// (with the tag as given, as the expression passes it on), stopping at the
// first leaf that decides. A part of an expression that several others name
// (a member named twice, an expression or group reached through several
// members, the same expression at several steps) is evaluated at most once
// per object, and a host element at most once per object however many
// steps and expressions name it, so the cost of an object grows with the
// size of the resolved expressions, not with the ways through them. Such a
// view holds the host leaves' addresses, which must outlive it. Either way an object
// without a record is accepted by no expression, `!x` included: the view
// answers NoObject first. A host's subclass of ExpressionFE, as an element
// of an item or a registered one, is a host's element like any other, asked
// through its own IsObjectSupported; the inherited
// ExpressionFE::IsObjectSupported reads the live registries, so a view that
// asks one is safe from other threads only while the host's thread changes
// nothing. As a member of an expression it is inlined like every expression,
// as ExpressionFE::IsObjectSupported tells expressions by their kind.
//
// Host elements and threads: of an element derived from ObjectClassFE the
// view also copies the classes when it is built, and while the view asks
// that element, the inherited ObjectClassFE::IsObjectSupported called on it
// answers from the copy, not from the live set. So an element that keeps the
// inherited answer, or an override that combines its own test with
// ObjectClassFE::IsObjectSupported(tag) on itself, answers for the view's
// state while the host's thread goes on editing the classes; called on
// another element, the inherited answer reads that element's live classes.
// The inherited answer is safe by itself as far as the library goes; it asks
// KVR::OM::IsSubClass on the answering thread, so the platform must allow
// that from several threads while the class tree does not change (the
// compiled answers never ask it). A host's own IsObjectSupported must read
// only what is safe to read from the answering threads while the host's
// thread goes on: the element's own data that does not change while views
// answer, or data that the element guards itself, the platform's object
// queries, and IsSubClass where the platform allows concurrent calls. The
// library's live state is not: the element's own classes read in any other
// way (HasObjectClass, GetObjectClasses), another element's classes, members
// or answer, the registries, the items.
//
// Threads: a built view is immutable. Any number of threads may answer
// through the same view at the same time, also while the host's thread
// changes the library or builds other views, given host elements as the
// previous paragraph asks; the platform's object queries
// (TAG_ask_pointer_of_tag, OCC_is_occurrence, OCC_ask_prototype_of_occ) must
// then be safe to call from several threads while no object is being
// defined. Build, Current and ReleaseCurrent belong to the host's thread, as
// every other operation of the library does. The last reference to a view
// may be dropped on any thread: its storage then goes back through
// KVR::Memory::CppMemory::free on that thread, so the host's allocator must
// allow free from several threads at once, and concurrently with allocate on
// the host's thread.
//
// Memory: all of a view's storage comes from CppMemory. A build that runs
// out of memory throws std::bad_alloc, leaves no view behind and changes
// nothing in the library. Answering allocates nothing per object (beyond
// what a host's own elements do): what a call of Check or CheckBatch
// remembers of the shared parts and host elements asked per object lives on
// the answering thread's stack (1 KiB), and only a view whose expressions
// asked per object have more than about 250 such parts and calls nested
// takes one block of CppMemory for the call (four bytes each), given back
// before the call returns; then the call may throw std::bad_alloc.
//
// The change number: every operation of the library that can change a pick
// verdict advances one process-wide number once, when it completes (also
// when it fails, and before its listeners are told), so a view built before
// it or inside it (by host code it called) is stale afterwards:
// construction of an element or an item with an id, their destruction and
// assignment; a group's member edits; an object-class element's class edits;
// every enabled-set operation; an item's AddChildItem, AddFilter and
// SetFilterList. Copy construction, which registers and enables nothing, and
// every query leave it alone. Two kinds of change are not seen, and the
// host says so:
//   - writes through the live sets that GetRegisteredIdList,
//     GetRegisteredItemList, GetEnabledItemList, GetChildItemList,
//     GetGroupElements and GetObjectClasses return: then NoteLiveSetWrite (or
//     ChangeListener::AnnounceLiveSetWrite, which also tells the listeners),
//     or a view built before keeps the old answers;
//   - changes to the platform's class tree (DefineClass, AddSuperClass,
//     ResetModel, SetSubClassQuery, or whatever a host's own subclass query
//     reads): then AdvanceChangeNumber (or ChangeListener::AnnounceChange),
//     which also drops the class answers. Until then the views built later
//     answer from the old tree too, for every class they have answers of.
// Either heavier call is always right: it means "anything outside the
// library may have changed".
//
// The class answers: the library keeps, for each object class that an
// element of a built view held, one bit per class number (8 KiB a class,
// and 32 bytes that say which pages of 256 class numbers it reaches), in
// CppMemory, and at most 2,048 classes (16 MiB and 64 KiB). A build that brings more
// drops the answers used least recently (by the last build that used them)
// until 2,048 are left; when one build alone uses more, 2,048 of them are
// kept, which ones unspecified. They are dropped only by AdvanceChangeNumber
// and ChangeListener::AnnounceChange (not by ReleaseCurrent, nor by any
// operation of the library); the changes that the library makes itself, and
// the lighter calls, keep them. A build that fails keeps none of its new
// answers and leaves the others as they were. The host's thread alone reads
// and changes them, in Build and Current; answering threads never do.
//
// Stable across 1.x: every public declaration keeps its signature in every
// 1.x release; its signatures change only with the library's major version.
class VARNOK_API PickView {
  struct Key {
    explicit Key() = default;
  };

 public:
  using Verdict = PickCheck::Verdict;

  // One answer, the same as PickCheck::Check's for the view's state.
  struct Answer {
    Verdict verdict;
    // The tag actually tested: an occurrence is replaced by its prototype.
    ObjectTag testedTag;
    // Accepted: the id of the enabled item that lets the object through (the
    // item's GetItemId() when the view was built). Otherwise null.
    const char* itemId;
    // Accepted: the element id through which it passed. NoEnabledItem: the
    // first accepting registered element by id, the switch to turn on.
    // Otherwise null.
    const char* elementId;
  };
  // Both ids are the view's own text, valid while the view lives.

  // A new view of the current state. The elements and items are read once,
  // then the class table is filled from the class answers of the
  // object-class elements that matter, 64 class numbers at a time. A class
  // that has no kept answer yet is asked about first: IsSubClass for every
  // class number (0..65535). So the cost grows with the number of those
  // classes, not with the number of objects, and the class tree is asked
  // about new classes only. Throws std::bad_alloc when memory runs out.
  static std::shared_ptr<const PickView> Build();
  // The view of the current state, shared: the library keeps the view it
  // returned last and builds a new one only when that one is stale. A view
  // built while listeners are told of a construction is returned but not
  // kept, and is stale from the start. If the new build throws, the kept view stays
  // as it was and the exception reaches the caller.
  static std::shared_ptr<const PickView> Current();
  // Drops the library's own reference to the view that Current returned
  // last (a host that wants the memory back, or a test that counts blocks);
  // the next Current builds afresh. The class answers stay (see the class
  // comment; AdvanceChangeNumber gives their memory back).
  static void ReleaseCurrent() noexcept;

  // The process-wide change number; may be read from any thread.
  static std::uint64_t GetChangeNumber() noexcept;
  // Advances the change number and drops the class answers, after a change
  // that the library cannot see: anything outside the library may have
  // changed, the class tree included (see the class comment). Tells no
  // listener (ChangeListener::AnnounceChange does). On the host's thread.
  static void AdvanceChangeNumber() noexcept;
  // Advances the change number and keeps the class answers, after writes
  // through the live sets that the library's Get...List calls return; not
  // enough after a change of the class tree. Tells no listener
  // (ChangeListener::AnnounceLiveSetWrite does). On the host's thread.
  static void NoteLiveSetWrite() noexcept;
  // The number of classes whose answers the library keeps for the next
  // builds, a little over 8 KiB each: at most 2,048.
  static std::size_t GetClassAnswerCount() noexcept;

  // How AcceptedClasses answered.
  enum class ClassAnswer {
    ByClass,    // the element decides by the object's class alone: `accepts` holds its answers
    PerObject,  // a host's element decides (the element, or a leaf of its expression): ask it per object
  };
  // Which of the `count` class numbers `classes` the element registered as
  // `elementId` accepts objects of, whether an item stands for it or not:
  // accepts[i] for classes[i], as a view built from the current state would
  // answer an object of that class (the tested tag's, an occurrence's
  // prototype's) through that element. An object-class element (of exactly
  // the class ObjectClassFE) accepts its classes and the classes under them
  // (KVR::OM::IsSubClass); an expression (of exactly the class ExpressionFE)
  // is resolved as the view resolves it, groups expanded and expressions
  // inlined (one on a cycle, or ExpressionFE::kMaxChain or more tall as a
  // member, accepting nothing); a plain element or group, an unregistered id and a null id
  // accept nothing. An element of a host's own class, or an expression with
  // one among its leaves, is not answered by class: the answer is PerObject
  // and `accepts` is left as it was. Reads the live registries and asks the
  // class tree: on the host's thread. Costs the element's classes and terms
  // times `count` (each expression resolved once per call); asks no view
  // and changes nothing (its scratch comes from CppMemory; `accepts` is
  // written last, so std::bad_alloc leaves it as it was). The expression is
  // resolved into a copy first, so the class tree is asked while nothing of
  // the library is held.
  static ClassAnswer AcceptedClasses(const char* elementId, const int* classes, std::size_t count, bool* accepts);

  // The answer for the object `tag`. Allocates nothing (but see "Memory").
  Answer Check(ObjectTag tag) const;
  // The answers for `count` tags: answers[i] for tags[i]. The arrays are the
  // caller's and must not overlap. Allocates nothing (but see "Memory").
  void CheckBatch(const ObjectTag* tags, std::size_t count, Answer* answers) const;

  // The change number at which the view was built.
  std::uint64_t GetBuildChangeNumber() const noexcept { return m_changeNumber; }
  // Whether the change number has moved since the view was built.
  // A view built while listeners are told of a construction is stale from
  // the start (see ChangeListener).
  bool IsStale() const noexcept { return m_incomplete || m_changeNumber != GetChangeNumber(); }
  // Whether the view asks elements of a host's own class per object, as
  // steps or as leaves of expressions.
  bool AsksHostElements() const noexcept { return !m_hostSteps.empty(); }
  // The bytes of CppMemory the view holds, its own object included.
  std::size_t GetByteSize() const noexcept;

  // For Build only (the key is private).
  explicit PickView(Key) {}
  PickView(const PickView&) = delete;
  PickView& operator=(const PickView&) = delete;
  ~PickView();

 private:
  // The answer for the objects of some classes, and how many host steps come
  // before it in the order.
  struct Plan {
    const char* itemId;
    const char* elementId;
    std::uint32_t hostSteps;
    Verdict verdict;
  };
  // One test of an expression asked per object: a part of it answered by
  // class number from a copy of class answers, a host's element asked
  // (marked as a host step is), or a shared part of the expression called
  // (its program starts at the test `call`, and its decision comes back
  // here); then on to the test ifTrue or ifFalse, or to the decision past
  // the last test. A host element asked in several places, and every shared
  // part, has a slot of the answer's scratch that remembers its answer for
  // the object.
  struct Branch {
    const std::uint64_t* bits;          // bit k % 64 of word k / 64: class number k; null for an element
    FilterElement* element;             // null for bits and calls
    const ObjectClassFE* classElement;  // null for other elements
    const int* classesBegin;
    const int* classesEnd;
    std::uint32_t ifTrue;
    std::uint32_t ifFalse;
    std::uint32_t call;  // a call's first test
    std::uint32_t slot;  // kNone (all ones) for none
  };
  // A host's element, or an expression that asks one, asked in its place.
  // One derived from ObjectClassFE also has its classes at the build, in
  // m_hostClasses; an expression has its program's first test in
  // m_branches.
  struct HostStep {
    FilterElement* element;  // null for an expression
    const char* itemId;
    const char* elementId;
    Verdict verdict;
    const ObjectClassFE* classElement;  // null for other elements
    const int* classesBegin;
    const int* classesEnd;
    const Branch* branches;  // an expression's: m_branches; else null
    std::uint32_t entry;
    std::uint32_t slot;  // an element's slot (see Branch), or all ones
    // The words of scratch that an answer of the view needs: a slot per
    // shared part and per host element asked in several places, and one
    // per call open at once. The same in every host step.
    std::uint32_t scratch;
    std::uint32_t slotCount;  // of which the slots
  };
  // The per-object answer of Check and CheckBatch (SEL_PickView.cpp), and
  // the stages of Compile that write the tables (SEL_PickViewBuild.cpp).
  struct Evaluator;
  struct Builder;

  void Compile();

  std::uint64_t m_changeNumber = 0;
  // Built while a construction was being told.
  bool m_incomplete = false;
  // The plan of each class number, by pages of 256 class numbers: page p's
  // plans start at m_planOfClass[m_pageStart[p]]. The pages that no class
  // accepts anything of share the first, all "no element".
  std::array<std::uint32_t, 256> m_pageStart{};
  KVR::vector<std::uint32_t> m_planOfClass;
  KVR::vector<Plan> m_plans;
  KVR::vector<HostStep> m_hostSteps;
  // The classes of the host steps' and the host leaves' object-class
  // elements, ascending per element.
  KVR::vector<int> m_hostClasses;
  // The tests of the expressions asked per object, and the class answers
  // that they test, kWords words each.
  KVR::vector<Branch> m_branches;
  KVR::vector<std::uint64_t> m_leafBits;
  // Every id the answers point to, each ending in NUL.
  KVR::vector<char> m_text;
};

}  // namespace KVR::SEL

#endif  // VARNOK_SEL_PICKVIEW_H
