// The test model on the stand-in: classes defined with the numbers asked
// for, objects and occurrences made one at a time, in declaration order.
#include <kvr/PlatformControls.h>

#include <utility>

#include "../StandinGuards.h"
#include "../TestModel.h"

namespace varnok_test {

bool BuildTestModel(const TestModel::Declared& declared, TestModel::Built& built, std::string& /*why*/) {
  KVR::OM::ResetModel();
  for (const TestModel::DeclaredClass& c : declared.classes) {
    built.classes.push_back(c.number);
    if (!c.known) continue;
    const int parent = c.parent == TestModel::kRoot ? -1 : declared.classes[static_cast<std::size_t>(c.parent)].number;
    KVR::OM::DefineClass(c.number, parent);
  }
  for (const TestModel::DeclaredTag& t : declared.tags) {
    if (!t.occurrence) {
      built.tags.push_back(TAG_create_object(built.classes[static_cast<std::size_t>(t.of)]));
    } else {
      const ObjectTag prototype = t.of == TestModel::kNone ? 0 : built.tags[static_cast<std::size_t>(t.of)];
      built.tags.push_back(OCC_create_occurrence(prototype));
    }
  }
  return true;
}

void ClearTestModel() {
  KVR::OM::SetSubClassQuery({});
  KVR::OM::ResetModel();
}

}  // namespace varnok_test

namespace varnok_test {

ScopedSubClassQuery::ScopedSubClassQuery(KVR::OM::SubClassQuery query) { KVR::OM::SetSubClassQuery(std::move(query)); }

ScopedSubClassQuery::~ScopedSubClassQuery() { KVR::OM::SetSubClassQuery({}); }

}  // namespace varnok_test
