// UTF-8 text as the demo shows it: the width a terminal gives it, and bytes
// that must not reach the terminal raw.
#ifndef VARNOK_DEMO_TEXT_H
#define VARNOK_DEMO_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace demo {

// The next character of `text` from byte `at`: its code point and length in
// bytes. A byte that starts no well-formed UTF-8 sequence (a stray
// continuation byte, an overlong form, a surrogate, beyond U+10FFFF, cut off)
// gives ok = false and length 1.
struct Decoded {
  char32_t code;
  std::size_t length;
  bool ok;
};
Decoded DecodeUtf8(std::string_view text, std::size_t at);

// Whether a character must not be shown raw: C0 and C1 controls, DEL, and
// the invisible format characters (zero-width spaces and joiners, the
// byte-order mark, bidirectional controls, line and paragraph separators).
bool IsHidden(char32_t code);

// The columns a terminal gives `text`: wide East Asian characters and emoji
// take two, combining marks and hidden characters none, others one. A byte
// that is not UTF-8 counts one.
std::size_t DisplayWidth(std::string_view text);

// `text` with every byte that is not UTF-8 written as \xNN and every hidden
// character as \t, \r, \n, \xNN (below U+0080) or \u{XXXX}; the rest as is.
std::string Printable(std::string_view text);

// The first byte of `text` that makes it unfit to be a line of a scenario (a
// hidden character other than a tab or carriage return, or a byte that is not
// UTF-8), or npos.
std::size_t FindUnfitByte(std::string_view text);

}  // namespace demo

#endif  // VARNOK_DEMO_TEXT_H
