// PickView and expressions: members are resolved when the view is built;
// expressions over object-class elements are answered from the class table,
// the others per object from the resolved form; either way the view agrees
// with PickCheck::Check object by object, and keeps the answers of its build.
#include "PickAnswer.h"
#include "VarnokTest.h"

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using KVR::UString;
using KVR::SEL::ExpressionFE;
using KVR::SEL::FilterElement;
using KVR::SEL::FilterGroup;
using KVR::SEL::FilterItem;
using KVR::SEL::ObjectClassFE;
using KVR::SEL::ObjectClassSet;
using KVR::SEL::PickCheck;
using KVR::SEL::PickView;
using varnok_test::MakeIdSet;
using Verdict = PickCheck::Verdict;

// The class tree: faces (planar, cylindrical), edges (circular, line),
// datums, and points, which no element names.
constexpr int kFace = 10;
constexpr int kPlanar = 11;
constexpr int kCylindrical = 12;
constexpr int kEdge = 20;
constexpr int kCircular = 21;
constexpr int kLine = 22;
constexpr int kDatum = 30;
constexpr int kPoint = 40;
const int kClasses[] = {kFace, kPlanar, kCylindrical, kEdge, kCircular, kLine, kDatum, kPoint};

using Seen = varnok_test::PickAnswer;
using varnok_test::AnswerText;

Seen FromCheck(ObjectTag tag) { return varnok_test::FromResult(PickCheck::Check(tag)); }

Seen FromView(const PickView& view, ObjectTag tag) { return varnok_test::FromAnswer(view.Check(tag)); }

using varnok_test::OddTagElement;

// A host's subclass of the object-class element that keeps the inherited
// answer for tags divisible by 3 only.
class ThirdsClassElement : public ObjectClassFE {
 public:
  ThirdsClassElement(const char* id, int objectClass) : ObjectClassFE(id, objectClass) {}
  bool IsObjectSupported(ObjectTag tag) override { return tag % 3 == 0 && ObjectClassFE::IsObjectSupported(tag); }
};

// A host's subclass of the expression: it also refuses even tags.
class OddOnlyExpression : public ExpressionFE {
 public:
  OddOnlyExpression(const char* id, const char* text) : ExpressionFE(id, Parse(text)) {}
  bool IsObjectSupported(ObjectTag tag) override { return tag % 2 == 1 && ExpressionFE::IsObjectSupported(tag); }
};

std::unique_ptr<ExpressionFE> MakeExpression(const std::string& id, const std::string& text) {
  const ExpressionFE::Parsed parsed = ExpressionFE::Parse(text.c_str());
  EXPECT_TRUE(parsed.IsOk()) << text << ": " << parsed.GetError();
  return std::make_unique<ExpressionFE>(id.c_str(), parsed);
}

