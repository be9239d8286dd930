#include <varnok/SEL_EnabledState.h>
#include <varnok/SEL_FilterItem.h>

#include <charconv>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>

namespace KVR::SEL {

namespace {

// Restore's working text (an id as it is read), on CppMemory like every
// container of the library.
using IdText = std::basic_string<char, std::char_traits<char>, Memory::SMAlloc<char>>;

struct IdTextHash {
  std::size_t operator()(const IdText& id) const noexcept { return std::hash<std::string_view>()(id); }
};

using IdTextSet = std::unordered_set<IdText, IdTextHash, std::equal_to<IdText>, Memory::SMAlloc<IdText>>;

// The versions Restore reads.
constexpr std::size_t kFirstVersion = 1;
constexpr std::size_t kLastVersion = EnabledState::kVersion;
// The first word of the end line (version 2 on). No id is written so: "\e"
// is no escape.
constexpr std::string_view kEndWord = "\\end";

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool IsPlain(unsigned char byte) { return byte >= 0x20 && byte <= 0x7E; }

// A number as decimal text, without allocating.
class Decimal {
 public:
  explicit Decimal(std::size_t value)
      : m_size(static_cast<std::size_t>(std::to_chars(m_digits, m_digits + sizeof m_digits, value).ptr - m_digits)) {}
  operator std::string_view() const { return {m_digits, m_size}; }

