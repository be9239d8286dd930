// FilterItemModel: the rows and their data, switching, following the
// library (under QAbstractItemModelTester, through a long random sequence of
// changes), and clicks and the space key on a real QTreeView.
#include <gtest/gtest.h>
#include <varnok/qt/FilterItemModel.h>
#include <varnok/varnok.h>

#include <QAbstractItemModelTester>
#include <QCollator>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QThread>
#include <QTreeView>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Messages.h"
#include "Recorders.h"

namespace {

using KVR::UString;
using KVR::SEL::ChangeListener;
using KVR::SEL::FilterElement;
using KVR::SEL::FilterInspector;
using KVR::SEL::FilterItem;
using KVR::SEL::UStringSet;
using varnok::qt::FilterItemModel;
using varnok::qt::ModelUi;

class Element : public FilterElement {
 public:
  explicit Element(const char* id) : FilterElement(id) {}
};

UStringSet Ids(std::initializer_list<const char*> ids) {
  UStringSet set;
  for (const char* id : ids) set.insert(UString(id));
  return set;
}

std::string CheckMark(int state) { return state == Qt::Checked ? "x" : state == Qt::PartiallyChecked ? "-" : " "; }

// The rows of the model, one line each: indentation, check mark, id, text;
// every row is fetched first, as a view expanding it does.
void DumpRows(QAbstractItemModel& model, const QModelIndex& parent, int depth, std::string& out) {
  if (model.canFetchMore(parent)) model.fetchMore(parent);
  for (int row = 0; row < model.rowCount(parent); ++row) {
    const QModelIndex index = model.index(row, 0, parent);
    out += std::string(2 * static_cast<std::size_t>(depth), ' ') + CheckMark(index.data(Qt::CheckStateRole).toInt()) +
           " " + index.data(FilterItemModel::ItemIdRole).toString().toStdString() + " " +
           index.data(Qt::DisplayRole).toString().toStdString() + "\n";
    DumpRows(model, index, depth + 1, out);
  }
}

std::string Dump(QAbstractItemModel& model) {
  std::string out;
  DumpRows(model, QModelIndex(), 0, out);
  return out;
}

FilterItem* Registered(const std::string& id) {
  return FilterItem::IsItemRegistered(id.c_str()) ? FilterItem::GetRegisteredItem(id.c_str()) : nullptr;
}

// Sorts ids as the model orders rows by default: display texts as people
// read them, then ids.
void SortByText(std::vector<std::string>& ids) {
  QCollator collator(QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale());
  collator.setNumericMode(true);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  const auto text = [](const std::string& id) {
    const char* shown = Registered(id)->GetDisplayText();
    return QString::fromUtf8(shown == nullptr ? id.c_str() : shown);
  };
  std::stable_sort(ids.begin(), ids.end(), [&](const std::string& a, const std::string& b) {
    const int order = collator.compare(text(a), text(b));
    return order != 0 ? order < 0 : a < b;
  });
}

// The same lines, worked out from the library directly.
void ExpectRows(const std::string& id, int depth, std::vector<std::string>& path, std::string& out) {
  FilterItem* item = Registered(id);
  int check = Qt::Unchecked;
  switch (FilterInspector::GetPanelState(id.c_str())) {
    case FilterInspector::PanelState::All:
      check = Qt::Checked;
      break;
    case FilterInspector::PanelState::Some:
      check = Qt::PartiallyChecked;
      break;
    case FilterInspector::PanelState::None:
      break;
  }
  const char* text = item->GetDisplayText();
  out += std::string(2 * static_cast<std::size_t>(depth), ' ') + CheckMark(check) + " " + id + " " +
         (text == nullptr ? id : std::string(text)) + "\n";
  path.push_back(id);
  std::vector<std::string> children;
  for (const UString& child : *item->GetChildItemList()) {
    const std::string childId(child.utf8_str());
    if (Registered(childId) == nullptr || std::find(path.begin(), path.end(), childId) != path.end()) continue;
    children.push_back(childId);
  }
  SortByText(children);
  for (const std::string& childId : children) ExpectRows(childId, depth + 1, path, out);
  path.pop_back();
}

std::string Expected(const std::vector<std::string>& rootIds = {}) {
  std::vector<std::string> roots;
  if (!rootIds.empty()) {
    for (const std::string& id : rootIds) {
      if (Registered(id) != nullptr && std::find(roots.begin(), roots.end(), id) == roots.end()) roots.push_back(id);
    }
  } else {
    UStringSet named;
    for (const UString& id : *FilterItem::GetRegisteredItemList()) {
      if (FilterItem* item = Registered(std::string(id.utf8_str()))) {
        for (const UString& child : *item->GetChildItemList()) named.insert(child);
      }
    }
    for (const UString& id : *FilterItem::GetRegisteredItemList()) {
      if (named.count(id) == 0 && Registered(std::string(id.utf8_str())) != nullptr) roots.emplace_back(id.utf8_str());
    }
    SortByText(roots);
  }
  std::string out;
  std::vector<std::string> path;
  for (const std::string& id : roots) ExpectRows(id, 0, path, out);
  return out;
}

// Level 0, no UI interface, a recording assertion handler; at the end
// everything the test made is destroyed and the registries must be empty.
class FilterItemModelTest : public ::testing::Test {
 protected:
  void TearDown() override {
    items.clear();
    elements.clear();
    EXPECT_TRUE(FilterItem::GetRegisteredItemList()->empty());
    EXPECT_TRUE(FilterElement::GetRegisteredIdList()->empty());
    FilterItem::DisableAllItems();
  }

