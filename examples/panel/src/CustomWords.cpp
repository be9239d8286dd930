#include <panel/CustomWords.h>

#include <varnok/varnok.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>

namespace panel {

using KVR::SEL::ExpressionFE;
using KVR::SEL::FilterElement;
using KVR::SEL::FilterItem;

namespace {

bool IsOperator(QChar c) {
  return c == QLatin1Char('&') || c == QLatin1Char('|') || c == QLatin1Char('!') || c == QLatin1Char('(') ||
         c == QLatin1Char(')');
}

bool IsBlank(QChar c) {
  return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// A surrogate pair counts once and a lone surrogate counts as one by itself: "a", an emoji and "b"
// are four QChars but three code points.
std::size_t CodePoints(const QString& text) {
  std::size_t count = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (!(text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate())) ++count;
  }
  return count;
}

QString Quote(const QString& text) { return QStringLiteral("\u201c%1\u201d").arg(text); }

// A word and where its stand-in lies in the text given to the parser.
struct Span {
  ResolvedWord word;
  qsizetype begin;
  qsizetype end;
};

}  // namespace

// An empty id is not bare and comes out as a pair of quotes. Any unit from 0x80 up passes as bare,
// both halves of a surrogate pair included; a"b has a quote in it and becomes "a\"b".
QString QuotedId(const QString& id) {
  bool bare = !id.isEmpty();
  for (const QChar c : id) {
    const ushort u = c.unicode();
    const bool ok = u >= 0x80 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                    u == '_' || u == '.' || u == '-' || u == ':' || u == '/';
    bare = bare && ok;
  }
  if (bare) return id;
  QString quoted = QStringLiteral("\"");
  for (const QChar c : id) {
    if (c == QLatin1Char('"') || c == QLatin1Char('\\')) quoted += QLatin1Char('\\');
    quoted += c;
  }
  return quoted + QLatin1Char('"');
}

Vocabulary Vocabulary::Current() {
  Vocabulary vocabulary;
  // The registry's order is kept as it comes, and the binary search in ResolveWord relies on it
  // being ascending.
  for (const KVR::UString& id : *FilterElement::GetRegisteredIdList())
    vocabulary.m_elements << QString::fromUtf8(id.utf8_str());
  std::vector<std::string> items;
  for (const KVR::UString& id : *FilterItem::GetRegisteredItemList()) items.emplace_back(id.utf8_str());
  for (const std::string& id : items) {
    // The leaves under the item, each once.
    std::set<QString> elements;
    // Starts with the item itself, so a child reached by two paths, or one that leads back up, is
    // walked once and the loop ends.
    std::set<std::string> seen{id};
    std::vector<std::string> walk{id};
    while (!walk.empty()) {
      const std::string at = std::move(walk.back());
      walk.pop_back();
      FilterItem* item = FilterItem::GetRegisteredItem(at.c_str());
      // An item with children contributes only what lies under them; its own filter list is not
      // read.
      if (item->HasChildren()) {
        for (const KVR::UString& child : *item->GetChildItemList()) {
          if (FilterItem::IsItemRegistered(child.utf8_str()) && seen.insert(child.utf8_str()).second)
            walk.emplace_back(child.utf8_str());
        }
      } else {
        for (const KVR::UString& element : item->GetFilterList().ToUStringSet())
          elements.insert(QString::fromUtf8(element.utf8_str()));
      }
    }
    const QString itemId = QString::fromStdString(id);
    QStringList list(elements.begin(), elements.end());
    FilterItem* item = FilterItem::GetRegisteredItem(id.c_str());
    if (!item->HasChildren()) {
      const char* text = item->GetDisplayText();
      // The list is copied here because it is moved from just below. A leaf without a display text
      // goes by its id.
      vocabulary.m_leaves.push_back({itemId, text == nullptr ? itemId : QString::fromUtf8(text), list});
    }
    vocabulary.m_itemElements.emplace(itemId, std::move(list));
  }
  return vocabulary;
}

QStringList Vocabulary::Completions() const {
  QStringList names = m_elements;
  for (const auto& [id, elements] : m_itemElements) names << id;
  for (const Leaf& leaf : m_leaves) names << leaf.text;
  names.removeDuplicates();
  // Names that differ only in case compare equal at first, so the case-sensitive comparison
  // settles their order: "Edge" comes before "edge".
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    const int order = a.compare(b, Qt::CaseInsensitive);
    return order != 0 ? order < 0 : a < b;
  });
  return names;
}

// An empty result means an unknown item or one without elements, and ResolveWord tests for it.
// Several elements are put in parentheses so that an operator beside the word applies to them all:
// !x becomes !(a | b), not !a | b.
QString Vocabulary::ItemExpression(const QString& itemId) const {
  const auto found = m_itemElements.find(itemId);
  if (found == m_itemElements.end() || found->second.isEmpty()) return QString();
  QStringList ids;
  for (const QString& element : found->second) ids << QuotedId(element);
  return ids.size() == 1 ? ids.first() : QLatin1Char('(') + ids.join(QStringLiteral(" | ")) + QLatin1Char(')');
}

