// The slider row that a double click sets to 0, in bare toolkit frames.
#include <gtest/gtest.h>
#include <imgui.h>

#include "ui/headless_frames.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui::slider_reset_test {
namespace {

constexpr const char* kSalt = "qv-test-reset-slider";

struct Row {
  testing::BareFrames f;
  float value = 37;
  bool changed = false;
  void frame(ImVec2 at, bool down, bool secondary = false) {
    ImGui::GetIO().MouseDown[1] = secondary && down;
    f.frame(at, down && !secondary, [&] { slider_row_reset_zero(changed, "Exposure", value, {-100, 100}, {}, kSalt); });
  }
  // Two presses and releases, one frame each, as a double click is.
  void double_click(ImVec2 at, bool secondary = false) {
    for (bool down : {false, true, false, true, false}) frame(at, down, secondary);
  }
  ImVec2 slider_centre() {
    frame(ImVec2(-10, -10), false);
    const RectF r = testing::BareFrames::rect(kSalt);
    return ImVec2((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
  }
};

TEST(SliderRowResetZero, ADoubleClickOnTheRowSetsZeroEvenWhenItsFirstClickMovedIt) {
  Row row;
  const ImVec2 at = row.slider_centre();
  // Left of the middle: the first press moves the slider off 37 before the double click lands.
  const ImVec2 left(at.x - 30, at.y);
  row.frame(left, false);
  row.frame(left, true);
  EXPECT_NE(row.value, 37.0f);
  row.frame(left, false);
  row.frame(left, true);
  row.frame(left, false);
  EXPECT_EQ(row.value, 0.0f);
  EXPECT_TRUE(row.changed);
}

TEST(SliderRowResetZero, TheSecondaryButtonOrAPlaceOffTheRowLeavesTheValue) {
  for (const bool secondary : {true, false}) {
    Row row;
    const ImVec2 centre = row.slider_centre();
    // The secondary button on the slider, or the primary one well below the row.
    row.double_click(secondary ? centre : ImVec2(200, 280), secondary);
    EXPECT_EQ(row.value, 37.0f) << secondary;
    EXPECT_FALSE(row.changed) << secondary;
  }
}

TEST(SliderRowResetZero, DraggingReportsEachMoveAndResetsNothing) {
  Row row;
  const ImVec2 at = row.slider_centre();
  row.frame(at, false);
  row.frame(at, true);
  float last = row.value;
  for (float dx : {20.0f, 40.0f, 60.0f}) {
    row.changed = false;
    row.frame(ImVec2(at.x + dx, at.y), true);
    EXPECT_TRUE(row.changed) << dx;
    EXPECT_GT(row.value, last) << dx;
    last = row.value;
  }
  row.frame(ImVec2(at.x + 60, at.y), false);
  EXPECT_EQ(row.value, last);
  EXPECT_NE(row.value, 0.0f);
}

}  // namespace
}  // namespace qv::ui::slider_reset_test
