#include <panel/PanelWindow.h>

#include <QAbstractProxyModel>
#include <QApplication>
#include <QBrush>
#include <QCheckBox>
#include <QColor>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace panel {

using KVR::SEL::Change;
using KVR::SEL::ChangeListener;
using KVR::SEL::ExpressionFE;
using KVR::SEL::FilterElement;
using KVR::SEL::FilterItem;
using KVR::SEL::PickCheck;
using KVR::SEL::PickView;

std::vector<ModelObject> ObjectsOf(const demo::Scenario& scenario, const demo::Model& model) {
  const std::vector<ObjectTag>& tags = model.Objects();
  const bool fixed = !model.TakesDeclarations();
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

// The panel tree as drawn: the style's warning icon on a row in conflict,
// and an inner item whose own id is off in italics, marked "(item off)" as
// the demo's panel lines mark it.
class TreeMarks : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  QVariant data(const QModelIndex& index, int role) const override {
    using varnok::qt::FilterItemModel;
    const auto ownOff = [&index] {
      return !index.data(FilterItemModel::ItemEnabledRole).toBool() && index.model()->hasChildren(index);
    };
    switch (role) {
      case Qt::DecorationRole:
        if (index.data(FilterItemModel::ConflictRole).toString().isEmpty()) return QVariant();
        return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
      case Qt::DisplayRole: {
        const QString text = QIdentityProxyModel::data(index, role).toString();
        return ownOff() ? text + QStringLiteral("  (item off)") : text;
      }
      case Qt::FontRole:
        if (ownOff()) {
          QFont font;
          font.setItalic(true);
          return font;
        }
        return QVariant();
      default:
        return QIdentityProxyModel::data(index, role);
    }
  }
};

// A line of the library's is for the user when it is a validation report
// line or the duplicate-registration message; the rest (the annotation's
// marker, assertions) is for developers.
bool UserFacing(const QString& text) {
  return text.startsWith(QLatin1String("Error = Validate")) || text.startsWith(QLatin1String("Success = Validate")) ||
         text.contains(QLatin1String("is already registered"));
}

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

QString ClassName(const demo::Scenario& scenario, const demo::Model& model, ObjectTag tag) {
  const auto* record = static_cast<const KVR::OM::ObjectRecord*>(TAG_ask_pointer_of_tag(tag));
  if (record == nullptr) return QStringLiteral("-");
  if (const auto name = scenario.classNames.find(record->objectClass); name != scenario.classNames.end())
    return QString::fromStdString(name->second);
  const std::string name = model.ClassName(record->objectClass);
  return name.empty() ? QString::number(record->objectClass) : QString::fromStdString(name);
}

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
  return OCC_is_occurrence(tag) && answer.testedTag == 0 ? QStringLiteral("an occurrence without prototype")
                                                         : QStringLiteral("no object record");
}

constexpr char kCustomId[] = "custom";
constexpr char kCustomText[] = "Custom";

// The index in `text` of the character at `column` (code points from 1);
// the text's size for a column past its end.
int Utf16Index(const QString& text, std::size_t column) {
  int at = 0;
  for (std::size_t c = 1; c < column && at < text.size(); ++c) at += text[at].isHighSurrogate() ? 2 : 1;
  return std::min(at, static_cast<int>(text.size()));
}

// `text` as rich text with the character at `at` marked (a marked blank past
// the end).
QString MarkedText(const QString& text, int at) {
  const int length = at < text.size() && text[at].isHighSurrogate() ? 2 : 1;
  const QString marked = at < text.size() ? text.mid(at, length).toHtmlEscaped() : QStringLiteral("&nbsp;");
  return QStringLiteral("<code>%1<span style=\"background-color:#f6b0b0\">%2</span>%3</code>")
      .arg(text.left(at).toHtmlEscaped(), marked, text.mid(at + length).toHtmlEscaped());
}

