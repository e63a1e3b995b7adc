// The Properties panel's Type Options rows: their field width, and a pick in either combo becoming the
// Type menu's command for the other method or orientation (a pick of the shown one sends nothing);
// the Character panel's kerning drop-down putting its preset into the output.
#include <gtest/gtest.h>
#include <imgui.h>

#include <optional>
#include <string>

#include "ui/headless_frames.hpp"
#include "ui/panels/character/character_panel.hpp"
#include "ui/panels/properties/type_options_section.hpp"

namespace qv::ui::type_options_section_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

TEST(TypeOptionsRows, FieldWidthLeavesTheCellAndGapsAndKeepsSixtyPoints) {
  EXPECT_FLOAT_EQ(type_options_field_width(120), 60);
  EXPECT_FLOAT_EQ(type_options_field_width(300), 208);
  EXPECT_FLOAT_EQ(type_options_field_width(std::nanf("")), 60);
}

TEST(TypeOptionsRows, APickOfAnotherChoiceBecomesItsCommand) {
  BareFrames bare(ImVec2(300, 400));
  std::optional<std::string> pending;
  const auto body = [&] { type_options_rows(300, "crisp", pending, false); };
  const auto pick = [&](const std::string& combo, const std::string& row) {
    pending.reset();
    bare.frame(-100, -100, false, body);
    bare.click(BareFrames::middle(BareFrames::rect("qv-props-type-" + combo)), body);
    bare.frame(-100, -100, false, body);
    const RectF r = BareFrames::rect(row);
    ASSERT_GT(r.x1, r.x0) << row;
    bare.click(BareFrames::middle(r), body);
  };
  pick("aa", "qv-choice.props-type-aa.4");
  EXPECT_EQ(pending, std::optional<std::string>("type.antiAlias.smooth"));
  pick("aa", "qv-choice.props-type-aa.2");
  EXPECT_FALSE(pending) << "the method shown is no change";
  pick("orientation", "qv-choice.props-type-orientation.1");
  EXPECT_EQ(pending, std::optional<std::string>("type.orientation.vertical"));
  pick("orientation", "qv-choice.props-type-orientation.0");
  EXPECT_FALSE(pending);
  const RectF aa = BareFrames::rect("qv-props-type-aa");
  EXPECT_NEAR(aa.x1 - aa.x0, 208, 1);
}

TEST(KerningValueCombo, APresetFromTheDropDownIsTheOutput) {
  ASSERT_EQ(kerning_presets().size(), 16u);
  EXPECT_EQ(kerning_presets().front(), "Metrics");
  EXPECT_EQ(kerning_presets().back(), "200");
  BareFrames bare(ImVec2(300, 600));
  std::string text = "Metrics";
  std::optional<json> output;
  const auto body = [&] { (void)kerning_value_combo(text, 120, 7, "Metrics", output); };
  bare.frame(-100, -100, false, body);
  const RectF field = BareFrames::rect("qv-char-kerning"), arrow = BareFrames::rect("qv-char-kerning-presets");
  EXPECT_NEAR(field.x1 - field.x0, 80, 1);
  EXPECT_GE(arrow.x0, field.x1 - 0.5f);
  bare.click(BareFrames::middle(arrow), body);
  bare.frame(-100, -100, false, body);
  const RectF preset = BareFrames::rect("qv-char-kerning-preset.-25");
  ASSERT_GT(preset.x1, preset.x0);
  bare.click(BareFrames::middle(preset), body);
  ASSERT_TRUE(output);
  EXPECT_EQ(*output, json(-25.0));
  EXPECT_FALSE(BareFrames::rect("qv-char-kerning").x1 <= 0);
}

}  // namespace
}  // namespace qv::ui::type_options_section_test
