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

// Types `text` into the field noted as `field` (a double click makes it a text entry) and ends it with Enter.
template <class Body>
void type_into(BareFrames& h, const std::string& field, const std::string& text, const Body& body) {
  const ImVec2 at = BareFrames::middle(BareFrames::rect(field));
  for (bool down : {false, true, false, true, false}) h.frame(at, down, body);
  ImGuiIO& io = ImGui::GetIO();
  io.AddInputCharactersUTF8(text.c_str());
  h.frame(at, false, body);
  if (io.KeyMap[ImGuiKey_Enter] < 0) io.KeyMap[ImGuiKey_Enter] = 13;
  io.KeysDown[io.KeyMap[ImGuiKey_Enter]] = true;
  h.frame(at, false, body);
  io.KeysDown[io.KeyMap[ImGuiKey_Enter]] = false;
  h.frame(at, false, body);
  h.frame(at, false, body);
}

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
    type_into(h, c.field, c.text, body);
    const doc::Layer& moved = s->engine.slots[0].document->layers.front();
    const geom::Rect r = raster::surface_content_bounds(*doc::layer_pixels(moved));
    EXPECT_EQ(r.x0, c.x0) << c.field << " " << c.text;
    EXPECT_EQ(r.y0, c.y0) << c.field << " " << c.text;
    EXPECT_EQ(s->engine.slots[0].history.undo.size(), 1u) << "one step";
  }
}

}  // namespace
}  // namespace qv::ui::layer_position_row_test
