// FilterElement: the base of every filter element, and the filter registry.
#ifndef VARNOK_SEL_FILTERELEMENT_H
#define VARNOK_SEL_FILTERELEMENT_H

#include <varnok/SEL_Types.h>

namespace KVR::SEL {

class FilterElement;

namespace detail {
// What an element is, set by the library's constructors: a FilterElement, a
// FilterGroup, an ObjectClassFE or an ExpressionFE (a host's subclass has the
// kind of the library class it derives from).
enum class ElementKind : unsigned char { Element, Group, ObjectClass, Expression };
// The kind that the library's subclasses' constructors hand to
// FilterElement's; only the library can make one.
class KindPass {
  constexpr explicit KindPass(ElementKind kind) noexcept : m_kind(kind) {}
  ElementKind m_kind;
  friend struct Access;
  friend class KVR::SEL::FilterElement;
};
}  // namespace detail

// A named thing, identified by a string id, that can be asked whether it
// accepts an object of the host's model. The base accepts nothing; FilterGroup
// and ObjectClassFE derive from it.
//
// An element constructed with an id enters the process-wide filter registry
// under that id, unless an element is registered under it already; it leaves
// the registry when it is destroyed. The registry holds addresses only: the
// host creates and destroys every element. Use from one thread at a time.
//
// A null id never crashes: it names nothing (not even the empty id). Queries
// given one answer null or false, and with checking on the misuse is reported
// as an assertion.
//
// Running out of memory (std::bad_alloc from CppMemory) leaves the registry
// consistent. Constructors, copy and assignment give the strong guarantee
// (a failed construction leaves the registry as it was); destructors never
// allocate and never throw.
//
// The duplicate annotation and the null-id reports run host code, which may
// call the library: see "Callbacks and re-entrancy" in SEL_Types.h.
//
// Copy semantics traps: a copy carries the id, never the registration, and
// destruction unregisters by id; see "Copy semantics traps" in SEL_Types.h.
//
// Stable across 1.x: every public and protected declaration here keeps the
// signature that hosts compile against, the odd ones included: the non-const
// virtual IsObjectSupported and IsRepresentedInPart, and GetRegisteredIdList
// handing out the live set by pointer.
//
// Destruction after unload: an element destroyed after the library's
// registries are gone (a static of a host library that is finalised after
// this one) touches no registry and simply goes. Nothing else may be called
// on the library then.
class VARNOK_API FilterElement {
 public:
  VARNOK_CLASS_ALLOCATION

  // Copies the id only; the copy is not registered.
  FilterElement(const FilterElement& other);

  // Copies the id text only; which element the registry holds for either id
  // does not change, and this element keeps its registration.
  FilterElement& operator=(const FilterElement& other);

  // False for every object; subclasses decide.
  virtual bool IsObjectSupported(ObjectTag tag);
  // False for every object; subclasses decide.
  virtual bool IsRepresentedInPart(ObjectTag tag);

  // Removes the registry entry and the registered id under the element's
  // current id, whichever element the entry points to (so destroying a copy
  // or a refused duplicate unregisters the id). An element whose id was
  // changed by assignment while it was registered also withdraws the entry
  // under the id it registered with. Never allocates.
  virtual ~FilterElement();

  // The element's id; valid while the element lives with its id unchanged.
  const char* GetFilterId() const { return m_filterId.utf8_str(); }

  // The element registered under `id`, or null (also for a null id).
  static FilterElement* GetRegisteredFilter(const char* id);
  // The live set of registered ids, ascending in byte order; the same object
  // on every call, changed by every registration and destruction.
  static UStringSet* GetRegisteredIdList();
  // Whether `id` is registered; false for a null id.
  static bool IsFilterRegistered(const char* id);

 protected:
  // The id "" and nothing registered.
  FilterElement();
  // Takes `id` and registers this element under it unless the id is
  // registered already: then this element stays unregistered, and with
  // checking on (and an interface that asks for it) the duplicate is
  // annotated. A null id gives the empty id and registers nothing.
  // If registering runs out of memory nothing is left registered.
  explicit FilterElement(const char* id);
  // For the library's own subclasses only (a host cannot make the pass): as
  // FilterElement(id), already of the pass's kind, and without telling the
  // listeners; the subclass's constructor tells once it is done.
  FilterElement(const char* id, detail::KindPass pass);

 private:
  friend struct detail::Access;
  friend struct detail::Read;

  void RegisterFilter(UString id);

  UString m_filterId;
  // The key of the registry entry that points to this element, or null when
  // none does.
  const UString* m_registeredKey = nullptr;
  detail::ElementKind m_kind = detail::ElementKind::Element;
};

}  // namespace KVR::SEL

#endif  // VARNOK_SEL_FILTERELEMENT_H
