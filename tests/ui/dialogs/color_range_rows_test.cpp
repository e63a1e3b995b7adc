// The Color Range dialog's Select row and the Selection / Image choice in a toolkit context without a
// window: what the box shows for a missing or unlisted value, and that a click on an option's circle or
// its label writes its lower-case id, also when it was selected already.
#include <gtest/gtest.h>
#include <imgui.h>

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

}  // namespace
}  // namespace qv::ui::color_range_rows_test
