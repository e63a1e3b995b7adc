// The Layers panel's footer in the window on SDL's offscreen driver, clicked through the control port
// as a user would: new layer, new group, delete, add a mask, and link layers, which stays greyed until
// two layers are selected. The buttons are inked in the screenshot.
#include <gtest/gtest.h>

#include <map>

#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_layers_footer_test {
namespace {

using nlohmann::json;
using test::call;

json execute(test::ControlClient& c, const std::string& command, json params = json::object()) {
  return call(c, "engine.execute", {{"command", command}, {"params", std::move(params)}});
}

// The brightest pixel of a rectangle of points ([left, top, right, bottom]).
double brightest(const codecs::DecodedImage& image, const json& r, double scale) {
  double best = -1;
  for (double y = r[1].get<double>(); y < r[3].get<double>(); y += 0.5)
    for (double x = r[0].get<double>(); x < r[2].get<double>(); x += 0.5)
      best = std::max(best, test::screenshot_brightness(image, x, y, scale));
  return best;
}

TEST(WindowLayersFooter, TheFootersButtonsDoTheirJobs) {
  test::TempDir dir;
  std::map<std::string, json> seen;  // checked on the test's thread once the window has closed
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    if (!s.expect(execute(c, "file.new", {{"width", 64}, {"height", 48}})["ok"] == true, "file.new")) return false;
    seen["start"] = s.inspect();
    // Each click is followed by a frame of its own, so the next snapshot shows the command's effect.
    const auto after_click = [&](const std::string& id) {
      s.click_widget(id);
      return test::settled(c);
    };
    seen["layer"] = after_click("qv-layers-new-layer");
    seen["group"] = after_click("qv-layers-new-group");
    seen["deleted"] = after_click("qv-layers-delete");
    seen["masked"] = after_click("qv-layers-mask");
    seen["mask view"] = execute(c, "view.layerMask", {{"mode", "gray"}});
    (void)execute(c, "view.layerMask", {{"mode", "off"}});
    seen["before link"] = test::settled(c);
    seen["lone link"] = after_click("qv-layers-link");
    // Two plain layers selected, the new one and the one under it.
    s.expect(execute(c, "layer.new.layer")["ok"] == true, "layer.new.layer");
    const json below = test::settled(c)["document"]["layers"];
    if (s.expect(below.size() == 3, "three layers: " + below.dump()))
      s.expect(execute(c, "layer.select", {{"layer", below[1]["id"]}, {"mode", "toggle"}})["ok"] == true, "layer.select");
    seen["two selected"] = test::settled(c);
    seen["linked"] = after_click("qv-layers-link");
    seen["link again"] = execute(c, "layer.linkLayers");  // toggles: unlinks what the button linked
    (void)call(c, "ui.move", {{"x", 1}, {"y", 1}});
    seen["shot"] = test::settled(c);
    (void)call(c, "ui.screenshot", {{"path", "footer.png"}});
    (void)test::settled(c);
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  const auto layers = [&](const char* step) { return seen[step]["document"]["layers"]; };
  ASSERT_EQ(layers("start").size(), 1u) << seen["start"]["document"];
  ASSERT_EQ(layers("layer").size(), 2u) << seen["layer"]["status"];
  ASSERT_EQ(layers("group").size(), 3u) << seen["group"]["status"];
  EXPECT_EQ(layers("group").front()["kind"], "Group");  // topmost first
  ASSERT_EQ(layers("deleted").size(), 2u) << seen["deleted"]["status"];
  EXPECT_EQ(layers("deleted").front()["kind"], "Pixel");
  // No selection: the mask reveals all; the active layer has one to show now.
  EXPECT_EQ(seen["masked"]["statusError"], false) << seen["masked"]["status"];
  EXPECT_EQ(seen["mask view"]["ok"], true) << seen["mask view"];
  // One layer selected: linking cannot run and the greyed button does nothing.
  EXPECT_EQ(seen["lone link"]["document"]["revision"], seen["before link"]["document"]["revision"]);
  EXPECT_EQ(seen["two selected"]["document"]["selectedLayers"].size(), 2u) << seen["two selected"]["document"];
  EXPECT_GT(seen["linked"]["document"]["revision"].get<uint64_t>(), seen["two selected"]["document"]["revision"].get<uint64_t>());
  EXPECT_EQ(seen["linked"]["statusError"], false) << seen["linked"]["status"];
  EXPECT_EQ(seen["link again"]["result"]["linked"], false) << seen["link again"];

  const codecs::DecodedImage shot = test::read_screenshot(dir, "footer.png");
  ASSERT_GT(shot.width, 0u);
  const double scale = seen["shot"]["window"]["pixelsPerPoint"].get<double>();
  const json& widgets = seen["shot"]["widgets"];
  const json& trash = widgets["qv-layers-delete"];
  ASSERT_TRUE(trash.is_array()) << widgets;
  // The strip's ground just left of the leftmost button, against each button's brightest pixel.
  const json& link = widgets["qv-layers-link"];
  const double x = link[0].get<double>() - 6, y = (link[1].get<double>() + link[3].get<double>()) / 2;
  const double ground = test::screenshot_brightness(shot, x, y, scale);
  for (const char* id : {"qv-layers-delete", "qv-layers-new-layer", "qv-layers-new-group", "qv-layers-new-fill",
                         "qv-layers-mask", "qv-layers-style", "qv-layers-link"})
    EXPECT_GT(brightest(shot, widgets[id], scale), ground + 40) << id << " is not inked";
}

}  // namespace
}  // namespace qv::app::window_layers_footer_test
