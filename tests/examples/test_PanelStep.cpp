// varnok-panel on the kernel platform: the window over a STEP file's own
// objects under the default filter panel, and the program on a file it must
// refuse.
#include <gtest/gtest.h>
#include <kvr/KernelModel.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QTableView>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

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

    // Every tag of the model has its row, by the model's name, with the
    // kernel's class name; the planar faces, and only they, are accepted.
    const QAbstractItemModel* table = window.findChild<QTableView*>("objects")->model();
    ASSERT_EQ(static_cast<std::size_t>(table->rowCount()), Model::EntityCount());
    std::map<std::string, int> accepted;  // class -> accepted rows
    std::size_t named = 0;
    for (int row = 0; row < table->rowCount(); ++row) {
      const std::string name = table->index(row, 0).data().toString().toStdString();
      const ObjectTag tag = Model::Find(name);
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
