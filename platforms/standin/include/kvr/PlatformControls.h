// The stand-in platform's own extras, and the controls with which a host or a
// test sets up the world the library runs in: those of the shared services
// (<kvr/ServiceControls.h>: the UI interface, the assertion handler, counters
// of the calls made into the platform) and the stand-in's object model. The
// library itself uses none of this; it includes <kvr/SystemServices.h> only.
#ifndef KVR_PLATFORMCONTROLS_H
#define KVR_PLATFORMCONTROLS_H

#include <kvr/ServiceControls.h>
#include <kvr/SystemServices.h>

#include <functional>

namespace KVR {

namespace OM {

// Defines `objectClass` (0..65535) under `superClass` (-1: a root class).
// Defining a class again moves it under the new superclass, which becomes its
// only one; a superclass not yet defined is defined as a root. A definition
// that would make a class its own ancestor is ignored. A definition usually
// takes constant time (a moved class: time in proportion to the classes below
// it); now and then it renews the whole index, in time linear in the number
// of defined classes (and of further-ancestor pairs).
KVR_PLATFORM_API void DefineClass(int objectClass, int superClass);

// Gives `objectClass` (0..65535) `superClass` as a further superclass, beside
// those it has: a class may descend from several (a diamond is allowed).
// An undefined `objectClass` is defined under `superClass` as by
// DefineClass; an undefined `superClass` is defined as a root. Returns false
// and changes nothing when a class is out of range, `superClass` is one of
// the class's superclasses already, or the link would make a class its own
// ancestor. DefineClass on the class later replaces all its superclasses.
// The ancestors a class has only through a further superclass take memory
// for each (class, ancestor) pair.
KVR_PLATFORM_API bool AddSuperClass(int objectClass, int superClass);

using SubClassQuery = std::function<bool(int objectClass, int superClass)>;
// Installs `q` to answer IsSubClass; an empty query restores the class tree.
// Returns the previous query.
KVR_PLATFORM_API SubClassQuery SetSubClassQuery(SubClassQuery q);

// Forgets every class, object and occurrence; tags start again from 1.
KVR_PLATFORM_API void ResetModel();

}  // namespace OM
}  // namespace KVR

// A new object of class `objectClass` (0..65535; other values are cut to 16
// bits); never 0.
KVR_PLATFORM_API ObjectTag TAG_create_object(int objectClass);
// A new occurrence of `prototype` (0: an occurrence without a prototype). Its
// record carries the prototype's class, or 0 without one.
KVR_PLATFORM_API ObjectTag OCC_create_occurrence(ObjectTag prototype);

#endif  // KVR_PLATFORMCONTROLS_H
