// Runs the example of the README's section "Filters a user can write" as it
// stands there, over a class tree of faces, and checks what its comments say.
#include <kvr/Platform.h>
#include <varnok/varnok.h>

#include <cstdio>

using namespace KVR::SEL;

int main() {
  constexpr int kFaceClass = 200;
  constexpr int kPlanarFaceClass = 201;
  KVR::OM::DefineClass(kFaceClass, -1);
  KVR::OM::DefineClass(kPlanarFaceClass, kFaceClass);
  KVR::OM::DefineClass(202, kFaceClass);
  const ObjectTag cylinder = TAG_create_object(202);
  const ObjectTag plane = TAG_create_object(kPlanarFaceClass);
#include "readme_expression_example.inc"
  const bool planeRefused = !curved.IsObjectSupported(plane);
  std::printf("picked %d, sound %d, plane refused %d\n", picked, sound, planeRefused);
  return typo.GetColumn() == 9 && picked && sound && planeRefused ? 0 : 1;
}