  FilterItem* Inner(const char* id, const char* text) { return items.emplace_back(new FilterItem(id, text)).get(); }
  FilterItem* Leaf(const char* id, const char* text, const char* element) {
    return items.emplace_back(FilterItem::Create(id, text, element)).get();
  }
  void Elements(std::initializer_list<const char*> ids) {
    for (const char* id : ids) elements.emplace_back(new Element(id));
  }
  // The owned item registered under `id`, destroyed.
  void Destroy(const char* id) {
    FilterItem* item = Registered(id);
    items.erase(std::find_if(items.begin(), items.end(), [item](const auto& owned) { return owned.get() == item; }));
  }
  // filter > (bodies > (sheet, solid), plane); orphan. The sheet is off.
  void MakePanel() {
    Elements({"Orphan", "Plane", "Sheet", "Solid"});
    Leaf("solid", "Solid bodies", "Solid");
    Leaf("sheet", "Sheet bodies", "Sheet");
    Leaf("plane", "Datum planes", "Plane");
    Leaf("orphan", "Orphan", "Orphan");
    Inner("bodies", "Bodies")->SetChildItemList(Ids({"solid", "sheet"}));
    Inner("filter", "Selection filter")->SetChildItemList(Ids({"bodies", "plane"}));
    FilterItem::RemoveEnabledItem(UString("sheet"));
  }

  // A ladder of `levels` levels, two items a level (`prefix` followed by
  // 0, 1, 2, ...), each naming both items of the next level; the last level
  // holds leaves. Shown in full it has 2^(levels+1)-2 rows.
  // Random steps under the model's tester, with a view, each compared with
  // the library.
  void RunRandomSequence();

  void MakeLadder(int levels, const std::string& prefix) {
    const auto id = [&prefix](int n) { return prefix + std::to_string(n); };
    for (int n = 2 * levels - 1; n >= 0; --n) {
      if (n >= 2 * levels - 2) {
        items.emplace_back(FilterItem::Create(id(n).c_str(), nullptr, "Rung"));
      } else {
        items.emplace_back(new FilterItem(id(n).c_str(), nullptr));
        const int next = n - n % 2 + 2;
        items.back()->SetChildItemList(Ids({id(next).c_str(), id(next + 1).c_str()}));
      }
    }
  }

