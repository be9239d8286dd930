// varnok-panel through the program itself (the screenshot, the switches kept
// in the settings, and a scenario that does not read), and its window in the
// test's process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QStringList>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <panel/PanelWindow.h>
#include <scenario/Player.h>
#include <scenario/Scenario.h>
#include <scenario/StandinModel.h>

namespace {

// The switches a panel saved in the INI file `file`, read through a copy: the
// panel is another process, and QSettings in this one may keep what it read
// of `file` before.
std::string SavedSwitches(const QString& file, const QString& key = QStringLiteral("switches/built-in")) {
  static int reads = 0;
  const QString copy = file + ".read" + QString::number(++reads);
  QFile::remove(copy);
  if (!QFile::copy(file, copy)) return "(no settings file)";
  std::string value = QSettings(copy, QSettings::IniFormat).value(key).toString().toStdString();
  QFile::remove(copy);
  return value;
}

struct Outcome {
  int status;
  std::string output;  // standard output and error
};

Outcome RunPanel(const std::string& arguments) {
  const std::string command = std::string(VARNOK_PANEL) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, "popen failed"};
  Outcome run{0, ""};
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A path of its own for each process: other build trees' runs of these tests
// may go at the same time.
std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "varnok-panel-" + std::to_string(::getpid()) + "-" + name;
}

TEST(Panel, WritesAScreenshotThatIsNotBlank) {
  const std::string png = TempPath("shot.png");
  std::remove(png.c_str());
  const Outcome run = RunPanel("--screenshot " + png);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("played the built-in scenario: "), std::string::npos) << run.output;

  const QImage image(QString::fromStdString(png));
  ASSERT_FALSE(image.isNull());
  EXPECT_GE(image.width(), 1000);
  EXPECT_GE(image.height(), 600);
  // Text, check boxes and coloured rows: many colours, none covering nearly
  // everything.
  std::map<QRgb, int> colours;
  int samples = 0;
  for (int y = 0; y < image.height(); y += 3) {
    for (int x = 0; x < image.width(); x += 3) {
      ++colours[image.pixel(x, y)];
      ++samples;
    }
  }
  int commonest = 0;
  for (const auto& [colour, count] : colours) commonest = std::max(commonest, count);
  EXPECT_GE(colours.size(), 32u);
  EXPECT_LT(commonest, samples * 9 / 10);
  // The verdict colours of the table are there (accepted rows are green).
  EXPECT_GT(colours[QColor(0xd8, 0xf0, 0xd8).rgb()], 100);
}

TEST(Panel, KeepsTheSwitchesInTheSettingsAndReportsUnknownIds) {
  const std::string ini = TempPath("settings.ini");
  const std::string png = TempPath("settings.png");
  std::remove(ini.c_str());
  const QString file = QString::fromStdString(ini);
  {
    QSettings settings(file, QSettings::IniFormat);
    settings.setValue("switches/built-in", "varnok-enabled-items 1\nfilter\nnosuch\nsolid\n");
  }
  const Outcome run = RunPanel("--settings " + ini + " --screenshot " + png);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("restored the saved switches"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("a saved switch names no item and was skipped: nosuch"), std::string::npos) << run.output;
  // What was restored is saved again at exit.
  EXPECT_EQ(SavedSwitches(file), "varnok-enabled-items 2\nfilter\nsolid\n\\end 2 36\n");

  {
    QSettings settings(file, QSettings::IniFormat);
    settings.setValue("switches/built-in", "not a saved state\n");
  }
  const Outcome refused = RunPanel("--settings " + ini + " --screenshot " + png);
  ASSERT_EQ(refused.status, 0) << refused.output;
  EXPECT_NE(refused.output.find("the saved switches were not restored: line 1: not a saved enabled state"),
            std::string::npos)
      << refused.output;
  // The scenario's own switches are kept then: the sketch panel, curved faces
  // and a solid;
  // the refused text is kept aside, and the note says where.
  EXPECT_EQ(SavedSwitches(file), "varnok-enabled-items 2\ncurve\ncurved\nlinear\npoint\nsketch\nsolid\n\\end 6 62\n");
  EXPECT_EQ(SavedSwitches(file, "refused/built-in"), "not a saved state\n");
  EXPECT_NE(refused.output.find("the saved text is kept under refused/built-in"), std::string::npos) << refused.output;
}

// The program makes the saved custom leaves before it restores the switches
// that name them, and saves both again at exit.
TEST(Panel, KeepsCustomLeavesInTheSettingsBesideTheSwitches) {
  const std::string ini = TempPath("custom-settings.ini");
  std::remove(ini.c_str());
  const QString file = QString::fromStdString(ini);
  {
    QSettings settings(file, QSettings::IniFormat);
    settings.setValue("switches/built-in", "varnok-enabled-items 1\ncustom.1\nsolid\n");
    settings.setValue("custom/built-in/size", 1);
    settings.setValue("custom/built-in/1/id", "custom.1");
    settings.setValue("custom/built-in/1/text", "AllFaces & !PlanarFace");
    settings.setValue("custom/built-in/1/on", false);
  }
  const Outcome run = RunPanel("--settings " + ini + " --screenshot " + TempPath("custom-settings.png"));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("added the custom leaf custom.1: AllFaces & !PlanarFace"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("skipped"), std::string::npos) << run.output;
  EXPECT_EQ(SavedSwitches(file), "varnok-enabled-items 2\ncustom.1\nsolid\n\\end 2 38\n");
  EXPECT_EQ(SavedSwitches(file, "custom/built-in/1/text"), "AllFaces & !PlanarFace");
  EXPECT_EQ(SavedSwitches(file, "custom/built-in/1/on"), "true");
}

