// PickView::AcceptedClasses: the classes one element accepts, whether an item
// stands for it or not, agree with the element's own answer for an object of
// each class; host elements, and expressions that reach one, are left to be
// asked per object.
#include <kvr/PlatformControls.h>  // the stand-in's controls
#include "PlainElement.h"
#include "VarnokTest.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using KVR::SEL::ExpressionFE;
using KVR::SEL::FilterElement;
using KVR::SEL::FilterGroup;
using KVR::SEL::ObjectClassFE;
using KVR::SEL::ObjectClassSet;
using KVR::SEL::PickView;
using varnok_test::MakeIdSet;
using ClassAnswer = PickView::ClassAnswer;

// faces (planar, cylindrical (round)), edges (circular, line), points.
constexpr int kFace = 10;
constexpr int kPlanar = 11;
constexpr int kCylindrical = 12;
constexpr int kRound = 13;
constexpr int kEdge = 20;
constexpr int kCircular = 21;
constexpr int kLine = 22;
constexpr int kPoint = 40;
const std::vector<int> kClasses = {kFace, kPlanar, kCylindrical, kRound, kEdge, kCircular, kLine, kPoint, 77};

class PickViewClassesTest : public varnok_test::ObjectModelTest {
 protected:
  void SetUp() override {
    ObjectModelTest::SetUp();
    AllowRegistryGrowth();
    KVR::OM::DefineClass(kFace, -1);
    KVR::OM::DefineClass(kPlanar, kFace);
    KVR::OM::DefineClass(kCylindrical, kFace);
    KVR::OM::DefineClass(kRound, kCylindrical);
    KVR::OM::DefineClass(kEdge, -1);
    KVR::OM::DefineClass(kCircular, kEdge);
    KVR::OM::DefineClass(kLine, kEdge);
    KVR::OM::DefineClass(kPoint, -1);
    PickView::AdvanceChangeNumber();
    for (const int c : kClasses) objects.push_back(TAG_create_object(c));
    Add<ObjectClassFE>("faces", kFace);
    Add<ObjectClassFE>("planar", kPlanar);
    Add<ObjectClassFE>("cylindrical", kCylindrical);
    Add<ObjectClassFE>("edges", kEdge);
    Add<ObjectClassFE>("circular", kCircular);
    Add<ObjectClassFE>("curves", ObjectClassSet{kCircular, kCylindrical});
    elements.push_back(std::make_unique<FilterGroup>("curvy", MakeIdSet({"circular", "cylindrical"})));
    elements.push_back(std::make_unique<FilterGroup>("nest", MakeIdSet({"curvy", "edges", "nest"})));
    elements.push_back(std::make_unique<varnok_test::OddTagElement>("odd"));
  }
  void TearDown() override {
    elements.clear();
    PickView::ReleaseCurrent();
    ObjectModelTest::TearDown();
  }

  template <class Element, class... Args>
  void Add(const char* id, Args... args) {
    elements.push_back(std::make_unique<Element>(id, args...));
  }
  void Expression(const char* id, const char* text) {
    elements.push_back(std::make_unique<ExpressionFE>(id, ExpressionFE::Parse(text)));
  }

  // The element's answers by class, as "1" and "0" in kClasses' order.
  std::string ByClass(const char* id) {
    // Each class asked twice, the answers written over true and over false:
    // an answer left unwritten shows as '?'.
    std::vector<int> twice(kClasses);
    twice.insert(twice.end(), kClasses.begin(), kClasses.end());
    std::unique_ptr<bool[]> accepts(new bool[twice.size()]);
    for (std::size_t i = 0; i < twice.size(); ++i) accepts[i] = i < kClasses.size();
    if (PickView::AcceptedClasses(id, twice.data(), twice.size(), accepts.get()) != ClassAnswer::ByClass)
      return "per object";
    std::string text;
    for (std::size_t i = 0; i < kClasses.size(); ++i)
      text += accepts[i] != accepts[i + kClasses.size()] ? '?' : (accepts[i] ? '1' : '0');
    return text;
  }
  // The element's own answer for the object of each class.
  std::string Asked(const char* id) {
    FilterElement* element = FilterElement::GetRegisteredFilter(id);
    std::string text;
    for (const ObjectTag object : objects) text += element->IsObjectSupported(object) ? '1' : '0';
    return text;
  }