// Exact element ids win over item ids, and those over leaf texts. False is returned only for an
// ambiguous leaf text; an item without elements falls through to the leaves.
bool Vocabulary::ResolveWord(ResolvedWord& word, QString& error) const {
  if (std::binary_search(m_elements.begin(), m_elements.end(), word.word)) {
    word.expression = QuotedId(word.word);
    word.how = QStringLiteral("element ") + word.word;
    return true;
  }
  if (m_itemElements.count(word.word) != 0) {
    word.expression = ItemExpression(word.word);
    word.how = QStringLiteral("item ") + word.word;
    if (!word.expression.isEmpty()) return true;
  }
  // Leaves by their text, then by its start; two leaves are refused, named.
  for (const bool whole : {true, false}) {
    // Whole texts are tried first, so "Edge" finds the leaf "Edge" even when another leaf is
    // called "Edge loop".
    std::vector<const Leaf*> found;
    for (const Leaf& leaf : m_leaves) {
      const bool match = whole ? leaf.text.compare(word.word, Qt::CaseInsensitive) == 0
                               : !word.word.isEmpty() && leaf.text.startsWith(word.word, Qt::CaseInsensitive);
      if (match) found.push_back(&leaf);
    }
    if (found.size() > 1) {
      error = QStringLiteral("%1 names %2 leaves: %3 (%4) and %5 (%6)")
                  .arg(Quote(word.word), found.size() == 2 ? QStringLiteral("two") : QString::number(found.size()),
                       Quote(found[0]->text), found[0]->id, Quote(found[1]->text), found[1]->id);
      if (found.size() > 2) error += QStringLiteral(", and more");
      error += QStringLiteral("; type more of it, or an id");
      return false;
    }
    if (found.size() == 1) {
      word.expression = ItemExpression(found.front()->id);
      word.how = QStringLiteral("leaf %1 (%2)").arg(Quote(found.front()->text), found.front()->id);
      if (!word.expression.isEmpty()) return true;
    }
  }
  // An unknown word is no error: it stays in the expression as an id, and Resolve reports it by
  // the word "nothing".
  word.expression = QuotedId(word.word);
  word.how = QStringLiteral("nothing");
  return true;
}

CustomText Vocabulary::Resolve(const QString& text) const {
  CustomText out;
  // The text given to the parser: each unquoted word replaced by a bare id of
  // as many characters, so that the parser's columns are the user's.
  QString skeleton;
  std::vector<Span> spans;
  // Columns start at 1 and count code points, while the spans hold QChar positions in the
  // skeleton.
  std::size_t column = 1;
  const qsizetype n = text.size();
  qsizetype i = 0;
  while (i < n) {
    const QChar c = text[i];
    if (IsOperator(c) || IsBlank(c)) {
      skeleton += c;
      ++i;
      ++column;
      continue;
    }
    if (c == QLatin1Char('"')) {
      const qsizetype begin = skeleton.size();
      const std::size_t start = column;
      QString content;
      bool closed = false;
      skeleton += c;
      ++i;
      ++column;
      while (i < n && !closed) {
        // Tested before the closing quote, so that an escaped quote does not end the string. A
        // backslash before any other character stands for itself.
        if (text[i] == QLatin1Char('\\') && i + 1 < n &&
            (text[i + 1] == QLatin1Char('"') || text[i + 1] == QLatin1Char('\\'))) {
          content += text[i + 1];
          skeleton += text.mid(i, 2);
          i += 2;
          column += 2;
          continue;
        }
        const int length = text[i].isHighSurrogate() && i + 1 < n ? 2 : 1;
        const QString piece = text.mid(i, length);
        skeleton += piece;
        i += length;
        ++column;
        if (piece == QLatin1String("\"")) {
          closed = true;
        } else {
          content += piece;
        }
      }
      // An unclosed quote gets no span; its text stays in the skeleton for the parser to judge.
      // The span covers both quotes, while the word is the unescaped content, looked up like an
      // unquoted one.
      if (closed) spans.push_back({{content, start, {}, {}}, begin, skeleton.size()});
      continue;
    }
    // Blanks do not end a word, so a leaf text of several words needs no quotes: in "sharp edge &
    // x" the first word is "sharp edge". The blank before the & is trimmed off and copied to the
    // skeleton as it is.
    qsizetype end = i;
    while (end < n && !IsOperator(text[end]) && text[end] != QLatin1Char('"')) ++end;
    qsizetype wordEnd = end;
    while (wordEnd > i && IsBlank(text[wordEnd - 1])) --wordEnd;
    const QString word = text.mid(i, wordEnd - i);
    const std::size_t points = CodePoints(word);
    const qsizetype begin = skeleton.size();
    skeleton += QString(static_cast<qsizetype>(points), QLatin1Char('a'));
    spans.push_back({{word, column, {}, {}}, begin, skeleton.size()});
    skeleton += text.mid(wordEnd, end - wordEnd);
    column += CodePoints(text.mid(i, end - i));
    i = end;
  }
  const QByteArray utf8 = skeleton.toUtf8();
  const ExpressionFE::Parsed parsed = ExpressionFE::Parse(utf8.constData());
  if (!parsed.IsOk()) {
    out.column = parsed.GetColumn();
    out.error = QString::fromUtf8(parsed.GetError());
    return out;
  }
  for (Span& span : spans) {
    QString error;
    if (!ResolveWord(span.word, error)) {
      out.column = span.word.column;
      out.error = error;
      return out;
    }
    // Must match the text ResolveWord sets for an unknown word. The other outcomes begin with
    // "element ", "item " or "leaf ", so none can be taken for it.
    if (span.word.how == QLatin1String("nothing")) out.unknown << span.word.word;
  }
  out.expression = skeleton;
  // Replaced from last to first, as a replacement may change the length. In "ab & cd" the spans
  // are 0 to 2 and 5 to 7; putting five characters in the first place would move the second by
  // three.
  for (auto span = spans.rbegin(); span != spans.rend(); ++span)
    out.expression.replace(span->begin, span->end - span->begin, span->word.expression);
  for (Span& span : spans) out.words.push_back(std::move(span.word));
  out.ok = true;
  return out;
}

}  // namespace panel
