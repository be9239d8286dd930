// varnok-panel: a desktop host for libvarnok. It plays a scenario in
// varnok-demo's format (the built-in one, or one from a file), then shows the
// filter panel as a tree with check boxes beside the model's objects and
// their verdicts, and the library's diagnostics below. The user's switches
// are kept with QSettings, as EnabledState's text, from one run to the next,
// and so are the custom leaves the user typed (id, text, name and switch) and
// the user's presets. The settings are written 300 ms after a change (a
// burst of clicks within that time is written once), at a normal close, and
// when the panel gets SIGTERM or SIGHUP (a logout, a desktop that goes):
// the handler only writes a byte to a socket pair, and the event loop that
// reads it ends as at a normal close, which writes the settings.
//
// On the kernel platform (VARNOK_PANEL_STEP) it opens a STEP file instead:
// the model's own objects with their names, under the default filter panel,
// and a scenario only switches, picks and adds elements over them.
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QFileInfo>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <panel/PanelWindow.h>
#include <scenario/Player.h>
#include <scenario/Scenario.h>
#include <scenario/ScenarioFile.h>
#ifdef VARNOK_PANEL_STEP
#include <kvr/KernelModel.h>

#include <panel/ModelView3d.h>
#include <step/StepModel.h>
#else
#include <scenario/StandinModel.h>
#endif

namespace {

constexpr int kBadInput = 2;

#ifdef VARNOK_PANEL_STEP
constexpr bool kOpensStep = true;
const char* const kUsage =
    "usage: varnok-panel [--settings FILE] [--screenshot FILE.png] [--codepage NAME] FILE.step\n"
    "                    [SCENARIO | -]\n"
    "\n"
    "Loads FILE.step, sets up the default filter panel over its parts, instances\n"
    "and their entities, plays SCENARIO over them (varnok-demo's format without\n"
    "class and object lines; - reads standard input) and shows the panel, the\n"
    "objects by their names and the diagnostics.\n"
    "\n"
    "  --codepage NAME        the code page of the file's names: utf8 (default),\n"
    "                         cp1250 ... cp1258, iso8859-1 ... iso8859-9, latin1,\n"
    "                         cp850, sjis, euc, gb\n"
    "  --box X0,Y0,X1,Y1      before a screenshot, select in the 3D view what the\n"
    "                         box between those pixels of the view holds\n"
    "  --hover X,Y            before a screenshot, hover at that pixel of the 3D view\n"
    "\n"
    "The 3D view needs an X display (DISPLAY) for the kernel's OpenGL driver; it\n"
    "renders offscreen, so any Qt platform serves. Left click selects, left drag\n"
    "selects through a box, middle drag rotates, right drag pans, the wheel zooms.\n"
#else
constexpr bool kOpensStep = false;
const char* const kUsage =
    "usage: varnok-panel [--settings FILE] [--screenshot FILE.png] [SCENARIO | -]\n"
    "\n"
    "Plays SCENARIO (varnok-demo's format; - reads standard input; without one the\n"
    "built-in scenario) and shows its filter panel, objects and diagnostics.\n"
    "\n"
#endif
    "  --settings FILE        keep the switches, custom leaves and presets in FILE\n"
    "                         (an INI file) instead of the user's settings\n"
    "  --preset NAME          apply the preset NAME once the saved switches are\n"
    "                         restored: All, None, \"Faces only\" (a group), or one\n"
    "                         of the user's\n"
    "  --screenshot FILE.png  render the window offscreen into FILE.png, print the\n"
    "                         diagnostics and exit (settings only with --settings)\n";

struct Options {
  QString settingsFile;
  QString preset;
  QString screenshot;
  QString scenarioPath;  // empty: the built-in scenario
  bool scenarioGiven = false;
  std::string scenarioFile;       // as given
  std::string stepFile;           // the STEP file, as given (kOpensStep)
  std::string codePage = "utf8";  // of the STEP file's names
  std::vector<int> hover;         // X,Y in the 3D view (kOpensStep)
  std::vector<int> box;           // X0,Y0,X1,Y1 in the 3D view (kOpensStep)
};

// "12,34" as {12, 34}: `count` integers separated by commas; false for
// anything else.
bool ParsePixels(const std::string& text, std::size_t count, std::vector<int>& out) {
  out.clear();
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, ',');) {
    std::size_t used = 0;
    try {
      out.push_back(std::stoi(part, &used));
    } catch (const std::exception&) {
      return false;
    }
    if (used != part.size()) return false;
  }
  return out.size() == count && text.back() != ',';
}

