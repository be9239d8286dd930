// The example platform's model as a scenario model (demo::Model of the
// scenario library): the scenario declares every class and object, and the
// player makes them through the example's controls.
//
// The example numbers its classes in order of definition, while a scenario
// names the numbers its elements test; so a class the scenario declares as
// number n is made the n-th definition, the numbers below it that no class
// has are filled with roots no object has, and a class must come after those
// of lower numbers and after its superclasses, with one superclass. A
// declaration out of that order is refused, once, with a sentence in
// Refused().
#ifndef VARNOK_EXAMPLE_EXAMPLESCENARIOMODEL_H
#define VARNOK_EXAMPLE_EXAMPLESCENARIOMODEL_H

#include <scenario/Model.h>

#include <string>
#include <vector>

namespace example {

class ExampleScenarioModel : public demo::DeclaredModel {
 public:
  void Reset() override;
  void DefineClass(int number, const std::vector<int>& superClasses) override;
  ObjectTag MakeObject(int objectClass) override;
  ObjectTag MakeOccurrence(ObjectTag prototype) override;

  // The first declaration this model could not make, or "".
  const std::string& Refused() const { return m_refused; }

 private:
  int m_next = 0;  // the number the next class gets
  std::string m_refused;
};

}  // namespace example

#endif  // VARNOK_EXAMPLE_EXAMPLESCENARIOMODEL_H
