// The demo as a user runs it: its command line, its help, and the reader's
// answer to each kind of bad line (a message naming the file and the line,
// exit status 2, and nothing played).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <scenario/Model.h>
#include <scenario/Scenario.h>
#include <scenario/Text.h>

namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A path of its own for each test: CTest runs them side by side.
std::string TempPath(const std::string& name) {
  // The process id keeps concurrent runs (other build trees, repeated ctest runs) apart.
  return testing::TempDir() + "varnok_demo_" + std::to_string(getpid()) + "_" +
         testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
}

// Runs the demo with `args` (already quoted for the shell).
Outcome RunDemo(const std::string& args) {
  const std::string out = TempPath("stdout.txt");
  const std::string err = TempPath("stderr.txt");
  const std::string command = std::string("'") + VARNOK_DEMO + "' " + args + " >'" + out + "' 2>'" + err + "'";
  const int raw = std::system(command.c_str());
  Outcome run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = Slurp(out);
  run.err = Slurp(err);
  return run;
}

Outcome RunScenario(const std::string& text, const std::string& name = "scenario.txt") {
  const std::string path = TempPath(name);
  WriteFile(path, text);
  return RunDemo("'" + path + "'");
}

// Many cases start with good lines: a reader that played as it read would
// print them.
TEST(DemoReader, EachKindOfBadLineIsNamedWithItsLineAndNothingIsPlayed) {
  const std::string model = "class body 100\nclass solid 101 body\npart p\nobject b solid\n";
  struct Case {
    const char* kind;
    std::string text;
    int line;
    const char* message;
  };
  const Case cases[] = {
      {"unknown command, after a comment and a blank line", "# a comment\n\nclas body 100\n", 3,
       "unknown command \"clas\"; expected one of: say, checking, class, part, object, assembly, occurrence, "
       "element, group, expression, item, leaf, child, enable, disable, enabled, pick, box, lookup, validate, panel, "
       "dump, cache, "
       "clear-caches"},
      {"unterminated text", "item a \"Bodies\n", 1, "expected a closing \" for the text that starts in column 8"},
      {"too few words", "class body\n", 1, "too few words; expected: class NAME NUMBER [PARENT...]"},
      {"too many words", "checking 1 2\n", 1, "too many words; expected: checking LEVEL"},
      {"too many words after a text", "item a \"A\" extra\n", 1, "too many words; expected: item ID TEXT"},
      {"words where none belong", "validate now\n", 1, "too many words; expected: validate"},
      {"a class number that is not a number", "class body x1\n", 1,
       "expected a class number 0..65535 after \"body\", got \"x1\""},
      {"a class number out of range", "class body 65536\n", 1,
       "expected a class number 0..65535 after \"body\", got \"65536\""},
      {"a checking level that is not a number", "checking on\n", 1, "expected a checking level 0..9, got \"on\""},
      {"an undeclared superclass", "class solid 101 body\n", 1,
       "unknown class \"body\"; expected a class declared on an earlier line"},
      {"a class declared twice", "class body 100\nclass body 101\n", 2,
       "class \"body\" is declared already, on line 1"},
      {"a class number used twice", "class body 100\nclass face 100\n", 2,
       "class number 100 is taken by class \"body\""},
      {"an object outside a part", "class body 100\nobject b body\n", 2,
       "an object outside a part; expected a part line before the first object"},
      {"an object of an undeclared class", "part p\nobject b solid\n", 2,
       "unknown class \"solid\"; expected a class declared on an earlier line"},
      {"a bad object count", model + "object f solid 0\n", 5,
       "expected an object count 1..1000 after the class, got \"0\""},
      {"an object declared twice", model + "object b solid\n", 5, "object \"p.b\" is declared already, on line 4"},
      {"a counted object that meets an existing name", model + "object b1 solid\nobject b solid 2\n", 6,
       "object \"p.b1\" is declared already, on line 5"},
      {"a part declared twice", "part p\npart p\n", 2, "part \"p\" is declared already, on line 1"},
      {"an occurrence outside an assembly", model + "occurrence o p\n", 5,
       "an occurrence outside an assembly; expected an assembly line before the first occurrence"},
      {"an occurrence of nothing declared", model + "assembly a\noccurrence o q\n", 6,
       "unknown part or object \"q\"; expected a part or object declared on an earlier line, or none"},
      {"an occurrence of an empty part", "part p\nassembly a\noccurrence o p\n", 3,
       "part \"p\" has no objects to occur"},
      {"an occurrence name that is taken", model + "assembly a\noccurrence p.b none\n", 6,
       "object \"p.b\" is declared already, on line 4"},
      {"an element of an undeclared class", "element E face\n", 1,
       "unknown class \"face\"; expected a class declared on an earlier line"},
      {"a group of an undeclared element", "group G E\n", 1,
       "unknown element \"E\"; expected an element or group declared on an earlier line"},
      {"a leaf of an undeclared element", "leaf a \"A\" E\n", 1,
       "unknown element \"E\"; expected an element or group declared on an earlier line"},
      {"a child that is declared later", "item a \"A\"\nchild a b\nitem b \"B\"\n", 2,
       "unknown item \"b\"; expected an item or leaf declared on an earlier line"},
      {"switching an undeclared item", "item a \"A\"\nenable a b\n", 2,
       "unknown item \"b\"; expected an item or leaf declared on an earlier line"},
      {"disable * with more words", "item a \"A\"\ndisable * a\n", 2, "expected nothing after \"disable *\""},
      {"picking an undeclared object", model + "pick p.c\n", 5,
       "unknown object \"p.c\"; expected an object or occurrence declared on an earlier line"},
      {"an expression without a text", "expression E\n", 1, "too few words; expected: expression ID TEXT"},
      {"an empty expression id", "expression \"\" a\n", 1, "an empty expression name; expected at least one character"},
      {"an operator where an id belongs", "expression E faces & & planar\n", 1,
       "a bad expression in column 22: expected an id, '!' or '(' but found '&'"},
      // Columns count characters, not bytes, and a comment is no part of the text.
      {"an expression that ends early",
       "expression Fl\xc3\xa4"
       "che \xc3\xa9 & # a comment\n",
       1, "a bad expression in column 22: expected an id, '!' or '(' but found the end"},
      // The id's escapes are the reader's: the column is still the line's.
      {"an expression after an id with escapes", "expression \"a \\\"b\\\"\" x )\n", 1,
       "a bad expression in column 24: expected '&', '|' or the end but found ')'"},
      // A column inside the parser's message counts from the line's start too.
      {"an unclosed parenthesis", "expression E a & (b | c\n", 1,
       "a bad expression in column 24: unclosed '(' opened at column 18"},
      {"looking up an undeclared element", "lookup E\n", 1,
       "unknown element \"E\"; expected an element or group declared on an earlier line"},
      {"more cache names than functions", "cache a b c d\ncache e f g h a\ncache i\n", 3,
       "more than 8 cache names; expected at most 8 different names in a scenario"},
      {"a superclass named twice", "class a 1\nclass b 2 a a\n", 2, "superclass \"a\" is named twice"},
      {"an unknown escape in a quoted word", "item a \"x\\n\"\n", 1,
       "unknown escape in column 10; expected \\\" or \\\\ in a quoted word"},
      {"a quote escaped at the end of the line", "item a \"x\\\"\n", 1,
       "expected a closing \" for the text that starts in column 8"},
      {"an empty part name", "part \"\"\n", 1, "an empty part name; expected at least one character"},
      {"an empty class name", "class \"\" 5\n", 1, "an empty class name; expected at least one character"},
      {"an empty object name", "class a 1\npart p\nobject \"\" a\n", 3,
       "an empty object name; expected at least one character"},
      {"an empty element id", "element \"\"\n", 1, "an empty element name; expected at least one character"},
      {"an empty item id", "item \"\" \"Text\"\n", 1, "an empty item name; expected at least one character"},
      {"an empty cache name", "cache a \"\"\n", 1, "an empty cache name; expected at least one character"},
      {"an escape sequence", "say \x1b[2J\n", 1,
       "a control or invisible character \\x1B, in column 5; expected plain UTF-8 text"},
      {"a byte-order mark inside a line", "say a\xef\xbb\xbf\n", 1,
       "a control or invisible character \\u{FEFF}, in column 6; expected plain UTF-8 text"},
      {"a byte that is not UTF-8", "say caf\xe9\n", 1,
       "a byte that is not UTF-8, \\xE9, in column 8; expected plain UTF-8 text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string path = TempPath("bad.txt");
    WriteFile(path, c.text);
    const Outcome run = RunDemo("'" + path + "'");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "varnok-demo: " + path + ":" + std::to_string(c.line) + ": " + c.message + "\n");
    EXPECT_EQ(run.out, "");
  }
}

