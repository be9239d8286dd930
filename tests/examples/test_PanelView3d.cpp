// The kernel tree's panel with its 3D view, in a real view of the kernel's
// OpenGL driver over as1-oc-214.stp: hovering obeys the switches and follows
// a flip at once, a click and a rubber band select the table's rows, a row
// selected in the table is selected in the view. The mouse is QTest's, on the
// widget. CTest runs these tests under xvfb-run (the view needs an X
// display; Qt itself runs offscreen); without a display they are skipped,
// saying why.
#include <gtest/gtest.h>

#include <BRepAdaptor_Surface.hxx>
#include <BRepClass_FaceClassifier.hxx>
#include <BRepTools.hxx>
#include <Graphic3d_Camera.hxx>
#include <TopoDS.hxx>

#include <kvr/KernelModel.h>
#include <panel/ModelView3d.h>
#include <panel/PanelWindow.h>
#include <scenario/Player.h>
#include <scenario/Scenario.h>
#include <step/StepModel.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace K = KVR::Kernel;
using K::Model;
using KVR::SEL::FilterItem;
using KVR::SEL::PickCheck;

// A point inside a placed face, at the middle of its parameters; none when
// that is outside the face.
std::optional<gp_Pnt> InsidePoint(const TopoDS_Face& face) {
  double u0 = 0, u1 = 0, v0 = 0, v1 = 0;
  BRepTools::UVBounds(face, u0, u1, v0, v1);
  const gp_Pnt2d uv((u0 + u1) / 2, (v0 + v1) / 2);
  BRepClass_FaceClassifier classifier(face, uv, 1e-7);
  if (classifier.State() != TopAbs_IN) return std::nullopt;
  return BRepAdaptor_Surface(face).Value(uv.X(), uv.Y());
}

bool Accepted(ObjectTag tag) { return PickCheck::Check(tag).verdict == PickCheck::Verdict::Accepted; }

void Switch(const char* leaf, bool on) {
  if (on) {
    FilterItem::AddEnabledItem(KVR::UString(leaf));
  } else {
    FilterItem::RemoveEnabledItem(KVR::UString(leaf));
  }
}

// What the view shows at a pixel: the hover's orange, the selection's blue,
// or neither (the model's greys and tints, the background).
enum class Shown { Hovered, Selected, Neither };

Shown ShownAt(panel::ModelView3d& view, const QPoint& pixel) {
  const QColor c = view.grab().toImage().pixelColor(pixel);
  if (c.red() - c.blue() > 80) return Shown::Hovered;
  if (c.blue() - c.red() > 80) return Shown::Selected;
  return Shown::Neither;
}

std::vector<ObjectTag> Sorted(std::vector<ObjectTag> tags) {
  std::sort(tags.begin(), tags.end());
  return tags;
}

