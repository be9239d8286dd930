// varnok-demo: a small host that shows libvarnok at work. It plays a
// scenario (the built-in one, or one from a file) through the library and
// prints what happens, with the library's diagnostics marked apart.
#include <iostream>
#include <string>
#include <vector>

#include <scenario/Console.h>
#include <scenario/Player.h>
#include <scenario/Scenario.h>
#include <scenario/ScenarioFile.h>
#include <scenario/StandinModel.h>

namespace {

constexpr int kBadInput = 2;

int Usage() {
  std::cerr << "usage: varnok-demo [--summary] [FILE | -]   or   varnok-demo --help | --scenario\n";
  return kBadInput;
}

}  // namespace

int main(int argc, char** argv) {
  bool summary = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h" || arg == "--scenario") {
      if (argc != 2) return Usage();
      std::cout << (arg == "--scenario" ? demo::kDefaultScenario : demo::kFormatHelp);
      return 0;
    }
    if (arg == "--summary") {
      summary = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage();
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() > 1) return Usage();

  std::string name = "the built-in scenario";
  demo::Scenario scenario;
  std::vector<demo::ReadError> errors;
  bool read = false;
  if (files.empty()) {
    read = demo::ReadScenario(demo::kDefaultScenario, scenario, errors);
  } else {
    name = demo::SourceName(files.front());
    read = demo::ReadScenarioFile(files.front(), scenario, errors);
  }
  if (!read) {
    demo::WriteReadErrors(std::cerr, "varnok-demo", name, errors);
    return kBadInput;
  }

  std::cout << "varnok-demo: playing " << name << " (varnok-demo --help explains the format)\n";
  {
    demo::ConsoleGuard console(std::cout);
    demo::StandinModel model;
    demo::Player player(scenario, model, std::cout, summary ? demo::PickRows::Summary : demo::PickRows::Each);
    player.Play();
  }
  std::cout.flush();
  return std::cout ? 0 : 1;
}
