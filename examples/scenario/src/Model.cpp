/*
 * Defaults that build nothing: declarations are ignored and both makers return tag 0.
 */
#include <scenario/Model.h>

namespace demo {

Model::~Model() = default;

void Model::Reset() {}

void Model::DefineClass(int, const std::vector<int>&) {}

ObjectTag Model::MakeObject(int) { return 0; }

ObjectTag Model::MakeOccurrence(ObjectTag) { return 0; }

}  // namespace demo
