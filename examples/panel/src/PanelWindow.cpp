/*
 * Builds a Qt window that shows the library's registered filter items as a tree of switches beside
 * a table telling, for the model's objects, the verdict of the current pick view and why. Library
 * changes arrive in OnChange, which updates the counts, logs a line and starts a zero-interval
 * timer; RefreshObjects then asks the pick view again. Presets and custom leaves write to the
 * library's registry and enabled list, not to the widgets. The tree stacks three models and the
 * table two, so an index must be mapped between layers. ShowPlayed must run before SelectPicked,
 * SelectTags and ObjectName can find a row.
 */
#include <panel/PanelWindow.h>

#include <QAbstractProxyModel>
#include <QApplication>
#include <QBrush>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QCompleter>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStringListModel>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <list>
#include <set>
#include <unordered_map>

#include <panel/CustomWords.h>

namespace panel {

using KVR::SEL::Change;
using KVR::SEL::ChangeListener;
using KVR::SEL::ExpressionFE;
using KVR::SEL::FilterElement;
using KVR::SEL::FilterItem;
using KVR::SEL::PickCheck;
using KVR::SEL::PickView;

// The names come from one of three places: a model that takes no declarations names its own
// objects, otherwise the scenario names them by position, and where that cannot work the tag
// itself is the name, such as "#57".
std::vector<ModelObject> ObjectsOf(const demo::Scenario& scenario, const demo::Model& model) {
  const std::vector<ObjectTag>& tags = model.Objects();
  const bool fixed = !model.TakesDeclarations();
  // The scenario's names go by position, so they are used only when their number is that of the
  // tags. With 3 names for 4 tags the pairing would be doubtful and the last one missing, so all
  // four are shown by tag.
  const bool named = fixed || scenario.ObjectCount() == tags.size();
  std::vector<ModelObject> objects;
  objects.reserve(tags.size());
  for (std::size_t i = 0; i < tags.size(); ++i) {
    const ObjectTag tag = tags[i];
    objects.push_back({!named  ? "#" + std::to_string(tag)
                       : fixed ? model.ObjectName(tag)
                               : std::string(scenario.ObjectName(i)),
                       tag});
  }
  return objects;
}

namespace {

using varnok::qt::FilterItemModel;

// The count of a row, as CountDelegate draws it right of the text.
constexpr int kCountRole = Qt::UserRole + 100;

// The panel tree as drawn: the style's warning icon on a row in conflict;
// the count of objects each switch lets through, greyed at 0; an inner
// item whose own id is off in italics (its leaves pick as they are ticked:
// the tooltip says so); a ticked leaf with nothing to pick in this model
// marked "(nothing to pick here)"; and a tooltip in the user's words.
class TreeMarks : public QIdentityProxyModel {
 public:
  // Only a reference to the counts is kept, so they must exist whenever a view asks for data().
  TreeMarks(ItemCounts& counts, QObject* parent) : QIdentityProxyModel(parent), m_counts(counts) {}

  // A role without a case of its own, the check state among them, goes through to the source model
  // unchanged. The roles handled here may ask the index for other roles, which come back into this
  // function and end in the default branch.
  QVariant data(const QModelIndex& index, int role) const override {
    switch (role) {
      case Qt::DecorationRole:
        if (index.data(FilterItemModel::ConflictRole).toString().isEmpty()) return QVariant();
        return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
      case Qt::DisplayRole: {
        // Read through the base class: index.data() with the display role would come back to this
        // same case without end.
        const QString text = QIdentityProxyModel::data(index, role).toString();
        if (TickedForNothing(index)) return text + QStringLiteral("  (nothing to pick here)");
        return text;
      }
      case Qt::FontRole:
        if (OwnOff(index)) {
          QFont font;
          font.setItalic(true);
          return font;
        }
        return QVariant();
      case Qt::ForegroundRole:
        if (CountOf(index).objects == 0) return QBrush(QColor(0x90, 0x90, 0x90));
        return QVariant();
      case kCountRole: {
        const ItemCounts::Count count = CountOf(index);
        // A count made object by object carries a star, as in "12 *"; the tooltip's last lines
        // explain it.
        return QString::number(count.objects) + (count.perObject ? QStringLiteral(" *") : QString());
      }
      case Qt::ToolTipRole:
        return ToolTip(index);
      default:
        return QIdentityProxyModel::data(index, role);
    }
  }

 private:
  // Both parts are needed: a leaf that is off has nothing below it that could still pick, so it
  // gets no italics.
  static bool OwnOff(const QModelIndex& index) {
    return !index.data(FilterItemModel::ItemEnabledRole).toBool() && index.model()->hasChildren(index);
  }
  // A row without a check state gives 0 here, which is Qt::Unchecked, so it is not marked.
  bool TickedForNothing(const QModelIndex& index) const {
    return !index.model()->hasChildren(index) && index.data(Qt::CheckStateRole).toInt() == Qt::Checked &&
           CountOf(index).objects == 0;
  }
  // The lookup goes by item id and not by row, so rows that show the same item show the same
  // count. The function can be const because the counts are reached through a reference, which the
  // proxy's constness does not cover.
  ItemCounts::Count CountOf(const QModelIndex& index) const {
    return m_counts.Of(index.data(FilterItemModel::ItemIdRole).toString().toStdString());
  }
  QString ToolTip(const QModelIndex& index) const {
    // The base class's text, so that the "(nothing to pick here)" mark does not end up inside the
    // sentences below.
    const QString text = QIdentityProxyModel::data(index, Qt::DisplayRole).toString();
    const QString id = index.data(FilterItemModel::ItemIdRole).toString();
    const ItemCounts::Count count = CountOf(index);
    const QString objects =
        count.objects == 1 ? QStringLiteral("1 object") : QStringLiteral("%1 objects").arg(count.objects);
    QStringList lines;
    if (index.model()->hasChildren(index)) {
      // Both texts go in with one arg() call: with two calls, a "%2" inside an item's own text
      // would be taken for a place to fill.
      lines << QStringLiteral("Selects everything under %1: %2 of this model.").arg(text, objects);
      if (OwnOff(index))
        lines << QStringLiteral("Its own switch is off; the leaves under it still pick as they are ticked.");
    } else {
      QStringList elements;
      // The registry is asked before the item is fetched, as the row's id need not be registered
      // at this moment; the list then stays empty and the line below says "no element". The byte
      // array is declared in the condition so that constData() stays valid for the whole block.
      if (const QByteArray utf8 = id.toUtf8(); FilterItem::IsItemRegistered(utf8.constData())) {
        const FilterItem* item = FilterItem::GetRegisteredItem(utf8.constData());
        for (const KVR::UString& element : item->GetFilterList().ToUStringSet())
          elements << QString::fromUtf8(element.utf8_str());
      }
      lines << QStringLiteral("Selects %1: %2 of this model.").arg(text, objects);
      if (count.objects == 0) lines << QStringLiteral("This model has nothing of that kind.");
      lines << QStringLiteral("Switch %1, through %2.")
                   .arg(id, elements.isEmpty() ? QStringLiteral("no element") : elements.join(QStringLiteral(", ")));
    }
    if (count.perObject)
      lines << QStringLiteral("* counted object by object: a host's own element decides, not the class alone.");
    const QString conflicts = index.data(FilterItemModel::ConflictRole).toString();
    if (!conflicts.isEmpty()) lines << conflicts;
    return lines.join(QLatin1Char('\n'));
  }

  ItemCounts& m_counts;
};

// Keeps the rows whose text or id holds the search text (any case), and the
// parents of those rows.
class TreeSearch : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;
  // Blanks at the ends are dropped, so a box holding nothing but blanks shows the whole tree.
  void setText(const QString& text) {
    m_text = text.trimmed();
    invalidateFilter();
  }

 protected:
  // Judges this one row. Its parents stay in sight because the window turns recursive filtering
  // on; without that, a hit below a parent that does not match would vanish with the parent.
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    if (m_text.isEmpty()) return true;
    const QModelIndex index = sourceModel()->index(row, 0, parent);
    // The text is asked of the source model, which is TreeMarks in this window, so its marks can
    // be searched as well: "nothing to pick" finds the ticked leaves that have no object.
    return index.data(FilterItemModel::ItemIdRole).toString().contains(m_text, Qt::CaseInsensitive) ||
           sourceModel()->data(index, Qt::DisplayRole).toString().contains(m_text, Qt::CaseInsensitive);
  }

 private:
  QString m_text;
};

// Draws the row's count right-aligned over the row.
class CountDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    const QString count = index.data(kCountRole).toString();
    // A model that does not answer the count role gives an empty string, and the row is then drawn
    // like any other.
    if (count.isEmpty()) return;
    // The same painter goes on to draw other rows, so the pen set here must be put back.
    painter->save();
    painter->setPen(option.state & QStyle::State_Selected ? option.palette.highlightedText().color()
                                                          : option.palette.placeholderText().color());
    painter->drawText(option.rect.adjusted(0, 0, -8, 0), Qt::AlignRight | Qt::AlignVCenter, count);
    painter->restore();
  }
  // Widens the row so that the count need not lie over the text: of the 24 pixels added, 8 are the
  // right margin that paint() leaves and 16 part the text from the count. A count 30 pixels wide
  // adds 54.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.rwidth() += option.fontMetrics.horizontalAdvance(index.data(kCountRole).toString()) + 24;
    return size;
  }
};

// A blank is not among these characters, so a name of several words, such as Planar faces, is
// completed as one word. WordCompleter also uses this test to tell which names need quotes.
bool EndsWord(QChar c) {
  return c == QLatin1Char('&') || c == QLatin1Char('|') || c == QLatin1Char('!') || c == QLatin1Char('(') ||
         c == QLatin1Char(')') || c == QLatin1Char('"');
}

