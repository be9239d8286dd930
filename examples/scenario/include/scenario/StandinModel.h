// The stand-in platform's object model as a scenario model: the scenario
// declares every class and object, and the player makes them through the
// stand-in's controls.
#ifndef VARNOK_DEMO_STANDINMODEL_H
#define VARNOK_DEMO_STANDINMODEL_H

#include <vector>

#include <scenario/Model.h>

namespace demo {

// Objects() are the tags made since the last Reset, in order of making.
// The stand-in's model is process-wide: one StandinModel at a time plays.
class StandinModel : public DeclaredModel {
 public:
  void Reset() override;
  void DefineClass(int number, const std::vector<int>& superClasses) override;
  ObjectTag MakeObject(int objectClass) override;
  ObjectTag MakeOccurrence(ObjectTag prototype) override;
};

}  // namespace demo

#endif  // VARNOK_DEMO_STANDINMODEL_H