  varnok_test::ScopedCheckingLevel level{0};
  varnok_test::ScopedUi noUi{nullptr};
  varnok_test::AssertionRecorder asserts;
  std::vector<std::unique_ptr<FilterItem>> items;
  std::vector<std::unique_ptr<Element>> elements;
};

TEST_F(FilterItemModelTest, ShowsTheItemTreeWithChecksTextsAndTooltips) {
  MakePanel();
  FilterItemModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(Dump(model),
            "x orphan Orphan\n"
            "- filter Selection filter\n"
            "  - bodies Bodies\n"
            "      sheet Sheet bodies\n"
            "    x solid Solid bodies\n"
            "  x plane Datum planes\n");
  const QModelIndex solid = model.indexOf("solid");
  EXPECT_EQ(solid.data(Qt::ToolTipRole).toString(), "Item solid\nElements: Solid");
  EXPECT_EQ(model.indexOf("bodies").data(Qt::ToolTipRole).toString(), "Item bodies");
  EXPECT_EQ(model.itemId(solid), "solid");
  EXPECT_TRUE(model.flags(solid).testFlag(Qt::ItemIsUserCheckable));
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Filter");
  EXPECT_EQ(model.columnCount(), 1);
  EXPECT_FALSE(model.indexOf("nosuch").isValid());
}

TEST_F(FilterItemModelTest, NamedRootsComeInTheirOrderAndShowOnceRegistered) {
  MakePanel();
  FilterItemModel model(QStringList{"plane", "later", "bodies", "plane"});
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(Dump(model), Expected({"plane", "later", "bodies"}));
  EXPECT_EQ(model.rowCount(), 2);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  Inner("later", "Later");
  EXPECT_EQ(inserted.count(), 1);
  EXPECT_EQ(model.itemId(model.index(1, 0)), "later");
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  model.setRootIds({});
  EXPECT_EQ(reset.count(), 1);
  EXPECT_EQ(Dump(model), Expected());
}

TEST_F(FilterItemModelTest, CheckingALeafOrAnInnerItemSwitchesItsIdsInOneStep) {
  MakePanel();
  MACH__checking_level = 1;
  FilterItemModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  ModelUi ui(model);
  varnok_test::ScopedUi useUi(&ui);
  QSignalSpy lines(&model, &FilterItemModel::validationLine);
  QSignalSpy switched(&model, &FilterItemModel::switched);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

  ASSERT_TRUE(model.setData(model.indexOf("sheet"), Qt::Checked, Qt::CheckStateRole));
  EXPECT_TRUE(FilterItem::IsItemEnabled("sheet"));
  // The leaf and both of its ancestors, now all on.
  QStringList refreshed;
  for (const auto& args : changed) refreshed << model.itemId(args.at(0).toModelIndex());
  refreshed.sort();
  EXPECT_EQ(refreshed, (QStringList{"bodies", "filter", "sheet"}));
  EXPECT_EQ(lines.count(), 1);  // validated once
  EXPECT_EQ(lines.at(0).at(0).toString(), varnok_test::messages::kSuccess);

  FilterItem::RemoveEnabledItemList(Ids({"filter", "bodies"}));
  lines.clear();
  switched.clear();
  ASSERT_TRUE(model.setData(model.indexOf("filter"), Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_EQ(switched.at(0).at(0).toStringList(), (QStringList{"filter", "plane", "sheet", "solid"}));
  EXPECT_EQ(switched.at(0).at(1).toBool(), false);
  EXPECT_EQ(UString("orphan"), *FilterItem::GetEnabledItemList()->begin());
  EXPECT_EQ(FilterItem::GetEnabledItemList()->size(), 1u);
  ASSERT_TRUE(model.setData(model.indexOf("filter"), Qt::Checked, Qt::CheckStateRole));
  // The item and its leaves, in one validated step; the inner item between
  // them stays as it was.
  std::vector<std::string> enabled;
  for (const UString& id : *FilterItem::GetEnabledItemList()) enabled.emplace_back(id.utf8_str());
  EXPECT_EQ(enabled, (std::vector<std::string>{"filter", "orphan", "plane", "sheet", "solid"}));
  EXPECT_EQ(lines.count(), 1);
  EXPECT_EQ(Dump(model), Expected());
  EXPECT_FALSE(model.setData(model.indexOf("filter"), "text", Qt::DisplayRole));
}

TEST_F(FilterItemModelTest, ValidationLinesOfASwitchReachTheHostAsASignal) {
  MakePanel();
  Inner("sketch", "Sketch");
  Leaf("sketchPlane", "Planes", "Plane");  // stands for Plane, as plane does
  FilterItem::RemoveEnabledItemList(Ids({"sketchPlane", "orphan"}));
  MACH__checking_level = 1;
  FilterItemModel model;
  ModelUi ui(model);
  varnok_test::ScopedUi useUi(&ui);
  QSignalSpy lines(&model, &FilterItemModel::validationLine);
  QSignalSpy texts(&model, &FilterItemModel::libraryText);

  Inner("filter", "A duplicate");  // annotated, but not while switching
  EXPECT_EQ(lines.count(), 0);
  EXPECT_EQ(texts.count(), 3);  // the marker, the message, the validation's success line
  ASSERT_TRUE(model.setData(model.indexOf("sketchPlane"), Qt::Checked, Qt::CheckStateRole));
  QStringList received;
  for (const auto& args : lines) received << args.at(0).toString();
  EXPECT_EQ(received,
            (QStringList{"Error = ValidateElements: [plane] has element [Plane] used by another active filter item",
                         "Error = ValidateElements: [sketchPlane] has element [Plane] used by another "
                         "active filter item"}));
  ASSERT_FALSE(asserts.reports.empty());
  EXPECT_EQ(asserts.reports.back().message, "FilterItem::ValidateItems()");
  EXPECT_TRUE(FilterItem::IsItemEnabled("sketchPlane"));
}

TEST_F(FilterItemModelTest, FollowsItemsBuiltEditedAndDestroyedWhileShown) {
  MakePanel();
  FilterItemModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  const QPersistentModelIndex bodies = model.indexOf("bodies");
  const QPersistentModelIndex solid = model.indexOf("solid");

  FilterItem* extra = Leaf("extra", "Extra", "Solid");
  EXPECT_EQ(Dump(model), Expected());
  Registered("bodies")->AddChildItem("extra");  // moves from the roots to under bodies
  EXPECT_EQ(Dump(model), Expected());
  EXPECT_EQ(model.indexOf("extra").parent(), QModelIndex(bodies));

  // Destroying the inner item removes its rows; its children become roots.
  Destroy("bodies");
  EXPECT_FALSE(bodies.isValid());
  EXPECT_FALSE(solid.isValid());
  EXPECT_EQ(Dump(model), Expected());
  EXPECT_TRUE(model.indexOf("solid").isValid());
  EXPECT_FALSE(model.indexOf("solid").parent().isValid());

  *extra = *Registered("solid");  // assignment: the text changes, the row stays
  EXPECT_EQ(model.indexOf("extra").data().toString(), "Solid bodies");

  // Writes through the live sets are not told: refresh() catches up.
  Registered("filter")->GetChildItemList()->insert(UString("extra"));
  EXPECT_NE(Dump(model), Expected());
  model.refresh();
  EXPECT_EQ(Dump(model), Expected());
}

// A slot that destroys the model, connected to each signal that tells a
// change done, in the middle of the change: the model stops there and the
// operation under way returns without touching it. (Under ASan a use after
// the model is freed fails the test.) The signals Qt emits before a change
// are followed by Qt's own work on the model: there the rule is
// deleteLater, which the last rows follow.
TEST_F(FilterItemModelTest, ASlotMayDestroyTheModelFromTheSignalsOfAChangeDone) {
  using Connect = std::function<void(FilterItemModel*, const std::function<void()>&)>;
  const auto on = [](auto signal) -> Connect {
    return [signal](FilterItemModel* model, const std::function<void()>& slot) {
      QObject::connect(model, signal, model, slot);
    };
  };
  struct Case {
    const char* name;
    Connect connect;
    std::function<void(FilterItemModel&)> act;
    bool later;  // the slot uses deleteLater
  };
  const auto click = [](FilterItemModel& model) {
    model.setData(model.indexOf("sheet"), Qt::Checked, Qt::CheckStateRole);
  };
  const Case cases[] = {
      {"dataChanged, a click", on(&QAbstractItemModel::dataChanged), click, false},
      {"dataChanged, the library", on(&QAbstractItemModel::dataChanged),
       [](FilterItemModel&) { FilterItem::RemoveEnabledItem(UString("solid")); }, false},
      {"dataChanged, refresh", on(&QAbstractItemModel::dataChanged),
       [](FilterItemModel& model) {
         FilterItem::GetEnabledItemList()->insert(UString("sheet"));
         model.refresh();
       },
       false},
      {"rowsInserted", on(&QAbstractItemModel::rowsInserted),
       [this](FilterItemModel&) {
         Leaf("extra", "Extra", "Solid");
         Registered("bodies")->AddChildItem("extra");
       },
       false},
      {"rowsRemoved", on(&QAbstractItemModel::rowsRemoved), [this](FilterItemModel&) { Destroy("bodies"); }, false},
      {"rowsMoved", on(&QAbstractItemModel::rowsMoved),
       [](FilterItemModel&) {
         FilterItem renamed("orphan", "Zebra");
         *Registered("orphan") = renamed;
       },
       false},
      {"modelReset", on(&QAbstractItemModel::modelReset),
       [](FilterItemModel& model) {
         model.setRootIds({"filter", "orphan"});
       },
       false},
      {"switched", on(&FilterItemModel::switched), click, false},
      {"rowsAboutToBeRemoved, deleteLater", on(&QAbstractItemModel::rowsAboutToBeRemoved),
       [this](FilterItemModel&) { Destroy("bodies"); }, true},
      {"rowsAboutToBeInserted, deleteLater", on(&QAbstractItemModel::rowsAboutToBeInserted),
       [this](FilterItemModel&) { Leaf("extra", "Extra", "Solid"); }, true},
  };
  const std::size_t listeners = ChangeListener::GetListenerCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakePanel();
    auto* model = new FilterItemModel;
    const QPointer<FilterItemModel> alive(model);
    Dump(*model);  // every row made, so a change has several rows to tell
    int calls = 0;
    c.connect(model, [model, &calls, later = c.later] {
      ++calls;
      if (later) {
        model->deleteLater();
      } else {
        delete model;
      }
    });
    c.act(*model);
    EXPECT_GE(calls, 1);
    if (c.later) {
      EXPECT_FALSE(alive.isNull());
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } else {
      EXPECT_EQ(calls, 1);
    }
    EXPECT_TRUE(alive.isNull());
    EXPECT_EQ(ChangeListener::GetListenerCount(), listeners);
    // The library goes on without the model.
    FilterItem::DisableAllItems();
    items.clear();
    elements.clear();
  }
}

// A slot that names other roots, or another order, while the model tells of
// a change: the rows of the change stay until it is told (under ASan or
// valgrind a row freed meanwhile fails the test), and the reset comes when
// the event loop runs, with what was asked last.
TEST_F(FilterItemModelTest, ASlotMayResetTheModelWhileItTellsOfAChange) {
  MakePanel();
  Inner("other", "Other")->SetChildItemList(Ids({"solid"}));  // solid shows twice
  FilterItemModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  Dump(model);  // every row made
  int resets = 0;
  QObject::connect(&model, &QAbstractItemModel::modelReset, &model, [&resets] { ++resets; });
  int calls = 0;
  QObject::connect(&model, &QAbstractItemModel::dataChanged, &model, [&model, &calls] {
    if (++calls > 1) return;
    model.setRootIds({"plane"});
    model.setItemOrder(
        [](const FilterItem& a, const FilterItem& b) { return std::strcmp(a.GetItemId(), b.GetItemId()) > 0; });
    model.setRootIds({"bodies", "orphan"});
  });
  FilterItem::RemoveEnabledItem(UString("solid"));
  EXPECT_GE(calls, 2);  // both rows of solid, and the items above them
  EXPECT_EQ(resets, 0);
  EXPECT_EQ(model.rootIds(), QStringList());
  QCoreApplication::processEvents();
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(model.rootIds(), (QStringList{"bodies", "orphan"}));
  EXPECT_EQ(Dump(model),
            "  bodies Bodies\n"
            "    solid Solid bodies\n"
            "    sheet Sheet bodies\n"
            "x orphan Orphan\n");
}

TEST_F(FilterItemModelTest, StopsListeningWhenDestroyed) {
  const std::size_t before = ChangeListener::GetListenerCount();
  {
    FilterItemModel model;
    EXPECT_EQ(ChangeListener::GetListenerCount(), before + 1);
  }
  EXPECT_EQ(ChangeListener::GetListenerCount(), before);
}

// A random step of the library's life, in varied forms.
class RandomWorld {
 public:
  explicit RandomWorld(FilterItemModel& model, std::vector<std::unique_ptr<FilterItem>>& items,
                       std::vector<std::unique_ptr<Element>>& elements)
      : m_model(model), m_items(items), m_elements(elements) {}

  void Step() {
    switch (Pick(10)) {
      case 0:
      case 1: {  // an item, an inner one or a leaf (perhaps of an element not registered)
        const std::string id = ItemId();
        const char* text = kTexts[Pick(4)];
        m_items.emplace_back(Pick(2) == 0 ? new FilterItem(id.c_str(), text)
                                          : FilterItem::Create(id.c_str(), text, ElementId().c_str()));
        break;
      }
      case 2:  // destroy one, shown or not
        if (!m_items.empty()) m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(Pick(m_items.size())));
        break;
      case 3:
      case 4:
        if (FilterItem* item = AnyItem()) item->AddChildItem(ItemId().c_str());  // cycles included
        break;
      case 5:
        if (FilterItem* item = AnyItem()) item->AddFilter(ElementId().c_str());
        break;
      case 6: {
        UStringSet ids;
        for (int n = Pick(4); n > 0; --n) ids.insert(UString(ItemId().c_str()));
        switch (Pick(5)) {
          case 0:
            FilterItem::AddEnabledItemList(ids);
            break;
          case 1:
            FilterItem::RemoveEnabledItemList(ids);
            break;
          case 2:
            FilterItem::SetEnabledItemList(ids);
            break;
          case 3:
            FilterItem::AddEnabledItem(UString(ItemId().c_str()));
            break;
          default:
            FilterItem::DisableAllItems();
            break;
        }
        break;
      }
      case 7: {  // a click through the model, on any row
        std::vector<QModelIndex> rows;
        Collect(QModelIndex(), rows);
        if (!rows.empty()) {
          const QModelIndex row = rows[Pick(rows.size())];
          m_model.setData(row, Pick(2) == 0 ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        }
        break;
      }
      case 8:
        if (Pick(2) == 0) {
          if (Pick(3) == 0 && m_items.size() >= 2) *m_items[Pick(m_items.size())] = *m_items[Pick(m_items.size())];
        } else if (Pick(2) == 0 || m_elements.empty()) {
          m_elements.emplace_back(new Element(ElementId().c_str()));
        } else {
          m_elements.erase(m_elements.begin() + static_cast<std::ptrdiff_t>(Pick(m_elements.size())));
        }
        break;
      default:  // behind the library's back, then caught up by hand
        if (FilterItem* item = AnyItem()) {
          item->GetChildItemList()->insert(UString(ItemId().c_str()));
          m_model.refresh();
        }
        break;
    }
  }

  void Collect(const QModelIndex& parent, std::vector<QModelIndex>& rows) const {
    for (int row = 0; row < m_model.rowCount(parent); ++row) {
      const QModelIndex index = m_model.index(row, 0, parent);
      rows.push_back(index);
      Collect(index, rows);
    }
  }
  std::size_t Pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(m_random); }

 private:
  static constexpr const char* kTexts[] = {"Bodies", "Faces", nullptr, "Edges"};
  std::string ItemId() { return "i" + std::to_string(Pick(14)); }
  std::string ElementId() { return "e" + std::to_string(Pick(5)); }
  FilterItem* AnyItem() { return m_items.empty() ? nullptr : m_items[Pick(m_items.size())].get(); }

  FilterItemModel& m_model;
  std::vector<std::unique_ptr<FilterItem>>& m_items;
  std::vector<std::unique_ptr<Element>>& m_elements;
  std::mt19937 m_random{20240611};
};

// From an empty library, and from a ladder of ids the steps use (five
// levels: shared children, rows made as they are fetched).
TEST_F(FilterItemModelTest, StaysConsistentThroughALongRandomSequenceOfChanges) {
  for (const bool ladder : {false, true}) {
    SCOPED_TRACE(ladder ? "from a ladder" : "from nothing");
    if (ladder) MakeLadder(5, "i");
    RunRandomSequence();
    items.clear();
    elements.clear();
    FilterItem::DisableAllItems();
  }
}

void FilterItemModelTest::RunRandomSequence() {
  FilterItemModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  QTreeView view;
  view.setModel(&model);
  view.show();
  RandomWorld world(model, items, elements);
  std::vector<QPersistentModelIndex> held;
  int removedWhileHeld = 0;
  for (int step = 0; step < 3000; ++step) {
    std::size_t validBefore = 0;
    for (const QPersistentModelIndex& index : held) validBefore += index.isValid() ? 1 : 0;
    world.Step();
    ASSERT_EQ(Dump(model), Expected()) << "after step " << step;
    std::size_t validAfter = 0;
    for (const QPersistentModelIndex& index : held) {
      if (!index.isValid()) continue;
      ++validAfter;
      // A live index shows a registered item, under the id the row holds.
      const QString id = model.itemId(index);
      ASSERT_NE(Registered(id.toStdString()), nullptr) << "after step " << step;
      ASSERT_EQ(index.data(FilterItemModel::ItemIdRole).toString(), id);
    }
    removedWhileHeld += static_cast<int>(validBefore - validAfter);
    std::vector<QModelIndex> rows;
    world.Collect(QModelIndex(), rows);
    if (!rows.empty()) held.emplace_back(rows[world.Pick(rows.size())]);
    if (step % 100 == 0) view.expandAll();
  }
  EXPECT_GT(removedWhileHeld, 100);  // shown rows were destroyed often
  items.clear();
  EXPECT_EQ(model.rowCount(), 0);
}

// The rows made so far under `parent`, fetching none.
int MadeRows(const QAbstractItemModel& model, const QModelIndex& parent = QModelIndex()) {
  int rows = 0;
  for (int row = 0; row < model.rowCount(parent); ++row) rows += 1 + MadeRows(model, model.index(row, 0, parent));
  return rows;
}

TEST_F(FilterItemModelTest, ALadderMakesOnlyTheRowsThatAreFetched) {
  constexpr int kLevels = 40;  // 2^41-2 rows in full
  MakeLadder(kLevels, "r");
  FilterItem::RemoveEnabledItem(UString("r78"));
  FilterItemModel model;
  ASSERT_EQ(model.rowCount(), 2);
  // Down the first row of every level: two rows a level.
  QModelIndex row = model.index(0, 0);
  for (int level = 1; level < kLevels; ++level) {
    ASSERT_TRUE(model.canFetchMore(row)) << "level " << level;
    model.fetchMore(row);
    ASSERT_EQ(model.rowCount(row), 2);
    row = model.index(0, 0, row);
  }
  EXPECT_FALSE(model.hasChildren(row));
  EXPECT_FALSE(model.canFetchMore(row));
  EXPECT_EQ(MadeRows(model), 2 * kLevels);
  EXPECT_TRUE(model.canFetchMore(model.index(1, 0)));  // not fetched, not made
  EXPECT_TRUE(model.hasChildren(model.index(1, 0)));

  // One of the two leaves is off: every inner row is partly checked; the
  // leaf's rows and those of every item above it change, nothing else.
  const QModelIndex leaf = model.index(0, 0, row.parent());
  ASSERT_EQ(model.itemId(leaf), "r78");
  EXPECT_EQ(leaf.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
  EXPECT_EQ(model.index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  ASSERT_TRUE(model.setData(leaf, Qt::Checked, Qt::CheckStateRole));
  EXPECT_EQ(changed.count(), 2 * kLevels - 1);  // every made row but the other leaf
  // The leaf, on now under two parents that are on, is also marked.
  const QList<int> marked{Qt::CheckStateRole, FilterItemModel::ConflictRole, Qt::DecorationRole, Qt::ToolTipRole};
  for (const auto& args : changed) {
    const QModelIndex index = args.at(0).toModelIndex();
    EXPECT_EQ(args.at(2).value<QList<int>>(), index == leaf ? marked : QList<int>{Qt::CheckStateRole});
    EXPECT_EQ(index.data(Qt::CheckStateRole).toInt(), Qt::Checked);
  }
  EXPECT_EQ(leaf.data(FilterItemModel::ConflictRole).toString().toStdString(),
            "Conflict: more than one parent is on: r77, r76");
  EXPECT_EQ(model.index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);

  // Under the tester, a small ladder shown in full.
  items.clear();
  MakeLadder(5, "s");
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(Dump(model), Expected());
  EXPECT_EQ(MadeRows(model), (1 << 6) - 2);
}

// Fetches every level of a chain of 10^5 items and frees the rows, twice
// (by destroying the model, and by destroying the chain's first item while
// shown), on a thread whose stack is 64 KiB: nothing recurses per level.
TEST_F(FilterItemModelTest, RowsOfADeepChainComeAndGoWithoutRecursion) {
  constexpr int kDepth = 100000;
  for (int n = kDepth - 1; n >= 0; --n) {
    const std::string id = "c" + std::to_string(n);
    items.emplace_back(new FilterItem(id.c_str(), nullptr));
    if (n + 1 < kDepth) items.back()->AddChildItem(("c" + std::to_string(n + 1)).c_str());
  }
  std::vector<int> depths;
  QThread* thread = QThread::create([this, &depths] {
    const auto fetchAll = [](FilterItemModel& model) {
      int depth = 0;
      for (QModelIndex row = model.index(0, 0); row.isValid(); row = model.index(0, 0, row)) {
        ++depth;
        if (model.canFetchMore(row)) model.fetchMore(row);
      }
      return depth;
    };
    {
      FilterItemModel model;
      depths.push_back(fetchAll(model));
      depths.push_back(model.indexOf("c99999").isValid() ? 1 : 0);
    }
    FilterItemModel model;
    depths.push_back(fetchAll(model));
    items.pop_back();  // c0: every row goes, c1 becomes the root
    depths.push_back(model.rowCount());
    depths.push_back(model.itemId(model.index(0, 0)) == "c1" ? 1 : 0);
  });
  thread->setStackSize(64 * 1024);
  thread->start();
  ASSERT_TRUE(thread->wait());
  delete thread;
  EXPECT_EQ(depths, (std::vector<int>{kDepth, 1, kDepth, 1, 1}));
}

// An inner item that names many roots at once takes them from the roots and
// shows them under its row in one removal and one insertion, however many
// they are; destroying it gives them back in one insertion. So the rows a
// view is told of, and the signals, grow with what changed, one step each.
TEST_F(FilterItemModelTest, NamingManyChildrenAtOnceMovesTheirRowsInOneStep) {
  struct Told {
    int calls = 0;
    int rows = 0;
  };
  for (const int count : {25, 100}) {
    SCOPED_TRACE(count);
    UStringSet ids;
    for (int n = 0; n < count; ++n) {
      const std::string id = "leaf" + std::to_string(n);
      items.emplace_back(new FilterItem(id.c_str(), nullptr));
      ids.insert(UString(id.c_str()));
    }
    FilterItem* all = Inner("all", "All");
    FilterItemModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(model.rowCount(), count + 1);
    Told removed;
    Told inserted;
    const auto countIn = [](Told& told) {
      return [&told](const QModelIndex&, int first, int last) {
        ++told.calls;
        told.rows += last - first + 1;
      };
    };
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &model, countIn(removed));
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model, countIn(inserted));

    all->SetChildItemList(ids);
    EXPECT_EQ(removed.calls, 1);
    EXPECT_EQ(removed.rows, count);
    EXPECT_EQ(inserted.calls, 1);
    EXPECT_EQ(inserted.rows, count);
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(Dump(model), Expected());

    removed = inserted = Told();
    Destroy("all");
    EXPECT_EQ(removed.calls, 1);
    EXPECT_EQ(removed.rows, 1);
    EXPECT_EQ(inserted.calls, 1);
    EXPECT_EQ(inserted.rows, count);
    EXPECT_EQ(Dump(model), Expected());
    items.clear();
  }
}

// The rectangle of a row's check box in `view`.
QRect CheckBoxOf(QTreeView& view, const QModelIndex& index) {
  QStyleOptionViewItem option;
  option.initFrom(&view);
  option.rect = view.visualRect(index);
  option.features |= QStyleOptionViewItem::HasCheckIndicator;
  return view.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &view);
}

