#include <varnok/SEL_EnabledState.h>
#include <varnok/SEL_FilterItem.h>

#include <charconv>
#include <initializer_list>
#include <string>
#include <unordered_set>
#include <utility>

namespace KVR::SEL {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool IsPlain(unsigned char byte) { return byte >= 0x20 && byte <= 0x7E; }

// The parts, one after another.
std::string Concat(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) text.append(part);
  return text;
}

void AppendEscaped(std::string& text, std::string_view id) {
  for (const char c : id) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      text += "\\\\";
    } else if (IsPlain(byte)) {
      text += c;
    } else {
      text += "\\x";
      text += kHexDigits[byte >> 4];
      text += kHexDigits[byte & 0xF];
    }
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string ByteText(unsigned char byte) {
  std::string text = "0x";
  text += kHexDigits[byte >> 4];
  text += kHexDigits[byte & 0xF];
  return text;
}

// The id written on `line`, or a reason why the line is none.
bool Unescape(std::string_view line, std::string& id, std::string& why) {
  id.clear();
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    const auto byte = static_cast<unsigned char>(c);
    if (!IsPlain(byte)) {
      const std::string hex = ByteText(byte);
      why = Concat({"byte ", hex, " is not text (an id writes it as \\x", std::string_view(hex).substr(2), ")"});
      return false;
    }
    if (c != '\\') {
      id += c;
      continue;
    }
    if (i + 1 < line.size() && line[i + 1] == '\\') {
      id += '\\';
      ++i;
      continue;
    }
    if (i + 3 < line.size() && line[i + 1] == 'x' && HexValue(line[i + 2]) >= 0 && HexValue(line[i + 3]) >= 0) {
      const int value = HexValue(line[i + 2]) * 16 + HexValue(line[i + 3]);
      if (value == 0) {
        why = "\\x00 (NUL) cannot be in an id";
        return false;
      }
      id += static_cast<char>(value);
      i += 3;
      continue;
    }
    why = Concat({"\"", line.substr(i, 4), "\" is no escape (only \\\\ and \\x with two hex digits are)"});
    return false;
  }
  return true;
}

EnabledState::RestoreResult Refuse(std::size_t line, const std::string& why) {
  EnabledState::RestoreResult result;
  result.error = Concat({"line ", std::to_string(line), ": ", why});
  return result;
}

}  // namespace

std::string EnabledState::Write() {
  std::string text = kHeader;
  text += ' ';
  text += std::to_string(kVersion);
  text += '\n';
  for (const UString& id : *FilterItem::GetEnabledItemList()) {
    AppendEscaped(text, id.utf8_str());
    text += '\n';
  }
  return text;
}

EnabledState::RestoreResult EnabledState::Restore(std::string_view text) {
  if (text.size() > kMaxTextSize) {
    RestoreResult result;
    result.error = Concat({"the text is ", std::to_string(text.size()), " bytes long; at most ",
                           std::to_string(kMaxTextSize), " are read"});
    return result;
  }
  const std::string expected = Concat({kHeader, " ", std::to_string(kVersion)});
  const std::size_t headerEnd = text.find('\n');
  const std::string_view header = text.substr(0, headerEnd);
  const std::string_view prefix = std::string_view(kHeader);
  if (header.size() <= prefix.size() || header.substr(0, prefix.size()) != prefix || header[prefix.size()] != ' ') {
    return Refuse(1, Concat({"not a saved enabled state (the first line must be \"", expected, "\")"}));
  }
  const std::string_view versionText = header.substr(prefix.size() + 1);
  int version = 0;
  const auto parsed = std::from_chars(versionText.data(), versionText.data() + versionText.size(), version);
  if (parsed.ec != std::errc() || parsed.ptr != versionText.data() + versionText.size()) {
    return Refuse(1, Concat({"\"", versionText.substr(0, 32), "\" is not a version number"}));
  }
  if (version != kVersion) {
    return Refuse(1, Concat({"version ", std::to_string(version), " is not known (this library reads version ",
                             std::to_string(kVersion), ")"}));
  }
  if (headerEnd == std::string_view::npos) return Refuse(1, "the text ends without a line end (cut short?)");

  UStringSet known;
  std::vector<std::string> unknown;
  std::unordered_set<std::string> seenUnknown;
  std::string id;
  std::string why;
  std::size_t lineNumber = 1;
  for (std::size_t at = headerEnd + 1; at < text.size();) {
    ++lineNumber;
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) return Refuse(lineNumber, "the text ends without a line end (cut short?)");
    if (!Unescape(text.substr(at, end - at), id, why)) return Refuse(lineNumber, why);
    if (FilterItem::IsItemRegistered(id.c_str())) {
      known.emplace(id.c_str());
    } else if (seenUnknown.insert(id).second) {
      unknown.push_back(id);
    }
    at = end + 1;
  }
  FilterItem::SetEnabledItemList(std::move(known));
  RestoreResult result;
  result.restored = true;
  result.unknownIds = std::move(unknown);
  return result;
}

}  // namespace KVR::SEL
