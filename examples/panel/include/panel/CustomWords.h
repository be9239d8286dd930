// The custom filter box's words: what a user types (the texts the tree
// shows, item ids, element ids, with & | ! and parentheses) made into an
// expression of element ids for ExpressionFE.
#ifndef VARNOK_PANEL_CUSTOMWORDS_H
#define VARNOK_PANEL_CUSTOMWORDS_H

#include <QString>
#include <QStringList>

#include <cstddef>
#include <map>
#include <vector>

namespace panel {

// What one word of the text stood for.
struct ResolvedWord {
  QString word;        // as typed (a quoted word without its quotes)
  std::size_t column;  // where it starts, in characters from 1
  QString expression;  // in element ids: "PlanarFace", "(LinearEdge | CircularEdge)"
  QString how;         // "element PlanarFace", "item edges", "leaf “Planar faces” (planar)", "nothing"
};

// A text read by Vocabulary::Resolve.
struct CustomText {
  bool ok = false;         // the text can be made into a leaf
  QString expression;      // the whole text in element ids, for ExpressionFE::Parse
  std::size_t column = 0;  // not ok: where the error is, in characters from 1
  QString error;           // not ok: what is wrong there
  std::vector<ResolvedWord> words;
  QStringList unknown;  // words that name nothing: they accept nothing (yet)
};

// The names a user may type, as the registries stand when it is made: every
// registered element id, every registered item id, and the display texts of
// the leaves (items without children).
//
// A word is the text between operators, blanks at either end dropped (so a
// leaf text may hold blanks: `Planar faces & !Bodies`), or a quoted word
// ("Whole parts (solids)", with \" and \\) for one holding operators. It is
// looked up in this order, the first that answers wins:
//   1. an element id, exactly: that element;
//   2. an item id, exactly: the elements of the leaves under it (a leaf's own);
//   3. a leaf text, any case: that leaf's elements; a text that two leaves
//      show is refused with both named;
//   4. the start of leaf texts, any case ("planar" for "Planar faces"): the
//      one leaf so named; several are refused with two of them named;
//   5. otherwise the word is kept as an element id that nothing is
//      registered as yet: it accepts nothing, and CustomText says so.
// The operators and their order are ExpressionFE's; a text that does not
// parse is refused with the column of the error, counted in the text as
// typed.
class Vocabulary {
 public:
  // Reads the registries now.
  static Vocabulary Current();

  CustomText Resolve(const QString& text) const;
  // Every name the box completes: leaf texts, item ids, element ids, each
  // once, sorted without case.
  QStringList Completions() const;

 private:
  struct Leaf {
    QString id;
    QString text;
    QStringList elements;
  };
  bool ResolveWord(ResolvedWord& word, QString& error) const;
  QString ItemExpression(const QString& itemId) const;

  QStringList m_elements;                         // ascending
  std::map<QString, QStringList> m_itemElements;  // item id -> the elements of the leaves under it
  std::vector<Leaf> m_leaves;
};

// An element id as ExpressionFE reads it: bare when it can be, quoted with
// \" and \\ otherwise.
QString QuotedId(const QString& id);

}  // namespace panel

#endif  // VARNOK_PANEL_CUSTOMWORDS_H
