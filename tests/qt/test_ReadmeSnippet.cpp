// The README's embedding snippet, compiled as README.md shows it (CMake cuts
// it out into ReadmeSnippet.inc), and used.
#include <gtest/gtest.h>
#include <varnok/varnok.h>

#include <memory>

#include "Messages.h"
#include "ReadmeSnippet.inc"
#include "Recorders.h"

namespace {

using KVR::UString;
using KVR::SEL::FilterItem;

class Element : public KVR::SEL::FilterElement {
 public:
  explicit Element(const char* id) : FilterElement(id) {}
};

TEST(ReadmeSnippet, ShowsTheItemsAndTheValidationLinesOfASwitch) {
  varnok_test::ScopedCheckingLevel level(1);
  varnok_test::AssertionRecorder asserts;
  Element faces("Faces");
  std::unique_ptr<FilterItem> leaf(FilterItem::Create("faces", "Faces", "Faces"));
  std::unique_ptr<FilterItem> root(new FilterItem("root", "Selection"));
  root->AddChildItem("faces");
  FilterItem::RemoveEnabledItem(UString("faces"));
  {
    FilterPanel panel;
    QAbstractItemModel* model = panel.model();
    ASSERT_EQ(model->rowCount(), 1);
    const QModelIndex face = model->index(0, 0, model->index(0, 0));
    EXPECT_EQ(face.data().toString(), "Faces");
    EXPECT_TRUE(model->setData(face, Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(FilterItem::IsItemEnabled("faces"));
    EXPECT_EQ(panel.toolTip(), varnok_test::messages::kSuccess);
  }
  EXPECT_EQ(KVR::System::GetILibRzui(false), nullptr);  // put back
  EXPECT_TRUE(asserts.reports.empty());
}

}  // namespace
