// The Layers panel in the dock, drawn by the shell's passes frame by frame over an editor: its fields
// and menus change the document through the commands they queue, run once the panel is drawn.
#include <gtest/gtest.h>
#include <imgui.h>

#include "doc/tree.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui::layers_panel_test {
namespace {

using testing::HeadlessFrames;

// Where the last frame drew a widget salted "qv-", as a rectangle a click can aim at.
CanvasRect noted(const std::string& salt) {
  const auto& rects = noted_widget_rects();
  const auto it = rects.find(salt);
  if (it == rects.end()) return {};
  return {it->second.x0, it->second.y0, it->second.x1, it->second.y1};
}

ImVec2 middle(const CanvasRect& r) { return ImVec2((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

const doc::Layer& active_layer(const AppState& s) {
  const engine::DocumentSlot& slot = s.engine.slots[0];
  return *doc::find_layer(*slot.document, *slot.active_layer_id);
}

TEST(LayersPanel, ADraggedOpacityIsOneUndoStepAndTheFillFieldLeavesOpacityAlone) {
  HeadlessFrames h(testing::painted_editor(64, 64, {0, 0, 8, 8}));
  h.frame();
  const CanvasRect field = noted("qv-layers-opacity");
  ASSERT_GT(field.right, field.left) << "the Layers panel shows no opacity field";
  const size_t steps = h.state->engine.slots[0].history.undo.size();
  ImGuiIO& io = ImGui::GetIO();
  const ImVec2 at = middle(field);
  io.MousePos = at;
  h.frame();
  io.MouseDown[0] = true;
  h.frame();
  for (float dx : {10.0f, 20.0f, 30.0f}) {
    io.MousePos = ImVec2(at.x - dx, at.y);
    h.frame();
  }
  io.MouseDown[0] = false;
  h.frame();
  EXPECT_LT(active_layer(*h.state).opacity, 1.0f);
  EXPECT_GT(active_layer(*h.state).opacity, 0.5f);
  EXPECT_EQ(active_layer(*h.state).fill_opacity, 1.0f);
  EXPECT_EQ(h.state->engine.slots[0].history.undo.size(), steps + 1);
  EXPECT_FALSE(h.state->ui.status_error) << h.state->ui.status_message;
}

TEST(LayersPanel, TheBottomBarsMenusMakeALayerAndOpenTheLayerStyleDialog) {
  HeadlessFrames h(testing::painted_editor(64, 64, {0, 0, 8, 8}));
  h.frame();
  const size_t layers = h.state->engine.slots[0].document->layers.size();
  const CanvasRect button = noted("qv-layers-new-fill");
  h.click(button);
  h.frame();
  const CanvasRect levels = noted("qv-new-fill:layer.newAdjustmentLayer.levels"),
                   gradient = noted("qv-new-fill:layer.newFillLayer.gradient");
  ASSERT_GT(levels.right, levels.left) << "the menu did not open";
  // The bar is at the panel's foot, so the menu opens above its button, on the screen.
  EXPECT_LE(gradient.bottom, button.top);
  EXPECT_GE(levels.top, 0);
  EXPECT_LE(levels.right, ImGui::GetIO().DisplaySize.x);
  h.click(levels);
  h.frame();
  ASSERT_EQ(h.state->engine.slots[0].document->layers.size(), layers + 1);
  EXPECT_EQ(doc::layer_kind(active_layer(*h.state).content), doc::LayerKind::Adjustment);
  EXPECT_FALSE(noted_widget_rects().contains("qv-new-fill:layer.newAdjustmentLayer.levels")) << "the menu stayed open";

  // The button toggles its menu: a second click closes it, a third opens it again.
  for (bool open : {true, false, true}) {
    h.click(noted("qv-layers-style"));
    h.frame();
    EXPECT_EQ(noted_widget_rects().contains("qv-layer-style:dropShadow"), open);
  }
  const CanvasRect shadow = noted("qv-layer-style:dropShadow");
  ASSERT_GT(shadow.right, shadow.left) << "the menu did not open";
  h.click(shadow);
  h.frame();
  ASSERT_FALSE(h.state->dialogs.empty());
  EXPECT_EQ(h.state->dialogs.back().kind, DialogKind::LayerStyle);
  EXPECT_EQ(h.state->dialogs.back().fields["selected"], "dropShadow");
  EXPECT_EQ(h.state->dialogs.back().fields["on:dropShadow"], true);
}

}  // namespace
}  // namespace qv::ui::layers_panel_test