class PanelView3d : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
      skipReason = "no X display for the kernel's view (DISPLAY is not set; CTest runs these tests under xvfb-run)";
      std::fprintf(stderr, "The panel's 3D view tests are skipped: %s\n", skipReason.c_str());
    }
  }

  void SetUp() override {
    if (!skipReason.empty()) GTEST_SKIP() << skipReason;
    const K::LoadResult loaded = Model::Load(VARNOK_TEST_DATA "/as1-oc-214.stp");
    ASSERT_TRUE(loaded.ok) << loaded.error;
    model = std::make_unique<step::StepModel>();
    std::vector<demo::ReadError> errors;
    ASSERT_TRUE(demo::ReadScenario("enable filter faces planar edges linear\n", scenario, errors, model.get(),
                                   step::kDefaultPanel));
    player = std::make_unique<demo::Player>(scenario, *model, transcript);
    window = std::make_unique<panel::PanelWindow>(scenario, *model, "test");
    player->Play();
    window->ShowPlayed();
    view = panel::AttachModelView3d(*window);
    if (!view->IsAvailable()) {
      skipReason = view->WhyNot().toStdString();
      GTEST_SKIP() << skipReason;
    }
    window->show();
    QApplication::processEvents();
    table = window->findChild<QTableView*>("objects");
    ASSERT_NE(table, nullptr);
  }

  void TearDown() override {
    window.reset();
    player.reset();
    model.reset();
    Model::Close();
  }

  // The planar faces of the placed instances whose centre, hovered with the
  // mouse while planar faces are on, detects that face (turned towards the
  // eye and in front of the rest); with their pixel.
  std::vector<std::pair<ObjectTag, QPoint>> HoverableFaces() {
    std::vector<std::pair<ObjectTag, QPoint>> faces;
    for (const K::Instance& instance : Model::Instances()) {
      for (std::size_t e = 0; e < instance.entityCount; ++e) {
        const ObjectTag tag = instance.EntityTag(e);
        if (Model::ClassOf(tag) != K::kPlanarFace) continue;
        const std::optional<gp_Pnt> centre = InsidePoint(TopoDS::Face(Model::ShapeOf(tag)));
        if (!centre) continue;
        const QPoint pixel = view->PixelOf(centre->X(), centre->Y(), centre->Z());
        if (!view->rect().adjusted(2, 2, -2, -2).contains(pixel)) continue;
        QTest::mouseMove(view, pixel);
        if (view->HoveredTag() == tag) faces.emplace_back(tag, pixel);
      }
    }
    return faces;
  }

  std::vector<ObjectTag> TableTags() const { return Sorted(window->SelectedTags()); }

  static inline std::string skipReason;
  demo::Scenario scenario;
  std::unique_ptr<step::StepModel> model;
  std::ostringstream transcript;
  std::unique_ptr<demo::Player> player;
  std::unique_ptr<panel::PanelWindow> window;
  panel::ModelView3d* view = nullptr;
  QTableView* table = nullptr;
};

// Over each face the mouse finds: its tag is detected while planar faces are
// on; flipped off, the next hover (one pixel on, nothing refreshed, no event
// processed) detects something else the switches accept, or nothing; on
// again, the mouse a pixel on detects the face.
TEST_F(PanelView3d, HoveringAFaceFollowsItsSwitchAtOnce) {
  const std::vector<std::pair<ObjectTag, QPoint>> faces = HoverableFaces();
  ASSERT_GE(faces.size(), 10u);
  for (const auto& [tag, pixel] : faces) {
    SCOPED_TRACE(window->ObjectName(tag).toStdString());
    QTest::mouseMove(view, pixel);
    ASSERT_EQ(view->HoveredTag(), tag);
    EXPECT_EQ(view->Context()->DetectedOwner(), view->Filter()->OwnerOf(tag));
    Switch("planar", false);
    view->HoverAt(pixel + QPoint(1, 0));
    const ObjectTag off = view->HoveredTag();
    EXPECT_NE(off, tag);
    if (off != 0) {
      EXPECT_TRUE(Accepted(off)) << window->ObjectName(off).toStdString();
      EXPECT_NE(Model::ClassOf(off), K::kPlanarFace);
    }
    Switch("planar", true);
    QTest::mouseMove(view, pixel + QPoint(0, 1));  // QTest drops a move to where its mouse is
    EXPECT_EQ(view->HoveredTag(), tag);
  }
  EXPECT_EQ(view->Filter()->LastErrorCount(), 0u);
}

// With the mouse still, a flip is followed once the event loop runs: the
// face is no longer detected, nor drawn highlighted; on again, it is both
// again. The view's image shows it.
TEST_F(PanelView3d, AFlipIsFollowedWithTheMouseStill) {
  const std::vector<std::pair<ObjectTag, QPoint>> faces = HoverableFaces();
  ASSERT_FALSE(faces.empty());
  const auto [tag, pixel] = faces.front();
  QTest::mouseMove(view, pixel);
  QApplication::processEvents();
  ASSERT_EQ(view->HoveredTag(), tag);
  EXPECT_EQ(ShownAt(*view, pixel), Shown::Hovered);
  QSignalSpy hovered(view, &panel::ModelView3d::hovered);

  Switch("planar", false);
  QApplication::processEvents();
  EXPECT_NE(view->HoveredTag(), tag);
  EXPECT_EQ(ShownAt(*view, pixel), Shown::Neither);
  ASSERT_EQ(hovered.count(), 1);
  EXPECT_EQ(hovered.takeFirst().at(0).value<ObjectTag>(), view->HoveredTag());

  Switch("planar", true);
  QApplication::processEvents();
  EXPECT_EQ(view->HoveredTag(), tag);
  EXPECT_EQ(ShownAt(*view, pixel), Shown::Hovered);
}

