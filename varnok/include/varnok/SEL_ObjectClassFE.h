// ObjectClassFE: a filter element defined by object classes, the class
// registry, and the represented-in-part cache hooks.
#ifndef VARNOK_SEL_OBJECTCLASSFE_H
#define VARNOK_SEL_OBJECTCLASSFE_H

#include <varnok/SEL_FilterElement.h>
#include <varnok/SEL_FilterList.h>
#include <varnok/SEL_Types.h>

namespace KVR::SEL {

// A filter element that accepts objects of its classes and of their
// subclasses; an occurrence is judged by its prototype.
//
// The library-wide class registry leads from a class number to a FilterList of
// the ids of the elements that declared that class. Adding a class to an
// element enters the element's id into that class's list (through
// FilterList::AddFilter, so only while an element is registered under the id,
// and a group registered under it brings its members); removing the class,
// clearing the classes and destruction take it out again. An entry, once
// made, stays until unload, also when its list is empty. Copying, assignment,
// the emptying step of SetObjectClassList and changes through
// GetObjectClasses() leave the registry alone. Use from one thread at a time.
//
// Stable across 1.x: every public and protected declaration keeps its
// signature, the odd ones included: class sets and vectors taken by value,
// the non-const HasObjectClass (one of them taking a non-const set), the
// virtual GetObjectClasses handing out the live set, and the implicit
// constructor from an id.
//
// Out of memory: the constructors (a failed one leaves the class registry as
// it was, also when its id is refused as a duplicate: what the registered
// element or group had in the lists stays), the copy constructor,
// RemoveObjectClass, ClearObjectClassList, RegisterClearRepInPartCacheFn and
// the queries give the strong guarantee; AddObjectClass (the class may stay
// in the set without its list entry), AddObjectClassList, SetObjectClassList,
// assignment and ConvertObjectClass give the basic one. The destructor never
// allocates.
class VARNOK_API ObjectClassFE : public FilterElement {
 public:
  // Registers the element under `id` (see FilterElement); no classes.
  // Implicit, so `element = "X"` assigns a temporary element, whose
  // destruction unregisters "X" (see the copy semantics traps in
  // SEL_FilterElement.h).
  ObjectClassFE(const char* id);  // NOLINT(google-explicit-constructor)
  // As ObjectClassFE(id), then AddObjectClass(objectClass).
  ObjectClassFE(const char* id, int objectClass);
  // As ObjectClassFE(id), then AddObjectClass for each class, ascending.
  ObjectClassFE(const char* id, ObjectClassSet objectClasses);
  // Copies the id (not registered) and the classes; registers no class.
  ObjectClassFE(const ObjectClassFE& other);
  // Copies the id text and, unless `other` is this element, the classes.
  // The registry is not touched: the former classes keep the former id.
  ObjectClassFE& operator=(const ObjectClassFE& other);

  // Whether the object `tag` is of one of the element's classes or of a
  // subclass of one. An occurrence is replaced by its prototype first (this is
  // asked for every tag, 0 included); then 0, or a tag without an object
  // record, is not supported. The classes are tried in ascending order:
  // equality first, and KVR::OM::IsSubClass only for a class that differs;
  // the first true answer ends the walk. Allocates nothing.
  //
  // While a PickView asks this element (a host's subclass, per object and
  // maybe on another thread), the classes walked are the view's copy from its
  // build, not the live set, also when a host's override calls this on
  // itself; called on another element, this reads that element's live set.
  // So the inherited answer is safe from the view's threads while the host's
  // thread edits the classes. An override must read only what is safe to
  // read from those threads: see "Host elements and threads" in
  // SEL_PickView.h.
  bool IsObjectSupported(ObjectTag tag) override;
  // True for every tag: object-class elements are represented in the part.
  bool IsRepresentedInPart(ObjectTag tag) override;
  // ClearObjectClassList(), then the element leaves the filter registry.
  ~ObjectClassFE() override;
  // The element's own live class set; never null, never a copy.
  virtual ObjectClassSet* GetObjectClasses() { return &m_objectClasses; }

  // Inserts the class and enters the element's id into its list (also when
  // the class was held already).
  void AddObjectClass(int objectClass);
  // AddObjectClass for each class, ascending.
  void AddObjectClassList(ObjectClassSet objectClasses);
  // AddObjectClass for each class in vector order; repeats change nothing.
  void AddObjectClassList(KVR::vector<int> objectClasses);
  // Takes the element's id out of the class's list (also when the element
  // does not hold the class), then erases the class from the set.
  void RemoveObjectClass(int objectClass);
  // Takes the id out of the list of every class held, then empties the set.
  void ClearObjectClassList();
  // Empties the set without touching the registry (the dropped classes'
  // lists keep the id), then AddObjectClassList(objectClasses).
  void SetObjectClassList(ObjectClassSet objectClasses);

  // Whether the element holds the class. Allocates nothing.
  bool HasObjectClass(int objectClass);
  // Whether the element holds any class of the set (false for an empty set);
  // stops at the first hit. Allocates nothing.
  bool HasObjectClass(ObjectClassSet& objectClasses);

  // Adds to `list` the ids that the class registry holds for the class, as
  // AppendFilterList does (so only ids registered now reach it). A class
  // without an entry adds nothing.
  static void ConvertObjectClass(int objectClass, FilterList& list);
  // The previous for each class of the set: the union of their lists.
  static void ConvertObjectClass(ObjectClassSet objectClasses, FilterList& list);

  // Adds `fn` to the cache-clearing functions (once; a null pointer is
  // refused). The set only grows.
  static void RegisterClearRepInPartCacheFn(void (*fn)());
  // Calls every cache-clearing function once, in ascending order of address.
  // After each call the run goes on with the next higher address in the set
  // as it then stands, so a function registered during the run above the
  // running one is called in the same run. A function that throws ends the
  // run and the exception reaches the caller. The functions are host code
  // and may call the library, this function too (see "Callbacks and
  // re-entrancy" in SEL_Types.h).
  static void ClearAllRepresentedPartCache();

 protected:
  // The empty id, not registered; no classes.
  ObjectClassFE();

  // Enters the element's id into the class's list, creating the entry.
  void RegisterObjectClass(int objectClass) const;
  // Takes the element's id out of the class's list; the entry stays.
  void UnregisterObjectClass(int objectClass) const;

 private:
  // The classes of a constructor, added in order; a failure leaves the class
  // registry as it was before and detaches the element.
  template <class Classes>
  void AddClassesOrUndo(Classes first, Classes last);
  // ClearObjectClassList without a notice, for the destructor.
  void UnregisterAll();

  ObjectClassSet m_objectClasses;
};

}  // namespace KVR::SEL

#endif  // VARNOK_SEL_OBJECTCLASSFE_H
