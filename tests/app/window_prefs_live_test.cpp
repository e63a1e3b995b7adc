// Interface preferences applied while the window runs, on SDL's offscreen driver over the control port:
// the Preferences dialog's values changed as its controls would and its Apply button clicked, then the
// next frames read back. The language, the theme and the interface font size each show at once: the
// menu bar's titles in the new language (or at the new size), the window drawn in full rather than in
// one colour, and the GPU canvas without a driver error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "codecs/png/png.hpp"
#include "support/control_window.hpp"

namespace qv::app::window_prefs_live_test {
namespace {

using nlohmann::json;
using test::call;
namespace fs = std::filesystem;

// What a screenshot shows: its distinct colours, and those inside the first menu title's rectangle
// (its background and the antialiased text over it).
struct Shot {
  size_t colours = 0;
  size_t title_colours = 0;
  std::array<uint8_t, 3> corner{};  // the top-left pixel: the menu bar's background
};

std::optional<Shot> read_shot(const fs::path& file, const json& title_rect, double pixels_per_point) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto image = codecs::decode_png(bytes, codecs::DecodeLimits{});
  if (!image || image->pixel_bytes() != 4) return std::nullopt;
  const auto at = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = image->pixels.data() + (size_t{y} * image->width + x) * 4;
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  };
  Shot shot;
  std::set<uint32_t> all, title;
  for (uint32_t y = 0; y < image->height; ++y)
    for (uint32_t x = 0; x < image->width; ++x) all.insert(at(x, y));
  const auto px = [&](const json& v, uint32_t limit) {
    return std::min(static_cast<uint32_t>(std::max(0.0, v.get<double>() * pixels_per_point)), limit);
  };
  for (uint32_t y = px(title_rect[1], image->height); y < px(title_rect[3], image->height); ++y)
    for (uint32_t x = px(title_rect[0], image->width); x < px(title_rect[2], image->width); ++x) title.insert(at(x, y));
  shot.colours = all.size();
  shot.title_colours = title.size();
  shot.corner = {image->pixels[0], image->pixels[1], image->pixels[2]};
  return shot;
}

struct Change {
  const char* name;
  const char* key;  // under the dialog's values.interface
  json value;
};

