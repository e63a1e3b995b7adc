// The dock's routing of each group's tab to its body, drawn by the shell's passes: the notices without
// a document, the tabs of parts not built here naming their panel, the theme's order of the Color tabs,
// and a tab index past its row; then the panels' pending list as the dock runs it after drawing.
#include <gtest/gtest.h>

#include <string>

#include "doc/tree.hpp"
#include "edit/layers/walk.hpp"
#include "engine/dispatch.hpp"
#include "support/ui_fixture.hpp"
#include "ui/canvas/view/input.hpp"
#include "ui/dock/panels.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/state/canvas_textures.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui::dock_bodies_test {
namespace {

using nlohmann::json;
using testing::HeadlessFrames;

bool drawn(const std::string& salt) { return noted_widget_rects().contains(salt); }
std::string notice(const std::string& text) { return "qv-panel-notice:" + text; }

// One group alone in the dock, on the given tab, two frames so that the layout has settled.
void show_only(HeadlessFrames& h, DockGroup g, uint64_t tab) {
  Panels& p = h.state->ui.panels;
  p.layers = p.history = p.properties = p.color = p.navigator = p.character = false;
  dock_group_shown(p, g) = true;
  dock_group_tab(h.state->ui.dock_tabs, g) = tab;
  h.frame();
  h.frame();
}

TEST(DockBodies, WithoutADocumentTheDocumentPanelsSaySoAndAdjustmentsStillOffersItsTiles) {
  HeadlessFrames h(testing::editor());
  struct Case {
    DockGroup group;
    uint64_t tab;
    std::string salt;
  };
  const Case cases[] = {
      {DockGroup::Layers, 0, notice("No document")},      {DockGroup::Layers, 1, notice("No document")},
      {DockGroup::History, 0, notice("No document")},     {DockGroup::Navigator, 2, notice("No document")},
      {DockGroup::Properties, 0, notice("No properties")}, {DockGroup::Properties, 1, "qv-adjustment-tile.levels"},
  };
  for (const Case& c : cases) {
    show_only(h, c.group, c.tab);
    EXPECT_TRUE(drawn(c.salt)) << dock_group_name(c.group) << " tab " << c.tab << ": " << c.salt;
  }
  show_only(h, DockGroup::Properties, 1);
  EXPECT_FALSE(drawn(notice("No properties")));
}

TEST(DockBodies, TabsOfPartsNotBuiltNameTheirPanelAndTheColorTabsFollowTheTheme) {
  HeadlessFrames h(testing::painted_editor(32, 32, {0, 0, 4, 4}));
  struct Case {
    size_t theme;
    DockGroup group;
    uint64_t tab;
    std::string salt;
  };
  const Case cases[] = {
      // Without a text layer both type tabs say how to get one.
      {kThemePro, DockGroup::Character, 0, "qv-character-hint"},
      {kThemePro, DockGroup::Character, 1, "qv-character-hint"},
      {kThemePro, DockGroup::History, 1, "qv-action-hint"},  // the Actions list without actions
      // The pro themes: the colour field first, the swatches second (and for any tab past the row).
      {kThemePro, DockGroup::Color, 0, "qv-color-field"},
      {kThemePro, DockGroup::Color, 1, "qv-swatch.0"},
      // The others: the swatches first and the sliders second, the tab unchanged.
      {kThemeStudio, DockGroup::Color, 0, "qv-swatch.0"},
      {kThemeStudio, DockGroup::Color, 1, "qv-color-hue-slider"},
      {kThemePro, DockGroup::History, 0, "qv-history-row.0"},
      {kThemePro, DockGroup::Navigator, 2, "qv-info-doc"},
  };
  for (const Case& c : cases) {
    set_theme(*h.state, c.theme);
    show_only(h, c.group, c.tab);
    EXPECT_TRUE(drawn(c.salt)) << dock_group_name(c.group) << " tab " << c.tab << " theme " << c.theme << ": " << c.salt;
    EXPECT_EQ(dock_group_tab(h.state->ui.dock_tabs, c.group), c.tab) << "the body never changes the tab";
  }
  // No notice ever shows only the tab's name.
  for (const auto& [salt, rect] : noted_widget_rects()) EXPECT_NE(salt, notice("Color")) << salt;
  set_theme(*h.state, kThemePro);
}

// A tab index past the group's row (a saved layout of another version, say) draws the body the row
// lists last: for the Color group the second tab's, for Character the character page.
TEST(DockBodies, ATabPastTheRowDrawsTheLastListedBody) {
  auto state = testing::painted_editor(32, 32, {0, 0, 4, 4});
  testing::BareFrames h(ImVec2(300, 500));
  MemoryTextureStore store;
  FrameRequests requests;
  const auto body = [&](DockGroup g, uint64_t tab) {
    h.frame(-10, -10, false, [&] { dock_group_body(*state, requests, store, g, tab); });
  };
  body(DockGroup::Properties, 7);
  EXPECT_TRUE(drawn("qv-adjustment-tile.colorLookup"));
  {
    // Over a text layer the pages differ: the character page has the size field.
    doc::Document d = *state->engine.slots[0].document;
    doc::Layer layer = doc::new_layer("T", raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true}));
    doc::TextContent text;
    text.text = "Hi";
    layer.content = text;
    state->engine.slots[0].active_layer_id = layer.id;
    d.layers.push_back(std::move(layer));
    state->engine.slots[0].document = std::make_shared<const doc::Document>(std::move(d));
  }
  body(DockGroup::Character, 5);
  EXPECT_TRUE(drawn("qv-char-size")) << "the character page is the row's other";
  EXPECT_FALSE(drawn("qv-para-hyphenate"));
  body(DockGroup::Navigator, 4);
  EXPECT_TRUE(drawn("qv-info-doc"));
  set_theme(*state, kThemeStudio);
  body(DockGroup::Color, 9);
  EXPECT_TRUE(drawn("qv-color-hue-slider"));
  set_theme(*state, kThemePro);
  body(DockGroup::Color, 9);
  EXPECT_TRUE(drawn("qv-swatch.39"));
  EXPECT_TRUE(state->pending_commands.empty()) << "drawing asks for nothing";
}

