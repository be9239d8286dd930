// libFuzzer target over ExpressionFE::Parse and the element's answers.
//
// An input is two seed bytes and then the text (up to its first NUL). Every
// text must parse or be refused without a crash. It is also parsed by the
// reference below, a recursive-descent parser that evaluates as it goes,
// written apart from the library's: both must take or refuse the same texts,
// refuse at the same column, and for a parsed text agree on the members (in
// order of first appearance), the program's length and its stack depth.
//
// For a parsed text, each member becomes an ObjectClassFE whose classes,
// drawn from the seed and the member's id, say which of three test objects
// (classes 1 to 3) it accepts; a fourth object (class 4) no member accepts.
// The expression's answer for each object must be the reference's value for
// that truth assignment, and objects without a record (tag 0, an occurrence
// without prototype) must be accepted by none. One input in sixteen has its
// text repeated up to the length limit or one byte past it. As the seed
// says, the expression is also registered under its first member's id
// instead of that member's element (it names itself, so it is on a cycle and
// accepts nothing), or asked through a chain of 28 to 35 wrappers
// w<k> = !w<k-1> over it (the top one's member kMaxChain tall or more
// accepts nothing).
#include <kvr/Platform.h>
#include <varnok/varnok.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

using KVR::SEL::ExpressionFE;
using KVR::SEL::ObjectClassFE;

constexpr int kObjects = 4;  // object i has class i + 1

// The limits the reference holds the element to, written here rather than
// taken from ExpressionFE, so that a changed limit shows as a mismatch: the
// longest text taken, in bytes, and the height from which an expression
// member accepts nothing.
constexpr std::size_t kMaxTextBytes = std::size_t{64} * 1024;
constexpr std::size_t kMaxChain = 32;

// --- The reference ------------------------------------------------------------

// What the reference makes of a text: refused at `column`, or parsed, with
// the members in order of first appearance, the value for each test object
// (bit i for object i), and the program's length and deepest stack.
struct Reference {
  bool ok = false;
  std::size_t column = 0;
  std::vector<std::string> members;
  unsigned values = 0;
  std::size_t terms = 0;
  std::size_t depth = 0;
};

// Which test objects the member `id` accepts (bits 0 to 2; never bit 3).
unsigned Truth(const std::string& id, std::uint16_t seed) {
  std::uint32_t h = 2166136261u ^ seed;
  for (const char c : id) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  h ^= h >> 13;
  return (h * 0x9E3779B1u) >> 29;
}

class ReferenceParser {
 public:
  ReferenceParser(const std::string& text, std::uint16_t seed) : m_seed(seed) { Decode(text); }

  Reference Run() {
    Reference r;
    if (m_failed) {
      r.column = m_failColumn;
      return r;
    }
    Tokenize();
    const Value v = Expression();
    if (!m_failed && Peek().kind != Kind::End) Fail(Peek().column);
    if (m_failed) {
      r.column = m_failColumn;
      return r;
    }
    r.ok = true;
    r.members = m_members;
    r.values = v.values;
    r.terms = m_terms;
    r.depth = v.depth;
    return r;
  }

 private:
  enum class Kind { End, Id, And, Or, Not, Open, Close, Bad };
  struct Token {
    Kind kind;
    std::size_t column;
    std::string id;
  };
  struct Value {
    unsigned values;
    std::size_t depth;
  };

  static constexpr std::size_t kNesting = 256;
  static constexpr unsigned kAll = (1u << kObjects) - 1;

