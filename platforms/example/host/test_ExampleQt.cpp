// The Qt model over the example platform's library: the rows of an item
// tree, and a switch through the model that reaches the library and the pick.
#include <gtest/gtest.h>
#include <kvr/ExampleModel.h>
#include <varnok/qt/FilterItemModel.h>
#include <varnok/varnok.h>

#include <QStringList>

#include <memory>

namespace {

using KVR::SEL::FilterItem;
using KVR::SEL::ObjectClassFE;
using KVR::SEL::PickCheck;
using varnok::qt::FilterItemModel;

TEST(ExampleQt, ModelShowsTheItemsAndSwitchesThem) {
  example::Clear();
  const int body = example::AddClass(-1);
  const int solid = example::AddClass(body);
  const ObjectTag aSolid = example::AddObject(solid);
  {
    // The element, items and Qt model live in an inner block, so they are destroyed before
    // example::Clear drops the classes they were built on.
    ObjectClassFE bodies("body-class", body);
    FilterItem all("all", "Everything");
    FilterItem bodyItem("bodies", "Bodies");
    bodyItem.AddFilter("body-class");
    all.AddChildItem("bodies");
    FilterItem::RemoveEnabledItem("bodies");

    FilterItemModel model(QStringList{"all"});
    ASSERT_EQ(model.rowCount(), 1);
    const QModelIndex top = model.index(0, 0);
    EXPECT_EQ(top.data(FilterItemModel::ItemIdRole).toString(), QString("all"));
    // A model may load child rows on demand, so they are fetched before counting; otherwise
    // rowCount could miss "bodies".
    if (model.canFetchMore(top)) model.fetchMore(top);
    ASSERT_EQ(model.rowCount(top), 1);
    const QModelIndex bodiesRow = model.index(0, 0, top);
    EXPECT_EQ(bodiesRow.data(Qt::DisplayRole).toString(), QString("Bodies"));
    EXPECT_EQ(bodiesRow.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // solid lies below body, so the element covers aSolid and the verdict is about the disabled
    // item, not a missing element.
    EXPECT_EQ(PickCheck::Check(aSolid).verdict, PickCheck::Verdict::NoEnabledItem);

    // Nothing else changes between the two picks, so the move to Accepted shows that the switch
    // reached the library and not just the row.
    ASSERT_TRUE(model.setData(bodiesRow, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(bodiesRow.data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(PickCheck::Check(aSolid).verdict, PickCheck::Verdict::Accepted);
    FilterItem::GetEnabledItemList()->clear();
  }
  example::Clear();
}

}  // namespace
