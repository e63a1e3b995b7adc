// The Gradient tool's picker: the thumbnail's colours, its popup, and the tool options carried over to
// a visible gradient fill layer only.
#include "ui/tools/gradient_picker.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "doc/tree.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/tools/options_bar.hpp"

namespace qv::ui::gradient_picker_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

// Checks the picker from the inside out: first the pure colour lookup along a list of stops, then
// the widget drawn in headless ImGui frames, then the step that turns changed tool options into an
// engine command. The lookup takes stops already realized from a gradient, so foreground and
// background colours are settled before it runs. The sync compares a copy of the options from
// before the change with the current ones, and its effect is read from the command log.
TEST(GradientThumbColor, EndsHoldAndSpansInterpolateWithoutMidpoints) {
  const std::vector<edit::RenderStop> stops{{0.25f, {0, 0, 0, 1}}, {0.75f, {1, 0.5f, 0, 0}}};
  struct Case {
    float t;
    std::array<float, 4> want;
  };
  // At t = 0.5 the position between the stops is (0.5 - 0.25) / (0.75 - 0.25) = 0.5, so each
  // channel is halfway, alpha included. Red comes out as 0.5 although the second stop is
  // transparent, so colour is not weighted by alpha.
  const Case cases[] = {{0, {0, 0, 0, 1}}, {0.25f, {0, 0, 0, 1}}, {0.5f, {0.5f, 0.25f, 0, 0.5f}},
                        {0.75f, {1, 0.5f, 0, 0}}, {1, {1, 0.5f, 0, 0}}};
  for (const Case& c : cases) EXPECT_EQ(gradient_thumb_color(stops, c.t), c.want) << c.t;
  EXPECT_EQ(gradient_thumb_color({}, 0.5f), (std::array<float, 4>{0, 0, 0, 0}));
  // A single stop colours the whole range, even at 0.1, well before its own position of 0.9.
  const std::vector<edit::RenderStop> one{{0.9f, {0.2f, 0.2f, 0.2f, 1}}};
  EXPECT_EQ(gradient_thumb_color(one, 0.1f), one[0].rgba);
}

TEST(GradientPicker, APresetWithoutStopsShowsForegroundToBackgroundAndTheThumbnailOpensThePopup) {
  auto s = testing::painted_editor(20, 20, {0, 0, 2, 2});
  s->engine.current_gradient.stops.clear();
  s->engine.foreground_color = {1, 0, 0, 1};
  s->engine.background_color = {0, 0, 1, 1};
  const auto stops = edit::realize_gradient(s->engine.current_gradient, s->engine.foreground_color,
                                            s->engine.background_color);
  ASSERT_FALSE(stops.empty());
  EXPECT_EQ(gradient_thumb_color(stops, 0), (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(gradient_thumb_color(stops, 1), (std::array<float, 4>{0, 0, 1, 1}));
  BareFrames h(ImVec2(600, 500), ImVec2(1200, 1000));
  bool shown = false;
  // A stub stands in for the panel body and records the kind it is asked for, so `shown` turns
  // true once the popup really draws its content.
  s->panel_bodies.preset_list = [&](AppState&, std::string_view kind) { shown = kind == "gradients"; };
  // One frame with the pointer outside the window lays the widget out, since its rectangle can't
  // be read before it has been drawn.
  h.frame(ImVec2(-100, -100), false, [&] { gradient_picker(*s); });
  const RectF r = BareFrames::rect("qv-gradient-picker");
  EXPECT_FLOAT_EQ(r.x1 - r.x0, 114);
  EXPECT_FLOAT_EQ(r.y1 - r.y0, 20);
  h.click(BareFrames::middle(r), [&] { gradient_picker(*s); });
  // The popup's content appears in frames after the click, so a few more are run before `shown` is
  // read.
  for (int i = 0; i < 3; ++i) h.frame(ImVec2(-100, -100), false, [&] { gradient_picker(*s); });
  EXPECT_TRUE(shown) << "the popup holds the Gradients panel";
}

TEST(GradientFillSync, OnlyAVisibleGradientFillLayerFollowsTheToolOutsideClassicMode) {
  auto s = testing::painted_editor(40, 40, {0, 0, 2, 2});
  ASSERT_TRUE(run_ui_command(*s, "gradient.fill.create", {{"from", {0, 0}}, {"to", {40, 0}}}));
  const uint64_t id = *s->engine.slots[0].active_layer_id;
  const auto sets = [&] {
    return std::count_if(s->engine.command_log.begin(), s->engine.command_log.end(),
                         [](const engine::CommandLogEntry& e) { return e.id == "gradient.fill.set"; });
  };
  // The copy must be taken before the options change, because the sync finds what to send by
  // comparing the two.
  ToolOptions before = s->ui.tool_options;
  s->ui.tool_options.gradient_reverse = !before.gradient_reverse;
  s->ui.tool_options.gradient_style = "diamond";
  gradient_fill_sync(*s, before);
  ASSERT_EQ(sets(), 1);
  EXPECT_EQ(s->engine.command_log.back().params,
            (json{{"layer", id}, {"reverse", !before.gradient_reverse}, {"style", "diamond"}}))
      << "two changes in one frame: one command";
  ASSERT_TRUE(run_ui_command(*s, "layer.setProps", {{"layer", id}, {"visible", false}}));
  // Taken again so that dither is the one difference. `sets` counts over the whole log, so a count
  // still at 1 means this sync sent nothing.
  before = s->ui.tool_options;
  s->ui.tool_options.gradient_dither = !before.gradient_dither;
  gradient_fill_sync(*s, before);
  EXPECT_EQ(sets(), 1) << "a hidden layer keeps its options";
}

}  // namespace
}  // namespace qv::ui::gradient_picker_test