// Two scenarios of one file name in different folders keep their own
// switches.
TEST(Panel, ScenariosOfOneNameInTwoFoldersKeepTheirOwnSwitches) {
  const std::string ini = TempPath("two-folders.ini");
  std::remove(ini.c_str());
  const std::string png = TempPath("two-folders.png");
  std::string paths[2];
  for (int i = 0; i < 2; ++i) {
    const std::string folder = TempPath("folder" + std::to_string(i));
    QDir().mkpath(QString::fromStdString(folder));
    paths[i] = folder + "/s.txt";
    std::ofstream(paths[i]) << "class body 100\nelement Bodies body\nleaf bodies \"Bodies\" Bodies\n"
                            << "leaf other" << i << " \"Other\" Bodies\n";
  }
  // Each scenario saves the ids of its own items.
  const QString file = QString::fromStdString(ini);
  const Outcome first = RunPanel("--settings " + ini + " --screenshot " + png + " " + paths[0]);
  ASSERT_EQ(first.status, 0) << first.output;
  const Outcome second = RunPanel("--settings " + ini + " --screenshot " + png + " " + paths[1]);
  ASSERT_EQ(second.status, 0) << second.output;
  EXPECT_EQ(second.output.find("restored the saved switches"), std::string::npos) << second.output;
  QSettings settings(file, QSettings::IniFormat);
  settings.beginGroup("switches");
  const QStringList keys = settings.childKeys();
  ASSERT_EQ(keys.size(), 2) << keys.join(' ').toStdString();
  for (int i = 0; i < 2; ++i) {
    const QString key =
        QStringLiteral("switches/") +
        QString::fromLatin1(QUrl::toPercentEncoding(QFileInfo(QString::fromStdString(paths[i])).canonicalFilePath()));
    EXPECT_NE(SavedSwitches(file, key).find("other" + std::to_string(i)), std::string::npos) << key.toStdString();
  }
}

TEST(Panel, AScenarioThatDoesNotReadStopsTheProgram) {
  const std::string scenario = TempPath("bad.txt");
  std::ofstream(scenario) << "class body 100\nobject block nosuchclass\n";
  const Outcome run = RunPanel(scenario);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.output.find("bad.txt:2: "), std::string::npos) << run.output;
  EXPECT_EQ(RunPanel("--frobnicate").status, 2);
  EXPECT_EQ(RunPanel("--help").status, 0);
}

// The panel reads with the demo's reader: the same refusals, worded the
// same, and nothing shown.
TEST(Panel, RefusesWhatTheDemoRefusesInTheDemosWords) {
  const std::string directory = TempPath("dir");
  std::remove(directory.c_str());
  ASSERT_EQ(std::system(("mkdir -p '" + directory + "'").c_str()), 0);
  const std::string binary = TempPath("binary.txt");
  std::ofstream(binary, std::ios::binary) << std::string("say a\n\0\x7f", 8);
  const std::string empty = TempPath("empty.txt");
  std::ofstream(empty) << "";
  const std::string comments = TempPath("comments.txt");
  std::ofstream(comments) << "# a comment\n\n  # another\n";
  const std::pair<std::string, std::string> cases[] = {
      {directory, "varnok-panel: " + directory + ": is a directory; expected a scenario file\n"},
      {empty, "varnok-panel: " + empty + ": is empty; expected a scenario with at least one command\n"},
      {comments, "varnok-panel: " + comments +
                     ": holds only comments and blank lines; expected a scenario with at least one command\n"},
      {binary,
       "varnok-panel: " + binary + ": is a binary file (a NUL byte at offset 6); expected a scenario in UTF-8 text\n"},
      {"''", "varnok-panel: an empty file name; expected a scenario file, or - for standard input\n"},
  };
  for (const auto& [argument, message] : cases) {
    SCOPED_TRACE(argument);
    const Outcome run = RunPanel("--screenshot " + TempPath("refused.png") + " " + argument);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, message);
  }
}

// The panel started as a user starts it (offscreen), in the background.
pid_t StartPanel(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{VARNOK_PANEL};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<char*> raw;
    for (std::string& arg : argv) raw.push_back(arg.data());
    raw.push_back(nullptr);
    ::execv(raw[0], raw.data());
    ::_exit(127);
  }
  return pid;
}

// Whether the process `pid` runs the panel and catches `signal` now (its
// SigCgt mask in /proc). The program is checked first: a forked child not
// yet past exec has the test's handlers (valgrind's, under valgrind).
bool Catches(pid_t pid, int signal) {
  char exe[4096];
  const ssize_t length = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
  if (length <= 0) return false;
  const std::string program(exe, static_cast<std::size_t>(length));
  if (program.size() < 12 || program.compare(program.size() - 12, 12, "varnok-panel") != 0) return false;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0;
  }
  return false;
}

// Waits (up to 20 s) until `ready()`; polling, not timing.
template <class Ready>
bool WaitFor(Ready ready) {
  for (int i = 0; i < 2000; ++i) {
    if (ready()) return true;
    ::usleep(10000);
  }
  return false;
}

// A change made without a user (a preset named on the command line), then
// SIGTERM at once: the change is written before the panel goes, and the next
// start has it.
TEST(Panel, ASigtermLosesNoChange) {
  // The switches the preset makes, as a run that ends normally saves them.
  const std::string reference = TempPath("sigterm-reference.ini");
  std::remove(reference.c_str());
  const Outcome normal =
      RunPanel("--settings " + reference + " --screenshot " + TempPath("sigterm.png") + " --preset 'Faces only'");
  ASSERT_EQ(normal.status, 0) << normal.output;
  const std::string faces = SavedSwitches(QString::fromStdString(reference));
  ASSERT_NE(faces.find("\nplanar\n"), std::string::npos) << faces;
  ASSERT_EQ(faces.find("\nsolid\n"), std::string::npos) << faces;

  const std::string ini = TempPath("sigterm.ini");
  std::remove(ini.c_str());
  const pid_t pid = StartPanel({"--settings", ini, "--preset", "Faces only"});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitFor([pid] { return Catches(pid, SIGTERM); }));
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  const bool ended = WaitFor([pid, &status] { return ::waitpid(pid, &status, WNOHANG) == pid; });
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ASSERT_TRUE(ended) << "the panel did not end on SIGTERM";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(SavedSwitches(QString::fromStdString(ini)), faces);

  const Outcome again = RunPanel("--settings " + ini + " --screenshot " + TempPath("sigterm-again.png"));
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_NE(again.output.find("restored the saved switches"), std::string::npos) << again.output;
  EXPECT_EQ(SavedSwitches(QString::fromStdString(ini)), faces);
}