  std::vector<ObjectTag> objects;
  std::vector<std::unique_ptr<FilterElement>> elements;
};

TEST_F(PickViewClassesTest, ClassesAgreeWithTheElementsOwnAnswer) {
  Expression("flat", "faces & !cylindrical");
  Expression("curvyOrEdges", "curvy | edges");
  Expression("nested", "flat | circular");
  Expression("missing", "faces & nothing.here");
  Expression("notMissing", "!nothing.here & !faces");
  Expression("viaNest", "nest & !circular");
  Expression("self", "self | planar");   // on a cycle: accepts nothing
  Expression("loopA", "loopB | edges");  // loopA -> loopB -> loopA: both on a cycle
  Expression("loopB", "loopA | cylindrical");
  Expression("reachesLoop", "!loopA & planar");   // reaches the cycle, is not on it
  Expression("twice", "nested & nested | flat");  // one expression named many times
  struct Row {
    const char* id;
    const char* expected;  // in kClasses' order: face planar cyl round edge circ line point 77
  };
  const Row rows[] = {
      {"faces", "111100000"},   {"planar", "010000000"},      {"cylindrical", "001100000"},
      {"curves", "001101000"},  {"flat", "110000000"},        {"curvyOrEdges", "001111100"},
      {"nested", "110001000"},  {"missing", "000000000"},     {"notMissing", "000011111"},
      {"viaNest", "001110100"}, {"self", "000000000"},        {"loopA", "000000000"},
      {"loopB", "000000000"},   {"reachesLoop", "010000000"}, {"twice", "110001000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    EXPECT_EQ(ByClass(row.id), row.expected);
    EXPECT_EQ(ByClass(row.id), Asked(row.id));
  }
}

TEST_F(PickViewClassesTest, GroupsAndUnknownIdsAcceptNothingAsTheViewAsksThem) {
  for (const char* id : {"curvy", "no.such.id"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(ByClass(id), "000000000");
  }
  bool accepts[1] = {true};
  EXPECT_EQ(PickView::AcceptedClasses(nullptr, kClasses.data(), 1, accepts), ClassAnswer::ByClass);
  EXPECT_FALSE(accepts[0]);
}

TEST_F(PickViewClassesTest, HostElementsAndExpressionsReachingOneAreAskedPerObject) {
  Expression("oddFaces", "faces & odd");
  Expression("outer", "edges | oddFaces");
  for (const char* id : {"odd", "oddFaces", "outer"}) {
    SCOPED_TRACE(id);
    bool accepts[2] = {true, false};
    EXPECT_EQ(PickView::AcceptedClasses(id, kClasses.data(), 2, accepts), ClassAnswer::PerObject);
    EXPECT_TRUE(accepts[0]);  // left as it was
    EXPECT_FALSE(accepts[1]);
  }
}

TEST_F(PickViewClassesTest, ExpressionsPastTheChainAcceptNothingThere) {
  // e0 = faces, e<i> = e<i-1>: e<i> is i + 1 tall, so e<i> reaches faces
  // only while its member e<i-1> is less than kMaxChain tall.
  Expression("e0", "faces");
  for (std::size_t i = 1; i <= ExpressionFE::kMaxChain; ++i) {
    const std::string id = "e" + std::to_string(i);
    const std::string text = "e" + std::to_string(i - 1);
    elements.push_back(std::make_unique<ExpressionFE>(id.c_str(), ExpressionFE::Parse(text.c_str())));
  }
  for (const std::size_t i : {std::size_t{1}, ExpressionFE::kMaxChain - 1, ExpressionFE::kMaxChain}) {
    const std::string id = "e" + std::to_string(i);
    SCOPED_TRACE(id);
    EXPECT_EQ(ByClass(id.c_str()), Asked(id.c_str()));
  }
  EXPECT_EQ(ByClass("e3"), "111100000");
  EXPECT_EQ(ByClass("e31"), "111100000");  // 32 tall itself: asked, it counts
  EXPECT_EQ(ByClass("e32"), "000000000");  // its member e31 is 32 tall
}

}  // namespace
