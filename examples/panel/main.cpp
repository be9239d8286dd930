// varnok-panel: a desktop host for libvarnok. It plays a scenario in
// varnok-demo's format (the built-in one, or one from a file), then shows the
// filter panel as a tree with check boxes beside the model's objects and
// their verdicts, and the library's diagnostics below. The user's switches
// are kept with QSettings, as EnabledState's text, from one run to the next,
// and so are the custom leaves the user typed (id, text and switch).
//
// On the kernel platform (VARNOK_PANEL_STEP) it opens a STEP file instead:
// the model's own objects with their names, under the default filter panel,
// and a scenario only switches, picks and adds elements over them.
#include <QApplication>
#include <QFileInfo>
#include <QPixmap>
#include <QSettings>
#include <QUrl>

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
#else
constexpr bool kOpensStep = false;
const char* const kUsage =
    "usage: varnok-panel [--settings FILE] [--screenshot FILE.png] [SCENARIO | -]\n"
    "\n"
    "Plays SCENARIO (varnok-demo's format; - reads standard input; without one the\n"
    "built-in scenario) and shows its filter panel, objects and diagnostics.\n"
    "\n"
#endif
    "  --settings FILE        keep the switches and custom leaves in FILE (an INI\n"
    "                         file) instead of the user's settings\n"
    "  --screenshot FILE.png  render the window offscreen into FILE.png, print the\n"
    "                         diagnostics and exit (settings only with --settings)\n";

struct Options {
  QString settingsFile;
  QString screenshot;
  QString scenarioPath;  // empty: the built-in scenario
  bool scenarioGiven = false;
  std::string scenarioFile;       // as given
  std::string stepFile;           // the STEP file, as given (kOpensStep)
  std::string codePage = "utf8";  // of the STEP file's names
};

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
    } else if ((arg == "--settings" || arg == "--screenshot") && i + 1 < argc) {
      (arg == "--settings" ? options.settingsFile : options.screenshot) = QString::fromLocal8Bit(argv[++i]);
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

// Where a scenario's custom leaves are kept: beside its switches.
QString CustomKey(const QString& key) { return QStringLiteral("custom/") + key.section(QLatin1Char('/'), 1); }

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
  Options options;
  int exitCode = 0;
  if (!ParseArguments(argc, argv, options, exitCode)) return exitCode;

    // The demo's reader, with its limits and its messages.
#ifdef VARNOK_PANEL_STEP
  KVR::Kernel::LoadOptions loadOptions;
  loadOptions.codePage = options.codePage;
  const KVR::Kernel::LoadResult loaded = KVR::Kernel::Model::Load(options.stepFile.c_str(), loadOptions);
  if (!loaded.ok) {
    std::cerr << "varnok-panel: " << loaded.error << '\n';
    return kBadInput;
  }
  for (const std::string& warning : loaded.warnings) std::cerr << "varnok-panel: warning: " << warning << '\n';
  step::StepModel model;
  const char* const builtIn = "";
  const std::string_view prelude = step::kDefaultPanel;
  QString name = QStringLiteral("no scenario");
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
    window.Note(QStringLiteral("playing %1: %2 commands").arg(name).arg(scenario.commands.size()));
    player.Play();
    window.Note(QStringLiteral("played; the switches are yours now"));
    if (settings) {
      // The custom leaves first: the saved switches name them.
      window.RestoreCustomLeaves(*settings, CustomKey(key));
      RestoreSwitches(*settings, key, window);
    }
    window.ShowPlayed();
    window.show();

    if (!options.screenshot.isEmpty()) {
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
    if (settings) {
      window.SaveCustomLeaves(*settings, CustomKey(key));
      SaveSwitches(*settings, key);
    }
  }
  return status;
}