// The lines after a bad one are judged on their own: a name it declares
// counts as declared, so nothing cascades; every bad line is reported, and
// nothing is played.
TEST(DemoReader, EveryBadLineIsReportedAndNamesOfBadLinesCountAsDeclared) {
  const Outcome run = RunScenario(
      "class body x1\n"         // 1: a bad number; body counts as declared
      "class solid 101 body\n"  // fine
      "part \"\"\n"             // 3: empty; the objects still go into a part
      "object b solid\n"        // fine
      "element E nothing\n"     // 5: an unknown class; E counts as declared
      "leaf l \"L\" E\n"        // fine
      "pick p.b\n"              // 7: the object is named ".b"
      "enable l\n"
      "expression X l &\n"  // 9: ends early; X counts as declared
      "leaf x \"X\" X\n");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  const std::string at = "varnok-demo: " + TempPath("scenario.txt") + ":";
  EXPECT_EQ(run.err, at + "1: expected a class number 0..65535 after \"body\", got \"x1\"\n" + at +
                         "3: an empty part name; expected at least one character\n" + at +
                         "5: unknown class \"nothing\"; expected a class declared on an earlier line\n" + at +
                         "7: unknown object \"p.b\"; expected an object or occurrence declared on an earlier line\n" +
                         at + "9: a bad expression in column 17: expected an id, '!' or '(' but found the end\n");
}

