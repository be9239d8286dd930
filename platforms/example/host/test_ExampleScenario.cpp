// The scenario language on the example platform: a scenario played through
// the scenario library over ExampleScenarioModel.
#include <gtest/gtest.h>
#include <kvr/ExampleModel.h>
#include <scenario/Player.h>
#include <scenario/Scenario.h>
#include <varnok/varnok.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ExampleScenarioModel.h"

namespace {

std::string Played(const char* text, example::ExampleScenarioModel& model) {
  demo::Scenario scenario;
  std::vector<demo::ReadError> errors;
  // EXPECT and not ASSERT, since a fatal gtest assertion needs a function that returns void; after
  // a failed read the play still runs.
  EXPECT_TRUE(demo::ReadScenario(text, scenario, errors, &model)) << (errors.empty() ? "" : errors[0].message);
  std::ostringstream out;
  {
    demo::Player player(scenario, model, out);
    player.Play();
  }
  // The enabled list is shared by the whole process, so it is emptied once the player is gone,
  // before another scenario is played.
  KVR::SEL::FilterItem::GetEnabledItemList()->clear();
  return out.str();
}

TEST(ExampleScenario, PicksAndABoxAnswerOverThePlatformsModel) {
  example::ExampleScenarioModel model;
  const std::string out = Played(
      "class body 100\n"
      "class solid_body 101 body\n"
      "class sheet_body 102 body\n"
      "class note 110\n"
      "part bracket\n"
      "object block solid_body\n"
      "object skin sheet_body\n"
      "object remark note\n"
      "assembly rig\n"
      "occurrence placed bracket\n"
      "element SolidBody solid_body\n"
      "element AnyBody body\n"
      "leaf solid \"Solid bodies\" SolidBody\n"
      "leaf bodies \"Bodies\" AnyBody\n"
      "disable bodies\n"
      "pick bracket.block bracket.skin bracket.remark\n"
      "box\n",
      model);
  // The numbers 100, 101, 102 and 110 rise and each superclass comes first, so the gaps are filled
  // with roots and nothing is refused.
  EXPECT_EQ(model.Refused(), "");
  // The patterns allow for column padding. The box counts 6 because the bracket's three objects
  // are joined by their three occurrences in the rig, which doubles each pick's verdict.
  const char* const rows[] = {
      R"(bracket\.block +#1 +solid_body +accepted +solid / SolidBody)",
      R"(bracket\.skin +#2 +sheet_body +no enabled item +AnyBody)",
      R"(bracket\.remark +#3 +note +no element)",
      R"(box +6 objects, through the pick view\n +accepted 2, no enabled item 2, no element 2, no object 0)",
      R"(the same answers as pick gives, object by object)",
  };
  for (const char* row : rows) EXPECT_TRUE(std::regex_search(out, std::regex(row))) << row << "\n" << out;
  example::Clear();
}

TEST(ExampleScenario, AClassBelowAHigherNumberIsRefusedSayingWhy) {
  example::ExampleScenarioModel model;
  // Class 100 leaves m_next at 101, so 50 is too low and is not added. Played still expects the
  // text to read without errors, which leaves Refused to tell of it.
  Played("class body 100\nclass early 50\n", model);
  EXPECT_EQ(model.Refused(),
            "class 50: the example platform makes classes in rising numbers, each after its one superclass");
  example::Clear();
}

}  // namespace
