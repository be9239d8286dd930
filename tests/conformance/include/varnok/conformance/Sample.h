// What a platform gives the conformance suite: a small sample of its model.
//
// The suite (tests/conformance) checks the object model services a platform
// provides, each rule of the contract that the library relies on, against
// the model the platform builds in MakeSample. A platform implements that one
// function, in a source of its own that its tree links with the suite
// (varnok_add_conformance_suite), and the suite does the rest: every failure
// names the rule it found broken.
#ifndef VARNOK_CONFORMANCE_SAMPLE_H
#define VARNOK_CONFORMANCE_SAMPLE_H

#include <kvr/SystemServices.h>

#include <vector>

namespace varnok::conformance {

// A class of the platform's tree and a few of its objects (none an
// occurrence).
struct ClassSample {
  int objectClass = 0;
  std::vector<ObjectTag> objects;
};

// An occurrence and what OCC_ask_prototype_of_occ must answer for it: an
// object, another occurrence (when the platform has nested ones), or 0 for an
// occurrence without a prototype.
struct OccurrenceSample {
  ObjectTag occurrence = 0;
  ObjectTag prototype = 0;
};

// Two classes and whether the first lies strictly below the second in the
// platform's own tree.
struct ClassPair {
  int objectClass = 0;
  int superClass = 0;
  bool isSubClass = false;
};

struct Sample {
  std::vector<ClassSample> classes;           // a few tags per class
  std::vector<OccurrenceSample> occurrences;  // empty on a platform without occurrences
  std::vector<ObjectTag> unknownTags;         // tags that are no object (0 is checked anyway)
  std::vector<int> unknownClasses;            // numbers that are no class
  std::vector<ClassPair> pairs;               // the class pairs the platform knows, with the answer
};

// Builds the platform's sample model and describes it. Called once, before
// any check; the model must stay unchanged while the suite runs.
Sample MakeSample();

}  // namespace varnok::conformance

#endif  // VARNOK_CONFORMANCE_SAMPLE_H
