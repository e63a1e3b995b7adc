// The Preset Manager in the real window on SDL's offscreen driver, driven over the control port as a
// user would: its kind box switches the list from brushes to patterns, and Load… shows the Open dialog,
// where a chosen .abr file's brushes join the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "codecs/png/png.hpp"
#include "presets/preset_files.hpp"
#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_preset_manager_test {
namespace {

using nlohmann::json;
using test::call;

// Reads the list from the engine instead of the window's widgets, so the test can ask for it
// before the dialog opens and while the file browser covers it. The answer sits under a key equal
// to the kind, hence the one string serves as both parameter and key.
json names_of(test::ControlClient& c, const char* kind) {
  return call(c, "engine.execute", {{"command", "edit.presets.presetManager"}, {"params", {{"kind", kind}}}})["result"][kind];
}

// Gives the fields of the last dialog in the snapshot, or an empty object when none is open, so a
// waiting predicate can call it before the dialog appears. The result is a reference into the
// argument, which has to outlive it; the empty object is static for the same reason.
const json& manager_fields(const json& inspected) {
  static const json kNone = json::object();
  const json& dialogs = inspected["dialogs"];
  return dialogs.is_array() && !dialogs.empty() ? dialogs.back()["fields"] : kNone;
}

TEST(WindowPresetManager, TheKindBoxSwitchesTheListAndLoadImportsABrushLibrary) {
  test::TempDir dir;
  const std::filesystem::path abr = dir.path / "files" / "mine.abr";
  json opened, brushes_seen, patterns_seen, browser, after_load, brush_names, pattern_names, loaded_names;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession w{c, {}};
    {
      // Two records make two brushes, the "+ 2" expected of the list at the end.
      const auto bytes = presets::test::abr_v12(1, 2, {presets::test::abr_record(1, presets::test::abr_computed(25, 9, 100, 0, 100)),
                                                 presets::test::abr_record(1, presets::test::abr_computed(25, 30, 100, 0, 50))});
      // The stream is a temporary, so the file is flushed and closed at the end of this statement,
      // before the window is asked to load it.
      std::ofstream(abr, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    }
    // Both lists are taken before anything is loaded: the brushes as the count to grow from, the
    // patterns to decide whether rows or the empty notice should show.
    brush_names = names_of(c, "brushes");
    pattern_names = names_of(c, "patterns");
    opened = call(c, "ui.menu.invoke", {{"command", "edit.presets.presetManager"}});
    if (w.widget_rect("qv-preset-manager-kind").is_null()) return false;
    brushes_seen = w.screenshot("brushes.png");

    // The first click drops the kind box open and the second picks from it; choice 2 is patterns
    // and choice 0 brushes.
    if (!w.click_widget("qv-preset-manager-kind") || !w.click_widget("qv-choice.preset-kind.2")) return false;
    // Waits for the field and for the Load button's absence together, as the screenshot below must
    // not catch the brushes list still drawn.
    patterns_seen = w.inspect_until([](const json& j) {
      return manager_fields(j).value("kind", "") == "patterns" && !j["widgets"].contains("qv-preset-manager-load");
    });
    patterns_seen = w.screenshot("patterns.png");

    // Back to brushes first, because the patterns list has no Load button to click.
    if (!w.click_widget("qv-preset-manager-kind") || !w.click_widget("qv-choice.preset-kind.0")) return false;
    if (!w.click_widget("qv-preset-manager-load")) return false;
    browser = w.inspect_until([](const json& j) { return j["widgets"].contains("qv-window.fileBrowser"); });
    if (!w.click_widget("qv-file-browser-name")) return false;
    (void)call(c, "ui.type", {{"text", abr.string()}});
    // The typed characters reach the field over the next frames.
    for (int i = 0; i < 10; ++i) (void)test::settled(c);
    if (!w.click_widget("qv-file-browser-confirm")) return false;
    // Polls until the list grows, sleeping 50 ms a round, so it gives up after at least 30 s and
    // leaves the short list for the size check to report.
    for (int i = 0; i < 600; ++i) {
      loaded_names = names_of(c, "brushes");
      if (loaded_names.size() > brush_names.size()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    after_load = w.inspect_until([](const json& j) { return !j["widgets"].contains("qv-window.fileBrowser"); });
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;

  ASSERT_EQ(opened["ok"], true) << opened;
  ASSERT_TRUE(brush_names.is_array() && !brush_names.empty()) << brush_names;
  ASSERT_TRUE(brushes_seen["widgets"].contains("qv-preset-manager-row.0")) << brushes_seen["widgets"];
  EXPECT_TRUE(brushes_seen["widgets"].contains("qv-preset-manager-load"));
  EXPECT_EQ(manager_fields(brushes_seen)["kind"], "brushes");

  EXPECT_EQ(manager_fields(patterns_seen)["kind"], "patterns");
  EXPECT_FALSE(patterns_seen["widgets"].contains("qv-preset-manager-load")) << "only brushes load";
  // Holds with or without patterns: with none, row 0 is absent and the empty notice present; with
  // one or more, the other way round.
  EXPECT_EQ(patterns_seen["widgets"].contains("qv-preset-manager-row.0"), !pattern_names.empty());
  EXPECT_EQ(patterns_seen["widgets"].contains("qv-preset-manager-empty"), pattern_names.empty());
  const json& list = brushes_seen["widgets"]["qv-preset-manager-row.0"];
  // Both pictures are compared inside the rectangle row 0 had in the brushes snapshot, so a change
  // elsewhere in the dialog does not count.
  EXPECT_TRUE(test::pixels_differ(test::read_screenshot(dir, "brushes.png"), test::read_screenshot(dir, "patterns.png"), list,
                            brushes_seen["window"]["pixelsPerPoint"].get<double>()))
      << "the list shows other names";

  EXPECT_TRUE(browser["widgets"].contains("qv-window.fileBrowser")) << "Load… shows the Open dialog";
  // The polling stops at the first growth, so both brushes have to join at once: 10 names must
  // become 12, and a reading of 11 fails.
  ASSERT_EQ(loaded_names.size(), brush_names.size() + 2) << loaded_names;
  EXPECT_FALSE(after_load["widgets"].contains("qv-window.fileBrowser"));
  EXPECT_EQ(manager_fields(after_load)["__prefsui"], "presets") << "the Preset Manager stays open";
}

}  // namespace
}  // namespace qv::app::window_preset_manager_test
