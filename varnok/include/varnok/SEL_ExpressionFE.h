// ExpressionFE: a filter element that combines other elements with and, or
// and not, written as text by a user.
#ifndef VARNOK_SEL_EXPRESSIONFE_H
#define VARNOK_SEL_EXPRESSIONFE_H

#include <varnok/SEL_FilterElement.h>
#include <varnok/SEL_Types.h>

#include <cstddef>
#include <cstdint>

namespace KVR::SEL {

// A filter element whose answer combines the answers of other elements,
// named by id, with `&` (and), `|` (or) and `!` (not):
//
//   faces & !planar
//   (edges | datums) & !circular
//   "part \"A\"" | sketch.curves
//
// Grammar (blanks — space, tab, CR, LF — may stand between tokens):
//
//   expression := term ( '|' term )*
//   term       := factor ( '&' factor )*
//   factor     := '!' factor | '(' expression ')' | id
//   id         := bare | quoted
//   bare       := one or more of: ASCII letters and digits, any non-ASCII
//                 character, and  _ . - : /
//   quoted     := '"' ( any character but '"' and '\', or \" or \\ )* '"'
//
// so `!` binds tighter than `&`, and `&` tighter than `|`; `&` and `|` group
// from the left. The text is UTF-8; a quoted id may be empty only as `""`,
// which names the empty id.
//
// The text is parsed first, by Parse, which never throws for a bad text: it
// answers the parsed form or an error with its column. The element is then
// constructed from a parsed form, so a bad text builds and registers nothing.
// The element registers under its own id like every element (see
// FilterElement); the ids it names are kept as text and looked up when it is
// asked, so they need not be registered, and may be registered later.
//
// IsObjectSupported(tag): an occurrence is replaced by its prototype first;
// then a tag that has no object record (0 included) is accepted by no
// expression, whatever its operators. Otherwise the members' answers are
// combined: a member id that is not registered accepts nothing; a group
// accepts what its members accept (groups inside groups too, each group once
// in the expansion of one member, as lists expand groups); an expression
// member is evaluated in place; any other element answers its own
// IsObjectSupported, which must not change the library (see "Callbacks and
// re-entrancy" in SEL_Types.h: one that does ends the expression's answer as
// false).
//
// Cycles and chains. The expressions a member leads to (itself, or the
// expressions among a group's leaf members) are its expression members. An
// expression on a cycle, one that reaches itself through its expression
// members (directly, or through other expressions and groups), accepts
// nothing, wherever it is asked from: as a member, or asked itself. The
// height of an expression on no cycle is 1 + the largest height among its
// expression members on no cycle (1 when it has none); an expression member
// whose height is kMaxChain or more accepts nothing, so that no evaluation
// goes more than kMaxChain expressions deep (the asked one and at most
// kMaxChain - 1 below it). An expression asked itself is evaluated whatever
// its own height, with that rule for its members. So an answer depends on
// the expressions and groups as they stand, never on the way by which an
// expression was reached; Validate names the members that accept nothing
// for either reason.
//
// Cost. Before an answer evaluates anything it finds which expressions
// reachable from the asked one are on a cycle, and their heights, in one
// pass over them that asks no host code and walks with its own stacks (a
// chain of any length fits). Then one answer asks each host element once,
// and evaluates each expression at most once, however many ways lead to it
// (an expression reached through two members, a chain of expressions each
// naming the next twice, a dense cycle), so its time and memory grow with
// the text of the expressions and groups it reaches, not with the ways
// through them. The answer allocates nothing until it has met more than 16
// host elements and expressions, or nests deeper than a few levels.
//
// Host code inside the answer (a host element's IsObjectSupported) may
// still change the library: the answer holds no place in a live set across
// it. A change that opens a notice ends the answer as false; a write
// through a live set (GetGroupElements), which opens none, is seen as it was
// left: the walk of a group goes on after the member it asked, in the
// members as they then stand. An expression such a write brings in is
// judged as it is met (and, in that answer, one met again while it is being
// evaluated, or past kMaxChain, accepts nothing there).
// IsRepresentedInPart answers false, as a group does. The answer reads the
// live registry: ask it from the host's thread.
//
// In a PickView, members are resolved when the view is built, by the same
// rule, each expression once per build; an expression whose members are all
// plain ObjectClassFE elements (directly or through groups and other such
// expressions) is answered from the view's class table, at the cost of an
// object-class element.
//
// Use from one thread at a time. Out of memory: Parse, the constructors and
// assignment give the strong guarantee.
class VARNOK_API ExpressionFE : public FilterElement {
 public:
  // The longest text Parse takes, in bytes.
  static constexpr std::size_t kMaxTextBytes = std::size_t{64} * 1024;
  // The most parentheses and `!` that may be open at one point of a text.
  static constexpr std::size_t kMaxNesting = 256;
  // The most expressions that may be evaluated inside one another: an
  // expression member whose height (see "Cycles and chains") is this or more
  // accepts nothing.
  static constexpr std::size_t kMaxChain = 32;

