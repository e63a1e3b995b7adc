// The Swatches tab in a toolkit context without a window: the swatch size for the width, a click setting
// the foreground and a secondary click the background, in place and without a command, and the
// eyedropper button selecting its tool.
#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <cmath>

#include "support/ui_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/panels/swatches/swatches.hpp"

namespace qv::ui::swatches_test {
namespace {

using testing::BareFrames;

// Ten columns with 4 points between them: (316 - 36) / 10 = 28, and 325.9 gives 28.99, which is
// rounded down. At 40 the result would be 0.4, so the side is held at 1; a width that is no number
// gives 1 as well.
TEST(Swatches, TheSideFollowsTheWidth) {
  EXPECT_EQ(swatch_side(316), 28);
  EXPECT_EQ(swatch_side(325.9f), 28);
  EXPECT_EQ(swatch_side(40), 1) << "too narrow: the palette still shows";
  EXPECT_EQ(swatch_side(NAN), 1);
  EXPECT_EQ(kSwatchColours[20], (SwatchColour{0xe6, 0x28, 0x28}));
  EXPECT_EQ(kSwatchColours[39], (SwatchColour{0x6e, 0x14, 0x5a}));
}

TEST(Swatches, AClickSetsTheForegroundASecondaryClickTheBackgroundAndNoCommandRuns) {
  BareFrames h(ImVec2(332, 300));  // 316 points inside the window's padding
  auto s = testing::editor();
  const auto body = [&] { swatches_grid(*s); };
  // Differs from both swatches clicked below, so a left click that touched the background would
  // show.
  s->engine.background_color = {1, 0, 0, 1};
  const size_t logged = s->engine.command_log.size();
  h.frame(-100, -100, false, body);
  const RectF first = BareFrames::rect("qv-swatch.0"), second = BareFrames::rect("qv-swatch.1");
  EXPECT_EQ(first.x1 - first.x0, 28);
  EXPECT_EQ(second.x0 - first.x0, 32) << "4 points between swatches";
  EXPECT_EQ(BareFrames::rect("qv-swatch.10").y0 - first.y0, 32);

  h.click(BareFrames::middle(BareFrames::rect("qv-swatch.20")), body);
  const std::array<float, 4> red{0xe6 / 255.0f, 0x28 / 255.0f, 0x28 / 255.0f, 1};
  EXPECT_EQ(s->engine.foreground_color, red);
  EXPECT_EQ(s->engine.background_color, (std::array<float, 4>{1, 0, 0, 1})) << "the background stays";

  const ImVec2 at = BareFrames::middle(BareFrames::rect("qv-swatch.9"));
  h.frame(at, false, body);
  // The frame's own flag stands for the left button, so the right one is set on ImGui's input
  // directly: one frame hovering, one held, one released.
  ImGui::GetIO().MouseDown[1] = true;
  h.frame(at, false, body);
  ImGui::GetIO().MouseDown[1] = false;
  h.frame(at, false, body);
  EXPECT_EQ(s->engine.background_color, (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_EQ(s->engine.foreground_color, red);
  EXPECT_EQ(s->engine.command_log.size(), logged) << "no command, no undo step";
}

TEST(Swatches, TheEyedropperButtonSelectsTheEyedropperAndKeepsIt) {
  BareFrames h(ImVec2(332, 300));
  auto s = testing::editor();
  // Starts on another tool, so the first click has to make a change; the second finds the
  // eyedropper already active and must not switch back.
  s->ui.active_tool = static_cast<uint8_t>(Tool::Brush);
  const auto body = [&] { swatches_grid(*s); };
  h.frame(-100, -100, false, body);
  // Checked before the clicks, which would otherwise land somewhere other than the button.
  ASSERT_TRUE(noted_widget_rects().contains("qv-eyedropper-tool"));
  ASSERT_TRUE(noted_widget_rects().contains("qv-swatches-hint"));
  EXPECT_GT(BareFrames::rect("qv-eyedropper-tool").y0, BareFrames::rect("qv-swatch.39").y1) << "under the grid";
  for (int i = 0; i < 2; ++i) {
    h.click(BareFrames::middle(BareFrames::rect("qv-eyedropper-tool")), body);
    EXPECT_EQ(s->ui.active_tool, static_cast<uint8_t>(Tool::Eyedropper));
  }
}

}  // namespace
}  // namespace qv::ui::swatches_test
