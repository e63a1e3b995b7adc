// The Layers panel's "Add a layer style" menu drawn in a toolkit context without a window: which page of
// the Layer Style dialog each entry opens, and that every choice closes the menu.
#include "ui/dialogs/layer_style/style_menu.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include "ui/headless_frames.hpp"
#include "ui/dialogs/layer_style/layer_style.hpp"
#include "ui/editor_fixture.hpp"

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

TEST(LayerStyleMenu, WithoutAnActiveLayerAChoiceOpensNothingAndClosesTheMenu) {
  auto state = testing::painted_editor(32, 32, {0, 0, 4, 4});
  state->engine.slots[0].active_layer_id.reset();
  BareFrames h(ImVec2(300, 400));
  StyleMenu menu{*state};
  h.frame(ImVec2(20, 20), false, menu);
  h.frame(ImVec2(20, 20), false, menu);
  h.click(BareFrames::middle(BareFrames::rect("qv-layer-style:stroke")), menu);
  h.frame(ImVec2(20, 20), false, menu);
  EXPECT_TRUE(state->dialogs.empty());
  EXPECT_FALSE(menu.shown);
}

}  // namespace
}  // namespace qv::ui::layer_style_menu_test
