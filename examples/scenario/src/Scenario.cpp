// The scenario reader: splits lines into words, checks every command and
// every name against what earlier lines declared, and resolves class names
// and object counts, so that playing cannot fail half-way.
#include <scenario/Scenario.h>

#include <varnok/SEL_ExpressionFE.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <unordered_map>

#include <scenario/Model.h>
#include <scenario/Text.h>

namespace demo {
namespace {

class Reader;
using Args = std::vector<std::string_view>;  // a line's words after the command word

// One command of the scenario language: its word, the words that follow it,
// and the check of its lines (Reader::Commands holds them all).
struct Syntax {
  const char* word;    // nullptr: no word of its own (disable * is read as disable)
  Op op;               // the row's own index in Reader::Commands
  const char* usage;   // what follows the word
  int minWords;        // after the command word
  int maxWords;        // -1: no limit
  bool declaresModel;  // declares classes or makes objects: a bad line over a fixed model
  // Checks a line of the command and fills in `command`; false with the
  // reader's error set when the line is bad.
  bool (Reader::*check)(Command& command, const Args& args);
};

// The number of Ops, Op::ClearCaches being the last; Reader::Commands has a
// row for each.
constexpr std::size_t kOpCount = static_cast<std::size_t>(Op::ClearCaches) + 1;

std::string Quoted(std::string_view word) { return "\"" + std::string(word) + "\""; }

std::string Usage(const Syntax& syntax) {
  std::string usage = syntax.word;
  if (*syntax.usage != '\0') usage += std::string(" ") + syntax.usage;
  return usage;
}

// Splits a line into words: blanks separate words, a word in double quotes
// may hold blanks (and may be empty) and the escapes \" and \\, '#' outside
// quotes ends the line. Words are views into `line`, or into `scratch` for a
// quoted word with escapes (`scratch` is reserved here so that it never moves);
// `ends` holds where each word ends in `line` (past a closing quote).
bool SplitWords(std::string_view line, std::vector<std::string_view>& words, std::vector<std::size_t>& ends,
                std::string& scratch, std::string& error) {
  words.clear();
  ends.clear();
  scratch.clear();
  scratch.reserve(line.size());
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      const std::size_t open = i;
      bool escaped = false;
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] != '\\') continue;
        if (i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
          escaped = true;
          ++i;
          continue;
        }
        error = "unknown escape in column " + std::to_string(i + 1) + "; expected \\\" or \\\\ in a quoted word";
        return false;
      }
      if (i >= line.size()) {
        error = "expected a closing \" for the text that starts in column " + std::to_string(open + 1);
        return false;
      }
      const std::string_view quoted = line.substr(open + 1, i - open - 1);
      if (!escaped) {
        words.push_back(quoted);
      } else {
        const std::size_t start = scratch.size();
        for (std::size_t j = 0; j < quoted.size(); ++j) scratch += quoted[j] == '\\' ? quoted[++j] : quoted[j];
        words.emplace_back(scratch.data() + start, scratch.size() - start);
      }
      ++i;
      ends.push_back(i);
    } else {
      const std::size_t end = line.find_first_of(" \t\r#\"", i);
      words.push_back(line.substr(i, end == std::string_view::npos ? line.size() - i : end - i));
      i = end == std::string_view::npos ? line.size() : end;
      ends.push_back(i);
    }
  }
  return true;
}

