#include <varnok/SEL_ExpressionFE.h>

#include <varnok/SEL_FilterGroup.h>
#include <varnok/SEL_ObjectClassFE.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>

#include "SEL_Access.h"
#include "SEL_ChangeNotice.h"
#include "SEL_Core.h"
#include "SEL_ExpressionAnswer.h"
#include "SEL_ExpressionShape.h"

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

}  // namespace

bool ExpressionFE::IsObjectSupported(ObjectTag tag) {
  ObjectTag tested = tag;
  if (OCC_is_occurrence(tested)) tested = OCC_ask_prototype_of_occ(tested);
  if (tested == 0 || TAG_ask_pointer_of_tag(tested) == nullptr) return false;
  detail::ExpressionAnswer answer(tag);
  return answer.Evaluate(*this);
}

namespace detail {

bool ExpressionAnswer::Ask(FilterElement& element) {
  if (Changed()) return false;
  const std::type_info& type = typeid(element);
  switch (Read::KindOf(element)) {
    case ElementKind::Expression:
      if (type == typeid(ExpressionFE)) return Evaluate(static_cast<const ExpressionFE&>(element));
      break;
    case ElementKind::ObjectClass:
      if (type == typeid(ObjectClassFE)) return element.IsObjectSupported(m_tag);
      break;
    case ElementKind::Group:
      if (type == typeid(FilterGroup)) return false;
      break;
    case ElementKind::Element:
      if (type == typeid(FilterElement)) return false;
      break;
  }
  return AskHost(element);
}

// A host element once per call: its answer is remembered.
bool ExpressionAnswer::AskHost(FilterElement& element) {
  // Kept apart from the same element's evaluation as an expression member
  // (a host's subclass of ExpressionFE answers otherwise itself): elements
  // are aligned, so one byte on is no element's address.
  const void* key = reinterpret_cast<const char*>(&element) + 1;
  if (const AnswerMemo::Entry* known = m_memo.Find(key)) return known->answer;
  const bool answer = element.IsObjectSupported(m_tag);
  if (Changed()) return false;
  AnswerMemo::Entry& entry = m_memo.Add(key);
  entry.known = true;
  entry.answer = answer;
  return answer;
}

// The shape of `expression`, found with everything it reaches the first
// time it is met (or met after host code put it in a group's live set).
Shape ExpressionAnswer::ShapeOf(const ExpressionFE& expression) {
  const AnswerMemo::Entry* entry = m_memo.Find(&expression);
  if (entry == nullptr || !entry->shape.Done()) {
    Shapes shapes{m_memo};
    m_pass.Run(expression, shapes);
    entry = m_memo.Find(&expression);
  }
  return entry->shape;
}

// The walk keeps its own stacks, so no C++ recursion: the frames (at most
// kMaxChain expressions, and the groups open between them), the answers of
// the expressions' programs, and the groups visited in each member's
// expansion (each group once per expansion).
bool ExpressionAnswer::Evaluate(const ExpressionFE& top) {
  if (Changed()) return false;
  if (ShapeOf(top).Cyclic()) return false;
  const AnswerMemo::Entry* known = m_memo.Find(&top);
  if (known->known) return known->answer;
  m_frames.truncate(0);
  m_answers.truncate(0);
  m_visited.truncate(0);
  m_chain = 0;
  m_ended = false;
  Push(top);
  for (;;) {
    const Next next = m_frames.back().expression != nullptr ? StepExpression() : StepGroup();
    if (next == Next::Done) return m_result;
    if (next == Next::Stop) return false;
  }
}

void ExpressionAnswer::Push(const ExpressionFE& expression) {
  m_frames.push_back({&expression, nullptr, 0, nullptr, m_answers.size()});
  m_memo.Add(&expression).asking = true;
  ++m_chain;
}

// Ends the innermost expression with the answer m_result, which holds
// wherever it is met again in this call.
void ExpressionAnswer::Finish() {
  const Frame& frame = m_frames.back();
  AnswerMemo::Entry& entry = m_memo.Add(frame.expression);
  entry.known = true;
  entry.answer = m_result;
  entry.asking = false;
  m_answers.truncate(frame.base);
  m_frames.pop_back();
  --m_chain;
}

// One term of the innermost expression's program.
ExpressionAnswer::Next ExpressionAnswer::StepExpression() {
  Frame& frame = m_frames.back();
  const ExpressionFE::Parsed& parsed = frame.expression->GetParsed();
  if (m_ended) {
    m_answers.push_back(static_cast<char>(m_result));
    m_ended = false;
  }
  const auto& terms = parsed.GetTerms();
  if (frame.next == terms.size()) {
    m_result = m_answers.back() != 0;
    Finish();
    if (m_frames.empty()) return Next::Done;
    m_ended = true;
    return Next::Go;
  }
  const ExpressionFE::Term term = terms[frame.next++];
  switch (term.op) {
    case ExpressionFE::Term::Op::Not:
      m_answers.back() = static_cast<char>(m_answers.back() == 0);
      break;
    case ExpressionFE::Term::Op::And:
    case ExpressionFE::Term::Op::Or: {
      const char right = m_answers.back();
      m_answers.pop_back();
      m_answers.back() = static_cast<char>(term.op == ExpressionFE::Term::Op::And ? m_answers.back() & right
                                                                                  : m_answers.back() | right);
      break;
    }
    case ExpressionFE::Term::Op::Member: {
      FilterElement* element = Read::FindElement(parsed.GetMembers()[term.member]);
      bool answer = false;
      if (element != nullptr) {
        // `frame` is not used past a push.
        const Entered entered = Enter(*element, answer);
        if (entered == Entered::Pushed) return Next::Go;
        if (entered == Entered::Stop) return Next::Stop;
      }
      m_answers.push_back(static_cast<char>(answer));
      break;
    }
  }
  return Next::Go;
}

// Starts on a member that is a group or an expression, or answers it at once.
ExpressionAnswer::Entered ExpressionAnswer::Enter(FilterElement& element, bool& answer) {
  if (const FilterGroup* group = AsGroup(&element)) {
    m_frames.push_back({nullptr, group, 0, nullptr, m_visited.size()});
    m_visited.push_back(group);
    return Entered::Pushed;
  }
  if (const ExpressionFE* expression = AsExpression(&element)) return EnterExpression(*expression, answer);
  answer = AskHost(element);
  return Changed() ? Entered::Stop : Entered::Answered;
}

// An expression member on a cycle, or kMaxChain tall or more, accepts
// nothing; one whose answer this call knows gives it. The heights keep the
// chain within kMaxChain; only a write through a live set by host code
// (which opens no change) could add a member to an expression that is being
// evaluated, and what such a member meets again on the way, or past
// kMaxChain, accepts nothing there.
ExpressionAnswer::Entered ExpressionAnswer::EnterExpression(const ExpressionFE& expression, bool& answer) {
  answer = false;
  if (!ShapeOf(expression).Counts()) return Entered::Answered;
  const AnswerMemo::Entry* entry = m_memo.Find(&expression);
  if (entry->known) {
    answer = entry->answer;
    return Entered::Answered;
  }
  if (entry->asking || m_chain >= ExpressionFE::kMaxChain) return Entered::Answered;
  Push(expression);
  return Entered::Pushed;
}

// The innermost group: the first member that accepts ends its whole
// expansion. The iterator into the group's members lives only while no host
// code runs; its place is kept as a registry key.
ExpressionAnswer::Next ExpressionAnswer::StepGroup() {
  Frame& frame = m_frames.back();
  const UStringSet& members = Read::Members(*frame.group);
  const std::size_t expansion = frame.base;
  bool accepted = m_ended && m_result;
  m_ended = false;
  while (!accepted) {
    auto member = frame.at != nullptr ? members.upper_bound(*frame.at) : members.begin();
    auto entry = g_core.filters.end();
    while (member != members.end() && (entry = g_core.filters.find(*member)) == g_core.filters.end()) ++member;
    if (member == members.end()) break;
    frame.at = &entry->first;
    FilterElement* element = entry->second;
    if (const FilterGroup* nested = AsGroup(element)) {
      // Visited in this expansion: its first visit asked its members.
      bool seen = false;
      for (std::size_t i = expansion; i < m_visited.size() && !seen; ++i) seen = m_visited[i] == nested;
      if (seen) continue;
      m_frames.push_back({nullptr, nested, 0, nullptr, expansion});
      m_visited.push_back(nested);
      return Next::Go;
    }
    const Entered entered = Enter(*element, accepted);
    if (entered == Entered::Pushed) return Next::Go;
    if (entered == Entered::Stop) return Next::Stop;
  }
  // Ends this group; the group it was entered from, if any, ends at once
  // too when this one accepted. The first group of an expansion forgets the
  // groups it visited.
  m_result = accepted;
  m_ended = true;
  if (m_frames[m_frames.size() - 2].expression != nullptr) m_visited.truncate(expansion);
  m_frames.pop_back();
  return Next::Go;
}

}  // namespace detail

// --- Validation ---------------------------------------------------------------

// The shapes of what each member leads to, as the answers take them: a
// member that leads to an expression on a cycle (this one included, when a
// member reaches it again) accepts nothing for it, and so does one that
// leads to an expression kMaxChain or more tall.
KVR::vector<ExpressionFE::Problem> ExpressionFE::Validate() const {
  KVR::vector<Problem> problems;
  detail::ShapeMap shapes;
  shapes.Of(*this);
  detail::MemberWalk walk;
  for (const UString& member : m_parsed.m_members) {
    if (Read::FindElement(member) == nullptr) {
      problems.push_back({Problem::Kind::NotRegistered, member});
      continue;
    }
    bool cycle = false;
    bool tooDeep = false;
    walk.ForEachExpression(member, [&](const ExpressionFE& expression) {
      const detail::Shape shape = shapes.Of(expression);
      cycle = cycle || shape.Cyclic();
      tooDeep = tooDeep || (!shape.Cyclic() && shape.height >= kMaxChain);
    });
    if (cycle) problems.push_back({Problem::Kind::Cycle, member});
    if (tooDeep) problems.push_back({Problem::Kind::TooDeep, member});
  }
  return problems;
}

}  // namespace KVR::SEL