// The N of an id custom.N (N from 1, without leading zeros), or 0.
int CustomNumber(const QString& id) {
  const QString prefix = QStringLiteral("custom.");
  if (!id.startsWith(prefix) || id.size() == prefix.size() || id[prefix.size()] == QLatin1Char('0')) return 0;
  bool ok = false;
  const int number = id.mid(prefix.size()).toInt(&ok);
  return ok && number > 0 && QString::number(number) == id.mid(prefix.size()) ? number : 0;
}

bool IdTaken(const QByteArray& id) {
  return FilterItem::IsItemRegistered(id.constData()) || FilterElement::IsFilterRegistered(id.constData());
}

// What an expression finds wrong with its members, one line each.
QStringList ProblemLines(const ExpressionFE& expression) {
  QStringList lines;
  const QString id = QString::fromUtf8(expression.GetFilterId());
  for (const ExpressionFE::Problem& problem : expression.Validate()) {
    QString line = QStringLiteral("expression %1: member \"%2\"").arg(id, QString::fromUtf8(problem.member.utf8_str()));
    switch (problem.kind) {
      case ExpressionFE::Problem::Kind::NotRegistered:
        line += QStringLiteral(" names no registered element");
        break;
      case ExpressionFE::Problem::Kind::Cycle:
        line += QStringLiteral(" leads back to ") + id;
        break;
      case ExpressionFE::Problem::Kind::TooDeep:
        line += QStringLiteral(" nests expressions deeper than %1").arg(ExpressionFE::kMaxChain);
        break;
    }
    lines << line + QStringLiteral("; it accepts nothing");
  }
  return lines;
}

constexpr std::array<PickCheck::Verdict, 4> kVerdictOrder = {
    PickCheck::Verdict::Accepted, PickCheck::Verdict::NoEnabledItem, PickCheck::Verdict::NoElement,
    PickCheck::Verdict::NoObject};

}  // namespace

QString TagText(ObjectTag tag, ObjectTag testedTag) {
  QString text = QStringLiteral("#%1").arg(tag);
  if (testedTag != tag) text += testedTag == 0 ? QStringLiteral(">0") : QStringLiteral(">#%1").arg(testedTag);
  return text;
}

ObjectTableModel::ObjectTableModel(const demo::Scenario& scenario, const demo::Model& model, QObject* parent)
    : QAbstractTableModel(parent), m_scenario(scenario), m_model(model) {}

void ObjectTableModel::setObjects(std::vector<ModelObject> objects) {
  beginResetModel();
  m_objects = std::move(objects);
  m_answers.assign(m_objects.size(), PickView::Answer{});
  endResetModel();
  refresh();
}

void ObjectTableModel::refresh() {
  if (m_objects.empty()) return;
  std::vector<ObjectTag> tags;
  tags.reserve(m_objects.size());
  for (const ModelObject& object : m_objects) tags.push_back(object.tag);
  m_view = PickView::Current();
  m_view->CheckBatch(tags.data(), tags.size(), m_answers.data());
  emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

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

int ObjectTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_objects.size());
}

int ObjectTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 5; }