// A change is written soon, while the panel runs: a SIGKILL afterwards,
// which nothing can catch, loses nothing.
TEST(Panel, AChangeIsWrittenSoonWhileThePanelRuns) {
  const std::string ini = TempPath("soon.ini");
  std::remove(ini.c_str());
  const pid_t pid = StartPanel({"--settings", ini, "--preset", "None"});
  ASSERT_GT(pid, 0);
  const QString file = QString::fromStdString(ini);
  const bool written = WaitFor([&file] { return SavedSwitches(file).rfind("varnok-enabled-items", 0) == 0; });
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ASSERT_TRUE(written);
  // None: the leaves off, the groups' own switches as the scenario left them.
  const std::string saved = SavedSwitches(file);
  EXPECT_EQ(saved.find("\ncurved\n"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("\nsolid\n"), std::string::npos) << saved;
}

}  // namespace

// The window in this process, over a small scenario: a part, an occurrence
// of it, one without prototype, two panels that share a leaf, and a kind
// (edges) that no object has.
namespace {

using KVR::SEL::ExpressionFE;
using KVR::SEL::FilterElement;
using KVR::SEL::FilterItem;

const char* const kScenario = R"(checking 1
class body 100
class face 200
class note 600
part bracket
object block body
object face face 2
object label note
assembly hinge
occurrence left bracket
occurrence ghost none
class edge 300
element Body body
element Face face
element Edge edge
item filter "Selection filter"
item sketch "Sketch"
leaf body "Bodies" Body
leaf face "Faces" Face
leaf edge "Edges" Edge
child filter body face edge
child sketch face
enabled filter body
pick left.block bracket.face2
)";

class PanelWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<demo::ReadError> errors;
    ASSERT_TRUE(demo::ReadScenario(kScenario, scenario, errors));
    window = std::make_unique<panel::PanelWindow>(scenario, model, "test");
    player = std::make_unique<demo::Player>(scenario, model, transcript);
    player->Play();
    window->ShowPlayed();
    QApplication::processEvents();
  }
  void TearDown() override {
    window.reset();
    player.reset();
    MACH__checking_level = 0;
  }
  template <class T>
  T* Find(const char* name) {
    T* found = window->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  // The table's rows as "name tag verdict", as the view shows them.
  std::vector<std::string> Rows() {
    const QAbstractItemModel* model = Find<QTableView>("objects")->model();
    std::vector<std::string> rows;
    for (int row = 0; row < model->rowCount(); ++row) {
      rows.push_back(model->index(row, 0).data().toString().toStdString() + " " +
                     model->index(row, 1).data().toString().toStdString() + " " +
                     model->index(row, 3).data().toString().toStdString());
    }
    return rows;
  }

  demo::Scenario scenario;
  demo::StandinModel model;
  std::ostringstream transcript;
  std::unique_ptr<panel::PanelWindow> window;
  std::unique_ptr<demo::Player> player;
};

TEST_F(PanelWindowTest, TableCountsVerdictsWritesTagsAsTheDemoAndFilters) {
  EXPECT_EQ(Find<QLabel>("verdicts")->text().toStdString(), "accepted 2, no enabled item 4, no element 2, no object 1");
  EXPECT_EQ(Rows(),
            (std::vector<std::string>{
                "bracket.block #1 accepted", "bracket.face1 #2 no enabled item", "bracket.face2 #3 no enabled item",
                "bracket.label #4 no element", "left.block #5>#1 accepted", "left.face1 #6>#2 no enabled item",
                "left.face2 #7>#3 no enabled item", "left.label #8>#4 no element", "ghost #9>0 no object"}));
  auto* filter = Find<QLineEdit>("objectFilter");
  QTest::keyClicks(filter, "LEFT");  // a name, any case
  EXPECT_EQ(Rows().size(), 4u);
  filter->setText("no element");  // a verdict
  EXPECT_EQ(Rows(), (std::vector<std::string>{"bracket.label #4 no element", "left.label #8>#4 no element"}));
  filter->setText("face");  // a class (and names)
  EXPECT_EQ(Rows().size(), 4u);
  filter->clear();
  EXPECT_EQ(Rows().size(), 9u);
  // A switch is followed: the faces are accepted now.
  FilterItem::AddEnabledItem(KVR::UString("face"));
  QApplication::processEvents();
  EXPECT_EQ(Find<QLabel>("verdicts")->text().toStdString(), "accepted 6, no enabled item 0, no element 2, no object 1");
}

TEST_F(PanelWindowTest, DiagnosticsShowUserLinesAndTheRestBehindDetails) {
  FilterItem::AddEnabledItemList(KVR::SEL::UStringSet{KVR::UString("face"), KVR::UString("sketch")});  // two parents
  FilterItem duplicate("body", "Again");  // the duplicate message
  auto* pane = Find<QPlainTextEdit>("diagnostics");
  auto* details = Find<QCheckBox>("details");
  const QString shown = pane->toPlainText();
  EXPECT_TRUE(shown.contains("Error = ValidateParents: [face] has more than 1 parent item set active"))
      << shown.toStdString();
  EXPECT_TRUE(shown.contains("FilterItem Id [body] is already registered.")) << shown.toStdString();
  EXPECT_FALSE(shown.contains("GIT_DBG_ANOTE")) << shown.toStdString();
  EXPECT_FALSE(shown.contains("assert: ")) << shown.toStdString();
  details->setChecked(true);
  EXPECT_TRUE(pane->toPlainText().contains("GIT_DBG_ANOTE"));
  EXPECT_TRUE(pane->toPlainText().contains("assert: FilterItem::ValidateItems() (SEL_FilterItem.cpp)"));
  details->setChecked(false);
  EXPECT_EQ(pane->toPlainText(), shown);
  // The log is complete either way.
  EXPECT_TRUE(window->Diagnostics().contains("GIT_DBG_ANOTE"));
}