bool ParseArguments(int argc, char** argv, Options& options, int& exitCode) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      exitCode = 0;
      return false;
    }
    if (kOpensStep && arg == "--codepage" && i + 1 < argc) {
      options.codePage = argv[++i];
    } else if (kOpensStep && (arg == "--hover" || arg == "--box") && i + 1 < argc) {
      if (!ParsePixels(argv[++i], arg == "--hover" ? 2 : 4, arg == "--hover" ? options.hover : options.box)) {
        std::cerr << "varnok-panel: " << arg << " takes " << (arg == "--hover" ? "X,Y" : "X0,Y0,X1,Y1")
                  << " in pixels of the 3D view\n"
                  << kUsage;
        exitCode = kBadInput;
        return false;
      }
    } else if ((arg == "--settings" || arg == "--screenshot" || arg == "--preset") && i + 1 < argc) {
      (arg == "--settings" ? options.settingsFile
       : arg == "--preset" ? options.preset
                           : options.screenshot) = QString::fromLocal8Bit(argv[++i]);
    } else if (kOpensStep && options.stepFile.empty() && !arg.empty() && arg[0] != '-') {
      options.stepFile = arg;
    } else if ((arg.empty() || arg[0] != '-' || arg == "-") && !options.scenarioGiven &&
               (!kOpensStep || !options.stepFile.empty())) {
      options.scenarioGiven = true;
      options.scenarioFile = arg;
      options.scenarioPath = QString::fromLocal8Bit(argv[i]);
    } else {
      std::cerr << kUsage;
      exitCode = kBadInput;
      return false;
    }
  }
  if (kOpensStep && options.stepFile.empty()) {
    std::cerr << kUsage;
    exitCode = kBadInput;
    return false;
  }
  return true;
}

std::unique_ptr<QSettings> OpenSettings(const Options& options) {
  if (!options.settingsFile.isEmpty()) return std::make_unique<QSettings>(options.settingsFile, QSettings::IniFormat);
  if (!options.screenshot.isEmpty()) return nullptr;  // a screenshot is of the scenario alone
  return std::make_unique<QSettings>(QStringLiteral("varnok"), QStringLiteral("varnok-panel"));
}

// The settings key of a scenario's switches: the built-in scenario, standard
// input, or a file by its canonical path (percent-encoded, so that the path's
// slashes make no groups), so that two files of one name keep their own.
// A STEP file's switches are its own: the key starts with the file's path.
QString StateKey(const Options& options) {
  const auto pathOf = [](const QString& given) {
    const QFileInfo file(given);
    const QString path = file.canonicalFilePath().isEmpty() ? file.absoluteFilePath() : file.canonicalFilePath();
    return QString::fromLatin1(QUrl::toPercentEncoding(path));
  };
  const QString step =
      options.stepFile.empty() ? QString() : pathOf(QString::fromStdString(options.stepFile)) + QLatin1Char('|');
  if (!options.scenarioGiven) return QStringLiteral("switches/") + step + QStringLiteral("built-in");
  if (options.scenarioFile == "-") return QStringLiteral("switches/") + step + QStringLiteral("standard-input");
  return QStringLiteral("switches/") + step + pathOf(options.scenarioPath);
}

// Where a saved text that could not be restored is kept, so that leaving the
// panel does not overwrite it unseen.
QString RefusedKey(const QString& key) { return QStringLiteral("refused/") + key.section(QLatin1Char('/'), 1); }

// Where a scenario's custom leaves are kept: beside its switches; those that
// could not be made again are kept aside under refused/custom/.
QString CustomKey(const QString& key) { return QStringLiteral("custom/") + key.section(QLatin1Char('/'), 1); }
QString RefusedCustomKey(const QString& key) {
  return QStringLiteral("refused/custom/") + key.section(QLatin1Char('/'), 1);
}
// Where a scenario's presets are kept.
QString PresetKey(const QString& key) { return QStringLiteral("presets/") + key.section(QLatin1Char('/'), 1); }

// How soon after a change the settings are written: a burst of changes
// within this time is written once.
constexpr int kSaveDelayMs = 300;

// The write end of the socket pair that SIGTERM and SIGHUP write a byte to;
// the event loop reads the other end. The handler makes no other call.
int g_signalSocket[2] = {-1, -1};

extern "C" void OnTerminate(int /*signal*/) {
  const char byte = 1;
  const int saved = errno;
  [[maybe_unused]] const ssize_t written = ::write(g_signalSocket[1], &byte, 1);
  errno = saved;
}

