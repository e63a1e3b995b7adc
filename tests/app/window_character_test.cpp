// The Character panel in the window on SDL's offscreen driver, driven through the control port: the
// Type menu's row shows it over a text layer, a drag on its size field makes the text larger on the
// canvas as one undo step, and the Paragraph tab shows the paragraph rows; the Glyphs window draws the
// characters of the face.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_character_test {
namespace {

using nlohmann::json;
using test::call;

// How many pixels inside the rectangle (points, scaled by `ppp`) differ between two screenshots.
size_t differing_pixels(const codecs::DecodedImage& a, const codecs::DecodedImage& b, double x0, double y0,
                        double x1, double y1, double ppp) {
  if (a.width != b.width || a.height != b.height) return 0;
  const auto px = [&](double v, uint32_t limit) {
    return static_cast<uint32_t>(std::clamp(v * ppp, 0.0, static_cast<double>(limit)));
  };
  size_t n = 0;
  const uint32_t bytes = a.pixel_bytes();
  for (uint32_t y = px(y0, a.height); y < px(y1, a.height); ++y)
    for (uint32_t x = px(x0, a.width); x < px(x1, a.width); ++x) {
      const size_t o = y * a.row_bytes() + size_t{x} * bytes;
      n += !std::equal(a.pixels.begin() + o, a.pixels.begin() + o + 3, b.pixels.begin() + o);
    }
  return n;
}

double run_size(const json& info) {
  const json& runs = info["result"]["runs"];
  return runs.is_array() && !runs.empty() ? runs[0]["style"].value("size_pt", -1.0) : -1.0;
}

TEST(WindowCharacter, SizeDragChangesTheTextLayerAsOneStep) {
  test::TempDir dir;
  std::map<std::string, json> a;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    a["new"] = call(c, "engine.execute", {{"command", "file.new"}, {"params", {{"width", 200}, {"height", 100}}}});
    a["text"] = call(c, "engine.execute",
                     {{"command", "type.create"}, {"params", {{"x", 20}, {"y", 60}, {"text", "Hi"}, {"size", 12}}}});
    a["panel"] = call(c, "ui.menu.invoke", {{"command", "type.panels.character"}});
    // Room for the whole Character section: the Color and Properties groups go.
    call(c, "ui.menu.invoke", {{"command", "window.toggle.color"}});
    call(c, "ui.menu.invoke", {{"command", "window.toggle.properties"}});
    a["before"] = call(c, "ui.screenshot", {{"path", "before.png"}});
    a["inspect"] = call(c, "ui.inspect");
    const json& widgets = a["inspect"]["result"]["widgets"];
    if (!widgets.contains("qv-char-size")) return false;
    const json rect = widgets["qv-char-size"];
    const double x = (rect[0].get<double>() + rect[2].get<double>()) / 2, y = (rect[1].get<double>() + rect[3].get<double>()) / 2;
    call(c, "ui.move", {{"x", x}, {"y", y}});
    call(c, "ui.press", {{"x", x}, {"y", y}});
    for (double dx : {4.0, 12.0, 24.0, 40.0}) call(c, "ui.move", {{"x", x + dx}, {"y", y}});
    call(c, "ui.release", {{"x", x + 40}, {"y", y}});
    a["dragged"] = call(c, "ui.inspect");
    a["grown"] = call(c, "engine.execute", {{"command", "type.info"}, {"params", json::object()}});
    a["after"] = call(c, "ui.screenshot", {{"path", "after.png"}});
    a["undo"] = call(c, "engine.execute", {{"command", "edit.undo"}, {"params", json::object()}});
    a["undone"] = call(c, "engine.execute", {{"command", "type.info"}, {"params", json::object()}});
    a["paragraph"] = call(c, "ui.menu.invoke", {{"command", "type.panels.paragraph"}});
    a["paragraph.inspect"] = call(c, "ui.inspect");
    a["quit"] = call(c, "app.quit");
    return a["quit"]["ok"] == true;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_EQ(a["text"]["ok"], true) << a["text"];
  ASSERT_EQ(a["panel"]["ok"], true) << a["panel"];
  const json& widgets = a["inspect"]["result"]["widgets"];
  ASSERT_TRUE(widgets.contains("qv-char-size")) << widgets;
  EXPECT_FALSE(widgets.contains("qv-panel-notice:Character is not available yet"));
  for (const char* row : {"qv-char-family", "qv-char-leading", "qv-char-kerning", "qv-char-tracking", "qv-char-vscale",
                          "qv-char-baseline", "qv-char-toggle.fauxBold", "qv-char-opentype.liga"})
    EXPECT_TRUE(widgets.contains(row)) << row;

  ASSERT_EQ(a["grown"]["ok"], true) << a["grown"];
  const double grown = run_size(a["grown"]);
  EXPECT_GT(grown, 14) << a["dragged"]["result"]["status"];
  // The whole drag is one step: one undo brings back the 12 points.
  ASSERT_EQ(a["undo"]["ok"], true) << a["undo"];
  EXPECT_DOUBLE_EQ(run_size(a["undone"]), 12) << a["undone"];

  // The text grew on the canvas, left of the dock.
  const double ppp = a["inspect"]["result"]["window"]["pixelsPerPoint"].get<double>();
  const codecs::DecodedImage before = test::read_screenshot(dir, "before.png");
  const codecs::DecodedImage after = test::read_screenshot(dir, "after.png");
  const double dock_left = widgets["qv-char-size"][0].get<double>() - 40;
  EXPECT_GT(differing_pixels(before, after, 40, 60, dock_left, before.height / ppp - 40, ppp), 50u);

  const json& para = a["paragraph.inspect"]["result"]["widgets"];
  EXPECT_TRUE(para.contains("qv-para-hyphenate")) << para;
  EXPECT_TRUE(para.contains("qv-para-align.justifyAll"));
  EXPECT_FALSE(para.contains("qv-char-size"));
}


// The Glyphs window over the text layer: its face and range rows, and the grid drawn by the text
// engine (the picture changes where the window is).
TEST(WindowCharacter, TheGlyphsWindowShowsTheFacesCharacters) {
  test::TempDir dir;
  std::map<std::string, json> a;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    a["new"] = call(c, "engine.execute", {{"command", "file.new"}, {"params", {{"width", 200}, {"height", 100}}}});
    a["text"] = call(c, "engine.execute",
                     {{"command", "type.create"}, {"params", {{"x", 20}, {"y", 60}, {"text", "Hi"}, {"size", 12}}}});
    a["before"] = call(c, "ui.screenshot", {{"path", "before.png"}});
    a["open"] = call(c, "ui.menu.invoke", {{"command", "type.panels.glyphs"}, {"params", {{"show", true}}}});
    a["shot"] = call(c, "ui.screenshot", {{"path", "glyphs.png"}});
    a["inspect"] = call(c, "ui.inspect");
    a["quit"] = call(c, "app.quit");
    return a["quit"]["ok"] == true;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_EQ(a["open"]["result"]["visible"], true) << a["open"];
  const json& widgets = a["inspect"]["result"]["widgets"];
  for (const char* salt : {"qv-window.glyphs", "qv-glyph-category", "qv-glyph-style", "qv-glyph-recent", "qv-glyph-status"})
    EXPECT_TRUE(widgets.contains(salt)) << salt;
  ASSERT_TRUE(widgets.contains("qv-window.glyphs"));
  const json& w = widgets["qv-window.glyphs"];
  const double ppp = a["inspect"]["result"]["window"]["pixelsPerPoint"].get<double>();
  const codecs::DecodedImage before = test::read_screenshot(dir, "before.png");
  const codecs::DecodedImage shot = test::read_screenshot(dir, "glyphs.png");
  EXPECT_GT(differing_pixels(before, shot, w[0].get<double>(), w[1].get<double>(), w[2].get<double>(), w[3].get<double>(), ppp),
            2000u);
}

}  // namespace
}  // namespace qv::app::window_character_test