  // One step of the parsed form, in postfix order: a member pushes its
  // answer, Not replaces the top answer, And and Or replace the top two.
  struct Term {
    enum class Op : unsigned char { Member, Not, And, Or };
    Op op;
    // For Member: the index of its id in Parsed::GetMembers(); 0 otherwise.
    std::uint32_t member;
  };

  // The result of Parse: a parsed expression, or an error.
  class VARNOK_API Parsed {
   public:
    // Whether the text parsed.
    bool IsOk() const noexcept { return m_column == 0; }
    // What was wrong and what was expected, e.g. "expected an id, '!' or '('
    // but found '&'"; "" for a parsed text.
    const char* GetError() const noexcept { return m_error.utf8_str(); }
    // Where the error was found, in code points from 1 (one past the last
    // for an early end); 0 for a parsed text.
    std::size_t GetColumn() const noexcept { return m_column; }
    // The text as given (also for an error; empty for a null text and for
    // one refused for its length, which is not read).
    const char* GetText() const noexcept { return m_text.utf8_str(); }
    // The program in postfix order; empty for an error.
    const KVR::vector<Term>& GetTerms() const noexcept { return m_terms; }
    // The distinct member ids, in order of first appearance, unquoted.
    const KVR::vector<UString>& GetMembers() const noexcept { return m_members; }
    // The deepest the answer stack of GetTerms() grows (at least 1 for a
    // parsed text).
    std::size_t GetStackDepth() const noexcept { return m_stackDepth; }

   private:
    friend class ExpressionFE;
    Parsed() = default;

    UString m_text;
    UString m_error;
    std::size_t m_column = 0;
    std::size_t m_stackDepth = 0;
    KVR::vector<Term> m_terms;
    KVR::vector<UString> m_members;
  };

  // Parses `text`. Never throws for a bad text (only std::bad_alloc): an
  // error answers its column and what was expected. A null text is an error
  // at column 1, as is an empty one; a text longer than kMaxTextBytes is
  // refused at column 1 before it is read, and one that opens more than
  // kMaxNesting parentheses and `!` at once is refused where the limit is
  // passed. Invalid UTF-8 (a stray or missing continuation byte, an overlong
  // form, a surrogate, a value past U+10FFFF) is an error at the column where
  // the malformed character starts, found before any token. Uses no
  // recursion.
  static Parsed Parse(const char* text);

  // Registers the element under `id` (see FilterElement) with the expression
  // `parsed`. Throws std::invalid_argument, building and registering
  // nothing, when `parsed` is an error.
  ExpressionFE(const char* id, const Parsed& parsed);
  // Copies the id (the copy is not registered) and the expression.
  ExpressionFE(const ExpressionFE& other);
  // Copies the id text (the registry is not touched) and the expression.
  ExpressionFE& operator=(const ExpressionFE& other);
  ~ExpressionFE() override;

  // The expression's combination of its members' answers (see above).
  bool IsObjectSupported(ObjectTag tag) override;
  // False, as for a group.
  bool IsRepresentedInPart(ObjectTag tag) override;

  // The expression's text, as parsed.
  const char* GetText() const noexcept { return m_parsed.GetText(); }
  // The parsed form.
  const Parsed& GetParsed() const noexcept { return m_parsed; }

  // A problem of the members as the registries now stand.
  struct Problem {
    enum class Kind {
      NotRegistered,  // no element is registered under the member id
      Cycle,          // it leads to an expression on a cycle (this one, when it reaches it again, included)
      TooDeep,        // it leads to an expression kMaxChain or more tall
    };
    Kind kind;
    // The member id of this expression through which the problem is reached.
    UString member;
  };
  // The problems of the members now, in order of the members (a member
  // that leads to expressions of both kinds has both); none when every
  // member is registered and none leads to an expression on a cycle or
  // kMaxChain or more tall, that is when no member accepts nothing for
  // those reasons. Calls no host code and changes nothing.
  KVR::vector<Problem> Validate() const;

 private:
  Parsed m_parsed;
};

}  // namespace KVR::SEL

#endif  // VARNOK_SEL_EXPRESSIONFE_H
