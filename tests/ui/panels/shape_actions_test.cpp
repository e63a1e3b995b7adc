// The Shapes list's actions: the fill a placed shape takes, where a dropped shape lands through the
// canvas's own mapping (rulers counted), and what a click, a double-click and a drop send.
#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "support/engine_fixture.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/canvas/view/view.hpp"
#include "ui/panels/presets/preset_actions.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::shape_actions_test {
namespace {

using engine::testing::stand_in_command;

PresetAction act(PresetActionKind kind, const char* preset, float x = 0, float y = 0) {
  PresetAction a;
  a.kind = kind;
  a.preset = preset;
  a.x = x;
  a.y = y;
  return a;
}
using nlohmann::json;

// Shared by the tests in this file; app() empties it, so building a second state also drops what
// the first one placed.
std::vector<json> g_placed;
engine::CommandResult place(engine::Engine&, const json& p) {
  g_placed.push_back(p);
  return json::object();
}

std::unique_ptr<AppState> app(uint32_t w, uint32_t h, bool with_place) {
  g_placed.clear();
  std::vector<engine::CommandSpec> specs;
  if (with_place) specs.push_back(stand_in_command("shape.presets.place", place, false));
  auto s = new_app_state(engine::new_engine(engine::make_catalogue(std::move(specs))), PlatformServices{});
  // No frames are drawn here, so a placement has to be finished by the time run_preset_action
  // returns.
  s->background_jobs = false;
  engine::add_document(s->engine, doc::new_document("t", w, h, raster::ColorMode::Rgb, raster::SampleType::U8));
  sync_document_views(*s);
  s->views.resize(1);
  s->views[0].zoom = 2;
  // With the view centred on the document, the middle of the canvas maps to the middle of the
  // document.
  s->views[0].center = {static_cast<float>(w) / 2, static_cast<float>(h) / 2};
  s->views[0].fit_pending = false;
  s->canvas_area = {100, 50, 900, 650};
  return s;
}

TEST(ShapeActions, ADropLandsUnderThePointerAsTheCanvasMapsItWithOrWithoutRulers) {
  for (bool rulers : {false, true}) {
    auto s = app(1000, 600, true);
    s->ui.view_flags.rulers = rulers;
    // The middle is taken from the rect for the same ruler setting, so both passes must give the
    // same document rect even if the rulers shift the canvas.
    const CanvasRect r = canvas_draw_rect(s->canvas_area, true, rulers);
    const auto c = r.center();
    const auto rect = shape_drop_rect(*s, static_cast<float>(c[0]), static_cast<float>(c[1]));
    ASSERT_TRUE(rect);
    // The document's middle is (500, 300), and a 180 square centred there starts at 500 - 90 = 410
    // and 300 - 90 = 210.
    EXPECT_EQ(*rect, (std::array<double, 4>{410, 210, 180, 180})) << rulers;
    // 20 pixels right on screen is 10 document pixels at zoom 2.
    const auto moved = shape_drop_rect(*s, static_cast<float>(c[0] + 20), static_cast<float>(c[1]));
    EXPECT_DOUBLE_EQ((*moved)[0], 420);
  }
  auto small = app(20, 10, true);
  const auto c = canvas_draw_rect(small->canvas_area, true, false).center();
  // Same canvas area and zoom as above, yet the side is 8 instead of 180: it follows the
  // document's size, not the screen's.
  EXPECT_EQ((*shape_drop_rect(*small, static_cast<float>(c[0]), static_cast<float>(c[1])))[2], 8);
  EXPECT_FALSE(shape_drop_rect(*small, 10, 10));  // off the canvas
}

TEST(ShapeActions, SelectPicksTheToolApplyAndDropPlaceWithTheFill) {
  auto s = app(1000, 600, true);
  EXPECT_EQ(current_shape_name(*s), "Heart");
  s->engine.foreground_color = {1, 0.5f, 0, 1};
  // 0.5 of 255 is 127.5, which rounds up to 128, hex 80.
  EXPECT_EQ(shape_fill_value(*s), "#ff8000");
  run_preset_action(*s, "shapes", "shape.presets", act(PresetActionKind::Select, "Star"));
  EXPECT_EQ(current_shape_name(*s), "Star");
  EXPECT_EQ(static_cast<Tool>(s->ui.active_tool), Tool::CustomShape);
  EXPECT_TRUE(g_placed.empty());

  s->ui.tool_options.shape_fill = false;
  run_preset_action(*s, "shapes", "shape.presets", act(PresetActionKind::Apply, "Arrow"));
  ASSERT_EQ(g_placed.size(), 1u);
  // The whole object is compared, so Apply must send no rect; with the fill option off, fill is
  // sent as null rather than left out.
  EXPECT_EQ(g_placed[0], (json{{"preset", "Arrow"}, {"fill", nullptr}}));
  EXPECT_EQ(current_shape_name(*s), "Arrow");
  const auto c = canvas_draw_rect(s->canvas_area, true, false).center();
  run_preset_action(*s, "shapes", "shape.presets", act(PresetActionKind::DropOnCanvas, "Arrow", c[0], c[1]));
  ASSERT_EQ(g_placed.size(), 2u);
  EXPECT_EQ(g_placed[1]["rect"], (json{410.0, 210.0, 180.0, 180.0}));

  // Without the command the place says what it needs in the status line.
  auto bare = app(100, 100, false);
  run_preset_action(*bare, "shapes", "shape.presets", act(PresetActionKind::Apply, "Arrow"));
  EXPECT_TRUE(bare->ui.status_error);
  EXPECT_NE(bare->ui.status_message.find("shape.presets.place"), std::string::npos);
}

}  // namespace
}  // namespace qv::ui::shape_actions_test
