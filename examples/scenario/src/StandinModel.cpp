/*
 * Hands a scenario's class and object declarations on to the platform's own calls, passing each
 * new tag through Made.
 */
#include <scenario/StandinModel.h>

#include <kvr/Platform.h>

namespace demo {

void StandinModel::Reset() {
  KVR::OM::ResetModel();
  ForgetObjects();
}

void StandinModel::DefineClass(int number, const std::vector<int>& superClasses) {
  // -1 stands for no superclass; {5, 7} defines the class under 5, then adds 7.
  KVR::OM::DefineClass(number, superClasses.empty() ? -1 : superClasses.front());
  for (std::size_t i = 1; i < superClasses.size(); ++i) KVR::OM::AddSuperClass(number, superClasses[i]);
}

ObjectTag StandinModel::MakeObject(int objectClass) { return Made(TAG_create_object(objectClass)); }

ObjectTag StandinModel::MakeOccurrence(ObjectTag prototype) { return Made(OCC_create_occurrence(prototype)); }

}  // namespace demo
