// The Adjustments panel: its sixteen tiles (labels in the current language, the commands the same in
// every language), the grid's stop at an entry without a kind and its unavailable tiles, and a click
// over an editor, which adds the adjustment layer and brings the Properties tab to the front.
#include "ui/panels/adjustments/adjustments.hpp"

#include <gtest/gtest.h>

#include <string>

#include "engine/catalogue.hpp"
#include "i18n/i18n.hpp"
#include "ui/menus/availability.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/toolkit/widgets.hpp"
#include "support/ui_fixture.hpp"

namespace qv::ui::adjustments_panel_test {
namespace {

using testing::BareFrames;
using testing::HeadlessFrames;

CanvasRect canvas_rect(RectF r) { return {r.x0, r.y0, r.x1, r.y1}; }

TEST(AdjustmentTiles, SixteenKindsInOrderWithTheirCommandsInEveryLanguage) {
  const auto tiles = adjustment_tiles();
  EXPECT_EQ(tiles[0].kind, "brightnessContrast");
  EXPECT_EQ(tiles[1].kind, "levels");
  EXPECT_EQ(tiles[1].icon, "gauge");
  EXPECT_EQ(tiles[1].label, "Levels");
  EXPECT_EQ(tiles[15].kind, "colorLookup");
  EXPECT_EQ(tiles[15].icon, "grid-3x3");
  for (const AdjustmentTile& t : tiles) EXPECT_EQ(t.command, "layer.newAdjustmentLayer." + std::string(t.kind));
  i18n::set_language(*i18n::language_from_code("cs"));
  const auto czech = adjustment_tiles();
  i18n::set_language(i18n::english());
  EXPECT_EQ(czech[1].label, "Úrovně");
  EXPECT_EQ(czech[10].label, i18n::catalog(*i18n::language_from_code("cs")).plain.at("Invert"));
  for (size_t i = 0; i < czech.size(); ++i) {
    EXPECT_EQ(czech[i].command, tiles[i].command);
    EXPECT_FALSE(czech[i].label.empty());
  }
}

TEST(AdjustmentTileGrid, TilesStopAtAnEntryWithoutKindAndUnregisteredOnesTakeNoClick) {
  BareFrames h(ImVec2(120, 300));
  auto tiles = adjustment_tiles();
  tiles[3].kind = {};  // the grid ends before "exposure"
  const auto row_of = [](std::string_view id) {
    return CommandRow{id != "layer.newAdjustmentLayer.curves", [] { return std::string("refused"); }};
  };
  std::optional<std::string_view> clicked;
  const auto body = [&] {
    if (auto c = adjustment_tile_grid(tiles, row_of)) clicked = c;
  };
  h.frame(-10, -10, false, body);
  const RectF levels = BareFrames::rect("qv-adjustment-tile.levels"), bc = BareFrames::rect("qv-adjustment-tile.brightnessContrast");
  EXPECT_EQ(levels.x1 - levels.x0, 30);
  EXPECT_EQ(levels.x0 - bc.x1, 2) << "2 points between tiles";
  EXPECT_FALSE(noted_widget_rects().contains("qv-adjustment-tile.exposure"));
  EXPECT_FALSE(noted_widget_rects().contains("qv-adjustment-tile.colorLookup"));
  h.click(BareFrames::middle(BareFrames::rect("qv-adjustment-tile.curves")), body);
  EXPECT_FALSE(clicked) << "an unavailable tile asks for nothing";
  h.click(BareFrames::middle(levels), body);
  EXPECT_EQ(clicked, "layer.newAdjustmentLayer.levels");
  // A narrow area wraps the tiles into rows.
  BareFrames narrow(ImVec2(80, 300));
  auto all = adjustment_tiles();
  narrow.frame(-10, -10, false, [&] { (void)adjustment_tile_grid(all, {}); });
  EXPECT_GT(BareFrames::rect("qv-adjustment-tile.colorLookup").y0, BareFrames::rect("qv-adjustment-tile.levels").y0);
}

TEST(AdjustmentsPanel, LevelsAddsAnAdjustmentLayerAndBringsPropertiesForward) {
  HeadlessFrames h(testing::painted_editor(32, 32, {0, 0, 4, 4}));
  AppState& s = *h.state;
  s.ui.panels.properties = true;
  s.ui.dock_tabs.properties = 1;
  h.frame();
  // Every tile's command is in the full catalogue, so none is drawn unavailable.
  for (const AdjustmentTile& t : adjustment_tiles())
    EXPECT_NE(engine::find_command_spec(s.engine, t.command), nullptr) << t.command;
  const RectF r = BareFrames::rect("qv-adjustment-tile.levels");
  ASSERT_GT(r.x1, r.x0);
  h.click(canvas_rect(r));
  const doc::Document& d = *s.engine.slots[0].document;
  ASSERT_EQ(d.layers.size(), 2u);
  const doc::Layer& top = d.layers.back();
  ASSERT_EQ(doc::layer_kind(top.content), doc::LayerKind::Adjustment);
  EXPECT_TRUE(std::holds_alternative<doc::Levels>(std::get<doc::Adjustment>(top.content)));
  EXPECT_EQ(s.ui.dock_tabs.properties, 0u);
  EXPECT_EQ(s.last_command, "layer.newAdjustmentLayer.levels");
  h.frame();
  EXPECT_FALSE(noted_widget_rects().contains("qv-adjustment-tile.levels")) << "the Properties tab shows";
}

// Without a document the tiles are greyed, as the Layer › New Adjustment Layer rows are: a click asks
// for nothing and leaves the Adjustments tab in front.
TEST(AdjustmentsPanel, WithoutADocumentTheTilesAreGreyedAndAClickAsksNothing) {
  HeadlessFrames h(testing::editor());
  AppState& s = *h.state;
  s.ui.panels.properties = true;
  s.ui.dock_tabs.properties = 1;
  h.frame();
  h.click(canvas_rect(BareFrames::rect("qv-adjustment-tile.invert")));
  EXPECT_TRUE(s.engine.slots.empty());
  EXPECT_EQ(s.ui.dock_tabs.properties, 1u);
  EXPECT_FALSE(s.ui.status_error) << s.ui.status_message;
}

}  // namespace
}  // namespace qv::ui::adjustments_panel_test