TEST_F(PanelWindowTest, TreeMarksConflictsAndAnInnerItemsOwnSwitch) {
  const QAbstractItemModel* tree = Find<QTreeView>("panel")->model();
  // The first row, depth first, whose text starts so.
  const auto row = [tree](const QString& text) {
    const QModelIndexList found =
        tree->match(tree->index(0, 0), Qt::DisplayRole, text, 1, Qt::MatchStartsWith | Qt::MatchRecursive);
    return found.isEmpty() ? QModelIndex() : found.first();
  };
  const QModelIndex face = row("Faces");
  ASSERT_TRUE(face.isValid());
  EXPECT_TRUE(face.data(Qt::DecorationRole).isNull());
  FilterItem::AddEnabledItemList(KVR::SEL::UStringSet{KVR::UString("face"), KVR::UString("sketch")});
  EXPECT_FALSE(face.data(Qt::DecorationRole).value<QIcon>().isNull());
  EXPECT_TRUE(face.data(Qt::ToolTipRole).toString().contains("more than one parent is on: filter, sketch"));
  FilterItem::RemoveEnabledItem(KVR::UString("sketch"));
  EXPECT_TRUE(face.data(Qt::DecorationRole).isNull());
  // The sketch panel's own id is off while its leaf counts: italics, and
  // the tooltip says what that means.
  const QModelIndex sketch = row("Sketch");
  EXPECT_EQ(sketch.data().toString().toStdString(), "Sketch");
  EXPECT_TRUE(sketch.data(Qt::FontRole).value<QFont>().italic());
  EXPECT_TRUE(
      sketch.data(Qt::ToolTipRole).toString().contains("Its own switch is off; the leaves under it still pick"));
  EXPECT_FALSE(row("Selection filter").data(Qt::FontRole).value<QFont>().italic());
}

// While the text does not parse, the column of the error shows, the
// character there is marked and Add is off; the cursor stays where the
// user types.
TEST_F(PanelWindowTest, ATextThatDoesNotParseShowsItsColumnAndKeepsAddOff) {
  auto* edit = Find<QLineEdit>("customText");
  auto* add = Find<QPushButton>("addCustom");
  auto* error = Find<QLabel>("customError");
  auto* marker = Find<QLabel>("customMarker");
  EXPECT_FALSE(add->isEnabled());
  struct Case {
    const char* text;
    std::size_t column;
    const char* marked;  // the marked character, as rich text
  };
  const Case cases[] = {
      {"Face & & Body", 8, "&amp;"},
      {"Face |", 7, "&nbsp;"},  // an early end: one past the last
      {"\"Fl\xc3\xa4"
       "che\xf0\x9f\x94\xa9\" & &",
       13, "&amp;"},  // columns count characters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    edit->clear();
    // QTest types ASCII only; the rest is pasted.
    const std::string text = c.text;
    if (std::all_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }))
      QTest::keyClicks(edit, QString::fromUtf8(c.text));
    else
      edit->insert(QString::fromUtf8(c.text));
    const ExpressionFE::Parsed parsed = ExpressionFE::Parse(c.text);
    ASSERT_FALSE(parsed.IsOk());
    EXPECT_EQ(parsed.GetColumn(), c.column);
    EXPECT_EQ(error->text().toStdString(), "column " + std::to_string(c.column) + ": " + parsed.GetError());
    EXPECT_NE(marker->text().toStdString().find(std::string("\">") + c.marked + "</span>"), std::string::npos)
        << marker->text().toStdString();
    EXPECT_FALSE(add->isEnabled());
    EXPECT_EQ(edit->cursorPosition(), edit->text().size());
  }
  // Enter puts the cursor at the error.
  edit->setText(QStringLiteral("Face & & Body"));
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(edit->cursorPosition(), 7);
  EXPECT_EQ(FilterItem::IsItemRegistered("custom.1"), false);

  // A text that parses turns Add on and clears the error, but names an id
  // nothing is registered as.
  edit->setText(QStringLiteral("Face & !Nope"));
  EXPECT_TRUE(add->isEnabled());
  EXPECT_EQ(marker->text().toStdString(), "");
  EXPECT_EQ(error->text().toStdString(), "no element, item or leaf is named Nope: it accepts nothing");
  edit->clear();
  EXPECT_FALSE(add->isEnabled());
  EXPECT_EQ(error->text().toStdString(), "");
}

// An added leaf goes under "Custom", under the panel's first inner root, is
// on, and lets through what its expression accepts.
TEST_F(PanelWindowTest, AddingACustomLeafMakesALeafThatPicks) {
  auto* edit = Find<QLineEdit>("customText");
  QTest::keyClicks(edit, "Face & !Body");
  QTest::mouseClick(Find<QPushButton>("addCustom"), Qt::LeftButton);
  EXPECT_EQ(edit->text().toStdString(), "");
  ASSERT_TRUE(FilterItem::IsItemRegistered("custom.1"));
  EXPECT_TRUE(FilterItem::IsItemEnabled("custom.1"));
  EXPECT_NE(dynamic_cast<ExpressionFE*>(FilterElement::GetRegisteredFilter("custom.1")), nullptr);
  const FilterItem* parent = FilterItem::GetRegisteredItem("custom")->GetParent();
  ASSERT_NE(parent, nullptr);
  EXPECT_STREQ(parent->GetItemId(), "filter");
  auto* view = Find<QTreeView>("panel");
  const QAbstractItemModel* tree = view->model();
  const QModelIndexList leaf =
      tree->match(tree->index(0, 0), Qt::DisplayRole, "Face & !Body", 1, Qt::MatchExactly | Qt::MatchRecursive);
  ASSERT_EQ(leaf.size(), 1);
  EXPECT_EQ(leaf.first().parent().data().toString().toStdString(), "Custom");
  EXPECT_EQ(leaf.first().parent().parent().data().toString().toStdString(), "Selection filter");
  EXPECT_EQ(leaf.first().data(Qt::CheckStateRole).toInt(), Qt::Checked);

  QApplication::processEvents();
  EXPECT_EQ(Find<QLabel>("verdicts")->text().toStdString(), "accepted 6, no enabled item 0, no element 2, no object 1");
  const KVR::SEL::PickCheck::Result face = KVR::SEL::PickCheck::Check(2);  // bracket.face1
  ASSERT_NE(face.item, nullptr);
  EXPECT_EQ(std::string(face.item->GetItemId()) + " / " + face.elementId, "custom.1 / custom.1");

  // The next one is custom.2; Remove takes the selected custom leaf only.
  edit->setText(QStringLiteral("Body"));
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_TRUE(FilterItem::IsItemRegistered("custom.2"));
  auto* remove = Find<QPushButton>("removeCustom");
  view->setCurrentIndex(
      tree->match(tree->index(0, 0), Qt::DisplayRole, "Bodies", 1, Qt::MatchExactly | Qt::MatchRecursive).first());
  EXPECT_FALSE(remove->isEnabled());
  // The rows under Custom moved when custom.2 came ("Body" sorts first).
  view->setCurrentIndex(
      tree->match(tree->index(0, 0), Qt::DisplayRole, "Face & !Body", 1, Qt::MatchExactly | Qt::MatchRecursive)
          .first());
  ASSERT_TRUE(remove->isEnabled());
  QTest::mouseClick(remove, Qt::LeftButton);
  EXPECT_FALSE(FilterItem::IsItemRegistered("custom.1"));
  EXPECT_FALSE(FilterElement::IsFilterRegistered("custom.1"));
  EXPECT_FALSE(FilterItem::IsItemEnabled("custom.1"));
  EXPECT_TRUE(FilterItem::IsItemRegistered("custom.2"));
  EXPECT_EQ(FilterItem::GetRegisteredItem("custom")->GetChildItemList()->size(), 1u);
}

