#include "TestModel.h"

namespace varnok_test {

int TestModel::Class(int number, int parent) {
  m_declared.classes.push_back({number, parent, true});
  return static_cast<int>(m_declared.classes.size()) - 1;
}

int TestModel::UnknownClass(int number) {
  m_declared.classes.push_back({number, kRoot, false});
  return static_cast<int>(m_declared.classes.size()) - 1;
}

int TestModel::Object(int classHandle) {
  m_declared.tags.push_back({false, classHandle});
  return static_cast<int>(m_declared.tags.size()) - 1;
}

int TestModel::Occurrence(int prototypeHandle) {
  m_declared.tags.push_back({true, prototypeHandle});
  return static_cast<int>(m_declared.tags.size()) - 1;
}

bool TestModel::Build() {
  m_built = Built{};
  m_why.clear();
  return BuildTestModel(m_declared, m_built, m_why);
}

}  // namespace varnok_test
