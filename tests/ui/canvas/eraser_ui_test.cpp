// The Background Eraser's stroke and the Magic Eraser's click on the canvas: the commands they run with
// the options bar's settings, what they erase, and the engine's refusal in the status line with the
// document left as it was.
#include "ui/canvas/gestures/eraser_ui.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <nlohmann/json.hpp>

#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::eraser_ui_test {
namespace {

using nlohmann::json;
using Phase = CanvasPointerEvent::Phase;

// Reads one pixel through the engine's own command and takes the fourth channel as alpha. On
// failure it returns -1, which would pass a check such as "below 0.05", so the expectation inside
// is what makes a failed read fail the test.
double alpha_at(AppState& s, int x, int y) {
  const auto px = engine::execute_command(s.engine, "document.pixel", {{"x", x}, {"y", y}}, false);
  // An ASSERT can't be used here, since gtest's fatal checks return without a value and this
  // function returns a double.
  EXPECT_TRUE(px);
  return px ? engine::result_value(px)[3].get<double>() : -1;
}

TEST(EraserUi, TheParametersCarryTheOptionsBarsSettings) {
  ToolOptions o;
  o.bg_sampling = "once";
  o.bg_limits = "findEdges";
  o.bg_tolerance = 20;
  o.bg_protect_fg = true;
  // The second point's third value is NaN and has to arrive as an explicit JSON null: a NaN stored
  // as a JSON number would not compare equal to null.
  const StrokePoint points[] = {{1, 2, 0.5}, {3, 4, std::numeric_limits<double>::quiet_NaN()}};
  EXPECT_EQ(background_eraser_params(o, points), (json{{"points", {{1.0, 2.0, 0.5}, {3.0, 4.0, nullptr}}},
                                                       {"sampling", "once"},
                                                       {"limits", "findEdges"},
                                                       {"tolerance", 20.0},
                                                       {"protectForegroundColor", true}}));
  // The Magic Eraser reads its own tolerance: bg_tolerance is still 20 here, so the 10 expected
  // below can't have come from the other tool's setting.
  o.tolerance = 10;
  o.anti_alias = false;
  o.contiguous = false;
  o.sample_all_layers = true;
  // The opacity is passed on as 60.0, not scaled to 0.6.
  o.magic_eraser_opacity = 60;
  EXPECT_EQ(magic_eraser_params(o, 5.5, 6.5), (json{{"x", 5.5},
                                                    {"y", 6.5},
                                                    {"tolerance", 10.0},
                                                    {"antiAlias", false},
                                                    {"contiguous", false},
                                                    {"sampleAllLayers", true},
                                                    {"opacity", 60.0}}));
  auto s = testing::painted_editor(20, 20, {0, 0, 20, 20});
  EXPECT_FALSE(background_eraser_stroke(*s, Tool::Eraser, points)) << "another tool's stroke is not taken";
  EXPECT_FALSE(magic_eraser_click(*s, Tool::MagicWand, 1, 1));
}

TEST(EraserUi, ABackgroundEraserStrokeAndAMagicEraserClickEraseOnTheCanvas) {
  auto s = testing::painted_editor(120, 80, {0, 0, 120, 80});
  // The stroke's parameters hold no brush size, so it is set in the engine first. The stroke then
  // runs along y = 40 from x = 10 to 50, through the point (30, 40) read below and well clear of
  // (100, 10).
  ASSERT_TRUE(engine::execute_command(s->engine, "tools.setBrush", {{"brush", {{"size", 20}}}}, false));
  s->ui.active_tool = static_cast<uint8_t>(Tool::BackgroundEraser);
  handle_canvas_pointer(*s, {Phase::Press, 1, 10, 40}, {});
  handle_canvas_pointer(*s, {Phase::Drag, 1, 30, 40}, {});
  handle_canvas_pointer(*s, {Phase::Release, 1, 50, 40}, {});
  ASSERT_FALSE(s->ui.status_error) << s->ui.status_message;
  EXPECT_EQ(s->engine.command_log.back().id, "paint.backgroundEraser");
  EXPECT_LT(alpha_at(*s, 30, 40), 0.05) << "the uniform colour under the stroke is erased";
  EXPECT_EQ(alpha_at(*s, 100, 10), 1) << "away from the stroke it stays";

  // The Magic Eraser: one click takes the contiguous colour, one undo step.
  auto m = testing::painted_editor(120, 80, {20, 20, 60, 60});
  m->ui.active_tool = static_cast<uint8_t>(Tool::MagicEraser);
  // Counted before the press, so that press and release together must add exactly one step,
  // whatever the fixture left in the history.
  const size_t steps = m->engine.slots[0].history.undo.size();
  handle_canvas_pointer(*m, {Phase::Press, 1, 40, 40}, {});
  handle_canvas_pointer(*m, {Phase::Release, 1, 40, 40}, {});
  ASSERT_FALSE(m->ui.status_error) << m->ui.status_message;
  EXPECT_EQ(m->engine.command_log.back().id, "paint.magicEraser");
  EXPECT_EQ(m->engine.slots[0].history.undo.size(), steps + 1);
  EXPECT_EQ(alpha_at(*m, 40, 40), 0);
  EXPECT_EQ(alpha_at(*m, 21, 58), 0) << "the whole painted square";
}

TEST(EraserUi, ALockedLayerShowsTheRefusalAndKeepsItsPixels) {
  for (const Tool tool : {Tool::BackgroundEraser, Tool::MagicEraser}) {
    SCOPED_TRACE(std::string(tool_info(static_cast<uint8_t>(tool)).name));
    auto s = testing::painted_editor(60, 60, {0, 0, 60, 60});
    engine::DocumentSlot& slot = s->engine.slots[0];
    // The lock is set on a copy that is put straight into the slot, without a command; the pointer
    // is kept to compare with after the gesture.
    auto locked = std::make_shared<doc::Document>(*slot.document);
    locked->layers[0].locks.pixels = true;
    slot.document = locked;
    s->ui.active_tool = static_cast<uint8_t>(tool);
    handle_canvas_pointer(*s, {Phase::Press, 1, 10, 10}, {});
    handle_canvas_pointer(*s, {Phase::Drag, 1, 30, 30}, {});
    handle_canvas_pointer(*s, {Phase::Release, 1, 30, 30}, {});
    EXPECT_TRUE(s->ui.status_error);
    EXPECT_EQ(s->ui.status_message,
              "Could not complete your request because the layer \"Layer 1\" is locked");
    // Compares pointers, not pixels: slot is a reference, so this reads what the engine holds now,
    // and even an identical replacement document would fail.
    EXPECT_EQ(slot.document, locked) << "the document is unchanged";
  }
}

}  // namespace
}  // namespace qv::ui::eraser_ui_test
