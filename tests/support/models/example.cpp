// The test model on the example platform. Its classes are numbered in order
// of definition, so a class asked for as number n is the n-th definition:
// the numbers in between are filled with roots no object has (IsSubClass
// answers false for them, as for a class that does not exist). A subclass
// must therefore have a higher number than its superclass.
#include <kvr/ExampleModel.h>

#include <algorithm>
#include <vector>

#include "../TestModel.h"

namespace varnok_test {

bool BuildTestModel(const TestModel::Declared& declared, TestModel::Built& built, std::string& why) {
  example::Clear();
  std::vector<const TestModel::DeclaredClass*> known;
  for (const TestModel::DeclaredClass& c : declared.classes) {
    built.classes.push_back(c.number);
    if (c.known) known.push_back(&c);
  }
  std::sort(known.begin(), known.end(), [](const auto* a, const auto* b) { return a->number < b->number; });
  int next = 0;  // the number the next AddClass gives
  for (const TestModel::DeclaredClass* c : known) {
    const int parent =
        c->parent == TestModel::kRoot ? -1 : declared.classes[static_cast<std::size_t>(c->parent)].number;
    if (c->number < next || parent >= c->number) {
      why = "the example platform numbers its classes in order of definition: class " + std::to_string(c->number) +
            " cannot be declared twice or below a class of a higher number";
      return false;
    }
    while (next < c->number) next = example::AddClass(-1) + 1;
    next = example::AddClass(parent) + 1;
  }
  for (const TestModel::DeclaredTag& t : declared.tags) {
    if (!t.occurrence) {
      built.tags.push_back(example::AddObject(built.classes[static_cast<std::size_t>(t.of)]));
    } else {
      const ObjectTag prototype = t.of == TestModel::kNone ? 0 : built.tags[static_cast<std::size_t>(t.of)];
      built.tags.push_back(example::AddOccurrence(prototype));
    }
  }
  return true;
}

void ClearTestModel() { example::Clear(); }

}  // namespace varnok_test
