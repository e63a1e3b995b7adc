// The gradient editor's ramp: the display lists, the hit test and the drag's parameters as tables, then
// the widget over an editor: a drag previewed and sent once on release (a stop pulled off the ramp
// deleted only with three stops), clicks that add stops, a double-click that opens the stop's colour
// picker, and the picker's own checks.
#include "ui/panels/properties/gradient_editor.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

#include "doc/tree.hpp"
#include "ui/dialogs/color_picker/color_picker.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::gradient_editor_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

vector::Fill::Gradient two_stops() {
  vector::Fill::Gradient g;
  g.stops = {{0.0f, color::Color{}}, {1.0f, color::Color{}}};
  return g;
}

// A ramp 200 points wide from x 10, y 16 to 40.
constexpr RectF kRamp{10, 16, 210, 40};

TEST(GradientDisplayLists, StopsSortByLocationAndMissingOpacityStopsShowAsTwoOpaqueOnes) {
  vector::Fill::Gradient g;
  color::Color red, blue, green;
  red.c = {1, 0, 0, 0};
  blue.c = {0, 0, 1, 0};
  green.c = {0, 1, 0, 0};
  g.stops = {{0.8f, red}, {std::nanf(""), green}, {0.2f, blue}, {0.2f, red}};
  const GradientDisplayLists lists = gradient_display_lists(g);
  ASSERT_EQ(lists.stops.size(), 4u);
  EXPECT_EQ(lists.stops[0].color, blue) << "stable: the first of two equal locations stays first";
  EXPECT_EQ(lists.stops[1].color, red);
  EXPECT_EQ(lists.stops[2].location, 0.8f);
  EXPECT_TRUE(std::isnan(lists.stops[3].location)) << "NaN sorts last in the total order";
  ASSERT_EQ(lists.opacity.size(), 2u);
  EXPECT_EQ(lists.opacity[0], (vector::OpacityStop{0, 1}));
  EXPECT_EQ(lists.opacity[1], (vector::OpacityStop{1, 1}));
  g.opacity_stops = {{0.5f, 0.25f}};
  EXPECT_EQ(gradient_display_lists(g).opacity.size(), 1u);
}

TEST(GradientStopHit, BandsAndToleranceAroundEachKindOfMarker) {
  vector::Fill::Gradient g = two_stops();
  g.stops.push_back({1.0f, color::Color{}});  // a second stop at 1: segment 1 has no midpoint
  g.opacity_stops = {{0.5f, 1}};
  const GradientDisplayLists lists = gradient_display_lists(g);
  struct Case {
    float x, y;
    std::optional<GradientHandle> want;
  };
  const Case cases[] = {
      {10, 45, GradientHandle{0, 0}},   // under the first colour stop
      {16, 45, GradientHandle{0, 0}},   // 6 points off still hits
      {16.5f, 45, std::nullopt},
      {210, 50, GradientHandle{0, 1}},  // two stops at 1: the lower index wins
      {110, 42, GradientHandle{2, 0}},  // the 3-point band under the ramp: midpoints only
      {10, 42, std::nullopt},           // ... so no colour stop there
      {113, 45, GradientHandle{2, 0}},  // within 4 points of the diamond
      {115, 45, std::nullopt},
      {110, 10, GradientHandle{1, 0}},  // the opacity stop above the ramp
      {110, 30, std::nullopt},          // the ramp itself
      {10, 10, std::nullopt},           // no opacity stop at the left end
  };
  for (const Case& c : cases) EXPECT_EQ(gradient_stop_hit(kRamp, lists, c.x, c.y), c.want) << c.x << ", " << c.y;
}

TEST(GradientDragParams, MidpointsClampAndStopsAreDeletedOffTheRampOnlyWithThreeOfThem) {
  vector::Fill::Gradient two = two_stops(), three = two_stops();
  three.stops.push_back({0.5f, color::Color{}});
  three.opacity_stops = {{0, 1}, {0.5f, 1}, {1, 1}};
  const auto params = [](GradientHandle h, const vector::Fill::Gradient& g, float x, float y) {
    return gradient_drag_params(h, kRamp, gradient_display_lists(g), g, 7, x, y);
  };
  // A midpoint dragged far left or right stays within 0.05..0.95 of its segment.
  EXPECT_EQ(params({2, 0}, two, -50, 45), (json{{"action", "midpoint"}, {"index", 0}, {"location", 0.05f}, {"layer", 7}}));
  EXPECT_EQ(params({2, 0}, two, 500, 45)["location"].get<double>(), static_cast<double>(0.95f));
  // 30 points below the ramp: deleted with three stops, moved along the ramp with two.
  EXPECT_EQ(params({0, 1}, three, 60, 70), (json{{"action", "delete"}, {"index", 1}, {"layer", 7}}));
  EXPECT_EQ(params({0, 1}, two, 60, 70), (json{{"action", "move"}, {"index", 1}, {"location", 0.25}, {"layer", 7}}));
  EXPECT_EQ(params({0, 1}, three, 60, 68)["action"], "move") << "28 points below is still on the ramp";
  // Opacity stops: a gradient stored without them has none to delete.
  EXPECT_EQ(params({1, 0}, three, 60, -20), (json{{"action", "delete"}, {"kind", "opacity"}, {"index", 0}, {"layer", 7}}));
  EXPECT_EQ(params({1, 0}, two, 60, -20),
            (json{{"action", "move"}, {"kind", "opacity"}, {"index", 0}, {"location", 0.25}, {"layer", 7}}));
  EXPECT_FALSE(params({0, 0}, two, 60, 45).contains("coalesce"));
}