// The list the bodies fill is run in order once the dock is drawn, then emptied.
TEST(PendingCommands, TheDockRunsTheListInOrderAfterDrawing) {
  HeadlessFrames h(testing::painted_editor(32, 32, {0, 0, 4, 4}));
  AppState& s = *h.state;
  ASSERT_TRUE(engine::execute_command(s.engine, "layer.layerMask.revealAll", json::object(), false));
  const size_t layers = s.engine.slots[0].document->layers.size();
  s.pending_commands = {
      {"ui.vectorMaskTarget", true},
      {"ui.maskTarget", true},                  // the later one wins and clears the other
      {"edit.fillForeground", json::object()},  // into the targeted mask
      {"layer.new.layer", json::object()},
      {"window.toggle.history", nullptr},  // a menu choice: the interface's own toggle
  };
  const bool history_shown = s.ui.panels.history;
  const engine::DocumentPtr before = s.engine.slots[0].document;
  const doc::LayerId filled_id = s.engine.slots[0].active_layer_id.value();
  h.frame();
  EXPECT_TRUE(s.pending_commands.empty());
  EXPECT_FALSE(s.vector_mask_target);
  // The fill ran while the mask was the target: the mask changed and the pixels did not.
  const doc::Layer* filled = doc::find_layer(*s.engine.slots[0].document, filled_id);
  const doc::Layer* was = doc::find_layer(*before, filled_id);
  ASSERT_TRUE(filled && was && filled->mask && was->mask);
  const geom::Rect all{0, 0, 32, 32};
  EXPECT_NE(raster::read_region_raw(filled->mask->surface, all).value(),
            raster::read_region_raw(was->mask->surface, all).value());
  const raster::Surface* pixels = edit::layer_pixel_surface(*filled);
  ASSERT_TRUE(pixels);
  EXPECT_EQ(raster::read_region_raw(*pixels, all).value(),
            raster::read_region_raw(*edit::layer_pixel_surface(*was), all).value());
  EXPECT_EQ(s.engine.slots[0].document->layers.size(), layers + 1);
  EXPECT_NE(s.ui.panels.history, history_shown);
  EXPECT_FALSE(s.ui.status_error) << s.ui.status_message;

  // The target flags take nothing but a JSON boolean; an unknown menu choice is the status line's error.
  s.pending_commands = {{"ui.vectorMaskTarget", "yes"}, {"layer.noSuchCommand", nullptr}};
  h.frame();
  EXPECT_FALSE(layer_mask_targeted(s));
  EXPECT_FALSE(s.vector_mask_target);
  EXPECT_TRUE(s.ui.status_error);
  EXPECT_FALSE(s.ui.status_message.empty());
  EXPECT_EQ(s.engine.slots[0].document->layers.size(), layers + 1) << "a failed command changes nothing";
}

TEST(PendingCommands, AMenuChoiceThatClosesAModifiedDocumentAsksFirst) {
  HeadlessFrames h(testing::painted_editor(32, 32, {0, 0, 4, 4}));
  AppState& s = *h.state;
  ASSERT_TRUE(run_ui_command(s, "layer.new.layer", json::object()));
  s.pending_commands = {{"file.close", nullptr}};
  h.frame();
  EXPECT_EQ(s.engine.slots.size(), 1u) << "the unsaved document stays open";
  EXPECT_TRUE(s.pending_close.has_value()) << "the prompt asks";
}

}  // namespace
}  // namespace qv::ui::dock_bodies_test
