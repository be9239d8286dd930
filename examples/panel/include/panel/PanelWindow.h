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

#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <panel/CustomWords.h>
#include <panel/ItemCounts.h>
#include <scenario/Model.h>
#include <scenario/Scenario.h>

class QAbstractProxyModel;
class QCheckBox;
class QComboBox;
class QCompleter;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSettings;
class QSplitter;
class QTableView;
class QStringListModel;
class QTimer;
class QToolButton;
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
  // The objects shown, in row order.
  const std::vector<ModelObject>& objects() const noexcept { return m_objects; }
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
// is answered again through PickView::Current() after changes.
//
// The panel tree shows, right of each switch, how many objects of the model
// its elements accept whether it is on or not (ItemCounts; "*" marks a
// count made object by object, for a host's element), greys the kinds that
// no object of the model has (count 0), and says in its tooltip what the
// switch selects and how many objects that is. The search box over the tree
// (Ctrl+F) keeps the rows whose text or id holds what is typed, and their
// parents.
//
// Presets: All (every leaf on, the inner items' own switches as they are),
// None (every leaf off), one per top-level group, "<text> only" (the leaves
// under that group, the group and the items above it on, the rest off), and
// the user's own, saved under a name (the enabled ids at that moment),
// renamed and deleted. A preset applies in one SetEnabledItemList: one
// change of the enabled set, one notice; ids of a user preset that name no
// item now are skipped and named in the status line.
//
// The status line shows the last line meant for the user; Details opens the
// log, which shows the user's lines (the panel's own, validation's report
// lines, the duplicate message) and, with "Developer lines" checked, the
// library's developer lines too; Diagnostics() keeps them all.
//
// Custom leaves: the user types an expression over the names the tree
// shows, item ids and element ids (Vocabulary's words; ids win) with & | !
// and parentheses into the line edit under the tree, which completes the
// word being typed. What each word resolved to shows under it; while the
// text does not parse, or a word names two leaves, the error is shown with
// its column, the character there is marked, and Add is off. A leaf added so
// gets the id custom.N (the next N unused in this window), an ExpressionFE
// of the same id over the element ids the words resolved to, the name typed
// beside it (the text itself when none) as its display text, and is
// switched on; it goes under the inner item "Custom" (id custom), which the
// window makes on first use under the first root row of the tree (or as a
// root when there is none). The window owns the custom leaves, their
// elements and the inner item, and destroys them when it goes; Remove
// destroys the selected custom leaf. Saving and restoring them, and the
// presets, is the host's call; changed() tells it when there is something to
// save.
class PanelWindow : public QMainWindow {
  Q_OBJECT

 public:
  // The scenario and the model it is played over outlive the window.
  PanelWindow(const demo::Scenario& scenario, const demo::Model& model, const QString& title);
  ~PanelWindow() override;
  PanelWindow(const PanelWindow&) = delete;
  PanelWindow& operator=(const PanelWindow&) = delete;

  // To call once the scenario has been played: lists its objects, counts
  // them, shows the tree expanded and the verdicts.
  void ShowPlayed();
  // Appends a line to the log; `user` lines show in the status line and
  // without the developer lines too.
  void Note(const QString& line, bool user = true);
  // The whole log, developer lines included, whatever the pane shows.
  QString Diagnostics() const;
  // Rebuilds the table of objects now.
  void RefreshObjects();
  // Selects the table's rows of the objects that the scenario's pick lines
  // name, and scrolls to the first; returns how many rows were selected.
  std::size_t SelectPicked();

  // Puts `view` (a view of the model, such as the kernel tree's 3D view)
  // beside the table; the window owns it.
  void SetModelView(QWidget* view, const QString& title);
  // Selects the table's rows of `tags` (those the table shows; the others
  // are left out) in place of the selection, and scrolls to the first;
  // returns how many rows were selected. tagsSelected() is not emitted for
  // it: a view that reports its selection here hears nothing back.
  std::size_t SelectTags(const std::vector<ObjectTag>& tags);
  // The tags of the table's selected rows, in row order.
  std::vector<ObjectTag> SelectedTags() const;
  // The name the table shows for `tag`; "#tag" for a tag not in it.
  QString ObjectName(ObjectTag tag) const;

  // The count shown beside the item `itemId`.
  ItemCounts::Count CountOf(const QString& itemId);
  // Counts over `tags` instead of the table's objects (ShowPlayed counts
  // those): a host whose table lists more than a user can pick. Call it
  // after ShowPlayed.
  void CountOver(std::vector<ObjectTag> tags);

  // The built-in presets, in the order the panel lists them: "All", "None",
  // then "<text> only" per top-level group.
  QStringList BuiltInPresets() const;
  // The user's presets by name, in order of saving.
  QStringList UserPresets() const;
  // Applies the preset `name` (built-in or the user's) in one change of the
  // enabled set; false, changing nothing, for a name that is none.
  bool ApplyPreset(const QString& name);
  // Saves the enabled ids as the user preset `name`, replacing one of that
  // name; false for an empty name or one a built-in preset has.
  bool SavePreset(const QString& name);
  // Renames the user preset `from`; false when there is none, or `to` is
  // empty or taken.
  bool RenamePreset(const QString& from, const QString& to);
  bool DeletePreset(const QString& name);
  // Writes the user presets as the array `group` of `settings`, replacing
  // what the group held; RestorePresets reads them back (ids as saved: the
  // items need not be there).
  void SavePresets(QSettings& settings, const QString& group) const;
  void RestorePresets(QSettings& settings, const QString& group);