// ---------------------------------------------------------------- the widget over an editor

struct Editor {
  std::unique_ptr<AppState> s = testing::painted_editor(200, 100, {0, 0, 8, 8});
  BareFrames h{ImVec2(400, 300)};
  uint64_t id = 0;
  std::vector<uint64_t> opened;

  explicit Editor(const json& stops) {
    EXPECT_TRUE(run_ui_command(*s, "gradient.fill.create", {{"from", {0, 50}}, {"to", {200, 50}}, {"stops", stops}}))
        << s->ui.status_message;
    id = *s->engine.slots[0].active_layer_id;
    s->open_stop_color_picker = [this](AppState&, uint64_t, uint64_t stop) { opened.push_back(stop); };
  }
  void body() {
    const engine::DocumentPtr d = s->engine.slots[0].document;  // the frame's snapshot
    if (const doc::Layer* l = doc::find_layer(*d, id)) gradient_editor(*s, *l);
  }
  void frame(ImVec2 at, bool down = false) { h.frame(at, down, [&] { body(); }); }
  RectF ramp() {
    frame(ImVec2(-100, -100));
    return BareFrames::rect("qv-gradient-ramp");
  }
  ImVec2 on(float t, float dy) {
    const RectF r = ramp();
    return ImVec2(r.x0 + t * (r.x1 - r.x0), r.y1 + dy);
  }
  void rest() {
    for (int i = 0; i < 40; ++i) frame(ImVec2(-100, -100));
  }
  size_t stops() const {
    const doc::Layer* l = doc::find_layer(*s->engine.slots[0].document, id);
    return std::get<vector::Fill::Gradient>(std::get<vector::Fill>(l->content).value).stops.size();
  }
  size_t undo() const { return s->engine.slots[0].history.undo.size(); }
  const engine::CommandLogEntry& last() const { return s->engine.command_log.back(); }
};

const json kThree = {{0.0, "#000000"}, {0.5, "#ff0000"}, {1.0, "#ffffff"}};

TEST(GradientEditor, ADragIsPreviewedAndSentOnceOnReleaseAStopPulledOffIsDeleted) {
  Editor e(kThree);
  const size_t undo = e.undo(), log = e.s->engine.command_log.size();
  // Every place is measured before the press: measuring draws a frame with the button up.
  const ImVec2 grab = e.on(0.5f, 10), below = e.on(0.5f, 30), back = e.on(0.7f, 10);
  e.frame(grab);
  e.frame(grab, true);
  e.frame(ImVec2(grab.x, grab.y + 10), true);
  e.frame(below, true);
  ASSERT_TRUE(e.s->pending_gradient_edit.params) << "the drag is held, not sent";
  EXPECT_EQ(*e.s->pending_gradient_edit.params, (json{{"action", "delete"}, {"index", 1}, {"layer", e.id}}));
  EXPECT_EQ(e.s->engine.command_log.size(), log);
  // Brought back first: a move.
  e.frame(back, true);
  EXPECT_EQ((*e.s->pending_gradient_edit.params)["action"], "move");
  e.frame(below, true);
  e.frame(below, false);
  EXPECT_FALSE(e.s->pending_gradient_edit.params);
  EXPECT_EQ(e.last().id, "gradient.fill.stop");
  EXPECT_EQ(e.last().params["action"], "delete");
  EXPECT_EQ(e.stops(), 2u);
  EXPECT_EQ(e.undo(), undo + 1) << "one drag, one step";
}

