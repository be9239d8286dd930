// The scenario reader: splits lines into words, checks every command and
// every name against what earlier lines declared, and resolves class names
// and object counts, so that playing cannot fail half-way.
#include "Scenario.h"

#include <cstdlib>
#include <optional>
#include <set>

#include "Text.h"

namespace demo {
namespace {

struct Syntax {
  const char* word;
  Op op;
  const char* usage;  // what follows the word
  int minWords;       // after the command word
  int maxWords;       // -1: no limit
};

constexpr Syntax kSyntax[] = {
    {"say", Op::Say, "TEXT...", 1, -1},
    {"checking", Op::Checking, "LEVEL", 1, 1},
    {"class", Op::Class, "NAME NUMBER [PARENT...]", 2, -1},
    {"part", Op::Part, "NAME", 1, 1},
    {"object", Op::Object, "NAME CLASS [COUNT]", 2, 3},
    {"assembly", Op::Assembly, "NAME", 1, 1},
    {"occurrence", Op::Occurrence, "NAME PART|OBJECT|none", 2, 2},
    {"element", Op::Element, "ID CLASS...", 1, -1},
    {"group", Op::Group, "ID MEMBER...", 1, -1},
    {"item", Op::Item, "ID TEXT", 2, 2},
    {"leaf", Op::Leaf, "ID TEXT ELEMENT", 3, 3},
    {"child", Op::Child, "PARENT ITEM...", 2, -1},
    {"enable", Op::Enable, "ITEM...", 1, -1},
    {"disable", Op::Disable, "ITEM...|*", 1, -1},
    {"enabled", Op::SetEnabled, "[ITEM...]", 0, -1},
    {"pick", Op::Pick, "OBJECT...", 1, -1},
    {"box", Op::Box, "", 0, 0},
    {"lookup", Op::Lookup, "ELEMENT...", 1, -1},
    {"validate", Op::Validate, "", 0, 0},
    {"panel", Op::Panel, "ITEM...", 1, -1},
    {"dump", Op::Dump, "", 0, 0},
    {"cache", Op::Cache, "NAME...", 1, -1},
    {"clear-caches", Op::ClearCaches, "", 0, 0},
};

std::string Quoted(std::string_view word) { return "\"" + std::string(word) + "\""; }

std::string Usage(const Syntax& syntax) {
  std::string usage = syntax.word;
  if (*syntax.usage != '\0') usage += std::string(" ") + syntax.usage;
  return usage;
}

// Splits a line into words: blanks separate words, a word in double quotes
// may hold blanks (and may be empty) and the escapes \" and \\, '#' outside
// quotes ends the line.
bool SplitWords(std::string_view line, std::vector<std::string>& words, std::string& error) {
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      const std::size_t open = i;
      std::string word;
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] != '\\') {
          word += line[i];
          continue;
        }
        if (i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
          word += line[++i];
          continue;
        }
        error = "unknown escape in column " + std::to_string(i + 1) + "; expected \\\" or \\\\ in a quoted word";
        return false;
      }
      if (i >= line.size()) {
        error = "expected a closing \" for the text that starts in column " + std::to_string(open + 1);
        return false;
      }
      words.push_back(std::move(word));
      ++i;
    } else {
      const std::size_t end = line.find_first_of(" \t\r#\"", i);
      words.emplace_back(line.substr(i, end == std::string_view::npos ? line.size() - i : end - i));
      i = end == std::string_view::npos ? line.size() : end;
    }
  }
  return true;
}

bool ParseInt(const std::string& word, long low, long high, long& value) {
  if (word.empty() || word.size() > 9) return false;
  for (char c : word)
    if (c < '0' || c > '9') return false;
  value = std::strtol(word.c_str(), nullptr, 10);
  return value >= low && value <= high;
}

// Names declared so far, with the line that declared each.
struct Declarations {
  struct ClassInfo {
    int number;
    int line;
  };
  struct PartInfo {
    int line;
    std::vector<std::string> objects;  // full names
    std::vector<std::string> shortNames;
  };

  std::map<std::string, ClassInfo> classes;
  std::map<int, std::string> classByNumber;
  std::map<std::string, PartInfo> parts;
  std::map<std::string, int> assemblies;
  std::map<std::string, int> objects;   // objects and occurrences
  std::map<std::string, int> elements;  // elements and groups
  std::map<std::string, int> items;
  std::set<std::string> caches;
};

