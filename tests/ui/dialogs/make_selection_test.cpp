// The Make Selection dialog's feather radius row and its OK and Cancel row in a toolkit context without
// a window: the radius's bounds under a drag, and how a click or the frame's keys end the dialog.
#include "ui/dialogs/make_selection/make_selection.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <limits>
#include <vector>

#include "engine/dispatch.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"

namespace qv::ui::make_selection_test {
namespace {

using testing::BareFrames;

// Each case draws the row in a fresh context, presses in its middle and drags dx points sideways.
// The radius should change by a tenth of the distance and then be held to the range 0 to 250.
TEST(FeatherRadiusRow, DragsATenthOfAPixelAPointAndStopsAtZeroAndTwoHundredFifty) {
  struct Case {
    float start, dx, low, high;
  };
  // 10 + 30 x 0.1 gives 13, allowed half a pixel either way; 249 + 20 would be 269 and stops at
  // 250; 1 - 20 would be -19 and stops at 0.
  const Case cases[] = {{10, 30, 12.5f, 13.5f}, {249, 200, 250, 250}, {1, -200, 0, 0}};
  for (const Case& c : cases) {
    BareFrames h;
    float radius = c.start;
    const auto body = [&] { feather_radius_row(radius); };
    // The row has to be drawn once, with the pointer away from it, before its rectangle can be
    // looked up.
    h.frame(ImVec2(-10, -10), false, body);
    const ImVec2 at = BareFrames::middle(BareFrames::rect("qv-feather-radius"));
    h.frame(at, false, body);
    h.frame(at, true, body);
    // The button stays down over ten equal moves, and the frame after the loop lets go at the end
    // point, so the whole of dx counts as one drag.
    for (float step = 1; step <= 10; ++step) h.frame(ImVec2(at.x + c.dx * step / 10, at.y), true, body);
    h.frame(ImVec2(at.x + c.dx, at.y), false, body);
    EXPECT_GE(radius, c.low) << c.start << " + " << c.dx;
    EXPECT_LE(radius, c.high) << c.start << " + " << c.dx;
  }
}

TEST(MakeSelectionButtons, OkAndEnterConfirmCancelAndEscapeCallOffAndCancelWins) {
  struct Case {
    std::vector<KeyEvent> keys;
    // Empty while the dialog is still undecided, true for OK, false for Cancel.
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
    // No keys are passed here, so a result can come from the mouse alone.
    const auto body = [&] { make_selection_buttons(result, {}); };
    h.frame(ImVec2(-10, -10), false, body);
    const RectF r = BareFrames::rect(button);
    EXPECT_GE(r.x1 - r.x0, 70) << button;
    h.click(BareFrames::middle(r), body);
    // True is expected for the OK id and false for the Cancel id; a click that missed would leave
    // the result empty and fail for both.
    EXPECT_EQ(result, std::string_view(button).ends_with("ok")) << button;
  }
}

TEST(MakeSelectionWindow, ParamsCombineOnlyWithASelection) {
  MakeSelectionOptions o;
  // The second argument says whether there is a selection to combine with; default options give
  // the replace mode.
  EXPECT_EQ(make_selection_params(o, false),
            (nlohmann::json{{"feather", 0.0}, {"antiAlias", true}, {"mode", "replace"}}));
  o.mode = 2;
  o.feather = 4;
  o.anti_alias = false;
  EXPECT_EQ(make_selection_params(o, true),
            (nlohmann::json{{"feather", 4.0}, {"antiAlias", false}, {"mode", "subtract"}}));
  // The options still hold mode 2, but without a selection the mode falls back to replace.
  EXPECT_EQ(make_selection_params(o, false)["mode"], "replace") << "nothing to subtract from";
  o.feather = std::numeric_limits<float>::quiet_NaN();
  // A radius that is not a number goes out as JSON null instead of as a number.
  EXPECT_TRUE(make_selection_params(o, true)["feather"].is_null());
}

TEST(MakeSelectionWindow, OkMakesAFeatheredSelectionFromTheWorkPathAndCancelNothing) {
  auto s = testing::painted_editor(100, 80, {0, 0, 4, 4});
  // The path spans x 20 to 80 and y 20 to 60, so (50, 40) is its middle and (20, 40) lies on its
  // left edge, the two points sampled below.
  const nlohmann::json square{
      {"subpaths", {{{"closed", true}, {"knots", {{20, 20}, {80, 20}, {80, 60}, {20, 60}}}}}}};
  ASSERT_TRUE(engine::execute_command(s->engine, "path.set", {{"name", "work"}, {"path", square}}, true));
  BareFrames h;
  const auto body = [&] { make_selection_window(*s); };
  // Setting this optional opens the window, and the window empties it when it ends.
  s->canvas.menus.make_selection = MakeSelectionOptions{0, 4, true};
  h.frame(ImVec2(-10, -10), false, body);
  ASSERT_TRUE(s->canvas.menus.make_selection) << "open until OK or Cancel";
  // The window reads the state's frame keys, so they are set before the frame and cleared after
  // it; otherwise a later frame would see Enter again.
  s->frame_keys = {{Key::Enter, {}, true}};
  h.frame(ImVec2(-10, -10), false, body);
  s->frame_keys.clear();
  EXPECT_FALSE(s->canvas.menus.make_selection);
  ASSERT_FALSE(s->ui.status_error) << s->ui.status_message;
  const engine::CommandLogEntry& e = s->engine.command_log.back();
  EXPECT_EQ(e.id, "path.toSelection");
  EXPECT_EQ(e.params["name"], "work");
  EXPECT_EQ(e.params["feather"], 4.0);
  const auto& sel = s->engine.slots[0].document->selection;
  ASSERT_TRUE(sel);
  // Feathered: the edge is soft, the middle full.
  float middle = 0, edge = 0;
  raster::sample_pixel(*sel, 50, 40, std::span<float>(&middle, 1));
  raster::sample_pixel(*sel, 20, 40, std::span<float>(&edge, 1));
  EXPECT_GT(middle, 0.99f);
  // A hard edge would give a value near 0 or 1 here; the feather of 4 must leave it in between.
  EXPECT_GT(edge, 0.05f);
  EXPECT_LT(edge, 0.95f);

  // Counted after the OK above, so an unchanged size shows that Escape ran no command.
  const size_t logged = s->engine.command_log.size();
  s->canvas.menus.make_selection = MakeSelectionOptions{};
  s->frame_keys = {{Key::Escape, {}, true}};
  h.frame(ImVec2(-10, -10), false, body);
  EXPECT_FALSE(s->canvas.menus.make_selection);
  EXPECT_EQ(s->engine.command_log.size(), logged);
}

}  // namespace
}  // namespace qv::ui::make_selection_test