// The start of the word being typed at the end of `text`: past the last
// operator or quote, and the blanks after it.
int WordStart(const QString& text) {
  // In "a & Pla" the walk back from 7 stops at 3, just past the "&", and skipping the blank gives
  // 4, the "P". If only blanks follow the operator, the result is the size of the text and the
  // word is empty.
  int start = static_cast<int>(text.size());
  while (start > 0 && !EndsWord(text[start - 1])) --start;
  while (start < text.size() && text[start].isSpace()) ++start;
  return start;
}

// Completes the word being typed at the end of the custom filter box.
class WordCompleter : public QCompleter {
 public:
  using QCompleter::QCompleter;
  // A path of one part, the last word: for "a & Pla" the completer looks for "Pla" and not for the
  // whole text.
  QStringList splitPath(const QString& path) const override { return {path.mid(WordStart(path))}; }
  // QLineEdit takes the string returned here as its whole new text, so what stands before the word
  // has to be put back in front of it: "a & Pla" with Planar faces chosen becomes "a & Planar
  // faces".
  QString pathFromIndex(const QModelIndex& index) const override {
    const auto* edit = qobject_cast<QLineEdit*>(widget());
    const QString text = edit == nullptr ? QString() : edit->text();
    QString word = index.data().toString();
    // A name holding an operator, a parenthesis, a quote or a backslash would be read as something
    // else if it stood bare, so it goes in as QuotedId writes it.
    const bool plain = std::none_of(word.begin(), word.end(), EndsWord) && !word.contains(QLatin1Char('\\'));
    int start = WordStart(text);
    if (!plain) {
      word = QuotedId(word);
      // A quote ends a word, so start lies just past an opening one. In a & "Pl it is 5, and
      // stepping back to 4 replaces the typed quote instead of doubling it.
      if (start > 0 && text[start - 1] == QLatin1Char('"')) --start;  // the quote the user opened
    }
    return text.left(start) + word;
  }
};

// A line of the library's is for the user when it is a validation report
// line or the duplicate-registration message; the rest (the annotation's
// marker, assertions) is for developers.
bool UserFacing(const QString& text) {
  // The text is tested here without the "ui: " that the caller puts in front afterwards;
  // StatusWords and Note look for the same words with that prefix. A change to these words has to
  // be made in all three.
  return text.startsWith(QLatin1String("Error = Validate")) || text.startsWith(QLatin1String("Success = Validate")) ||
         text.contains(QLatin1String("is already registered"));
}

// The layout makes the box the parent of the content. The box itself has no parent yet, so the
// caller must put it into a splitter or a layout that takes it over.
QWidget* Titled(const QString& title, QWidget* content) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(4, 4, 4, 4);
  auto* label = new QLabel(title);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  layout->addWidget(label);
  layout->addWidget(content);
  return box;
}

// The scenario's name for the class comes first, then the model's, then the bare class number. A
// dash means that the tag has no object record to read a class from.
QString ClassName(const demo::Scenario& scenario, const demo::Model& model, ObjectTag tag) {
  const auto* record = static_cast<const KVR::OM::ObjectRecord*>(TAG_ask_pointer_of_tag(tag));
  if (record == nullptr) return QStringLiteral("-");
  if (const auto name = scenario.classNames.find(record->objectClass); name != scenario.classNames.end())
    return QString::fromStdString(name->second);
  const std::string name = model.ClassName(record->objectClass);
  return name.empty() ? QString::number(record->objectClass) : QString::fromStdString(name);
}

// The switch has no default, so a compiler can warn when a new verdict is not handled. NoObject
// leaves by break and takes the red at the end.
QColor VerdictColor(PickCheck::Verdict verdict) {
  switch (verdict) {
    case PickCheck::Verdict::Accepted:
      return QColor(0xd8, 0xf0, 0xd8);
    case PickCheck::Verdict::NoEnabledItem:
      return QColor(0xfc, 0xec, 0xc8);
    case PickCheck::Verdict::NoElement:
      return QColor(0xee, 0xee, 0xee);
    case PickCheck::Verdict::NoObject:
      break;
  }
  return QColor(0xf6, 0xd6, 0xd6);
}

// Which fields of the answer are read depends on the verdict: both ids when it is accepted, the
// element id alone when no item is on, and the tested tag in the other cases.
QString WhyText(const PickView::Answer& answer, ObjectTag tag, const demo::Scenario& scenario,
                const demo::Model& model) {
  switch (answer.verdict) {
    case PickCheck::Verdict::Accepted:
      return QStringLiteral("%1 / %2").arg(QString::fromUtf8(answer.itemId), QString::fromUtf8(answer.elementId));
    case PickCheck::Verdict::NoEnabledItem:
      return QStringLiteral("%1: no item that stands for it is on").arg(QString::fromUtf8(answer.elementId));
    case PickCheck::Verdict::NoElement:
      return QStringLiteral("no element takes class %1").arg(ClassName(scenario, model, answer.testedTag));
    case PickCheck::Verdict::NoObject:
      break;
  }
  // As the demo's pick lines say it.
  if (tag == 0) return QStringLiteral("no tag");
  // The tag is not 0 here. An occurrence whose tested tag is 0 had no prototype to be tested in
  // its place, which is told apart from a tag that simply has no record.
  return OCC_is_occurrence(tag) && answer.testedTag == 0 ? QStringLiteral("an occurrence without prototype")
                                                         : QStringLiteral("no object record");
}

constexpr char kCustomId[] = "custom";
constexpr char kCustomText[] = "Custom";

// The index in `text` of the character at `column` (code points from 1);
// the text's size for a column past its end.
int Utf16Index(const QString& text, std::size_t column) {
  // The parser counts code points and Qt counts UTF-16 units. In "ab&" column 3 is index 2; with a
  // surrogate pair at the front, column 2 is index 2 and not 1.
  int at = 0;
  for (std::size_t c = 1; c < column && at < text.size(); ++c) at += text[at].isHighSurrogate() ? 2 : 1;
  // A lone high surrogate at the very end would step one past the size, so the result is held back
  // to it.
  return std::min(at, static_cast<int>(text.size()));
}

// `text` as rich text with the character at `at` marked (a marked blank past
// the end).
QString MarkedText(const QString& text, int at) {
  // A surrogate pair is marked as a whole, since cutting it in two would show two broken
  // characters.
  const int length = at < text.size() && text[at].isHighSurrogate() ? 2 : 1;
  const QString marked = at < text.size() ? text.mid(at, length).toHtmlEscaped() : QStringLiteral("&nbsp;");
  // The three pieces are escaped one by one before the tags go round them: "&" is an operator in
  // these texts and would otherwise start an entity in rich text.
  return QStringLiteral("<code>%1<span style=\"background-color:#f6b0b0\">%2</span>%3</code>")
      .arg(text.left(at).toHtmlEscaped(), marked, text.mid(at + length).toHtmlEscaped());
}

// The N of an id custom.N (N from 1, without leading zeros), or 0.
int CustomNumber(const QString& id) {
  // "custom.7" gives 7, while "custom.", "custom.0" and "custom.07" give 0. As 0 is not a valid
  // number of a leaf, it can stand for "not such an id".
  const QString prefix = QStringLiteral("custom.");
  if (!id.startsWith(prefix) || id.size() == prefix.size() || id[prefix.size()] == QLatin1Char('0')) return 0;
  bool ok = false;
  const int number = id.mid(prefix.size()).toInt(&ok);
  // Writing the number back and comparing refuses spellings that toInt() accepts but that are not
  // the plain form, such as "+7". A number too large for an int clears ok and also gives 0.
  return ok && number > 0 && QString::number(number) == id.mid(prefix.size()) ? number : 0;
}

// Both registries have to be free, because AddCustomLeaf registers an element and an item under
// the same id.
bool IdTaken(const QByteArray& id) {
  return FilterItem::IsItemRegistered(id.constData()) || FilterElement::IsFilterRegistered(id.constData());
}

// What an expression finds wrong with its members, one line each.
QStringList ProblemLines(const ExpressionFE& expression) {
  QStringList lines;
  const QString id = QString::fromUtf8(expression.GetFilterId());
  // An expression without problems gives an empty list, so the caller then notes nothing.
  for (const ExpressionFE::Problem& problem : expression.Validate()) {
    QString line = QStringLiteral("expression %1: member \"%2\"").arg(id, QString::fromUtf8(problem.member.utf8_str()));
    switch (problem.kind) {
      case ExpressionFE::Problem::Kind::NotRegistered:
        line += QStringLiteral(" names no registered element");
        break;
      case ExpressionFE::Problem::Kind::Cycle:
        line += QStringLiteral(" is on a cycle of expressions");
        break;
      case ExpressionFE::Problem::Kind::TooDeep:
        line += QStringLiteral(" nests expressions %1 or more deep").arg(ExpressionFE::kMaxChain);
        break;
    }
    lines << line + QStringLiteral("; it accepts nothing");
  }
  return lines;
}

// The order in which verdictLine counts and prints the verdicts. A verdict left out here would not
// be counted at all, and the array of counts there must have as many places as this one.
constexpr std::array<PickCheck::Verdict, 4> kVerdictOrder = {
    PickCheck::Verdict::Accepted, PickCheck::Verdict::NoEnabledItem, PickCheck::Verdict::NoElement,
    PickCheck::Verdict::NoObject};

}  // namespace

// Gives "#12" when the object itself was tested, "#12>#7" when tag 7 was tested in its place, and
// "#12>0" when there was nothing to test.
QString TagText(ObjectTag tag, ObjectTag testedTag) {
  QString text = QStringLiteral("#%1").arg(tag);
  if (testedTag != tag) text += testedTag == 0 ? QStringLiteral(">0") : QStringLiteral(">#%1").arg(testedTag);
  return text;
}

ObjectTableModel::ObjectTableModel(const demo::Scenario& scenario, const demo::Model& model, QObject* parent)
    : QAbstractTableModel(parent), m_scenario(scenario), m_model(model) {}