TEST(DemoReader, ReadingStopsAfterTwentyBadLines) {
  std::string text = "say fine\n";
  for (int i = 0; i < 30; ++i) text += "frobnicate\n";
  const Outcome run = RunScenario(text);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  std::istringstream lines(run.err);
  std::vector<std::string> errors;
  for (std::string line; std::getline(lines, line);) errors.push_back(line);
  ASSERT_EQ(errors.size(), 21u);
  const std::string path = TempPath("scenario.txt");
  EXPECT_EQ(errors.front().substr(0, errors.front().find(": unknown")), "varnok-demo: " + path + ":2");
  EXPECT_EQ(errors[19].substr(0, errors[19].find(": unknown")), "varnok-demo: " + path + ":21");
  EXPECT_EQ(errors.back(), "varnok-demo: " + path + ": more than 20 bad lines; stopped reading at line 22");
}

// What cannot be a scenario is refused before reading, with status 2 and a
// message that shows no raw control bytes.
TEST(DemoReader, DirectoryBinaryFileAndUnprintableNameAreRefusedClearly) {
  const std::string directory = TempPath("dir");
  ::mkdir(directory.c_str(), 0755);
  const Outcome dir = RunDemo("'" + directory + "'");
  EXPECT_EQ(dir.status, 2);
  EXPECT_EQ(dir.err, "varnok-demo: " + directory + ": is a directory; expected a scenario file\n");
  EXPECT_EQ(dir.out, "");

  const std::string binary = TempPath("binary.txt");
  WriteFile(binary, std::string("say a\n\0\x01\x02", 9));
  const Outcome bin = RunDemo("'" + binary + "'");
  EXPECT_EQ(bin.status, 2);
  EXPECT_EQ(bin.err, "varnok-demo: " + binary +
                         ": is a binary file (a NUL byte at offset 6); expected a scenario in UTF-8 text\n");
  EXPECT_EQ(bin.out, "");

  const std::string odd = TempPath("odd\x1b[2Jname.txt");
  std::remove(odd.c_str());
  const Outcome named = RunDemo("'" + odd + "'");
  EXPECT_EQ(named.status, 2);
  EXPECT_EQ(named.err,
            "varnok-demo: " + TempPath("odd\\x1B[2Jname.txt") + ": cannot read the file: No such file or directory\n");
}

