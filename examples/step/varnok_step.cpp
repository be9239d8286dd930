// varnok-step: libvarnok on a STEP file read through the kernel platform. It
// loads the file, prints the model, sets up the default filter panel and
// plays a scenario in varnok-demo's language over the model's own objects
// (the built-in one, or one from a file).
#include <kvr/KernelModel.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <scenario/Console.h>
#include <scenario/Player.h>
#include <scenario/Scenario.h>
#include <scenario/ScenarioFile.h>
#include <step/StepModel.h>

namespace {

// The exit status for a wrong command line, a model that does not load and a scenario that cannot
// be read; 1 is kept for failed output.
constexpr int kBadInput = 2;

const char* const kUsage =
    "usage: varnok-step [--time-budget SECONDS] [--codepage NAME] FILE.step [SCENARIO | -]\n"
    "\n"
    "Loads FILE.step, prints its parts, instances and the count of each class,\n"
    "sets up the default filter panel and plays SCENARIO (varnok-demo's format;\n"
    "- reads standard input; without one a short built-in scenario) over the\n"
    "model's objects. A part is named PART, a placed instance by its PATH\n"
    "(assembly/sub-assembly/part), an entity by its owner, kind and number\n"
    "within the kind (nut/face 7, as1/plate/edge 12); the index names\n"
    "PART:INDEX and PATH:INDEX are read too. A ':', '/' or '\\' of a name is written\n"
    "\\:, \\/ or \\\\; a name with a blank, '#' or '\"' goes in double quotes,\n"
    "where \\\" and \\\\ stand for '\"' and '\\'. Classes are named by the\n"
    "kernel's names (planar-face, circular-edge, ...). The scenario may name\n"
    "the default panel's elements and items, and declares no classes or\n"
    "objects of its own.\n"
    "\n"
    "  --time-budget SECONDS  refuse the file when the kernel takes longer than\n"
    "                         SECONDS to read it (default 120)\n"
    "  --codepage NAME        the code page of the file's names: utf8 (default),\n"
    "                         cp1250 ... cp1258, iso8859-1 ... iso8859-9, latin1,\n"
    "                         cp850, sjis, euc, gb\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Help is recognised only as the sole argument. Next to others, a leading --help ends in the
  // usage error further down.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  KVR::Kernel::LoadOptions options;
  // Takes options off the front, in either order, until the first word that is neither. A repeated
  // option overrides the earlier value, and options after the file name are not recognised.
  while (!args.empty() && (args[0] == "--time-budget" || args[0] == "--codepage")) {
    if (args[0] == "--codepage") {
      if (args.size() < 2 || args[1].empty()) {
        std::cerr << "varnok-step: --codepage needs the name of a code page\n" << kUsage;
        return kBadInput;
      }
      options.codePage = args[1];
      args.erase(args.begin(), args.begin() + 2);
      continue;
    }
    // A missing value becomes an empty string, so the check below covers it together with an empty
    // argument.
    const char* text = args.size() > 1 ? args[1].c_str() : "";
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    // *end rejects trailing text as in "10s". The negated comparison also rejects NaN, which a
    // plain seconds < 0 would let through.
    if (*text == '\0' || *end != '\0' || !(seconds >= 0)) {
      std::cerr << "varnok-step: --time-budget needs a number of seconds, zero or more\n" << kUsage;
      return kBadInput;
    }
    options.timeBudget = seconds;
    args.erase(args.begin(), args.begin() + 2);
  }
  // A leading word that still starts with '-' is taken for an unknown option; a "-" in second
  // place is not tested, as it selects standard input.
  if (args.empty() || args.size() > 2 || (args[0].size() > 1 && args[0][0] == '-')) {
    std::cerr << kUsage;
    return kBadInput;
  }

  const auto start = std::chrono::steady_clock::now();
  step::SilenceKernelMessages();
  const KVR::Kernel::LoadResult loaded = KVR::Kernel::Model::Load(args[0].c_str(), options);
  const double milliseconds =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!loaded.ok) {
    std::cerr << "varnok-step: " << loaded.error << '\n';
    return kBadInput;
  }
  for (const std::string& warning : loaded.warnings) std::cerr << "varnok-step: warning: " << warning << '\n';
  const std::string source = demo::SourceName(args[0]);
  {
    // The enclosing block destroys the player, scenario and model before Close runs below; the
    // model's tags must not outlive the loaded file.
    step::StepModel model;
    std::string name = "the built-in scenario";
    demo::Scenario scenario;
    std::vector<demo::ReadError> errors;
    bool read = false;
    if (args.size() == 1) {
      read = demo::ReadScenario(step::BuiltInScenario(), scenario, errors, &model, step::kDefaultPanel);
    } else {
      name = demo::SourceName(args[1]);
      read = demo::ReadScenarioFile(args[1], scenario, errors, &model, step::kDefaultPanel);
    }
    // Reading comes before WriteModel, so a bad scenario ends the run without a model summary in
    // front of its errors.
    if (!read) {
      demo::WriteReadErrors(std::cerr, "varnok-step", name, errors);
      return kBadInput;
    }

    // The fixed words take 26 characters, which leaves 21 for the number; snprintf would cut off a
    // longer one.
    char readIn[48];
    std::snprintf(readIn, sizeof readIn, "read and classified in %.1f ms", milliseconds);
    step::WriteModel(std::cout, source, readIn);
    std::cout << "varnok-step: playing " << name << " over the default filter panel\n";
    demo::ConsoleGuard console(std::cout);
    demo::Player player(scenario, model, std::cout);
    player.Play();
  }
  KVR::Kernel::Model::Close();
  // Flushing first brings out a write error, such as a full disk, while the exit status can still
  // report it.
  std::cout.flush();
  return std::cout ? 0 : 1;
}