// Replaces all rows. Use refresh() when only the verdicts may have changed, as a reset makes the
// views drop their selection.
void ObjectTableModel::setObjects(std::vector<ModelObject> objects) {
  beginResetModel();
  m_objects = std::move(objects);
  // The answers must have the new size before the reset ends: the views may ask for data() at
  // once, and data() reads both lists with the same row.
  m_answers.assign(m_objects.size(), PickView::Answer{});
  endResetModel();
  refresh();
}

// Asks the current pick view about all objects in one batch. The answers are written straight into
// m_answers, one for each tag in the same order, so that list must already be as long as
// m_objects, which setObjects sees to. The rows stay the same, so a view keeps its selection.
void ObjectTableModel::refresh() {
  // An empty table has no first or last cell, so there would be no valid range to announce below.
  if (m_objects.empty()) return;
  std::vector<ObjectTag> tags;
  tags.reserve(m_objects.size());
  for (const ModelObject& object : m_objects) tags.push_back(object.tag);
  m_view = PickView::Current();
  m_view->CheckBatch(tags.data(), tags.size(), m_answers.data());
  emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

// Counts all objects, also those that the filter box hides. Verdicts that do not occur are printed
// with a 0, so the line keeps its four parts in the same order.
QString ObjectTableModel::verdictLine() const {
  std::array<std::size_t, 4> counts{};
  for (const PickView::Answer& answer : m_answers) {
    for (std::size_t v = 0; v < kVerdictOrder.size(); ++v) counts[v] += kVerdictOrder[v] == answer.verdict ? 1 : 0;
  }
  QStringList parts;
  for (std::size_t v = 0; v < kVerdictOrder.size(); ++v)
    parts << QStringLiteral("%1 %2").arg(QString::fromUtf8(PickCheck::VerdictName(kVerdictOrder[v]))).arg(counts[v]);
  return parts.join(QStringLiteral(", "));
}

// A cell has no children: a valid parent must give 0, or a view or proxy could take the table for
// a tree.
int ObjectTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_objects.size());
}

// This number has to agree with kHeaders, with the limit tested in headerData and with the columns
// that data() tells apart.
int ObjectTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 5; }

QVariant ObjectTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return QVariant();
  const auto row = static_cast<std::size_t>(index.row());
  const ModelObject& object = m_objects[row];
  const PickView::Answer& answer = m_answers[row];
  // The colour does not depend on the column, so the whole row is tinted by its verdict.
  if (role == Qt::BackgroundRole) return QBrush(VerdictColor(answer.verdict));
  if (role != Qt::DisplayRole) return QVariant();
  switch (index.column()) {
    case 0:
      return QString::fromStdString(object.name);
    case 1:
      return TagText(object.tag, answer.testedTag);
    case 2:
      // This is the class of the tag that was tested: in a row that shows "#12>#7" it is the class
      // of 7.
      return ClassName(m_scenario, m_model, answer.testedTag);
    case 3:
      return QString::fromUtf8(PickCheck::VerdictName(answer.verdict));
    default:
      return WhyText(answer, object.tag, m_scenario, m_model);
  }
}

QVariant ObjectTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
  static const char* const kHeaders[] = {"Object", "Tag", "Class", "Verdict", "Through item / element, or why not"};
  return section >= 0 && section < 5 ? tr(kHeaders[section]) : QVariant();
}

void ObjectFilter::setText(const QString& text) {
  m_text = text.trimmed();
  invalidateFilter();
}

// Looks at the name, class and verdict, not at the tag or the reason. The verdicts follow the
// switches, and the proxy judges its rows again when the table announces new data, so flipping a
// switch can bring rows in or take them out while a text is set.
bool ObjectFilter::filterAcceptsRow(int row, const QModelIndex& parent) const {
  if (m_text.isEmpty()) return true;
  for (const int column : {0, 2, 3}) {
    if (sourceModel()->index(row, column, parent).data().toString().contains(m_text, Qt::CaseInsensitive)) return true;
  }
  return false;
}

namespace {

// The status line's words for a user line: the library's validation lines
// without their function names.
QString StatusWords(const QString& line) {
  static const QString kError = QStringLiteral("ui: Error = Validate");
  static const QString kSuccess = QStringLiteral("ui: Success = Validate");
  if (line.startsWith(kError)) {
    // The search starts past the prefix, since "ui:" has a colon of its own. What follows the next
    // colon is the message; if there is none, -1 + 1 keeps the whole line.
    const qsizetype colon = line.indexOf(QLatin1Char(':'), kError.size());
    return QStringLiteral("Conflict: ") + line.mid(colon + 1).trimmed() + QStringLiteral(" (Details tell more)");
  }
  if (line.startsWith(kSuccess)) return QStringLiteral("The switches are consistent.");
  if (line.startsWith(QLatin1String("ui: "))) return line.mid(4);
  return line;
}

QToolButton* ToolButton(const QString& text, const char* name, const QString& tip) {
  auto* button = new QToolButton;
  button->setText(text);
  button->setObjectName(QString::fromLatin1(name));
  button->setToolTip(tip);
  button->setAutoRaise(false);
  return button;
}

// An id listed twice goes in once, and the order of the list is lost.
KVR::SEL::UStringSet ToSet(const QStringList& ids) {
  KVR::SEL::UStringSet set;
  for (const QString& id : ids) set.insert(KVR::UString(id.toUtf8().constData()));
  return set;
}

}  // namespace