// The tree, three objects of every class (so odd and even tags and tags
// divisible by 3 and 4 meet each class), occurrences of some, an occurrence
// without prototype, tag 0 and a tag without a record; and the object-class
// elements faces, planar, edges, circular, datums, cylindrical, the group
// curvy = {circular, cylindrical} and the group nest = {curvy, datums}.
class PickViewExpressionsTest : public varnok_test::ObjectModelTest {
 protected:
  void SetUp() override {
    ObjectModelTest::SetUp();
    AllowRegistryGrowth();  // object-class elements make class-registry entries
    // The tree, declared by the numbers above; the platform's own numbers
    // are in `number`.
    varnok_test::TestModel model;
    std::map<int, int> handle;
    for (const auto& [c, parent] : std::vector<std::pair<int, int>>{{kFace, -1},
                                                                    {kPlanar, kFace},
                                                                    {kCylindrical, kFace},
                                                                    {kEdge, -1},
                                                                    {kCircular, kEdge},
                                                                    {kLine, kEdge},
                                                                    {kDatum, -1},
                                                                    {kPoint, -1}})
      handle[c] = model.Class(c, parent == -1 ? varnok_test::TestModel::kRoot : handle.at(parent));
    std::vector<std::pair<int, int>> declared;  // tag handle, class
    for (int round = 0; round < 3; ++round) {
      for (const int c : kClasses) {
        const int object = model.Object(handle.at(c));
        declared.emplace_back(object, c);
        if (round == 1) declared.emplace_back(model.Occurrence(object), 0);
      }
    }
    declared.emplace_back(model.Occurrence(declared.back().first), 0);
    declared.emplace_back(model.Occurrence(varnok_test::TestModel::kNone), 0);
    ASSERT_TRUE(model.Build()) << model.Why();
    PickView::AdvanceChangeNumber();  // a new class tree
    for (const auto& [c, h] : handle) number[c] = model.ClassNumber(h);
    for (const auto& [object, c] : declared) {
      tags.push_back(model.Tag(object));
      if (c != 0) classOf[model.Tag(object)] = c;
    }
    tags.push_back(0);
    tags.push_back(999999);
    for (const auto& [id, c] : std::vector<std::pair<const char*, int>>{{"faces", kFace},
                                                                        {"planar", kPlanar},
                                                                        {"edges", kEdge},
                                                                        {"circular", kCircular},
                                                                        {"datums", kDatum},
                                                                        {"cylindrical", kCylindrical}})
      elements.push_back(std::make_unique<ObjectClassFE>(id, number.at(c)));
    elements.push_back(std::make_unique<FilterGroup>("curvy", MakeIdSet({"circular", "cylindrical"})));
    elements.push_back(std::make_unique<FilterGroup>("nest", MakeIdSet({"curvy", "datums"})));
  }
  void TearDown() override {
    items.clear();
    elements.clear();
    FilterItem::DisableAllItems();
    PickView::ReleaseCurrent();
    ObjectModelTest::TearDown();
  }

  // The class of the object a tag stands for, or 0 for none.
  int ClassOf(ObjectTag tag) const {
    if (OCC_is_occurrence(tag)) tag = OCC_ask_prototype_of_occ(tag);
    const auto found = classOf.find(tag);
    return found == classOf.end() ? 0 : found->second;
  }

  // Compares the view with the pick check on every tag.
  void ExpectAgreement(const PickView& view) {
    for (const ObjectTag tag : tags) EXPECT_EQ(FromView(view, tag), FromCheck(tag)) << "tag " << tag;
  }

  std::vector<ObjectTag> tags;
  std::map<ObjectTag, int> classOf;  // by the numbers above
  std::map<int, int> number;         // the platform's number of each class above
  std::vector<std::unique_ptr<FilterElement>> elements;
  std::vector<std::unique_ptr<FilterItem>> items;
};

// What an expression "x" accepts, as a predicate over the tag as given (which
// the host's elements judge) and the class of its object. `more` are further
// expressions the case makes before "x" (members of it), and `asks` whether
// the view must ask per object: then the host's elements odd (odd tags) and
// thirds (a subclass of ObjectClassFE over edges, tags divisible by 3) are
// registered.
struct Case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> more;
  std::string text;
  bool asks;
  std::function<bool(ObjectTag, int)> accepts;
};

bool InFaces(int c) { return c == kFace || c == kPlanar || c == kCylindrical; }
bool InEdges(int c) { return c == kEdge || c == kCircular || c == kLine; }