QVariant ObjectTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return QVariant();
  const auto row = static_cast<std::size_t>(index.row());
  const ModelObject& object = m_objects[row];
  const PickView::Answer& answer = m_answers[row];
  if (role == Qt::BackgroundRole) return QBrush(VerdictColor(answer.verdict));
  if (role != Qt::DisplayRole) return QVariant();
  switch (index.column()) {
    case 0:
      return QString::fromStdString(object.name);
    case 1:
      return TagText(object.tag, answer.testedTag);
    case 2:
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

bool ObjectFilter::filterAcceptsRow(int row, const QModelIndex& parent) const {
  if (m_text.isEmpty()) return true;
  for (const int column : {0, 2, 3}) {
    if (sourceModel()->index(row, column, parent).data().toString().contains(m_text, Qt::CaseInsensitive)) return true;
  }
  return false;
}

PanelWindow::PanelWindow(const demo::Scenario& scenario, const demo::Model& model, const QString& title)
    : m_scenario(scenario),
      m_modelOfObjects(model),
      m_model(new varnok::qt::FilterItemModel(this)),
      m_ui(*m_model),
      m_previousUi(KVR::System::SetILibRzui(&m_ui)),
      m_tree(new QTreeView),
      m_objectModel(new ObjectTableModel(scenario, model, this)),
      m_objectFilter(new ObjectFilter(this)),
      m_table(new QTableView),
      m_verdicts(new QLabel),
      m_filterBox(new QLineEdit),
      m_diagnostics(new QPlainTextEdit),
      m_details(new QCheckBox(tr("Details"))),
      m_customText(new QLineEdit),
      m_customMarker(new QLabel),
      m_customError(new QLabel),
      m_addCustom(new QPushButton(tr("Add"))),
      m_removeCustom(new QPushButton(tr("Remove"))),
      m_refreshTimer(new QTimer(this)) {
  m_refreshTimer->setSingleShot(true);
  m_refreshTimer->setInterval(0);
  connect(m_refreshTimer, &QTimer::timeout, this, &PanelWindow::RefreshObjects);
  setWindowTitle(title);
  m_previousHandler = KVR::System::SetAssertionHandler([this](const char* file, int /*line*/, const char* message) {
    QString source = QString::fromUtf8(file == nullptr ? "" : file);
    source = source.mid(source.lastIndexOf('/') + 1);
    Note(QStringLiteral("assert: %1 (%2)").arg(QString::fromUtf8(message == nullptr ? "" : message), source), false);
  });
  connect(m_model, &varnok::qt::FilterItemModel::libraryText, this,
          [this](const QString& text) { Note(QStringLiteral("ui: ") + text, UserFacing(text)); });
  connect(m_model, &varnok::qt::FilterItemModel::switched, this, [this](const QStringList& ids, bool on) {
    Note(QStringLiteral("%1 by a click: %2").arg(on ? "on" : "off", ids.join(' ')));
  });

  auto* marks = new TreeMarks(this);
  marks->setSourceModel(m_model);
  m_tree->setModel(marks);
  m_tree->setHeaderHidden(true);
  m_tree->setObjectName(QStringLiteral("panel"));
  m_diagnostics->setObjectName(QStringLiteral("diagnostics"));
  m_objectFilter->setSourceModel(m_objectModel);
  m_table->setModel(m_objectFilter);
  m_table->setObjectName(QStringLiteral("objects"));
  m_verdicts->setObjectName(QStringLiteral("verdicts"));
  m_filterBox->setObjectName(QStringLiteral("objectFilter"));
  m_filterBox->setPlaceholderText(tr("Filter by name, class or verdict"));
  m_filterBox->setClearButtonEnabled(true);
  connect(m_filterBox, &QLineEdit::textChanged, m_objectFilter, &ObjectFilter::setText);
  m_details->setObjectName(QStringLiteral("details"));
  m_details->setToolTip(tr("Show the library's developer lines too (annotation markers, assertions)"));
  connect(m_details, &QCheckBox::toggled, this, [this] { ShowLog(); });
  m_table->verticalHeader()->setVisible(false);
  m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
  m_table->horizontalHeader()->setStretchLastSection(true);
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_diagnostics->setReadOnly(true);
  m_diagnostics->setMaximumBlockCount(2000);

  auto* objects = new QWidget;
  auto* objectsLayout = new QVBoxLayout(objects);
  objectsLayout->setContentsMargins(0, 0, 0, 0);
  auto* objectsBar = new QHBoxLayout;
  objectsBar->addWidget(m_verdicts, 1);
  objectsBar->addWidget(m_filterBox);
  objectsLayout->addLayout(objectsBar);
  objectsLayout->addWidget(m_table);
  auto* log = new QWidget;
  auto* logLayout = new QVBoxLayout(log);
  logLayout->setContentsMargins(0, 0, 0, 0);
  logLayout->addWidget(m_details);
  logLayout->addWidget(m_diagnostics);

  m_customText->setObjectName(QStringLiteral("customText"));
  m_customText->setPlaceholderText(tr("Custom filter: ids & | ! ( )"));
  m_customText->setToolTip(
      tr("Element ids with & (and), | (or), ! (not) and parentheses; an id with other characters in double quotes"));
  m_customMarker->setObjectName(QStringLiteral("customMarker"));
  m_customMarker->setTextFormat(Qt::RichText);
  m_customError->setObjectName(QStringLiteral("customError"));
  m_customError->setTextFormat(Qt::PlainText);
  m_customError->setWordWrap(true);
  m_addCustom->setObjectName(QStringLiteral("addCustom"));
  m_addCustom->setEnabled(false);
  m_removeCustom->setObjectName(QStringLiteral("removeCustom"));
  m_removeCustom->setEnabled(false);
  m_removeCustom->setToolTip(tr("Remove the selected custom leaf"));
  connect(m_customText, &QLineEdit::textChanged, this, [this] { CheckCustomText(); });
  connect(m_addCustom, &QPushButton::clicked, this, [this] {
    if (!AddCustomLeaf(m_customText->text()).isEmpty()) m_customText->clear();
  });
  // Enter adds a text that parses, and puts the cursor at the error of one
  // that does not (typing alone never moves it).
  connect(m_customText, &QLineEdit::returnPressed, this, [this] {
    if (m_addCustom->isEnabled()) {
      m_addCustom->click();
      return;
    }
    const QString text = m_customText->text();
    const ExpressionFE::Parsed parsed = ExpressionFE::Parse(text.toUtf8().constData());
    if (!text.isEmpty() && !parsed.IsOk()) m_customText->setCursorPosition(Utf16Index(text, parsed.GetColumn()));
  });
  connect(m_removeCustom, &QPushButton::clicked, this, [this] {
    RemoveCustomLeaf(m_tree->currentIndex().data(varnok::qt::FilterItemModel::ItemIdRole).toString());
  });
  connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateRemoveButton(); });

  auto* panelPane = new QWidget;
  auto* panelLayout = new QVBoxLayout(panelPane);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  panelLayout->addWidget(m_tree);
  auto* customBar = new QHBoxLayout;
  customBar->addWidget(m_customText, 1);
  customBar->addWidget(m_addCustom);
  customBar->addWidget(m_removeCustom);
  panelLayout->addLayout(customBar);
  panelLayout->addWidget(m_customMarker);
  panelLayout->addWidget(m_customError);

  auto* top = new QSplitter(Qt::Horizontal);
  top->addWidget(Titled(tr("Filter panel"), panelPane));
  top->addWidget(Titled(tr("Objects and their verdicts (current pick view)"), objects));
  top->setStretchFactor(0, 2);
  top->setStretchFactor(1, 5);
  auto* all = new QSplitter(Qt::Vertical);
  all->addWidget(top);
  all->addWidget(Titled(tr("Library diagnostics"), log));
  all->setStretchFactor(0, 3);
  all->setStretchFactor(1, 1);
  setCentralWidget(all);
  resize(1280, 800);
  top->setSizes({380, 900});
  all->setSizes({560, 240});

  ChangeListener::AddListener(&PanelWindow::OnChange, this);
}