// A slot of changed() may remove another custom leaf while one is being
// removed: the window's list of leaves is not held across the notices.
TEST_F(PanelWindowTest, ASlotMayRemoveAnotherCustomLeafDuringARemoval) {
  for (const char* text : {"Face", "Body", "Edge"}) ASSERT_FALSE(window->AddCustomLeaf(text).isEmpty());
  bool removing = false;
  QObject::connect(window.get(), &panel::PanelWindow::changed, window.get(), [this, &removing] {
    if (removing) return;
    removing = true;
    window->RemoveCustomLeaf(QStringLiteral("custom.2"));
  });
  ASSERT_TRUE(window->RemoveCustomLeaf(QStringLiteral("custom.1")));
  EXPECT_TRUE(removing);
  EXPECT_FALSE(FilterItem::IsItemRegistered("custom.1"));
  EXPECT_FALSE(FilterItem::IsItemRegistered("custom.2"));
  ASSERT_TRUE(FilterItem::IsItemRegistered("custom.3"));
  EXPECT_STREQ(FilterItem::GetRegisteredItem("custom.3")->GetDisplayText(), "Edge");
  const QString ini = QString::fromStdString(TempPath("removed.ini"));
  QFile::remove(ini);
  QSettings settings(ini, QSettings::IniFormat);
  window->SaveCustomLeaves(settings, QStringLiteral("custom"));
  ASSERT_EQ(settings.beginReadArray(QStringLiteral("custom")), 1);
  settings.setArrayIndex(0);
  EXPECT_EQ(settings.value(QStringLiteral("id")).toString().toStdString(), "custom.3");
  settings.endArray();
}

// A host's element: it decides by the tag, so the panel counts it object by
// object.
class OddTags : public FilterElement {
 public:
  explicit OddTags(const char* id) : FilterElement(id) {}
  bool IsObjectSupported(ObjectTag tag) override { return tag % 2 == 1; }
};

// The ids of the leaves under `id` (itself for a leaf).
std::vector<std::string> LeavesUnder(const std::string& id) {
  FilterItem* item = FilterItem::GetRegisteredItem(id.c_str());
  if (!item->HasChildren()) return {id};
  std::vector<std::string> leaves;
  for (const KVR::UString& child : *item->GetChildItemList()) {
    for (const std::string& leaf : LeavesUnder(child.utf8_str()))
      if (std::find(leaves.begin(), leaves.end(), leaf) == leaves.end()) leaves.push_back(leaf);
  }
  return leaves;
}

// Every row of the tree, depth first.
QModelIndexList AllRows(const QAbstractItemModel* tree, const QModelIndex& parent = QModelIndex()) {
  QModelIndexList rows;
  for (int row = 0; row < tree->rowCount(parent); ++row) {
    const QModelIndex index = tree->index(row, 0, parent);
    rows << index << AllRows(tree, index);
  }
  return rows;
}

// The count beside each switch is the number of the table's objects that
// one of the elements under it accepts, asked object by object; a host's
// element is counted so and marked; a kind no object has is greyed at 0.
TEST_F(PanelWindowTest, CountsAgreeWithAnObjectByObjectCount) {
  OddTags odd("odd");
  std::unique_ptr<FilterItem> oddLeaf(FilterItem::Create("oddtags", "Odd tags", "odd"));
  FilterItem::GetRegisteredItem("sketch")->AddChildItem("oddtags");
  ASSERT_EQ(window->AddCustomLeaf("Face | Body"), "custom.1");
  QApplication::processEvents();
  const QAbstractItemModel* tree = Find<QTreeView>("panel")->model();
  Find<QTreeView>("panel")->expandAll();
  const QModelIndexList rows = AllRows(tree);
  ASSERT_GE(rows.size(), 9);
  std::map<std::string, std::string> seen;
  for (const QModelIndex& row : rows) {
    const std::string id = row.data(varnok::qt::FilterItemModel::ItemIdRole).toString().toStdString();
    std::size_t expected = 0;
    bool perObject = false;
    for (ObjectTag tag = 1; tag <= 9; ++tag) {
      ObjectTag tested = OCC_is_occurrence(tag) ? OCC_ask_prototype_of_occ(tag) : tag;
      if (tested == 0 || TAG_ask_pointer_of_tag(tested) == nullptr) continue;
      bool accepted = false;
      for (const std::string& leaf : LeavesUnder(id)) {
        for (const KVR::UString& element :
             FilterItem::GetRegisteredItem(leaf.c_str())->GetFilterList().ToUStringSet()) {
          FilterElement* e = FilterElement::GetRegisteredFilter(element.utf8_str());
          perObject = perObject || e == &odd;
          accepted = accepted || e->IsObjectSupported(tag);
        }
      }
      expected += accepted ? 1 : 0;
    }
    SCOPED_TRACE(id);
    EXPECT_EQ(row.data(Qt::UserRole + 100).toString().toStdString(),
              std::to_string(expected) + (perObject ? " *" : ""));
    EXPECT_EQ(window->CountOf(QString::fromStdString(id)).objects, expected);
    seen[id] = row.data(Qt::UserRole + 100).toString().toStdString();
    EXPECT_TRUE(row.data(Qt::ToolTipRole)
                    .toString()
                    .contains(QStringLiteral("%1 object%2 of this model").arg(expected).arg(expected == 1 ? "" : "s")))
        << row.data(Qt::ToolTipRole).toString().toStdString();
  }
  // The figures themselves: 2 bodies (the block and its occurrence), 4
  // faces, no edges, odd tags 1 3 5 7 with a record.
  EXPECT_EQ(seen["body"], "2");
  EXPECT_EQ(seen["face"], "4");
  EXPECT_EQ(seen["edge"], "0");
  EXPECT_EQ(seen["oddtags"], "4 *");
  EXPECT_EQ(seen["custom.1"], "6");
  EXPECT_EQ(seen["filter"], "6");
  EXPECT_EQ(seen["sketch"], "6 *");  // faces 2 3 6 7 and odd 1 3 5 7
  // The kind without objects is greyed, shown, and says so.
  const QModelIndex edges =
      tree->match(tree->index(0, 0), Qt::DisplayRole, "Edges", 1, Qt::MatchExactly | Qt::MatchRecursive).value(0);
  ASSERT_TRUE(edges.isValid());
  EXPECT_EQ(edges.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(0x90, 0x90, 0x90));
  EXPECT_TRUE(edges.data(Qt::ToolTipRole).toString().contains("This model has nothing of that kind."));
  // Ticked, it says that it has nothing to pick.
  FilterItem::AddEnabledItem(KVR::UString("edge"));
  EXPECT_EQ(edges.data().toString().toStdString(), "Edges  (nothing to pick here)");
  FilterItem::GetRegisteredItem("sketch")->GetChildItemList()->erase(KVR::UString("oddtags"));
  KVR::SEL::ChangeListener::AnnounceLiveSetWrite();
  oddLeaf.reset();
}