// A chain of `length` expressions c1 .. c<length>, each naming the next, the
// last naming faces.
std::vector<std::pair<std::string, std::string>> Chain(std::size_t length) {
  std::vector<std::pair<std::string, std::string>> out;
  for (std::size_t i = length; i >= 1; --i)
    out.emplace_back("c" + std::to_string(i), i == length ? "faces" : "c" + std::to_string(i + 1));
  return out;
}

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // Answered from the class table.
      {"and not", {}, "faces & !planar", false, [](ObjectTag, int c) { return InFaces(c) && c != kPlanar; }},
      {"or, and not",
       {},
       "(edges | datums) & !circular",
       false,
       [](ObjectTag, int c) { return (InEdges(c) || c == kDatum) && c != kCircular; }},
      {"not alone still needs a record", {}, "!faces", false, [](ObjectTag, int c) { return !InFaces(c); }},
      {"precedence",
       {},
       "edges | datums & !circular",
       false,
       [](ObjectTag, int c) { return InEdges(c) || c == kDatum; }},
      {"unregistered member accepts nothing",
       {},
       "missing | planar",
       false,
       [](ObjectTag, int c) { return c == kPlanar; }},
      {"not of an unregistered member accepts every object",
       {},
       "!missing",
       false,
       [](ObjectTag, int) { return true; }},
      {"group member", {}, "curvy & !edges", false, [](ObjectTag, int c) { return c == kCylindrical; }},
      {"group inside a group",
       {},
       "nest",
       false,
       [](ObjectTag, int c) { return c == kCircular || c == kCylindrical || c == kDatum; }},
      {"nested expressions",
       {{"y", "faces | edges"}, {"z", "!y"}},
       "!z & !curvy",
       false,
       [](ObjectTag, int c) { return (InFaces(c) || InEdges(c)) && c != kCircular && c != kCylindrical; }},
      // Cycles: an expression on one accepts nothing, also asked itself.
      {"an expression that names itself is on a cycle", {}, "faces | !x", false, [](ObjectTag, int) { return false; }},
      {"a cycle through a group", {}, "edges | !loop", false, [](ObjectTag, int) { return false; }},
      {"a member on a cycle accepts nothing",
       {{"p", "q | planar"}, {"q", "!p"}},
       "edges | p",
       false,
       [](ObjectTag, int c) { return InEdges(c); }},
      {"a member that reaches a cycle is not on it",
       {{"p", "q | planar"}, {"q", "!p"}, {"r", "datums | !p"}},
       "r & !edges",
       false,
       [](ObjectTag, int c) { return !InEdges(c); }},
      // Heights: a member kMaxChain tall or more accepts nothing.
      {"chain at the limit", Chain(ExpressionFE::kMaxChain - 1), "c1", false,
       [](ObjectTag, int c) { return InFaces(c); }},
      {"chain past the limit", Chain(ExpressionFE::kMaxChain), "c1", false, [](ObjectTag, int) { return false; }},
      {"a tall expression asked itself counts", Chain(ExpressionFE::kMaxChain), "c2 | datums", false,
       [](ObjectTag, int c) { return InFaces(c) || c == kDatum; }},
      // Asked per object.
      {"host element leaf", {}, "faces & !odd", true, [](ObjectTag t, int c) { return InFaces(c) && t % 2 == 0; }},
      {"host leaf under or",
       {},
       "odd | circular",
       true,
       [](ObjectTag t, int c) { return t % 2 == 1 || c == kCircular; }},
      {"host subclass of ObjectClassFE",
       {},
       "!thirds & edges",
       true,
       [](ObjectTag t, int c) { return InEdges(c) && t % 3 != 0; }},
      {"host leaf in a nested expression",
       {{"y", "odd & !planar"}},
       "datums | y & faces",
       true,
       [](ObjectTag t, int c) { return c == kDatum || (t % 2 == 1 && InFaces(c) && c != kPlanar); }},
  };
  return cases;
}

// Each expression as the element of an enabled item: the view answers from
// the table or asks per object as the case says, accepts exactly what the
// case says, names the expression and its item, refuses what has no record,
// and agrees with the pick check on every tag, also with the item disabled,
// where the expression stands for "no enabled item" as any element does.
TEST_F(PickViewExpressionsTest, ViewAnswersEachExpressionAsThePickCheckDoes) {
  elements.push_back(std::make_unique<FilterGroup>("loop", MakeIdSet({"x", "circular"})));
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // The host's elements only where the case asks per object: registered,
    // they are asked for "no enabled item" too.
    std::unique_ptr<OddTagElement> odd;
    std::unique_ptr<ThirdsClassElement> thirds;
    if (c.asks) {
      odd = std::make_unique<OddTagElement>("odd");
      thirds = std::make_unique<ThirdsClassElement>("thirds", number.at(kEdge));
    }
    std::vector<std::unique_ptr<ExpressionFE>> made;
    for (const auto& [id, text] : c.more) made.push_back(MakeExpression(id, text));
    made.push_back(MakeExpression("x", c.text));
    const std::unique_ptr<FilterItem> pick(FilterItem::Create("pick", "Pick", "x"));
    const std::shared_ptr<const PickView> view = PickView::Build();
    EXPECT_EQ(view->AsksHostElements(), c.asks);
    for (const ObjectTag tag : tags) {
      SCOPED_TRACE("tag " + std::to_string(tag));
      const int cls = ClassOf(tag);
      const ObjectTag tested = OCC_is_occurrence(tag) ? OCC_ask_prototype_of_occ(tag) : tag;
      const Seen seen = FromView(*view, tag);
      if (cls == 0) {
        EXPECT_EQ(seen.verdict, Verdict::NoObject);
      } else if (c.accepts(tag, cls)) {
        EXPECT_EQ(seen, (Seen{Verdict::Accepted, tested, "pick", "x"}));
      } else {
        EXPECT_NE(seen.verdict, Verdict::Accepted);
      }
      EXPECT_EQ(seen, FromCheck(tag));
    }
    FilterItem::RemoveEnabledItem("pick");
    const std::shared_ptr<const PickView> disabled = PickView::Build();
    ExpectAgreement(*disabled);
  }
}