  // Code points, each with the bytes that spell it.
  void Decode(const std::string& text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
      const unsigned b = s[i];
      std::size_t len;
      std::uint32_t cp;
      if (b < 0x80) {
        len = 1;
        cp = b;
      } else if ((b >> 5) == 0x6) {
        len = 2;
        cp = b & 0x1F;
      } else if ((b >> 4) == 0xE) {
        len = 3;
        cp = b & 0x0F;
      } else if ((b >> 3) == 0x1E) {
        len = 4;
        cp = b & 0x07;
      } else {
        return FailDecode();
      }
      if (i + len > n) return FailDecode();
      for (std::size_t k = 1; k < len; ++k) {
        if ((s[i + k] >> 6) != 0x2) return FailDecode();
        cp = (cp << 6) | (s[i + k] & 0x3F);
      }
      const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
      if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return FailDecode();
      m_points.push_back(cp);
      m_spelling.push_back(text.substr(i, len));
      i += len;
    }
  }
  void FailDecode() {
    m_failed = true;
    m_failColumn = m_points.size() + 1;
  }

  // All tokens up to the end, or up to a bad one (which stays last).
  void Tokenize() {
    std::size_t i = 0;
    const std::size_t n = m_points.size();
    const auto blank = [](std::uint32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    const auto bare = [](std::uint32_t c) {
      return c >= 0x80 || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ||
             std::string("_.-:/").find(static_cast<char>(c)) != std::string::npos;
    };
    for (;;) {
      while (i < n && blank(m_points[i])) ++i;
      if (i == n) {
        m_tokens.push_back({Kind::End, n + 1, {}});
        return;
      }
      const std::uint32_t c = m_points[i];
      const std::size_t column = i + 1;
      if (c == '"') {
        std::string id;
        ++i;
        for (;;) {
          if (i == n) {
            m_tokens.push_back({Kind::Bad, n + 1, {}});
            return;
          }
          if (m_points[i] == '"') break;
          if (m_points[i] == '\\') {
            ++i;
            if (i == n) {
              m_tokens.push_back({Kind::Bad, n + 1, {}});
              return;
            }
            if (m_points[i] != '"' && m_points[i] != '\\') {
              m_tokens.push_back({Kind::Bad, i + 1, {}});
              return;
            }
          }
          id += m_spelling[i++];
        }
        ++i;
        m_tokens.push_back({Kind::Id, column, id});
      } else if (bare(c)) {
        std::string id;
        while (i < n && bare(m_points[i])) id += m_spelling[i++];
        m_tokens.push_back({Kind::Id, column, id});
      } else {
        const std::string ops = "&|!()";
        const std::size_t op = c < 0x80 ? ops.find(static_cast<char>(c)) : std::string::npos;
        const Kind kinds[] = {Kind::And, Kind::Or, Kind::Not, Kind::Open, Kind::Close};
        m_tokens.push_back({op == std::string::npos ? Kind::Bad : kinds[op], column, {}});
        if (op == std::string::npos) return;
        ++i;
      }
    }
  }

  const Token& Peek() const { return m_tokens[m_next]; }
  void Fail(std::size_t column) {
    if (m_failed) return;
    m_failed = true;
    m_failColumn = column;
  }

  // expression := term ('|' term)*
  Value Expression() {
    Value v = Term();
    while (!m_failed && Peek().kind == Kind::Or) {
      ++m_next;
      const Value right = Term();
      v.values |= right.values;
      v.depth = std::max(v.depth, right.depth + 1);
      ++m_terms;
    }
    return v;
  }
  // term := factor ('&' factor)*
  Value Term() {
    Value v = Factor();
    while (!m_failed && Peek().kind == Kind::And) {
      ++m_next;
      const Value right = Factor();
      v.values &= right.values;
      v.depth = std::max(v.depth, right.depth + 1);
      ++m_terms;
    }
    return v;
  }
  // factor := '!' factor | '(' expression ')' | id
  Value Factor() {
    Value v{0, 0};
    if (m_failed) return v;
    const Token& t = Peek();
    if (t.kind == Kind::Bad) {
      Fail(t.column);
    } else if (t.kind == Kind::Not || t.kind == Kind::Open) {
      if (m_open == kNesting) {
        Fail(t.column);
        return v;
      }
      ++m_open;
      ++m_next;
      if (t.kind == Kind::Not) {
        v = Factor();
        v.values = ~v.values & kAll;
        ++m_terms;
      } else {
        v = Expression();
        if (!m_failed) {
          if (Peek().kind == Kind::Close) {
            ++m_next;
          } else {
            Fail(Peek().column);
          }
        }
      }
      --m_open;
    } else if (t.kind == Kind::Id) {
      ++m_next;
      if (m_known.insert(t.id).second) m_members.push_back(t.id);
      v = {Truth(t.id, m_seed), 1};
      ++m_terms;
    } else {
      Fail(t.column);
    }
    return v;
  }

  std::uint16_t m_seed;
  std::vector<std::uint32_t> m_points;
  std::vector<std::string> m_spelling;
  std::vector<Token> m_tokens;
  std::size_t m_next = 0;
  std::size_t m_open = 0;
  std::size_t m_terms = 0;
  std::vector<std::string> m_members;
  std::unordered_set<std::string> m_known;
  bool m_failed = false;
  std::size_t m_failColumn = 0;
};

// --- The comparison -----------------------------------------------------------

struct Objects {
  ObjectTag tags[kObjects];
  ObjectTag orphan;
  Objects() {
    for (int i = 0; i < kObjects; ++i) {
      KVR::OM::DefineClass(i + 1, -1);
      tags[i] = TAG_create_object(i + 1);
    }
    orphan = OCC_create_occurrence(0);
  }
};