class Reader {
 public:
  explicit Reader(Scenario& scenario) : m_scenario(scenario) {}

  // Reads one line; false with m_error set when the line is bad.
  bool ReadLine(std::string_view line, int lineNumber) {
    m_line = lineNumber;
    if (const std::size_t at = FindUnfitByte(line); at != std::string_view::npos) {
      const Decoded d = DecodeUtf8(line, at);
      return Fail((d.ok ? "a control or invisible character " : "a byte that is not UTF-8, ") +
                  Printable(line.substr(at, d.length)) + ", in column " + std::to_string(at + 1) +
                  "; expected plain UTF-8 text");
    }
    std::vector<std::string> words;
    if (!SplitWords(line, words, m_error)) return false;
    if (words.empty()) return true;

    const Syntax* syntax = nullptr;
    for (const Syntax& s : kSyntax)
      if (words[0] == s.word) syntax = &s;
    if (syntax == nullptr) {
      std::string known;
      for (const Syntax& s : kSyntax) known += std::string(known.empty() ? "" : ", ") + s.word;
      return Fail("unknown command " + Quoted(words[0]) + "; expected one of: " + known);
    }
    const int count = static_cast<int>(words.size()) - 1;
    if (count < syntax->minWords) return Fail("too few words; expected: " + Usage(*syntax));
    if (syntax->maxWords >= 0 && count > syntax->maxWords) return Fail("too many words; expected: " + Usage(*syntax));

    Command command;
    command.op = syntax->op;
    command.line = lineNumber;
    const std::vector<std::string> args(words.begin() + 1, words.end());
    if (!Check(command, args)) {
      DeclareAfterFailure(syntax->op, args);
      return false;
    }
    m_scenario.commands.push_back(std::move(command));
    return true;
  }

  const std::string& error() const { return m_error; }

 private:
  bool Fail(std::string message) {
    m_error = std::move(message);
    return false;
  }

  // A name where one is declared or named must not be empty.
  bool NonEmpty(const char* kind, const std::string& name) {
    return !name.empty() || Fail("an empty " + std::string(kind) + " name; expected at least one character");
  }

  // After a bad line, what it declares counts as declared (when it can be
  // told), so that the lines after it are judged on their own.
  void DeclareAfterFailure(Op op, const std::vector<std::string>& args) {
    if (args.empty()) return;
    const std::string& name = args[0];
    switch (op) {
      case Op::Class:
        m_decl.classes.emplace(name, Declarations::ClassInfo{-1, m_line});
        break;
      case Op::Part:
        m_decl.parts.emplace(name, Declarations::PartInfo{m_line, {}, {}});
        m_part = name;
        break;
      case Op::Assembly:
        m_decl.assemblies.emplace(name, m_line);
        m_assembly = name;
        break;
      case Op::Element:
      case Op::Group:
        m_decl.elements.emplace(name, m_line);
        break;
      case Op::Item:
      case Op::Leaf:
        m_decl.items.emplace(name, m_line);
        break;
      default:
        break;
    }
  }

  bool Unknown(const char* kind, const std::string& name, const char* declaredBy) {
    return Fail("unknown " + std::string(kind) + " " + Quoted(name) + "; expected " + declaredBy +
                " declared on an earlier line");
  }

  bool Taken(const char* kind, const std::string& name, int line) {
    return Fail(std::string(kind) + " " + Quoted(name) + " is declared already, on line " + std::to_string(line));
  }

  bool NeedClass(const std::string& name, int& number) {
    const auto it = m_decl.classes.find(name);
    if (it == m_decl.classes.end()) return Unknown("class", name, "a class");
    number = it->second.number;
    return true;
  }

  bool NeedElement(const std::string& id) {
    return m_decl.elements.count(id) != 0 || Unknown("element", id, "an element or group");
  }

  bool NeedItem(const std::string& id) { return m_decl.items.count(id) != 0 || Unknown("item", id, "an item or leaf"); }

  bool NewObjectName(const std::string& name) {
    const auto it = m_decl.objects.find(name);
    if (it != m_decl.objects.end()) return Taken("object", name, it->second);
    m_decl.objects.emplace(name, m_line);
    return true;
  }

