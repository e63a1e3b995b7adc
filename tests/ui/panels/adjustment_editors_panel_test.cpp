// The Properties panel of a Color Lookup and of a Selective Color layer: each control's finished edit
// reaches the layer as one "layer.setAdjustment", and the panel then shows what the layer holds.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>

#include "doc/tree.hpp"
#include "engine/engine.hpp"
#include "ui/dialogs/adjustments/adjust_editor.hpp"
#include "ui/dialogs/adjustments/editor_rows.hpp"
#include "ui/dock/panels.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/panels/properties/properties.hpp"
#include "ui/state/app_state.hpp"
#include "support/ui_fixture.hpp"

namespace qv::ui::adjustment_editors_panel_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

// Draws the Properties panel alone over a 16 by 16 document with one adjustment layer on top, and
// checks that edits made with the pointer end up in that layer. Each frame draws the panel and
// then runs the commands it queued, so a finished edit is in the document when the frame ends.
// Tests find a control through the layer's own widget names, click or drag it, and read the layer
// back through stored(). A drag in progress is seen in the pending edit instead, and the layer
// stays as it was until the release.
struct LayerPanel {
  std::unique_ptr<AppState> s = testing::editor();
  BareFrames h{ImVec2(300, 900)};
  doc::LayerId layer = 0;

  explicit LayerPanel(doc::Adjustment adjustment) {
    EXPECT_TRUE(run_ui_command(*s, "file.new", {{"width", 16}, {"height", 16}})) << s->ui.status_message;
    engine::DocumentSlot& slot = s->engine.slots[0];
    // The slot holds its document as const, so the layer is added to a copy that then takes its
    // place. The new layer must also be active and selected for the panel to show it.
    doc::Document d = *slot.document;
    d.layers.push_back(doc::new_layer("Adjustment", std::move(adjustment)));
    layer = d.layers.back().id;
    slot.document = std::make_shared<const doc::Document>(std::move(d));
    slot.active_layer_id = layer;
    slot.selected_layers = {layer};
  }
  std::optional<int> hue_range;  // the Hue/Saturation range shown, set as the panel draws
  // The range is written to the toolkit's storage before the panel draws, since the panel reads it
  // there. Commands run after the drawing, so the layer does not change halfway through a frame.
  void body() {
    if (hue_range)
      ImGui::GetStateStorage()->SetInt(adjust_rows::state_key(adjust_layer_editor_id(layer), "hue-range"), *hue_range);
    properties_panel(*s);
    run_pending_commands(*s);
  }
  std::string part(std::string_view name) const { return adjust_widget_salt(adjust_layer_editor_id(layer), name); }
  void click(std::string_view name) {
    h.frame(-50, -50, false, [&] { body(); });
    const RectF r = BareFrames::rect(part(name));
    ASSERT_GT(r.x1, r.x0) << name << " not drawn";
    h.click(BareFrames::middle(r), [&] { body(); });
  }
  // Refers into the document the slot holds at this moment. An edit puts another document there,
  // so the tests call this again after each one.
  const doc::Adjustment& stored() const {
    return std::get<doc::Adjustment>(doc::find_layer(*s->engine.slots[0].document, layer)->content);
  }
};

TEST(AdjustmentEditorsPanel, ColorLookupChoicesReachTheLayer) {
  LayerPanel p{doc::Adjustment{doc::ColorLookup{}}};
  p.click("tetrahedral");
  ASSERT_FALSE(p.s->ui.status_error) << p.s->ui.status_message;
  EXPECT_TRUE(std::get<doc::ColorLookup>(p.stored()).tetrahedral);
  p.click("dither");
  EXPECT_TRUE(std::get<doc::ColorLookup>(p.stored()).dither);
  EXPECT_TRUE(std::get<doc::ColorLookup>(p.stored()).tetrahedral) << "each request changes its key alone";
  EXPECT_FALSE(p.s->pending_adjustment_edit.has_value());
}

TEST(AdjustmentEditorsPanel, SelectiveColorMethodAndInksReachTheLayer) {
  doc::SelectiveColor start;
  // Four different values, none of them zero, so a change of method that reset or mixed up the
  // inks would show.
  start.adjustments[0] = {5, 6, 7, 8};
  LayerPanel p{doc::Adjustment{start}};
  p.click("absolute");
  ASSERT_FALSE(p.s->ui.status_error) << p.s->ui.status_message;
  const auto& after = std::get<doc::SelectiveColor>(p.stored());
  EXPECT_FALSE(after.relative);
  EXPECT_EQ(after.adjustments[0], (std::array<float, 4>{5, 6, 7, 8}));
  // A click on the Black slider's far end: -100 is written and sent at once.
  p.h.frame(-50, -50, false, [&] { p.body(); });
  // Inks are counted from zero, so "reds-3" is the fourth value, the 8 that becomes -100.
  const RectF black = BareFrames::rect(p.part("reds-3"));
  ASSERT_GT(black.x1, black.x0);
  p.h.click(ImVec2(black.x0 + 2, (black.y0 + black.y1) / 2), [&] { p.body(); });
  EXPECT_EQ(std::get<doc::SelectiveColor>(p.stored()).adjustments[0], (std::array<float, 4>{5, 6, 7, -100}));
  EXPECT_FALSE(std::get<doc::SelectiveColor>(p.stored()).relative);
}

// A range handle's drag reaches the layer when it is let go, though no other control finishes an edit.
TEST(AdjustmentEditorsPanel, AHueRangeDragReachesTheLayerWhenLetGo) {
  LayerPanel p{doc::Adjustment{doc::HueSaturation{}}};
  p.hue_range = 1;
  p.h.frame(-50, -50, false, [&] { p.body(); });
  const RectF bar = BareFrames::rect(p.part("hue-bar"));
  ASSERT_GT(bar.x1, bar.x0);
  const float w = bar.x1 - bar.x0, cy = (bar.y0 + bar.y1) / 2;
  // The bar spans 360 degrees, so the drag goes from 345 to 352. On a bar 280 wide that is from
  // 268 to 274 points from its left edge, if that edge is on a whole point.
  const ImVec2 from(std::floor(bar.x0 + w * 345 / 360), cy), to(std::floor(bar.x0 + w * 352 / 360) + 1, cy);
  const auto reds = [&] { return std::get<doc::HueSaturation>(p.stored()).ranges[0].bounds; };
  const std::array<float, 4> before = reds();
  // The pointer rests on the handle before the press, and the release comes at the spot already
  // reached, so letting go is the only thing that can send the edit.
  p.h.frame(from, false, [&] { p.body(); });
  p.h.frame(from, true, [&] { p.body(); });
  p.h.frame(to, true, [&] { p.body(); });
  EXPECT_EQ(reds(), before) << "nothing is sent while the handle is held";
  ASSERT_TRUE(p.s->pending_adjustment_edit.has_value()) << "the canvas previews the drag";
  p.h.frame(to, false, [&] { p.body(); });
  ASSERT_FALSE(p.s->ui.status_error) << p.s->ui.status_message;
  const std::array<float, 4> after = reds();
  EXPECT_GT(after[1], before[1]) << "the second limit moved up";
  EXPECT_EQ(after[0], before[0]);
  EXPECT_FALSE(p.s->pending_adjustment_edit.has_value());
}

}  // namespace
}  // namespace qv::ui::adjustment_editors_panel_test