TEST(GradientEditor, WithTwoStopsADragFarBelowMovesAndADragEndingOverOtherWidgetsStillSends) {
  Editor e(json{{0.0, "#000000"}, {1.0, "#ffffff"}});
  const ImVec2 grab = e.on(1.0f, 10), far = e.on(0.6f, 60);
  const ImVec2 away = e.on(0.25f, 200);  // far below the widget
  e.frame(grab);
  e.frame(grab, true);
  e.frame(far, true);
  e.frame(away, true);
  e.frame(away, false);
  EXPECT_EQ(e.last().id, "gradient.fill.stop");
  EXPECT_EQ(e.last().params["action"], "move");
  EXPECT_NEAR(e.last().params["location"].get<double>(), 0.25, 1e-6);
  EXPECT_EQ(e.stops(), 2u);
}

TEST(GradientEditor, ClicksAddStopsByHalfAndADoubleClickOnAStopOpensItsPicker) {
  Editor e(kThree);
  const RectF r = e.ramp();
  const size_t log = e.s->engine.command_log.size();
  // Upper half of the ramp: an opacity stop.
  e.h.click(ImVec2(r.x0 + 0.25f * (r.x1 - r.x0), r.y0 + 4), [&] { e.body(); });
  ASSERT_EQ(e.s->engine.command_log.size(), log + 1);
  EXPECT_EQ(e.last().params, (json{{"layer", e.id}, {"action", "add"}, {"kind", "opacity"}, {"location", 0.25}}));
  e.rest();
  // Lower half: a colour stop.
  e.h.click(ImVec2(r.x0 + 0.75f * (r.x1 - r.x0), r.y1 - 4), [&] { e.body(); });
  EXPECT_EQ(e.last().params, (json{{"layer", e.id}, {"action", "add"}, {"location", 0.75}}));
  EXPECT_EQ(e.stops(), 4u);
  e.rest();
  // Near a marker: nothing.
  const size_t before = e.s->engine.command_log.size();
  e.h.click(e.on(0.5f, 10), [&] { e.body(); });
  EXPECT_EQ(e.s->engine.command_log.size(), before);
  e.rest();
  // A double-click on the stop at 0.5 (index 1 of the sorted list) asks for its picker.
  const ImVec2 stop = e.on(0.5f, 10);
  for (bool down : {false, true, false, true, false}) e.frame(stop, down);
  EXPECT_EQ(e.opened, (std::vector<uint64_t>{1}));
  EXPECT_EQ(e.s->engine.command_log.size(), before);
}

TEST(GradientEditor, ANarrowPanelStillGetsA120PointEditorAndOtherLayersDrawNothing) {
  Editor e(kThree);
  e.h.window = ImVec2(60, 300);
  const RectF r = e.ramp();
  EXPECT_FLOAT_EQ(r.x1 - r.x0, 104);
  // The pixel layer below is no gradient fill: no ramp.
  const doc::Layer pixels = e.s->engine.slots[0].document->layers.front();
  e.h.frame(ImVec2(-100, -100), false, [&] { gradient_editor(*e.s, pixels); });
  EXPECT_EQ(BareFrames::rect("qv-gradient-ramp").x1, 0);
}

TEST(StopColorPicker, OpensForAStopInLocationOrderAndNothingForAnythingElse) {
  auto s = testing::painted_editor(50, 50, {0, 0, 4, 4});
  ASSERT_TRUE(run_ui_command(*s, "gradient.fill.create",
                             {{"from", {0, 0}}, {"to", {50, 0}}, {"stops", {{1.0, "#0000ff"}, {0.0, "#ff0000"}}}}));
  const uint64_t id = *s->engine.slots[0].active_layer_id;
  const uint64_t pixels = s->engine.slots[0].document->layers.front().id;
  s->gradient_click = {2, 0.5f, 1, 3.0};
  for (const auto& [layer, index] : std::vector<std::pair<uint64_t, uint64_t>>{{id, 2}, {pixels, 0}, {999, 0}})
    open_stop_color_picker(*s, layer, index);
  EXPECT_TRUE(s->dialogs.empty());
  EXPECT_EQ(s->gradient_click.kind, 2) << "nothing opened, nothing reset";
  open_stop_color_picker(*s, id, 0);
  ASSERT_EQ(s->dialogs.size(), 1u);
  const json& f = s->dialogs.back().fields;
  EXPECT_EQ(f["__label"], "Color Picker (Stop Color)");
  EXPECT_EQ(f["__command"], "gradient.fill.stop");
  EXPECT_EQ(f["__params"], (json{{"layer", id}, {"action", "color"}, {"index", 0}}));
  EXPECT_EQ(s->gradient_click.kind, -1);
  // The picker starts on the stop's colour: the sorted list's first stop is the red one.
  EXPECT_EQ(f["color"], "#ff0000");
}

}  // namespace
}  // namespace qv::ui::gradient_editor_test
