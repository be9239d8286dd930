// EnabledState: the enabled items as a small versioned text, so that a host
// can keep a user's switches between runs.
#ifndef VARNOK_SEL_ENABLEDSTATE_H
#define VARNOK_SEL_ENABLEDSTATE_H

#include <varnok/SEL_Types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace KVR::SEL {

// Writes and restores the enabled-item set as text. The text is printable
// ASCII, one record per line; in version 2, the one Write writes:
//
//   varnok-enabled-items 2
//   bodies
//   sketch\x0Acurves
//   \end 2 47
//
// The first line names the form and its version; then each id comes on a
// line of its own; the end line closes the text: "\end", the number of id
// lines and the number of bytes before the end line, in decimal, a blank
// between each. Every line ends with '\n', the last one too. So a text cut
// anywhere lacks its end line or disagrees with its counts, and is refused.
// In an id, a backslash is written "\\" and every byte outside 0x20..0x7E as
// "\x" and two hexadecimal digits, so any byte but NUL survives the trip,
// also through storage that holds only text; the empty id is an empty line.
// No id line begins with "\e", so the end line is never an id.
//
// Version 1 is the same without the end line. Restore still reads it, but a
// version-1 text cut at a line end cannot always be told from a whole one:
// it restores with the ids after the cut switched off.
//
// Restore takes "\r\n" as a line end too (a '\r' right before '\n' belongs
// to the line end, on every line); the end line's byte count is of the text
// with "\n" line ends, as Write wrote it, so a text whose line ends became
// "\r\n" in storage still matches. The texts are std::string on the ordinary
// heap. Use from one thread at a time, as the rest of the library.
//
// Stable across 1.x: every public declaration keeps its signature in every
// 1.x release; its signatures change only with the library's major version.
class VARNOK_API EnabledState {
 public:
  // The first word of the text, and the version that Write writes (Restore
  // reads versions 1 to kVersion).
  static constexpr const char* kHeader = "varnok-enabled-items";
  static constexpr int kVersion = 2;
  // The longest text that Write writes and Restore reads, in bytes ('\r's
  // included, for Restore).
  static constexpr std::size_t kMaxTextSize = std::size_t{64} << 20;

  // The enabled set as text: every enabled id, ascending, also one that names
  // no registered item. Changes nothing. Throws std::length_error, before it
  // builds any text, when the text would be longer than kMaxTextSize (so a
  // text Write returns is one Restore reads), and std::bad_alloc.
  static std::string Write();

  struct RestoreResult {
    // Whether the enabled set was replaced.
    bool restored = false;
    // When it was not: what is wrong with the text, starting with the line
    // ("line 3: ..."); empty when it was.
    std::string error;
    // The ids of the text that name no registered item, in the order of the
    // text (left out of the enabled set); empty when the text was refused.
    std::vector<std::string> unknownIds;
  };

  // Restores a text that Write made, of version 1 or 2: the ids of the text
  // that name registered items become the enabled set in one step
  // (SetEnabledItemList, so with checking on the enabled items are validated
  // once), and the others are skipped and returned. An id twice counts once.
  // A text that is malformed changes nothing and says why, as "line N: ..."
  // with N counted from 1: a first line other than kHeader, a blank and a
  // version number; a version other than 1 and 2; a line that is no id (an
  // unknown escape, "\x00", a raw byte outside 0x20..0x7E: binary); a last
  // line without its line end; in version 2, a missing end line (named as the
  // line after the last), an end line of another form or with counts that
  // disagree with the text before it, or any line after it; more than
  // kMaxTextSize bytes (named as line 1, nothing is read). Throws what
  // SetEnabledItemList throws (std::bad_alloc, or an assertion handler's
  // exception), and std::bad_alloc of its own, with the enabled set as it was.
  static RestoreResult Restore(std::string_view text);
};

}  // namespace KVR::SEL

#endif  // VARNOK_SEL_ENABLEDSTATE_H