// A scenario with no command plays nothing: refused as every unusable one
// is, from a file and from standard input.
TEST(DemoReader, AScenarioWithoutCommandsIsRefused) {
  const std::string empty = TempPath("empty.txt");
  const std::string comments = TempPath("comments.txt");
  WriteFile(empty, "");
  WriteFile(comments, "# only a comment\n\n   # and an indented one\r\n\t\n");
  const std::string noCommand =
      ": holds only comments and blank lines; expected a scenario with at least one command\n";
  const std::pair<std::string, std::string> cases[] = {
      {"'" + empty + "'", "varnok-demo: " + empty + ": is empty; expected a scenario with at least one command\n"},
      {"'" + comments + "'", "varnok-demo: " + comments + noCommand},
      {"- <'" + comments + "'", "varnok-demo: <stdin>" + noCommand},
      {"- </dev/null", "varnok-demo: <stdin>: is empty; expected a scenario with at least one command\n"},
  };
  for (const auto& [arguments, message] : cases) {
    SCOPED_TRACE(arguments);
    const Outcome run = RunDemo(arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, message);
    EXPECT_EQ(run.out, "");
  }
  // One command after the comments is a scenario.
  WriteFile(comments, "# a comment\n  say hello # and one after\n");
  EXPECT_EQ(RunDemo("'" + comments + "'").status, 0);
}

TEST(DemoReader, EmptyFileNameIsRefusedClearly) {
  const Outcome run = RunDemo("''");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "varnok-demo: an empty file name; expected a scenario file, or - for standard input\n");
  EXPECT_EQ(run.out, "");
}

TEST(DemoReader, UnreadableFileIsRefused) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string path = TempPath("unreadable.txt");
  WriteFile(path, "say a\n");
  ::chmod(path.c_str(), 0);
  const Outcome run = RunDemo("'" + path + "'");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "varnok-demo: " + path + ": cannot read the file: Permission denied\n");
}

// A scenario of the newer forms: a byte-order mark, escapes in quoted words,
// a class of two superclasses, and non-ASCII and long names that keep their
// columns.
// A model with classes and objects of its own, as a kernel host's is.
class FixedModel : public demo::Model {
 public:
  bool TakesDeclarations() const override { return false; }
  int FindClass(std::string_view name) const override { return name == "wheel" ? 7 : -1; }
  std::string ClassName(int number) const override { return number == 7 ? "wheel" : ""; }
  ObjectTag FindObject(std::string_view name) const override { return name == "car/wheel:2" ? 1234 : 0; }
  std::string ObjectName(ObjectTag tag) const override { return tag == 1234 ? "car/wheel:2" : ""; }
  const std::vector<ObjectTag>& Objects() const override { return m_objects; }

 private:
  std::vector<ObjectTag> m_objects{1234};
};

std::vector<std::string> Errors(const std::vector<demo::ReadError>& errors) {
  std::vector<std::string> lines;
  for (const demo::ReadError& e : errors) lines.push_back(std::to_string(e.line) + ": " + e.message);
  return lines;
}

TEST(DemoReader, OverAFixedModelNamesAreTheModelsAndItsHostLinesComeFirst) {
  const FixedModel model;
  const char* const prelude = "element wheels wheel\nitem filter \"Filter\"\nleaf w \"Wheels\" wheels\n";
  demo::Scenario scenario;
  std::vector<demo::ReadError> errors;
  ASSERT_TRUE(demo::ReadScenario("enable filter w\npick \"car/wheel:2\"\n", scenario, errors, &model, prelude))
      << testing::PrintToString(Errors(errors));
  EXPECT_EQ(scenario.classNames.at(7), "wheel");
  const demo::Command& pick = scenario.commands.back();
  ASSERT_EQ(pick.op, demo::Op::Pick);
  EXPECT_TRUE(scenario.picksModelTags);
  EXPECT_EQ(std::vector<std::uint32_t>(scenario.begin(pick.list), scenario.end(pick.list)),
            std::vector<std::uint32_t>{1234});

  // Declarations are refused over it; a bad line is numbered in the
  // scenario's own text, whatever the host's lines before it.
  EXPECT_FALSE(demo::ReadScenario("class tyre 8\npart p\nelement e tyre\npick p.x\nenable w\n", scenario, errors,
                                  &model, prelude));
  EXPECT_EQ(Errors(errors),
            (std::vector<std::string>{
                "1: the model's classes and objects are its own; expected no class line in a scenario over it",
                "2: the model's classes and objects are its own; expected no part line in a scenario over it",
                "3: unknown class \"tyre\"; expected one of the model's classes",
                "4: unknown object \"p.x\"; expected the name of one of the model's objects"}));

  // A bad host line is the host's, reported as line 0.
  EXPECT_FALSE(demo::ReadScenario("", scenario, errors, &model, "leaf x \"X\" nothing\n"));
  EXPECT_EQ(Errors(errors), (std::vector<std::string>{"0: in the host's own lines: unknown element \"nothing\"; "
                                                      "expected an element or group declared on an earlier line"}));
}

