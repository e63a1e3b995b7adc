// The Properties panel's Canvas link toggle and the Levels editor's Auto button in a bare toolkit frame.
#include "ui/panels/properties/properties_rows.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include "ui/headless_frames.hpp"

namespace qv::ui::properties_rows_test {
namespace {

using testing::BareFrames;

// Draws one row at a time in a bare frame and logs what it reports on every pass, so state can be
// checked frame by frame: the link stays turned until the next click, while Auto's flag lasts one
// frame. A first frame with the pointer away must come before any click, because the click aims at
// the rect that frame noted.
TEST(CanvasSizeLink, StartsUnlinkedAndEachClickTurnsIt) {
  BareFrames h;
  std::vector<bool> seen;  // what the rows were told, frame by frame
  const auto body = [&] {
    canvas_size_link_row([&](bool linked) { seen.push_back(linked); ImGui::TextUnformatted("W"); },
                         [&](bool) { ImGui::TextUnformatted("H"); });
  };
  h.frame(-100, -100, false, body);
  EXPECT_FALSE(seen.back());
  EXPECT_EQ(canvas_size_link_icon(false), "unlink");
  EXPECT_EQ(canvas_size_link_icon(true), "link");
  const RectF toggle = BareFrames::rect("qv-canvas-size-link");
  EXPECT_FLOAT_EQ(toggle.x1 - toggle.x0, 22);
  h.click(BareFrames::middle(toggle), body);
  h.frame(-100, -100, false, body);
  EXPECT_TRUE(seen.back());
  h.click(BareFrames::middle(toggle), body);
  h.frame(-100, -100, false, body);
  EXPECT_FALSE(seen.back());
}

TEST(LevelsAuto, TheFlagIsSetForTheFrameOfTheClickAlone) {
  BareFrames h;
  std::vector<bool> flags;
  const auto body = [&] {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    RightToLeftRow row{at.x + ImGui::GetContentRegionAvail().x, at.y, at.y + 30};
    // Starts true so that a false in flags shows the button writes the flag itself on frames
    // without a click.
    bool auto_levels = true;
    levels_auto_button(row, auto_levels);
    flags.push_back(auto_levels);
  };
  h.frame(-100, -100, false, body);
  const RectF button = BareFrames::rect("qv-levels-auto");
  EXPECT_FLOAT_EQ(button.x1, 400 - ImGui::GetStyle().WindowPadding.x);  // at the row's right end
  flags.clear();
  h.click(BareFrames::middle(button), body);
  h.frame(BareFrames::middle(button), false, body);
  // The click draws three frames and the call after it one; the flag is true only in the click's
  // last frame.
  EXPECT_EQ(flags, (std::vector<bool>{false, false, true, false}));
}

}  // namespace
}  // namespace qv::ui::properties_rows_test