// A host's subclass of ExpressionFE is asked through its own answer as an
// item's element, and inlined as a member of another expression, as the
// expression's own answer does: a face of an even tag, which it refuses
// itself, passes through the expression that names it.
TEST_F(PickViewExpressionsTest, HostSubclassOfTheExpressionIsAskedAsAStepAndInlinedAsAMember) {
  OddOnlyExpression own("own", "faces | datums");
  const auto outer = MakeExpression("outer", "own & !planar");
  items.emplace_back(FilterItem::Create("a_own", "Own", "own"));
  items.emplace_back(FilterItem::Create("b_outer", "Outer", "outer"));
  const std::shared_ptr<const PickView> view = PickView::Build();
  EXPECT_TRUE(view->AsksHostElements());
  int evens = 0;
  for (const ObjectTag tag : tags) {
    const int cls = ClassOf(tag);
    if (!InFaces(cls) || cls == kPlanar) continue;
    const Seen seen = FromView(*view, tag);
    const ObjectTag tested = OCC_is_occurrence(tag) ? OCC_ask_prototype_of_occ(tag) : tag;
    evens += tag % 2 == 0 ? 1 : 0;
    EXPECT_EQ(seen,
              (Seen{Verdict::Accepted, tested, tag % 2 == 0 ? "b_outer" : "a_own", tag % 2 == 0 ? "outer" : "own"}))
        << "tag " << tag;
  }
  EXPECT_GT(evens, 0);
  ExpectAgreement(*view);
}

// Expressions that name one another through two members at each of 30
// levels (2^30 paths from the top to the leaves). The view resolves each
// expression once per place in the chain, so it is built at once and stays
// small, whether it answers from the table or asks per object (then each
// shared part has a program of its own that the others call); the answers
// are what the levels mean, and what the pick check says.
TEST_F(PickViewExpressionsTest, ExpressionsSharedThroughSeveralMembersCostTheirSize) {
  constexpr int kLevels = 30;
  for (const bool perObject : {false, true}) {
    SCOPED_TRACE(perObject ? "per object" : "from the table");
    std::unique_ptr<OddTagElement> odd;
    if (perObject) odd = std::make_unique<OddTagElement>("odd");
    // d<i> = d<i+1> | f<i+1>, f<i> = d<i+1> & f<i+1>: all of them accept what
    // the last level accepts.
    std::vector<std::unique_ptr<ExpressionFE>> made;
    const std::string last = perObject ? "faces & odd" : "faces & !planar";
    for (int i = kLevels; i >= 1; --i) {
      const std::string next = std::to_string(i + 1);
      made.push_back(MakeExpression("d" + std::to_string(i), i == kLevels ? last : "d" + next + " | f" + next));
      made.push_back(MakeExpression("f" + std::to_string(i), i == kLevels ? last : "d" + next + " & f" + next));
    }
    const std::unique_ptr<FilterItem> item(FilterItem::Create("top", "Top", "d1"));
    const std::shared_ptr<const PickView> view = PickView::Build();
    EXPECT_EQ(view->AsksHostElements(), perObject);
    // Asked per object, each of the 60 registered expressions keeps copies
    // of the class answers its leaves test (8 KiB each).
    EXPECT_LT(view->GetByteSize(), std::size_t{1} << (perObject ? 21 : 20));
    for (const ObjectTag tag : tags) {
      const int cls = ClassOf(tag);
      if (cls == 0) continue;
      const PickView::Answer a = view->Check(tag);
      const bool accepts = InFaces(cls) && (perObject ? tag % 2 == 1 : cls != kPlanar);
      EXPECT_EQ(a.verdict == Verdict::Accepted && AnswerText(a.itemId) == "top", accepts) << "tag " << tag;
      EXPECT_EQ(FromView(*view, tag), FromCheck(tag)) << "tag " << tag;
    }
  }
}