TEST(DemoPlayer, EscapesSeveralSuperclassesAndWideTextsPlay) {
  const Outcome run = RunScenario(
      "\xef\xbb\xbf"
      "class solid 1\n"
      "class machined 2\n"
      "class bolt 3 solid machined\n"
      "class other 4\n"
      "part p\n"
      "object b bolt\n"
      "object a_rather_long_object_name solid\n"
      "element Machined machined\n"
      "element Others other\n"
      "item top \"Fl\xc3\xa4"
      "chen \\\\ \xe9\x9d\xa2\"\n"
      "leaf bolts \"Bolt 1/2\\\"\" Machined\n"
      "leaf a_very_long_leaf_identifier \"Long\" Others\n"
      "child top bolts\n"
      "pick p.b p.a_rather_long_object_name\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("  class          bolt              3  also under machined\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"Bolt 1/2\"\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"Fl\xc3\xa4"
                         "chen \\ \xe9\x9d\xa2\""),
            std::string::npos)
      << run.out;

  // The element column of the leaf lines starts at one display column,
  // whatever the texts and ids before it, and the item line's text ends
  // before it.
  std::istringstream lines(run.out);
  std::vector<std::size_t> columns;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  item ", 0) == 0) columns.push_back(demo::DisplayWidth(line));
    if (line.rfind("  leaf ", 0) == 0) columns.push_back(demo::DisplayWidth(line.substr(0, line.rfind(' ') + 1)));
  }
  ASSERT_EQ(columns.size(), 3u) << run.out;
  EXPECT_EQ(columns[1], columns[2]) << run.out;
  EXPECT_LT(columns[0], columns[1]) << run.out;

  // The pick table: each row's tag starts under the header's "tag".
  const std::size_t header = run.out.find("    object ");
  ASSERT_NE(header, std::string::npos) << run.out;
  const std::size_t tagColumn = run.out.find("tag", header) - header;
  const std::size_t shortRow = run.out.find("\n    p.b ") + 1;
  const std::size_t longRow = run.out.find("\n    p.a_rather_long_object_name ") + 1;
  ASSERT_NE(shortRow, 0u) << run.out;
  ASSERT_NE(longRow, 0u) << run.out;
  EXPECT_EQ(run.out.find("#1 ", shortRow) - shortRow, tagColumn) << run.out;
  EXPECT_EQ(run.out.find("#2 ", longRow) - longRow, tagColumn) << run.out;
  EXPECT_NE(run.out.find("accepted         bolts / Machined"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("no element       no element takes"), std::string::npos) << run.out;
}

