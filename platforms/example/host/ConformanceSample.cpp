// The example platform's sample for the conformance suite: a tree three
// deep, two objects per class, and occurrences of an object, of an
// occurrence and of nothing. A porter's platform writes this one function.
#include <kvr/ExampleModel.h>
#include <varnok/conformance/Sample.h>

#include <vector>

namespace varnok::conformance {

Sample MakeSample() {
  example::Clear();
  const int shape = example::AddClass(-1);
  const int solid = example::AddClass(shape);
  const int block = example::AddClass(solid);
  const int sheet = example::AddClass(shape);
  const int note = example::AddClass(-1);
  Sample s;
  for (const int c : {shape, solid, block, sheet, note}) {
    s.classes.push_back({c, {example::AddObject(c), example::AddObject(c)}});
  }
  const ObjectTag placed = s.classes[2].objects[0];  // a block
  const ObjectTag first = example::AddOccurrence(placed);
  const ObjectTag nested = example::AddOccurrence(first);
  const ObjectTag orphan = example::AddOccurrence(0);
  s.occurrences = {{first, placed}, {nested, first}, {orphan, 0}};
  s.unknownTags = {orphan + 1, 0xFFFFFFFFu};
  s.unknownClasses = {-1, note + 1, 65535};
  // What the tree above gives, written out: below is true only along the
  // parent links and their chains.
  const int below[][2] = {{solid, shape}, {block, solid}, {block, shape}, {sheet, shape}};
  for (const int a : {shape, solid, block, sheet, note}) {
    for (const int b : {shape, solid, block, sheet, note}) {
      bool expected = false;
      for (const auto& pair : below) expected = expected || (pair[0] == a && pair[1] == b);
      s.pairs.push_back({a, b, expected});
    }
  }
  return s;
}

}  // namespace varnok::conformance