// The kinds' counts follow a new leaf and the model's classes; a switch
// changes none.
TEST_F(PanelWindowTest, ASwitchChangesNoCountAndANewLeafIsCounted) {
  EXPECT_EQ(window->CountOf("filter").objects, 6u);
  FilterItem::DisableAllItems();
  EXPECT_EQ(window->CountOf("filter").objects, 6u);
  EXPECT_EQ(window->CountOf("body").objects, 2u);
  ASSERT_FALSE(window->AddCustomLeaf("Face & !Face").isEmpty());
  EXPECT_EQ(window->CountOf("custom").objects, 0u);
  EXPECT_EQ(window->CountOf("nosuch").objects, 0u);
}

// A host's element that, asked first, gives its own leaf the faces too.
class WidensItsLeaf : public FilterElement {
 public:
  explicit WidensItsLeaf(const char* id) : FilterElement(id) {}
  bool IsObjectSupported(ObjectTag /*tag*/) override {
    if (!widened) {
      widened = true;
      FilterItem::GetRegisteredItem("widening")->AddFilter("Face");
    }
    return false;
  }
  bool widened = false;
};

// A count during which a host's element changed the items is not kept: the
// next question counts what the leaf stands for now.
TEST_F(PanelWindowTest, ACountMadeWhileTheItemsChangedIsNotKept) {
  WidensItsLeaf element("widens");
  std::unique_ptr<FilterItem> leaf(FilterItem::Create("widening", "Widening", "widens"));
  EXPECT_EQ(window->CountOf("widening").objects, 0u);
  ASSERT_TRUE(element.widened);
  const panel::ItemCounts::Count now = window->CountOf("widening");
  EXPECT_EQ(now.objects, 4u);  // the faces
  EXPECT_TRUE(now.perObject);
}

TEST_F(PanelWindowTest, BuiltInPresetsApplyInOneChangeOfTheEnabledSet) {
  EXPECT_EQ(window->BuiltInPresets().join(',').toStdString(), "All,None,Selection filter only,Sketch only");
  int notices = 0;
  const auto count = [](const KVR::SEL::Change& change, void* n) {
    if (change.kind == KVR::SEL::Change::Kind::EnabledChanged) ++*static_cast<int*>(n);
  };
  KVR::SEL::ChangeListener::AddListener(count, &notices);
  const auto enabled = [] {
    std::string ids;
    for (const KVR::UString& id : *FilterItem::GetEnabledItemList()) ids += std::string(id.utf8_str()) + " ";
    return ids;
  };
  // The buttons and the list, as a user works them.
  QTest::mouseClick(Find<QToolButton>("presetAll"), Qt::LeftButton);
  EXPECT_EQ(enabled(), "body edge face filter ");
  EXPECT_EQ(notices, 1);
  QTest::mouseClick(Find<QToolButton>("presetNone"), Qt::LeftButton);
  EXPECT_EQ(enabled(), "filter ");
  EXPECT_EQ(notices, 2);
  auto* presets = Find<QComboBox>("presets");
  presets->setFocus();
  QTest::keyClick(presets, Qt::Key_Down);  // the first entry after "Preset..."
  EXPECT_EQ(enabled(), "body edge face filter ");
  QTest::keyClick(presets, Qt::Key_Down);  // "Sketch only"
  EXPECT_EQ(enabled(), "face sketch ");
  EXPECT_EQ(presets->currentText().toStdString(), "Sketch only");
  EXPECT_EQ(notices, 4);
  KVR::SEL::ChangeListener::RemoveListener(count, &notices);
  EXPECT_TRUE(window->Diagnostics().contains("applied the preset \u201cSketch only\u201d"));
  EXPECT_FALSE(window->ApplyPreset("Nothing only"));
}

