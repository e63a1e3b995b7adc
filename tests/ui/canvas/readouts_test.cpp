// The bodies other hosts run in their own layout: the readout bubble's aligned rows, an Info readout
// row, the Color Range dialog's sampling section and the Glyphs footer's cell size control.
#include "ui/canvas/view/readouts.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <nlohmann/json.hpp>

#include "ui/headless_frames.hpp"

namespace qv::ui::readouts_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

TEST(ReadoutBubble, ValuesEndTogetherPastTheLabelColumn) {
  BareFrames bare;
  for (const std::array<std::string, 2>& values : {std::array<std::string, 2>{"120 px", "50%"},
                                                   std::array<std::string, 2>{"7 px", ""}}) {
    ReadoutBubble b;
    b.labels = {"Diameter:", "H:"};
    b.values = values;
    bare.frame(0, 0, false, [&] {
      measure_readout_bubble(b);
      readout_bubble_rows(b);
    });
    ASSERT_NE(b.label_widths[0], b.label_widths[1]);
    const RectF v0 = BareFrames::rect("qv-readout-value.0"), v1 = BareFrames::rect("qv-readout-value.1");
    // Both end at the label column + 12 + the value column, from the rows' left edge.
    const float left = ImGui::GetStyle().WindowPadding.x;
    EXPECT_NEAR(v0.x1, left + b.label_column + 12 + b.value_column, 1.0f / 32);
    EXPECT_NEAR(v1.x1, v0.x1, 1.0f / 32);
    // An empty value still takes its row, one control height and a point below the first.
    EXPECT_NEAR(v1.y0 - v0.y0, ImGui::GetFrameHeight() + 1, 0.01f);
    // The wider value has nothing before it beyond its label's remainder and the 12 points.
    const size_t wide = b.value_widths[0] >= b.value_widths[1] ? 0 : 1;
    EXPECT_NEAR(readout_value_gap(b, wide), b.label_column - b.label_widths[wide] + 12, 1.0f / 32);
  }
}

TEST(InfoReadout, ValuesOfAColumnStartAtOneX) {
  BareFrames bare;
  bare.frame(0, 0, false, [&] {
    for (const char* label : {"R:", "W:", "M:"}) info_readout_row_body({label, "128", {}, {}});
  });
  const float left = ImGui::GetStyle().WindowPadding.x;
  for (const char* label : {"R:", "W:", "M:"})
    EXPECT_FLOAT_EQ(BareFrames::rect(std::string("qv-info-value.") + label).x0, left + kInfoLabelBox) << label;
}

TEST(ColorRangeSampleSection, InvertStaysLiveWhileTheSamplingControlsAreGreyed) {
  BareFrames bare;
  for (bool sampling : {false, true}) {
    SCOPED_TRACE(sampling);
    json fields = json::object();
    int pressed = 0;
    const SamplingControls controls = [&](bool, json&, Rgba8) {
      if (ImGui::Button("Clear Samples")) ++pressed;
      note_last_item_rect("qv-test-sampling");
    };
    const auto body = [&] { color_range_sample_section(sampling, fields, {}, controls); };
    bare.frame(0, 0, false, body);
    EXPECT_FALSE(fields.contains("invert"));  // nothing stored until the user changes it
    bare.click(BareFrames::middle(BareFrames::rect("qv-test-sampling")), body);
    EXPECT_EQ(pressed, sampling ? 1 : 0);
    bare.click(BareFrames::middle(BareFrames::rect("qv-color-range-invert")), body);
    EXPECT_EQ(fields["invert"], true);
    bare.click(BareFrames::middle(BareFrames::rect("qv-color-range-invert")), body);
    EXPECT_EQ(fields["invert"], false);  // the key stays
  }
  // A stored value that is no bool reads as false; the click makes it true.
  json fields = {{"invert", "yes"}};
  const auto body = [&] { color_range_sample_section(true, fields, {}, nullptr); };
  bare.frame(0, 0, false, body);
  bare.click(BareFrames::middle(BareFrames::rect("qv-color-range-invert")), body);
  EXPECT_EQ(fields["invert"], true);
}

TEST(GlyphZoom, OnlyMovesBeyondATenthOfAPointAreStored) {
  EXPECT_EQ(glyph_cell_size_in_use(0), 32);
  EXPECT_EQ(glyph_cell_size_in_use(-3), 32);
  EXPECT_EQ(glyph_cell_size_in_use(40), 40);
  BareFrames bare;
  float stored = 0;
  const auto body = [&] {
    RightToLeftRow row{380, 10, 30};
    glyph_zoom_control(glyph_cell_size_in_use(stored), stored, {}, row);
  };
  bare.frame(0, 0, false, body);
  const RectF slider = BareFrames::rect("qv-glyph-zoom");
  EXPECT_NEAR(slider.x1 - slider.x0, 90, 0.5f);
  EXPECT_NEAR(slider.x1, 380, 0.5f);
  // A press far right of 32 points stores the size it lands on.
  bare.click(ImVec2(slider.x1 - 4, (slider.y0 + slider.y1) / 2), body);
  EXPECT_GT(stored, 50);
  EXPECT_LE(stored, 64);
  // A press on the same spot with a size a twentieth of a point away stores nothing.
  const float landed = stored;
  float nearly = landed + 0.05f, slot = 0;
  const auto near_body = [&] {
    RightToLeftRow row{380, 10, 30};
    glyph_zoom_control(nearly, slot, {}, row);
  };
  bare.click(ImVec2(slider.x1 - 4, (slider.y0 + slider.y1) / 2), near_body);
  EXPECT_EQ(slot, 0);
}

}  // namespace
}  // namespace qv::ui::readouts_test
