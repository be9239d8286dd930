/*
 * Turns a scenario's declarations into AddClass, AddObject and AddOccurrence calls, with m_next
 * holding the number AddClass will return next, so Reset has to clear the platform's model and
 * m_next together.
 */
#include "ExampleScenarioModel.h"

#include <kvr/ExampleModel.h>

namespace example {

void ExampleScenarioModel::Reset() {
  Clear();
  ForgetObjects();
  m_next = 0;
  m_refused.clear();
}

void ExampleScenarioModel::DefineClass(int number, const std::vector<int>& superClasses) {
  const int parent = superClasses.empty() ? -1 : superClasses.front();
  if (number < m_next || parent >= number || superClasses.size() > 1) {
    if (m_refused.empty()) {
      m_refused = "class " + std::to_string(number) +
                  ": the example platform makes classes in rising numbers, each after its one superclass";
    }
    return;
  }
  while (m_next < number) m_next = AddClass(-1) + 1;
  // For a first class 100, roots 0 to 99 exist by now, so AddClass returns 100 and m_next becomes
  // 101.
  m_next = AddClass(parent) + 1;
}

ObjectTag ExampleScenarioModel::MakeObject(int objectClass) { return Made(AddObject(objectClass)); }

ObjectTag ExampleScenarioModel::MakeOccurrence(ObjectTag prototype) { return Made(AddOccurrence(prototype)); }

}  // namespace example