 private:
  char m_digits[24] = {};
  std::size_t m_size;
};

// The parts, one after another.
std::string Concat(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) text.append(part);
  return text;
}

// The bytes that AppendEscaped writes for `id`.
std::size_t EscapedSize(std::string_view id) {
  std::size_t size = 0;
  for (const char c : id) {
    size += c == '\\' ? std::size_t{2} : IsPlain(static_cast<unsigned char>(c)) ? std::size_t{1} : std::size_t{4};
  }
  return size;
}

void AppendEscaped(std::string& text, std::string_view id) {
  std::size_t plainFrom = 0;  // a run of bytes written as they are goes in at once
  for (std::size_t i = 0; i < id.size(); ++i) {
    const auto byte = static_cast<unsigned char>(id[i]);
    if (byte != '\\' && IsPlain(byte)) continue;
    text.append(id.substr(plainFrom, i - plainFrom));
    plainFrom = i + 1;
    if (byte == '\\') {
      text.append("\\\\", 2);
    } else {
      const char escape[4] = {'\\', 'x', kHexDigits[byte >> 4], kHexDigits[byte & 0xF]};
      text.append(escape, 4);
    }
  }
  text.append(id.substr(plainFrom));
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

EnabledState::RestoreResult Refuse(std::size_t line, std::initializer_list<std::string_view> why) {
  EnabledState::RestoreResult result;
  result.error = Concat({"line ", Decimal(line), ": "});
  for (const std::string_view part : why) result.error.append(part);
  return result;
}

// Reads the id written on line `lineNumber` into `id`; an empty result when
// it is one, else the refusal.
EnabledState::RestoreResult Unescape(std::string_view line, std::size_t lineNumber, IdText& id) {
  id.clear();
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    const auto byte = static_cast<unsigned char>(c);
    if (!IsPlain(byte)) {
      const char hex[2] = {kHexDigits[byte >> 4], kHexDigits[byte & 0xF]};
      const std::string_view digits(hex, 2);
      return Refuse(lineNumber, {"byte 0x", digits, " is not text (an id writes it as \\x", digits, ")"});
    }
    if (c != '\\') {
      std::size_t run = i + 1;  // a run of bytes that stand for themselves goes in at once
      while (run < line.size() && line[run] != '\\' && IsPlain(static_cast<unsigned char>(line[run]))) ++run;
      id.append(line.data() + i, run - i);
      i = run - 1;
      continue;
    }
    if (i + 1 < line.size() && line[i + 1] == '\\') {
      id += '\\';
      ++i;
      continue;
    }
    if (i + 3 < line.size() && line[i + 1] == 'x' && HexValue(line[i + 2]) >= 0 && HexValue(line[i + 3]) >= 0) {
      const int value = HexValue(line[i + 2]) * 16 + HexValue(line[i + 3]);
      if (value == 0) return Refuse(lineNumber, {"\\x00 (NUL) cannot be in an id"});
      id += static_cast<char>(value);
      i += 3;
      continue;
    }
    return Refuse(lineNumber, {"\"", line.substr(i, 4), "\" is no escape (only \\\\ and \\x with two hex digits are)"});
  }
  return {};
}

// The whole of `text` as a decimal number.
bool ParseNumber(std::string_view text, std::size_t& value) {
  const char* const end = text.data() + text.size();
  const auto parsed = std::from_chars(text.data(), end, value);
  return !text.empty() && parsed.ec == std::errc() && parsed.ptr == end;
}

// The counts of an end line "\end <ids> <bytes>".
bool ParseEndLine(std::string_view line, std::size_t& ids, std::size_t& bytes) {
  if (line.substr(0, kEndWord.size() + 1) != "\\end ") return false;
  line.remove_prefix(kEndWord.size() + 1);
  const std::size_t blank = line.find(' ');
  return blank != std::string_view::npos && ParseNumber(line.substr(0, blank), ids) &&
         ParseNumber(line.substr(blank + 1), bytes);
}

// The line that starts at `at`, without its line end ("\n" or "\r\n"); `next`
// becomes the start of the next line, or npos when the text ends without a
// line end.
std::string_view LineAt(std::string_view text, std::size_t at, std::size_t& next) {
  const std::size_t end = text.find('\n', at);
  if (end == std::string_view::npos) {
    next = std::string_view::npos;
    return text.substr(at);
  }
  next = end + 1;
  std::string_view line = text.substr(at, end - at);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

std::string EnabledState::Write() {
  const UStringSet& enabled = *FilterItem::GetEnabledItemList();
  const Decimal version(kLastVersion);
  // Header and id lines: the bytes the end line counts.
  std::size_t bytes = std::string_view(kHeader).size() + 1 + std::string_view(version).size() + 1;
  for (const UString& id : enabled) {
    bytes += EscapedSize(id.utf8_str()) + 1;
    if (bytes > kMaxTextSize) break;  // also keeps the sum from wrapping
  }
  const Decimal idCount(enabled.size());
  const Decimal byteCount(bytes);
  const std::size_t endLine =
      kEndWord.size() + 1 + std::string_view(idCount).size() + 1 + std::string_view(byteCount).size() + 1;
  if (bytes > kMaxTextSize || endLine > kMaxTextSize - bytes) {
    throw std::length_error("EnabledState::Write: the enabled ids make a text longer than kMaxTextSize");
  }

  std::string text;
  text.reserve(bytes + endLine);
  text.append(kHeader).append(1, ' ').append(version).append(1, '\n');
  for (const UString& id : enabled) {
    AppendEscaped(text, id.utf8_str());
    text += '\n';
  }
  text.append(kEndWord).append(1, ' ').append(idCount).append(1, ' ').append(byteCount).append(1, '\n');
  return text;
}

EnabledState::RestoreResult EnabledState::Restore(std::string_view text) {
  if (text.size() > kMaxTextSize) {
    return Refuse(1,
                  {"the text is ", Decimal(text.size()), " bytes long; at most ", Decimal(kMaxTextSize), " are read"});
  }
  std::size_t at = 0;
  const std::string_view header = LineAt(text, 0, at);
  const std::string_view prefix = std::string_view(kHeader);
  if (header.size() <= prefix.size() || header.substr(0, prefix.size()) != prefix || header[prefix.size()] != ' ') {
    return Refuse(1, {"not a saved enabled state (the first line must be \"", kHeader, "\" and a version)"});
  }
  const std::string_view versionText = header.substr(prefix.size() + 1);
  std::size_t version = 0;
  if (!ParseNumber(versionText, version)) {
    return Refuse(1, {"\"", versionText.substr(0, 32), "\" is not a version number"});
  }
  if (version < kFirstVersion || version > kLastVersion) {
    return Refuse(1, {"version ", Decimal(version), " is not known (this library reads versions ",
                      Decimal(kFirstVersion), " and ", Decimal(kLastVersion), ")"});
  }
  if (at == std::string_view::npos) return Refuse(1, {"the text ends without a line end (cut short?)"});

  const bool hasEndLine = version >= 2;  // version 1 has none
  bool ended = false;
  std::size_t bytes = header.size() + 1;  // as Write writes it: "\n" line ends
  UStringSet known;
  KVR::vector<IdText> unknown;
  IdTextSet seenUnknown;
  IdText id;
  std::size_t lineNumber = 1;
  while (at < text.size()) {
    ++lineNumber;
    if (ended) return Refuse(lineNumber, {"there is text after the end line"});
    const std::string_view line = LineAt(text, at, at);
    if (at == std::string_view::npos) return Refuse(lineNumber, {"the text ends without a line end (cut short?)"});
    if (hasEndLine && line.substr(0, kEndWord.size()) == kEndWord) {
      std::size_t idCount = 0;
      std::size_t byteCount = 0;
      if (!ParseEndLine(line, idCount, byteCount)) {
        return Refuse(lineNumber, {"\"", line.substr(0, 48), "\" is not an end line (\"", kEndWord,
                                   "\", the count of ids, the count of bytes)"});
      }
      if (idCount != lineNumber - 2 || byteCount != bytes) {
        return Refuse(lineNumber, {"the end line counts ", Decimal(idCount), " ids in ", Decimal(byteCount),
                                   " bytes; the text before it has ", Decimal(lineNumber - 2), " in ", Decimal(bytes)});
      }
      ended = true;
      continue;
    }
    RestoreResult refused = Unescape(line, lineNumber, id);
    if (!refused.error.empty()) return refused;
    bytes += line.size() + 1;
    if (FilterItem::IsItemRegistered(id.c_str())) {
      known.emplace(id.c_str());
    } else if (seenUnknown.insert(id).second) {
      unknown.push_back(id);
    }
  }
  if (hasEndLine && !ended) return Refuse(lineNumber + 1, {"the text ends without its end line (cut short?)"});

  RestoreResult result;
  result.unknownIds.reserve(unknown.size());
  for (const IdText& name : unknown) result.unknownIds.emplace_back(name.data(), name.size());
  FilterItem::SetEnabledItemList(std::move(known));
  result.restored = true;
  return result;
}

}  // namespace KVR::SEL
