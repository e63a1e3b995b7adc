// The Color Range dialog's Select row and the Selection / Image choice in a toolkit context without a
// window: what the box shows for a missing or unlisted value, and that a click on an option's circle or
// its label writes its lower-case id, also when it was selected already.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "ui/dialogs/color_range/color_range_dialog.hpp"
#include "ui/headless_frames.hpp"
#include "ui/toolkit/choice_combo.hpp"

namespace qv::ui::color_range_rows_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

TEST(ColorRangeRows, SelectShowsTheLabelOfItsKey) {
  const std::span<const StaticChoice> choices = color_range_select_choices();
  ASSERT_EQ(choices.size(), 11u);
  EXPECT_EQ(choices.front().first, "sampledColors");
  EXPECT_EQ(choices.back().second, "Out Of Gamut");
  EXPECT_EQ(choice_shown_label(std::string_view("sampledColors"), choices), "Sampled Colors");
  EXPECT_EQ(choice_shown_label(std::string_view("plaid"), choices), kNoChoiceLabel);

  // A pick writes the key.
  BareFrames h(ImVec2(400, 500));
  json fields = json::object();
  const auto body = [&] { color_range_select_row(theme_palette().text_secondary, "sampledColors", fields); };
  h.frame(ImVec2(-10, -10), false, body);
  const ImVec2 box = BareFrames::middle(BareFrames::rect("qv-color-range-select"));
  h.click(box, body);
  h.frame(box, false, body);
  const RectF shadows = BareFrames::rect("qv-choice.qv-color-range-select.9");
  ASSERT_GT(shadows.x1, shadows.x0);
  h.click(BareFrames::middle(shadows), body);
  EXPECT_EQ(fields["select"], "shadows");
}

TEST(ColorRangeRows, ViewOptionsWriteTheirIdOnAnyClick) {
  struct Case {
    std::string current, option;
    bool on_label;
  };
  const Case cases[] = {
      {"selection", "image", false}, {"selection", "image", true},   {"Image", "image", false},
      {"Image", "selection", true},  {"image", "image", false},      {"selection", "selection", true},
  };
  for (const Case& c : cases) {
    BareFrames h(ImVec2(400, 200));
    json fields = {{"__view", c.current}};
    const auto body = [&] { color_range_view_choice(c.current, fields); };
    h.frame(ImVec2(-10, -10), false, body);
    const RectF r = BareFrames::rect("qv-color-range-view." + c.option);
    ASSERT_GT(r.x1, r.x0 + 20) << "the circle and the label";
    // The circle's middle, or a point well inside the label.
    const ImVec2 at = c.on_label ? ImVec2(r.x1 - 4, (r.y0 + r.y1) / 2) : ImVec2(r.x0 + 7, r.y0 + 7);
    h.click(at, body);
    EXPECT_EQ(fields["__view"], c.option) << c.current << " → " << c.option << (c.on_label ? " (label)" : "");
  }
  // The two options are 8 points apart on one row.
  BareFrames h(ImVec2(400, 200));
  json fields = json::object();
  h.frame(ImVec2(-10, -10), false, [&] { color_range_view_choice("selection", fields); });
  const RectF a = BareFrames::rect("qv-color-range-view.selection"), b = BareFrames::rect("qv-color-range-view.image");
  EXPECT_FLOAT_EQ(b.x0 - a.x1, 8);
  EXPECT_FLOAT_EQ(a.y0, b.y0);
  EXPECT_TRUE(fields.empty()) << "drawing writes nothing";
}

TEST(ColorRangeRows, LocalizedBoxAnswersOnlyForSampledColours) {
  for (const bool enabled : {true, false}) {
    BareFrames h(ImVec2(400, 200));
    json fields = {{"localized", "yes"}};  // no boolean: the box shows off
    const auto body = [&] { color_range_localized_row(enabled, fields); };
    h.frame(ImVec2(-10, -10), false, body);
    const RectF box = BareFrames::rect("qv-color-range-localized");
    ASSERT_GT(box.x1, box.x0);
    h.click(ImVec2(box.x0 + 6, (box.y0 + box.y1) / 2), body);
    if (enabled) EXPECT_EQ(fields["localized"], true);
    else EXPECT_EQ(fields["localized"], "yes") << "a faded box takes no click";
  }
}

TEST(ColorRangeRows, FuzzinessEditsTheModesOwnKeyInWholeNumbers) {
  struct Case {
    bool enabled, tone;
    const char *edited, *kept;
  };
  const Case cases[] = {{true, false, "fuzziness", "toneFuzziness"},
                        {true, true, "toneFuzziness", "fuzziness"},
                        {false, false, nullptr, "fuzziness"}};
  for (const Case& c : cases) {
    BareFrames h(ImVec2(500, 200));
    json fields = {{"fuzziness", 40}, {"toneFuzziness", 20}};
    const json before = fields;
    const auto body = [&] { color_range_fuzziness_row(c.enabled, c.tone, fields); };
    h.frame(ImVec2(-10, -10), false, body);
    const std::string salt = std::string("qv-color-range-") + (c.tone ? "toneFuzziness" : "fuzziness");
    const RectF slider = BareFrames::rect(salt);
    ASSERT_GT(slider.x1, slider.x0 + 20) << salt;
    // A third of the way along: 66.67 of 200 or 33.33 of 100, neither a whole number.
    h.click(ImVec2(slider.x0 + (slider.x1 - slider.x0) / 3, (slider.y0 + slider.y1) / 2), body);
    EXPECT_EQ(fields[c.kept], before[c.kept]) << salt;
    if (!c.edited) {
      EXPECT_EQ(fields, before) << "a faded row takes no click";
      continue;
    }
    const double v = fields[c.edited].get<double>();
    EXPECT_NE(v, before[c.edited].get<double>()) << salt;
    EXPECT_EQ(v, std::round(v)) << salt << " keeps whole numbers";
  }
}

}  // namespace
}  // namespace qv::ui::color_range_rows_test
