// The Layers panel's "Add a layer style" menu drawn in a toolkit context without a window: which page of
// the Layer Style dialog each entry opens, and that every choice closes the menu.
#include <gtest/gtest.h>
#include <imgui.h>

#include "ui/dialogs/layer_style/layer_style.hpp"
#include "ui/dialogs/layer_style/style_menu.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/panels/layers/layer_context_menu.hpp"

namespace qv::ui::layer_style_menu_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

// The menu in an open popup from the first frame on, until an entry closes it.
struct StyleMenu {
  explicit StyleMenu(AppState& s) : state(s) {}
  AppState& state;
  bool open = true, shown = false;
  void operator()() {
    if (open) ImGui::OpenPopup("menu");
    open = false;
    shown = ImGui::BeginPopup("menu");
    if (!shown) return;
    layer_style_menu(state);
    ImGui::EndPopup();
  }
};

std::vector<std::string> switched_on(const json& fields) {
  std::vector<std::string> on;
  for (const auto& [k, v] : fields.items())
    if (k.starts_with("on:") && v == true) on.push_back(k.substr(3));
  return on;
}

TEST(LayerStyleMenu, EntriesInTheDialogsOrderEachOpeningItsPage) {
  struct Case {
    std::string entry;
    std::string selected;
    std::vector<std::string> on;
  };
  // Blending Options names no effect: the dialog shows its default page with nothing switched on.
  const Case cases[] = {{"blendingOptions", "dropShadow", {}},
                        {"dropShadow", "dropShadow", {"dropShadow"}},
                        {"bevelEmboss", "bevelEmboss", {"bevelEmboss"}},
                        {"patternOverlay", "patternOverlay", {"patternOverlay"}}};
  for (const Case& c : cases) {
    auto state = testing::painted_editor(32, 32, {0, 0, 4, 4});
    BareFrames h(ImVec2(300, 400));
    StyleMenu menu{*state};
    h.frame(ImVec2(20, 20), false, menu);
    h.frame(ImVec2(20, 20), false, menu);
    const RectF blending = BareFrames::rect("qv-layer-style:blendingOptions");
    EXPECT_GE(blending.x1 - blending.x0, 180);
    float above = blending.y1;
    for (const EffectKindRow& kind : layer_style_effect_kinds()) {
      const RectF r = BareFrames::rect("qv-layer-style:" + std::string(kind.key));
      EXPECT_GE(r.y0, above) << kind.key;
      above = r.y1;
    }
    h.click(BareFrames::middle(BareFrames::rect("qv-layer-style:" + c.entry)), menu);
    ASSERT_EQ(state->dialogs.size(), 1u) << c.entry;
    const OpenDialog& d = state->dialogs.back();
    EXPECT_EQ(d.kind, DialogKind::LayerStyle);
    EXPECT_EQ(d.fields["layer"], state->engine.slots[0].active_layer_id.value());
    EXPECT_EQ(d.fields["selected"], c.selected) << c.entry;
    EXPECT_EQ(switched_on(d.fields), c.on) << c.entry;
    h.frame(ImVec2(20, 20), false, menu);
    EXPECT_FALSE(menu.shown) << c.entry;
  }
}

// Without an active layer to open the dialog on, the rows are greyed: a click opens nothing and the menu
// stays, its rows saying why.
TEST(LayerStyleMenu, WithoutAnActiveLayerTheRowsAreGreyedAndOpenNothing) {
  auto state = testing::painted_editor(32, 32, {0, 0, 4, 4});
  state->engine.slots[0].active_layer_id.reset();
  BareFrames h(ImVec2(300, 400));
  StyleMenu menu{*state};
  h.frame(ImVec2(20, 20), false, menu);
  h.frame(ImVec2(20, 20), false, menu);
  h.click(BareFrames::middle(BareFrames::rect("qv-layer-style:stroke")), menu);
  h.frame(ImVec2(20, 20), false, menu);
  EXPECT_TRUE(state->dialogs.empty());
  EXPECT_TRUE(menu.shown);
}

// A row's style menu over a document of two layers, the lower one styled and not active.
struct RowStyleMenu {
  std::unique_ptr<AppState> state = testing::painted_editor(32, 32, {0, 0, 4, 4});
  doc::LayerId plain = 0, styled = 0;
  BareFrames h{ImVec2(300, 400)};
  RowStyleMenu() {
    doc::Document d = *state->engine.slots[0].document;
    doc::Layer layer =
        doc::new_layer("Styled", raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true}));
    layer.effects.items.push_back(doc::DropShadow{});
    styled = layer.id;
    d.layers.insert(d.layers.begin(), std::move(layer));
    plain = d.layers.back().id;
    state->engine.slots[0].document = std::make_shared<const doc::Document>(std::move(d));
    state->engine.slots[0].active_layer_id = plain;
    state->hooks.layer_row_style_menu = [](AppState& s, uint64_t id) { layer_style_menu(s, id); };
    open_layer_row_style_menu(*state, styled);
  }
  void frame(ImVec2 at, bool down = false) {
    h.frame(at, down, [&] { layer_row_style_popup(*state); });
  }
  void choose(const std::string& command) {
    frame(ImVec2(-50, -50));
    frame(ImVec2(-50, -50));
    const ImVec2 at = BareFrames::middle(BareFrames::rect("qv-layer-row-style:" + command));
    for (bool down : {false, true, false}) frame(at, down);
  }
  // A popup shows its entries from its second frame, once its size is known.
  bool open() {
    frame(ImVec2(-50, -50));
    frame(ImVec2(-50, -50));
    return BareFrames::rect("qv-layer-row-style:layer.layerStyle.clear").x1 > 0;
  }
  const doc::Layer& layer(doc::LayerId id) { return *doc::find_layer(*state->engine.slots[0].document, id); }
};

TEST(LayerRowStyleMenu, AChoiceSelectsTheRowsLayerFirstThenActsOnItAndCloses) {
  {
    RowStyleMenu m;
    ASSERT_TRUE(m.open());
    m.choose("layer.layerStyle.clear");
    EXPECT_EQ(m.state->engine.slots[0].active_layer_id, m.styled);
    EXPECT_TRUE(m.layer(m.styled).effects.items.empty()) << m.state->ui.status_message;
    EXPECT_FALSE(m.open());
  }
  {
    // Blending Options opens the dialog itself, on the row's layer and its blending page.
    RowStyleMenu m;
    m.choose("layer.layerStyle.blendingOptions");
    ASSERT_EQ(m.state->dialogs.size(), 1u);
    EXPECT_EQ(m.state->dialogs.back().kind, DialogKind::LayerStyle);
    EXPECT_EQ(m.state->dialogs.back().fields["layer"], m.styled);
    EXPECT_EQ(m.state->dialogs.back().fields["selected"], "blendingOptions");
    EXPECT_EQ(m.layer(m.styled).effects.items.size(), 1u);
    EXPECT_FALSE(m.open());
  }
  {
    // The menu's layer gone from the document: the menu closes without acting.
    RowStyleMenu m;
    doc::Document d = *m.state->engine.slots[0].document;
    d.layers.erase(d.layers.begin());
    m.state->engine.slots[0].document = std::make_shared<const doc::Document>(std::move(d));
    EXPECT_FALSE(m.open());
    EXPECT_TRUE(m.state->dialogs.empty());
  }
}

}  // namespace
}  // namespace qv::ui::layer_style_menu_test
