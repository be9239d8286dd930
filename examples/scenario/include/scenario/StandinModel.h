// The stand-in platform's object model as a scenario model: the scenario
// declares every class and object, and the player makes them through the
// stand-in's controls.
#ifndef VARNOK_DEMO_STANDINMODEL_H
#define VARNOK_DEMO_STANDINMODEL_H

#include <vector>

#include <scenario/Model.h>

namespace demo {

// Takes declarations and has no classes or objects of its own: every name
// is the scenario's. Objects() are the tags made since the last Reset, in
// order of making. The stand-in's model is process-wide: one StandinModel
// at a time plays.
class StandinModel : public Model {
 public:
  bool TakesDeclarations() const override { return true; }
  int FindClass(std::string_view) const override { return -1; }
  std::string ClassName(int) const override { return {}; }
  ObjectTag FindObject(std::string_view) const override { return 0; }
  std::string ObjectName(ObjectTag) const override { return {}; }
  const std::vector<ObjectTag>& Objects() const override { return m_tags; }

  void Reset() override;
  void DefineClass(int number, const std::vector<int>& superClasses) override;
  ObjectTag MakeObject(int objectClass) override;
  ObjectTag MakeOccurrence(ObjectTag prototype) override;

 private:
  std::vector<ObjectTag> m_tags;
};

}  // namespace demo

#endif  // VARNOK_DEMO_STANDINMODEL_H
