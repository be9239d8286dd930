// varnok-panel on the kernel platform: the window over a STEP file's own
// objects under the default filter panel, and the program on a file it must
// refuse.
#include <gtest/gtest.h>
#include <kvr/KernelModel.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPoint>
#include <QRect>
#include <QTableView>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <panel/ModelView3d.h>
#include <panel/PanelWindow.h>
#include <scenario/Player.h>
#include <scenario/Scenario.h>
#include <step/StepModel.h>

namespace {

using KVR::Kernel::Model;

TEST(PanelOnStep, TheTableShowsTheModelsNamesClassesAndVerdicts) {
  ASSERT_TRUE(Model::Load(VARNOK_TEST_DATA "/as1-oc-214.stp").ok);
  {
    step::StepModel model;
    demo::Scenario scenario;
    std::vector<demo::ReadError> errors;
    ASSERT_TRUE(demo::ReadScenario("enable filter faces planar\n", scenario, errors, &model, step::kDefaultPanel));
    std::ostringstream transcript;
    demo::Player player(scenario, model, transcript);
    panel::PanelWindow window(scenario, model, "test");
    player.Play();
    window.ShowPlayed();
    QApplication::processEvents();

    // Every tag of the model has its row, by the scenario model's name, with the
    // kernel's class name; the planar faces, and only they, are accepted.
    const QAbstractItemModel* table = window.findChild<QTableView*>("objects")->model();
    ASSERT_EQ(static_cast<std::size_t>(table->rowCount()), Model::EntityCount());
    std::map<std::string, int> accepted;  // class -> accepted rows
    std::size_t named = 0;
    for (int row = 0; row < table->rowCount(); ++row) {
      const std::string name = table->index(row, 0).data().toString().toStdString();
      const ObjectTag tag = model.FindObject(name);
      ASSERT_NE(tag, 0u) << name;
      ++named;
      const std::string className = table->index(row, 2).data().toString().toStdString();
      EXPECT_EQ(className, KVR::Kernel::ClassName(Model::ClassOf(tag))) << name;
      if (table->index(row, 3).data().toString() == "accepted") ++accepted[className];
    }
    EXPECT_EQ(named, Model::EntityCount());
    std::size_t planar = 0;
    for (const KVR::Kernel::Part& part : Model::Parts())
      for (std::size_t e = 0; e < part.entityCount; ++e)
        planar += Model::ClassOf(part.EntityTag(e)) == KVR::Kernel::kPlanarFace;
    for (const KVR::Kernel::Instance& instance : Model::Instances())
      for (std::size_t e = 0; e < instance.entityCount; ++e)
        planar += Model::ClassOf(instance.EntityTag(e)) == KVR::Kernel::kPlanarFace;
    ASSERT_GT(planar, 0u);
    EXPECT_EQ(accepted, (std::map<std::string, int>{{"planar-face", static_cast<int>(planar)}}));
    EXPECT_TRUE(window.findChild<QLabel*>("verdicts")->text().startsWith(QStringLiteral("accepted %1,").arg(planar)));
  }
  Model::Close();
}

// Every row of a tree, depth first.
void Rows(const QAbstractItemModel* tree, const QModelIndex& parent, QModelIndexList& rows) {
  for (int row = 0; row < tree->rowCount(parent); ++row) {
    const QModelIndex index = tree->index(row, 0, parent);
    rows << index;
    Rows(tree, index, rows);
  }
}

// The tree lists the default panel in the order varnok-step's panel lines
// do; the counts beside the switches agree with an object-by-object count
// over what can be picked; the scenario's pick lines select their rows.
TEST(PanelOnStep, OrderCountsAndPickedRows) {
  ASSERT_TRUE(Model::Load(VARNOK_TEST_DATA "/as1-oc-214.stp").ok);
  {
    step::StepModel model;
    const KVR::Kernel::Instance first = Model::Instances()[0];
    const std::string picked[] = {Model::NameOf(first.EntityTag(3)),
                                  Model::NameOf(Model::Instances()[Model::Instances().size() - 1].tag)};
    demo::Scenario scenario;
    std::vector<demo::ReadError> errors;
    ASSERT_TRUE(demo::ReadScenario("panel filter\npick \"" + picked[0] + "\" \"" + picked[1] + "\"\n", scenario, errors,
                                   &model, step::kDefaultPanel))
        << (errors.empty() ? "" : errors.front().message);
    std::ostringstream transcript;
    demo::Player player(scenario, model, transcript);
    panel::PanelWindow window(scenario, model, "test");
    player.Play();
    window.ShowPlayed();
    std::vector<ObjectTag> placed;
    for (const KVR::Kernel::Instance& instance : Model::Instances()) {
      placed.push_back(instance.tag);
      for (std::size_t i = 0; i < instance.entityCount; ++i) placed.push_back(instance.EntityTag(i));
    }
    window.CountOver(placed);
    QApplication::processEvents();

    // The ids of the panel lines, in the transcript's order, after the last
    // panel command's line (the default panel's own comes first).
    const std::string text = transcript.str();
    const std::size_t last = text.rfind("\n  panel ");
    ASSERT_NE(last, std::string::npos) << text;
    std::istringstream lines(text.substr(last + 1));
    std::vector<std::string> lineIds;
    for (std::string line; std::getline(lines, line);) {
      const std::size_t box = line.find("] ");
      if (box == std::string::npos) continue;
      // The display text may hold blanks: the id is the first word at the
      // id column, two blanks after the text.
      const std::size_t idAt = line.find_first_not_of(' ', line.find("  ", box + 2));
      lineIds.push_back(line.substr(idAt, line.find(' ', idAt) - idAt));
    }
    const QAbstractItemModel* tree = window.findChild<QTreeView*>("panel")->model();
    QModelIndexList rows;
    Rows(tree, QModelIndex(), rows);
    std::vector<std::string> treeIds;
    for (const QModelIndex& row : rows)
      treeIds.push_back(row.data(varnok::qt::FilterItemModel::ItemIdRole).toString().toStdString());
    EXPECT_EQ(treeIds, lineIds);
    ASSERT_GE(treeIds.size(), 3u);
    EXPECT_EQ(treeIds[1], "parts");  // "Whole parts" first, as the default panel lists it

    // Counts, object by object over the placed entities.
    for (const QModelIndex& row : rows) {
      const std::string id = row.data(varnok::qt::FilterItemModel::ItemIdRole).toString().toStdString();
      KVR::SEL::FilterItem* item = KVR::SEL::FilterItem::GetRegisteredItem(id.c_str());
      if (item->HasChildren()) continue;
      std::size_t expected = 0;
      for (const ObjectTag tag : placed) {
        bool accepted = false;
        for (const KVR::UString& element : item->GetFilterList().ToUStringSet())
          accepted =
              accepted || KVR::SEL::FilterElement::GetRegisteredFilter(element.utf8_str())->IsObjectSupported(tag);
        expected += accepted ? 1 : 0;
      }
      EXPECT_EQ(window.CountOf(QString::fromStdString(id)).objects, expected) << id;
    }
    EXPECT_GT(window.CountOf("planar").objects, 0u);
    EXPECT_EQ(window.CountOf("curved").objects, 0u);

    // The pick line's objects are the selected rows.
    EXPECT_EQ(window.SelectPicked(), 2u);
    std::vector<std::string> selected;
    for (const QModelIndex& row : window.findChild<QTableView*>("objects")->selectionModel()->selectedRows())
      selected.push_back(row.data().toString().toStdString());
    std::sort(selected.begin(), selected.end());
    // Picked by their index names, shown by kind ("as1/rod-assembly/nut/face 2").
    std::vector<std::string> wanted;
    for (const std::string& name : picked) wanted.push_back(model.ObjectName(Model::Find(name)));
    EXPECT_NE(wanted[0], picked[0]);
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(selected, wanted);
  }
  Model::Close();
}

// Without an X display the panel has no 3D view: in its place a line says
// why, the log says it too, and the table and its selection work as before;
// the view's calls do nothing.
TEST(PanelOnStep, WithoutADisplayTheViewSaysWhyAndTheRestWorks) {
  ::unsetenv("DISPLAY");  // before anything asks for the display in this process
  ASSERT_TRUE(Model::Load(VARNOK_TEST_DATA "/as1-oc-214.stp").ok);
  {
    step::StepModel model;
    demo::Scenario scenario;
    std::vector<demo::ReadError> errors;
    ASSERT_TRUE(demo::ReadScenario("enable filter faces planar\n", scenario, errors, &model, step::kDefaultPanel));
    std::ostringstream transcript;
    demo::Player player(scenario, model, transcript);
    panel::PanelWindow window(scenario, model, "test");
    player.Play();
    window.ShowPlayed();
    panel::ModelView3d* view = panel::AttachModelView3d(window);
    window.show();
    QApplication::processEvents();
    EXPECT_FALSE(view->IsAvailable());
    EXPECT_TRUE(view->WhyNot().contains(QStringLiteral("DISPLAY is not set"))) << view->WhyNot().toStdString();
    EXPECT_TRUE(window.Diagnostics().contains(view->WhyNot()));
    EXPECT_FALSE(view->grab().isNull());

    const ObjectTag tag = Model::Instances()[0].EntityTag(3);
    EXPECT_EQ(window.SelectTags({tag, 0}), 1u);
    EXPECT_EQ(window.SelectedTags(), std::vector<ObjectTag>{tag});
    view->HoverAt(QPoint(10, 10));
    view->SelectBox(QRect(0, 0, 100, 100));
    EXPECT_EQ(view->HoveredTag(), 0u);
    EXPECT_TRUE(view->SelectedTags().empty());
    EXPECT_EQ(window.SelectedTags(), std::vector<ObjectTag>{tag});
  }
  Model::Close();
}

// The program without a display: it starts, renders its screenshot and says
// why there is no 3D view (--hover and --box do nothing then); a --hover or
// --box that is not pixels is refused with status 2.
TEST(PanelOnStep, TheProgramRunsWithoutADisplayAndChecksItsPixels) {
  const std::string png = testing::TempDir() + "panel-step-nodisplay-" + std::to_string(::getpid()) + ".png";
  const std::string out = testing::TempDir() + "panel-step-nodisplay-" + std::to_string(::getpid()) + ".txt";
  const struct {
    std::string options;
    int status;
    std::string says;
  } cases[] = {
      {"--hover 10,10 --box 0,0,50,50", 0, "No 3D view: there is no X display"},
      {"--hover 10", 2, "--hover takes X,Y in pixels of the 3D view"},
      {"--box 1,2,3,x", 2, "--box takes X0,Y0,X1,Y1 in pixels of the 3D view"},
      {"--hover 1,2,", 2, "--hover takes X,Y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    std::remove(png.c_str());
    const std::string command = "env -u DISPLAY QT_QPA_PLATFORM=offscreen '" + std::string(VARNOK_PANEL) + "' " +
                                c.options + " --screenshot '" + png + "' '" VARNOK_TEST_DATA "/as1-oc-214.stp' >'" +
                                out + "' 2>&1";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), c.status);
    std::ifstream in(out);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    // The screenshot is written when the program runs, and only then.
    std::ifstream shot(png, std::ios::binary);
    EXPECT_EQ(shot.good() && shot.peek() != std::ifstream::traits_type::eof(), c.status == 0);
  }
  std::remove(png.c_str());
  std::remove(out.c_str());
}

