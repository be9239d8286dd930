// The demo as a user runs it: its command line, its help, and the reader's
// answer to each kind of bad line (a message naming the file and the line,
// exit status 2, and nothing played).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The status stays -1 unless the command exits normally, so it can't be mistaken for an exit
// status of 0 to 255.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// A file that cannot be opened reads as empty text. Tests that expect output therefore fail on
// their comparison, while one that expects none relies on the status check as well.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Binary mode keeps the line ends as given, which the DOS case depends on. The stream closes on
// return, so the demo started next sees the whole text.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A path of its own for each test: CTest runs them side by side.
std::string TempPath(const std::string& name) {
  // Works only inside a running test, because current_test_info() is null elsewhere. The same
  // `name` within one test gives the same path, so a later run in that test overwrites the earlier
  // file.
  return testing::TempDir() + "varnok_demo_" + testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
         name;
}

// Runs the demo with `args` (already quoted for the shell).
Outcome RunDemo(const std::string& args) {
  const std::string out = TempPath("stdout.txt");
  const std::string err = TempPath("stderr.txt");
  // The single quotes keep blanks in the paths from splitting them, so a path must not contain an
  // apostrophe. `args` goes in unquoted, which lets a caller pass several arguments or a
  // redirection of standard input.
  const std::string command = std::string("'") + VARNOK_DEMO + "' " + args + " >'" + out + "' 2>'" + err + "'";
  const int raw = std::system(command.c_str());
  Outcome run;
  // std::system returns a wait status, not the exit status itself: WEXITSTATUS extracts the 2 of a
  // demo that ended with 2. If the shell did not exit normally, there is no such number and -1 is
  // reported.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = Slurp(out);
  run.err = Slurp(err);
  return run;
}

// Plays `text` from a file of its own; the path is quoted here because RunDemo does not quote its
// arguments.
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
       "element, group, item, leaf, child, enable, disable, enabled, pick, lookup, validate, panel, dump, cache, "
       "clear-caches"},
      {"unterminated text", "item a \"Bodies\n", 1, "expected a closing \" for the text that starts in column 8"},
      {"too few words", "class body\n", 1, "too few words; expected: class NAME NUMBER [PARENT]"},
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
      {"looking up an undeclared element", "lookup E\n", 1,
       "unknown element \"E\"; expected an element or group declared on an earlier line"},
      {"more cache names than functions", "cache a b c d\ncache e f g h a\ncache i\n", 3,
       "more than 8 cache names; expected at most 8 different names in a scenario"},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message, since all of them share the checks below. These are
    // EXPECTs, so one failing case does not keep the later ones from running.
    SCOPED_TRACE(c.kind);
    const std::string path = TempPath("bad.txt");
    WriteFile(path, c.text);
    const Outcome run = RunDemo("'" + path + "'");
    EXPECT_EQ(run.status, 2);
    // Compares the whole of standard error, so a second message about the same file would fail the
    // case too.
    EXPECT_EQ(run.err, "varnok-demo: " + path + ":" + std::to_string(c.line) + ": " + c.message + "\n");
    EXPECT_EQ(run.out, "");
  }
}

TEST(DemoReader, MissingFileIsNamedAndEndsWithStatus2) {
  const std::string path = TempPath("no_such_file.txt");
  // Clears away a leftover from an earlier run. The result is ignored, because the file is
  // normally absent.
  std::remove(path.c_str());
  const Outcome run = RunDemo("'" + path + "'");
  EXPECT_EQ(run.status, 2);
  // The end of the message is the system's text for a missing file, so the test relies on
  // untranslated system messages.
  EXPECT_EQ(run.err, "varnok-demo: " + path + ": cannot read the file: No such file or directory\n");
  EXPECT_EQ(run.out, "");
}

TEST(DemoCommandLine, UnknownOptionOrTooManyArgumentsPrintUsageAndEndWithStatus2) {
  // The shell splits "a b" into two arguments, one more than the demo takes.
  for (const char* args : {"--frobnicate", "a b"}) {
    SCOPED_TRACE(args);
    const Outcome run = RunDemo(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "usage: varnok-demo [FILE | - | --help | --scenario]\n");
    EXPECT_EQ(run.out, "");
  }
}

// The example in the help text is a scenario that plays, and its pick is let
// through.
TEST(DemoCommandLine, HelpExamplePlays) {
  const Outcome help = RunDemo("--help");
  ASSERT_EQ(help.status, 0);
  const std::size_t start = help.out.find("Example:\n\n");
  // Has to stop the test: with npos, start + 10 would wrap round to 9 and the wrong text would be
  // played.
  ASSERT_NE(start, std::string::npos);
  // 10 is the length of "Example:" and two newlines. All that follows is taken as the scenario, so
  // the example must come last in the help and hold no blank line, for which the substr below
  // would throw. The indentation is stripped from each line.
  std::istringstream lines(help.out.substr(start + 10));
  std::string example, line;
  while (std::getline(lines, line)) example += line.substr(line.find_first_not_of(' ')) + "\n";
  const Outcome run = RunScenario(example);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Looks for the complete row of the pick, column padding included, so a change to the widths of
  // the transcript shows up here as well.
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
      // size() counts bytes, so a line may have at most 99 of them; a character of several bytes
      // would count more than once.
      EXPECT_LT(line.size(), 100u) << "line " << number << ": " << line;
      // How wide a tab appears depends on the terminal, so the byte count above would say nothing
      // about a line with one.
      EXPECT_EQ(line.find('\t'), std::string::npos) << "line " << number;
      EXPECT_TRUE(line.empty() || line.back() != ' ') << "line " << number << " ends in a blank";
    }
    // Guards against an empty or cut-off output, for which the loop would pass without checking
    // anything.
    EXPECT_GT(number, 20);
  }
}

// The built-in scenario, printed with --scenario and played from a file (with
// Unix or DOS line ends, or from standard input), gives the same transcript
// as the built-in run: only the first line, which names the source, differs.
TEST(DemoCommandLine, BuiltInScenarioPlaysTheSameFromAFile) {
  // This transcript is the reference for all cases below; the second run only supplies the
  // scenario text that they play.
  const Outcome builtIn = RunDemo("");
  const Outcome scenario = RunDemo("--scenario");
  ASSERT_EQ(builtIn.status, 0);
  ASSERT_EQ(scenario.status, 0);
  // Drops the first line but keeps its newline. A transcript without any newline would make substr
  // throw.
  const auto body = [](const std::string& transcript) { return transcript.substr(transcript.find('\n')); };
  // Makes sure there is a real transcript to compare, so that two nearly empty outputs can't count
  // as equal.
  ASSERT_GT(body(builtIn.out).size(), 1000u);

  std::string dos;
  // Puts a carriage return before each newline, so "box\n" becomes "box\r\n"; the other characters
  // are copied.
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
  // `source` is the name expected in the first line: the path as given on the command line, or
  // <stdin> for "-". The last case feeds the Unix file in through a shell redirection inside
  // `args`.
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
    // The first line is checked by itself because it differs from case to case; everything after
    // it must equal the built-in run.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')),
              "varnok-demo: playing " + c.source + " (varnok-demo --help explains the format)");
    EXPECT_EQ(body(run.out), body(builtIn.out));
  }
}

}  // namespace
