// The window of varnok-panel: the filter panel as a tree with check boxes,
// the model's objects with their verdicts, and the library's diagnostics.
#ifndef VARNOK_PANEL_PANELWINDOW_H
#define VARNOK_PANEL_PANELWINDOW_H

#include <varnok/qt/FilterItemModel.h>
#include <varnok/varnok.h>

#include <QMainWindow>
#include <QString>

#include <string>
#include <vector>

#include "../Scenario.h"

class QPlainTextEdit;
class QTableWidget;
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

// While it lives, the window is the library's UI interface and assertion
// handler (both are put back when it goes) and a change listener: the table
// is rebuilt from PickView::Current() after every change.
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
  // Appends a line to the diagnostics pane.
  void Note(const QString& line);
  // The diagnostics pane's text.
  QString Diagnostics() const;
  // Rebuilds the table of objects now.
  void RefreshObjects();

 private:
  static void OnChange(const KVR::SEL::Change& change, void* self);
  void ScheduleRefresh();

  const demo::Scenario& m_scenario;
  std::vector<ModelObject> m_objects;
  varnok::qt::FilterItemModel* m_model;
  varnok::qt::ModelUi m_ui;
  KVR::System::ILibRzui* m_previousUi;
  KVR::System::AssertionHandler m_previousHandler;
  QTreeView* m_tree;
  QTableWidget* m_table;
  QPlainTextEdit* m_diagnostics;
  bool m_refreshPending = false;
};

}  // namespace panel

#endif  // VARNOK_PANEL_PANELWINDOW_H
