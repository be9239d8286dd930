// varnok-demo: a small host that shows libvarnok at work. It plays a
// scenario (the built-in one, or one from a file) through the library and
// prints what happens, with the library's diagnostics marked apart.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "Console.h"
#include "Player.h"
#include "Scenario.h"

namespace {

constexpr int kBadInput = 2;

int Usage() {
  std::cerr << "usage: varnok-demo [FILE | - | --help | --scenario]\n";
  return kBadInput;
}

bool ReadFile(const std::string& path, std::string& text) {
  if (path == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return !std::cin.bad();
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) return Usage();
  std::string name = "the built-in scenario";
  std::string text = demo::kDefaultScenario;
  if (argc == 2) {
    const std::string arg = argv[1];
    if (arg == "--help" || arg == "-h") {
      std::cout << demo::kFormatHelp;
      return 0;
    }
    if (arg == "--scenario") {
      std::cout << demo::kDefaultScenario;
      return 0;
    }
    if (arg.size() > 1 && arg[0] == '-') return Usage();
    name = arg == "-" ? "<stdin>" : arg;
    if (!ReadFile(arg, text)) {
      std::cerr << "varnok-demo: " << name << ": cannot read the file: " << std::strerror(errno) << '\n';
      return kBadInput;
    }
  }

  demo::Scenario scenario;
  demo::ReadError error;
  if (!demo::ReadScenario(text, scenario, error)) {
    std::cerr << "varnok-demo: " << name << ':' << error.line << ": " << error.message << '\n';
    return kBadInput;
  }

  std::cout << "varnok-demo: playing " << name << " (varnok-demo --help explains the format)\n";
  {
    demo::ConsoleGuard console(std::cout);
    demo::Player player(scenario, std::cout);
    player.Play();
  }
  std::cout.flush();
  return std::cout ? 0 : 1;
}