PanelWindow::~PanelWindow() {
  ChangeListener::RemoveListener(&PanelWindow::OnChange, this);
  // Items before the elements they stand for, the inner item last.
  for (CustomLeaf& leaf : m_customLeaves) leaf.item.reset();
  m_customLeaves.clear();
  m_customItem.reset();
  KVR::System::SetAssertionHandler(std::move(m_previousHandler));
  KVR::System::SetILibRzui(m_previousUi);
}

void PanelWindow::ShowPlayed() {
  m_objectModel->setObjects(ObjectsOf(m_scenario, m_modelOfObjects));
  m_tree->expandAll();
  RefreshObjects();
  m_table->resizeColumnsToContents();  // sampled rows only: cheap however many objects
  m_table->horizontalHeader()->setStretchLastSection(true);
}

void PanelWindow::Note(const QString& line, bool user) {
  m_log.push_back({line, user});
  if (user || m_details->isChecked()) m_diagnostics->appendPlainText(line);
}

void PanelWindow::ShowLog() {
  QStringList shown;
  for (const LogLine& line : m_log) {
    if (line.user || m_details->isChecked()) shown << line.text;
  }
  m_diagnostics->setPlainText(shown.join(QLatin1Char('\n')));
}

QString PanelWindow::Diagnostics() const {
  QStringList lines;
  for (const LogLine& line : m_log) lines << line.text;
  return lines.join(QLatin1Char('\n'));
}