// Members are initialised in the order the class declares them, whatever the order written here,
// so m_model has to be declared before m_ui, which is built on it. The library's UI is replaced
// already in this list, and the one it had is kept for the destructor.
PanelWindow::PanelWindow(const demo::Scenario& scenario, const demo::Model& model, const QString& title)
    : m_scenario(scenario),
      m_modelOfObjects(model),
      m_model(new varnok::qt::FilterItemModel(this)),
      m_ui(*m_model),
      m_previousUi(KVR::System::SetILibRzui(&m_ui)),
      m_marks(new TreeMarks(m_counts, this)),
      m_search(new TreeSearch(this)),
      m_tree(new QTreeView),
      m_treeSearch(new QLineEdit),
      m_objectModel(new ObjectTableModel(scenario, model, this)),
      m_objectFilter(new ObjectFilter(this)),
      m_table(new QTableView),
      m_verdicts(new QLabel),
      m_filterBox(new QLineEdit),
      m_status(new QLabel),
      m_detailsButton(ToolButton(tr("Details"), "detailsButton", tr("Show or hide the whole log"))),
      m_logPane(new QWidget),
      m_diagnostics(new QPlainTextEdit),
      m_details(new QCheckBox(tr("Developer lines"))),
      m_presets(new QComboBox),
      m_presetName(new QLineEdit),
      m_customText(new QLineEdit),
      m_customName(new QLineEdit),
      m_completer(new WordCompleter(this)),
      m_completions(new QStringListModel(this)),
      m_customMarker(new QLabel),
      m_customError(new QLabel),
      m_customResolved(new QLabel),
      m_addCustom(new QPushButton(tr("Add"))),
      m_removeCustom(new QPushButton(tr("Remove"))),
      m_refreshTimer(new QTimer(this)),
      m_panes(new QSplitter(Qt::Horizontal)) {
  m_refreshTimer->setSingleShot(true);
  m_refreshTimer->setInterval(0);
  connect(m_refreshTimer, &QTimer::timeout, this, &PanelWindow::RefreshObjects);
  setWindowTitle(title);
  m_previousHandler = KVR::System::SetAssertionHandler([this](const char* file, int /*line*/, const char* message) {
    QString source = QString::fromUtf8(file == nullptr ? "" : file);
    // Leaves the file's name without its path: "a/b/c.cpp" becomes "c.cpp". Without a slash, -1 +
    // 1 is 0 and the text stays whole.
    source = source.mid(source.lastIndexOf('/') + 1);
    Note(QStringLiteral("assert: %1 (%2)").arg(QString::fromUtf8(message == nullptr ? "" : message), source), false);
  });
  connect(m_model, &FilterItemModel::libraryText, this,
          [this](const QString& text) { Note(QStringLiteral("ui: ") + text, UserFacing(text)); });
  connect(m_model, &FilterItemModel::switched, this, [this](const QStringList& ids, bool on) {
    Note(QStringLiteral("%1 by a click: %2").arg(on ? "on" : "off", ids.join(' ')));
  });

  // The tree: the library's model in the scenario's panel order (as the
  // demo's and varnok-step's panel lines list it; items the scenario did not
  // make after those, by their text), the marks and counts, the search.
  m_model->setItemOrder([order = demo::PanelOrder(scenario)](const FilterItem& a, const FilterItem& b) {
    // The places were taken once, when the window was made, and are held by the lambda. An item
    // whose id was not in them then counts as one without a place, however early it is made later
    // on.
    const auto placeA = order.find(a.GetItemId());
    const auto placeB = order.find(b.GetItemId());
    if (placeA != order.end() || placeB != order.end()) {
      // Just one of the two has a place here: a comes first exactly when b is the one without.
      // Answering the same for both orders would break the strict ordering a sort relies on.
      if (placeA == order.end() || placeB == order.end()) return placeB == order.end();
      return placeA->second < placeB->second;
    }
    // An item without a display text is sorted by its id.
    const QString textA = QString::fromUtf8(a.GetDisplayText() == nullptr ? a.GetItemId() : a.GetDisplayText());
    const QString textB = QString::fromUtf8(b.GetDisplayText() == nullptr ? b.GetItemId() : b.GetDisplayText());
    return textA.compare(textB, Qt::CaseInsensitive) < 0;
  });
  m_marks->setSourceModel(m_model);
  m_search->setSourceModel(m_marks);
  m_search->setRecursiveFilteringEnabled(true);
  m_tree->setModel(m_search);
  m_tree->setItemDelegate(new CountDelegate(m_tree));
  m_tree->setHeaderHidden(true);
  m_tree->setObjectName(QStringLiteral("panel"));
  m_treeSearch->setObjectName(QStringLiteral("treeSearch"));
  m_treeSearch->setPlaceholderText(tr("Search the switches (Ctrl+F)"));
  m_treeSearch->setClearButtonEnabled(true);
  connect(m_treeSearch, &QLineEdit::textChanged, this, [this](const QString& text) {
    // The cast relies on the constructor having made m_search as a TreeSearch; setText is not part
    // of the Qt proxy class.
    static_cast<TreeSearch*>(m_search)->setText(text);
    // A hit may lie under a closed parent, so the tree is opened again after each change of the
    // search text.
    m_tree->expandAll();
  });
  auto* find = new QShortcut(QKeySequence::Find, this);
  connect(find, &QShortcut::activated, this, [this] {
    m_treeSearch->setFocus(Qt::ShortcutFocusReason);
    m_treeSearch->selectAll();
  });

  // Presets.
  QToolButton* all = ToolButton(tr("All"), "presetAll", tr("Every leaf on; the groups' own switches as they are"));
  QToolButton* none = ToolButton(tr("None"), "presetNone", tr("Every leaf off: nothing is picked"));
  connect(all, &QToolButton::clicked, this, [this] { ApplyPreset(QStringLiteral("All")); });
  connect(none, &QToolButton::clicked, this, [this] { ApplyPreset(QStringLiteral("None")); });
  m_presets->setObjectName(QStringLiteral("presets"));
  m_presets->setToolTip(tr("Apply a preset: one group only, or one of your own"));
  m_presets->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // The activated signal comes from a choice by the user and not from setCurrentIndex(), so
  // ApplyPreset can set the box without applying the preset a second time.
  connect(m_presets, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
    // Row 0 is the prompt "Preset…", which applies nothing.
    if (index <= 0) return;
    const QString name = m_presets->itemData(index).toString();
    // A preset of the user's is the one Rename and Delete then act on.
    if (UserPresets().contains(name)) {
      m_presetName->setText(name);
      // The user types the new name over the old one in this same box, so the old name is kept
      // beside it in a property, where the Rename button reads it. SavePreset and RenamePreset set
      // it too.
      m_presetName->setProperty("preset", name);
    }
    ApplyPreset(name);
  });
  m_presetName->setObjectName(QStringLiteral("presetName"));
  m_presetName->setPlaceholderText(tr("Preset name"));
  QToolButton* save = ToolButton(tr("Save"), "presetSave", tr("Keep the switches as they are now under this name"));
  QToolButton* rename = ToolButton(tr("Rename"), "presetRename", tr("Give the preset chosen last the name typed"));
  QToolButton* remove = ToolButton(tr("Delete"), "presetDelete", tr("Delete the preset of the name typed"));
  connect(save, &QToolButton::clicked, this, [this] { SavePreset(m_presetName->text().trimmed()); });
  connect(rename, &QToolButton::clicked, this, [this] {
    // The preset applied or saved last, to the name now typed.
    const QString to = m_presetName->text().trimmed();
    const QString from = m_presetName->property("preset").toString();
    if (!RenamePreset(from, to)) SetStatus(tr("Choose one of your presets first, then type its new name."));
  });
  connect(remove, &QToolButton::clicked, this, [this] { DeletePreset(m_presetName->text().trimmed()); });

  m_diagnostics->setObjectName(QStringLiteral("diagnostics"));
  m_objectFilter->setSourceModel(m_objectModel);
  m_table->setModel(m_objectFilter);
  m_table->setObjectName(QStringLiteral("objects"));
  m_verdicts->setObjectName(QStringLiteral("verdicts"));
  m_filterBox->setObjectName(QStringLiteral("objectFilter"));
  m_filterBox->setPlaceholderText(tr("Filter by name, class or verdict"));
  m_filterBox->setClearButtonEnabled(true);
  m_filterBox->setMinimumWidth(m_filterBox->fontMetrics().horizontalAdvance(m_filterBox->placeholderText()) + 48);
  connect(m_filterBox, &QLineEdit::textChanged, m_objectFilter, &ObjectFilter::setText);
  m_details->setObjectName(QStringLiteral("details"));
  m_details->setToolTip(tr("Show the library's developer lines too (annotation markers, assertions)"));
  connect(m_details, &QCheckBox::toggled, this, [this] { ShowLog(); });
  m_table->verticalHeader()->setVisible(false);
  m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
  m_table->horizontalHeader()->setStretchLastSection(true);
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->setWordWrap(false);                 // a wrapped name would lose its last line instead of its middle
  m_table->setTextElideMode(Qt::ElideMiddle);  // a long path keeps its kind and number in sight
  m_diagnostics->setReadOnly(true);
  // The pane drops its oldest lines past this number. m_log keeps them, so Diagnostics() still
  // returns the whole log.
  m_diagnostics->setMaximumBlockCount(2000);

  auto* objects = new QWidget;
  auto* objectsLayout = new QVBoxLayout(objects);
  objectsLayout->setContentsMargins(0, 0, 0, 0);
  auto* objectsBar = new QHBoxLayout;
  objectsBar->addWidget(m_verdicts, 1);
  objectsBar->addWidget(m_filterBox);
  objectsLayout->addLayout(objectsBar);
  objectsLayout->addWidget(m_table);

  // The status line, and the log behind Details.
  m_status->setObjectName(QStringLiteral("status"));
  // Notes can quote the text of a custom filter, so nothing in a line may be read as markup.
  m_status->setTextFormat(Qt::PlainText);
  m_status->setMinimumWidth(200);
  // The label's own width is ignored in the layout, so a long line is cut off instead of pushing
  // the window wider; SetStatus puts the full text into the tooltip.
  m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  m_detailsButton->setCheckable(true);
  m_detailsButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  m_detailsButton->setArrowType(Qt::RightArrow);
  auto* logLayout = new QVBoxLayout(m_logPane);
  logLayout->setContentsMargins(0, 0, 0, 0);
  logLayout->addWidget(m_details);
  logLayout->addWidget(m_diagnostics);
  m_logPane->setVisible(false);
  connect(m_detailsButton, &QToolButton::toggled, this, [this](bool open) {
    m_logPane->setVisible(open);
    m_detailsButton->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
  });

  // The custom filter box.
  m_customText->setObjectName(QStringLiteral("customText"));
  m_customText->setPlaceholderText(tr("Custom filter: names & | ! ( )"));
  m_customText->setToolTip(
      tr("The names the tree shows (Planar faces), item ids or element ids, with & (and), | (or), ! (not) and "
         "parentheses; a name holding those characters in double quotes. Ids win over names."));
  // The list of words is filled later, by RefreshObjects, after a change of the items or elements.
  m_completer->setModel(m_completions);
  m_completer->setCaseSensitivity(Qt::CaseInsensitive);
  m_completer->setCompletionMode(QCompleter::PopupCompletion);
  m_customText->setCompleter(m_completer);
  m_customName->setObjectName(QStringLiteral("customName"));
  m_customName->setPlaceholderText(tr("Name (the text if empty)"));
  m_customMarker->setObjectName(QStringLiteral("customMarker"));
  m_customMarker->setTextFormat(Qt::RichText);
  m_customError->setObjectName(QStringLiteral("customError"));
  m_customError->setTextFormat(Qt::PlainText);
  m_customError->setWordWrap(true);
  m_customResolved->setObjectName(QStringLiteral("customResolved"));
  m_customResolved->setTextFormat(Qt::PlainText);
  m_customResolved->setWordWrap(true);
  m_addCustom->setObjectName(QStringLiteral("addCustom"));
  m_addCustom->setEnabled(false);
  m_addCustom->setFocusPolicy(Qt::NoFocus);  // the cursor stays in the box
  m_removeCustom->setObjectName(QStringLiteral("removeCustom"));
  m_removeCustom->setEnabled(false);
  m_removeCustom->setToolTip(tr("Remove the selected custom leaf"));
  connect(m_customText, &QLineEdit::textChanged, this, [this] { CheckCustomText(); });
  connect(m_addCustom, &QPushButton::clicked, this, [this] { AddTypedLeaf(); });
  // Enter adds a text that can be added, and puts the cursor at the error of
  // one that cannot (typing alone never moves it).
  const auto enter = [this] {
    if (m_completer->popup() != nullptr) m_completer->popup()->hide();
    // CheckCustomText runs on each change of the text and sets this button, so its state tells
    // whether the text can be added.
    if (m_addCustom->isEnabled()) {
      AddTypedLeaf();
      return;
    }
    const QString text = m_customText->text();
    const CustomText read = Words().Resolve(text);
    // The column counts code points while the cursor counts UTF-16 units, hence the conversion.
    if (!text.isEmpty() && !read.ok) m_customText->setCursorPosition(Utf16Index(text, read.column));
  };
  connect(m_customText, &QLineEdit::returnPressed, this, enter);
  connect(m_customName, &QLineEdit::returnPressed, this, enter);
  connect(m_removeCustom, &QPushButton::clicked, this,
          [this] { RemoveCustomLeaf(m_tree->currentIndex().data(FilterItemModel::ItemIdRole).toString()); });
  // setModel() gives a view a new selection model, so this connection has to be made after it; a
  // later setModel() would leave it on the old one.
  connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateRemoveButton(); });

  auto* panelPane = new QWidget;
  auto* panelLayout = new QVBoxLayout(panelPane);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  auto* presetBar = new QHBoxLayout;
  presetBar->addWidget(all);
  presetBar->addWidget(none);
  presetBar->addWidget(m_presets, 1);
  panelLayout->addLayout(presetBar);
  auto* ownBar = new QHBoxLayout;
  ownBar->addWidget(m_presetName, 1);
  ownBar->addWidget(save);
  ownBar->addWidget(rename);
  ownBar->addWidget(remove);
  panelLayout->addLayout(ownBar);
  panelLayout->addWidget(m_treeSearch);
  panelLayout->addWidget(m_tree);
  auto* customBar = new QHBoxLayout;
  customBar->addWidget(m_customText, 3);
  customBar->addWidget(m_customName, 2);
  panelLayout->addLayout(customBar);
  auto* customButtons = new QHBoxLayout;
  customButtons->addWidget(m_customResolved, 1);
  customButtons->addWidget(m_addCustom);
  customButtons->addWidget(m_removeCustom);
  panelLayout->addLayout(customButtons);
  panelLayout->addWidget(m_customMarker);
  panelLayout->addWidget(m_customError);

  QSplitter* top = m_panes;
  top->addWidget(Titled(tr("Filter panel"), panelPane));
  top->addWidget(Titled(tr("Objects and their verdicts (current pick view)"), objects));
  top->setStretchFactor(0, 2);
  top->setStretchFactor(1, 5);
  auto* statusBar = new QHBoxLayout;
  statusBar->setContentsMargins(4, 0, 4, 4);
  statusBar->addWidget(m_detailsButton);
  statusBar->addWidget(m_status, 1);
  auto* central = new QWidget;
  auto* centralLayout = new QVBoxLayout(central);
  centralLayout->setContentsMargins(0, 0, 0, 0);
  auto* all2 = new QSplitter(Qt::Vertical);
  all2->addWidget(top);
  all2->addWidget(m_logPane);
  all2->setStretchFactor(0, 3);
  all2->setStretchFactor(1, 1);
  centralLayout->addWidget(all2, 1);
  centralLayout->addLayout(statusBar);
  setCentralWidget(central);
  resize(1280, 800);
  top->setSizes({430, 850});

  // A selection the user makes in the table is told to a model view; one
  // that SelectTags makes (the view's own) is not.
  connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    if (!m_selectingTags) emit tagsSelected(SelectedTags());
  });

  UpdatePresetList();
  // Done last, when all that OnChange touches exists. The listener is a static function, which
  // gets the window back through the pointer handed over here.
  ChangeListener::AddListener(&PanelWindow::OnChange, this);
}

