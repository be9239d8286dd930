// The window of varnok-panel: the filter panel as a tree with check boxes,
// the model's objects with their verdicts, and the library's diagnostics.
#ifndef VARNOK_PANEL_PANELWINDOW_H
#define VARNOK_PANEL_PANELWINDOW_H

#include <kvr/ServiceControls.h>
#include <varnok/qt/FilterItemModel.h>
#include <varnok/varnok.h>

#include <QAbstractTableModel>
#include <QMainWindow>
#include <QSortFilterProxyModel>
#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "Scenario.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTableView;
class QTreeView;

namespace panel {

// One object of the played scenario: its name and tag.
struct ModelObject {
  std::string name;
  ObjectTag tag;
};

// The objects a played scenario made: the names of its object and
// occurrence lines, in order, against the tags the object model handed out
// from 1 (named "#tag" when the counts disagree).
std::vector<ModelObject> ObjectsOf(const demo::Scenario& scenario);

// The tag of an object as the demo's pick lines write it: "#3", and for an
// occurrence the tag tested in its place after ">": "#45>#10", "#106>0".
QString TagText(ObjectTag tag, ObjectTag testedTag);

// The objects and their verdicts through the current pick view, five
// columns (object, tag, class, verdict, why). Rows are computed when asked,
// from one CheckBatch answer per object made by refresh(): nothing per cell
// is kept, so 10^5 objects cost their answers only.
class ObjectTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  ObjectTableModel(const demo::Scenario& scenario, QObject* parent = nullptr);

  // The objects to show, answered at once.
  void setObjects(std::vector<ModelObject> objects);
  // Answers every object again through PickView::Current().
  void refresh();
  // "accepted 3, no enabled item 1, no element 2, no object 1", as the
  // demo's box command counts.
  QString verdictLine() const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  const demo::Scenario& m_scenario;
  std::vector<ModelObject> m_objects;
  // The answers' texts are the view's: it is kept while they are shown.
  std::shared_ptr<const KVR::SEL::PickView> m_view;
  std::vector<KVR::SEL::PickView::Answer> m_answers;
};

// Keeps the rows whose object name, class or verdict holds the filter text
// (any case).
class ObjectFilter : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;
  void setText(const QString& text);

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override;

 private:
  QString m_text;
};

// While it lives, the window is the library's UI interface and assertion
// handler (both are put back when it goes) and a change listener: the table
// is answered again through PickView::Current() after changes. The
// diagnostics pane shows the user's lines (the panel's own, validation's
// report lines, the duplicate message) and, with "Details" checked, the
// library's developer lines too; the log keeps them all.
class PanelWindow : public QMainWindow {
  Q_OBJECT

 public:
  PanelWindow(const demo::Scenario& scenario, const QString& title);
  ~PanelWindow() override;
  PanelWindow(const PanelWindow&) = delete;
  PanelWindow& operator=(const PanelWindow&) = delete;

  // To call once the scenario has been played: lists its objects, shows
  // the tree expanded and the verdicts.
  void ShowPlayed();
  // Appends a line to the log; `user` lines show without the details too.
  void Note(const QString& line, bool user = true);
  // The whole log, details included, whatever the pane shows.
  QString Diagnostics() const;
  // Rebuilds the table of objects now.
  void RefreshObjects();

 private:
  static void OnChange(const KVR::SEL::Change& change, void* self);
  void ScheduleRefresh();
  void ShowLog();
  struct LogLine {
    QString text;
    bool user;
  };

  const demo::Scenario& m_scenario;
  varnok::qt::FilterItemModel* m_model;
  varnok::qt::ModelUi m_ui;
  KVR::System::ILibRzui* m_previousUi;
  KVR::System::AssertionHandler m_previousHandler;
  QTreeView* m_tree;
  ObjectTableModel* m_objectModel;
  ObjectFilter* m_objectFilter;
  QTableView* m_table;
  QLabel* m_verdicts;
  QLineEdit* m_filterBox;
  QPlainTextEdit* m_diagnostics;
  QCheckBox* m_details;
  std::vector<LogLine> m_log;
  bool m_refreshPending = false;
};

}  // namespace panel

#endif  // VARNOK_PANEL_PANELWINDOW_H