[[noreturn]] void Mismatch(const std::string& text, const char* what) {
  std::fprintf(stderr, "expression mismatch: %s\ntext (%zu bytes): %.200s\n", what, text.size(), text.c_str());
  __builtin_trap();
}

void Check(const std::string& text, std::uint16_t seed) {
  static const Objects objects;
  const ExpressionFE::Parsed parsed = ExpressionFE::Parse(text.c_str());
  if (text.size() > kMaxTextBytes) {
    if (parsed.IsOk() || parsed.GetColumn() != 1) Mismatch(text, "a text past the length limit was not refused");
    return;
  }
  const Reference ref = ReferenceParser(text, seed).Run();
  if (parsed.IsOk() != ref.ok) Mismatch(text, ref.ok ? "refused a text the reference takes" : "took a bad text");
  if (!ref.ok) {
    if (parsed.GetColumn() != ref.column) Mismatch(text, "refused at another column");
    if (*parsed.GetError() == '\0') Mismatch(text, "refused without a message");
    return;
  }
  if (parsed.GetMembers().size() != ref.members.size()) Mismatch(text, "another number of members");
  for (std::size_t i = 0; i < ref.members.size(); ++i) {
    if (ref.members[i] != parsed.GetMembers()[i].utf8_str()) Mismatch(text, "another member");
  }
  if (parsed.GetTerms().size() != ref.terms) Mismatch(text, "another program length");
  if (parsed.GetStackDepth() != ref.depth) Mismatch(text, "another stack depth");
  // Answers, for texts of a size that keeps the run fast.
  if (ref.members.size() > 256) return;
  // How the expression stands among others: alone; registered under its
  // first member's id (it names itself: on a cycle); or asked through a
  // chain of wrappers.
  const unsigned standing = (seed >> 8) & 3u;
  const bool named = standing == 1;
  std::vector<std::unique_ptr<ObjectClassFE>> leaves;
  for (std::size_t m = named ? 1 : 0; m < ref.members.size(); ++m) {
    const std::string& id = ref.members[m];
    const unsigned truth = Truth(id, seed);
    KVR::SEL::ObjectClassSet classes;
    for (int i = 0; i < kObjects; ++i) {
      if ((truth >> i) & 1u) classes.insert(i + 1);
    }
    leaves.push_back(std::make_unique<ObjectClassFE>(id.c_str(), classes));
  }
  const auto freeId = [](std::string id) {
    while (KVR::SEL::FilterElement::IsFilterRegistered(id.c_str())) id += '\'';
    return id;
  };
  const std::string id = named ? ref.members[0] : freeId("expression under test");
  ExpressionFE expression(id.c_str(), parsed);
  for (int i = 0; i < kObjects; ++i) {
    const bool want = !named && ((ref.values >> i) & 1u) != 0;
    if (expression.IsObjectSupported(objects.tags[i]) != want) {
      Mismatch(text, named ? "an expression that names itself accepted an object" : "another answer");
    }
  }
  if (expression.IsObjectSupported(0) || expression.IsObjectSupported(objects.orphan)) {
    Mismatch(text, "accepted an object without a record");
  }
  if (standing < 2) return;
  // w1 = !x, w<k> = !w<k-1>, asked at w<depth>: its member is `depth` tall
  // (x is 1 tall, its members being object-class elements), so it accepts
  // nothing from kMaxChain on, and w<depth> everything with a record.
  const std::size_t depth = kMaxChain - 4 + ((seed >> 10) & 7u);
  std::vector<std::unique_ptr<ExpressionFE>> wrappers;
  std::string below = id;
  for (std::size_t k = 1; k <= depth; ++k) {
    const std::string wrapper = freeId("wrapper " + std::to_string(k));
    wrappers.push_back(
        std::make_unique<ExpressionFE>(wrapper.c_str(), ExpressionFE::Parse(("!\"" + below + "\"").c_str())));
    below = wrapper;
  }
  for (int i = 0; i < kObjects; ++i) {
    const bool value = ((ref.values >> i) & 1u) != 0;
    const bool want = depth >= kMaxChain || (depth % 2 == 1 ? !value : value);
    if (wrappers.back()->IsObjectSupported(objects.tags[i]) != want) Mismatch(text, "another answer through wrappers");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint16_t seed = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
  std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  if ((seed & 0xF000) == 0xF000 && !text.empty()) {
    const std::size_t length = kMaxTextBytes + (seed & 1u);
    std::string longer;
    while (longer.size() < length) longer += text;
    longer.resize(length);
    text = std::move(longer);
  }
  Check(text, seed);
  return 0;
}