// The number of code points in `text`, which is UTF-8.
std::size_t CodePoints(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// `message` with each "column N" in it moved on by `offset`: the parser's
// columns count from the start of the expression, the reader's from the
// start of the line.
std::string ShiftColumns(std::string_view message, std::size_t offset) {
  constexpr std::string_view kColumn = "column ";
  std::string shifted;
  std::size_t at = 0;
  for (std::size_t found; (found = message.find(kColumn, at)) != std::string_view::npos;) {
    std::size_t end = found + kColumn.size();
    std::size_t column = 0;
    while (end < message.size() && message[end] >= '0' && message[end] <= '9')
      column = column * 10 + static_cast<std::size_t>(message[end++] - '0');
    shifted.append(message.substr(at, found + kColumn.size() - at));
    if (end > found + kColumn.size()) shifted += std::to_string(column + offset);
    at = end;
  }
  return shifted.append(message.substr(at));
}

bool ParseInt(std::string_view word, long low, long high, long& value) {
  if (word.empty() || word.size() > 9) return false;
  value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value >= low && value <= high;
}

// The objects declared so far, by full name: an open-addressing table of
// object numbers whose names live in the scenario.
class ObjectTable {
 public:
  explicit ObjectTable(Scenario& scenario) : m_scenario(scenario), m_slots(1024, kEmpty) {}

  // The object named `name`, or kNoObject.
  std::uint32_t Find(std::string_view name) const {
    for (std::size_t slot = Hash(name) & Mask();; slot = (slot + 1) & Mask()) {
      const std::uint32_t object = m_slots[slot];
      if (object == kEmpty || m_scenario.ObjectName(object) == name) return object == kEmpty ? kNoObject : object;
    }
  }

  // Makes an object named `name`, which Find does not know, declared on
  // `line`; returns its number.
  std::uint32_t Add(std::string_view name, int line) {
    const auto object = static_cast<std::uint32_t>(m_scenario.ObjectCount());
    m_scenario.objectNames.append(name);
    m_scenario.objectEnds.push_back(static_cast<std::uint32_t>(m_scenario.objectNames.size()));
    m_lines.push_back(line);
    if (4 * (std::size_t{object} + 1) > 3 * m_slots.size()) Grow();
    Place(object);
    return object;
  }

  // The line that declared `object`.
  int Line(std::uint32_t object) const { return m_lines[object]; }

 private:
  static constexpr std::uint32_t kEmpty = kNoObject;

  static std::size_t Hash(std::string_view name) { return std::hash<std::string_view>{}(name); }
  std::size_t Mask() const { return m_slots.size() - 1; }

  void Place(std::uint32_t object) {
    std::size_t slot = Hash(m_scenario.ObjectName(object)) & Mask();
    while (m_slots[slot] != kEmpty) slot = (slot + 1) & Mask();
    m_slots[slot] = object;
  }

  void Grow() {
    m_slots.assign(2 * m_slots.size(), kEmpty);
    for (std::uint32_t object = 0; object < m_lines.size(); ++object) Place(object);
  }

  Scenario& m_scenario;
  std::vector<std::uint32_t> m_slots;  // object numbers, kEmpty where free
  std::vector<int> m_lines;            // per object
};

// Names declared so far, with the line that declared each.
struct Declarations {
  struct ClassInfo {
    int number;
    int line;
  };
  struct PartInfo {
    int line;
    std::vector<std::uint32_t> objects;  // object numbers
  };

  std::map<std::string, ClassInfo, std::less<>> classes;
  std::map<int, std::string> classByNumber;
  std::map<std::string, PartInfo, std::less<>> parts;
  std::map<std::string, int, std::less<>> assemblies;
  std::map<std::string, int, std::less<>> elements;  // elements and groups
  std::map<std::string, int, std::less<>> items;
  std::set<std::string, std::less<>> caches;
};

class Reader {
 public:
  Reader(Scenario& scenario, std::string_view source, const Model* model)
      : m_scenario(scenario), m_source(source), m_model(model), m_objects(scenario) {}

  // Reads one line; false with m_error set when the line is bad.
  bool ReadLine(std::string_view line, int lineNumber) {
    m_line = lineNumber;
    if (const std::size_t at = FindUnfitByte(line); at != std::string_view::npos) {
      const Decoded d = DecodeUtf8(line, at);
      return Fail((d.ok ? "a control or invisible character " : "a byte that is not UTF-8, ") +
                  Printable(line.substr(at, d.length)) + ", in column " + std::to_string(at + 1) +
                  "; expected plain UTF-8 text");
    }
    if (!SplitWords(line, m_words, m_ends, m_scratch, m_error)) return false;
    if (m_words.empty()) return true;

    const Syntax* syntax = Find(m_words[0]);
    if (syntax == nullptr) {
      std::string known;
      for (const Syntax& s : Commands())
        if (s.word != nullptr) known += std::string(known.empty() ? "" : ", ") + s.word;
      return Fail("unknown command " + Quoted(m_words[0]) + "; expected one of: " + known);
    }
    const int count = static_cast<int>(m_words.size()) - 1;
    if (count < syntax->minWords) return Fail("too few words; expected: " + Usage(*syntax));
    if (syntax->maxWords >= 0 && count > syntax->maxWords) return Fail("too many words; expected: " + Usage(*syntax));

    Command command;
    command.op = syntax->op;
    command.line = lineNumber;
    m_args.assign(m_words.begin() + 1, m_words.end());
    if (syntax->op == Op::Expression) {
      // The expression is the rest of the line as written, from its first
      // word to its last: its own quotes and escapes are the parser's.
      const std::size_t start = line.find_first_not_of(" \t\r", m_ends[1]);
      m_args.resize(2);
      m_args[1] = line.substr(start, m_ends.back() - start);
      m_textColumn = CodePoints(line.substr(0, start));
    }
    command.list.first = static_cast<std::uint32_t>(m_scenario.refs.size());
    if (!Check(*syntax, command, m_args)) {
      DeclareAfterFailure(syntax->op, m_args);
      return false;
    }
    command.list.count = static_cast<std::uint32_t>(m_scenario.refs.size()) - command.list.first;
    m_scenario.commands.push_back(command);
    return true;
  }

  const std::string& error() const { return m_error; }

 private:
  // The commands, indexed by their Op, in the order the unknown-command
  // error lists their words.
  static const std::array<Syntax, kOpCount>& Commands();

  // The command whose word is `word`; nullptr for none.
  static const Syntax* Find(std::string_view word) {
    for (const Syntax& s : Commands())
      if (s.word != nullptr && word == s.word) return &s;
    return nullptr;
  }

  bool Fail(std::string message) {
    m_error = std::move(message);
    return false;
  }

  // Whether `text` lies in the text read.
  bool InSource(std::string_view text) const {
    const auto at = reinterpret_cast<std::uintptr_t>(text.data());
    const auto source = reinterpret_cast<std::uintptr_t>(m_source.data());
    return at >= source && at + text.size() <= source + m_source.size();
  }

  // `text` where the scenario keeps it: a view into the text read when it is
  // part of it, a composed copy otherwise.
  std::string_view Keep(std::string_view text) {
    if (InSource(text)) return text;
    constexpr std::size_t kBlock = std::size_t{1} << 16;
    if (text.size() > m_composedFree) {
      const std::size_t size = std::max(kBlock, text.size());
      m_scenario.composed.push_back(std::make_unique<char[]>(size));
      m_composedAt = m_scenario.composed.back().get();
      m_composedFree = size;
    }
    std::copy(text.begin(), text.end(), m_composedAt);
    const std::string_view kept(m_composedAt, text.size());
    m_composedAt += text.size();
    m_composedFree -= text.size();
    return kept;
  }

  // The index in texts of a text that is not shared with other commands.
  std::uint32_t AddText(std::string_view text) {
    m_scenario.texts.push_back(Keep(text));
    return static_cast<std::uint32_t>(m_scenario.texts.size() - 1);
  }

  // The index in texts of a name, the same for each mention of it.
  std::uint32_t Intern(std::string_view name) {
    if (const auto it = m_interned.find(name); it != m_interned.end()) return it->second;
    const std::uint32_t index = AddText(name);
    m_interned.emplace(m_scenario.texts[index], index);
    return index;
  }

  void AddRef(std::uint32_t value) { m_scenario.refs.push_back(value); }

  // A name where one is declared or named must not be empty.
  bool NonEmpty(const char* kind, std::string_view name) {
    return !name.empty() || Fail("an empty " + std::string(kind) + " name; expected at least one character");
  }

  // After a bad line, what it declares counts as declared (when it can be
  // told), so that the lines after it are judged on their own.
  void DeclareAfterFailure(Op op, const Args& args) {
    if (args.empty()) return;
    // Over a fixed model a declaration declares nothing: the model's names
    // are all there are.
    if (Fixed() && Commands()[static_cast<std::size_t>(op)].declaresModel) return;
    const std::string name(args[0]);
    switch (op) {
      case Op::Class:
        m_decl.classes.emplace(name, Declarations::ClassInfo{-1, m_line});
        break;
      case Op::Part:
        m_decl.parts.emplace(name, Declarations::PartInfo{m_line, {}});
        m_part = name;
        break;
      case Op::Assembly:
        m_decl.assemblies.emplace(name, m_line);
        m_assembly = name;
        break;
      case Op::Element:
      case Op::Group:
      case Op::Expression:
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

  bool Unknown(const char* kind, std::string_view name, const char* declaredBy) {
    return Fail("unknown " + std::string(kind) + " " + Quoted(name) + "; expected " + declaredBy +
                " declared on an earlier line");
  }

  bool Taken(const char* kind, std::string_view name, int line) {
    return Fail(std::string(kind) + " " + Quoted(name) + " is declared already, on line " + std::to_string(line));
  }

  // A class the scenario declared, or else one of the model's own (which
  // then gets its name in classNames).
  bool NeedClass(std::string_view name, int& number) {
    if (const auto it = m_decl.classes.find(name); it != m_decl.classes.end()) {
      number = it->second.number;
      return true;
    }
    if (m_model != nullptr && (number = m_model->FindClass(name)) >= 0) {
      m_scenario.classNames.emplace(number, std::string(name));
      return true;
    }
    if (Fixed()) return Fail("unknown class " + Quoted(name) + "; expected one of the model's classes");
    return Unknown("class", name, "a class");
  }

  // Whether the model's classes and objects are its own.
  bool Fixed() const { return m_model != nullptr && !m_model->TakesDeclarations(); }

  bool NeedElement(std::string_view id) {
    return m_decl.elements.count(id) != 0 || Unknown("element", id, "an element or group");
  }

  bool NeedItem(std::string_view id) { return m_decl.items.count(id) != 0 || Unknown("item", id, "an item or leaf"); }

  // Declares the object `name`; false when it is declared already.
  bool NewObject(std::string_view name, std::uint32_t& object) {
    if (const std::uint32_t taken = m_objects.Find(name); taken != kNoObject)
      return Taken("object", name, m_objects.Line(taken));
    object = m_objects.Add(name, m_line);
    return true;
  }

  // Checks a line of `syntax`'s command: refused over a fixed model when it
  // declares the model, else as the command's own check says.
  bool Check(const Syntax& syntax, Command& c, const Args& args) {
    if (syntax.declaresModel && Fixed())
      return Fail("the model's classes and objects are its own; expected no " + std::string(syntax.word) +
                  " line in a scenario over it");
    return (this->*syntax.check)(c, args);
  }

  // say TEXT...: the heading is the words one blank apart.
  bool CheckSay(Command& c, const Args& args) {
    std::string text;
    for (std::string_view word : args) (text += text.empty() ? "" : " ") += word;
    // Words one blank apart read as they are written: the heading is then
    // a view into the text read.
    if (InSource(args.front()) && InSource(args.back())) {
      const std::string_view written(
          args.front().data(), static_cast<std::size_t>(args.back().data() - args.front().data()) + args.back().size());
      if (written == text) {
        c.text = AddText(written);
        return true;
      }
    }
    c.text = AddText(text);
    return true;
  }

  bool CheckChecking(Command& c, const Args& args) {
    long level = 0;
    if (!ParseInt(args[0], 0, 9, level)) return Fail("expected a checking level 0..9, got " + Quoted(args[0]));
    c.number = static_cast<int>(level);
    return true;
  }

  bool CheckClass(Command& c, const Args& args) {
    const std::string_view name = args[0];
    if (!NonEmpty("class", name)) return false;
    long number = 0;
    if (!ParseInt(args[1], 0, 65535, number))
      return Fail("expected a class number 0..65535 after " + Quoted(name) + ", got " + Quoted(args[1]));
    c.number = static_cast<int>(number);
    if (const auto it = m_decl.classes.find(name); it != m_decl.classes.end())
      return Taken("class", name, it->second.line);
    if (const auto it = m_decl.classByNumber.find(c.number); it != m_decl.classByNumber.end())
      return Fail("class number " + std::string(args[1]) + " is taken by class " + Quoted(it->second));
    for (std::size_t i = 2; i < args.size(); ++i) {
      int parent = 0;
      if (!NeedClass(args[i], parent)) return false;
      for (std::size_t j = 2; j < i; ++j)
        if (args[j] == args[i]) return Fail("superclass " + Quoted(args[i]) + " is named twice");
      AddRef(static_cast<std::uint32_t>(parent));
    }
    c.name = Intern(name);
    m_decl.classes.emplace(std::string(name), Declarations::ClassInfo{c.number, m_line});
    m_decl.classByNumber.emplace(c.number, std::string(name));
    m_scenario.classNames.emplace(c.number, std::string(name));
    return true;
  }

  bool CheckPart(Command& c, const Args& args) {
    const std::string_view name = args[0];
    if (!NonEmpty("part", name)) return false;
    if (const auto it = m_decl.parts.find(name); it != m_decl.parts.end()) return Taken("part", name, it->second.line);
    m_decl.parts.emplace(std::string(name), Declarations::PartInfo{m_line, {}});
    m_part = std::string(name);
    c.name = Intern(name);
    return true;
  }

  // object NAME CLASS [COUNT]: objects PART.NAME, or PART.NAME1 .. PART.NAMEn.
  bool CheckObject(Command& c, const Args& args) {
    if (!m_part) return Fail("an object outside a part; expected a part line before the first object");
    const std::string_view name = args[0];
    if (!NonEmpty("object", name)) return false;
    if (!NeedClass(args[1], c.number)) return false;
    long count = 1;
    if (args.size() == 3 && !ParseInt(args[2], 1, 1000, count))
      return Fail("expected an object count 1..1000 after the class, got " + Quoted(args[2]));
    Declarations::PartInfo& part = m_decl.parts.find(*m_part)->second;
    c.objects.first = static_cast<std::uint32_t>(m_scenario.ObjectCount());
    for (long i = 1; i <= count; ++i) {
      m_name.assign(*m_part).append(".").append(name);
      if (args.size() == 3) m_name += std::to_string(i);
      std::uint32_t object = 0;
      if (!NewObject(m_name, object)) return false;
      part.objects.push_back(object);
      ++c.objects.count;
    }
    return true;
  }

  bool CheckAssembly(Command& c, const Args& args) {
    const std::string_view name = args[0];
    if (!NonEmpty("assembly", name)) return false;
    if (const auto it = m_decl.assemblies.find(name); it != m_decl.assemblies.end())
      return Taken("assembly", name, it->second);
    m_decl.assemblies.emplace(std::string(name), m_line);
    m_assembly = std::string(name);
    c.name = Intern(name);
    return true;
  }

  // occurrence NAME PART|OBJECT|none: one occurrence of each of a part's
  // objects (NAME.SHORT), or one of an object or of nothing (NAME).
  bool CheckOccurrence(Command& c, const Args& args) {
    if (!m_assembly)
      return Fail("an occurrence outside an assembly; expected an assembly line before the first occurrence");
    const std::string_view name = args[0];
    if (!NonEmpty("occurrence", name)) return false;
    const std::string_view of = args[1];
    const Declarations::PartInfo* part = nullptr;
    std::uint32_t prototype = kNoObject;
    if (of != "none") {
      if (const auto found = m_decl.parts.find(of); found != m_decl.parts.end()) {
        part = &found->second;
        if (part->objects.empty()) return Fail("part " + Quoted(of) + " has no objects to occur");
      } else if ((prototype = m_objects.Find(of)) == kNoObject) {
        return Fail("unknown part or object " + Quoted(of) +
                    "; expected a part or object declared on an earlier line, or none");
      }
    }
    c.name = Intern(name);
    c.text = Intern(of);
    c.objects.first = static_cast<std::uint32_t>(m_scenario.ObjectCount());
    const std::size_t count = part == nullptr ? 1 : part->objects.size();
    for (std::size_t i = 0; i < count; ++i) {
      m_name.assign(name);
      if (part != nullptr) {
        // The short name is what follows "PART." in the object's name.
        prototype = part->objects[i];
        m_name.append(".").append(m_scenario.ObjectName(prototype).substr(of.size() + 1));
      }
      std::uint32_t object = 0;
      if (!NewObject(m_name, object)) return false;
      AddRef(prototype);
      ++c.objects.count;
    }
    return true;
  }

  bool CheckElement(Command& c, const Args& args) {
    if (!NonEmpty("element", args[0])) return false;
    for (std::size_t i = 1; i < args.size(); ++i) {
      int number = 0;
      if (!NeedClass(args[i], number)) return false;
      AddRef(static_cast<std::uint32_t>(number));
    }
    c.name = Intern(args[0]);
    m_decl.elements.emplace(std::string(args[0]), m_line);
    return true;
  }

  bool CheckGroup(Command& c, const Args& args) {
    if (!NonEmpty("group", args[0])) return false;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (!NeedElement(args[i])) return false;
      AddRef(Intern(args[i]));
    }
    c.name = Intern(args[0]);
    m_decl.elements.emplace(std::string(args[0]), m_line);
    return true;
  }

  // expression ID TEXT: the text must parse; the parser's columns are made
  // the line's.
  bool CheckExpression(Command& c, const Args& args) {
    if (!NonEmpty("expression", args[0])) return false;
    const KVR::SEL::ExpressionFE::Parsed parsed = KVR::SEL::ExpressionFE::Parse(std::string(args[1]).c_str());
    if (!parsed.IsOk())
      return Fail("a bad expression in column " + std::to_string(m_textColumn + parsed.GetColumn()) + ": " +
                  ShiftColumns(parsed.GetError(), m_textColumn));
    c.name = Intern(args[0]);
    c.text = AddText(args[1]);
    m_decl.elements.emplace(std::string(args[0]), m_line);
    return true;
  }

  bool CheckItem(Command& c, const Args& args) {
    if (!NonEmpty("item", args[0])) return false;
    DeclareItem(c, args);
    return true;
  }

  bool CheckLeaf(Command& c, const Args& args) {
    if (!NonEmpty("leaf", args[0])) return false;
    if (!NeedElement(args[2])) return false;
    AddRef(Intern(args[2]));
    DeclareItem(c, args);
    return true;
  }

  // The item or leaf ID TEXT of a checked line.
  void DeclareItem(Command& c, const Args& args) {
    c.name = Intern(args[0]);
    c.text = AddText(args[1]);
    m_decl.items.emplace(std::string(args[0]), m_line);
  }

  bool CheckChild(Command& c, const Args& args) {
    if (!NeedItem(args[0])) return false;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (!NeedItem(args[i])) return false;
      AddRef(Intern(args[i]));
    }
    c.name = Intern(args[0]);
    return true;
  }

  // disable * (alone) switches every item off; otherwise as enable.
  bool CheckDisable(Command& c, const Args& args) {
    if (args[0] != "*") return CheckItems(c, args);
    if (args.size() > 1) return Fail("expected nothing after \"disable *\"");
    c.op = Op::DisableAll;
    return true;
  }

  // A list of items: enable, disable, enabled, panel.
  bool CheckItems(Command& /*c*/, const Args& args) {
    for (std::string_view id : args) {
      if (!NeedItem(id)) return false;
      AddRef(Intern(id));
    }
    return true;
  }

  // pick OBJECT...: the scenario's objects, or over a fixed model the tags of
  // the model's.
  bool CheckPick(Command& /*c*/, const Args& args) {
    for (std::string_view name : args) {
      if (Fixed()) {
        const ObjectTag tag = m_model->FindObject(name);
        if (tag == 0)
          return Fail("unknown object " + Quoted(name) + "; expected the name of one of the model's objects");
        AddRef(tag);
        continue;
      }
      const std::uint32_t object = m_objects.Find(name);
      if (object == kNoObject) return Unknown("object", name, "an object or occurrence");
      AddRef(object);
    }
    return true;
  }

  bool CheckLookup(Command& /*c*/, const Args& args) {
    for (std::string_view id : args) {
      if (!NeedElement(id)) return false;
      AddRef(Intern(id));
    }
    return true;
  }

  // cache NAME...: at most kCachePoolSize different names in the scenario.
  bool CheckCache(Command& /*c*/, const Args& args) {
    for (std::string_view name : args) {
      if (!NonEmpty("cache", name)) return false;
      m_decl.caches.emplace(name);
      if (static_cast<int>(m_decl.caches.size()) > kCachePoolSize)
        return Fail("more than " + std::to_string(kCachePoolSize) + " cache names; expected at most " +
                    std::to_string(kCachePoolSize) + " different names in a scenario");
      AddRef(Intern(name));
    }
    return true;
  }

  // A command without words to check: box, validate, dump, clear-caches (and
  // disable *, whose line is checked as disable).
  bool CheckNothing(Command& /*c*/, const Args& /*args*/) { return true; }

  Scenario& m_scenario;
  std::string_view m_source;  // the text read, which the scenario owns
  const Model* m_model;
  Declarations m_decl;
  ObjectTable m_objects;
  std::unordered_map<std::string_view, std::uint32_t> m_interned;  // name -> its index in texts
  char* m_composedAt = nullptr;                                    // the free room of the last composed block
  std::size_t m_composedFree = 0;
  std::optional<std::string> m_part;      // the part the objects go into
  std::optional<std::string> m_assembly;  // the assembly the occurrences go into
  std::vector<std::string_view> m_words;  // of the line being read
  std::vector<std::size_t> m_ends;        // where each of m_words ends in the line
  std::vector<std::string_view> m_args;
  std::string m_scratch;  // the line's quoted words with escapes
  std::string m_name;     // the object name being made
  std::string m_error;
  std::size_t m_textColumn = 0;  // the code points before an expression's text in its line
  int m_line = 0;
};

// Whether row i of `commands` is Op i's.
constexpr bool InOpOrder(const std::array<Syntax, kOpCount>& commands) {
  for (std::size_t i = 0; i < commands.size(); ++i)
    if (static_cast<std::size_t>(commands[i].op) != i) return false;
  return true;
}

const std::array<Syntax, kOpCount>& Reader::Commands() {
  static constexpr std::array<Syntax, kOpCount> kCommands = {{
      {"say", Op::Say, "TEXT...", 1, -1, false, &Reader::CheckSay},
      {"checking", Op::Checking, "LEVEL", 1, 1, false, &Reader::CheckChecking},
      {"class", Op::Class, "NAME NUMBER [PARENT...]", 2, -1, true, &Reader::CheckClass},
      {"part", Op::Part, "NAME", 1, 1, true, &Reader::CheckPart},
      {"object", Op::Object, "NAME CLASS [COUNT]", 2, 3, true, &Reader::CheckObject},
      {"assembly", Op::Assembly, "NAME", 1, 1, true, &Reader::CheckAssembly},
      {"occurrence", Op::Occurrence, "NAME PART|OBJECT|none", 2, 2, true, &Reader::CheckOccurrence},
      {"element", Op::Element, "ID CLASS...", 1, -1, false, &Reader::CheckElement},
      {"group", Op::Group, "ID MEMBER...", 1, -1, false, &Reader::CheckGroup},
      {"expression", Op::Expression, "ID TEXT", 2, -1, false, &Reader::CheckExpression},
      {"item", Op::Item, "ID TEXT", 2, 2, false, &Reader::CheckItem},
      {"leaf", Op::Leaf, "ID TEXT ELEMENT", 3, 3, false, &Reader::CheckLeaf},
      {"child", Op::Child, "PARENT ITEM...", 2, -1, false, &Reader::CheckChild},
      {"enable", Op::Enable, "ITEM...", 1, -1, false, &Reader::CheckItems},
      {"disable", Op::Disable, "ITEM...|*", 1, -1, false, &Reader::CheckDisable},
      {nullptr, Op::DisableAll, "", 0, 0, false, &Reader::CheckNothing},
      {"enabled", Op::SetEnabled, "[ITEM...]", 0, -1, false, &Reader::CheckItems},
      {"pick", Op::Pick, "OBJECT...", 1, -1, false, &Reader::CheckPick},
      {"box", Op::Box, "", 0, 0, false, &Reader::CheckNothing},
      {"lookup", Op::Lookup, "ELEMENT...", 1, -1, false, &Reader::CheckLookup},
      {"validate", Op::Validate, "", 0, 0, false, &Reader::CheckNothing},
      {"panel", Op::Panel, "ITEM...", 1, -1, false, &Reader::CheckItems},
      {"dump", Op::Dump, "", 0, 0, false, &Reader::CheckNothing},
      {"cache", Op::Cache, "NAME...", 1, -1, false, &Reader::CheckCache},
      {"clear-caches", Op::ClearCaches, "", 0, 0, false, &Reader::CheckNothing},
  }};
  static_assert(InOpOrder(kCommands), "a row of Reader::Commands is not in its Op's place");
  return kCommands;
}

}  // namespace