// An expression stands in a leaf like any element: pick and lookup name it,
// and validate names the members that accept nothing (one not registered, a
// cycle through two expressions, one declared after the expression).
TEST(DemoPlayer, ExpressionsPickThroughTheirLeafAndValidateNamesTheirProblems) {
  const Outcome run = RunScenario(
      "class face 200\nclass planar 201 face\nclass cylinder 202 face\n"
      "part p\nobject flat planar\nobject round cylinder\n"
      "element Faces face\n"
      "expression Curved Faces & !Planar    # Planar comes later\n"
      "element Planar planar\n"
      "expression Loop Planar | Back\n"
      "expression Back !Loop\n"
      "expression Gone Faces & \"no such\"\n"
      "leaf curved \"Curved faces\" Curved\n"
      "leaf loop \"Loop\" Loop\n"
      "leaf gone \"Gone\" Gone\n"
      "pick p.flat p.round\nlookup Curved Planar\nvalidate\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("  expression   Curved            Faces & !Planar\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("accepted         curved / Curved\n"), std::string::npos) << run.out;
  // Loop and Back name each other: both are on a cycle and accept nothing,
  // so the planar face that Loop's Planar would take is let through by no
  // item (Faces stands in none).
  EXPECT_EQ(run.out.find("loop / Loop"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("planar            no enabled item  Faces (no item stands for it)\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("  lookup       Curved            curved  \"Curved faces\"\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("               Planar            no enabled item stands for it\n"), std::string::npos)
      << run.out;
  EXPECT_NE(
      run.out.find("               result: passed\n"
                   "               expression Loop: member \"Back\" is on a cycle of expressions; it accepts nothing\n"
                   "               expression Back: member \"Loop\" is on a cycle of expressions; it accepts nothing\n"
                   "               expression Gone: member \"no such\" names no registered element; it accepts "
                   "nothing\n"),
      std::string::npos)
      << run.out;
}

TEST(DemoPlayer, SummaryCountsTheVerdictsOfEachPick) {
  const std::string path = TempPath("summary.txt");
  WriteFile(path,
            "class solid 1\nclass face 2\npart p\nobject s solid 3\nobject f face\nassembly a\noccurrence g none\n"
            "element Solids solid\nleaf solids \"Solids\" Solids\ndisable solids\n"
            "pick p.s1 p.s2 p.f g\nenable solids\npick p.s3\n");
  const Outcome run = RunDemo("--summary '" + path + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("  pick         4 objects\n"
                         "               accepted 0, no enabled item 2, no element 1, no object 1\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("  pick         1 object\n"
                         "               accepted 1, no enabled item 0, no element 0, no object 0\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("through item / element"), std::string::npos) << run.out;
}

// A class defined after a box selection built the pick view: the next box
// answers for the new tree, object by object as pick does.
TEST(DemoPlayer, AClassDefinedAfterABoxReachesTheNextBox) {
  const Outcome run = RunScenario(
      "class body 100\nelement Bodies body\nleaf bodies \"Bodies\" Bodies\npart p\nobject a body\nbox\n"
      "class sheet 101 body\nobject s sheet\nbox\npick p.s\n");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string same = "the same answers as pick gives, object by object";
  const std::size_t first = run.out.find(same);
  ASSERT_NE(first, std::string::npos) << run.out;
  EXPECT_NE(run.out.find(same, first + 1), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("accepted 2, no enabled item 0, no element 0, no object 0"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("answered otherwise than by pick"), std::string::npos) << run.out;
}

TEST(DemoText, DisplayWidthCountsColumnsNotBytes) {
  const std::pair<const char*, std::size_t> cases[] = {
      {"", 0},
      {"abc", 3},
      {"Fl\xc3\xa4"
       "chen",
       7},                              // a two-byte letter
      {"e\xcc\x81", 1},                 // e and a combining accent
      {"\xe9\x9d\xa2\xe5\x8f\x96", 4},  // two wide characters
      {"\xf0\x9f\x94\xa9", 2},          // an emoji
      {"a\xef\xbb\xbf"
       "b",
       2},          // an invisible byte-order mark
      {"\xe9", 1},  // not UTF-8: a column for the byte
  };
  for (const auto& [text, width] : cases) {
    SCOPED_TRACE(demo::Printable(text));
    EXPECT_EQ(demo::DisplayWidth(text), width);
  }
}

TEST(DemoText, PrintableEscapesWhatATerminalWouldObey) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"Fl\xc3\xa4"
       "chen \xe9\x9d\xa2",
       "Fl\xc3\xa4"
       "chen \xe9\x9d\xa2"},
      {"\x1b[2J", "\\x1B[2J"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"tab\there\r\n", "tab\\there\\r\\n"},
      {"\x7f", "\\x7F"},
      {"\xc2\x9b", "\\u{009B}"},  // a C1 control
      {"\xef\xbb\xbf", "\\u{FEFF}"},
      {"\xe2\x80\xae"
       "evil",
       "\\u{202E}evil"},  // a bidirectional override
      {"caf\xe9", "caf\\xE9"},
      {"\xc0\xaf", "\\xC0\\xAF"},           // an overlong form
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},  // a surrogate
  };
  for (const auto& [text, shown] : cases) {
    SCOPED_TRACE(shown);
    EXPECT_EQ(demo::Printable(text), shown);
  }
}

TEST(DemoReader, MissingFileIsNamedAndEndsWithStatus2) {
  const std::string path = TempPath("no_such_file.txt");
  std::remove(path.c_str());
  const Outcome run = RunDemo("'" + path + "'");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "varnok-demo: " + path + ": cannot read the file: No such file or directory\n");
  EXPECT_EQ(run.out, "");
}

TEST(DemoCommandLine, UnknownOptionOrTooManyArgumentsPrintUsageAndEndWithStatus2) {
  for (const char* args : {"--frobnicate", "a b", "--help --summary"}) {
    SCOPED_TRACE(args);
    const Outcome run = RunDemo(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "usage: varnok-demo [--summary] [FILE | -]   or   varnok-demo --help | --scenario\n");
    EXPECT_EQ(run.out, "");
  }
}

// The example in the help text is a scenario that plays, and its pick is let
// through.
TEST(DemoCommandLine, HelpExamplePlays) {
  const Outcome help = RunDemo("--help");
  ASSERT_EQ(help.status, 0);
  const std::size_t start = help.out.find("Example:\n\n");
  ASSERT_NE(start, std::string::npos);
  std::istringstream lines(help.out.substr(start + 10));
  std::string example, line;
  while (std::getline(lines, line)) example += line.substr(line.find_first_not_of(' ')) + "\n";
  const Outcome run = RunScenario(example);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("bracket.block   #1        solid_body        accepted         solid / SolidBody\n"),
            std::string::npos)
      << run.out;
}

