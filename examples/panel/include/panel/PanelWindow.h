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

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <scenario/Model.h>
#include <scenario/Scenario.h>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSettings;
class QTableView;
class QTimer;
class QTreeView;

namespace panel {

// One object of the played scenario: its name and tag.
struct ModelObject {
  std::string name;
  ObjectTag tag;
};

// The objects of the model a scenario was played over, in the model's
// order: over a fixed model named as the model names them; over one that
// took the scenario's declarations, named by its object and occurrence lines
// ("#tag" each when the counts disagree).
std::vector<ModelObject> ObjectsOf(const demo::Scenario& scenario, const demo::Model& model);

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
  ObjectTableModel(const demo::Scenario& scenario, const demo::Model& model, QObject* parent = nullptr);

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
  const demo::Model& m_model;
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
//
// Custom leaves: the user types an expression (ExpressionFE's grammar) into
// the line edit under the tree; while the text does not parse, the error is
// shown with its column, the character there is marked, and Add is off. A
// leaf added so gets the id custom.N (the next N unused in this window), an
// ExpressionFE of the same id, the text as its display text, and is switched
// on; it goes under the inner item "Custom" (id custom), which the window
// makes on first use under the first root row of the tree (or as a root when
// there is none). The window owns the custom leaves, their elements and the
// inner item, and destroys them when it goes; Remove destroys the selected
// custom leaf. Saving and restoring them is the host's call.
class PanelWindow : public QMainWindow {
  Q_OBJECT

 public:
  // The scenario and the model it is played over outlive the window.
  PanelWindow(const demo::Scenario& scenario, const demo::Model& model, const QString& title);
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

  // Adds a custom leaf for `text`, switched on or off, under the id `id`
  // (empty: the next free custom.N). Returns its id; empty, with nothing
  // made, when the text does not parse or the id is not a free custom.N.
  QString AddCustomLeaf(const QString& text, bool on = true, const QString& id = QString());
  // Destroys the custom leaf `id` and its element; false when there is none.
  bool RemoveCustomLeaf(const QString& id);
  // Writes the custom leaves (id, text, whether the id is enabled) as the
  // array `group` of `settings`, replacing what the group held.
  void SaveCustomLeaves(QSettings& settings, const QString& group) const;
  // Makes the custom leaves saved as the array `group`, with their switches,
  // in order; an entry whose text does not parse or whose id is taken is
  // skipped with a note. Call it after the scenario was played and before
  // the switches are restored.
  void RestoreCustomLeaves(QSettings& settings, const QString& group);

 private:
  static void OnChange(const KVR::SEL::Change& change, void* self);
  void ScheduleRefresh();
  void ShowLog();
  void CheckCustomText();
  void UpdateRemoveButton();
  KVR::SEL::FilterItem& CustomParent();
  struct CustomLeaf {
    std::string id;
    std::string text;  // the leaf's display text
    std::unique_ptr<KVR::SEL::ExpressionFE> element;
    std::unique_ptr<KVR::SEL::FilterItem> item;
  };
  struct LogLine {
    QString text;
    bool user;
  };

  const demo::Scenario& m_scenario;
  const demo::Model& m_modelOfObjects;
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
  QLineEdit* m_customText;
  QLabel* m_customMarker;  // the text with the character at the error marked
  QLabel* m_customError;   // "column 7: expected ..."
  QPushButton* m_addCustom;
  QPushButton* m_removeCustom;
  std::unique_ptr<KVR::SEL::FilterItem> m_customItem;  // made on first use
  std::deque<CustomLeaf> m_customLeaves;               // in order of adding
  int m_lastCustom = 0;                                // the highest N of a custom.N made here
  std::vector<LogLine> m_log;
  QTimer* m_refreshTimer;  // single shot: the table is rebuilt once after a burst of changes
};

}  // namespace panel

#endif  // VARNOK_PANEL_PANELWINDOW_H