bool ReadScenario(std::string_view text, Scenario& scenario, std::vector<ReadError>& errors, const Model* model,
                  std::string_view prelude) {
  return ReadScenarioText(std::string(text), scenario, errors, model, prelude);
}

bool ReadScenarioText(std::string text, Scenario& scenario, std::vector<ReadError>& errors, const Model* model,
                      std::string_view prelude) {
  scenario = Scenario{};
  errors.clear();
  scenario.source = std::make_unique<const std::string>(std::move(text));
  scenario.picksModelTags = model != nullptr && !model->TakesDeclarations();
  std::string_view source = *scenario.source;
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (source.substr(0, kByteOrderMark.size()) == kByteOrderMark) source.remove_prefix(kByteOrderMark.size());
  Reader reader(scenario, source, model);
  // The host's own lines come first, as line 0 (a bad one is the host's
  // fault, reported all the same); then the file's, numbered from 1. Past
  // kMaxReadErrors bad lines the reading stops.
  int lineNumber = 0;
  const auto readLines = [&](std::string_view text, bool numbered) {
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      if (numbered) ++lineNumber;
      if (!reader.ReadLine(text.substr(start, end - start), lineNumber)) {
        if (errors.size() == kMaxReadErrors) {
          errors.push_back({0, "more than " + std::to_string(kMaxReadErrors) + " bad lines; stopped reading at line " +
                                   std::to_string(lineNumber)});
          return false;
        }
        errors.push_back({lineNumber, numbered ? reader.error() : "in the host's own lines: " + reader.error()});
      }
      start = end + 1;
    }
    return true;
  };
  if (readLines(prelude, false)) readLines(source, true);
  return errors.empty();
}

std::unordered_map<std::string, std::size_t> PanelOrder(const Scenario& scenario) {
  std::unordered_map<std::string, std::size_t> order;
  std::size_t place = 0;
  for (const Command& c : scenario.commands) {
    if (c.op != Op::Child) continue;
    for (auto child = scenario.begin(c.list); child != scenario.end(c.list); ++child)
      if (order.emplace(std::string(scenario.Text(*child)), place).second) ++place;
  }
  for (const Command& c : scenario.commands) {
    if ((c.op == Op::Item || c.op == Op::Leaf) && order.emplace(std::string(scenario.Text(c.name)), place).second)
      ++place;
  }
  return order;
}

}  // namespace demo