// A click selects the face under the mouse and its row, Shift+click adds a
// second, a click on the background clears both; a rubber band over the
// whole model selects the rows of exactly what the switches accept among
// what the view shows (the placed instances' planar faces and straight
// edges), hidden ones included. The table does not echo any of it back.
TEST_F(PanelView3d, AClickAndARubberBandSelectTheTablesRows) {
  const std::vector<std::pair<ObjectTag, QPoint>> faces = HoverableFaces();
  ASSERT_GE(faces.size(), 2u);
  QSignalSpy echoed(window.get(), &panel::PanelWindow::tagsSelected);
  QSignalSpy selected(view, &panel::ModelView3d::selected);

  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, faces[0].second);
  EXPECT_EQ(TableTags(), std::vector<ObjectTag>{faces[0].first});
  EXPECT_EQ(view->SelectedTags(), std::vector<ObjectTag>{faces[0].first});
  QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, faces[1].second);
  EXPECT_EQ(TableTags(), Sorted({faces[0].first, faces[1].first}));
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));  // the background
  EXPECT_TRUE(TableTags().empty());
  EXPECT_TRUE(view->SelectedTags().empty());
  EXPECT_EQ(selected.count(), 3);

  std::vector<ObjectTag> expected;
  for (const K::Instance& instance : Model::Instances()) {
    for (std::size_t e = 0; e < instance.entityCount; ++e) {
      const ObjectTag tag = instance.EntityTag(e);
      if (Accepted(tag)) expected.push_back(tag);
    }
  }
  ASSERT_GT(expected.size(), 150u);
  const QPoint from(2, 2);
  const QPoint to(view->width() - 3, view->height() - 3);
  QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseMove(view, (from + to) / 2);
  QTest::mouseMove(view, to);
  QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
  EXPECT_EQ(Sorted(view->SelectedTags()), Sorted(expected));
  EXPECT_EQ(TableTags(), Sorted(expected));
  EXPECT_EQ(selected.count(), 4);
  EXPECT_EQ(echoed.count(), 0);  // the view's selection is not told back to it
}

