// The Layers panel in the window on SDL's offscreen driver, driven through the control port as a user
// would: a number typed into the opacity field sets the layer's opacity in one undo step, the new fill or
// adjustment layer menu makes a Levels layer, and the layer style menu opens the Layer Style dialog on
// Drop Shadow; its header's blend list is deaf over the Background layer and gives a grey layer over red
// Multiply, which darkens the canvas.
#include <gtest/gtest.h>

#include <array>
#include <map>

#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_layers_panel_test {
namespace {

using nlohmann::json;
using test::call;

TEST(WindowLayersPanel, FieldsAndMenusOfTheLayersPanel) {
  test::TempDir dir;
  std::map<std::string, json> seen;  // checked on the test's thread once the window has closed
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    seen["new"] = call(c, "engine.execute", {{"command", "file.new"}, {"params", {{"width", 64}, {"height", 48}}}});
    // The Background layer's opacity row is greyed: the field is a new layer's.
    s.expect(call(c, "engine.execute", {{"command", "layer.new.layer"}, {"params", json::object()}})["ok"] == true,
             "new layer");
    seen["before"] = s.inspect();
    // A double click makes the field a text entry; the typed number and Enter set it.
    if (s.click_widget("qv-layers-opacity", 2)) {
      (void)call(c, "ui.type", {{"text", "50"}});
      (void)call(c, "ui.key", {{"key", "Enter"}});
    }
    seen["typed"] = s.inspect();
    // A chosen entry closes its menu; the frame that ran it still drew it.
    const auto closed = [&](const std::string& id) {
      json w = s.inspect();
      for (int frames = 0; frames < 20 && w["widgets"].contains(id); ++frames) w = s.inspect();
      return w;
    };
    const std::string levels = "qv-new-fill:layer.newAdjustmentLayer.levels";
    if (s.click_widget("qv-layers-new-fill") && !s.widget_rect(levels).is_null()) {
      seen["menu"] = s.inspect();
      s.click_widget(levels);
    }
    seen["levels"] = closed(levels);
    if (s.click_widget("qv-layers-style")) s.click_widget("qv-layer-style:dropShadow");
    seen["style"] = closed("qv-layer-style:dropShadow");
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen["new"]["ok"], true) << seen["new"];
  const json& before = seen["before"]["document"];
  const json& typed = seen["typed"]["document"];
  ASSERT_EQ(typed["layers"].size(), 2u) << typed;  // topmost first: the new layer
  EXPECT_EQ(typed["layers"][0]["opacity"], 0.5) << typed;
  EXPECT_EQ(typed["layers"][0]["fill"], 1.0) << typed;
  EXPECT_EQ(typed["revision"].get<uint64_t>(), before["revision"].get<uint64_t>() + 1) << "one step for one typed value";
  EXPECT_EQ(seen["typed"]["statusError"], false) << seen["typed"]["status"];

  // The bar stands at the panel's foot: its menu opens above the button, inside the window.
  const json& menu = seen["menu"]["widgets"];
  const json& button = menu["qv-layers-new-fill"];
  const json& first = menu["qv-new-fill:layer.newAdjustmentLayer.brightnessContrast"];
  const json& last = menu["qv-new-fill:layer.newFillLayer.gradient"];
  ASSERT_TRUE(first.is_array() && last.is_array()) << menu;
  EXPECT_LE(last[3].get<double>(), button[1].get<double>()) << menu;
  EXPECT_GE(first[1].get<double>(), 0.0) << menu;
  EXPECT_LE(first[2].get<double>(), seen["menu"]["window"]["width"].get<double>()) << menu;
  EXPECT_GE(first[2].get<double>() - first[0].get<double>(), 190.0) << menu;

  const json& levels = seen["levels"]["document"]["layers"];
  ASSERT_EQ(levels.size(), 3u) << levels;
  EXPECT_EQ(levels.front()["kind"], "Adjustment") << levels;  // topmost first
  EXPECT_EQ(seen["levels"]["document"]["activeLayer"], levels.front()["id"]);
  EXPECT_FALSE(seen["levels"]["widgets"].contains("qv-new-fill:layer.newAdjustmentLayer.levels")) << "the menu stayed open";

  const json& dialogs = seen["style"]["dialogs"];
  ASSERT_EQ(dialogs.size(), 1u) << dialogs;
  EXPECT_EQ(dialogs[0]["kind"], "LayerStyle");
  EXPECT_EQ(dialogs[0]["fields"]["selected"], "dropShadow");
  EXPECT_EQ(dialogs[0]["fields"]["on:dropShadow"], true);
}

TEST(WindowLayersPanel, TheHeaderRowsSetTheBlendModeOverTheCanvas) {
  test::TempDir dir;
  std::map<std::string, json> seen;
  std::vector<std::string> faults;
  std::array<double, 2> centre{};
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    const auto execute = [&](const char* command, json params) {
      return call(c, "engine.execute", {{"command", command}, {"params", std::move(params)}});
    };
    seen["new"] = execute("file.new", {{"width", 64}, {"height", 48}});
    s.expect(execute("edit.fill", {{"contents", "color"}, {"color", "#ff0000"}})["ok"] == true, "red fill");
    // Over the Background layer the blend list does not open.
    s.click_widget("qv-layers-blend");
    seen["background"] = test::settled(c);
    (void)call(c, "ui.key", {{"key", "Escape"}});
    s.expect(execute("layer.new.layer", json::object())["ok"] == true, "new layer");
    s.expect(execute("edit.fill", {{"contents", "color"}, {"color", "#808080"}})["ok"] == true, "grey fill");
    if (auto p = s.canvas_points()) centre = p->at(32, 24);
    seen["normal"] = s.screenshot("normal.png");
    if (s.click_widget("qv-layers-blend")) s.click_widget("qv-choice.qv-layers-blend.3");
    seen["multiply"] = s.inspect_until([](const json& j) { return j["document"]["layers"][0]["blend"] == "Multiply"; });
    (void)s.screenshot("multiply.png");
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen["new"]["ok"], true) << seen["new"];
  const json& bg = seen["background"]["widgets"];
  EXPECT_FALSE(bg.contains("qv-choice.qv-layers-blend.0")) << "the Background layer's blend list opened";
  for (const char* w : {"qv-layers-kind.pixel", "qv-layers-kind.smart", "qv-layers-lock.all", "qv-layers-fill"})
    EXPECT_TRUE(bg.contains(w)) << w;
  EXPECT_EQ(seen["multiply"]["document"]["layers"][0]["blend"], "Multiply") << seen["multiply"]["document"];
  const double ppp = seen["normal"]["window"]["pixelsPerPoint"].get<double>();
  const auto normal = test::screenshot_pixel(dir.path / "files" / "normal.png", centre[0], centre[1], ppp);
  const auto multiply = test::screenshot_pixel(dir.path / "files" / "multiply.png", centre[0], centre[1], ppp);
  ASSERT_TRUE(normal && multiply);
  // Grey over red: grey with Normal, dark red with Multiply.
  EXPECT_NEAR((*normal)[1], 128, 30);
  EXPECT_LT((*multiply)[1], 40) << int((*multiply)[0]) << " " << int((*multiply)[1]) << " " << int((*multiply)[2]);
  EXPECT_GT((*multiply)[0], 80);
}

}  // namespace
}  // namespace qv::app::window_layers_panel_test
