// The Window menu's panel rows and the dialogs in the window on SDL's offscreen driver, driven through
// the control port: each row draws its window (its place among the snapshot's widgets, and the picture
// changed there) or shows its dock tab, and every open dialog draws a window, About and a dialog with
// no view of its own among them; the Clone Source window's third source button selects the third source; the
// Glyphs window's cells say why no glyph can be inserted.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_panels_test {
namespace {

using nlohmann::json;
using test::call;

struct Row {
  const char* id;
  const char* window;  // the snapshot's "qv-window.{key}"
};
constexpr Row kRows[] = {
    {"window.panel.notes", "notes"},
    {"window.panel.measurementLog", "measurementLog"},
    {"window.panel.modifierKeys", "modifierKeys"},
    {"window.panel.glyphs", "glyphs"},
    {"window.panel.timeline", "timeline"},
    {"window.panel.styles", "preset-window-styles"},
    {"window.panel.shapes", "preset-window-shapes"},
    {"window.panel.toolPresets", "preset-window-toolPresets"},
    {"window.panel.cloneSource", "preset-window-cloneSource"},
    {"window.panel.characterStyles", "typeStyles"},
    {"window.panel.paragraphStyles", "typeStyles"},
};

// How many pixels inside the rectangle (points, scaled by `ppp`) differ between two screenshots.
size_t differing_pixels(const codecs::DecodedImage& a, const codecs::DecodedImage& b, const json& rect,
                        double ppp) {
  if (a.width != b.width || a.height != b.height || !rect.is_array() || rect.size() != 4) return 0;
  const auto at = [&](size_t i, uint32_t limit) {
    return static_cast<uint32_t>(std::clamp(rect[i].get<double>() * ppp, 0.0, static_cast<double>(limit)));
  };
  const uint32_t x0 = at(0, a.width), y0 = at(1, a.height), x1 = at(2, a.width), y1 = at(3, a.height);
  size_t n = 0;
  const uint32_t px = a.pixel_bytes();
  for (uint32_t y = y0; y < y1; ++y)
    for (uint32_t x = x0; x < x1; ++x) {
      const size_t o = y * a.row_bytes() + size_t{x} * px;
      n += !std::equal(a.pixels.begin() + o, a.pixels.begin() + o + 3, b.pixels.begin() + o);
    }
  return n;
}

TEST(WindowPanels, EachWindowRowAndEveryDialogDrawsAWindow) {
  test::TempDir dir;
  std::map<std::string, json> answers;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    answers["new"] =
        call(c, "engine.execute", {{"command", "file.new"}, {"params", {{"width", 64}, {"height", 48}}}});
    answers["before"] = call(c, "ui.screenshot", {{"path", "before.png"}});
    for (const Row& row : kRows) {
      const std::string id = row.id;
      answers[id + ".open"] = call(c, "ui.menu.invoke", {{"command", id}});
      answers[id + ".shot"] = call(c, "ui.screenshot", {{"path", id + ".png"}});
      answers[id + ".inspect"] = call(c, "ui.inspect");
      answers[id + ".close"] = call(c, "ui.menu.invoke", {{"command", id}});
    }
    answers["patterns"] = call(c, "ui.menu.invoke", {{"command", "window.panel.patterns"}});
    answers["patterns.inspect"] = call(c, "ui.inspect");
    answers["gradients"] = call(c, "ui.menu.invoke", {{"command", "window.panel.gradients"}});
    answers["gradients.inspect"] = call(c, "ui.inspect");
    for (const char* kind : {"about", "command"}) {
      const std::string k = kind;
      json params = {{"kind", kind}};
      if (k == "command") params["command"] = "image.crop";
      answers[k + ".open"] = call(c, "ui.dialog.open", params);
      answers[k + ".shot"] = call(c, "ui.screenshot", {{"path", k + ".png"}});
      answers[k + ".inspect"] = call(c, "ui.inspect");
      answers[k + ".cancel"] =
          call(c, "ui.dialog.cancel", {{"dialog", answers[k + ".open"]["result"]["dialog"]}});
    }
    answers["quit"] = call(c, "app.quit");
    return answers["quit"]["ok"] == true;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_TRUE(answers.contains("quit"));
  ASSERT_EQ(answers["before"]["ok"], true) << answers["before"];
  const codecs::DecodedImage before = test::read_screenshot(dir, "before.png");
  ASSERT_GT(before.width, 400u);

  for (const Row& row : kRows) {
    const std::string id = row.id;
    SCOPED_TRACE(id);
    ASSERT_EQ(answers[id + ".open"]["ok"], true) << answers[id + ".open"];
    // Modifier Keys answers its latches beside its state.
    const json latches = id == "window.panel.modifierKeys"
                             ? json{{"shift", false}, {"command", false}, {"alt", false}}
                             : json::object();
    json opened{{"open", true}, {"visible", true}}, closed{{"open", false}, {"visible", false}};
    opened.update(latches);
    closed.update(latches);
    EXPECT_EQ(answers[id + ".open"]["result"], opened);
    EXPECT_EQ(answers[id + ".close"]["result"], closed);
    const json& snap = answers[id + ".inspect"]["result"];
    const json& widgets = snap["widgets"];
    const std::string key = std::string("qv-window.") + row.window;
    ASSERT_TRUE(widgets.contains(key)) << widgets;
    // Its title row's close button is there too, and the picture changed where the window is.
    EXPECT_TRUE(widgets.contains(std::string("qv-close.panel-window-") + row.window)) << widgets;
    const double ppp = snap["window"]["pixelsPerPoint"].get<double>();
    const codecs::DecodedImage shot = test::read_screenshot(dir, (id + ".png").c_str());
    EXPECT_GT(differing_pixels(before, shot, widgets[key], ppp), 500u) << widgets[key];
  }
  // Patterns and Gradients are tabs of the colour group.
  EXPECT_EQ(answers["patterns"]["ok"], true) << answers["patterns"];
  EXPECT_EQ(answers["patterns.inspect"]["result"]["panels"]["color"], true);
  EXPECT_EQ(answers["gradients"]["ok"], true) << answers["gradients"];

  for (const char* kind : {"about", "command"}) {
    const std::string k = kind;
    SCOPED_TRACE(k);
    ASSERT_EQ(answers[k + ".open"]["ok"], true) << answers[k + ".open"];
    const json& snap = answers[k + ".inspect"]["result"];
    const std::string base =
        "dialog." + std::to_string(answers[k + ".open"]["result"]["dialog"].get<uint64_t>());
    ASSERT_TRUE(snap["widgets"].contains(base)) << snap["widgets"];
    const codecs::DecodedImage shot = test::read_screenshot(dir, (k + ".png").c_str());
    EXPECT_GT(
        differing_pixels(before, shot, snap["widgets"][base], snap["window"]["pixelsPerPoint"].get<double>()),
        2000u);
    if (k == "command") {
      // A command with parameters gets its parameter dialog, confirmed or cancelled.
      EXPECT_TRUE(snap["widgets"].contains(base + ".ok")) << snap["widgets"];
      EXPECT_TRUE(snap["widgets"].contains(base + ".cancel")) << snap["widgets"];
    }
    EXPECT_EQ(answers[k + ".cancel"]["ok"], true) << answers[k + ".cancel"];
  }
}

TEST(WindowPanels, TheCloneSourceWindowSelectsTheThirdSource) {
  test::TempDir dir;
  std::map<std::string, json> seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    (void)call(c, "engine.execute", {{"command", "file.new"}, {"params", {{"width", 64}, {"height", 48}}}});
    seen["open"] = call(c, "ui.menu.invoke", {{"command", "window.panel.cloneSource"}});
    seen["shown"] = s.inspect_until([](const json& j) { return j["widgets"].contains("qv-clone-source.2"); });
    s.click_widget("qv-clone-source.2");
    seen["list"] = call(c, "engine.execute", {{"command", "cloneSource.list"}, {"params", json::object()}});
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  EXPECT_EQ(seen["open"]["result"]["visible"], true) << seen["open"];
  const json& widgets = seen["shown"]["widgets"];
  for (const char* w : {"qv-clone-source.0", "qv-clone-source.4", "qv-clone-x", "qv-clone-a", "qv-clone-flip-h",
                        "qv-clone-show", "qv-clone-opacity", "qv-clone-mode", "qv-clone-invert"})
    EXPECT_TRUE(widgets.contains(w)) << w;
  ASSERT_EQ(seen["list"]["ok"], true) << seen["list"];
  EXPECT_EQ(seen["list"]["result"]["active"], 2) << seen["list"];
}

// The Glyphs window over a document without a type layer: the cell under the pointer says why a glyph
// would not go in; once a type layer is active the same cell names only its code point.
TEST(WindowPanels, GlyphCellsSayWhyNothingCanBeInserted) {
  constexpr std::string_view kWhy = "Select a type layer or click into text to insert glyphs";
  test::TempDir dir;
  std::map<std::string, bool> seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    s.expect(test::execute_command(c, "file.new", {{"width", 64}, {"height", 48}})["ok"] == true, "file.new");
    s.expect(call(c, "ui.menu.invoke", {{"command", "window.panel.glyphs"}})["ok"] == true, "glyphs window");
    const json grid = s.widget_rect("qv-glyph-grid");
    if (grid.is_null()) return false;
    const double x = grid[0].get<double>() + 12, y = grid[1].get<double>() + 12;
    (void)call(c, "ui.texts", {{"record", true}});
    // Whether the frames drawn with the pointer resting on the first cell show its code point, and the reason.
    const auto hovered = [&](bool& why) {
      // The toolkit shows a tooltip once the pointer has rested a while: frames until it does, at most 30 s.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      (void)call(c, "ui.move", {{"x", x - 4}, {"y", y}});
      (void)call(c, "ui.move", {{"x", x}, {"y", y}});
      while (std::chrono::steady_clock::now() < until) {
        (void)s.inspect();
        bool code = false;
        why = false;
        const json drawn = call(c, "ui.texts")["result"]["texts"];
        for (const json& t : drawn) {
          const std::string text = t.get<std::string>();
          // The tooltip, not the status row's "U+0020  ·  2491 glyphs".
          code = code || (text.starts_with("U+") && text.find("\u00b7") == std::string::npos);
          why = why || text.find(kWhy) != std::string::npos;
        }
        if (code) return true;
      }
      return false;
    };
    seen["hovered without a type layer"] = hovered(seen["reason without a type layer"]);
    s.expect(test::execute_command(c, "type.create", {{"text", "Hi"}, {"x", 4}, {"y", 20}})["ok"] == true,
             "type.create");
    seen["hovered over a type layer"] = hovered(seen["reason over a type layer"]);
    (void)call(c, "ui.texts", {{"record", false}});
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  EXPECT_TRUE(seen["hovered without a type layer"]);
  EXPECT_TRUE(seen["reason without a type layer"]);
  EXPECT_TRUE(seen["hovered over a type layer"]);
  EXPECT_FALSE(seen["reason over a type layer"]);
}

}  // namespace
}  // namespace qv::app::window_panels_test
