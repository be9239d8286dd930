#include <varnok/SEL_ExpressionFE.h>

#include <varnok/SEL_FilterGroup.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

#include "SEL_Access.h"
#include "SEL_ChangeNotice.h"
#include "SEL_Core.h"

namespace KVR::SEL {

using detail::Access;
using detail::ElementKind;
using detail::Read;

namespace {

using Text = std::basic_string<char, std::char_traits<char>, Memory::SMAlloc<char>>;

// --- Text ---------------------------------------------------------------------

// The length of a UTF-8 sequence that starts with `lead` and is well formed
// in `text` from `at` on (no overlong form, no surrogate, nothing above
// U+10FFFF), or 0.
std::size_t SequenceLength(const unsigned char* text, std::size_t at, std::size_t size) noexcept {
  const unsigned lead = text[at];
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned low = 0x80;  // the range of the second byte
  unsigned high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong below U+10000
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;  // a continuation byte, C0, C1 or F5 and up
  }
  if (size - at < length) return 0;
  if (text[at + 1] < low || text[at + 1] > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (text[at + i] < 0x80 || text[at + i] > 0xBF) return 0;
  }
  return length;
}

// The column of the first character of `text` that is not well-formed UTF-8,
// with what is wrong with it written to `message`; 0 when all of it is.
std::size_t FindBadUtf8(const unsigned char* text, std::size_t size, char* message, std::size_t messageSize) noexcept {
  for (std::size_t at = 0, column = 1; at < size; ++column) {
    const std::size_t length = SequenceLength(text, at, size);
    if (length == 0) {
      const unsigned lead = text[at];
      if (lead >= 0xC2 && lead <= 0xF4) {
        std::snprintf(message, messageSize, "invalid UTF-8: the character that starts with byte 0x%02X is malformed",
                      lead);
      } else {
        std::snprintf(message, messageSize, "invalid UTF-8: byte 0x%02X cannot start a character", lead);
      }
      return column;
    }
    at += length;
  }
  return 0;
}

bool IsBlank(unsigned char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether `c` (a byte of well-formed UTF-8) may stand in an unquoted id:
// every byte of a non-ASCII character may.
bool IsBare(unsigned char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '-' || c == ':' || c == '/' || c >= 0x80;
}

// --- Tokens -------------------------------------------------------------------

enum class TokenKind : unsigned char { End, Id, And, Or, Not, Open, Close, Other, Bad };

struct Token {
  TokenKind kind;
  std::size_t column;  // of its first character
  std::size_t begin;   // its bytes in the text
  std::size_t end;
};

// Reads the tokens of a text that is well-formed UTF-8, keeping the column
// of each character. The unquoted text of the last id read is in id().
class Scanner {
 public:
  Scanner(const char* text, std::size_t size) noexcept
      : m_text(reinterpret_cast<const unsigned char*>(text)), m_size(size) {}

  // The next token. A quoted id that does not end well gives Bad, with the
  // column and message of the problem in badColumn() and badMessage().
  Token Next() {
    while (m_at < m_size && IsBlank(m_text[m_at])) Step();
    Token token{TokenKind::End, m_column, m_at, m_at};
    if (m_at == m_size) return token;
    const unsigned char c = m_text[m_at];
    switch (c) {
      case '&':
        token.kind = TokenKind::And;
        break;
      case '|':
        token.kind = TokenKind::Or;
        break;
      case '!':
        token.kind = TokenKind::Not;
        break;
      case '(':
        token.kind = TokenKind::Open;
        break;
      case ')':
        token.kind = TokenKind::Close;
        break;
      case '"':
        token.kind = Quoted(token.column) ? TokenKind::Id : TokenKind::Bad;
        token.end = m_at;
        return token;
      default:
        if (IsBare(c)) {
          m_id.clear();
          while (m_at < m_size && IsBare(m_text[m_at])) {
            const std::size_t from = m_at;
            Step();
            m_id.append(reinterpret_cast<const char*>(m_text + from), m_at - from);
          }
          token.kind = TokenKind::Id;
          token.end = m_at;
          return token;
        }
        token.kind = TokenKind::Other;
        break;
    }
    Step();
    token.end = m_at;
    return token;
  }

  const Text& id() const noexcept { return m_id; }
  std::size_t badColumn() const noexcept { return m_badColumn; }
  const char* badMessage() const noexcept { return m_badMessage; }
  std::size_t column() const noexcept { return m_column; }

 private:
  // One character on.
  void Step() noexcept {
    m_at += SequenceLength(m_text, m_at, m_size);
    ++m_column;
  }

  // Reads a quoted id whose '"' is at the current place, opened at `column`.
  bool Quoted(std::size_t column) {
    m_id.clear();
    Step();
    for (;;) {
      if (m_at == m_size) return Unclosed(column);
      unsigned char c = m_text[m_at];
      if (c == '"') {
        Step();
        return true;
      }
      if (c == '\\') {
        Step();
        if (m_at == m_size) return Unclosed(column);
        c = m_text[m_at];
        if (c != '"' && c != '\\') {
          m_badColumn = m_column;
          std::snprintf(m_badMessage, sizeof m_badMessage, "expected '\"' or '\\' after '\\' but found %s",
                        Describe(m_at).c_str());
          return false;
        }
      }
      const std::size_t from = m_at;
      Step();
      m_id.append(reinterpret_cast<const char*>(m_text + from), m_at - from);
    }
  }

  bool Unclosed(std::size_t column) {
    m_badColumn = m_column;
    std::snprintf(m_badMessage, sizeof m_badMessage, "unclosed '\"' opened at column %zu", column);
    return false;
  }

 public:
  // The character at byte `at`, as an error message shows it: 'c', or U+XXXX
  // for a control character.
  Text Describe(std::size_t at) const {
    const unsigned char c = m_text[at];
    char shown[16];
    if (c < 0x20 || c == 0x7F) {
      std::snprintf(shown, sizeof shown, "U+%04X", static_cast<unsigned>(c));
      return Text(shown);
    }
    Text out("'");
    out.append(reinterpret_cast<const char*>(m_text + at), SequenceLength(m_text, at, m_size));
    out.push_back('\'');
    return out;
  }

  // A token as an error message shows it.
  Text Describe(const Token& token) const {
    switch (token.kind) {
      case TokenKind::End:
        return Text("the end");
      case TokenKind::Other:
        return Describe(token.begin);
      case TokenKind::Id: {
        // The id as written, cut after kShown bytes at a character's start.
        constexpr std::size_t kShown = 32;
        std::size_t end = token.begin;
        while (end < token.end && end - token.begin < kShown) end += SequenceLength(m_text, end, m_size);
        Text out("'");
        out.append(reinterpret_cast<const char*>(m_text + token.begin), end - token.begin);
        if (end < token.end) out.append("...");
        out.push_back('\'');
        return out;
      }
      default:
        return Text("'").append(reinterpret_cast<const char*>(m_text + token.begin), 1).append("'");
    }
  }

 private:
  const unsigned char* m_text;
  std::size_t m_size;
  std::size_t m_at = 0;
  std::size_t m_column = 1;
  Text m_id;
  std::size_t m_badColumn = 0;
  char m_badMessage[96] = {};
};

// An entry of the parser's operator stack.
struct Pending {
  enum class Kind : unsigned char { Open, Not, And, Or } kind;
  std::size_t column;  // of an Open
};

// Bounded stacks of the evaluation: a few entries in place, more on
// CppMemory once those are used up.
template <class T, std::size_t N>
class SmallStack {
 public:
  std::size_t size() const noexcept { return m_size; }
  bool empty() const noexcept { return m_size == 0; }
  T& operator[](std::size_t i) noexcept { return i < N ? m_inline[i] : m_more[i - N]; }
  T& back() noexcept { return (*this)[m_size - 1]; }
  void push_back(const T& value) {
    if (m_size < N) {
      m_inline[m_size] = value;
    } else if (m_size - N < m_more.size()) {
      m_more[m_size - N] = value;
    } else {
      m_more.push_back(value);
    }
    ++m_size;
  }
  void pop_back() noexcept { --m_size; }
  void truncate(std::size_t size) noexcept { m_size = size; }

 private:
  T m_inline[N] = {};
  KVR::vector<T> m_more;
  std::size_t m_size = 0;
};

}  // namespace

// --- Parsing ------------------------------------------------------------------

// Shunting-yard over the tokens: ids go straight to the program, operators
// wait on a stack until one of lower or equal precedence (or the end of their
// parentheses) comes. The parser is in one of two states: an operand is due
// (at the start, after an operator or '('), or an operator is (after an id or
// ')').
ExpressionFE::Parsed ExpressionFE::Parse(const char* text) {
  Parsed parsed;
  const auto fail = [&parsed](std::size_t column, const char* message) {
    parsed.m_error.assign(message);
    parsed.m_column = column;
    parsed.m_terms.clear();
    parsed.m_members.clear();
    parsed.m_stackDepth = 0;
    return parsed;
  };
  if (text == nullptr) return fail(1, "no text (a null pointer)");
  std::size_t size = 0;
  while (size <= kMaxTextBytes && text[size] != '\0') ++size;
  char message[160];
  if (size > kMaxTextBytes) {
    std::snprintf(message, sizeof message, "text longer than %zu bytes", kMaxTextBytes);
    return fail(1, message);
  }
  parsed.m_text.assign(text);

  // The whole text is checked to be UTF-8 before any token is read.
  const std::size_t badColumn =
      FindBadUtf8(reinterpret_cast<const unsigned char*>(text), size, message, sizeof message);
  if (badColumn != 0) return fail(badColumn, message);

  Scanner scanner(text, size);
  detail::UStringMap<std::uint32_t> memberIndex{8};
  KVR::vector<Pending> pending;
  std::size_t open = 0;        // '(' and '!' on the pending stack
  std::size_t openParens = 0;  // '(' on it
  std::size_t depth = 0;       // the answer stack's depth after the program so far
  const auto emit = [&parsed, &depth](Term::Op op, std::uint32_t member) {
    parsed.m_terms.push_back({op, member});
    if (op == Term::Op::Member) {
      if (++depth > parsed.m_stackDepth) parsed.m_stackDepth = depth;
    } else if (op != Term::Op::Not) {
      --depth;
    }
  };
  // Moves pending operators to the program while `moves` says so.
  const auto flush = [&](auto moves) {
    while (!pending.empty() && moves(pending.back().kind)) {
      const Pending::Kind kind = pending.back().kind;
      pending.pop_back();
      if (kind == Pending::Kind::Not) {
        --open;
        emit(Term::Op::Not, 0);
      } else {
        emit(kind == Pending::Kind::And ? Term::Op::And : Term::Op::Or, 0);
      }
    }
  };
  const auto unexpected = [&](const char* expected, const Token& token) {
    std::snprintf(message, sizeof message, "expected %s but found %s", expected, scanner.Describe(token).c_str());
    return fail(token.column, message);
  };

  bool operandDue = true;
  for (;;) {
    const Token token = scanner.Next();
    if (token.kind == TokenKind::Bad) return fail(scanner.badColumn(), scanner.badMessage());
    if (operandDue) {
      switch (token.kind) {
        case TokenKind::Id: {
          const auto [at, added] =
              memberIndex.try_emplace(scanner.id().c_str(), static_cast<std::uint32_t>(parsed.m_members.size()));
          if (added) parsed.m_members.emplace_back(scanner.id().c_str());
          emit(Term::Op::Member, at->second);
          operandDue = false;
          break;
        }
        case TokenKind::Not:
        case TokenKind::Open:
          if (open == kMaxNesting) {
            std::snprintf(message, sizeof message, "nested too deeply: more than %zu '(' and '!' open at once",
                          kMaxNesting);
            return fail(token.column, message);
          }
          ++open;
          if (token.kind == TokenKind::Open) ++openParens;
          pending.push_back({token.kind == TokenKind::Open ? Pending::Kind::Open : Pending::Kind::Not, token.column});
          break;
        default:
          return unexpected("an id, '!' or '('", token);
      }
      continue;
    }
    switch (token.kind) {
      case TokenKind::And:
        flush([](Pending::Kind k) { return k == Pending::Kind::Not || k == Pending::Kind::And; });
        pending.push_back({Pending::Kind::And, token.column});
        operandDue = true;
        break;
      case TokenKind::Or:
        flush([](Pending::Kind k) { return k != Pending::Kind::Open; });
        pending.push_back({Pending::Kind::Or, token.column});
        operandDue = true;
        break;
      case TokenKind::Close:
        if (openParens == 0) return unexpected("'&', '|' or the end", token);
        flush([](Pending::Kind k) { return k != Pending::Kind::Open; });
        pending.pop_back();
        --open;
        --openParens;
        break;
      case TokenKind::End:
        if (openParens != 0) {
          flush([](Pending::Kind k) { return k != Pending::Kind::Open; });
          std::snprintf(message, sizeof message, "unclosed '(' opened at column %zu", pending.back().column);
          return fail(token.column, message);
        }
        flush([](Pending::Kind) { return true; });
        return parsed;
      default:
        return unexpected(openParens != 0 ? "'&', '|' or ')'" : "'&', '|' or the end", token);
    }
  }
}

// --- The element --------------------------------------------------------------

namespace {
// The id of an element to be built from `parsed`; throws, before anything is
// registered, when `parsed` is an error.
const char* IdFor(const char* id, const ExpressionFE::Parsed& parsed) {
  if (!parsed.IsOk()) throw std::invalid_argument("ExpressionFE: the text did not parse");
  return id;
}
}  // namespace

// As FilterGroup's: the expression is copied in the body, where a failure
// detaches the element before the registration is undone.
ExpressionFE::ExpressionFE(const char* id, const Parsed& parsed)
    : FilterElement(IdFor(id, parsed), Access::Pass(ElementKind::Expression)) {
  const detail::ElementNotice notice(*this, detail::ElementChange::Construction);
  try {
    m_parsed = parsed;
  } catch (...) {
    Access::Detach(*this);
    throw;
  }
}

ExpressionFE::ExpressionFE(const ExpressionFE& other) : FilterElement(other) {
  Access::SetKind(*this, ElementKind::Expression);
  try {
    m_parsed = other.m_parsed;
  } catch (...) {
    Access::Detach(*this);
    throw;
  }
}

// The expression is copied first, so a failure leaves this element as it was.
ExpressionFE& ExpressionFE::operator=(const ExpressionFE& other) {
  const detail::ElementNotice notice(*this);  // told once both parts are assigned
  if (this == &other) return *this;
  Parsed copy = other.m_parsed;
  FilterElement::operator=(other);
  m_parsed = std::move(copy);
  return *this;
}

ExpressionFE::~ExpressionFE() = default;

bool ExpressionFE::IsRepresentedInPart(ObjectTag /*tag*/) { return false; }

// --- Answers ------------------------------------------------------------------

namespace {

// The element kinds as an expression meets its members.
const ExpressionFE* AsExpression(const FilterElement* element) noexcept {
  return Read::KindOf(*element) == ElementKind::Expression ? static_cast<const ExpressionFE*>(element) : nullptr;
}
const FilterGroup* AsGroup(const FilterElement* element) noexcept {
  return Read::KindOf(*element) == ElementKind::Group ? static_cast<const FilterGroup*>(element) : nullptr;
}

// One step of the evaluation walk: an expression running its program, or a
// group whose members are being asked.
struct Frame {
  const ExpressionFE* expression;  // null for a group
  const FilterGroup* group;
  std::size_t next;                   // an expression's next term
  UStringSet::const_iterator member;  // a group's next member
  std::size_t base;                   // an expression's first answer; a group's first visited group
};

}  // namespace

// The walk keeps its own stacks, so no C++ recursion: the frames (at most
// kMaxChain expressions, and the groups open between them), the answers of
// the expressions' programs, and the groups visited in each member's
// expansion (each group once per expansion). A member that reaches an
// expression already in the walk, or that would make the chain of
// expressions longer than kMaxChain, accepts nothing.
//
// Elements of other kinds answer for themselves, which may be host code. It
// must not change the library; should it do so all the same, nothing read
// before is trusted: the answer ends there, as false.
bool ExpressionFE::IsObjectSupported(ObjectTag tag) {
  ObjectTag tested = tag;
  if (OCC_is_occurrence(tested)) tested = OCC_ask_prototype_of_occ(tested);
  if (tested == 0 || TAG_ask_pointer_of_tag(tested) == nullptr) return false;

  SmallStack<Frame, 8> frames;
  SmallStack<char, 32> answers;  // 0 or 1 (a vector of bool has no references)
  SmallStack<const FilterGroup*, 16> visited;
  std::size_t chain = 1;  // expressions among the frames
  const std::uint64_t changes = detail::g_core.changes.opened;

  frames.push_back({this, nullptr, 0, {}, 0});
  // Asks an element that is neither a group nor an expression.
  const auto ask = [tag, changes](FilterElement* element, bool& ok) {
    const bool answer = element->IsObjectSupported(tag);
    ok = detail::g_core.changes.opened == changes;
    return answer;
  };
  // Starts on a member that is a group or an expression, or answers it at
  // once: true when a frame was pushed.
  const auto enter = [&](FilterElement* element, bool& answer, bool& ok) {
    if (const FilterGroup* group = AsGroup(element)) {
      frames.push_back({nullptr, group, 0, Read::Members(*group).begin(), visited.size()});
      visited.push_back(group);
      return true;
    }
    if (const ExpressionFE* expression = AsExpression(element)) {
      answer = false;
      if (chain == kMaxChain) return false;
      for (std::size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].expression == expression) return false;
      }
      frames.push_back({expression, nullptr, 0, {}, answers.size()});
      ++chain;
      return true;
    }
    answer = ask(element, ok);
    return false;
  };

  bool result = false;  // the answer of the frame that ended last
  bool ended = false;   // whether one ended and its answer is to be taken
  for (;;) {
    Frame& frame = frames.back();
    if (frame.expression != nullptr) {
      const Parsed& parsed = frame.expression->m_parsed;
      if (ended) {
        answers.push_back(static_cast<char>(result));
        ended = false;
      }
      const auto& terms = parsed.m_terms;
      if (frame.next == terms.size()) {
        result = answers.back() != 0;
        answers.truncate(frame.base);
        frames.pop_back();
        --chain;
        if (frames.empty()) return result;
        ended = true;
        continue;
      }
      const Term term = terms[frame.next++];
      switch (term.op) {
        case Term::Op::Not:
          answers.back() = static_cast<char>(answers.back() == 0);
          break;
        case Term::Op::And:
        case Term::Op::Or: {
          const char right = answers.back();
          answers.pop_back();
          answers.back() =
              static_cast<char>(term.op == Term::Op::And ? answers.back() & right : answers.back() | right);
          break;
        }
        case Term::Op::Member: {
          FilterElement* element = Read::FindElement(parsed.m_members[term.member]);
          bool answer = false;
          bool ok = true;
          if (element != nullptr && enter(element, answer, ok)) break;
          if (!ok) return false;
          answers.push_back(static_cast<char>(answer));
          break;
        }
      }
      continue;
    }

    // A group: the first member that accepts ends its whole expansion.
    const FilterGroup& group = *frame.group;
    const std::size_t expansion = frame.base;
    bool accepted = ended && result;
    bool entered = false;  // a frame was pushed for a member
    ended = false;
    while (!accepted && !entered && frame.member != Read::Members(group).end()) {
      FilterElement* element = Read::FindElement(*frame.member++);
      if (element == nullptr) continue;
      if (const FilterGroup* nested = AsGroup(element)) {
        // Visited in this expansion: its first visit asked its members.
        bool seen = false;
        for (std::size_t i = expansion; i < visited.size() && !seen; ++i) seen = visited[i] == nested;
        if (seen) continue;
        frames.push_back({nullptr, nested, 0, Read::Members(*nested).begin(), expansion});
        visited.push_back(nested);
        entered = true;
        continue;
      }
      bool answer = false;
      bool ok = true;
      entered = enter(element, answer, ok);
      if (!ok) return false;
      accepted = answer;
    }
    if (entered) continue;
    // Ends this group; the group it was entered from, if any, ends at once
    // too when this one accepted. The first group of an expansion forgets
    // the groups it visited.
    result = accepted;
    ended = true;
    if (frames[frames.size() - 2].expression != nullptr) visited.truncate(expansion);
    frames.pop_back();
  }
}

