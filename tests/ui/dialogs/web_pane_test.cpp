// Save for Web's view tabs and preview pane pieces, and the settings columns' number rows, in a toolkit
// context without a window: the captions' size and transfer texts, the fit of the picture, the view
// written back every frame, and whole numbers rounded half away from zero.
#include <gtest/gtest.h>
#include <imgui.h>

#include <nlohmann/json.hpp>

#include "ui/dialogs/option_rows.hpp"
#include "ui/dialogs/save_for_web/web_rows.hpp"
#include "ui/headless_frames.hpp"

namespace qv::ui::web_pane_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

TEST(WebPreviewPane, CaptionsTellSizeTimeAndColours) {
  // Only the byte count varies here, and index 0 picks the first caption line, the one with format
  // and size.
  const auto size_line = [](uint64_t bytes) {
    return web_pane_captions(true, WebEstimate{WebEstimateState::Ready, 0, bytes, "PNG-8"}, "x", 1, 1)[0];
  };
  // The unit follows the byte count before rounding: one byte short of 1048576 is still counted in
  // K and rounds to 1024K. 500 bytes is under half a K, yet shows 1K and not 0K.
  EXPECT_EQ(size_line(1048575), "PNG-8  1024K");
  EXPECT_EQ(size_line(1048576), "PNG-8  1.0M");
  EXPECT_EQ(size_line(500), "PNG-8  1K");
  EXPECT_EQ(size_line(1073741824), "PNG-8  1.00G");
  // 56.6 Kbps is 56600 / 8 = 7075 bytes a second, and a started second counts whole, so 7076 bytes
  // take 2.
  EXPECT_EQ(web_transfer_seconds(7075), 1u);
  EXPECT_EQ(web_transfer_seconds(7076), 2u);
  EXPECT_EQ(web_transfer_seconds(0), 0u);
  // Rounding up by first adding 7074 to the byte count would wrap around here.
  EXPECT_EQ(web_transfer_seconds(UINT64_MAX), UINT64_MAX / 7075 + 1) << "no overflow";

  const auto colours = web_pane_captions(true, WebEstimate{WebEstimateState::ReadyWithColors, 256, 7076, "GIF"}, "x", 1, 1);
  EXPECT_EQ(colours[1], "2 sec @ 56.6 Kbps  \u00b7  256 colors");
  const auto waiting = web_pane_captions(true, WebEstimate{}, "x", 1, 1);
  EXPECT_EQ(waiting[0], "\u2014");
  EXPECT_EQ(waiting[1], "");
  const auto original = web_pane_captions(false, WebEstimate{}, "Poster", 1600, 600);
  EXPECT_EQ(original[0], "Original");
  EXPECT_EQ(original[1], "Poster  \u00b7  1600 \u00d7 600 px");
}

TEST(WebPreviewPane, ThePictureFitsWithoutGrowing) {
  EXPECT_FLOAT_EQ(web_pane_image_scale(400, 334, 100, 50), 1.0f);
  EXPECT_FLOAT_EQ(web_pane_image_scale(400, 334, 1600, 600), 0.25f);
  // The width alone would allow 400 / 400 = 1. The result 0.25 means 300 of the pane's 334 height
  // is left for the picture: 300 / 1200.
  EXPECT_FLOAT_EQ(web_pane_image_scale(400, 334, 400, 1200), 0.25f) << "the height decides";
  // An empty picture gets scale 1 instead of a division by zero.
  EXPECT_FLOAT_EQ(web_pane_image_scale(400, 334, 0, 0), 1.0f);
}

TEST(SaveForWebViewTabs, TheViewIsWrittenEveryFrameAndAClickSwitchesAtOnce) {
  BareFrames h(ImVec2(500, 100));
  json fields = json::object();
  const auto body = [&] { save_for_web_view_tabs(fields); };
  // The pointer lies outside the window, so the body stores the view without any click. This frame
  // also notes the tab rectangles that the click below looks up.
  h.frame(ImVec2(-10, -10), false, body);
  EXPECT_EQ(fields["__view"], "2up") << "a missing view is stored from the first frame";
  h.click(BareFrames::middle(BareFrames::rect("qv-web-view.4up")), body);
  EXPECT_EQ(fields["__view"], "4up");
  fields["__view"] = "sideways";
  h.frame(ImVec2(-10, -10), false, body);
  EXPECT_EQ(fields["__view"], "sideways") << "an unknown view is kept until a tab is clicked";
  // Unlike an unknown string, a value that is no string is replaced by the default.
  fields["__view"] = 7;
  h.frame(ImVec2(-10, -10), false, body);
  EXPECT_EQ(fields["__view"], "2up");
}

TEST(ParamNumberRow, WholeNumbersRoundHalfAwayFromZero) {
  BareFrames h(ImVec2(400, 100));
  // Halves tell the rounding apart: half to even would give 2 and -2. Values that are not numbers
  // become the fallback 7, the row's last argument.
  const std::pair<json, json> cases[] = {{2.5, 3.0}, {-2.5, -3.0}, {"x", 7.0}, {nullptr, 7.0}, {2.4, 2.0}};
  for (const auto& [in, out] : cases) {
    json fields = {{"n", in}};
    h.frame(ImVec2(-10, -10), false, [&] { param_number_row(fields, "n", "Amount", ValueRange{-100, 100}, "", 7); });
    EXPECT_EQ(fields["n"], out) << in;
    // JSON equality treats 3 and 3.0 as equal, so the stored type needs its own check.
    EXPECT_TRUE(fields["n"].is_number_float()) << in;
  }
}

}  // namespace
}  // namespace qv::ui::web_pane_test