  bool Check(Command& c, const std::vector<std::string>& args) {
    switch (c.op) {
      case Op::Say:
        for (const std::string& word : args) c.text += (c.text.empty() ? "" : " ") + word;
        return true;

      case Op::Checking: {
        long level = 0;
        if (!ParseInt(args[0], 0, 9, level)) return Fail("expected a checking level 0..9, got " + Quoted(args[0]));
        c.number = static_cast<int>(level);
        return true;
      }

      case Op::Class: {
        c.name = args[0];
        if (!NonEmpty("class", c.name)) return false;
        long number = 0;
        if (!ParseInt(args[1], 0, 65535, number))
          return Fail("expected a class number 0..65535 after " + Quoted(c.name) + ", got " + Quoted(args[1]));
        c.number = static_cast<int>(number);
        if (const auto it = m_decl.classes.find(c.name); it != m_decl.classes.end())
          return Taken("class", c.name, it->second.line);
        if (const auto it = m_decl.classByNumber.find(c.number); it != m_decl.classByNumber.end())
          return Fail("class number " + args[1] + " is taken by class " + Quoted(it->second));
        for (std::size_t i = 2; i < args.size(); ++i) {
          int parent = 0;
          if (!NeedClass(args[i], parent)) return false;
          for (std::size_t j = 2; j < i; ++j)
            if (args[j] == args[i]) return Fail("superclass " + Quoted(args[i]) + " is named twice");
          c.parentClasses.push_back(parent);
        }
        m_decl.classes.emplace(c.name, Declarations::ClassInfo{c.number, m_line});
        m_decl.classByNumber.emplace(c.number, c.name);
        m_scenario.classNames.emplace(c.number, c.name);
        return true;
      }

      case Op::Part: {
        c.name = args[0];
        if (!NonEmpty("part", c.name)) return false;
        if (const auto it = m_decl.parts.find(c.name); it != m_decl.parts.end())
          return Taken("part", c.name, it->second.line);
        m_decl.parts.emplace(c.name, Declarations::PartInfo{m_line, {}, {}});
        m_part = c.name;
        return true;
      }

      case Op::Object: {
        if (!m_part) return Fail("an object outside a part; expected a part line before the first object");
        c.name = args[0];
        if (!NonEmpty("object", c.name)) return false;
        if (!NeedClass(args[1], c.number)) return false;
        long count = 1;
        if (args.size() == 3 && !ParseInt(args[2], 1, 1000, count))
          return Fail("expected an object count 1..1000 after the class, got " + Quoted(args[2]));
        Declarations::PartInfo& part = m_decl.parts[*m_part];
        for (long i = 1; i <= count; ++i) {
          const std::string shortName = args.size() == 3 ? c.name + std::to_string(i) : c.name;
          const std::string fullName = *m_part + "." + shortName;
          if (!NewObjectName(fullName)) return false;
          c.names.push_back(fullName);
          part.objects.push_back(fullName);
          part.shortNames.push_back(shortName);
        }
        c.text = *m_part;
        return true;
      }

      case Op::Assembly:
        c.name = args[0];
        if (!NonEmpty("assembly", c.name)) return false;
        if (const auto it = m_decl.assemblies.find(c.name); it != m_decl.assemblies.end())
          return Taken("assembly", c.name, it->second);
        m_decl.assemblies.emplace(c.name, m_line);
        m_assembly = c.name;
        return true;

      case Op::Occurrence: {
        if (!m_assembly)
          return Fail("an occurrence outside an assembly; expected an assembly line before the first occurrence");
        c.name = args[0];
        if (!NonEmpty("occurrence", c.name)) return false;
        c.of = args[1];
        c.text = *m_assembly;
        if (c.of == "none") {
          c.names.push_back(c.name);
          c.prototypes.emplace_back();
        } else if (const auto part = m_decl.parts.find(c.of); part != m_decl.parts.end()) {
          if (part->second.objects.empty()) return Fail("part " + Quoted(c.of) + " has no objects to occur");
          for (std::size_t i = 0; i < part->second.objects.size(); ++i) {
            c.names.push_back(c.name + "." + part->second.shortNames[i]);
            c.prototypes.push_back(part->second.objects[i]);
          }
        } else if (m_decl.objects.count(c.of) != 0) {
          c.names.push_back(c.name);
          c.prototypes.push_back(c.of);
        } else {
          return Fail("unknown part or object " + Quoted(c.of) +
                      "; expected a part or object declared on an earlier line, or none");
        }
        for (const std::string& name : c.names)
          if (!NewObjectName(name)) return false;
        return true;
      }

      case Op::Element:
        c.name = args[0];
        if (!NonEmpty("element", c.name)) return false;
        for (std::size_t i = 1; i < args.size(); ++i) {
          int number = 0;
          if (!NeedClass(args[i], number)) return false;
          c.classes.push_back(number);
          c.names.push_back(args[i]);
        }
        m_decl.elements.emplace(c.name, m_line);
        return true;

      case Op::Group:
        c.name = args[0];
        if (!NonEmpty("group", c.name)) return false;
        for (std::size_t i = 1; i < args.size(); ++i) {
          if (!NeedElement(args[i])) return false;
          c.names.push_back(args[i]);
        }
        m_decl.elements.emplace(c.name, m_line);
        return true;

      case Op::Item:
      case Op::Leaf:
        c.name = args[0];
        if (!NonEmpty(c.op == Op::Leaf ? "leaf" : "item", c.name)) return false;
        c.text = args[1];
        if (c.op == Op::Leaf) {
          if (!NeedElement(args[2])) return false;
          c.names.push_back(args[2]);
        }
        m_decl.items.emplace(c.name, m_line);
        return true;

      case Op::Child:
        if (!NeedItem(args[0])) return false;
        c.name = args[0];
        for (std::size_t i = 1; i < args.size(); ++i) {
          if (!NeedItem(args[i])) return false;
          c.names.push_back(args[i]);
        }
        return true;

      case Op::Disable:
        if (args[0] == "*") {
          if (args.size() > 1) return Fail("expected nothing after \"disable *\"");
          c.op = Op::DisableAll;
          return true;
        }
        [[fallthrough]];
      case Op::Enable:
      case Op::SetEnabled:
      case Op::Panel:
        for (const std::string& id : args) {
          if (!NeedItem(id)) return false;
          c.names.push_back(id);
        }
        return true;

      case Op::Pick:
        for (const std::string& name : args) {
          if (m_decl.objects.count(name) == 0) return Unknown("object", name, "an object or occurrence");
          c.names.push_back(name);
        }
        return true;

      case Op::Lookup:
        for (const std::string& id : args) {
          if (!NeedElement(id)) return false;
          c.names.push_back(id);
        }
        return true;

      case Op::Cache:
        for (const std::string& name : args) {
          if (!NonEmpty("cache", name)) return false;
          m_decl.caches.insert(name);
          if (static_cast<int>(m_decl.caches.size()) > kCachePoolSize)
            return Fail("more than " + std::to_string(kCachePoolSize) + " cache names; expected at most " +
                        std::to_string(kCachePoolSize) + " different names in a scenario");
          c.names.push_back(name);
        }
        return true;

      case Op::Validate:
      case Op::Box:
      case Op::Dump:
      case Op::ClearCaches:
      case Op::DisableAll:
        return true;
    }
    return true;
  }

  Scenario& m_scenario;
  Declarations m_decl;
  std::optional<std::string> m_part;      // the part the objects go into
  std::optional<std::string> m_assembly;  // the assembly the occurrences go into
  std::string m_error;
  int m_line = 0;
};

}  // namespace

bool ReadScenario(std::string_view text, Scenario& scenario, std::vector<ReadError>& errors) {
  scenario = Scenario{};
  errors.clear();
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  Reader reader(scenario);
  int lineNumber = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    ++lineNumber;
    if (!reader.ReadLine(text.substr(start, end - start), lineNumber)) {
      if (errors.size() == kMaxReadErrors) {
        errors.push_back({0, "more than " + std::to_string(kMaxReadErrors) + " bad lines; stopped reading at line " +
                                 std::to_string(lineNumber)});
        break;
      }
      errors.push_back({lineNumber, reader.error()});
    }
    start = end + 1;
  }
  return errors.empty();
}

}  // namespace demo
