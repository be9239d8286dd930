// varnok-demo: a small host that shows libvarnok at work. It plays a
// scenario (the built-in one, or one from a file) through the library and
// prints what happens, with the library's diagnostics marked apart.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "Console.h"
#include "Player.h"
#include "Scenario.h"
#include "Text.h"

namespace {

constexpr int kBadInput = 2;

int Usage() {
  std::cerr << "usage: varnok-demo [--summary] [FILE | -]   or   varnok-demo --help | --scenario\n";
  return kBadInput;
}

// Reads all of `file`; false with `error` set when reading fails.
bool ReadAll(std::FILE* file, std::string& text, std::string& error) {
  char buffer[1 << 16];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  if (std::ferror(file)) {
    error = std::string("cannot read the file: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// Reads the scenario at `path` ("-": standard input) as text; false with a
// message for a directory, a file that cannot be opened or read, and a
// binary file.
bool ReadScenarioFile(const std::string& path, std::string& text, std::string& error) {
  if (path == "-") {
    if (!ReadAll(stdin, text, error)) return false;
  } else {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
      error = std::string("cannot read the file: ") + std::strerror(errno);
      return false;
    }
    if (S_ISDIR(info.st_mode)) {
      error = "is a directory; expected a scenario file";
      return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
      error = std::string("cannot read the file: ") + std::strerror(errno);
      return false;
    }
    const bool read = ReadAll(file, text, error);
    std::fclose(file);
    if (!read) return false;
  }
  if (const std::size_t nul = text.find('\0'); nul != std::string::npos) {
    error = "is a binary file (a NUL byte at offset " + std::to_string(nul) + "); expected a scenario in UTF-8 text";
    return false;
  }
  return true;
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
  std::string text = demo::kDefaultScenario;
  if (!files.empty()) {
    name = files.front() == "-" ? "<stdin>" : demo::Printable(files.front());
    text.clear();
    std::string error;
    if (!ReadScenarioFile(files.front(), text, error)) {
      std::cerr << "varnok-demo: " << name << ": " << error << '\n';
      return kBadInput;
    }
  }

  demo::Scenario scenario;
  std::vector<demo::ReadError> errors;
  if (!demo::ReadScenario(text, scenario, errors)) {
    for (const demo::ReadError& error : errors) {
      std::cerr << "varnok-demo: " << name;
      if (error.line > 0) std::cerr << ':' << error.line;
      std::cerr << ": " << demo::Printable(error.message) << '\n';
    }
    return kBadInput;
  }

  std::cout << "varnok-demo: playing " << name << " (varnok-demo --help explains the format)\n";
  {
    demo::ConsoleGuard console(std::cout);
    demo::Player player(scenario, std::cout, summary ? demo::PickRows::Summary : demo::PickRows::Each);
    player.Play();
  }
  std::cout.flush();
  return std::cout ? 0 : 1;
}