TEST(PanelOnStep, AFileThatIsNotStepEndsWithStatusTwo) {
  const std::string command = std::string("'") + VARNOK_PANEL + "' --screenshot '" + testing::TempDir() +
                              "panel-step-refused.png' '" + VARNOK_NOT_STEP_FILE + "' 2>/dev/null";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 2);
}

// The loader's checks refuse what would end the kernel tree's panel: an
// assembly that uses itself (the kernel's transfer overflowed its stack on
// it) and points at minus infinity (its shape healing never ended).
TEST(PanelOnStep, FilesTheKernelWouldFaultOrRunOnEndWithStatusTwo) {
  std::string text;
  {
    std::ifstream in(VARNOK_TEST_DATA "/as1-oc-214.stp", std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::size_t at = text.find("'',#39,#742,$);");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 15, "'',#39,#39,$);");
  const std::string cyclic = testing::TempDir() + "panel-step-rod-" + std::to_string(::getpid()) + ".step";
  std::ofstream(cyclic, std::ios::binary) << text;
  struct Case {
    std::string file;
    std::string says;
  };
  const Case cases[] = {
      {cyclic, "assembly \"rod-assembly\" uses itself: rod-assembly \u2192 rod-assembly"},
      {VARNOK_TEST_DATA "/hostile/box-points-at-minus-1e400.step", "has a coordinate out of range (-inf;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string err = testing::TempDir() + "panel-step-refused-" + std::to_string(::getpid()) + ".txt";
    const std::string command = std::string("'") + VARNOK_PANEL + "' --screenshot '" + testing::TempDir() +
                                "panel-step-refused.png' '" + c.file + "' 2>'" + err + "'";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 2);
    std::ifstream in(err);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find("varnok-panel: cannot load \"" + c.file + "\": "), std::string::npos) << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
  }
  std::remove(cyclic.c_str());
}

}  // namespace
