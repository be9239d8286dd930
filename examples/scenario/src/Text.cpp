/*
 * Decodes UTF-8 one character at a time and builds three walks on that: the width of a text in
 * terminal columns, a copy with its invisible characters spelled out, and the position of the
 * first byte that is malformed or hidden. Each walk moves on by the decoded length, which is at
 * least 1 even for a malformed byte, so it ends on any input. The range tables decide which
 * characters are hidden, take no column or take two.
 */
#include <scenario/Text.h>

#include <cstdio>

namespace demo {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// Tests the ranges one by one with both ends included, so a table needs no particular order and a
// single character is written as {x, x}.
bool InRanges(char32_t code, const Range* ranges, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (code >= ranges[i].first && code <= ranges[i].last) return true;
  return false;
}

// Combining marks (general categories Mn and Me), the common blocks.
constexpr Range kCombining[] = {
    {0x0300, 0x036F},   {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2}, {0x05C4, 0x05C5},
    {0x05C7, 0x05C7},   {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670}, {0x06D6, 0x06DC}, {0x06DF, 0x06E4},
    {0x06E7, 0x06E8},   {0x06EA, 0x06ED}, {0x0900, 0x0902}, {0x093A, 0x093A}, {0x093C, 0x093C}, {0x0941, 0x0948},
    {0x094D, 0x094D},   {0x0951, 0x0957}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF},
    {0x1DC0, 0x1DFF},   {0x20D0, 0x20FF}, {0x302A, 0x302D}, {0x3099, 0x309A}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
    {0xE0100, 0xE01EF},
};

// Wide and fullwidth characters (East Asian width W and F) and emoji.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF},
    {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F2FF},
    {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F9FF}, {0x1FA70, 0x1FAFF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

constexpr Range kHidden[] = {
    {0x0000, 0x001F}, {0x007F, 0x009F}, {0x00AD, 0x00AD}, {0x061C, 0x061C}, {0x180E, 0x180E},
    {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2060, 0x2069}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB},
};

// Deduces the count from the array itself, so a table can grow without a second number to keep in
// step.
template <std::size_t N>
bool In(char32_t code, const Range (&ranges)[N]) {
  return InRanges(code, ranges, N);
}

}  // namespace

// Needs at < text.size(). Malformed input gives the lead byte with length 1 and ok false, so the
// caller resumes at the very next byte and loses no valid character after it.
Decoded DecodeUtf8(std::string_view text, std::size_t at) {
  // char may be signed; without the cast, bytes from 0x80 up could turn negative and miss the
  // comparisons below.
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length = 0;
  char32_t code = 0;
  char32_t least = 0;
  // 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could only start overlong forms, so
  // both groups fall through to the malformed case.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1Fu, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0Fu, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07u, least = 0x10000;
  } else {
    return {lead, 1, false};
  }
  if (at + length > text.size()) return {lead, 1, false};
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(at + i);
    if ((next & 0xC0u) != 0x80u) return {lead, 1, false};
    code = (code << 6) | (next & 0x3Fu);
  }
  // Rejects overlong forms, surrogates and codes past the Unicode limit: E0 80 80 assembles to 0,
  // which is below the 0x800 that three bytes must reach.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {lead, 1, false};
  return {code, length, true};
}

bool IsHidden(char32_t code) { return In(code, kHidden); }

std::size_t DisplayWidth(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Decoded d = DecodeUtf8(text, at);
    at += d.length;
    // A malformed byte counts one column, hidden and combining characters none: "e" followed by
    // U+0301 is 1 wide, U+4E00 is 2.
    if (!d.ok)
      width += 1;
    else if (IsHidden(d.code) || In(d.code, kCombining))
      continue;
    else
      width += In(d.code, kWide) ? 2 : 1;
  }
  return width;
}

std::string Printable(std::string_view text) {
  std::string out;
  char buffer[16];
  for (std::size_t at = 0; at < text.size();) {
    const Decoded d = DecodeUtf8(text, at);
    if (d.ok && !IsHidden(d.code)) {
      out.append(text.substr(at, d.length));
    } else if (d.ok && d.code == '\t') {
      out += "\\t";
    } else if (d.ok && d.code == '\r') {
      out += "\\r";
    } else if (d.ok && d.code == '\n') {
      out += "\\n";
    } else if (!d.ok || d.code < 0x80) {
      // A malformed byte and a code below 0x80 both occupy the single byte at `at`: escape, 0x1B,
      // comes out as \x1B.
      std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(text[at])));
      out += buffer;
    } else {
      std::snprintf(buffer, sizeof buffer, "\\u{%04X}", static_cast<unsigned>(d.code));
      out += buffer;
    }
    at += d.length;
  }
  return out;
}

std::size_t FindUnfitByte(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Decoded d = DecodeUtf8(text, at);
    // Tab and carriage return pass, but a newline is reported, so the text is expected to be one
    // line.
    if (!d.ok || (IsHidden(d.code) && d.code != '\t' && d.code != '\r')) return at;
    at += d.length;
  }
  return std::string_view::npos;
}

}  // namespace demo