// The user's own presets: saved by name from the widgets, applied after
// other changes (exactly what was saved), renamed, deleted, and through the
// settings; ids no longer there are skipped and named.
TEST_F(PanelWindowTest, UserPresetsAreSavedAppliedRenamedDeletedAndKept) {
  FilterItem::SetEnabledItemList(KVR::SEL::UStringSet{KVR::UString("face"), KVR::UString("edge")});
  auto* name = Find<QLineEdit>("presetName");
  QTest::keyClicks(name, "Mine");
  QTest::mouseClick(Find<QToolButton>("presetSave"), Qt::LeftButton);
  EXPECT_EQ(window->UserPresets().join(',').toStdString(), "Mine");
  EXPECT_FALSE(window->SavePreset("All"));  // a built-in's name
  ASSERT_TRUE(window->ApplyPreset("All"));
  ASSERT_TRUE(window->ApplyPreset("Mine"));
  EXPECT_EQ(FilterItem::GetEnabledItemList()->size(), 2u);
  EXPECT_TRUE(FilterItem::IsItemEnabled("face") && FilterItem::IsItemEnabled("edge"));

  name->setText("Faces and edges");
  QTest::mouseClick(Find<QToolButton>("presetRename"), Qt::LeftButton);
  EXPECT_EQ(window->UserPresets().join(',').toStdString(), "Faces and edges");
  EXPECT_TRUE(window->SavePreset("Second"));
  EXPECT_FALSE(window->RenamePreset("Second", "Faces and edges"));  // taken
  name->setText("Second");
  QTest::mouseClick(Find<QToolButton>("presetDelete"), Qt::LeftButton);
  EXPECT_EQ(window->UserPresets().join(',').toStdString(), "Faces and edges");

  const QString ini = QString::fromStdString(TempPath("presets.ini"));
  QFile::remove(ini);
  {
    QSettings settings(ini, QSettings::IniFormat);
    window->SavePresets(settings, "presets/test");
    // A preset naming an item that is gone.
    settings.setValue("presets/test/size", 2);
    settings.setValue("presets/test/2/name", "Old");
    settings.setValue("presets/test/2/ids", QStringList{"body", "gone.item"});
  }
  window = std::make_unique<panel::PanelWindow>(scenario, model, "again");
  {
    QSettings settings(ini, QSettings::IniFormat);
    window->RestorePresets(settings, "presets/test");
  }
  EXPECT_EQ(window->UserPresets().join(',').toStdString(), "Faces and edges,Old");
  ASSERT_TRUE(window->ApplyPreset("Faces and edges"));
  EXPECT_EQ(FilterItem::GetEnabledItemList()->size(), 2u);
  ASSERT_TRUE(window->ApplyPreset("Old"));
  EXPECT_EQ(FilterItem::GetEnabledItemList()->size(), 1u);
  EXPECT_TRUE(FilterItem::IsItemEnabled("body"));
  EXPECT_TRUE(Find<QLabel>("status")->text().contains("skipped, as no item has the id now: gone.item"))
      << Find<QLabel>("status")->text().toStdString();
}

// The search keeps the rows whose text or id holds the text, and their
// parents; Ctrl+F goes to it.
TEST_F(PanelWindowTest, SearchKeepsMatchesAndTheirParents) {
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  auto* view = Find<QTreeView>("panel");
  auto* search = Find<QLineEdit>("treeSearch");
  const auto shown = [view] {
    std::vector<std::string> texts;
    for (const QModelIndex& row : AllRows(view->model())) texts.push_back(row.data().toString().toStdString());
    return texts;
  };
  view->setFocus();
  QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(search->hasFocus());
  QTest::keyClicks(search, "fac");
  EXPECT_EQ(shown(), (std::vector<std::string>{"Selection filter", "Faces", "Sketch", "Faces"}));
  search->setText("body");  // an id
  EXPECT_EQ(shown(), (std::vector<std::string>{"Selection filter", "Bodies"}));
  search->setText("nothing like it");
  EXPECT_TRUE(shown().empty());
  search->clear();
  EXPECT_EQ(shown().size(), 6u);
}

// The box takes the tree's texts, item ids and element ids (ids first),
// completes the word being typed, says what each word stood for, refuses a
// text that names two leaves, and names the leaf as typed.
TEST_F(PanelWindowTest, CustomFilterInTheTreesWordsWithCompletionAndAName) {
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  auto* edit = Find<QLineEdit>("customText");
  auto* resolved = Find<QLabel>("customResolved");
  auto* error = Find<QLabel>("customError");
  auto* add = Find<QPushButton>("addCustom");
  edit->setFocus();
  QTest::keyClicks(edit, "bodies | fa");
  QCompleter* completer = edit->completer();
  ASSERT_NE(completer, nullptr);
  // The word being typed is completed, the rest of the text kept.
  QStringList offered;
  for (int i = 0; completer->setCurrentRow(i); ++i) offered << completer->currentCompletion();
  EXPECT_EQ(offered.join(',').toStdString(), "bodies | Face,bodies | face,bodies | Faces");
  completer->setCurrentRow(2);
  EXPECT_EQ(completer->pathFromIndex(completer->currentIndex()).toStdString(), "bodies | Faces");
  edit->setText(completer->pathFromIndex(completer->currentIndex()));
  EXPECT_EQ(resolved->text().toStdString(),
            "bodies \u2192 Body (leaf \u201cBodies\u201d (body)); Faces \u2192 Face (leaf \u201cFaces\u201d (face))");
  EXPECT_TRUE(add->isEnabled());

  // Ids win over texts: "face" is the item, "Face" the element.
  edit->setText("face & !Face | bod | filter");
  EXPECT_EQ(resolved->text().toStdString(),
            "face \u2192 Face (item face); element Face; bod \u2192 Body (leaf \u201cBodies\u201d (body)); "
            "filter \u2192 (Body | Edge | Face) (item filter)");

  // A leaf text that two leaves show is refused, both named, at its column.
  std::unique_ptr<FilterItem> twin(FilterItem::Create("twin", "Bodies", "Face"));
  edit->setText("Edge | bodies");
  EXPECT_FALSE(add->isEnabled());
  EXPECT_EQ(error->text().toStdString(),
            "column 8: \u201cbodies\u201d names two leaves: \u201cBodies\u201d (body) and \u201cBodies\u201d (twin); "
            "type more of it, or an id");
  twin.reset();

  // Added under the name typed; the cursor stays in the box.
  edit->setText("Bodies | Faces");
  QTest::keyClicks(Find<QLineEdit>("customName"), "Solids and skins");
  edit->setFocus();
  QTest::mouseClick(add, Qt::LeftButton);
  ASSERT_TRUE(FilterItem::IsItemRegistered("custom.1"));
  EXPECT_STREQ(FilterItem::GetRegisteredItem("custom.1")->GetDisplayText(), "Solids and skins");
  EXPECT_STREQ(static_cast<ExpressionFE*>(FilterElement::GetRegisteredFilter("custom.1"))->GetText(), "Body | Face");
  EXPECT_TRUE(edit->hasFocus());
  EXPECT_EQ(edit->text().toStdString(), "");
  EXPECT_TRUE(
      window->Diagnostics().contains("added the custom leaf custom.1 \u201cSolids and skins\u201d: Body | Face"));
}