// Installs the handler for SIGTERM and SIGHUP; false when the socket pair
// cannot be made (the signals then end the panel as they would).
bool CatchTermination() {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalSocket) != 0) return false;
  struct sigaction action {};
  action.sa_handler = &OnTerminate;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGHUP, &action, nullptr) == 0;
}

void RestoreSwitches(QSettings& settings, const QString& key, panel::PanelWindow& window) {
  if (!settings.contains(key)) return;
  const std::string text = settings.value(key).toString().toStdString();
  const KVR::SEL::EnabledState::RestoreResult result = KVR::SEL::EnabledState::Restore(text);
  if (!result.restored) {
    settings.setValue(RefusedKey(key), settings.value(key));
    settings.sync();
    window.Note(QStringLiteral("the saved switches were not restored: ") + QString::fromStdString(result.error) +
                QStringLiteral("; the saved text is kept under ") + RefusedKey(key) + QStringLiteral(" in ") +
                settings.fileName());
    return;
  }
  window.Note(QStringLiteral("restored the saved switches"));
  for (const std::string& id : result.unknownIds) {
    window.Note(QStringLiteral("a saved switch names no item and was skipped: ") + QString::fromStdString(id));
  }
}

// A set too large to be read back is not saved: the settings keep what
// they had, and the panel says why on standard error.
void SaveSwitches(QSettings& settings, const QString& key) {
  try {
    settings.setValue(key, QString::fromStdString(KVR::SEL::EnabledState::Write()));
  } catch (const std::length_error& e) {
    std::fprintf(stderr, "varnok-panel: the switches were not saved: %s\n", e.what());
    return;
  }
  settings.sync();
}

}  // namespace

