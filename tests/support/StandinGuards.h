// Guards of the stand-in's own controls, for the tests that run only there.
#ifndef VARNOK_TESTS_STANDINGUARDS_H
#define VARNOK_TESTS_STANDINGUARDS_H

#include <kvr/PlatformControls.h>

namespace varnok_test {

// Installs a subclass query of the object model for a scope; the model's own
// answers come back after it.
class ScopedSubClassQuery {
 public:
  explicit ScopedSubClassQuery(KVR::OM::SubClassQuery query);
  ~ScopedSubClassQuery();
  ScopedSubClassQuery(const ScopedSubClassQuery&) = delete;
  ScopedSubClassQuery& operator=(const ScopedSubClassQuery&) = delete;
};

}  // namespace varnok_test

#endif  // VARNOK_TESTS_STANDINGUARDS_H