TEST_F(PanelWindowTest, TheLogSaysWhatWasMadeOnAndThePickLinesSelectRows) {
  // Create switches a leaf on: the log says so with the items a scenario made.
  EXPECT_TRUE(window->Diagnostics().contains("made and switched on: filter sketch body face edge"))
      << window->Diagnostics().toStdString();
  std::unique_ptr<FilterItem> later(FilterItem::Create("later", "Later", "Face"));
  QApplication::processEvents();
  EXPECT_TRUE(window->Diagnostics().endsWith("made and switched on: later")) << window->Diagnostics().toStdString();
  later.reset();
  // The scenario's pick line: left.block and bracket.face2.
  EXPECT_EQ(window->SelectPicked(), 2u);
  const QModelIndexList selected = Find<QTableView>("objects")->selectionModel()->selectedRows();
  std::vector<std::string> names;
  for (const QModelIndex& row : selected) names.push_back(row.data().toString().toStdString());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"bracket.face2", "left.block"}));
  // The status line holds the last user line; the log is behind Details.
  auto* details = Find<QToolButton>("detailsButton");
  window->show();
  EXPECT_FALSE(Find<QPlainTextEdit>("diagnostics")->isVisible());
  QTest::mouseClick(details, Qt::LeftButton);
  EXPECT_TRUE(Find<QPlainTextEdit>("diagnostics")->isVisible());
  // It says what happened, and the conflict validation found.
  FilterItem::AddEnabledItemList(KVR::SEL::UStringSet{KVR::UString("face"), KVR::UString("sketch")});
  EXPECT_EQ(Find<QLabel>("status")->text().toStdString(),
            "switched on: face sketch  \u2014  Conflict: [face] has more than 1 parent item set active (Details tell "
            "more)");
}

// The custom leaves (id, text, switch) come back in a second window from the
// settings the first one saved; a removed one does not, and a saved entry
// that cannot be made is skipped with a note.
TEST_F(PanelWindowTest, CustomLeavesComeBackFromTheSettings) {
  const QString ini = QString::fromStdString(TempPath("custom.ini"));
  QFile::remove(ini);
  const QString group = QStringLiteral("custom/test");
  ASSERT_EQ(window->AddCustomLeaf("Face"), "custom.1");
  ASSERT_EQ(window->AddCustomLeaf("Body | \"Face\"", false), "custom.2");
  ASSERT_EQ(window->AddCustomLeaf("!Face"), "custom.3");
  EXPECT_TRUE(window->RemoveCustomLeaf("custom.1"));
  EXPECT_FALSE(window->RemoveCustomLeaf("body"));  // not a custom leaf
  EXPECT_EQ(window->AddCustomLeaf("Face &"), "");
  {
    QSettings settings(ini, QSettings::IniFormat);
    window->SaveCustomLeaves(settings, group);
  }
  window.reset();
  EXPECT_FALSE(FilterItem::IsItemRegistered("custom"));
  EXPECT_FALSE(FilterItem::IsItemRegistered("custom.2"));
  EXPECT_FALSE(FilterElement::IsFilterRegistered("custom.3"));

  {
    QSettings settings(ini, QSettings::IniFormat);
    EXPECT_EQ(settings.value(group + "/size").toInt(), 2);
    // Entries a user edited by hand: a text that does not parse, an id that
    // is not custom.N, an id the scenario holds.
    settings.setValue(group + "/size", 5);
    settings.setValue(group + "/3/id", "custom.9");
    settings.setValue(group + "/3/text", "Face & (");
    settings.setValue(group + "/4/id", "mine");
    settings.setValue(group + "/4/text", "Face");
    settings.setValue(group + "/5/id", "custom.2");
    settings.setValue(group + "/5/text", "Face");
  }
  window = std::make_unique<panel::PanelWindow>(scenario, model, "again");
  {
    QSettings settings(ini, QSettings::IniFormat);
    window->RestoreCustomLeaves(settings, group, QStringLiteral("refused/custom/test"));
  }
  ASSERT_TRUE(FilterItem::IsItemRegistered("custom.2"));
  ASSERT_TRUE(FilterItem::IsItemRegistered("custom.3"));
  EXPECT_FALSE(FilterItem::IsItemRegistered("custom.1"));
  EXPECT_FALSE(FilterItem::IsItemRegistered("custom.9"));
  EXPECT_FALSE(FilterItem::IsItemRegistered("mine"));
  EXPECT_FALSE(FilterItem::IsItemEnabled("custom.2"));
  EXPECT_TRUE(FilterItem::IsItemEnabled("custom.3"));
  EXPECT_STREQ(FilterItem::GetRegisteredItem("custom.2")->GetDisplayText(), "Body | \"Face\"");
  EXPECT_STREQ(static_cast<ExpressionFE*>(FilterElement::GetRegisteredFilter("custom.3"))->GetText(), "!Face");
  const QString log = window->Diagnostics();
  EXPECT_EQ(log.count("a saved custom leaf was not made"), 3) << log.toStdString();
  EXPECT_TRUE(log.contains("it is kept under refused/custom/test in " + ini)) << log.toStdString();
  // Each refused entry is kept as it was saved, with why; the entries made
  // are not.
  {
    QSettings settings(ini, QSettings::IniFormat);
    const int refused = settings.beginReadArray("refused/custom/test");
    std::vector<std::string> kept;
    for (int i = 0; i < refused; ++i) {
      settings.setArrayIndex(i);
      kept.push_back((settings.value("id").toString() + " " + settings.value("text").toString() + " | " +
                      settings.value("why").toString())
                         .toStdString());
    }
    settings.endArray();
    EXPECT_EQ(kept, (std::vector<std::string>{
                        "custom.9 Face & ( | its text does not parse (column 9: expected an id, '!' or '(' but found "
                        "the end)",
                        "mine Face | its id is not custom.N", "custom.2 Face | its id is taken"}));
  }
  // Numbering goes on after the highest restored id.
  EXPECT_EQ(window->AddCustomLeaf("Face"), "custom.4");
}

}  // namespace