PanelWindow::~PanelWindow() {
  // The listener goes first, so that what the clean-up below changes in the library is not told to
  // a window half taken down. Function and pointer are the same pair as in AddListener.
  ChangeListener::RemoveListener(&PanelWindow::OnChange, this);
  // Items before the elements they stand for, the inner item last.
  for (CustomLeaf& leaf : m_customLeaves) leaf.item.reset();
  m_customLeaves.clear();
  m_customItem.reset();
  // The assertion handler holds a pointer to this window and m_ui is one of its members, so the
  // library must be given back its earlier ones before the members are destroyed.
  KVR::System::SetAssertionHandler(std::move(m_previousHandler));
  KVR::System::SetILibRzui(m_previousUi);
}

// Takes the objects anew from the scenario and the model and sets up the counts, the row map and
// the table from that one list, so the three agree.
void PanelWindow::ShowPlayed() {
  std::vector<ModelObject> objects = ObjectsOf(m_scenario, m_modelOfObjects);
  std::vector<ObjectTag> tags;
  tags.reserve(objects.size());
  for (const ModelObject& object : objects) tags.push_back(object.tag);
  m_counts.SetObjects(std::move(tags));
  m_rowOf.clear();
  m_rowOf.reserve(objects.size());
  // These are rows of m_objectModel, before filtering, so they stay right whatever the filter box
  // holds. If a tag occurs twice, emplace keeps its first row.
  for (std::size_t row = 0; row < objects.size(); ++row) m_rowOf.emplace(objects[row].tag, static_cast<int>(row));
  // The list is moved away here; the tags and the row map have to be taken from it before.
  m_objectModel->setObjects(std::move(objects));
  m_tree->expandAll();
  // Called directly instead of waiting for the timer, so the verdict line is right when this
  // returns.
  RefreshObjects();
  // Sampled rows only: cheap however many objects. The names may not take
  // the room of the why-not column, which stretches.
  m_table->resizeColumnsToContents();
  const int nameWidth = std::min(m_table->columnWidth(0), 220);
  m_table->setColumnWidth(0, nameWidth);
  m_table->horizontalHeader()->setStretchLastSection(true);
  m_tree->resizeColumnToContents(0);
}

// Selects the rows of the objects that the scenario's pick commands name and returns how many
// picks were found in the table. A tag picked twice counts twice; a pick with no row, or with its
// row filtered out, is passed over.
std::size_t PanelWindow::SelectPicked() {
  const std::vector<ObjectTag>& modelTags = m_modelOfObjects.Objects();
  QItemSelection selection;
  std::size_t selected = 0;
  QModelIndex first;
  for (const demo::Command& command : m_scenario.commands) {
    if (command.op != demo::Op::Pick) continue;
    for (auto object = m_scenario.begin(command.list); object != m_scenario.end(command.list); ++object) {
      // An entry is either a tag or a position among the model's objects. With the tags 40 and 41,
      // position 1 gives 41 and position 2 is past the end and gives 0.
      const ObjectTag tag = m_scenario.picksModelTags    ? static_cast<ObjectTag>(*object)
                            : *object < modelTags.size() ? modelTags[*object]
                                                         : 0;
      const auto row = m_rowOf.find(tag);
      if (row == m_rowOf.end()) continue;
      const QModelIndex at = m_objectFilter->mapFromSource(m_objectModel->index(row->second, 0));
      // The filter hides this row, so there is nothing to select.
      if (!at.isValid()) continue;
      if (!first.isValid()) first = at;
      selection.select(at, at);
      ++selected;
    }
  }
  // m_selectingTags is not set here, so this selection goes out through tagsSelected like one made
  // by the user, unlike that of SelectTags.
  m_table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  if (first.isValid()) m_table->scrollTo(first, QAbstractItemView::PositionAtCenter);
  return selected;
}

// The view becomes the splitter's third pane, after the two the constructor put in. The stretch
// factor for pane 2 and the three sizes below count on that, so this is meant to be called once.
void PanelWindow::SetModelView(QWidget* view, const QString& title) {
  m_panes->addWidget(Titled(title, view));
  // The table keeps the room its why-not column needs; the view takes the
  // rest, and what a wider window adds.
  m_panes->setStretchFactor(2, 5);
  // The window grows to make room but does not shrink: 1280 by 800 becomes 1860 by 860, and a
  // window already larger stays as it is.
  resize(std::max(width(), 1860), std::max(height(), 860));
  m_panes->setSizes({380, 840, 640});
}

// Replaces the selection by the rows of these tags and returns how many were found in sight; an
// empty list clears the selection. tagsSelected is not emitted, so a view that passes on its own
// selection does not get it back.
std::size_t PanelWindow::SelectTags(const std::vector<ObjectTag>& tags) {
  QItemSelection selection;
  std::size_t selected = 0;
  QModelIndex first;
  for (const ObjectTag tag : tags) {
    const auto row = m_rowOf.find(tag);
    if (row == m_rowOf.end()) continue;
    const QModelIndex at = m_objectFilter->mapFromSource(m_objectModel->index(row->second, 0));
    if (!at.isValid()) continue;  // filtered out of the table
    // Keeps the topmost row as the table shows it, not the first tag of the list, so the scrolling
    // does not depend on the order in which the caller gives them.
    if (!first.isValid() || at.row() < first.row()) first = at;
    selection.select(at, at);
    ++selected;
  }
  // A guard, not a blocked signal: the table's own views must still hear of
  // the change.
  m_selectingTags = true;
  // A slot that runs inside select() may throw. If the flag then stayed set, the user's later
  // selections would not be told to anyone.
  try {
    m_table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  } catch (...) {
    m_selectingTags = false;
    throw;
  }
  m_selectingTags = false;
  if (first.isValid()) m_table->scrollTo(first, QAbstractItemView::PositionAtCenter);
  return selected;
}

// The rows are mapped back to the unfiltered table and sorted, so the tags come out in the order
// of the objects and not in that of the clicks.
std::vector<ObjectTag> PanelWindow::SelectedTags() const {
  QModelIndexList rows = m_table->selectionModel()->selectedRows();
  std::vector<int> sourceRows;
  sourceRows.reserve(static_cast<std::size_t>(rows.size()));
  for (const QModelIndex& row : rows) sourceRows.push_back(m_objectFilter->mapToSource(row).row());
  std::sort(sourceRows.begin(), sourceRows.end());
  std::vector<ObjectTag> tags;
  tags.reserve(sourceRows.size());
  const std::vector<ModelObject>& objects = m_objectModel->objects();
  for (const int row : sourceRows) {
    // A row that maps to no source row has the number -1 and is left out.
    if (row >= 0 && static_cast<std::size_t>(row) < objects.size())
      tags.push_back(objects[static_cast<std::size_t>(row)].tag);
  }
  return tags;
}

// A tag without a row gets the same "#" form that ObjectsOf uses. The row map and the table's
// objects are set together in ShowPlayed, which keeps the row within the list.
QString PanelWindow::ObjectName(ObjectTag tag) const {
  const auto row = m_rowOf.find(tag);
  if (row == m_rowOf.end()) return QStringLiteral("#%1").arg(tag);
  return QString::fromStdString(m_objectModel->objects()[static_cast<std::size_t>(row->second)].name);
}

ItemCounts::Count PanelWindow::CountOf(const QString& itemId) { return m_counts.Of(itemId.toStdString()); }

// Changes what the tree counts and nothing else: the table keeps its objects until ShowPlayed runs
// again, which also sets the counts back to all of them.
void PanelWindow::CountOver(std::vector<ObjectTag> tags) {
  m_counts.SetObjects(std::move(tags));
  // No model announces the new counts, so the tree has to be told to draw itself again.
  m_tree->viewport()->update();
}

