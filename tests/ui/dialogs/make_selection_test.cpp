// The Make Selection dialog's feather radius row and its OK and Cancel row in a toolkit context without
// a window: the radius's bounds under a drag, and how a click or the frame's keys end the dialog.
#include "ui/dialogs/make_selection/make_selection.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <vector>

#include "ui/headless_frames.hpp"

namespace qv::ui::make_selection_test {
namespace {

using testing::BareFrames;

TEST(FeatherRadiusRow, DragsATenthOfAPixelAPointAndStopsAtZeroAndTwoHundredFifty) {
  struct Case {
    float start, dx, low, high;
  };
  const Case cases[] = {{10, 30, 12.5f, 13.5f}, {249, 200, 250, 250}, {1, -200, 0, 0}};
  for (const Case& c : cases) {
    BareFrames h;
    float radius = c.start;
    const auto body = [&] { feather_radius_row(radius); };
    h.frame(ImVec2(-10, -10), false, body);
    const ImVec2 at = BareFrames::middle(BareFrames::rect("qv-feather-radius"));
    h.frame(at, false, body);
    h.frame(at, true, body);
    for (float step = 1; step <= 10; ++step) h.frame(ImVec2(at.x + c.dx * step / 10, at.y), true, body);
    h.frame(ImVec2(at.x + c.dx, at.y), false, body);
    EXPECT_GE(radius, c.low) << c.start << " + " << c.dx;
    EXPECT_LE(radius, c.high) << c.start << " + " << c.dx;
  }
}

TEST(MakeSelectionButtons, OkAndEnterConfirmCancelAndEscapeCallOffAndCancelWins) {
  struct Case {
    std::vector<KeyEvent> keys;
    std::optional<bool> result;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{{Key::Enter, {}, true}}, true},
      {{{Key::Escape, {}, true}}, false},
      {{{Key::Enter, {}, true}, {Key::Escape, {}, true}}, false},
      {{{Key::Escape, {}, true}, {Key::Enter, {}, true}}, false},
      {{{Key::Enter, {}, false}}, std::nullopt},  // a release alone
  };
  for (const Case& c : cases) {
    BareFrames h;
    std::optional<bool> result;
    h.frame(ImVec2(-10, -10), false, [&] { make_selection_buttons(result, c.keys); });
    EXPECT_EQ(result, c.result) << c.keys.size();
  }
  for (const char* button : {"qv-make-selection-ok", "qv-make-selection-cancel"}) {
    BareFrames h;
    std::optional<bool> result;
    const auto body = [&] { make_selection_buttons(result, {}); };
    h.frame(ImVec2(-10, -10), false, body);
    const RectF r = BareFrames::rect(button);
    EXPECT_GE(r.x1 - r.x0, 70) << button;
    h.click(BareFrames::middle(r), body);
    EXPECT_EQ(result, std::string_view(button).ends_with("ok")) << button;
  }
}

}  // namespace
}  // namespace qv::ui::make_selection_test
