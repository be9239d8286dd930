// FilterGroup: member ids, copies and assignment, the live member set.
#include <string>
#include <vector>

#include "VarnokTest.h"

namespace {

using KVR::SEL::FilterElement;
using KVR::SEL::FilterGroup;
using KVR::SEL::FilterList;
using KVR::SEL::UStringSet;
using varnok_test::ScopedCheckingLevel;
using varnok_test::VarnokTest;
using Ids = std::vector<std::string>;

using FilterGroupTest = VarnokTest;

using Element = varnok_test::PlainElement;

Ids Members(FilterGroup& g) {
  Ids ids;
  for (const KVR::UString& id : *g.GetGroupElements()) ids.emplace_back(id.utf8_str());
  return ids;
}

TEST_F(FilterGroupTest, GroupWithOneMemberHoldsExactlyIt) {
  Element registered("A");
  for (const char* member : {"A", "not registered", ""}) {
    SCOPED_TRACE(std::string("member '") + member + "'");
    FilterGroup g("G", member);
    EXPECT_EQ(Members(g), Ids{member});
    EXPECT_EQ(FilterElement::GetRegisteredFilter("G"), &g);
  }
}

TEST_F(FilterGroupTest, MembersAreASetOfIds) {
  FilterGroup g("G");
  EXPECT_TRUE(Members(g).empty());
  g.AddElement("b");
  g.AddElement("B");
  g.AddElement("b");
  g.AddElement("a");
  EXPECT_EQ(Members(g), (Ids{"B", "a", "b"}));
  g.RemoveElement("missing");
  EXPECT_EQ(Members(g), (Ids{"B", "a", "b"}));
  g.RemoveElement("a");
  EXPECT_EQ(Members(g), (Ids{"B", "b"}));
  g.ClearElementList();
  EXPECT_TRUE(Members(g).empty());
}

TEST_F(FilterGroupTest, SetElementListReplacesTheMembers) {
  FilterGroup g("G", UStringSet{"A", "B"});
  EXPECT_EQ(Members(g), (Ids{"A", "B"}));
  UStringSet next{"B", "C"};
  g.SetElementList(next);
  EXPECT_EQ(Members(g), (Ids{"B", "C"}));
  EXPECT_EQ(next.size(), 2u) << "the caller's set is not taken";
  g.SetElementList(UStringSet{});
  EXPECT_TRUE(Members(g).empty());
}

TEST_F(FilterGroupTest, MemberSetPointerIsLive) {
  Element a("A");
  FilterGroup g("G");
  UStringSet* members = g.GetGroupElements();
  ASSERT_NE(members, nullptr);
  EXPECT_TRUE(members->empty());
  members->insert("A");
  EXPECT_EQ(Members(g), Ids{"A"});
  g.AddElement("Z");
  EXPECT_EQ(members->size(), 2u);
  g.SetElementList(UStringSet{"Q"});
  EXPECT_EQ(g.GetGroupElements(), members) << "the same set for the group's life";
  EXPECT_EQ(Members(g), Ids{"Q"});
}

TEST_F(FilterGroupTest, CopyHasIdAndMembersButIsNotRegistered) {
  FilterGroup source("G", UStringSet{"A", "B"});
  {
    FilterGroup copy(source);
    EXPECT_STREQ(copy.GetFilterId(), "G");
    EXPECT_EQ(Members(copy), (Ids{"A", "B"}));
    EXPECT_EQ(FilterElement::GetRegisteredFilter("G"), &source);
    copy.AddElement("C");
    EXPECT_EQ(Members(source), (Ids{"A", "B"})) << "the copy has its own members";
  }
  // The copy's destruction takes the shared id out of the registry.
  EXPECT_EQ(FilterElement::GetRegisteredFilter("G"), nullptr);
  EXPECT_EQ(Members(source), (Ids{"A", "B"}));
}

TEST_F(FilterGroupTest, AssignmentCopiesIdAndMembersOnly) {
  FilterGroup g("G", UStringSet{"A"});
  FilterGroup h("H", UStringSet{"B", "C"});
  g = h;
  EXPECT_STREQ(g.GetFilterId(), "H");
  EXPECT_EQ(Members(g), (Ids{"B", "C"}));
  EXPECT_EQ(FilterElement::GetRegisteredFilter("G"), &g);
  EXPECT_EQ(FilterElement::GetRegisteredFilter("H"), &h);
  h.RemoveElement("B");
  EXPECT_EQ(Members(g), (Ids{"B", "C"}));

  FilterGroup& alias = h;
  h = alias;
  EXPECT_EQ(Members(h), Ids{"C"});
  EXPECT_STREQ(h.GetFilterId(), "H");
}

TEST_F(FilterGroupTest, DuplicateGroupIsBuiltWithItsMembers) {
  FilterGroup first("G", "A");
  FilterGroup second("G", UStringSet{"B", "C"});
  EXPECT_EQ(Members(second), (Ids{"B", "C"}));
  EXPECT_EQ(FilterElement::GetRegisteredFilter("G"), &first);
  EXPECT_EQ(FilterElement::GetRegisteredIdList()->size(), 1u);
}

TEST_F(FilterGroupTest, GroupAcceptsNoObject) {
  FilterGroup g("G", "A");
  for (ObjectTag tag : {ObjectTag{0}, ObjectTag{1}, ObjectTag{4242}, ObjectTag{0xFFFFFFFFu}}) {
    EXPECT_FALSE(g.IsObjectSupported(tag)) << tag;
    EXPECT_FALSE(g.IsRepresentedInPart(tag)) << tag;
  }
}

TEST_F(FilterGroupTest, NullMemberIdChangesNothing) {
  for (int checking : {0, 1}) {
    SCOPED_TRACE("checking level " + std::to_string(checking));
    ScopedCheckingLevel level(checking);
    asserts.Clear();
    FilterGroup g("G", static_cast<const char*>(nullptr));
    EXPECT_TRUE(Members(g).empty());
    g.AddElement("");
    g.AddElement(nullptr);
    g.RemoveElement(nullptr);
    EXPECT_EQ(Members(g), Ids{""}) << "null is not the empty id";
    EXPECT_EQ(asserts.Messages(),
              checking == 0 ? Ids{} : (Ids{"elementId != nullptr", "elementId != nullptr", "elementId != nullptr"}));
  }
}

}  // namespace
