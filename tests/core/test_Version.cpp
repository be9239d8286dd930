// The version a host sees: the macros of <varnok/version.h> and the call
// into the shared object agree, and both come from the project version.
#include <gtest/gtest.h>
#include <varnok/varnok.h>
#include <varnok/version.h>

#include <string>

namespace {

TEST(Version, HeaderAndSharedObjectAgree) {
  EXPECT_EQ(KVR::SEL::GetVersion(), VARNOK_VERSION);
  EXPECT_STREQ(KVR::SEL::GetVersionString(), VARNOK_VERSION_STRING);
}

TEST(Version, MacrosSpellTheProjectVersion) {
  const std::string spelled = std::to_string(VARNOK_VERSION_MAJOR) + "." + std::to_string(VARNOK_VERSION_MINOR) + "." +
                              std::to_string(VARNOK_VERSION_PATCH);
  EXPECT_EQ(spelled, VARNOK_PROJECT_VERSION);  // the build's project() version
  EXPECT_EQ(spelled, VARNOK_VERSION_STRING);
  EXPECT_EQ(VARNOK_VERSION, VARNOK_VERSION_MAJOR * 10000 + VARNOK_VERSION_MINOR * 100 + VARNOK_VERSION_PATCH);
  EXPECT_LT(VARNOK_VERSION_MINOR, 100);
  EXPECT_LT(VARNOK_VERSION_PATCH, 100);
}

}  // namespace
