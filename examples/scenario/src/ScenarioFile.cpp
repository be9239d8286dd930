#include <scenario/ScenarioFile.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include <scenario/Text.h>

namespace demo {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const {
    if (file != stdin) std::fclose(file);
  }
};

// Call this right after the failing call, since any library call in between may change errno.
std::string CannotRead() { return std::string("cannot read the file: ") + std::strerror(errno); }

std::string TooLarge() {
  return "is larger than " + std::to_string(kMaxScenarioBytes >> 20) + " MiB; expected a smaller scenario";
}

// Reads `file` into `text`, at most kMaxScenarioBytes of it, and stops at the
// first NUL byte; false with `error` set for a read error, a larger file or
// a NUL byte.
bool ReadBounded(std::FILE* file, std::size_t expectedSize, std::string& text, std::string& error) {
  if (expectedSize > kMaxScenarioBytes) {
    error = TooLarge();
    return false;
  }
  text.reserve(expectedSize + 1);
  char buffer[1 << 16];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    if (const void* nul = std::memchr(buffer, '\0', n)) {
      // `text` holds the earlier chunks, so its size turns a buffer index into a file offset:
      // index 10 after one full chunk of 65536 bytes gives 65546.
      const std::size_t offset = text.size() + static_cast<std::size_t>(static_cast<const char*>(nul) - buffer);
      error =
          "is a binary file (a NUL byte at offset " + std::to_string(offset) + "); expected a scenario in UTF-8 text";
      return false;
    }
    // The loop keeps text.size() within the limit, so this subtraction can't wrap. The check is
    // needed even after the one on expectedSize, which is 0 for streams and may be outdated if a
    // file grows.
    if (n > kMaxScenarioBytes - text.size()) {
      error = TooLarge();
      return false;
    }
    text.append(buffer, n);
  }
  if (std::ferror(file)) {
    error = CannotRead();
    return false;
  }
  return true;
}

bool ReadText(const std::string& path, std::string& text, std::string& error) {
  if (path.empty()) {
    error = "an empty file name; expected a scenario file, or - for standard input";
    return false;
  }
  if (path == "-") return ReadBounded(stdin, 0, text, error);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    error = CannotRead();
    return false;
  }
  // Tested before opening because fopen can succeed on a directory in read mode on some systems,
  // with the failure showing up only at the first read.
  if (S_ISDIR(info.st_mode)) {
    error = "is a directory; expected a scenario file";
    return false;
  }
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (file == nullptr) {
    error = CannotRead();
    return false;
  }
  // st_size is meaningful as a length only for regular files; pipes and devices pass 0 and rely on
  // the limit in the read loop.
  const std::size_t size = S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0;
  return ReadBounded(file.get(), size, text, error);
}

// Whether `text` holds a command: a line whose first character past the
// blanks is neither the end of the line nor a comment's #.
bool HoldsACommand(const std::string& text) {
  bool lineStart = true;
  for (const char c : text) {
    if (c == '\n') {
      lineStart = true;
    } else if (lineStart && c != ' ' && c != '\t' && c != '\r') {
      if (c != '#') return true;
      // Skips the rest of a comment line; leading blanks leave the flag set, so "  # x" still
      // counts as a comment.
      lineStart = false;
    }
  }
  return false;
}

}  // namespace

bool ReadScenarioFile(const std::string& path, Scenario& scenario, std::vector<ReadError>& errors, const Model* model,
                      std::string_view prelude) {
  // Clears both outputs first, so an early failure leaves no results from a previous call.
  scenario = Scenario{};
  errors.clear();
  std::string text;
  std::string error;
  if (!ReadText(path, text, error)) {
    errors.push_back({0, std::move(error)});
    return false;
  }
  if (!HoldsACommand(text)) {
    errors.push_back({0, text.empty() ? "is empty; expected a scenario with at least one command"
                                      : "holds only comments and blank lines; expected a scenario with at least one "
                                        "command"});
    return false;
  }
  return ReadScenarioText(std::move(text), scenario, errors, model, prelude);
}

std::string SourceName(const std::string& path) { return path == "-" ? "<stdin>" : Printable(path); }

void WriteReadErrors(std::ostream& out, const char* program, const std::string& source,
                     const std::vector<ReadError>& errors) {
  for (const ReadError& error : errors) {
    out << program << ": ";
    if (!source.empty()) {
      out << source;
      if (error.line > 0) out << ':' << error.line;
      out << ": ";
    }
    out << Printable(error.message) << '\n';
  }
}

}  // namespace demo