void PanelWindow::OnChange(const Change& change, void* self) {
  auto* window = static_cast<PanelWindow*>(self);
  if (change.kind == Change::Kind::EnabledChanged && change.ids != nullptr) {
    QStringList on;
    QStringList off;
    for (const KVR::UString& id : *change.ids) {
      (FilterItem::IsItemEnabled(id.utf8_str()) ? on : off) << QString::fromUtf8(id.utf8_str());
    }
    QString line = QStringLiteral("switched");
    if (!on.isEmpty()) line += QStringLiteral(" on: ") + on.join(' ');
    if (!off.isEmpty()) line += (on.isEmpty() ? QStringLiteral(" off: ") : QStringLiteral("; off: ")) + off.join(' ');
    window->Note(line);
  }
  window->ScheduleRefresh();
}

// Many changes in a row (a scenario being played) rebuild the table once,
// when the event loop next runs.
void PanelWindow::ScheduleRefresh() {
  if (!m_refreshTimer->isActive()) m_refreshTimer->start();
}

void PanelWindow::RefreshObjects() {
  m_objectModel->refresh();
  m_verdicts->setText(m_objectModel->verdictLine());
}

void PanelWindow::CheckCustomText() {
  const QString text = m_customText->text();
  const ExpressionFE::Parsed parsed = ExpressionFE::Parse(text.toUtf8().constData());
  m_addCustom->setEnabled(parsed.IsOk());
  if (text.isEmpty()) {
    m_customMarker->clear();
    m_customError->clear();
  } else if (!parsed.IsOk()) {
    m_customMarker->setText(MarkedText(text, Utf16Index(text, parsed.GetColumn())));
    m_customError->setText(
        QStringLiteral("column %1: %2").arg(parsed.GetColumn()).arg(QString::fromUtf8(parsed.GetError())));
  } else {
    // A text that parses may still name ids that nothing is registered as.
    QStringList missing;
    for (const KVR::UString& member : parsed.GetMembers())
      if (!FilterElement::IsFilterRegistered(member.utf8_str())) missing << QString::fromUtf8(member.utf8_str());
    m_customMarker->clear();
    m_customError->setText(
        missing.isEmpty()
            ? QString()
            : tr("no element is registered as %1: it accepts nothing").arg(missing.join(QStringLiteral(", "))));
  }
}

void PanelWindow::UpdateRemoveButton() {
  const QString id = m_tree->currentIndex().data(varnok::qt::FilterItemModel::ItemIdRole).toString();
  m_removeCustom->setEnabled(std::any_of(m_customLeaves.begin(), m_customLeaves.end(), [&id](const CustomLeaf& leaf) {
    return QString::fromStdString(leaf.id) == id;
  }));
}

FilterItem& PanelWindow::CustomParent() {
  if (m_customItem) return *m_customItem;
  // A scenario's own item of that id serves as it is.
  if (FilterItem::IsItemRegistered(kCustomId)) return *FilterItem::GetRegisteredItem(kCustomId);
  QString root;
  for (int row = 0; row < m_model->rowCount() && root.isEmpty(); ++row) {
    const QModelIndex index = m_model->index(row, 0);
    if (m_model->hasChildren(index)) root = m_model->itemId(index);
  }
  m_customItem = std::make_unique<FilterItem>(kCustomId, kCustomText);
  if (!root.isEmpty()) FilterItem::GetRegisteredItem(root.toUtf8().constData())->AddChildItem(kCustomId);
  return *m_customItem;
}

