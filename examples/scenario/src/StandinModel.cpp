#include <scenario/StandinModel.h>

#include <kvr/Platform.h>

namespace demo {

void StandinModel::Reset() {
  KVR::OM::ResetModel();
  m_tags.clear();
}

void StandinModel::DefineClass(int number, const std::vector<int>& superClasses) {
  KVR::OM::DefineClass(number, superClasses.empty() ? -1 : superClasses.front());
  for (std::size_t i = 1; i < superClasses.size(); ++i) KVR::OM::AddSuperClass(number, superClasses[i]);
}

ObjectTag StandinModel::MakeObject(int objectClass) {
  m_tags.push_back(TAG_create_object(objectClass));
  return m_tags.back();
}

ObjectTag StandinModel::MakeOccurrence(ObjectTag prototype) {
  m_tags.push_back(OCC_create_occurrence(prototype));
  return m_tags.back();
}

}  // namespace demo
