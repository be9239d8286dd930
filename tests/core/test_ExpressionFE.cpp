// ExpressionFE: parsing texts, the element's answers over a class tree, its
// construction and its validation.
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "VarnokTest.h"

namespace {

using KVR::SEL::Change;
using KVR::SEL::ChangeListener;
using KVR::SEL::ExpressionFE;
using KVR::SEL::FilterElement;
using KVR::SEL::FilterGroup;
using KVR::SEL::FilterInspector;
using KVR::SEL::FilterItem;
using KVR::SEL::ObjectClassFE;
using KVR::SEL::PickCheck;
using varnok_test::MakeIdSet;

using Problem = ExpressionFE::Problem;

// The program in postfix order, members by their ids: "a b & c |".
std::string Postfix(const ExpressionFE::Parsed& parsed) {
  std::string out;
  bool first = true;
  for (const ExpressionFE::Term& term : parsed.GetTerms()) {
    if (!first) out += ' ';
    first = false;
    switch (term.op) {
      case ExpressionFE::Term::Op::Member:
        out += parsed.GetMembers().at(term.member).utf8_str();
        break;
      case ExpressionFE::Term::Op::Not:
        out += '!';
        break;
      case ExpressionFE::Term::Op::And:
        out += '&';
        break;
      case ExpressionFE::Term::Op::Or:
        out += '|';
        break;
    }
  }
  return out;
}

std::vector<std::string> Members(const ExpressionFE::Parsed& parsed) {
  std::vector<std::string> out;
  for (const KVR::UString& id : parsed.GetMembers()) out.emplace_back(id.utf8_str());
  return out;
}

class ExpressionParseTest : public varnok_test::VarnokTest {};

TEST_F(ExpressionParseTest, TextsParseToTheirPostfixProgram) {
  struct Case {
    const char* text;
    const char* postfix;
    std::vector<std::string> members;
    std::size_t stackDepth;
  };
  const std::vector<Case> cases = {
      {"a", "a", {"a"}, 1},
      {"a & b | c", "a b & c |", {"a", "b", "c"}, 2},
      {"a | b & c", "a b c & |", {"a", "b", "c"}, 3},
      {"a & b & c", "a b & c &", {"a", "b", "c"}, 2},
      {"a | b | c", "a b | c |", {"a", "b", "c"}, 2},
      {"!a & b", "a ! b &", {"a", "b"}, 2},
      {"a & !b", "a b ! &", {"a", "b"}, 2},
      {"!(a | b)", "a b | !", {"a", "b"}, 2},
      {"!!a", "a ! !", {"a"}, 1},
      {"!a | !b & !c", "a ! b ! c ! & |", {"a", "b", "c"}, 3},
      {"(edges | datums) & !circular", "edges datums | circular ! &", {"edges", "datums", "circular"}, 2},
      {"a & (b | (c & d))", "a b c d & | &", {"a", "b", "c", "d"}, 4},
      {"((a))", "a", {"a"}, 1},
      {"(a | b & c) & d", "a b c & | d &", {"a", "b", "c", "d"}, 3},
      {"a&b|c", "a b & c |", {"a", "b", "c"}, 2},
      {" \t\r\n a \n|\tb\r\n ", "a b |", {"a", "b"}, 2},
      // Members are kept once each, in order of first appearance.
      {"b & a | b & !a", "b a & b a ! & |", {"b", "a"}, 3},
      {"a_b.c-d:e/F9", "a_b.c-d:e/F9", {"a_b.c-d:e/F9"}, 1},
      {"fläche & 面 | ñ", "fläche 面 & ñ |", {"fläche", "面", "ñ"}, 2},
      {"\"part \\\"A\\\"\" | sketch.curves", "part \"A\" sketch.curves |", {"part \"A\"", "sketch.curves"}, 2},
      {"\"a\\\\b\"&\"(x | y)\"", "a\\b (x | y) &", {"a\\b", "(x | y)"}, 2},
      {"\"\" | \"\"", "  |", {""}, 2},
      {"\"a\" & a", "a a &", {"a"}, 2},
      {"\"tab\tand\nnew line\"", "tab\tand\nnew line", {"tab\tand\nnew line"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ExpressionFE::Parsed parsed = ExpressionFE::Parse(c.text);
    ASSERT_TRUE(parsed.IsOk()) << parsed.GetError() << " at " << parsed.GetColumn();
    EXPECT_EQ(parsed.GetColumn(), 0u);
    EXPECT_STREQ(parsed.GetError(), "");
    EXPECT_STREQ(parsed.GetText(), c.text);
    EXPECT_EQ(Postfix(parsed), c.postfix);
    EXPECT_EQ(Members(parsed), c.members);
    EXPECT_EQ(parsed.GetStackDepth(), c.stackDepth);
  }
}

TEST_F(ExpressionParseTest, BadTextsNameTheColumnAndWhatWasExpected) {
  struct Case {
    const char* text;
    std::size_t column;
    const char* message;  // the whole message
  };
  const std::vector<Case> cases = {
      {"", 1, "expected an id, '!' or '(' but found the end"},
      {"   ", 4, "expected an id, '!' or '(' but found the end"},
      {"&a", 1, "expected an id, '!' or '(' but found '&'"},
      {"a | | b", 5, "expected an id, '!' or '(' but found '|'"},
      {"a &", 4, "expected an id, '!' or '(' but found the end"},
      {"!", 2, "expected an id, '!' or '(' but found the end"},
      {"()", 2, "expected an id, '!' or '(' but found ')'"},
      {"a & )", 5, "expected an id, '!' or '(' but found ')'"},
      {"a b", 3, "expected '&', '|' or the end but found 'b'"},
      {"(a b)", 4, "expected '&', '|' or ')' but found 'b'"},
      {"a \"b c\"", 3, "expected '&', '|' or the end but found '\"b c\"'"},
      {"a !b", 3, "expected '&', '|' or the end but found '!'"},
      {"a (b)", 3, "expected '&', '|' or the end but found '('"},
      {"a)", 2, "expected '&', '|' or the end but found ')'"},
      {"(a))", 4, "expected '&', '|' or the end but found ')'"},
      {"a # b", 3, "expected '&', '|' or the end but found '#'"},
      {"# b", 1, "expected an id, '!' or '(' but found '#'"},
      {"a && b", 4, "expected an id, '!' or '(' but found '&'"},
      {"a\x01", 2, "expected '&', '|' or the end but found U+0001"},
      {"a\vb", 2, "expected '&', '|' or the end but found U+000B"},
      // Columns count characters, not bytes.
      {"éé b", 4, "expected '&', '|' or the end but found 'b'"},
      {"面 & ? ", 5, "expected an id, '!' or '(' but found '?'"},
      {"a x234567890123456789012345678901234567890", 3,
       "expected '&', '|' or the end but found 'x2345678901234567890123456789012...'"},
      {"(a", 3, "unclosed '(' opened at column 1"},
      {"x & (a | (b & !c)", 18, "unclosed '(' opened at column 5"},
      {"(a & (b)", 9, "unclosed '(' opened at column 1"},
      {"\"abc", 5, "unclosed '\"' opened at column 1"},
      {"a | \"b\\\"", 9, "unclosed '\"' opened at column 5"},
      {"\"a\\", 4, "unclosed '\"' opened at column 1"},
      {"\"a\\x\"", 4, "expected '\"' or '\\' after '\\' but found 'x'"},
      {"\"a\\é\"", 4, "expected '\"' or '\\' after '\\' but found 'é'"},
      // The whole text is UTF-8 before any token counts.
      {"a\xff", 2, "invalid UTF-8: byte 0xFF cannot start a character"},
      {"ab\x80", 3, "invalid UTF-8: byte 0x80 cannot start a character"},
      {"& \xc0\xaf", 3, "invalid UTF-8: byte 0xC0 cannot start a character"},
      {"é\xc3", 2, "invalid UTF-8: the character that starts with byte 0xC3 is malformed"},
      {"\xc3(", 1, "invalid UTF-8: the character that starts with byte 0xC3 is malformed"},
      {"\xe0\x9f\xbf", 1, "invalid UTF-8: the character that starts with byte 0xE0 is malformed"},
      {"\xed\xa0\x80", 1, "invalid UTF-8: the character that starts with byte 0xED is malformed"},
      {"\xf0\x8f\xbf\xbf", 1, "invalid UTF-8: the character that starts with byte 0xF0 is malformed"},
      {"\xf4\x90\x80\x80", 1, "invalid UTF-8: the character that starts with byte 0xF4 is malformed"},
      {"\"\xf5\"", 2, "invalid UTF-8: byte 0xF5 cannot start a character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ExpressionFE::Parsed parsed = ExpressionFE::Parse(c.text);
    ASSERT_FALSE(parsed.IsOk());
    EXPECT_EQ(parsed.GetColumn(), c.column);
    EXPECT_STREQ(parsed.GetError(), c.message);
    EXPECT_STREQ(parsed.GetText(), c.text);
    EXPECT_TRUE(parsed.GetTerms().empty());
    EXPECT_TRUE(parsed.GetMembers().empty());
    EXPECT_EQ(parsed.GetStackDepth(), 0u);
  }
  // The well-formed edges of the ranges above parse.
  for (const char* text : {"\xed\x9f\xbf", "\xf4\x8f\xbf\xbf", "\xe0\xa0\x80", "\xf0\x90\x80\x80", "\xc2\x80"}) {
    EXPECT_TRUE(ExpressionFE::Parse(text).IsOk()) << ExpressionFE::Parse(text).GetError();
  }
}

TEST_F(ExpressionParseTest, NullTextIsAnErrorAtColumnOne) {
  const ExpressionFE::Parsed parsed = ExpressionFE::Parse(nullptr);
  EXPECT_FALSE(parsed.IsOk());
  EXPECT_EQ(parsed.GetColumn(), 1u);
  EXPECT_NE(std::strstr(parsed.GetError(), "null"), nullptr) << parsed.GetError();
  EXPECT_STREQ(parsed.GetText(), "");
}

TEST_F(ExpressionParseTest, LengthLimitIsCheckedBeforeTheTextIsRead) {
  std::string longest(ExpressionFE::kMaxTextBytes, 'a');
  const ExpressionFE::Parsed parsed = ExpressionFE::Parse(longest.c_str());
  ASSERT_TRUE(parsed.IsOk()) << parsed.GetError();
  EXPECT_EQ(parsed.GetMembers().size(), 1u);

  // One byte more, with no terminating NUL at all: the parser must stop
  // after the first byte past the limit (AddressSanitizer sees any more).
  std::unique_ptr<char[]> unterminated(new char[ExpressionFE::kMaxTextBytes + 1]);
  std::memset(unterminated.get(), '(', ExpressionFE::kMaxTextBytes + 1);
  const ExpressionFE::Parsed refused = ExpressionFE::Parse(unterminated.get());
  EXPECT_FALSE(refused.IsOk());
  EXPECT_EQ(refused.GetColumn(), 1u);
  EXPECT_STREQ(refused.GetError(), "text longer than 65536 bytes");
  EXPECT_STREQ(refused.GetText(), "");
}

TEST_F(ExpressionParseTest, NestingLimitCountsOpenParenthesesAndNots) {
  const std::size_t limit = ExpressionFE::kMaxNesting;
  const auto repeat = [](const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    std::string text;
    std::size_t column;  // 0: parses
  };
  const std::vector<Case> cases = {
      {repeat("!", limit) + "a", 0},
      {repeat("!", limit + 1) + "a", limit + 1},
      {repeat("(", limit) + "a" + repeat(")", limit), 0},
      {repeat("(", limit + 1) + "a" + repeat(")", limit + 1), limit + 1},
      {repeat("(!", limit / 2) + "a" + repeat(")", limit / 2), 0},
      {repeat("(!", limit / 2) + "!a" + repeat(")", limit / 2), limit + 1},
      // Closed ones no longer count.
      {repeat(repeat("!", limit) + "a & ", 3) + repeat("(", limit) + "a" + repeat(")", limit), 0},
      // Far past the limit, within the length: refused without recursion.
      {repeat("!", ExpressionFE::kMaxTextBytes - 1) + "a", limit + 1},
      {repeat("(", ExpressionFE::kMaxTextBytes), limit + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    const ExpressionFE::Parsed parsed = ExpressionFE::Parse(c.text.c_str());
    if (c.column == 0) {
      EXPECT_TRUE(parsed.IsOk()) << parsed.GetError() << " at " << parsed.GetColumn();
    } else {
      EXPECT_FALSE(parsed.IsOk());
      EXPECT_EQ(parsed.GetColumn(), c.column);
      EXPECT_STREQ(parsed.GetError(), "nested too deeply: more than 256 '(' and '!' open at once");
    }
  }
  // A long flat text needs no depth at all.
  const ExpressionFE::Parsed flat = ExpressionFE::Parse((repeat("a | b & ", 8000) + "c").c_str());
  ASSERT_TRUE(flat.IsOk());
  EXPECT_EQ(flat.GetStackDepth(), 3u);
  EXPECT_EQ(flat.GetMembers().size(), 3u);
}

// --- Answers ------------------------------------------------------------------

// The class tree: shape > face > planar face, shape > edge > circular edge,
// and datum beside them; one object of each class but shape.
class ExpressionAnswerTest : public varnok_test::ObjectModelTest {
 protected:
  enum Class { kShape = 1, kFace, kPlanar, kEdge, kCircular, kDatum };

  // The class registry keeps an entry for every class once declared: made
  // here, before the tests count memory.
  static void SetUpTestSuite() {
    const ObjectClassFE warmUp("warm-up", KVR::SEL::ObjectClassSet{kShape, kFace, kPlanar, kEdge, kCircular, kDatum});
  }

  void SetUp() override {
    ObjectModelTest::SetUp();
    varnok_test::TestModel model;
    const int shape = model.Class(kShape);
    const int face = model.Class(kFace, shape);
    const int planar = model.Class(kPlanar, face);
    const int edge = model.Class(kEdge, shape);
    const int circular = model.Class(kCircular, edge);
    const int datum = model.Class(kDatum);
    const std::pair<const char*, int> declared[] = {{"face", model.Object(face)},
                                                    {"planar", model.Object(planar)},
                                                    {"edge", model.Object(edge)},
                                                    {"circle", model.Object(circular)},
                                                    {"datum", model.Object(datum)}};
    const int faceOccurrence = model.Occurrence(declared[0].second);
    const int orphanOccurrence = model.Occurrence(varnok_test::TestModel::kNone);
    ASSERT_TRUE(model.Build()) << model.Why();
    for (const auto& [name, tag] : declared) objects.emplace_back(name, model.Tag(tag));
    occurrenceOfFace = model.Tag(faceOccurrence);
    orphan = model.Tag(orphanOccurrence);
    for (const auto& [c, handle] : {std::pair{kShape, shape}, std::pair{kFace, face}, std::pair{kPlanar, planar},
                                    std::pair{kEdge, edge}, std::pair{kCircular, circular}, std::pair{kDatum, datum}})
      number[c] = model.ClassNumber(handle);
    const std::pair<const char*, int> leaves[] = {{"faces", model.ClassNumber(face)},
                                                  {"planar", model.ClassNumber(planar)},
                                                  {"edges", model.ClassNumber(edge)},
                                                  {"circular", model.ClassNumber(circular)},
                                                  {"datums", model.ClassNumber(datum)}};
    for (const auto& [id, objectClass] : leaves) m_leaves.push_back(std::make_unique<ObjectClassFE>(id, objectClass));
  }

  void TearDown() override {
    m_leaves.clear();
    ObjectModelTest::TearDown();
  }

  // The objects that `element` accepts, by name, in the order above.
  std::string Accepted(FilterElement& element) const {
    std::string out;
    for (const auto& [name, tag] : objects) {
      if (!element.IsObjectSupported(tag)) continue;
      if (!out.empty()) out += ' ';
      out += name;
    }
    return out;
  }

  std::vector<std::pair<std::string, ObjectTag>> objects;
  ObjectTag occurrenceOfFace = 0;  // an occurrence of the face
  ObjectTag orphan = 0;            // an occurrence without a prototype
  int number[kDatum + 1] = {};     // the platform's number of each class above

 private:
  // faces, planar, edges, circular, datums: object-class elements.
  std::vector<std::unique_ptr<ObjectClassFE>> m_leaves;
};

ExpressionFE Expression(const char* id, const char* text) { return ExpressionFE(id, ExpressionFE::Parse(text)); }

// Builds expressions on the heap (they must not move: see the copy traps).
std::unique_ptr<ExpressionFE> NewExpression(const char* id, const char* text) {
  return std::make_unique<ExpressionFE>(id, ExpressionFE::Parse(text));
}

// A host's element that accepts the objects it is told, and counts its calls.
class HostElement : public FilterElement {
 public:
  explicit HostElement(const char* id) : FilterElement(id) {}
  bool IsObjectSupported(ObjectTag tag) override {
    ++calls;
    if (onCall) onCall();
    for (const ObjectTag t : accepts) {
      if (t == tag) return true;
    }
    return false;
  }
  std::vector<ObjectTag> accepts;
  std::function<void()> onCall;
  int calls = 0;
};

TEST_F(ExpressionAnswerTest, CombinesTheMembersAnswers) {
  // The groups: shapes {faces, edges}, outer {shapes, datums}, and a cycle
  // g1 {g2, datums}, g2 {g1, faces}.
  FilterGroup shapes("shapes", MakeIdSet({"faces", "edges"}));
  FilterGroup outer("outer", MakeIdSet({"shapes", "datums"}));
  FilterGroup g1("g1", MakeIdSet({"g2", "datums"}));
  FilterGroup g2("g2", MakeIdSet({"g1", "faces"}));
  FilterGroup holey("holey", MakeIdSet({"ghost", "planar"}));
  FilterGroup empty("empty");
  FilterGroup mixed("mixed", MakeIdSet({"inner", "planar"}));
  FilterGroup inner("inner", MakeIdSet({"flatFaces"}));
  ExpressionFE flatFaces = Expression("flatFaces", "faces & !planar");
  ExpressionFE notShape = Expression("notShape", "!shapes");
  struct Case {
    const char* text;
    const char* accepted;
  };
  const std::vector<Case> cases = {
      {"faces", "face planar"},
      {"!faces", "edge circle datum"},
      {"faces & !planar", "face"},
      {"(edges | datums) & !circular", "edge datum"},
      {"faces | edges & !circular", "face planar edge"},
      {"(faces | edges) & !circular", "face planar edge"},
      {"!(faces | edges)", "datum"},
      {"!!faces", "face planar"},
      {"faces & edges", ""},
      {"faces & faces", "face planar"},
      {"!faces & !edges | planar", "planar datum"},
      // Groups accept what their members accept, nested and cyclic too.
      {"shapes", "face planar edge circle"},
      {"shapes & !planar & !circular", "face edge"},
      {"outer", "face planar edge circle datum"},
      {"!outer", ""},
      {"outer & outer", "face planar edge circle datum"},
      {"g1", "face planar datum"},
      {"g2 & !datums", "face planar"},
      {"holey", "planar"},
      {"empty", ""},
      {"!empty", "face planar edge circle datum"},
      // A member that is not registered accepts nothing.
      {"ghost", ""},
      {"!ghost", "face planar edge circle datum"},
      {"ghost | datums", "datum"},
      // Expressions as members.
      {"flatFaces", "face"},
      {"flatFaces | circular", "face circle"},
      {"!flatFaces & notShape", "datum"},
      {"mixed & !edges | circular", "face planar circle"},
      {"!mixed | planar", "planar edge circle datum"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ExpressionFE e = Expression("e", c.text);
    EXPECT_EQ(Accepted(e), c.accepted);
  }
}

TEST_F(ExpressionAnswerTest, ObjectsWithoutARecordAreAcceptedByNoExpression) {
  ExpressionFE anything = Expression("anything", "!ghost");
  ExpressionFE notFaces = Expression("notFaces", "!faces");
  const ObjectTag occurrence = occurrenceOfFace;
  EXPECT_TRUE(anything.IsObjectSupported(occurrence));
  EXPECT_FALSE(notFaces.IsObjectSupported(occurrence));  // answered for the prototype
  for (const ObjectTag tag : {ObjectTag{0}, orphan, ObjectTag{0x7fffffff}}) {
    SCOPED_TRACE(tag);
    EXPECT_FALSE(anything.IsObjectSupported(tag));
    EXPECT_FALSE(notFaces.IsObjectSupported(tag));
  }
  EXPECT_FALSE(anything.IsRepresentedInPart(objects[0].second));
}

// An expression on a cycle (one that reaches itself, through groups and
// other expressions too) accepts nothing, wherever it is asked from; one
// that only reaches a cycle is not on it, and its other members count. A
// member kMaxChain tall or more accepts nothing; an expression asked itself
// is evaluated whatever its height. The pick check answers alike.
TEST_F(ExpressionAnswerTest, CyclesAcceptNothingAndNeitherDoMembersTooTall) {
  FilterGroup viaGroup("viaGroup", MakeIdSet({"self", "faces"}));
  ExpressionFE self = Expression("self", "viaGroup | datums");
  FilterGroup loop("loop", MakeIdSet({"negated"}));
  ExpressionFE negated = Expression("negated", "!loop");
  ExpressionFE ping = Expression("ping", "pong | edges");
  ExpressionFE pong = Expression("pong", "!ping & faces | datums");
  ExpressionFE named = Expression("named", "named");
  ExpressionFE reaches = Expression("reaches", "ping | planar");
  ExpressionFE negatedCycle = Expression("negatedCycle", "!ping & !negated & circular");
  for (ExpressionFE* cyclic : {&self, &negated, &ping, &pong, &named}) {
    SCOPED_TRACE(cyclic->GetFilterId());
    EXPECT_EQ(Accepted(*cyclic), "");
  }
  EXPECT_EQ(Accepted(reaches), "planar");
  EXPECT_EQ(Accepted(negatedCycle), "circle");
  const ObjectTag planar = objects[1].second;
  for (const char* id : {"self", "reaches"}) {
    SCOPED_TRACE(id);
    const std::unique_ptr<FilterItem> item(FilterItem::Create("item", "Item", id));
    const PickCheck::Result result = PickCheck::Check(planar);
    const bool onCycle = std::strcmp(id, "self") == 0;
    EXPECT_EQ(result.verdict, onCycle ? PickCheck::Verdict::NoEnabledItem : PickCheck::Verdict::Accepted);
    if (!onCycle) {
      EXPECT_STREQ(result.elementId, "reaches");
    }
  }

  // link0 = !!link1, ..., link(n-1) = faces: link<i> is n - i tall.
  const auto chain = [](std::size_t n) {
    std::vector<std::unique_ptr<ExpressionFE>> links;
    for (std::size_t i = 0; i < n; ++i) {
      const std::string id = "link" + std::to_string(i);
      const std::string text = i + 1 < n ? "!!link" + std::to_string(i + 1) : "faces";
      links.push_back(NewExpression(id.c_str(), text.c_str()));
    }
    return links;
  };
  {
    // link0 is kMaxChain tall itself, its member one less.
    const auto links = chain(ExpressionFE::kMaxChain);
    EXPECT_EQ(Accepted(*links[0]), "face planar");
  }
  {
    // link0's member link1 is kMaxChain tall.
    const auto links = chain(ExpressionFE::kMaxChain + 1);
    EXPECT_EQ(Accepted(*links[0]), "");
    EXPECT_EQ(Accepted(*links[1]), "face planar");
  }
}

// Answers that cost the text, not the ways through it. Twelve expressions,
// each the `|` of all the others and a host leaf of its own: a dense cycle
// (11! ways round it), so each accepts nothing and no leaf is asked, while
// an expression that reaches it asks only its own leaf. And a chain of 40
// levels e<k> = !e<k+1> | !e<k+1> down to a host leaf (2^40 ways): e<k> is
// 40 - k tall, so from e8 on the walk goes down to the leaf, and above it
// e<k+1> accepts nothing and e<k> everything. The leaf is asked at most
// once per call.
TEST_F(ExpressionAnswerTest, DenseCyclesAndLongSharedChainsAnswerAtOnce) {
  const ObjectTag face = objects[0].second;
  const ObjectTag edge = objects[2].second;
  {
    constexpr int kCycle = 12;
    std::vector<std::unique_ptr<HostElement>> leaves;
    std::vector<std::unique_ptr<ExpressionFE>> cycle;
    for (int i = 0; i < kCycle; ++i) {
      leaves.push_back(std::make_unique<HostElement>(("h" + std::to_string(i)).c_str()));
      leaves.back()->accepts = {face};
      std::string text = "h" + std::to_string(i);
      for (int j = 0; j < kCycle; ++j) {
        if (j != i) text += " | e" + std::to_string(j);
      }
      cycle.push_back(NewExpression(("e" + std::to_string(i)).c_str(), text.c_str()));
    }
    ExpressionFE outer = Expression("outer", "e0 | h0 | edges");
    for (const ObjectTag tag : {face, edge}) {
      SCOPED_TRACE(tag);
      for (const auto& e : cycle) EXPECT_FALSE(e->IsObjectSupported(tag)) << e->GetFilterId();
      for (const auto& leaf : leaves) EXPECT_EQ(leaf->calls, 0) << leaf->GetFilterId();
      EXPECT_TRUE(outer.IsObjectSupported(tag));
      EXPECT_EQ(leaves[0]->calls, 1);
      leaves[0]->calls = 0;
    }
  }
  {
    constexpr std::size_t kLevels = 40;
    HostElement leaf("leaf");
    leaf.accepts = {face};
    std::vector<std::unique_ptr<ExpressionFE>> chain;
    for (std::size_t k = 0; k < kLevels; ++k) {
      const std::string below = k + 1 < kLevels ? "e" + std::to_string(k + 1) : "leaf";
      chain.push_back(NewExpression(("e" + std::to_string(k)).c_str(), ("!" + below + " | !" + below).c_str()));
    }
    for (const ObjectTag tag : {face, edge}) {
      // What e<k> answers, from the bottom up.
      std::vector<bool> expected(kLevels);
      expected[kLevels - 1] = tag != face;
      for (std::size_t k = kLevels - 1; k-- > 0;) {
        const std::size_t memberHeight = kLevels - (k + 1);
        expected[k] = memberHeight >= ExpressionFE::kMaxChain || !expected[k + 1];
      }
      for (std::size_t k = 0; k < kLevels; ++k) {
        SCOPED_TRACE("e" + std::to_string(k) + ", tag " + std::to_string(tag));
        leaf.calls = 0;
        EXPECT_EQ(chain[k]->IsObjectSupported(tag), expected[k]);
        EXPECT_EQ(leaf.calls, k >= kLevels - ExpressionFE::kMaxChain ? 1 : 0);
      }
    }
    // Through the pick check, which for the edge asks every registered
    // expression and the leaf again for "no enabled item".
    const std::unique_ptr<FilterItem> item(FilterItem::Create("item", "Top", "e8"));
    for (const auto& [tag, verdict] :
         {std::pair{face, PickCheck::Verdict::Accepted}, std::pair{edge, PickCheck::Verdict::NoEnabledItem}}) {
      leaf.calls = 0;
      EXPECT_EQ(PickCheck::Check(tag).verdict, verdict);
      EXPECT_EQ(leaf.calls, 1);
    }
  }
}

TEST_F(ExpressionAnswerTest, HostElementsAnswerForThemselves) {
  HostElement host("host");
  const ObjectTag planarTag = objects[1].second;
  const ObjectTag datumTag = objects[4].second;
  host.accepts = {planarTag, datumTag};
  FilterGroup hosts("hosts", MakeIdSet({"host"}));
  ExpressionFE direct = Expression("direct", "host & !faces");
  ExpressionFE grouped = Expression("grouped", "hosts | edges");
  EXPECT_EQ(Accepted(direct), "datum");
  EXPECT_EQ(Accepted(grouped), "planar edge circle datum");
  EXPECT_GT(host.calls, 0);

  // A host answer that destroys an expression being asked (which it must
  // not do) ends the answer as false, touching nothing destroyed.
  auto inner = NewExpression("inner", "host | faces");
  ExpressionFE top = Expression("top", "inner | datums");
  host.onCall = [&inner] { inner.reset(); };
  EXPECT_FALSE(top.IsObjectSupported(datumTag));
  EXPECT_EQ(inner, nullptr);
}

// e1 = leaf op leaf, e<k+1> = e<k> op e<k>: 2^depth ways down to one host
// leaf. Each expression is evaluated once and the leaf asked once per
// object, so 32 levels (the most kMaxChain allows) answer at once; the
// answer is the leaf's. Through the pick check too, which asks the
// registered expressions and the leaf itself again for "no enabled item"
// (which the fixture's edges gives) with what the check has learnt already.
TEST_F(ExpressionAnswerTest, SharedMembersAreAskedOncePerObject) {
  const ObjectTag face = objects[0].second;
  const ObjectTag edge = objects[2].second;
  for (const char* op : {" & ", " | "}) {
    for (const std::size_t depth : {std::size_t{20}, ExpressionFE::kMaxChain}) {
      SCOPED_TRACE(std::string(op) + std::to_string(depth) + " levels");
      HostElement leaf("leaf");
      leaf.accepts = {face};
      std::vector<std::unique_ptr<ExpressionFE>> chain;
      for (std::size_t k = 1; k <= depth; ++k) {
        const std::string below = k == 1 ? "leaf" : "e" + std::to_string(k - 1);
        chain.push_back(NewExpression(("e" + std::to_string(k)).c_str(), (below + op + below).c_str()));
      }
      ExpressionFE& top = *chain.back();
      for (const auto& [tag, accepted] : {std::pair{face, true}, std::pair{edge, false}}) {
        leaf.calls = 0;
        EXPECT_EQ(top.IsObjectSupported(tag), accepted);
        EXPECT_EQ(leaf.calls, 1);
      }
      const std::unique_ptr<FilterItem> item(FilterItem::Create("item", "Top", top.GetFilterId()));
      for (const auto& [tag, verdict] :
           {std::pair{face, PickCheck::Verdict::Accepted}, std::pair{edge, PickCheck::Verdict::NoEnabledItem}}) {
        leaf.calls = 0;
        EXPECT_EQ(PickCheck::Check(tag).verdict, verdict);
        EXPECT_EQ(leaf.calls, 1);
      }
    }
  }
}

// Host code inside an expression's answer that writes through a group's
// live member set (which opens no change): the member after the one being
// asked is taken out, another is put in. The walk holds no place in the set
// across the call, so it goes on with the set as the call left it (the
// sanitizers would see a read of the freed member).
TEST_F(ExpressionAnswerTest, LiveMemberSetWrittenByAMemberIsWalkedAsItIsLeft) {
  const ObjectTag datum = objects[4].second;
  HostElement host("a_host");
  FilterGroup group("group", MakeIdSet({"a_host", "b_datums", "c_faces"}));
  const ObjectClassFE bDatums("b_datums", number[kDatum]);
  const ObjectClassFE cFaces("c_faces", number[kFace]);
  ExpressionFE viaGroup = Expression("viaGroup", "group");
  ExpressionFE negated = Expression("negated", "!group & !edges");
  host.onCall = [&group] {
    group.GetGroupElements()->erase(KVR::UString("b_datums"));
    group.GetGroupElements()->emplace("d_edges");
  };
  const ObjectClassFE dEdges("d_edges", number[kEdge]);
  EXPECT_FALSE(viaGroup.IsObjectSupported(datum));  // b_datums left before it was asked
  EXPECT_EQ(host.calls, 1);
  EXPECT_TRUE(viaGroup.IsObjectSupported(objects[2].second));  // the edge, through d_edges put in
  group.GetGroupElements()->emplace("b_datums");
  EXPECT_TRUE(negated.IsObjectSupported(datum));
  EXPECT_EQ(host.calls, 3);
}

// --- The element --------------------------------------------------------------

class ExpressionElementTest : public varnok_test::VarnokTest {
 protected:
  static void Count(const Change& change, void* self) {
    auto* told = static_cast<std::vector<std::string>*>(self);
    if (change.kind == Change::Kind::ElementChanged) {
      told->push_back(change.id);
    } else {
      told->push_back("other");
    }
  }
};

TEST_F(ExpressionElementTest, ConstructionFromAnErrorThrowsAndRegistersNothing) {
  std::vector<std::string> told;
  ChangeListener::AddListener(&Count, &told);
  const ExpressionFE::Parsed bad = ExpressionFE::Parse("a &");
  EXPECT_THROW(ExpressionFE("x", bad), std::invalid_argument);
  EXPECT_THROW(std::make_unique<ExpressionFE>("x", bad), std::invalid_argument);
  EXPECT_FALSE(FilterElement::IsFilterRegistered("x"));
  EXPECT_TRUE(told.empty());

  {
    ExpressionFE good("x", ExpressionFE::Parse("a & b"));
    EXPECT_EQ(told, std::vector<std::string>{"x"});
    EXPECT_EQ(FilterElement::GetRegisteredFilter("x"), &good);
    EXPECT_STREQ(good.GetText(), "a & b");
  }
  EXPECT_EQ(told, (std::vector<std::string>{"x", "x"}));  // and its destruction
  ChangeListener::RemoveListener(&Count, &told);
}

TEST_F(ExpressionElementTest, CopiesCarryTheExpressionNotTheRegistration) {
  ExpressionFE a("a", ExpressionFE::Parse("p | q"));
  ExpressionFE b("b", ExpressionFE::Parse("!r"));
  {
    const ExpressionFE copy(a);
    EXPECT_STREQ(copy.GetFilterId(), "a");
    EXPECT_STREQ(copy.GetText(), "p | q");
    EXPECT_EQ(Postfix(copy.GetParsed()), "p q |");
    EXPECT_EQ(FilterElement::GetRegisteredFilter("a"), &a);
  }
  // The copy's destruction unregistered "a", as for every element.
  EXPECT_FALSE(FilterElement::IsFilterRegistered("a"));

  std::vector<std::string> told;
  ChangeListener::AddListener(&Count, &told);
  b = a;
  EXPECT_EQ(told, std::vector<std::string>{"a"});
  EXPECT_STREQ(b.GetText(), "p | q");
  EXPECT_EQ(Postfix(b.GetParsed()), "p q |");
  b = b;  // NOLINT(misc-redundant-expression)
  EXPECT_STREQ(b.GetText(), "p | q");
  ChangeListener::RemoveListener(&Count, &told);
}

TEST_F(ExpressionElementTest, FailedCopiesLeaveTheRegistryAndTheTargetAsTheyWere) {
  // Ids and member ids long enough to be stored on CppMemory.
  const char* aId = "an element id long enough to be kept on the heap, the first";
  const char* bId = "an element id long enough to be kept on the heap, the second";
  const char* text = "\"a member id long enough to be kept on the heap as well\" | q";
  bool copied = false;
  std::uint64_t copyFailures = 0;
  for (std::uint64_t n = 1; !copied; ++n) {
    SCOPED_TRACE(n);
    ExpressionFE a(aId, ExpressionFE::Parse(text));
    KVR::Memory::CppMemory::FailNthAllocation(n);
    try {
      const ExpressionFE copy(a);
      copied = true;
    } catch (const std::bad_alloc&) {
    }
    KVR::Memory::CppMemory::FailNthAllocation(0);
    if (!copied) {
      ++copyFailures;
      EXPECT_EQ(FilterElement::GetRegisteredFilter(aId), &a);
    }
  }
  // The copy's id and members live on CppMemory: some of its allocations
  // were made to fail.
  EXPECT_GT(copyFailures, 1U);
  bool assigned = false;
  std::uint64_t assignFailures = 0;
  for (std::uint64_t n = 1; !assigned; ++n) {
    SCOPED_TRACE(n);
    ExpressionFE a(aId, ExpressionFE::Parse(text));
    ExpressionFE b(bId, ExpressionFE::Parse("r"));
    KVR::Memory::CppMemory::FailNthAllocation(n);
    try {
      b = a;
      assigned = true;
    } catch (const std::bad_alloc&) {
      ++assignFailures;
    }
    KVR::Memory::CppMemory::FailNthAllocation(0);
    EXPECT_STREQ(b.GetFilterId(), assigned ? aId : bId);
    EXPECT_STREQ(b.GetText(), assigned ? text : "r");
    EXPECT_EQ(FilterElement::GetRegisteredFilter(bId), &b);
  }
  EXPECT_GT(assignFailures, 1U);
}

TEST_F(ExpressionElementTest, DumpShowsTheTextQuoted) {
  ExpressionFE e("e", ExpressionFE::Parse("\"part \\\"A\\\"\" & !b"));
  const std::string dump = FilterInspector::DumpState();
  EXPECT_NE(dump.find("element e kind=expression text=\"\\\"part \\\\\\\"A\\\\\\\"\\\" & !b\"\n"), std::string::npos)
      << dump;
}

// --- Validation ---------------------------------------------------------------

class ExpressionValidateTest : public varnok_test::VarnokTest {};

std::string Describe(const KVR::vector<Problem>& problems) {
  std::string out;
  for (const Problem& p : problems) {
    if (!out.empty()) out += ", ";
    switch (p.kind) {
      case Problem::Kind::NotRegistered:
        out += "not registered ";
        break;
      case Problem::Kind::Cycle:
        out += "cycle ";
        break;
      case Problem::Kind::TooDeep:
        out += "too deep ";
        break;
    }
    out += p.member.utf8_str();
  }
  return out;
}

TEST_F(ExpressionValidateTest, NamesTheMembersThroughWhichProblemsAreReached) {
  varnok_test::PlainElement leaf("leaf");
  HostElement host("host");
  FilterGroup viaGroup("viaGroup", MakeIdSet({"self", "leaf"}));
  FilterGroup cyclic("cyclic", MakeIdSet({"cyclic2", "leaf"}));
  FilterGroup cyclic2("cyclic2", MakeIdSet({"cyclic"}));
  ExpressionFE self = Expression("self", "leaf & viaGroup | ghost | cyclic");
  EXPECT_EQ(Describe(self.Validate()), "cycle viaGroup, not registered ghost");

  // A cycle among others that this expression reaches.
  ExpressionFE f = Expression("f", "g");
  ExpressionFE g = Expression("g", "!f | leaf");
  ExpressionFE e = Expression("e", "host & f");
  EXPECT_EQ(Describe(e.Validate()), "cycle f");
  EXPECT_EQ(Describe(g.Validate()), "cycle f");
  // h reaches the cycle but is not on it: it answers, with g accepting
  // nothing there.
  ExpressionFE h = Expression("h", "g");
  ExpressionFE both = Expression("both", "f | h");
  EXPECT_EQ(Describe(both.Validate()), "cycle f");
  EXPECT_EQ(Describe(h.Validate()), "cycle g");
  ExpressionFE named = Expression("named", "named | leaf");
  EXPECT_EQ(Describe(named.Validate()), "cycle named");
  ExpressionFE fine = Expression("fine", "host | leaf & !cyclic");
  EXPECT_EQ(Describe(fine.Validate()), "");
  EXPECT_EQ(host.calls, 0);

  // Chains: n expressions deep, through groups too.
  const auto chain = [](std::size_t n, const char* prefix) {
    std::vector<std::unique_ptr<ExpressionFE>> links;
    std::vector<std::unique_ptr<FilterGroup>> groups;
    for (std::size_t i = 0; i < n; ++i) {
      const std::string id = prefix + std::to_string(i);
      const std::string next = prefix + std::to_string(i + 1);
      const std::string text = i + 1 < n ? "leaf & " + next + "g" : "leaf";
      links.push_back(NewExpression(id.c_str(), text.c_str()));
      groups.push_back(std::make_unique<FilterGroup>((next + "g").c_str(), next.c_str()));
    }
    return std::make_pair(std::move(links), std::move(groups));
  };
  {
    const auto links = chain(ExpressionFE::kMaxChain, "a");
    EXPECT_EQ(Describe(links.first[0]->Validate()), "");
  }
  {
    const auto links = chain(ExpressionFE::kMaxChain + 1, "b");
    EXPECT_EQ(Describe(links.first[0]->Validate()), "too deep b1g");
    EXPECT_EQ(Describe(links.first[1]->Validate()), "");
  }
}

}  // namespace
