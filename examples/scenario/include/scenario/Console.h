// The demo's console: its UI interface and assertion handler, which mark the
// library's diagnostics apart from the program's own lines, and the helpers
// that lay lines out in columns for a terminal 100 columns wide.
#ifndef VARNOK_DEMO_CONSOLE_H
#define VARNOK_DEMO_CONSOLE_H

#include <kvr/ServiceControls.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace demo {

// Lines are kept below this width.
constexpr std::size_t kWidth = 99;
// Program lines: two blanks, a command word in this many columns, details.
constexpr std::size_t kWordColumn = 2;
constexpr std::size_t kDetailColumn = 15;

// Writes `text` word-wrapped: the first line starts with `first`, the others
// with `rest`; both prefixes should be of the same width. Widths are display
// widths (a wide character takes two columns).
void WriteWrapped(std::ostream& out, std::string_view first, std::string_view rest, std::string_view text);

// A program line: the command word in its column and the details after it,
// wrapped under the details column.
void WriteLine(std::ostream& out, std::string_view word, std::string_view details);

// `text` padded with blanks to `width` columns of display width (or followed
// by one blank when wider).
std::string Pad(std::string_view text, std::size_t width);

// Writes a library diagnostic, marked "!" in the command column and labelled
// with its source ("ui", "signal", "assert").
void WriteDiagnostic(std::ostream& out, std::string_view source, std::string_view text);

// The host's UI interface: texts and code signals become diagnostic lines.
// Output descriptors are always active and the first state query answers
// true, so the library's diagnostic gate is open whenever checking is on.
class ConsoleUi : public KVR::System::ILibRzui {
 public:
  explicit ConsoleUi(std::ostream& out) : m_out(out) {}
  void WriteText(const char* text, bool flag) override;
  KVR::System::OutputDescriptor RequestOutputDescriptor(int kind, int channel) override;
  bool IsOutputActive(const KVR::System::OutputDescriptor& descriptor) override;
  void SignalCode(int code) override;
  bool SecondStateQuery() override { return false; }
  bool FirstStateQuery() override { return true; }

 private:
  std::ostream& m_out;
};

// An assertion handler that writes each report as a diagnostic line: the
// message and the name of the reporting source file. The line number is left
// out, so that the transcript does not change whenever the library's
// sources move.
KVR::System::AssertionHandler ConsoleAssertionHandler(std::ostream& out);

// Installs the console UI and assertion handler for the guard's lifetime and
// puts the previous ones back afterwards.
class ConsoleGuard {
 public:
  explicit ConsoleGuard(std::ostream& out);
  ~ConsoleGuard();
  ConsoleGuard(const ConsoleGuard&) = delete;
  ConsoleGuard& operator=(const ConsoleGuard&) = delete;

 private:
  ConsoleUi m_ui;
  KVR::System::ILibRzui* m_previousUi;
  KVR::System::AssertionHandler m_previousHandler;
};

}  // namespace demo

#endif  // VARNOK_DEMO_CONSOLE_H