// --- Validation ---------------------------------------------------------------

namespace {

// What validation learns of one expression, over the whole graph of
// expressions that reach one another through members and groups.
struct Node {
  bool open;           // on the walk's path now
  bool reachesCycle;   // from it, an expression on the path can be reached again
  std::size_t height;  // the longest chain of expressions from it, itself included
};

using NodeMap =
    std::unordered_map<const ExpressionFE*, Node, std::hash<const ExpressionFE*>, std::equal_to<const ExpressionFE*>,
                       Memory::SMAlloc<std::pair<const ExpressionFE* const, Node>>>;
using Expressions = KVR::vector<const ExpressionFE*>;

// The expressions that the member `id` leads to: itself, or those among the
// members of a group, expanded (each group once).
void ExpressionsOf(const UString& id, Expressions& out) {
  out.clear();
  FilterElement* element = Read::FindElement(id);
  if (element == nullptr) return;
  if (const ExpressionFE* expression = AsExpression(element)) {
    out.push_back(expression);
    return;
  }
  const FilterGroup* group = AsGroup(element);
  if (group == nullptr) return;
  Read::ForEachLeafMember(*group, [&out](const FilterElement& member) {
    if (const ExpressionFE* expression = AsExpression(&member)) out.push_back(expression);
  });
}

}  // namespace