TEST(DemoCommandLine, TranscriptAndHelpFitA100ColumnTerminal) {
  for (const char* args : {"", "--help"}) {
    SCOPED_TRACE(args);
    const Outcome run = RunDemo(args);
    ASSERT_EQ(run.status, 0);
    std::istringstream lines(run.out);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
      ++number;
      EXPECT_LT(line.size(), 100u) << "line " << number << ": " << line;
      EXPECT_EQ(line.find('\t'), std::string::npos) << "line " << number;
      EXPECT_TRUE(line.empty() || line.back() != ' ') << "line " << number << " ends in a blank";
    }
    EXPECT_GT(number, 20);
  }
}

// The built-in scenario, printed with --scenario and played from a file (with
// Unix or DOS line ends, or from standard input), gives the same transcript
// as the built-in run: only the first line, which names the source, differs.
TEST(DemoCommandLine, BuiltInScenarioPlaysTheSameFromAFile) {
  const Outcome builtIn = RunDemo("");
  const Outcome scenario = RunDemo("--scenario");
  ASSERT_EQ(builtIn.status, 0);
  ASSERT_EQ(scenario.status, 0);
  // Everything after the first line; a box selection's time per object
  // differs from run to run and reads as N.
  const auto body = [](const std::string& transcript) {
    std::string text = transcript.substr(transcript.find('\n'));
    const std::string unit = " ns per object";
    for (std::size_t at = text.find(unit); at != std::string::npos; at = text.find(unit, at + 1)) {
      std::size_t begin = at;
      while (begin > 0 && (std::isdigit(static_cast<unsigned char>(text[begin - 1])) || text[begin - 1] == '.'))
        --begin;
      text.replace(begin, at - begin, "N");
      at = begin + 1;
    }
    return text;
  };
  ASSERT_GT(body(builtIn.out).size(), 1000u);

  std::string dos;
  for (char c : scenario.out) dos += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const std::string unixPath = TempPath("unix.txt");
  const std::string dosPath = TempPath("dos.txt");
  WriteFile(unixPath, scenario.out);
  WriteFile(dosPath, dos);
  struct Case {
    const char* kind;
    std::string args;
    std::string source;
  };
  const Case cases[] = {
      {"file", "'" + unixPath + "'", unixPath},
      {"file with DOS line ends", "'" + dosPath + "'", dosPath},
      {"standard input", "- <'" + unixPath + "'", "<stdin>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const Outcome run = RunDemo(c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')),
              "varnok-demo: playing " + c.source + " (varnok-demo --help explains the format)");
    EXPECT_EQ(body(run.out), body(builtIn.out));
  }
}

}  // namespace