  // Adds a custom leaf for `text`, an expression of element ids, switched
  // on or off, under the id `id` (empty: the next free custom.N), shown as
  // `name` (empty: the text). Returns its id; empty, with nothing made, when
  // the text does not parse or the id is not a free custom.N.
  QString AddCustomLeaf(const QString& text, bool on = true, const QString& id = QString(),
                        const QString& name = QString());
  // Destroys the custom leaf `id` and its element; false when there is none.
  bool RemoveCustomLeaf(const QString& id);
  // Writes the custom leaves (id, expression text, name, whether the id is
  // enabled) as the array `group` of `settings`, replacing what the group
  // held.
  void SaveCustomLeaves(QSettings& settings, const QString& group) const;
  // Makes the custom leaves saved as the array `group`, with their switches,
  // in order. An entry whose text does not parse or whose id is taken is not
  // made: it is appended, as saved, to the array `refusedGroup` with a
  // "why" entry, and a note says where it is kept. Call it after the
  // scenario was played and before the switches are restored.
  void RestoreCustomLeaves(QSettings& settings, const QString& group, const QString& refusedGroup);

 signals:
  // Something the host saves changed: the switches, a custom leaf, a preset.
  void changed();
  // The table's selection changed, other than through SelectTags: the tags
  // of its selected rows, in row order.
  void tagsSelected(const std::vector<ObjectTag>& tags);

 private:
  static void OnChange(const KVR::SEL::Change& change, void* self);
  void ScheduleRefresh();
  // The custom box's words, read when first asked after a change of the
  // items or elements.
  const Vocabulary& Words();
  void ShowLog();
  void FlushMade();
  void CheckCustomText();
  void AddTypedLeaf();
  void UpdateRemoveButton();
  void UpdatePresetList();
  void SetStatus(const QString& line);
  QModelIndex ViewIndex(const QModelIndex& source) const;
  KVR::SEL::FilterItem& CustomParent();
  // The registered ids of the tree: its roots, and per item its children.
  QStringList RootIds() const;
  QStringList LeavesUnder(const QString& id) const;
  // The top-level groups: (id, text).
  std::vector<std::pair<QString, QString>> Groups() const;
  struct CustomLeaf {
    std::string id;
    std::string text;  // the expression, in element ids
    std::string name;  // the leaf's display text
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
  ItemCounts m_counts;
  QAbstractProxyModel* m_marks;
  QSortFilterProxyModel* m_search;
  QTreeView* m_tree;
  QLineEdit* m_treeSearch;
  ObjectTableModel* m_objectModel;
  ObjectFilter* m_objectFilter;
  QTableView* m_table;
  QLabel* m_verdicts;
  QLineEdit* m_filterBox;
  QLabel* m_status;
  QToolButton* m_detailsButton;
  QWidget* m_logPane;
  QPlainTextEdit* m_diagnostics;
  QCheckBox* m_details;
  QComboBox* m_presets;
  QLineEdit* m_presetName;
  QLineEdit* m_customText;
  QLineEdit* m_customName;
  QCompleter* m_completer;
  QStringListModel* m_completions;
  QLabel* m_customMarker;    // the text with the character at the error marked
  QLabel* m_customError;     // "column 7: expected ..."
  QLabel* m_customResolved;  // "planar → PlanarFace (leaf “Planar faces”)"
  QPushButton* m_addCustom;
  QPushButton* m_removeCustom;
  std::unique_ptr<KVR::SEL::FilterItem> m_customItem;  // made on first use
  std::list<CustomLeaf> m_customLeaves;                // in order of adding
  int m_lastCustom = 0;                                // the highest N of a custom.N made here
  std::vector<std::pair<QString, QStringList>> m_userPresets;
  QStringList m_presetNames;  // as the list shows them
  QString m_lastLine;         // the status line's last line for the user
  QString m_validation;       // and what validation said last
  std::vector<LogLine> m_log;
  QStringList m_made;                          // items made switched on, not yet in the log
  QTimer* m_refreshTimer;                      // single shot: the table is rebuilt once after a burst of changes
  QSplitter* m_panes;                          // the tree, the table and a model view
  std::unordered_map<ObjectTag, int> m_rowOf;  // the table's row of each tag
  bool m_selectingTags = false;                // SelectTags is changing the table's selection
  std::optional<Vocabulary> m_words;           // dropped at each change other than a switch
  bool m_treeChanged = true;                   // items or elements changed since RefreshObjects read them
};

}  // namespace panel

#endif  // VARNOK_PANEL_PANELWINDOW_H