int main(int argc, char** argv) {
  // First, so that a signal that comes while the model loads is kept for the
  // event loop.
  const bool catching = CatchTermination();
  Options options;
  int exitCode = 0;
  if (!ParseArguments(argc, argv, options, exitCode)) return exitCode;

    // The demo's reader, with its limits and its messages.
#ifdef VARNOK_PANEL_STEP
  KVR::Kernel::LoadOptions loadOptions;
  loadOptions.codePage = options.codePage;
  step::SilenceKernelMessages();
  const KVR::Kernel::LoadResult loaded = KVR::Kernel::Model::Load(options.stepFile.c_str(), loadOptions);
  if (!loaded.ok) {
    std::cerr << "varnok-panel: " << loaded.error << '\n';
    return kBadInput;
  }
  for (const std::string& warning : loaded.warnings) std::cerr << "varnok-panel: warning: " << warning << '\n';
  step::StepModel model;
  const char* const builtIn = "";
  const std::string_view prelude = step::kDefaultPanel;
  QString name;
#else
  demo::StandinModel model;
  const char* const builtIn = demo::kDefaultScenario;
  const std::string_view prelude;
  QString name = QStringLiteral("the built-in scenario");
#endif
  demo::Scenario scenario;
  std::vector<demo::ReadError> errors;
  bool read = false;
  if (!options.scenarioGiven) {
    read = demo::ReadScenario(builtIn, scenario, errors, &model, prelude);
  } else {
    name = QString::fromStdString(demo::SourceName(options.scenarioFile));
    read = demo::ReadScenarioFile(options.scenarioFile, scenario, errors, &model, prelude);
  }
  if (!read) {
    demo::WriteReadErrors(std::cerr, "varnok-panel", name.toStdString(), errors);
    return kBadInput;
  }

  if (!options.screenshot.isEmpty() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  const std::unique_ptr<QSettings> settings = OpenSettings(options);
  const QString key = StateKey(options);

  // The player owns the scenario's elements and items and outlives the
  // window; its transcript is not shown (the window shows the state).
  std::ostringstream transcript;
  demo::Player player(scenario, model, transcript);
  int status = 0;
  {
    const QString title = options.stepFile.empty()
                              ? name
                              : QString::fromStdString(demo::SourceName(options.stepFile)) +
                                    (options.scenarioGiven ? QStringLiteral(", ") + name : QString());
    panel::PanelWindow window(scenario, model, QStringLiteral("varnok-panel: ") + title);
    player.Play();
    const std::size_t commands = scenario.commands.size();
    const QString played = QStringLiteral("%1 command%2").arg(commands).arg(commands == 1 ? "" : "s");
    window.Note(name.isEmpty() ? QStringLiteral("set up the default panel (%1); no scenario was given").arg(played)
                               : QStringLiteral("played %1: %2; the switches are yours now").arg(name, played));
    const auto save = [&settings, &key, &window] {
      if (!settings) return;
      window.SaveCustomLeaves(*settings, CustomKey(key));
      window.SavePresets(*settings, PresetKey(key));
      SaveSwitches(*settings, key);
    };
    if (settings) {
      // The custom leaves first: the saved switches name them.
      window.RestoreCustomLeaves(*settings, CustomKey(key), RefusedCustomKey(key));
      window.RestorePresets(*settings, PresetKey(key));
      RestoreSwitches(*settings, key, window);
    }
    window.ShowPlayed();
#ifdef VARNOK_PANEL_STEP
    {
      // What a user can pick: the placed instances and their entities, and
      // the parts that no instance places, with theirs. The parts' own
      // entities of placed parts are in the table, but not on the screen.
      std::vector<ObjectTag> pickable;
      for (const KVR::Kernel::Instance& instance : KVR::Kernel::Model::Instances()) {
        pickable.push_back(instance.tag);
        for (std::size_t i = 0; i < instance.entityCount; ++i) pickable.push_back(instance.EntityTag(i));
      }
      std::size_t unplaced = 0;
      for (const KVR::Kernel::Part& part : KVR::Kernel::Model::Parts()) {
        if (part.instanceCount != 0) continue;
        ++unplaced;
        pickable.push_back(part.tag);
        for (std::size_t i = 0; i < part.entityCount; ++i) pickable.push_back(part.EntityTag(i));
      }
      window.Note(QStringLiteral("the counts beside the switches are of what can be picked: %1 placed instance%2 "
                                 "with their entities, and %3 part%4 that no instance places, with theirs")
                      .arg(KVR::Kernel::Model::Instances().size())
                      .arg(KVR::Kernel::Model::Instances().size() == 1 ? "" : "s")
                      .arg(unplaced)
                      .arg(unplaced == 1 ? "" : "s"));
      window.CountOver(std::move(pickable));
    }
    panel::ModelView3d* const view3d = panel::AttachModelView3d(window);
#endif
    if (!options.preset.isEmpty() && !window.ApplyPreset(options.preset)) {
      std::cerr << "varnok-panel: no preset is named " << options.preset.toStdString() << "; the presets are "
                << (window.BuiltInPresets() + window.UserPresets()).join(QStringLiteral(", ")).toStdString() << '\n';
      status = kBadInput;
    }
    // A change is written soon, once for a burst of them.
    QTimer saveTimer;
    saveTimer.setSingleShot(true);
    saveTimer.setInterval(kSaveDelayMs);
    QObject::connect(&saveTimer, &QTimer::timeout, save);
    QObject::connect(&window, &panel::PanelWindow::changed, &saveTimer, [&saveTimer] {
      if (!saveTimer.isActive()) saveTimer.start();
    });
    if (!options.preset.isEmpty() && status == 0) saveTimer.start();  // the preset's change came before

    window.show();
    QApplication::processEvents();  // laid out, so that the first picked row can be scrolled to
    window.SelectPicked();
#ifdef VARNOK_PANEL_STEP
    // A box first, then the hover: the picture shows both.
    if (options.box.size() == 4) {
      view3d->SelectBox(QRect(QPoint(options.box[0], options.box[1]), QPoint(options.box[2], options.box[3])));
    }
    if (options.hover.size() == 2) view3d->HoverAt(QPoint(options.hover[0], options.hover[1]));
#endif
    // Armed only now: a quit before the event loop runs would be lost. A
    // signal that came earlier waits in the socket.
    std::unique_ptr<QSocketNotifier> terminate;
    if (catching) {
      terminate = std::make_unique<QSocketNotifier>(g_signalSocket[0], QSocketNotifier::Read);
      // The settings are written once the event loop has ended, below.
      QObject::connect(terminate.get(), &QSocketNotifier::activated, [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(g_signalSocket[0], &byte, 1);
        QApplication::quit();
      });
    }

    if (status != 0) {
      // The preset named was none: nothing more is done.
    } else if (!options.screenshot.isEmpty()) {
      QApplication::processEvents();
      window.RefreshObjects();
      const QPixmap picture = window.grab();
      if (!picture.save(options.screenshot, "PNG")) {
        std::cerr << "varnok-panel: cannot write " << options.screenshot.toStdString() << '\n';
        status = 1;
      }
      std::cout << window.Diagnostics().toStdString() << '\n';
    } else {
      status = QApplication::exec();
    }
    saveTimer.stop();
    save();
  }
  return status;
}
