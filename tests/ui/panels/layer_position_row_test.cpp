// The Properties panel's X and Y fields in a toolkit context without a window: a typed position moves
// the layer by the difference rounded half away from zero, along its own axis only.
#include <gtest/gtest.h>
#include <imgui.h>

#include "doc/tree.hpp"
#include "raster/surface.hpp"
#include "ui/dock/panels.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/panels/properties/properties.hpp"

namespace qv::ui::layer_position_row_test {
namespace {

using testing::BareFrames;

TEST(LayerPositionRow, ATypedPositionMovesByTheRoundedDifferenceAlongItsAxis) {
  struct Case {
    const char* field;
    const char* text;
    int32_t x0, y0;
  };
  // The layer's pixels start at (0, 20).
  const Case cases[] = {
      {"qv-layer-props-field.x", "10.4", 10, 20},  {"qv-layer-props-field.x", "10.5", 11, 20},
      {"qv-layer-props-field.x", "-10.5", -11, 20}, {"qv-layer-props-field.y", "30.5", 0, 31},
  };
  for (const Case& c : cases) {
    auto s = testing::painted_editor(200, 200, {0, 20, 100, 70});
    BareFrames h(ImVec2(300, 700));
    const auto body = [&] {
      properties_panel(*s);
      run_pending_commands(*s);
    };
    h.frame(-50, -50, false, body);
    const RectF x = BareFrames::rect("qv-layer-props-field.x"), y = BareFrames::rect("qv-layer-props-field.y");
    ASSERT_GT(x.x1, x.x0);
    EXPECT_GE(y.x0 - x.x1, 24.0f) << "X and Y stand apart";
    h.type_into(c.field, c.text, body);
    const doc::Layer& moved = s->engine.slots[0].document->layers.front();
    const geom::Rect r = raster::surface_content_bounds(*doc::layer_pixels(moved));
    EXPECT_EQ(r.x0, c.x0) << c.field << " " << c.text;
    EXPECT_EQ(r.y0, c.y0) << c.field << " " << c.text;
    EXPECT_EQ(s->engine.slots[0].history.undo.size(), 1u) << "one step";
  }
}

}  // namespace
}  // namespace qv::ui::layer_position_row_test
