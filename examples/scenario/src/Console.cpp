/*
 * Writes the transcript's lines and turns the library's UI texts, code signals and assertion
 * reports into lines of the same layout. WriteLine and WriteDiagnostic build a prefix that ends at
 * the details column and leave the breaking of lines to WriteWrapped. ConsoleUi and the assertion
 * handler keep a reference to the stream, so it must outlive both of them. ConsoleGuard swaps them
 * in and later restores what was there, so nested guards have to end in reverse order.
 */
#include <scenario/Console.h>

#include <utility>

#include <scenario/Text.h>

namespace demo {

void WriteWrapped(std::ostream& out, std::string_view first, std::string_view rest, std::string_view text) {
  std::string_view prefix = first;
  // An all-blank prefix gives an empty line: find_last_not_of returns npos, and npos + 1 wraps to
  // 0.
  if (text.empty()) {
    out << prefix.substr(0, prefix.find_last_not_of(' ') + 1) << '\n';
    return;
  }
  const std::size_t prefixWidth = DisplayWidth(prefix);
  // A 15-column prefix leaves 99 - 15 = 84. The floor of 20 keeps a very wide prefix from making
  // the unsigned subtraction wrap or leaving no room for text.
  const std::size_t room = kWidth > prefixWidth + 20 ? kWidth - prefixWidth : 20;
  do {
    // A byte count, while room is in columns. A UTF-8 character takes no more columns than bytes,
    // so a piece cut within room bytes also fits on screen.
    std::size_t take = text.size();
    if (take > room) {
      // Break at the last blank that fits; a longer word is left whole.
      take = text.rfind(' ', room);
      // A blank at 0 is no use as a break, since it would give a line holding only the prefix. The
      // search then goes forward to the end of the overlong word.
      if (take == std::string_view::npos || take == 0) take = text.find(' ', room);
      if (take == std::string_view::npos) take = text.size();
    }
    std::string line = std::string(prefix) + std::string(text.substr(0, take));
    line.erase(line.find_last_not_of(' ') + 1);
    out << line << '\n';
    text.remove_prefix(take);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    prefix = rest;
  } while (!text.empty());
}

std::string Pad(std::string_view text, std::size_t width) {
  std::string padded(text);
  const std::size_t columns = DisplayWidth(text);
  // A text exactly `width` columns wide gets the one blank too, so what follows never touches it;
  // WriteLine relies on this to detect long words.
  padded.append(columns < width ? width - columns : 1, ' ');
  return padded;
}

void WriteLine(std::ostream& out, std::string_view word, std::string_view details) {
  const std::string first = std::string(kWordColumn, ' ') + Pad(word, kDetailColumn - kWordColumn);
  if (details.empty()) {
    out << std::string_view(first).substr(0, first.find_last_not_of(' ') + 1) << '\n';
    return;
  }
  // A 12-letter word fills 2 + 13 = 15 columns and shares its line with the details. One of 13
  // letters gets the extra blank, which makes 16, and stands alone with that blank cut off.
  if (first.size() > kDetailColumn) {
    // A long word: the details start on the line after it.
    out << first.substr(0, first.size() - 1) << '\n';
    WriteWrapped(out, std::string(kDetailColumn, ' '), std::string(kDetailColumn, ' '), details);
    return;
  }
  WriteWrapped(out, first, std::string(kDetailColumn, ' '), details);
}

void WriteDiagnostic(std::ostream& out, std::string_view source, std::string_view text) {
  const std::string mark = std::string(kWordColumn, ' ') + "! ";
  // The mark takes 4 columns, which leaves 11 for the source and its padding, so the text starts
  // in column 15 as in program lines. The temporary prefixes live until the call returns, as the
  // views into them require.
  WriteWrapped(out, mark + Pad(source, kDetailColumn - mark.size()),
               mark + std::string(kDetailColumn - mark.size(), ' '), text);
}

// A null text is written as an empty one, which leaves just the mark and the label.
void ConsoleUi::WriteText(const char* text, bool) { WriteDiagnostic(m_out, "ui", text ? text : ""); }

KVR::System::OutputDescriptor ConsoleUi::RequestOutputDescriptor(int kind, int channel) { return {kind, channel}; }

bool ConsoleUi::IsOutputActive(const KVR::System::OutputDescriptor&) { return true; }

void ConsoleUi::SignalCode(int code) { WriteDiagnostic(m_out, "signal", "code " + std::to_string(code)); }

KVR::System::AssertionHandler ConsoleAssertionHandler(std::ostream& out) {
  return [&out](const char* file, int, const char* message) {
    std::string_view name = file ? file : "?";
    // Both separators are accepted, so "src/ui/Filter.cpp" becomes "Filter.cpp"; a name without a
    // separator stays whole.
    if (const std::size_t slash = name.find_last_of("/\\"); slash != std::string_view::npos)
      name.remove_prefix(slash + 1);
    WriteDiagnostic(out, "assert", std::string(message ? message : "") + "  [" + std::string(name) + "]");
  };
}

// Members are initialized in the order of their declaration, so m_ui is complete before its
// address is handed to the library.
ConsoleGuard::ConsoleGuard(std::ostream& out)
    : m_ui(out),
      m_previousUi(KVR::System::SetILibRzui(&m_ui)),
      m_previousHandler(KVR::System::SetAssertionHandler(ConsoleAssertionHandler(out))) {}

// This body runs before the members are destroyed, so the library has let go of m_ui's address by
// the time m_ui ends.
ConsoleGuard::~ConsoleGuard() {
  KVR::System::SetAssertionHandler(std::move(m_previousHandler));
  KVR::System::SetILibRzui(m_previousUi);
}

}  // namespace demo
