// The Layer Comps list in a bare toolkit context: what a click on each part of a row asks for, the
// restore row's availability, and the warning of a comp whose recorded layers were deleted.
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

#include "support/ui_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/panels/comps/layer_comps.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::layer_comps_list_test {
namespace {

using testing::BareFrames;

doc::Document document_with_comps(size_t comps) {
  doc::Document d = doc::new_document("c", 64, 64, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(doc::new_layer("A", raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true})));
  for (uint32_t i = 1; i <= comps; ++i) {
    doc::LayerComp c;
    c.id = i * 10;
    c.name = "Comp " + std::to_string(i);
    c.states.push_back({d.layers[0].id});
    d.layer_comps.push_back(std::move(c));
  }
  return d;
}

struct ListFrames {
  BareFrames h{ImVec2(300, 300)};
  doc::Document d;
  std::optional<uint32_t> selected;
  LayerCompsExchange out;
  void draw() {
    out = {};
    layer_comps_list(kLayerCompRowHeight, d.last_applied_comp, layer_comps_colours(theme_palette()), d, selected, out);
  }
  void show() { h.frame(-50, -50, false, [&] { draw(); }); }
  // Clicks at a point of a noted rectangle (its middle unless an x is given) and keeps what the frame of
  // the release recorded.
  LayerCompsExchange click(const std::string& salt, std::optional<float> x = {}) {
    show();
    const RectF r = BareFrames::rect(salt);
    EXPECT_GT(r.x1, r.x0) << salt << " not drawn";
    const ImVec2 at(x ? r.x0 + *x : (r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    LayerCompsExchange got;
    h.click(at, [&] {
      draw();
      if (out.request || out.new_selection) got = out;
    });
    return got;
  }
};

TEST(LayerCompsList, WithoutCompsOnlyTheOwnStateAndTheHintShow) {
  ListFrames f;
  f.d = document_with_comps(0);
  f.show();
  EXPECT_GT(BareFrames::rect("qv-comp-hint").y1, BareFrames::rect("qv-comp-last-state").y1);
  EXPECT_EQ(BareFrames::rect("qv-comp-last-state").y1 - BareFrames::rect("qv-comp-last-state").y0, kLayerCompRowHeight);
  // Nothing is applied: the row is the document's own state and a click asks for nothing.
  const LayerCompsExchange got = f.click("qv-comp-last-state");
  EXPECT_FALSE(got.request);
  EXPECT_FALSE(got.new_selection);
}

TEST(LayerCompsList, LastDocumentStateRestoresOnlyASavedStateWhileACompIsApplied) {
  ListFrames f;
  f.d = document_with_comps(2);
  f.d.last_applied_comp = 20;
  EXPECT_FALSE(f.click("qv-comp-last-state").request) << "no saved state: nothing to restore";
  f.d.last_document_state = f.d.layer_comps[0];
  const LayerCompsExchange got = f.click("qv-comp-last-state");
  ASSERT_TRUE(got.request);
  EXPECT_EQ(got.request->first, "layerComp.restoreLastDocumentState");
  EXPECT_EQ(got.request->second, nlohmann::json::object());
}

TEST(LayerCompsList, TheNameSelectsTheCheckColumnAndADoubleClickApply) {
  ListFrames f;
  f.d = document_with_comps(3);
  LayerCompsExchange got = f.click("qv-comp-row.20");
  EXPECT_EQ(got.new_selection, 20u);
  EXPECT_FALSE(got.request) << "a click on the name applies nothing";

  got = f.click("qv-comp-row.30", 10.0f);
  EXPECT_EQ(got.new_selection, 30u);
  ASSERT_TRUE(got.request);
  EXPECT_EQ(got.request->first, "layerComp.apply");
  EXPECT_EQ(got.request->second, (nlohmann::json{{"comp", 30}}));

  // Two clicks on the name in quick succession: the second release completes a double click.
  f.show();
  const RectF r = BareFrames::rect("qv-comp-row.10");
  const ImVec2 at = BareFrames::middle(r);
  std::optional<std::pair<std::string, nlohmann::json>> applied;
  for (int i = 0; i < 2; ++i)
    f.h.click(at, [&] {
      f.draw();
      if (f.out.request) applied = f.out.request;
    });
  ASSERT_TRUE(applied);
  EXPECT_EQ(applied->first, "layerComp.apply");
  EXPECT_EQ(applied->second, (nlohmann::json{{"comp", 10}}));
}

TEST(LayerCompsList, AToggleAsksForTheFlippedOptionWithoutSelecting) {
  ListFrames f;
  f.d = document_with_comps(2);
  f.d.layer_comps[1].apply_position = false;
  struct Case {
    const char* salt;
    nlohmann::json params;
  };
  for (const Case& c : {Case{"qv-comp-visibility.20", {{"comp", 20}, {"visibility", false}}},
                        Case{"qv-comp-position.20", {{"comp", 20}, {"position", true}}},
                        Case{"qv-comp-appearance.10", {{"comp", 10}, {"appearance", false}}}}) {
    const LayerCompsExchange got = f.click(c.salt);
    ASSERT_TRUE(got.request) << c.salt;
    EXPECT_EQ(got.request->first, "layerComp.setOptions");
    EXPECT_EQ(got.request->second, c.params) << c.salt;
    EXPECT_FALSE(got.new_selection) << c.salt;
  }
  // The three boxes stand 22 points apart, the appearance one 14 points in from the right edge.
  const RectF row = BareFrames::rect("qv-comp-row.10");
  EXPECT_FLOAT_EQ(BareFrames::middle(BareFrames::rect("qv-comp-appearance.10")).x, row.x1 - 14);
  EXPECT_FLOAT_EQ(BareFrames::middle(BareFrames::rect("qv-comp-visibility.10")).x, row.x1 - 58);
}

TEST(LayerCompsList, DeletedRecordedLayersShowAWarningThatClearsTheWarnings) {
  ListFrames f;
  f.d = document_with_comps(2);
  f.d.layer_comps[0].states = {{9001}, {9002}, {9003}};
  f.show();
  EXPECT_GT(BareFrames::rect("qv-comp-warning.10").x1, 0);
  EXPECT_EQ(BareFrames::rect("qv-comp-warning.20").x1, 0) << "every layer of the second comp still exists";
  const LayerCompsExchange got = f.click("qv-comp-warning.10");
  ASSERT_TRUE(got.request);
  EXPECT_EQ(got.request->first, "layerComp.updateWarnings");
  EXPECT_EQ(got.request->second, (nlohmann::json{{"clear", true}}));
  EXPECT_FALSE(got.new_selection);
}

// The bar under the list is icon buttons: without comps only New does anything (the others are drawn
// unavailable, saying why, and a click on them sends nothing); with a comp, Delete acts on it. The
// chevrons stand at the row's left, the comp buttons at its right with Delete rightmost.
TEST(LayerCompsBar, WithoutCompsOnlyNewActs) {
  auto s = testing::editor();
  ASSERT_TRUE(run_ui_command(*s, "file.new", {{"width", 32}, {"height", 32}}));
  BareFrames h{ImVec2(300, 600)};
  const auto panel = [&] { layer_comps_panel(*s); };
  const auto comps = [&] { return s->engine.slots[0].document->layer_comps.size(); };
  const auto click = [&](const char* id) {
    h.frame(-50, -50, false, panel);
    const RectF r = BareFrames::rect(id);
    EXPECT_GT(r.x1, r.x0) << id << " not drawn";
    h.click(ImVec2((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2), panel);
  };
  const size_t steps = s->engine.slots[0].history.undo.size();
  for (const char* id : {"qv-comp-previous", "qv-comp-next", "qv-comp-update", "qv-comp-delete"}) {
    click(id);
    EXPECT_FALSE(s->ui.status_error) << id << ": " << s->ui.status_message;
  }
  EXPECT_EQ(s->engine.slots[0].history.undo.size(), steps) << "nothing ran";
  click("qv-comp-new");
  ASSERT_EQ(comps(), 1u) << s->ui.status_message;
  click("qv-comp-delete");
  EXPECT_EQ(comps(), 0u) << s->ui.status_message;
  const RectF prev = BareFrames::rect("qv-comp-previous"), made = BareFrames::rect("qv-comp-new");
  const RectF del = BareFrames::rect("qv-comp-delete");
  EXPECT_EQ(prev.y0, del.y0);
  EXPECT_LT(prev.x1, made.x0);
  EXPECT_LT(made.x1, del.x0);
}

}  // namespace
}  // namespace qv::ui::layer_comps_list_test