// A depth-first walk over the expressions, each visited once: an expression
// reaches a cycle when its walk meets one on the path, or one visited
// before that does; its height is one more than its tallest successor's
// (successors on the path not counted).
KVR::vector<ExpressionFE::Problem> ExpressionFE::Validate() const {
  KVR::vector<Problem> problems;
  NodeMap nodes;
  nodes[this] = {true, false, 1};
  struct Step {
    const ExpressionFE* expression;
    Expressions successors;
    std::size_t next;
  };
  KVR::vector<Step> path;
  Expressions direct;
  // Whether the walk from `start` meets a cycle; its height in `height`.
  const auto walk = [&](const ExpressionFE* start, std::size_t& height) {
    const auto known = nodes.find(start);
    if (known != nodes.end()) {
      height = known->second.open ? 0 : known->second.height;
      return known->second.open || known->second.reachesCycle;
    }
    const auto push = [&](const ExpressionFE* e) {
      nodes[e] = {true, false, 1};
      path.push_back({e, {}, 0});
      Expressions all;
      for (const UString& member : e->m_parsed.m_members) {
        ExpressionsOf(member, direct);
        all.insert(all.end(), direct.begin(), direct.end());
      }
      path.back().successors = std::move(all);
    };
    push(start);
    while (!path.empty()) {
      Step& step = path.back();
      Node& node = nodes[step.expression];
      if (step.next == step.successors.size()) {
        node.open = false;
        const Node finished = node;
        path.pop_back();
        if (!path.empty()) {
          Node& parent = nodes[path.back().expression];
          parent.reachesCycle = parent.reachesCycle || finished.reachesCycle;
          if (finished.height + 1 > parent.height) parent.height = finished.height + 1;
        }
        continue;
      }
      const ExpressionFE* successor = step.successors[step.next++];
      const auto found = nodes.find(successor);
      if (found == nodes.end()) {
        push(successor);
      } else if (found->second.open) {
        node.reachesCycle = true;
      } else {
        node.reachesCycle = node.reachesCycle || found->second.reachesCycle;
        if (found->second.height + 1 > node.height) node.height = found->second.height + 1;
      }
    }
    const Node& node = nodes[start];
    height = node.height;
    return node.reachesCycle;
  };

  Expressions reached;
  for (const UString& member : m_parsed.m_members) {
    if (Read::FindElement(member) == nullptr) {
      problems.push_back({Problem::Kind::NotRegistered, member});
      continue;
    }
    ExpressionsOf(member, reached);
    bool cycle = false;
    std::size_t tallest = 0;
    for (const ExpressionFE* expression : reached) {
      std::size_t height = 0;
      cycle = walk(expression, height) || cycle;
      if (height > tallest) tallest = height;
    }
    if (cycle) problems.push_back({Problem::Kind::Cycle, member});
    if (1 + tallest > kMaxChain) problems.push_back({Problem::Kind::TooDeep, member});
  }
  return problems;
}

}  // namespace KVR::SEL