// All lines go into m_log; the pane gets those for the user, and the others while Developer lines
// is ticked. A line for the user also reaches the status line.
void PanelWindow::Note(const QString& line, bool user) {
  const bool library = line.startsWith(QLatin1String("ui: ")) || line.startsWith(QLatin1String("assert: "));
  // The items gathered in m_made are said before the window's own next line, to keep the log in
  // order. Lines from the library do not bring them out, so one that comes between two new items
  // does not split the list.
  if (!m_made.isEmpty() && !library) FlushMade();
  m_log.push_back({line, user});
  if (user || m_details->isChecked()) m_diagnostics->appendPlainText(line);
  if (!user) return;
  if (line.startsWith(QLatin1String("ui: Error = Validate")) ||
      line.startsWith(QLatin1String("ui: Success = Validate"))) {
    // A validation result is kept apart and the last ordinary line is set again, so the status
    // line shows both. Otherwise each validation would wipe out what the user just did.
    m_validation = StatusWords(line);
    SetStatus(m_lastLine);
  } else {
    SetStatus(StatusWords(line));
  }
}

// The status line: the last line for the user, and what validation said
// last.
void PanelWindow::SetStatus(const QString& line) {
  m_lastLine = line;
  // With "saved the preset" as the line and a validation at hand, both are shown with a dash
  // between them; if one is empty, the other stands alone.
  const QString text = m_validation.isEmpty() ? line
                       : line.isEmpty()       ? m_validation
                                              : line + QStringLiteral("  —  ") + m_validation;
  m_status->setText(text);
  m_status->setToolTip(text);
}

// The items made switched on come out as one line, before the next line or
// when the event loop runs: a scenario that makes many says so once.
void PanelWindow::FlushMade() {
  const QString line = QStringLiteral("made and switched on: ") + m_made.join(' ');
  // Emptied before Note is called: Note would find the list still filled and call this function
  // again without end.
  m_made.clear();
  Note(line);
}

// The pane does not hold the lines that were left out when they came, so ticking the box fills it
// anew from m_log.
void PanelWindow::ShowLog() {
  QStringList shown;
  for (const LogLine& line : m_log) {
    if (line.user || m_details->isChecked()) shown << line.text;
  }
  m_diagnostics->setPlainText(shown.join(QLatin1Char('\n')));
}

// Being const, this cannot flush the items made. Their line is added to the result alone and still
// comes into the log later.
QString PanelWindow::Diagnostics() const {
  QStringList lines;
  for (const LogLine& line : m_log) lines << line.text;
  if (!m_made.isEmpty()) lines << QStringLiteral("made and switched on: ") + m_made.join(' ');
  return lines.join(QLatin1Char('\n'));
}

// The library calls this with the window's pointer. The slow work, asking for the verdicts and
// rebuilding the lists, is left to the timer; what others may ask for before it fires is brought
// up to date here.
void PanelWindow::OnChange(const Change& change, void* self) {
  auto* window = static_cast<PanelWindow*>(self);
  window->m_counts.Follow(change);
  // Anything but a switch may change names or groups. The words are dropped at once, since the
  // user may type before the timer fires; the presets and completions wait for RefreshObjects,
  // which the flag tells to rebuild them.
  if (change.kind != Change::Kind::EnabledChanged) {
    window->m_words.reset();
    window->m_treeChanged = true;
  }
  if (change.kind == Change::Kind::ItemAdded && change.id != nullptr && FilterItem::IsItemEnabled(change.id))
    window->m_made << QString::fromUtf8(change.id);
  if (change.kind == Change::Kind::EnabledChanged && change.ids != nullptr) {
    QStringList on;
    QStringList off;
    // The change names the ids but not the direction, so each one is looked up as it is now. The
    // line reads, for example, "switched on: a b; off: c".
    for (const KVR::UString& id : *change.ids) {
      (FilterItem::IsItemEnabled(id.utf8_str()) ? on : off) << QString::fromUtf8(id.utf8_str());
    }
    QString line = QStringLiteral("switched");
    if (!on.isEmpty()) line += QStringLiteral(" on: ") + on.join(' ');
    if (!off.isEmpty()) line += (on.isEmpty() ? QStringLiteral(" off: ") : QStringLiteral("; off: ")) + off.join(' ');
    window->Note(line);
  }
  if (change.kind != Change::Kind::EnabledChanged) window->m_tree->viewport()->update();
  window->ScheduleRefresh();
  emit window->changed();
}

// Many changes in a row (a scenario being played) rebuild the table once,
// when the event loop next runs.
void PanelWindow::ScheduleRefresh() {
  if (!m_refreshTimer->isActive()) m_refreshTimer->start();
}

// Does the work that OnChange puts off, and may also be called directly. The verdicts are asked
// for each time, the lists of names only when the flag is set.
void PanelWindow::RefreshObjects() {
  if (!m_made.isEmpty()) FlushMade();
  m_objectModel->refresh();
  m_verdicts->setText(m_objectModel->verdictLine());
  // A click changes no name and no group: the words and the built-in
  // presets are read again only after a change of the items or elements.
  if (!m_treeChanged) return;
  // Cleared before the rebuilding, so that a change coming in meanwhile sets it again and is not
  // lost.
  m_treeChanged = false;
  UpdatePresetList();
  m_completions->setStringList(Words().Completions());
}

// Built at the first request and kept until OnChange drops it. The reference is good only until
// the next change of the items or elements, so callers should use it at once and keep just the
// result of Resolve.
const Vocabulary& PanelWindow::Words() {
  if (!m_words) m_words = Vocabulary::Current();
  return *m_words;
}

// Sets the Add button and the three labels under the box from one reading of the text. Each branch
// also clears or sets the labels of the others, so nothing of the previous text stays behind.
void PanelWindow::CheckCustomText() {
  const QString text = m_customText->text();
  const CustomText read = Words().Resolve(text);
  m_addCustom->setEnabled(read.ok);
  m_customResolved->clear();
  // An empty box is no error: it shows no message, and Add stays off whatever Resolve says of it.
  if (text.trimmed().isEmpty()) {
    m_addCustom->setEnabled(false);
    m_customMarker->clear();
    m_customError->clear();
  } else if (!read.ok) {
    m_customMarker->setText(MarkedText(text, Utf16Index(text, read.column)));
    m_customError->setText(QStringLiteral("column %1: %2").arg(read.column).arg(read.error));
  } else {
    QStringList resolved;
    for (const ResolvedWord& word : read.words) {
      // A word that stands for nothing is not listed here; unknown names are told in the error
      // label below.
      if (word.how == QLatin1String("nothing")) continue;
      // A word that is written as itself needs no arrow, so only how it was found is shown. Others
      // read "typed word → expression (how)".
      resolved << (word.expression == QuotedId(word.word)
                       ? word.how
                       : QStringLiteral("%1 \u2192 %2 (%3)").arg(word.word, word.expression, word.how));
    }
    m_customResolved->setText(resolved.join(QStringLiteral("; ")));
    m_customMarker->clear();
    // Unknown names are a warning and do not switch Add off: the text parses, and the leaf can be
    // made.
    m_customError->setText(read.unknown.isEmpty() ? QString()
                                                  : tr("no element, item or leaf is named %1: it accepts nothing")
                                                        .arg(read.unknown.join(QStringLiteral(", "))));
  }
}

// The leaf gets the expression that the typed words resolve to, while the text as typed becomes
// its name if the name box is empty. So the tree shows what the user wrote.
void PanelWindow::AddTypedLeaf() {
  const QString text = m_customText->text().trimmed();
  const CustomText read = Words().Resolve(text);
  if (!read.ok) return;
  const QString name = m_customName->text().trimmed();
  // The boxes are emptied only when a leaf was made, so a refused text can be corrected. Clearing
  // the text also runs CheckCustomText, which switches Add off.
  if (!AddCustomLeaf(read.expression, true, QString(), name.isEmpty() ? text : name).isEmpty()) {
    m_customText->clear();
    m_customName->clear();
  }
  m_customText->setFocus(Qt::OtherFocusReason);
}

// Asks the window's own list and not the registry: an item with an id such as custom.3 that the
// scenario made is not this window's to remove. Without a current row the id is empty and matches
// no leaf.
void PanelWindow::UpdateRemoveButton() {
  const QString id = m_tree->currentIndex().data(FilterItemModel::ItemIdRole).toString();
  m_removeCustom->setEnabled(std::any_of(m_customLeaves.begin(), m_customLeaves.end(), [&id](const CustomLeaf& leaf) {
    return QString::fromStdString(leaf.id) == id;
  }));
}

// Goes up one layer at a time, first to the marks and then to the search. The result is invalid
// when the search hides the row.
QModelIndex PanelWindow::ViewIndex(const QModelIndex& source) const {
  return m_search->mapFromSource(m_marks->mapFromSource(source));
}

// --- Presets -------------------------------------------------------------------

QStringList PanelWindow::RootIds() const {
  QStringList roots;
  for (int row = 0; row < m_model->rowCount(); ++row) roots << m_model->itemId(m_model->index(row, 0));
  return roots;
}

// Walks the library's registry and not the tree model, so it also finds leaves under rows not yet
// loaded or hidden by the search. The id of a leaf gives that leaf alone. The order is that of a
// stack, not the tree's; ApplyPreset turns the result into a set.
QStringList PanelWindow::LeavesUnder(const QString& id) const {
  QStringList leaves;
  // The ids met so far: a child under two parents is listed once, and items that contain each
  // other do not keep the walk going.
  std::set<std::string> seen{id.toStdString()};
  std::vector<std::string> walk{id.toStdString()};
  while (!walk.empty()) {
    const std::string at = std::move(walk.back());
    walk.pop_back();
    // A child list may hold an id that is not registered at the moment, and fetching such an item
    // has to be avoided.
    if (!FilterItem::IsItemRegistered(at.c_str())) continue;
    FilterItem* item = FilterItem::GetRegisteredItem(at.c_str());
    if (!item->HasChildren()) {
      leaves << QString::fromStdString(at);
      continue;
    }
    for (const KVR::UString& child : *item->GetChildItemList()) {
      if (seen.insert(child.utf8_str()).second) walk.emplace_back(child.utf8_str());
    }
  }
  return leaves;
}

