#include "VarnokTest.h"

namespace {
using varnok_test::VarnokTest;
class Smoke : public KVR::SEL::FilterGroup { public: using FilterGroup::FilterGroup; };
TEST_F(VarnokTest, SmokeRegisterAndFind) {
  KVR::SEL::FilterGroup g("G", "A");
  EXPECT_EQ(KVR::SEL::FilterElement::GetRegisteredFilter("G"), &g);
  KVR::SEL::FilterItem* item = KVR::SEL::FilterItem::Create("I", "text", "G");
  EXPECT_TRUE(KVR::SEL::FilterItem::IsItemEnabled("I"));
  delete item;
}
}  // namespace