// A host's leaf that accepts odd tags and counts its calls.
class CountedOddElement : public FilterElement {
 public:
  explicit CountedOddElement(const char* id) : FilterElement(id) {}
  bool IsObjectSupported(ObjectTag tag) override {
    ++calls;
    return tag % 2 == 1;
  }
  long calls = 0;
};

// e1 = leaf op leaf, e<k+1> = e<k> op e<k>, up to the 32 levels that
// kMaxChain allows: 2^depth ways down to one host leaf. The view is built,
// and its batch asks the leaf once per object that has a record, whichever
// of the chain's expressions (all registered, so all host steps) asks it
// first; its answers are the leaf's, and the pick check's.
TEST_F(PickViewExpressionsTest, SharedPartsAreAskedOncePerObject) {
  long objects = 0;
  for (const ObjectTag tag : tags) objects += ClassOf(tag) != 0 ? 1 : 0;
  for (const char* op : {" & ", " | "}) {
    for (const std::size_t depth : {std::size_t{20}, ExpressionFE::kMaxChain}) {
      SCOPED_TRACE(std::string(op) + std::to_string(depth) + " levels");
      CountedOddElement leaf("leaf");
      std::vector<std::unique_ptr<ExpressionFE>> chain;
      for (std::size_t k = 1; k <= depth; ++k) {
        const std::string below = k == 1 ? "leaf" : "e" + std::to_string(k - 1);
        chain.push_back(MakeExpression("e" + std::to_string(k), below + op + below));
      }
      const std::unique_ptr<FilterItem> item(FilterItem::Create("top", "Top", chain.back()->GetFilterId()));
      const std::shared_ptr<const PickView> view = PickView::Build();
      std::vector<PickView::Answer> answers(tags.size());
      view->CheckBatch(tags.data(), tags.size(), answers.data());
      EXPECT_EQ(leaf.calls, objects);
      for (std::size_t i = 0; i < tags.size(); ++i) {
        SCOPED_TRACE("tag " + std::to_string(tags[i]));
        const Seen seen = varnok_test::FromAnswer(answers[i]);
        EXPECT_EQ(seen.verdict == Verdict::Accepted, ClassOf(tags[i]) != 0 && tags[i] % 2 == 1);
        EXPECT_EQ(seen, FromCheck(tags[i]));
      }
    }
  }
}

