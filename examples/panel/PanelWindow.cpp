#include "PanelWindow.h"

#include <QBrush>
#include <QColor>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace panel {

using KVR::SEL::Change;
using KVR::SEL::ChangeListener;
using KVR::SEL::FilterItem;
using KVR::SEL::PickCheck;
using KVR::SEL::PickView;

std::vector<ModelObject> ObjectsOf(const demo::Scenario& scenario) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < scenario.ObjectCount(); ++i) names.emplace_back(scenario.ObjectName(i));
  ObjectTag count = 0;
  while (TAG_ask_pointer_of_tag(count + 1) != nullptr) ++count;
  const bool named = names.size() == count;
  std::vector<ModelObject> objects;
  for (ObjectTag tag = 1; tag <= count; ++tag) {
    objects.push_back({named ? names[tag - 1] : "#" + std::to_string(tag), tag});
  }
  return objects;
}

namespace {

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

QString ClassName(const demo::Scenario& scenario, ObjectTag tag) {
  const auto* record = static_cast<const KVR::OM::ObjectRecord*>(TAG_ask_pointer_of_tag(tag));
  if (record == nullptr) return QStringLiteral("-");
  const auto name = scenario.classNames.find(record->objectClass);
  return name == scenario.classNames.end() ? QString::number(record->objectClass)
                                           : QString::fromStdString(name->second);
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

}  // namespace

PanelWindow::PanelWindow(const demo::Scenario& scenario, const QString& title)
    : m_scenario(scenario),
      m_model(new varnok::qt::FilterItemModel(this)),
      m_ui(*m_model),
      m_previousUi(KVR::System::SetILibRzui(&m_ui)),
      m_tree(new QTreeView),
      m_table(new QTableWidget(0, 5)),
      m_diagnostics(new QPlainTextEdit) {
  setWindowTitle(title);
  m_previousHandler = KVR::System::SetAssertionHandler([this](const char* file, int /*line*/, const char* message) {
    QString source = QString::fromUtf8(file == nullptr ? "" : file);
    source = source.mid(source.lastIndexOf('/') + 1);
    Note(QStringLiteral("assert: %1 (%2)").arg(QString::fromUtf8(message == nullptr ? "" : message), source));
  });
  connect(m_model, &varnok::qt::FilterItemModel::libraryText, this,
          [this](const QString& text) { Note(QStringLiteral("ui: ") + text); });
  connect(m_model, &varnok::qt::FilterItemModel::switched, this, [this](const QStringList& ids, bool on) {
    Note(QStringLiteral("%1 by a click: %2").arg(on ? "on" : "off", ids.join(' ')));
  });

  m_tree->setModel(m_model);
  m_tree->setHeaderHidden(true);
  m_table->setHorizontalHeaderLabels(
      {tr("Object"), tr("Tag"), tr("Class"), tr("Verdict"), tr("Through item / element, or why not")});
  m_table->verticalHeader()->setVisible(false);
  m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
  m_table->horizontalHeader()->setStretchLastSection(true);
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_diagnostics->setReadOnly(true);
  m_diagnostics->setMaximumBlockCount(2000);

  auto* top = new QSplitter(Qt::Horizontal);
  top->addWidget(Titled(tr("Filter panel"), m_tree));
  top->addWidget(Titled(tr("Objects and their verdicts (current pick view)"), m_table));
  top->setStretchFactor(0, 2);
  top->setStretchFactor(1, 5);
  auto* all = new QSplitter(Qt::Vertical);
  all->addWidget(top);
  all->addWidget(Titled(tr("Library diagnostics"), m_diagnostics));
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
  KVR::System::SetAssertionHandler(std::move(m_previousHandler));
  KVR::System::SetILibRzui(m_previousUi);
}

void PanelWindow::ShowPlayed() {
  m_objects = ObjectsOf(m_scenario);
  m_tree->expandAll();
  RefreshObjects();
}

void PanelWindow::Note(const QString& line) { m_diagnostics->appendPlainText(line); }

QString PanelWindow::Diagnostics() const { return m_diagnostics->toPlainText(); }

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
  if (m_refreshPending) return;
  m_refreshPending = true;
  QTimer::singleShot(0, this, [this] { RefreshObjects(); });
}

void PanelWindow::RefreshObjects() {
  m_refreshPending = false;
  const std::shared_ptr<const PickView> view = PickView::Current();
  m_table->setRowCount(static_cast<int>(m_objects.size()));
  for (std::size_t i = 0; i < m_objects.size(); ++i) {
    const ModelObject& object = m_objects[i];
    const PickView::Answer answer = view->Check(object.tag);
    QString tag = QStringLiteral("#%1").arg(object.tag);
    if (answer.testedTag != object.tag) tag += QStringLiteral(" > #%1").arg(answer.testedTag);
    QString why;
    switch (answer.verdict) {
      case PickCheck::Verdict::Accepted:
        why = QStringLiteral("%1 / %2").arg(QString::fromUtf8(answer.itemId), QString::fromUtf8(answer.elementId));
        break;
      case PickCheck::Verdict::NoEnabledItem:
        why = QStringLiteral("%1: no item that stands for it is on").arg(QString::fromUtf8(answer.elementId));
        break;
      case PickCheck::Verdict::NoElement:
        why = QStringLiteral("no element takes class %1").arg(ClassName(m_scenario, answer.testedTag));
        break;
      case PickCheck::Verdict::NoObject:
        why = QStringLiteral("an occurrence without prototype");
        break;
    }
    const QString cells[] = {QString::fromStdString(object.name), tag, ClassName(m_scenario, answer.testedTag),
                             QString::fromUtf8(PickCheck::VerdictName(answer.verdict)), why};
    const QBrush background(VerdictColor(answer.verdict));
    for (int column = 0; column < 5; ++column) {
      auto* cell = new QTableWidgetItem(cells[column]);
      cell->setBackground(background);
      m_table->setItem(static_cast<int>(i), column, cell);
    }
  }
  m_table->resizeColumnsToContents();
  m_table->horizontalHeader()->setStretchLastSection(true);
}

}  // namespace panel
