// The Properties panel in the real window on SDL's offscreen driver, driven over the control port as a
// user would: "Landscape" turns a 600 × 800 canvas into 800 × 600, a width of 500 typed with the link on
// makes 1000 × 500 into 500 × 250 once the field lets go, and a layer's X field and its "Align Left
// Edges" button move the layer, one undo step each.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_properties_test {
namespace {

using nlohmann::json;
using test::call;

json execute(test::ControlClient& c, const std::string& command, json params = json::object()) {
  return call(c, "engine.execute", {{"command", command}, {"params", std::move(params)}});
}

TEST(WindowProperties, TheDocumentAndLayerPagesRunTheirCommands) {
  test::TempDir dir;
  std::map<std::string, json> seen;  // checked on the test's thread once the window has closed
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    // The Properties group alone in the dock, on its Properties tab.
    const json alone = {{"properties", true}, {"layers", false}, {"history", false}, {"navigator", false}, {"color", false}};
    s.expect(call(c, "ui.set", {{"panels", alone}, {"dockTabs", {{"properties", 0}}}})["ok"] == true, "ui.set panels");
    // A double click makes the field a text entry; the typed number reaches the document when Enter
    // ends the entry, a key pressed and let go in one frame as a quick tap is.
    const auto type_into = [&](const std::string& field, const std::string& text) {
      if (!s.click_widget(field, 2)) return;
      (void)call(c, "ui.type", {{"text", text}});
      (void)call(c, "ui.key", {{"key", "Enter"}});
      (void)s.inspect();
      (void)s.inspect();
    };

    if (!s.expect(execute(c, "file.new", {{"width", 600}, {"height", 800}})["ok"] == true, "file.new 600x800")) return false;
    seen["portrait"] = s.inspect();
    s.click_widget("qv-doc-props-landscape");
    seen["landscape"] = s.inspect();
    (void)call(c, "ui.move", {{"x", 1}, {"y", 1}});
    (void)s.inspect();
    (void)call(c, "ui.screenshot", {{"path", "properties.png"}});

    s.expect(execute(c, "file.new", {{"width", 1000}, {"height", 500}})["ok"] == true, "file.new 1000x500");
    s.click_widget("qv-canvas-size-link");
    type_into("qv-doc-props-field.w", "500");
    seen["linked"] = s.inspect();

    // A layer with pixels 20..60 × 10..40 on a fresh canvas: its page shows the Transform fields.
    s.expect(execute(c, "file.new", {{"width", 200}, {"height", 100}})["ok"] == true, "file.new 200x100");
    s.expect(execute(c, "layer.new.layer")["ok"] == true, "layer.new.layer");
    s.expect(execute(c, "select.rect", {{"x", 20}, {"y", 10}, {"width", 40}, {"height", 30}})["ok"] == true, "select.rect");
    s.expect(execute(c, "edit.fill", {{"contents", "black"}})["ok"] == true, "edit.fill");
    s.expect(execute(c, "select.deselect")["ok"] == true, "select.deselect");
    seen["layer"] = s.inspect();
    type_into("qv-layer-props-field.x", "50");
    seen["moved"] = s.inspect();
    // Aligned to a selection's left edge at 5.
    s.expect(execute(c, "select.rect", {{"x", 5}, {"y", 5}, {"width", 150}, {"height", 80}})["ok"] == true, "select.rect");
    seen["selected"] = s.inspect();
    s.click_widget("qv-layer-props-align.leftEdges");
    seen["aligned"] = s.inspect();
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;

  EXPECT_EQ(seen["portrait"]["document"]["width"], 600) << seen["portrait"]["document"];
  EXPECT_TRUE(seen["portrait"]["widgets"].contains("qv-doc-props-portrait"));
  EXPECT_EQ(seen["landscape"]["document"]["width"], 800) << seen["landscape"]["document"];
  EXPECT_EQ(seen["landscape"]["document"]["height"], 600);
  EXPECT_EQ(seen["landscape"]["statusError"], false) << seen["landscape"]["status"];
  // The page is drawn: its heading's tile and the orientation buttons are inked.
  const codecs::DecodedImage shot = test::read_screenshot(dir, "properties.png");
  ASSERT_GT(shot.width, 0u);
  const double scale = seen["landscape"]["window"]["pixelsPerPoint"].get<double>();
  const json& button = seen["landscape"]["widgets"]["qv-doc-props-landscape"];
  ASSERT_TRUE(button.is_array()) << seen["landscape"]["widgets"];
  const double bx = (button[0].get<double>() + button[2].get<double>()) / 2, by = (button[1].get<double>() + button[3].get<double>()) / 2;
  double brightest = 0;
  for (double dy = -6; dy <= 6; dy += 0.5)
    for (double dx = -8; dx <= 8; dx += 0.5) brightest = std::max(brightest, test::screenshot_brightness(shot, bx + dx, by + dy, scale));
  EXPECT_GT(brightest, test::screenshot_brightness(shot, button[0].get<double>() - 20, by, scale) + 30) << "the icon is drawn";

  EXPECT_EQ(seen["linked"]["document"]["width"], 500) << seen["linked"]["status"] << seen["linked"]["widgets"];
  EXPECT_EQ(seen["linked"]["document"]["height"], 250);
  EXPECT_EQ(seen["linked"]["statusError"], false) << seen["linked"]["status"];

  ASSERT_TRUE(seen["layer"]["widgets"].contains("qv-layer-props-field.x")) << seen["layer"]["widgets"];
  EXPECT_EQ(seen["moved"]["document"]["revision"].get<uint64_t>(), seen["layer"]["document"]["revision"].get<uint64_t>() + 1)
      << "one step for the typed X";
  EXPECT_EQ(seen["moved"]["statusError"], false) << seen["moved"]["status"];
  EXPECT_GT(seen["aligned"]["document"]["revision"].get<uint64_t>(), seen["selected"]["document"]["revision"].get<uint64_t>())
      << "the align button ran its command";
  EXPECT_EQ(seen["aligned"]["statusError"], false) << seen["aligned"]["status"];
}

// A group's page offers its Quick Actions, one per row in the dock's width, and "Ungroup Layers" there
// takes the group apart in one step, its layer kept; a text layer's page offers its conversions instead.
TEST(WindowProperties, QuickActionsFollowTheLayerKindAndRunTheirCommand) {
  test::TempDir dir;
  std::map<std::string, json> seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    const json alone = {{"properties", true}, {"layers", false}, {"history", false}, {"navigator", false}, {"color", false}};
    s.expect(call(c, "ui.set", {{"panels", alone}, {"dockTabs", {{"properties", 0}}}})["ok"] == true, "ui.set panels");
    if (!s.expect(execute(c, "file.new", {{"width", 200}, {"height", 100}})["ok"] == true, "file.new")) return false;
    s.expect(execute(c, "layer.new.layer")["ok"] == true, "layer.new.layer");
    s.expect(execute(c, "layer.groupLayers")["ok"] == true, "layer.groupLayers");
    (void)s.widget_rect("qv-quick-action.layer.ungroupLayers");
    seen["group"] = s.inspect();
    s.click_widget("qv-quick-action.layer.ungroupLayers");
    seen["ungrouped"] = s.inspect_until([](const json& j) {
      return j.contains("document") && j["document"]["layers"].is_array() && j["document"]["layers"].size() == 2 &&
             j["document"]["layers"][0]["kind"] != "Group" && j["document"]["layers"][0]["kind"] != "group";
    });
    s.expect(execute(c, "type.create", {{"x", 20}, {"y", 60}, {"text", "Hi"}, {"size", 12}})["ok"] == true, "type.create");
    (void)s.widget_rect("qv-quick-action.type.convertToShape");
    seen["text"] = s.inspect();
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;

  const json& group = seen["group"]["widgets"];
  ASSERT_TRUE(group.contains("qv-quick-action.layer.ungroupLayers")) << group;
  ASSERT_TRUE(group.contains("qv-quick-action.layer.smartObjects.convertToSmartObject")) << group;
  EXPECT_FALSE(group.contains("qv-quick-action.type.convertToShape")) << "another kind's actions";
  const json& ungroup = group["qv-quick-action.layer.ungroupLayers"];
  const json& convert = group["qv-quick-action.layer.smartObjects.convertToSmartObject"];
  EXPECT_GE(convert[1].get<double>(), ungroup[3].get<double>() + 4) << "the narrow dock holds one button a row";

  const json& after = seen["ungrouped"];
  ASSERT_EQ(after["document"]["layers"].size(), 2u) << after["document"];
  EXPECT_EQ(after["document"]["revision"].get<uint64_t>(), seen["group"]["document"]["revision"].get<uint64_t>() + 1)
      << "one step";
  EXPECT_EQ(after["statusError"], false) << after["status"];

  const json& text = seen["text"]["widgets"];
  for (const char* id : {"type.convertToShape", "type.rasterizeTypeLayer"})
    EXPECT_TRUE(text.contains(std::string("qv-quick-action.") + id)) << id << " " << text;
  EXPECT_FALSE(text.contains("qv-quick-action.layer.ungroupLayers"));
}

// The header names the active layer and writes out its kind at the right end, for each kind of layer.
TEST(WindowProperties, TheHeaderNamesTheLayerAndItsKind) {
  test::TempDir dir;
  std::map<std::string, json> seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    const json alone = {
        {"properties", true}, {"layers", false}, {"history", false}, {"navigator", false}, {"color", false}};
    s.expect(call(c, "ui.set", {{"panels", alone}, {"dockTabs", {{"properties", 0}}}})["ok"] == true,
             "ui.set panels");
    if (!s.expect(execute(c, "file.new", {{"width", 200}, {"height", 100}})["ok"] == true, "file.new"))
      return false;
    const auto header_after = [&](const std::string& what, const std::string& command, json params) {
      s.expect(execute(c, command, std::move(params))["ok"] == true, command);
      seen[what] = s.inspect_until([](const json& j) {
        for (const auto& [id, rect] : j["widgets"].items())
          if (id.starts_with("qv-layer-props-kind:")) return true;
        return false;
      });
    };
    header_after("pixel", "layer.new.layer", {{"name", "Sky"}});
    header_after("type", "type.create", {{"x", 20}, {"y", 60}, {"text", "Hi"}, {"size", 12}});
    header_after("shape", "shape.create", {{"rect", {20, 10, 60, 40}}, {"fill", "#ff0000"}});
    header_after("levels", "layer.newAdjustmentLayer.levels", json::object());
    header_after("artboard", "layer.new.artboard", {{"rect", {40, 20, 80, 60}}, {"name", "Board"}});
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  const std::pair<const char*, const char*> kinds[] = {{"pixel", "Pixel Layer"},
                                                       {"type", "Type Layer"},
                                                       {"shape", "Shape Layer"},
                                                       {"levels", "Levels"},
                                                       {"artboard", "Artboard"}};
  for (const auto& [what, kind] : kinds) {
    const json& widgets = seen[what]["widgets"];
    EXPECT_TRUE(widgets.contains(std::string("qv-layer-props-kind:") + kind)) << what << ": " << widgets;
    // The kind label sits at the right end, after the name.
    std::optional<json> name, label;
    for (const auto& [id, rect] : widgets.items()) {
      if (id.starts_with("qv-layer-props-name:")) name = rect;
      if (id.starts_with("qv-layer-props-kind:")) label = rect;
    }
    ASSERT_TRUE(name && label) << what;
    EXPECT_LT((*name)[2].get<double>(), (*label)[0].get<double>())
        << what << ": the name ends before the kind";
  }
  EXPECT_TRUE(seen["pixel"]["widgets"].contains("qv-layer-props-name:Sky")) << seen["pixel"]["widgets"];
  EXPECT_TRUE(seen["artboard"]["widgets"].contains("qv-layer-props-name:Board"));
}

}  // namespace
}  // namespace qv::app::window_properties_test