// The view over a dense cycle and over long shared chains: each expression
// is resolved once per build, so the build ends at once and its size grows
// with the text. Twelve expressions each the `|` of all the others and of a
// host leaf of their own are on a cycle and accept nothing; an item's
// expression that reaches them asks its own leaf only. A chain of 40 levels
// e<k> = !e<k+1> | !e<k+1> over a host leaf, asked from e8 (32 tall): the
// leaf once per object whichever of the registered chain asks it first. And
// a chain of 24 such levels whose last one also names an expression on a
// cycle (which the old way-dependent answers resolved again on each of the
// 2^23 ways) is no larger than the same chain without it.
TEST_F(PickViewExpressionsTest, CyclesAndLongChainsResolveOncePerBuild) {
  long objects = 0;
  for (const ObjectTag tag : tags) objects += ClassOf(tag) != 0 ? 1 : 0;
  const auto batch = [this](const PickView& view) {
    std::vector<PickView::Answer> answers(tags.size());
    view.CheckBatch(tags.data(), tags.size(), answers.data());
    return answers;
  };
  // After the leaves' calls are counted: the pick check asks them too.
  const auto agree = [this](const std::vector<PickView::Answer>& answers) {
    for (std::size_t i = 0; i < tags.size(); ++i)
      EXPECT_EQ(varnok_test::FromAnswer(answers[i]), FromCheck(tags[i])) << "tag " << tags[i];
  };
  {
    constexpr int kCycle = 12;
    std::vector<std::unique_ptr<CountedOddElement>> leaves;
    std::vector<std::unique_ptr<ExpressionFE>> cycle;
    for (int i = 0; i < kCycle; ++i) {
      leaves.push_back(std::make_unique<CountedOddElement>(("h" + std::to_string(i)).c_str()));
      std::string text = "h" + std::to_string(i);
      for (int j = 0; j < kCycle; ++j) {
        if (j != i) text += " | e" + std::to_string(j);
      }
      cycle.push_back(MakeExpression("e" + std::to_string(i), text));
    }
    const auto outer = MakeExpression("outer", "e0 | h0 & faces");
    const std::unique_ptr<FilterItem> item(FilterItem::Create("top", "Top", "outer"));
    const std::shared_ptr<const PickView> view = PickView::Build();
    const std::vector<PickView::Answer> answers = batch(*view);
    for (std::size_t i = 0; i < tags.size(); ++i) {
      const bool accepted = answers[i].verdict == Verdict::Accepted;
      EXPECT_EQ(accepted, InFaces(ClassOf(tags[i])) && tags[i] % 2 == 1) << "tag " << tags[i];
    }
    // Each leaf at most once per object: h0 through outer, and the others
    // as registered elements for "no enabled item".
    for (const auto& leaf : leaves) EXPECT_LE(leaf->calls, objects) << leaf->GetFilterId();
    EXPECT_GT(leaves[0]->calls, 0);
    agree(answers);
  }
  {
    constexpr std::size_t kLevels = 40;
    CountedOddElement leaf("leaf");
    std::vector<std::unique_ptr<ExpressionFE>> chain;
    for (std::size_t k = 0; k < kLevels; ++k) {
      const std::string below = k + 1 < kLevels ? "e" + std::to_string(k + 1) : "leaf";
      chain.push_back(MakeExpression("e" + std::to_string(k), "!" + below + " | !" + below));
    }
    const std::unique_ptr<FilterItem> item(FilterItem::Create("top", "Top", "e8"));
    const std::shared_ptr<const PickView> view = PickView::Build();
    const std::vector<PickView::Answer> answers = batch(*view);
    EXPECT_EQ(leaf.calls, objects);
    // e8 = !e9 = ... = !!...!leaf, 32 times negated: the leaf's answer.
    for (std::size_t i = 0; i < tags.size(); ++i) {
      if (ClassOf(tags[i]) == 0) continue;
      EXPECT_EQ(answers[i].verdict == Verdict::Accepted, tags[i] % 2 == 1) << "tag " << tags[i];
    }
    agree(answers);
  }
  std::size_t sizes[2] = {0, 0};
  for (const bool withCycle : {false, true}) {
    SCOPED_TRACE(withCycle ? "with a cycle" : "without");
    constexpr std::size_t kLevels = 24;
    CountedOddElement leaf("leaf");
    std::vector<std::unique_ptr<ExpressionFE>> chain;
    for (std::size_t k = 0; k < kLevels; ++k) {
      const std::string below = k + 1 < kLevels ? "e" + std::to_string(k + 1) : withCycle ? "(leaf | cyc)" : "leaf";
      chain.push_back(MakeExpression("e" + std::to_string(k), "!" + below + " | !" + below));
    }
    const auto cyc = MakeExpression("cyc", "cyc | faces");
    const std::unique_ptr<FilterItem> item(FilterItem::Create("top", "Top", "e0"));
    const std::shared_ptr<const PickView> view = PickView::Build();
    const std::vector<PickView::Answer> answers = batch(*view);
    EXPECT_EQ(leaf.calls, objects);
    agree(answers);
    sizes[withCycle ? 1 : 0] = view->GetByteSize();
  }
  EXPECT_LE(sizes[1], sizes[0] + sizes[0] / 4) << sizes[0] << " " << sizes[1];
}

