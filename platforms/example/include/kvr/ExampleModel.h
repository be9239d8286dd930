// The example platform's controls: how a host builds the model that the
// object queries of <kvr/SystemServices.h> answer from. The library never
// calls these. They are in a namespace of their own, `example`, which the
// platform's version script lists (varnok_example.map): a control the script
// does not list stays inside the shared object, and a host that calls it
// fails to link with an undefined reference.
//
// Used from one thread at a time, and not while another thread asks the
// object queries.
#ifndef KVR_EXAMPLEMODEL_H
#define KVR_EXAMPLEMODEL_H

#include <kvr/SystemServices.h>

namespace example {

// A new class under `parent` (-1: a root); returns its number, 0, 1, 2 ...
// in order of definition. A parent that is no class yet makes a root.
KVR_PLATFORM_API int AddClass(int parent);

// A new object of class `objectClass`; its tag, 1, 2, ... in order of
// creation (tags and occurrences share one run). A number that is no class
// still makes an object (of a class no query knows).
KVR_PLATFORM_API ObjectTag AddObject(int objectClass);

// A new occurrence of `prototype`, which may be an object or an occurrence
// (0: an occurrence without a prototype). Its record carries the prototype's
// class, so the library's answer for an occurrence of an occurrence is that
// of the object at the end of the chain.
KVR_PLATFORM_API ObjectTag AddOccurrence(ObjectTag prototype);

// Forgets every class, object and occurrence; numbers and tags start again.
KVR_PLATFORM_API void Clear();

}  // namespace example

#endif  // KVR_EXAMPLEMODEL_H
