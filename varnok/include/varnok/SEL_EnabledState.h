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
// ASCII, one record per line:
//
//   varnok-enabled-items 1
//   bodies
//   sketch\x0Acurves
//
// The first line names the form and its version; then each id comes on a
// line of its own, every line ends with '\n' (the text too, so a cut-off
// text is recognised). In an id, a backslash is written "\\" and every byte
// outside 0x20..0x7E as "\x" and two hexadecimal digits, so any byte but NUL
// survives the trip, also through storage that holds only text; the empty id
// is an empty line. The texts are std::string on the ordinary heap. Use from
// one thread at a time, as the rest of the library.
//
// The whole class is the library's own addition, not part of the fixed
// surface of the five filter classes; its signatures follow the library's
// major version.
class VARNOK_API EnabledState {
 public:
  // The first word of the text, and the version that Write writes and Restore
  // reads.
  static constexpr const char* kHeader = "varnok-enabled-items";
  static constexpr int kVersion = 1;
  // The longest text that Restore reads, in bytes.
  static constexpr std::size_t kMaxTextSize = std::size_t{16} << 20;

  // The enabled set as text: every enabled id, ascending, also one that names
  // no registered item. Changes nothing.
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

  // Restores a text that Write made: the ids of the text that name
  // registered items become the enabled set in one step (SetEnabledItemList,
  // so with checking on the enabled items are validated once), and the
  // others are skipped and returned. A text that is malformed changes
  // nothing and says why: a first line other than kHeader, a blank and a
  // version number; a version other than kVersion; a line that is no id (an
  // unknown escape, "\x00", a raw byte outside 0x20..0x7E: binary); a last
  // line without its line end; more than kMaxTextSize bytes. An id twice
  // counts once. Throws what SetEnabledItemList throws (std::bad_alloc, or an
  // assertion handler's exception), with the enabled set as it was.
  static RestoreResult Restore(std::string_view text);
};

}  // namespace KVR::SEL

#endif  // VARNOK_SEL_ENABLEDSTATE_H