// An expression that names each of 300 host leaves twice: every leaf has
// a slot that remembers its answer for the object, more than fit on the
// answering thread's stack, so a call takes one block for them and gives it
// back; each leaf is still asked at most once per object, and the answers
// are the pick check's.
TEST_F(PickViewExpressionsTest, ManySharedLeavesTakeOneBlockPerCall) {
  constexpr int kLeaves = 300;
  std::vector<std::unique_ptr<CountedOddElement>> leaves;
  std::string text;
  for (int i = 0; i < kLeaves; ++i) {
    const std::string id = "leaf" + std::to_string(i);
    leaves.push_back(std::make_unique<CountedOddElement>(id.c_str()));
    text += (i == 0 ? "" : " & ") + id + " & " + id;
  }
  const auto all = MakeExpression("all", text);
  const std::unique_ptr<FilterItem> item(FilterItem::Create("top", "Top", "all"));
  const std::shared_ptr<const PickView> view = PickView::Build();
  std::vector<PickView::Answer> answers(tags.size());
  const std::uint64_t allocations = KVR::Memory::CppMemory::TotalAllocations();
  const std::size_t blocks = KVR::Memory::CppMemory::LiveBlocks();
  view->CheckBatch(tags.data(), tags.size(), answers.data());
  EXPECT_EQ(KVR::Memory::CppMemory::TotalAllocations(), allocations + 1);
  EXPECT_EQ(KVR::Memory::CppMemory::LiveBlocks(), blocks);
  // The first leaf is asked for every object with a record, the others at
  // most as often (after an `&`, and as registered elements).
  long objects = 0;
  for (const ObjectTag tag : tags) objects += ClassOf(tag) != 0 ? 1 : 0;
  EXPECT_EQ(leaves[0]->calls, objects);
  for (std::size_t i = 1; i < leaves.size(); ++i) EXPECT_LE(leaves[i]->calls, objects) << "leaf " << i;
  for (std::size_t i = 0; i < tags.size(); ++i)
    EXPECT_EQ(varnok_test::FromAnswer(answers[i]), FromCheck(tags[i])) << "tag " << tags[i];
}

// A view built, then the library changed under it: the expression rewritten
// by assignment, a member destroyed, a group's and an object-class element's
// members edited. The view keeps its build's answers (a read of the
// destroyed member would show under the sanitizers); a new one agrees with
// the pick check.
TEST_F(PickViewExpressionsTest, ViewAnswersFromItsBuildAfterTheMembersChange) {
  OddTagElement odd("odd");
  auto y = MakeExpression("y", "planar | curvy");
  auto compiled = MakeExpression("compiled", "faces & !y");
  auto asked = MakeExpression("asked", "edges & !odd | y");
  items.emplace_back(FilterItem::Create("compiled_item", "Compiled", "compiled"));
  items.emplace_back(FilterItem::Create("asked_item", "Asked", "asked"));
  const std::shared_ptr<const PickView> view = PickView::Build();
  std::vector<Seen> before;
  for (const ObjectTag tag : tags) before.push_back(FromView(*view, tag));
  ExpectAgreement(*view);

  const ExpressionFE other("other", ExpressionFE::Parse("datums | y"));
  *compiled = other;
  *asked = other;
  *y = ExpressionFE("y2", ExpressionFE::Parse("edges"));
  static_cast<FilterGroup&>(*elements[6]).RemoveElement("cylindrical");
  static_cast<ObjectClassFE&>(*elements[0]).AddObjectClass(number.at(kPoint));  // faces
  elements.erase(elements.begin() + 1);                                         // planar
  EXPECT_TRUE(view->IsStale());

  for (std::size_t i = 0; i < tags.size(); ++i) EXPECT_EQ(FromView(*view, tags[i]), before[i]) << "tag " << tags[i];
  const std::shared_ptr<const PickView> rebuilt = PickView::Build();
  ExpectAgreement(*rebuilt);
  std::size_t changed = 0;
  for (std::size_t i = 0; i < tags.size(); ++i) changed += FromView(*rebuilt, tags[i]) == before[i] ? 0 : 1;
  EXPECT_GT(changed, 0U);
}

}  // namespace