QString PanelWindow::AddCustomLeaf(const QString& text, bool on, const QString& id) {
  const QByteArray utf8 = text.toUtf8();
  const ExpressionFE::Parsed parsed = ExpressionFE::Parse(utf8.constData());
  if (!parsed.IsOk()) return QString();
  int number = CustomNumber(id);
  if (id.isEmpty()) {
    number = m_lastCustom + 1;
    while (IdTaken(QStringLiteral("custom.%1").arg(number).toUtf8())) ++number;
  } else if (number == 0 || IdTaken(id.toUtf8())) {
    return QString();
  }
  QString leafId = QStringLiteral("custom.%1").arg(number);
  const QByteArray idUtf8 = leafId.toUtf8();
  FilterItem& parent = CustomParent();
  // The leaf keeps a pointer to its display text: it is made in place.
  CustomLeaf& leaf = m_customLeaves.emplace_back();
  try {
    leaf.id = idUtf8.toStdString();
    leaf.text = utf8.toStdString();
    leaf.element = std::make_unique<ExpressionFE>(leaf.id.c_str(), parsed);
    leaf.item.reset(FilterItem::Create(leaf.id.c_str(), leaf.text.c_str(), leaf.id.c_str()));
    parent.AddChildItem(leaf.id.c_str());
    if (!on) FilterItem::RemoveEnabledItem(KVR::UString(leaf.id.c_str()));
  } catch (...) {
    leaf.item.reset();
    m_customLeaves.pop_back();
    throw;
  }
  m_lastCustom = std::max(m_lastCustom, number);
  Note(QStringLiteral("added the custom leaf %1: %2").arg(leafId, text));
  for (const QString& line : ProblemLines(*leaf.element)) Note(line);
  if (const QModelIndex row = m_model->indexOf(QString::fromLatin1(kCustomId)); row.isValid())
    m_tree->expand(static_cast<QAbstractProxyModel*>(m_tree->model())->mapFromSource(row));
  UpdateRemoveButton();
  return leafId;
}

bool PanelWindow::RemoveCustomLeaf(const QString& id) {
  const std::string wanted = id.toStdString();
  const auto found = std::find_if(m_customLeaves.begin(), m_customLeaves.end(),
                                  [&wanted](const CustomLeaf& leaf) { return leaf.id == wanted; });
  if (found == m_customLeaves.end()) return false;
  FilterItem::RemoveEnabledItem(KVR::UString(wanted.c_str()));
  found->item.reset();
  m_customLeaves.erase(found);
  if (FilterItem::IsItemRegistered(kCustomId)) {
    FilterItem::GetRegisteredItem(kCustomId)->GetChildItemList()->erase(KVR::UString(wanted.c_str()));
    ChangeListener::AnnounceLiveSetWrite();  // the child id went through the live set
  }
  Note(QStringLiteral("removed the custom leaf %1").arg(id));
  UpdateRemoveButton();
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
    settings.setValue(QStringLiteral("on"), FilterItem::IsItemEnabled(leaf.id.c_str()));
  }
  settings.endArray();
}

void PanelWindow::RestoreCustomLeaves(QSettings& settings, const QString& group) {
  const int size = settings.beginReadArray(group);
  for (int index = 0; index < size; ++index) {
    settings.setArrayIndex(index);
    const QString id = settings.value(QStringLiteral("id")).toString();
    const QString text = settings.value(QStringLiteral("text")).toString();
    if (AddCustomLeaf(text, settings.value(QStringLiteral("on"), true).toBool(), id).isEmpty())
      Note(QStringLiteral("a saved custom leaf was skipped (its id is taken or not custom.N, or its text does not "
                          "parse): %1 %2")
               .arg(id, text));
  }
  settings.endArray();
}

}  // namespace panel