// A row selected in the table is the view's selection, through the owner of
// its tag, whatever the switches say; a row of something the view does not
// show (a part's own entity: the parts are shown as their instances) leaves
// the view's selection empty. The view does not echo it back.
TEST_F(PanelView3d, ARowSelectedInTheTableIsSelectedInTheView) {
  const std::vector<std::pair<ObjectTag, QPoint>> faces = HoverableFaces();
  ASSERT_FALSE(faces.empty());
  QSignalSpy echoed(view, &panel::ModelView3d::selected);
  const auto selectRow = [this](ObjectTag tag) {
    const QAbstractItemModel* rows = table->model();
    for (int row = 0; row < rows->rowCount(); ++row) {
      if (rows->index(row, 0).data().toString() != window->ObjectName(tag)) continue;
      table->selectionModel()->select(rows->index(row, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      return true;
    }
    return false;
  };

  const auto [face, pixel] = faces.front();
  QTest::mouseMove(view, QPoint(3, 3));  // the background: nothing hovered
  EXPECT_EQ(ShownAt(*view, pixel), Shown::Neither);
  ASSERT_TRUE(selectRow(face));
  EXPECT_EQ(view->SelectedTags(), std::vector<ObjectTag>{face});
  const Handle(SelectMgr_EntityOwner) owner = view->Filter()->OwnerOf(face);
  ASSERT_FALSE(owner.IsNull());
  EXPECT_TRUE(view->Context()->IsSelected(owner));
  EXPECT_EQ(ShownAt(*view, pixel), Shown::Selected);
  EXPECT_EQ(TableTags(), std::vector<ObjectTag>{face});

  // A B-spline edge: its switch is off.
  ObjectTag edge = 0;
  const K::Instance first = Model::Instances()[0];
  for (std::size_t e = 0; e < first.entityCount && edge == 0; ++e) {
    if (Model::ClassOf(first.EntityTag(e)) == K::kBSplineEdge) edge = first.EntityTag(e);
  }
  ASSERT_NE(edge, 0u);
  ASSERT_FALSE(Accepted(edge));
  ASSERT_TRUE(selectRow(edge));
  EXPECT_EQ(view->SelectedTags(), std::vector<ObjectTag>{edge});
  EXPECT_FALSE(view->Context()->IsSelected(owner));
  EXPECT_EQ(ShownAt(*view, pixel), Shown::Neither);

  const K::Part& part = Model::Parts().front();
  ASSERT_GT(part.instanceCount, 0u);
  ASSERT_TRUE(selectRow(part.EntityTag(3)));
  EXPECT_TRUE(view->SelectedTags().empty());
  EXPECT_EQ(TableTags(), std::vector<ObjectTag>{part.EntityTag(3)});
  EXPECT_EQ(echoed.count(), 0);
}

// Middle drag rotates, right drag pans by the drag, the wheel zooms in at
// the cursor (the model's point under it stays there); after each, what is
// hovered is what lies under the cursor now.
TEST_F(PanelView3d, TheMouseRotatesPansAndZoomsAtTheCursor) {
  const Handle(Graphic3d_Camera) camera = view->View()->Camera();
  const QPoint centre = view->rect().center();
  const gp_Dir before = camera->Direction();
  QTest::mousePress(view, Qt::MiddleButton, Qt::NoModifier, centre);
  QTest::mouseMove(view, centre + QPoint(30, 0));
  QTest::mouseMove(view, centre + QPoint(60, 10));
  QTest::mouseRelease(view, Qt::MiddleButton, Qt::NoModifier, centre + QPoint(60, 10));
  EXPECT_LT(camera->Direction().Dot(before), 0.999);

  // The model's point at a pixel: on the view plane through the camera's
  // centre.
  const auto pointAt = [this](const QPoint& pixel) {
    double x = 0, y = 0, z = 0;
    view->View()->Convert(pixel.x(), pixel.y(), x, y, z);
    return gp_Pnt(x, y, z);
  };
  const gp_Pnt held = pointAt(centre);
  QTest::mousePress(view, Qt::RightButton, Qt::NoModifier, centre);
  QTest::mouseMove(view, centre + QPoint(20, 10));
  QTest::mouseMove(view, centre + QPoint(40, 20));
  QTest::mouseRelease(view, Qt::RightButton, Qt::NoModifier, centre + QPoint(40, 20));
  const QPoint moved = view->PixelOf(held.X(), held.Y(), held.Z());
  EXPECT_LE((moved - (centre + QPoint(40, 20))).manhattanLength(), 2);

  const QPoint cursor = centre + QPoint(-50, 30);
  const gp_Pnt under = pointAt(cursor);
  const double scale = camera->Scale();
  QWheelEvent wheel(cursor, view->mapToGlobal(cursor), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(view, &wheel);
  EXPECT_LT(camera->Scale(), scale);  // a smaller scale shows less: zoomed in
  const QPoint stays = view->PixelOf(under.X(), under.Y(), under.Z());
  EXPECT_LE((stays - cursor).manhattanLength(), 2);

  const ObjectTag hovered = view->HoveredTag();
  view->HoverAt(cursor);
  EXPECT_EQ(view->HoveredTag(), hovered);
}

}  // namespace