TEST_F(FilterItemModelTest, ClicksAndTheSpaceKeyOnATreeViewSwitchItems) {
  MakePanel();
  FilterItemModel model;
  QTreeView view;
  view.setModel(&model);
  view.resize(400, 300);
  view.show();
  view.expandAll();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

  const QModelIndex sheet = model.indexOf("sheet");
  QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, CheckBoxOf(view, sheet).center());
  EXPECT_TRUE(FilterItem::IsItemEnabled("sheet"));
  EXPECT_EQ(model.indexOf("bodies").data(Qt::CheckStateRole).toInt(), Qt::Checked);

  // A click on the text beside the box selects the row and switches nothing.
  QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, view.visualRect(sheet).center());
  EXPECT_TRUE(FilterItem::IsItemEnabled("sheet"));

  const QModelIndex bodies = model.indexOf("bodies");
  view.setCurrentIndex(bodies);
  QTest::keyClick(&view, Qt::Key_Space);
  EXPECT_FALSE(FilterItem::IsItemEnabled("sheet"));
  EXPECT_FALSE(FilterItem::IsItemEnabled("solid"));
  EXPECT_EQ(model.indexOf("filter").data(Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
  QTest::keyClick(&view, Qt::Key_Space);
  EXPECT_TRUE(FilterItem::IsItemEnabled("sheet"));
  EXPECT_TRUE(FilterItem::IsItemEnabled("solid"));

  // A partly checked inner item is checked by a click.
  FilterItem::RemoveEnabledItem(UString("plane"));
  const QModelIndex filter = model.indexOf("filter");
  ASSERT_EQ(filter.data(Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
  QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, CheckBoxOf(view, filter).center());
  EXPECT_TRUE(FilterItem::IsItemEnabled("plane"));
  EXPECT_EQ(Dump(model), Expected());
}

}  // namespace

namespace {

// The display texts of the rows under `parent`, in order.
QStringList Texts(QAbstractItemModel& model, const QModelIndex& parent = QModelIndex()) {
  if (model.canFetchMore(parent)) model.fetchMore(parent);
  QStringList texts;
  for (int row = 0; row < model.rowCount(parent); ++row) texts << model.index(row, 0, parent).data().toString();
  return texts;
}

TEST_F(FilterItemModelTest, RowsComeInReadingOrderOfTheirTextsOrInTheHostsOrder) {
  Elements({"E"});
  FilterItem* edges = Inner("edges", "Edges");
  Leaf("e10", "Edge 10", "E");
  Leaf("e2", "edge 2", "E");
  Leaf("e1", "Edge 1", "E");
  Leaf("a", "arc", "E");
  Leaf("twin", "Edge 1", "E");  // the same text: by id, after e1
  edges->SetChildItemList(Ids({"e10", "e2", "e1", "a", "twin"}));
  Inner("B", "beta");
  Inner("Z", "Alpha");
  FilterItemModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(Texts(model), (QStringList{"Alpha", "beta", "Edges"}));
  const QModelIndex parent = model.indexOf("edges");
  EXPECT_EQ(Texts(model, parent), (QStringList{"arc", "Edge 1", "Edge 1", "edge 2", "Edge 10"}));
  EXPECT_EQ(model.itemId(model.index(1, 0, parent)), "e1");
  EXPECT_EQ(model.itemId(model.index(2, 0, parent)), "twin");

  // A new child is inserted where its text puts it.
  Leaf("e3", "Edge 3", "E");
  edges->AddChildItem("e3");
  EXPECT_EQ(Texts(model, model.indexOf("edges")),
            (QStringList{"arc", "Edge 1", "Edge 1", "edge 2", "Edge 3", "Edge 10"}));
  // An assignment that changes the text moves the row.
  FilterItem renamed("e2", "zigzag");
  *Registered("e2") = renamed;
  EXPECT_EQ(Texts(model, model.indexOf("edges")),
            (QStringList{"arc", "Edge 1", "Edge 1", "Edge 3", "Edge 10", "zigzag"}));
  EXPECT_EQ(Dump(model), Expected());

  // The host's order: by id, descending.
  model.setItemOrder(
      [](const FilterItem& a, const FilterItem& b) { return std::strcmp(a.GetItemId(), b.GetItemId()) > 0; });
  EXPECT_EQ(Texts(model), (QStringList{"Edges", "Alpha", "beta"}));  // edges, Z, B
  EXPECT_EQ(Texts(model, model.indexOf("edges")),
            (QStringList{"Edge 1", "Edge 3", "zigzag", "Edge 10", "Edge 1", "arc"}));
  model.setItemOrder(nullptr);
  EXPECT_EQ(Texts(model), (QStringList{"Alpha", "beta", "Edges"}));
}

TEST_F(FilterItemModelTest, ConflictsAndAnInnerItemsOwnSwitchAreMarkedAndCleared) {
  MakePanel();
  Inner("sketch", "Sketch")->AddChildItem("plane");  // plane: parents filter and sketch
  Leaf("planes2", "More planes", "Plane");           // shares Plane with plane
  FilterItem::RemoveEnabledItemList(Ids({"planes2", "sketch"}));
  FilterItemModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  Dump(model);  // every row made
  const auto conflict = [&model](const char* id) {
    return model.indexOf(id).data(FilterItemModel::ConflictRole).toString().toStdString();
  };
  const auto conflictIds = [] {
    std::vector<std::string> ids;
    for (const auto& c : FilterInspector::GetConflicts()) ids.push_back(c.itemId);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
  };
  // The rows the model marks, compared with the library's list.
  const auto markedIds = [&model] {
    std::vector<std::string> ids;
    for (const char* id : {"filter", "bodies", "solid", "sheet", "plane", "orphan", "sketch", "planes2"}) {
      const QModelIndex index = model.indexOf(id);
      if (index.isValid() && !index.data(FilterItemModel::ConflictRole).toString().isEmpty()) ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  EXPECT_EQ(markedIds(), std::vector<std::string>{});

  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  ASSERT_TRUE(model.setData(model.indexOf("sketch"), Qt::Checked, Qt::CheckStateRole));
  EXPECT_EQ(conflict("plane"), "Conflict: more than one parent is on: filter, sketch");
  EXPECT_NE(model.indexOf("plane").data(Qt::ToolTipRole).toString().indexOf("more than one parent"), -1);
  ASSERT_TRUE(model.setData(model.indexOf("planes2"), Qt::Checked, Qt::CheckStateRole));
  EXPECT_EQ(conflict("planes2"), "Conflict: element Plane is also on through plane");
  EXPECT_EQ(conflict("plane"),
            "Conflict: more than one parent is on: filter, sketch\nConflict: element Plane is also on through planes2");
  EXPECT_EQ(markedIds(), conflictIds());
  EXPECT_EQ(markedIds(), (std::vector<std::string>{"plane", "planes2"}));

  // Switching the other side off clears the marks, one change at a time.
  FilterItem::RemoveEnabledItem(UString("sketch"));
  EXPECT_EQ(conflict("plane"), "Conflict: element Plane is also on through planes2");
  changed.clear();
  FilterItem::RemoveEnabledItem(UString("planes2"));
  EXPECT_EQ(markedIds(), std::vector<std::string>{});
  EXPECT_EQ(markedIds(), conflictIds());
  bool planeCleared = false;
  for (const auto& args : changed) {
    if (model.itemId(args.at(0).toModelIndex()) == "plane")
      planeCleared = args.at(2).value<QList<int>>().contains(FilterItemModel::ConflictRole);
  }
  EXPECT_TRUE(planeCleared);
  // An element given to an enabled item later makes a conflict too, and its
  // destruction takes it away.
  FilterItem::AddEnabledItem(UString("planes2"));
  Leaf("late", "Late", "Orphan");
  EXPECT_EQ(markedIds(), (std::vector<std::string>{"orphan", "plane", "planes2"}));
  EXPECT_EQ(conflictIds(),
            (std::vector<std::string>{"late", "orphan", "plane", "planes2"}));  // late: a root, not listed above
  Destroy("late");
  Destroy("planes2");
  EXPECT_EQ(markedIds(), std::vector<std::string>{});

  // An inner item's own switch: its id off while its leaves count.
  const QModelIndex bodies = model.indexOf("bodies");
  EXPECT_TRUE(bodies.data(FilterItemModel::ItemEnabledRole).toBool());
  EXPECT_EQ(bodies.data(Qt::ToolTipRole).toString().indexOf("Own switch: off"), -1);
  changed.clear();
  FilterItem::RemoveEnabledItem(UString("bodies"));
  EXPECT_FALSE(model.indexOf("bodies").data(FilterItemModel::ItemEnabledRole).toBool());
  EXPECT_NE(model.indexOf("bodies").data(Qt::ToolTipRole).toString().indexOf("Own switch: off"), -1);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_TRUE(changed.at(0).at(2).value<QList<int>>().contains(FilterItemModel::ItemEnabledRole));
  EXPECT_EQ(model.indexOf("bodies").data(Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);  // its leaves as before
}

}  // namespace