TEST(WindowPrefsLive, LanguageThemeAndFontSizeApplyAtTheNextFrame) {
  test::TempDir dir;
  // Read on the test's thread once the window has closed.
  std::vector<std::string> faults;
  std::vector<json> bars;               // the menu bar after each change; [0] before any
  std::vector<std::optional<Shot>> shots;
  std::vector<json> states;             // the snapshot after each change
  const std::vector<Change> changes = {{"Spanish", "language", "es"},
                                       {"theme", "theme", "studioLight"},
                                       {"font size", "uiFontSize", "large"},
                                       {"Japanese", "language", "ja"}};
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    const auto fault = [&](std::string what) { faults.push_back(std::move(what)); };
    const auto capture = [&](size_t index) {
      const std::string name = "shot" + std::to_string(index) + ".png";
      const json shot = call(c, "ui.screenshot", {{"path", name}});
      const json snap = call(c, "ui.inspect")["result"];
      if (shot["ok"] != true || snap["menuBar"].empty()) return fault("no screenshot " + shot.dump());
      bars.push_back(snap["menuBar"]);
      states.push_back(snap);
      shots.push_back(read_shot(dir.path / "files" / name, snap["menuBar"][0]["rect"],
                                snap["window"]["pixelsPerPoint"].get<double>()));
    };
    capture(0);
    for (size_t i = 0; i < changes.size() && faults.empty(); ++i) {
      const json opened = call(c, "ui.dialog.open", {{"kind", "preferences"}, {"section", "interface"}});
      const json id = opened["result"]["dialog"];
      json values;
      const std::string apply = "dialog." + id.dump() + ".apply";
      json widgets;
      // The dialog is drawn a frame or two after it opens.
      for (int frames = 0; frames < 20 && !widgets.contains(apply); ++frames) {
        const json snap = call(c, "ui.inspect")["result"];
        widgets = snap["widgets"];
        for (const json& d : snap["dialogs"])
          if (d["id"] == id) values = d["fields"]["values"];
      }
      if (!widgets.contains(apply) || !values.is_object()) {
        fault(std::string(changes[i].name) + ": no dialog");
        break;
      }
      values["interface"][changes[i].key] = changes[i].value;  // as its control does
      (void)call(c, "ui.dialog.set", {{"dialog", id}, {"field", "values"}, {"value", values}});
      (void)test::click_middle(c, widgets[apply]);
      (void)call(c, "ui.dialog.cancel", {{"dialog", id}});
      capture(i + 1);
    }
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_EQ(faults, std::vector<std::string>{});
  ASSERT_EQ(shots.size(), changes.size() + 1);
  const auto title = [&](size_t i, size_t t) { return bars[i][t]["label"].get<std::string>(); };
  const auto width = [&](size_t i) { return bars[i][0]["rect"][2].get<double>() - bars[i][0]["rect"][0].get<double>(); };
  EXPECT_EQ(title(0, 0), "File");
  EXPECT_EQ(title(1, 0), "Archivo");
  EXPECT_EQ(title(1, 1), "Edición");
  EXPECT_EQ(states[2]["theme"], "StudioLight");
  EXPECT_GT(width(3), width(2) * 1.15) << "the titles kept their size";
  EXPECT_EQ(title(4, 0), "ファイル");
  for (size_t i = 0; i < shots.size(); ++i) {
    SCOPED_TRACE(i == 0 ? std::string("before") : changes[i - 1].name);
    ASSERT_TRUE(shots[i]);
    // A window drawn in full has the canvas, panels, icons and antialiased text: hundreds of colours.
    EXPECT_GT(shots[i]->colours, 200u);
    EXPECT_GT(shots[i]->title_colours, 4u) << "no text in the menu bar";
    const json& timings = states[i]["perf"]["timings"];
    EXPECT_EQ(timings["gpu"], true);
    EXPECT_TRUE(timings["gpuFallback"].is_null()) << timings["gpuFallback"];
    EXPECT_EQ(states[i]["notices"], json::array());
  }
  EXPECT_NE(shots[2]->corner, shots[1]->corner) << "the menu bar kept the old theme's colour";
}

// The Performance page's "Reset GPU Backend", clicked in the window: the back end chosen by hand goes
// back to "auto" in the page's values, and Apply stores it.
TEST(WindowPrefsLive, ResetGpuBackendPutsTheChoiceBackToAuto) {
  test::TempDir dir;
  std::vector<std::string> faults;
  json before, after_click, stored;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    before = test::execute_command(c, "prefs.set", {{"path", "performance.gpuBackend"}, {"value", "gl"}});
    const json id = call(c, "ui.dialog.open", {{"kind", "preferences"}, {"section", "performance"}})["result"]["dialog"];
    const auto inspect = [&](json& values) {
      json widgets;
      for (int frames = 0; frames < 20 && !widgets.contains("qv-prefs.gpuReset"); ++frames) {
        const json snap = call(c, "ui.inspect")["result"];
        widgets = snap["widgets"];
        for (const json& d : snap["dialogs"])
          if (d["id"] == id) values = d["fields"]["values"];
      }
      return widgets;
    };
    json values;
    json widgets = inspect(values);
    if (!widgets.contains("qv-prefs.gpuReset")) return faults.push_back("no reset button"), false;
    if (values["performance"]["gpuBackend"] != "gl") return faults.push_back("page shows " + values.dump()), false;
    (void)test::click_middle(c, widgets["qv-prefs.gpuReset"]);
    (void)test::settled(c);
    widgets = inspect(after_click);
    const std::string apply = "dialog." + id.dump() + ".apply";
    if (!widgets.contains(apply)) return faults.push_back("no Apply"), false;
    (void)test::click_middle(c, widgets[apply]);
    (void)test::settled(c);
    stored = test::execute_command(c, "prefs.get", {{"path", "performance.gpuBackend"}});
    (void)call(c, "ui.dialog.cancel", {{"dialog", id}});
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_EQ(faults, std::vector<std::string>{});
  EXPECT_EQ(before["ok"], true) << before;
  EXPECT_EQ(after_click["performance"]["gpuBackend"], "auto") << after_click;
  EXPECT_EQ(stored["result"], "auto") << stored;
}

}  // namespace
}  // namespace qv::app::window_prefs_live_test