// The groups under each root that has some, or the root itself when its
// children are all leaves; in the tree's order.
std::vector<std::pair<QString, QString>> PanelWindow::Groups() const {
  std::vector<std::pair<QString, QString>> groups;
  for (int row = 0; row < m_model->rowCount(); ++row) {
    const QModelIndex root = m_model->index(row, 0);
    if (!m_model->hasChildren(root)) continue;
    // The model loads children on demand, so without this a root that was not opened yet could
    // report no rows below it.
    if (m_model->canFetchMore(root)) m_model->fetchMore(root);
    bool inner = false;
    for (int child = 0; child < m_model->rowCount(root); ++child) {
      const QModelIndex index = m_model->index(child, 0, root);
      if (!m_model->hasChildren(index)) continue;
      inner = true;
      groups.emplace_back(m_model->itemId(index), index.data().toString());
    }
    if (!inner) groups.emplace_back(m_model->itemId(root), root.data().toString());
  }
  return groups;
}

QStringList PanelWindow::BuiltInPresets() const {
  QStringList names{QStringLiteral("All"), QStringLiteral("None")};
  for (const auto& [id, text] : Groups()) names << text + QStringLiteral(" only");
  // Two groups with the same text give one entry; ApplyPreset then takes the first of them.
  names.removeDuplicates();
  return names;
}

QStringList PanelWindow::UserPresets() const {
  QStringList names;
  for (const auto& [name, ids] : m_userPresets) names << name;
  return names;
}

// Works out the full list of ids that shall be on and hands it over at the end. It returns false
// for a name that is no preset, before anything was changed. The user's presets are looked up
// first.
bool PanelWindow::ApplyPreset(const QString& name) {
  QStringList ids;
  QStringList skipped;
  // The inner items' own switches that are on now.
  QStringList innerOn;
  // Collected in advance because the new list replaces the old one as a whole: inner switches that
  // shall stay on have to be put into it again.
  for (const KVR::UString& id : *FilterItem::GetEnabledItemList()) {
    if (FilterItem::IsItemRegistered(id.utf8_str()) && FilterItem::GetRegisteredItem(id.utf8_str())->HasChildren())
      innerOn << QString::fromUtf8(id.utf8_str());
  }
  const auto user = std::find_if(m_userPresets.begin(), m_userPresets.end(),
                                 [&name](const auto& preset) { return preset.first == name; });
  if (user != m_userPresets.end()) {
    // Ids that are not registered now are named in the note but stay in the preset, so they count
    // again once their items are back.
    for (const QString& id : user->second)
      (FilterItem::IsItemRegistered(id.toUtf8().constData()) ? ids : skipped) << id;
  } else if (name == QLatin1String("All") || name == QLatin1String("None")) {
    // All and None change the leaves alone. With group g on above the leaves a and b, None gives g
    // and All gives g, a, b.
    ids = innerOn;
    if (name == QLatin1String("All")) {
      for (const QString& root : RootIds()) ids << LeavesUnder(root);
    }
  } else {
    bool found = false;
    for (const auto& [id, text] : Groups()) {
      if (text + QStringLiteral(" only") != name) continue;
      found = true;
      // The leaves, the group itself and, in the loop below, the items above it: for root r over
      // group g over leaf a the list is a, g, r. Inner items between the group and its leaves are
      // not switched on.
      ids << LeavesUnder(id) << id;
      // The group's own switch and those of the items above it, on one path
      // to a root.
      for (const FilterItem* parent = FilterItem::GetRegisteredItem(id.toUtf8().constData()); parent != nullptr;) {
        const FilterItem* up = nullptr;
        // The parent is found by searching the registered items for one that has this id among its
        // children; the first one found is taken.
        for (const KVR::UString& candidate : *FilterItem::GetRegisteredItemList()) {
          FilterItem* item = FilterItem::GetRegisteredItem(candidate.utf8_str());
          if (item->GetChildItemList()->count(KVR::UString(parent->GetItemId())) != 0) {
            up = item;
            break;
          }
        }
        // Ends at a root, or at an item already in the list, so a chain of parents that leads back
        // to itself cannot loop.
        if (up == nullptr || ids.contains(QString::fromUtf8(up->GetItemId()))) break;
        ids << QString::fromUtf8(up->GetItemId());
        parent = up;
      }
      break;
    }
    if (!found) return false;
  }
  ids.removeDuplicates();
  {
    const QSignalBlocker block(m_presets);
    // All and None have buttons and no row in the box, so findData() gives -1 for them and the box
    // goes back to its prompt in row 0.
    m_presets->setCurrentIndex(std::max(0, m_presets->findData(name)));
  }
  // The list is complete: an item that is not in it goes off.
  FilterItem::SetEnabledItemList(ToSet(ids));
  QString line = QStringLiteral("applied the preset \u201c%1\u201d").arg(name);
  if (!skipped.isEmpty())
    line += QStringLiteral("; skipped, as no item has the id now: ") + skipped.join(QStringLiteral(", "));
  Note(line);
  return true;
}

// Keeps the ids that are on now under this name, replacing a preset of the user's with the same
// name.
bool PanelWindow::SavePreset(const QString& name) {
  // A user's preset called "All" would hide the built-in one, because ApplyPreset looks among the
  // user's presets first.
  if (name.isEmpty() || BuiltInPresets().contains(name)) {
    SetStatus(name.isEmpty() ? tr("Type a name for the preset first.")
                             : tr("\u201c%1\u201d is a built-in preset; choose another name.").arg(name));
    return false;
  }
  QStringList ids;
  // The enabled inner items are stored along with the leaves, so applying the preset brings back
  // their own switches too.
  for (const KVR::UString& id : *FilterItem::GetEnabledItemList()) ids << QString::fromUtf8(id.utf8_str());
  const auto found = std::find_if(m_userPresets.begin(), m_userPresets.end(),
                                  [&name](const auto& preset) { return preset.first == name; });
  if (found != m_userPresets.end()) {
    found->second = ids;
  } else {
    m_userPresets.emplace_back(name, ids);
  }
  m_presetName->setProperty("preset", name);
  Note(QStringLiteral("saved the preset \u201c%1\u201d: %2 switches on").arg(name).arg(ids.size()));
  UpdatePresetList();
  emit changed();
  return true;
}

// The preset keeps its ids and its place in the list. Unlike SavePreset, this refuses a name
// already in use, so renaming cannot overwrite another preset.
bool PanelWindow::RenamePreset(const QString& from, const QString& to) {
  const auto found = std::find_if(m_userPresets.begin(), m_userPresets.end(),
                                  [&from](const auto& preset) { return preset.first == from; });
  if (found == m_userPresets.end() || to.isEmpty() || to == from || BuiltInPresets().contains(to) ||
      UserPresets().contains(to))
    return false;
  found->first = to;
  m_presetName->setProperty("preset", to);
  Note(QStringLiteral("renamed the preset \u201c%1\u201d to \u201c%2\u201d").arg(from, to));
  UpdatePresetList();
  emit changed();
  return true;
}

// Takes the name exactly as given. The switches stay as they are, even if this preset was applied
// last.
bool PanelWindow::DeletePreset(const QString& name) {
  const auto found = std::find_if(m_userPresets.begin(), m_userPresets.end(),
                                  [&name](const auto& preset) { return preset.first == name; });
  if (found == m_userPresets.end()) return false;
  m_userPresets.erase(found);
  Note(QStringLiteral("deleted the preset \u201c%1\u201d").arg(name));
  UpdatePresetList();
  emit changed();
  return true;
}

void PanelWindow::UpdatePresetList() {
  QStringList names = BuiltInPresets();
  // The empty entry parts the built-in names from the user's, so a name that passes from one part
  // to the other is seen as a change.
  names << QString() << UserPresets();
  if (names == m_presetNames) return;
  m_presetNames = names;
  const QString current = m_presets->currentData().toString();
  const QSignalBlocker block(m_presets);
  m_presets->clear();
  m_presets->addItem(tr("Preset\u2026"), QString());
  for (const QString& name : BuiltInPresets()) {
    // These two have buttons of their own and are left out of the box.
    if (name != QLatin1String("All") && name != QLatin1String("None")) m_presets->addItem(name, name);
  }
  if (!m_userPresets.empty()) m_presets->insertSeparator(m_presets->count());
  for (const auto& [name, ids] : m_userPresets) m_presets->addItem(name, name);
  // The choice is found again by name, as its row may have moved; if the preset is gone, the box
  // shows its prompt.
  m_presets->setCurrentIndex(std::max(0, m_presets->findData(current)));
}

void PanelWindow::SavePresets(QSettings& settings, const QString& group) const {
  // The old array is removed first: writing a shorter one over it would leave the entries past its
  // end in the settings.
  settings.remove(group);
  settings.beginWriteArray(group, static_cast<int>(m_userPresets.size()));
  int index = 0;
  for (const auto& [name, ids] : m_userPresets) {
    settings.setArrayIndex(index++);
    settings.setValue(QStringLiteral("name"), name);
    settings.setValue(QStringLiteral("ids"), ids);
  }
  settings.endArray();
}

// Adds to the presets already there: one with the same name wins over the saved one. The ids are
// not checked here, because the items may be made later; ApplyPreset skips those that are missing
// when it runs.
void PanelWindow::RestorePresets(QSettings& settings, const QString& group) {
  const int size = settings.beginReadArray(group);
  for (int index = 0; index < size; ++index) {
    settings.setArrayIndex(index);
    const QString name = settings.value(QStringLiteral("name")).toString();
    if (name.isEmpty() || UserPresets().contains(name)) continue;
    m_userPresets.emplace_back(name, settings.value(QStringLiteral("ids")).toStringList());
  }
  settings.endArray();
  UpdatePresetList();
}

// --- Custom leaves ---------------------------------------------------------------

FilterItem& PanelWindow::CustomParent() {
  if (m_customItem) return *m_customItem;
  // A scenario's own item of that id serves as it is.
  if (FilterItem::IsItemRegistered(kCustomId)) return *FilterItem::GetRegisteredItem(kCustomId);
  // The new item goes under the first root that has children. If there is none, it stays a root
  // itself.
  QString root;
  for (int row = 0; row < m_model->rowCount() && root.isEmpty(); ++row) {
    const QModelIndex index = m_model->index(row, 0);
    if (m_model->hasChildren(index)) root = m_model->itemId(index);
  }
  m_customItem = std::make_unique<FilterItem>(kCustomId, kCustomText);
  if (!root.isEmpty()) FilterItem::GetRegisteredItem(root.toUtf8().constData())->AddChildItem(kCustomId);
  return *m_customItem;
}

// Returns the id of the new leaf, or an empty string if the text does not parse or the given id is
// not custom.N or is taken. These checks come before anything is made, so a refusal leaves no
// trace. With an empty id the next free number is used.
QString PanelWindow::AddCustomLeaf(const QString& text, bool on, const QString& id, const QString& name) {
  const QByteArray utf8 = text.toUtf8();
  const ExpressionFE::Parsed parsed = ExpressionFE::Parse(utf8.constData());
  if (!parsed.IsOk()) return QString();
  int number = CustomNumber(id);
  if (id.isEmpty()) {
    // Counts on from the highest number used so far and not from the leaves present: after
    // custom.3 is removed the next leaf is custom.4, so an id kept in a preset does not come to
    // mean another filter.
    number = m_lastCustom + 1;
    while (IdTaken(QStringLiteral("custom.%1").arg(number).toUtf8())) ++number;
  } else if (number == 0 || IdTaken(id.toUtf8())) {
    return QString();
  }
  QString leafId = QStringLiteral("custom.%1").arg(number);
  const QByteArray idUtf8 = leafId.toUtf8();
  FilterItem& parent = CustomParent();
  // The leaf keeps a pointer to its display text: it is made in place.
  const auto made = m_customLeaves.emplace(m_customLeaves.end());
  // An entry of a std::list stays at its address while others come and go, so the pointers taken
  // from its strings below stay good as long as the strings are not changed.
  CustomLeaf& leaf = *made;
  try {
    leaf.id = idUtf8.toStdString();
    leaf.text = utf8.toStdString();
    leaf.name = name.isEmpty() ? leaf.text : name.toStdString();
    // The element is registered before the item, which names it by the same id.
    leaf.element = std::make_unique<ExpressionFE>(leaf.id.c_str(), parsed);
    leaf.item.reset(FilterItem::Create(leaf.id.c_str(), leaf.name.c_str(), leaf.id.c_str()));
    parent.AddChildItem(leaf.id.c_str());
    if (!on) FilterItem::RemoveEnabledItem(KVR::UString(leaf.id.c_str()));
  } catch (...) {
    // The item goes before the element it stands for, whatever the order of the members in the
    // struct. m_lastCustom has not been raised yet, so the number is not used up.
    leaf.item.reset();
    m_customLeaves.erase(made);  // the listeners told meanwhile may have added leaves after it
    throw;
  }
  m_lastCustom = std::max(m_lastCustom, number);
  m_made.removeAll(leafId);  // said below, with its text
  const QString shownName = QString::fromStdString(leaf.name);
  Note(shownName == text ? QStringLiteral("added the custom leaf %1: %2%3").arg(leafId, text, on ? " (on)" : " (off)")
                         : QStringLiteral("added the custom leaf %1 \u201c%2\u201d: %3%4")
                               .arg(leafId, shownName, text, on ? " (on)" : " (off)"));
  // Such an expression is kept all the same. The user is told that it accepts nothing, for example
  // because a member is not registered yet.
  for (const QString& line : ProblemLines(*leaf.element)) Note(line);
  if (const QModelIndex row = m_model->indexOf(QString::fromLatin1(kCustomId)); row.isValid())
    m_tree->expand(ViewIndex(row));
  UpdateRemoveButton();
  emit changed();
  return leafId;
}

// Removes only leaves this window made; any other id gives false. The inner item above them stays,
// even when its last leaf is gone.
bool PanelWindow::RemoveCustomLeaf(const QString& id) {
  const std::string wanted = id.toStdString();
  const auto found = std::find_if(m_customLeaves.begin(), m_customLeaves.end(),
                                  [&wanted](const CustomLeaf& leaf) { return leaf.id == wanted; });
  if (found == m_customLeaves.end()) return false;
  // Out of the list first, in place (the item points to its text): the
  // listeners told below may add or remove custom leaves.
  std::list<CustomLeaf> gone;
  gone.splice(gone.end(), m_customLeaves, found);
  // The order is that of the destructor with the switch in front: off first, then the item, then
  // the element when the list is cleared. The id is used from the copy, since the leaf's own
  // string goes away with it.
  FilterItem::RemoveEnabledItem(KVR::UString(wanted.c_str()));
  gone.front().item.reset();
  gone.clear();
  // The parent may be an item of the scenario's own, so it is looked up by id and not taken from
  // m_customItem.
  if (FilterItem::IsItemRegistered(kCustomId)) {
    FilterItem::GetRegisteredItem(kCustomId)->GetChildItemList()->erase(KVR::UString(wanted.c_str()));
    ChangeListener::AnnounceLiveSetWrite();  // the child id went through the live set
  }
  Note(QStringLiteral("removed the custom leaf %1").arg(id));
  UpdateRemoveButton();
  emit changed();
  return true;
}

void PanelWindow::SaveCustomLeaves(QSettings& settings, const QString& group) const {
  settings.remove(group);
  settings.beginWriteArray(group, static_cast<int>(m_customLeaves.size()));
  int index = 0;
  for (const CustomLeaf& leaf : m_customLeaves) {
    settings.setArrayIndex(index++);
    settings.setValue(QStringLiteral("id"), QString::fromStdString(leaf.id));
    settings.setValue(QStringLiteral("text"), QString::fromStdString(leaf.text));
    settings.setValue(QStringLiteral("name"), QString::fromStdString(leaf.name));
    // Whether a leaf is on is not kept in the leaf; the library is asked at the time of saving.
    settings.setValue(QStringLiteral("on"), FilterItem::IsItemEnabled(leaf.id.c_str()));
  }
  settings.endArray();
}

// Makes the saved leaves again under their old ids. Those that cannot be made are added to the
// refused group with the reason, and the user is told where they are.
void PanelWindow::RestoreCustomLeaves(QSettings& settings, const QString& group, const QString& refusedGroup) {
  struct Entry {
    QString id, text, name;
    QVariant on;
  };
  // All entries are read before the first leaf is made: AddCustomLeaf emits changed(), and a slot
  // that used the same settings while the array is open would read and write inside it.
  std::vector<Entry> entries;
  const int size = settings.beginReadArray(group);
  for (int index = 0; index < size; ++index) {
    settings.setArrayIndex(index);
    entries.push_back({settings.value(QStringLiteral("id")).toString(),
                       settings.value(QStringLiteral("text")).toString(),
                       settings.value(QStringLiteral("name")).toString(), settings.value(QStringLiteral("on"), true)});
  }
  settings.endArray();
  std::vector<std::pair<Entry, QString>> refused;
  for (const Entry& entry : entries) {
    if (!AddCustomLeaf(entry.text, entry.on.toBool(), entry.id, entry.name).isEmpty()) continue;
    const ExpressionFE::Parsed parsed = ExpressionFE::Parse(entry.text.toUtf8().constData());
    // The reasons are tried in the order of the checks in AddCustomLeaf: the text, the form of the
    // id, and then, as nothing else is left, that the id is taken.
    const QString why = !parsed.IsOk() ? QStringLiteral("its text does not parse (column %1: %2)")
                                             .arg(parsed.GetColumn())
                                             .arg(QString::fromUtf8(parsed.GetError()))
                        : CustomNumber(entry.id) == 0 ? QStringLiteral("its id is not custom.N")
                                                      : QStringLiteral("its id is taken");
    refused.emplace_back(entry, why);
  }
  if (refused.empty()) return;
  // Kept aside, after what was kept there before, so that saving does not
  // lose them.
  const int kept = settings.beginReadArray(refusedGroup);
  settings.endArray();
  // The size covers old and new entries: with 2 kept and 3 refused it is 5, the new ones go to the
  // places 2 to 4, and 0 and 1 are left untouched.
  settings.beginWriteArray(refusedGroup, kept + static_cast<int>(refused.size()));
  int index = kept;
  for (const auto& [entry, why] : refused) {
    settings.setArrayIndex(index++);
    settings.setValue(QStringLiteral("id"), entry.id);
    settings.setValue(QStringLiteral("text"), entry.text);
    if (!entry.name.isEmpty()) settings.setValue(QStringLiteral("name"), entry.name);
    settings.setValue(QStringLiteral("on"), entry.on);
    settings.setValue(QStringLiteral("why"), why);
  }
  settings.endArray();
  // Written out at once, so the entries are in the file before the notes below say that they are
  // kept there.
  settings.sync();
  for (const auto& [entry, why] : refused)
    Note(QStringLiteral("a saved custom leaf was not made, as %1: %2 %3; it is kept under %4 in %5")
             .arg(why, entry.id, entry.text, refusedGroup, settings.fileName()));
}

}  // namespace panel
