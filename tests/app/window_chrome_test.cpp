// The window's chrome through the control port on SDL's offscreen driver: the interface scale from the
// preferences, the status bar's readouts, workspaces saved by command, and the history log's lines in
// the file the preferences name (only inside the write root).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/control_window.hpp"

namespace qv::app::window_chrome_test {
namespace {

using nlohmann::json;
using test::call;
namespace fs = std::filesystem;

json execute(test::ControlClient& c, const std::string& command, json params = json::object()) {
  return call(c, "engine.execute", {{"command", command}, {"params", std::move(params)}});
}

TEST(WindowChrome, ScaleStatusBarWorkspacesAndHistoryLog) {
  test::TempDir dir;
  json before, scaled, studio, workspace, painting, outside, inside, saved, extras;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    before = test::settled(c);
    // Scale 200: every point is two of the display's pixels.
    s.expect(execute(c, "prefs.set", {{"path", "interface.uiScale"}, {"value", "200"}})["ok"] == true,
             "uiScale");
    scaled = s.inspect_until([](const json& j) { return j["window"]["zoom"] == 2.0; });
    s.expect(execute(c, "prefs.set", {{"path", "interface.uiScale"}, {"value", "100"}})["ok"] == true,
             "uiScale back");
    (void)s.inspect_until([](const json& j) { return j["window"]["zoom"] == 1.0; });
    // A 1920 x 1080 document of three layers (a group among them) in the fuller status bar of a
    // studio theme.
    s.expect(execute(c, "file.new", {{"width", 1920}, {"height", 1080}})["ok"] == true, "file.new");
    s.expect(execute(c, "layer.new.layer", json::object())["ok"] == true, "layer");
    s.expect(execute(c, "layer.new.group", json::object())["ok"] == true, "group");
    s.expect(call(c, "ui.menu.invoke", {{"command", "window.theme.studioLight"}})["ok"] == true, "theme");
    studio = s.inspect_until([](const json& j) { return j["statusBar"].size() >= 4; });
    workspace = call(c, "ui.menu.invoke",
                     {{"command", "window.workspace.newWorkspace"}, {"params", {{"name", "  Mine "}}}});
    painting = call(c, "ui.menu.invoke",
                    {{"command", "window.workspace.newWorkspace"}, {"params", {{"name", "Painting"}}}});
    extras = call(c, "ui.menu.invoke",
                  {{"command", "view.show.showExtrasOptions"}, {"params", {{"layerEdges", false}}}});
    // The log may go only beneath the write root.
    outside = execute(c, "prefs.set",
                      {{"path", "historyLog.filePath"}, {"value", (dir.path / "elsewhere.txt").string()}});
    inside = execute(c, "prefs.set",
                     {{"path", "historyLog"},
                      {"value",
                       {{"enabled", true},
                        {"destination", "textFile"},
                        {"detail", "detailed"},
                        {"filePath", (dir.path / "files" / "history.txt").string()}}}});
    s.expect(execute(c, "layer.new.group", json::object())["ok"] == true, "second group");
    (void)test::settled(c);
    (void)test::settled(c);
    s.expect(call(c, "app.save", {{"path", "work.qvdoc"}})["ok"] == true, "save");
    saved =
        s.inspect_until([](const json& j) { return !j["title"].get<std::string>().ends_with("  \u2022"); });
    faults = s.faults;
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_EQ(faults, std::vector<std::string>{});
  EXPECT_EQ(before["window"]["zoom"], 1.0);
  EXPECT_EQ(scaled["window"]["zoom"], 2.0);
  EXPECT_DOUBLE_EQ(scaled["window"]["pixelsPerPoint"].get<double>(),
                   2 * before["window"]["pixelsPerPoint"].get<double>());
  // The window keeps its pixels: in points it is half as large.
  EXPECT_DOUBLE_EQ(scaled["window"]["width"].get<double>() * 2, before["window"]["width"].get<double>());
  ASSERT_GE(studio["statusBar"].size(), 4u) << studio["statusBar"];
  EXPECT_EQ(studio["statusBar"][1], "RGB Color \u00b7 8 bit");
  EXPECT_EQ(studio["statusBar"][2], "1920 \u00d7 1080 px");
  EXPECT_EQ(studio["statusBar"][3], "3 layers");
  // The title marks the unsaved changes until the document is saved.
  EXPECT_TRUE(studio["title"].get<std::string>().ends_with("  \u2022")) << studio["title"];
  EXPECT_FALSE(saved["title"].get<std::string>().ends_with("  \u2022")) << saved["title"];
  EXPECT_FALSE(saved["title"].get<std::string>().empty());
  EXPECT_EQ(workspace["result"], (json{{"replaced", false}, {"workspace", "Mine"}})) << workspace;
  EXPECT_EQ(painting["ok"], false) << painting;
  EXPECT_EQ(extras["ok"], false) << extras;
  EXPECT_NE(extras.dump().find("`layerEdges`"), std::string::npos) << extras;
  EXPECT_EQ(outside["ok"], false) << outside;
  EXPECT_NE(outside.dump().find("write root"), std::string::npos) << outside;
  EXPECT_FALSE(fs::exists(dir.path / "elsewhere.txt"));
  EXPECT_EQ(inside["ok"], true) << inside;
  std::ifstream log(dir.path / "files" / "history.txt");
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_NE(text.str().find("  layer.new.group {}\n"), std::string::npos) << text.str();
}

// A document autosaved and left behind by a run that did not end (its recovery folder kept as the
// crash left it) comes back at the next start as an unsaved document, and the status line says so.
TEST(WindowChrome, RecoveredDocumentsAreCountedInTheStatusLine) {
  test::TempDir dir;
  const fs::path recovery = dir.path / "config" / "Recovery", kept = dir.path / "kept";
  ::setenv("QUORVANE_AUTOSAVE_SECONDS", "1", 1);
  bool written = false;
  WindowAppResult first = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    (void)execute(c, "file.new", {{"width", 64}, {"height", 64}, {"name", "Harbour"}});
    (void)execute(c, "layer.new.layer", json::object());
    for (int i = 0; i < 200 && !written; ++i) {
      (void)test::settled(c);
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(recovery, ec))
        if (e.path().extension() == ".json") written = true;
    }
    if (written) fs::copy(recovery, kept, fs::copy_options::recursive);
    return false;
  });
  ::unsetenv("QUORVANE_AUTOSAVE_SECONDS");
  ASSERT_EQ(first.status, 0) << first.error;
  ASSERT_TRUE(written) << "no autosave was written";
  fs::remove_all(recovery);
  fs::copy(kept, recovery, fs::copy_options::recursive);
  json snap;
  WindowAppResult second = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    snap = test::settled(c);
    return false;
  });
  ASSERT_EQ(second.status, 0) << second.error;
  EXPECT_EQ(snap["status"], "Recovered 1 document") << snap["status"];
  EXPECT_FALSE(snap["statusError"].get<bool>());
  ASSERT_EQ(snap["documentTabs"].size(), 1u) << snap["documentTabs"];
  EXPECT_TRUE(snap["title"].get<std::string>().ends_with("  \u2022")) << snap["title"];
}

// The toolbar's slots, the panel strip, a menu-opened settings window and a theme picked over the port,
// in the window: the lasso slot keeps the tool picked from its flyout, a strip button collapses or
// shows its group, Export/Import Presets shows its boxes, and the theme reaches the preferences.
TEST(WindowChrome, ToolSlotsPanelStripPresetWindowAndThemeWriteBack) {
  test::TempDir dir;
  json flyout, after_pick, after_slot_click, strip_before, strip_after, presets, theme_pref, shot;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    (void)test::settled(c);
    const json slot = s.widget_rect("qv-tool-slot.Lasso");
    if (slot.is_null()) return false;
    const double sx = (slot[0].get<double>() + slot[2].get<double>()) / 2,
                 sy = (slot[1].get<double>() + slot[3].get<double>()) / 2;
    s.expect(call(c, "ui.click", {{"x", sx}, {"y", sy}, {"button", "secondary"}})["ok"] == true,
             "secondary click");
    flyout =
        s.inspect_until([](const json& j) { return j["widgets"].contains("qv-tool-flyout:PolygonLasso"); });
    s.click_widget("qv-tool-flyout:PolygonLasso");
    after_pick = s.inspect_until([](const json& j) { return j["tool"] == "PolygonLasso"; });
    (void)call(c, "ui.set", {{"tool", "Brush"}});
    (void)test::settled(c);
    s.expect(call(c, "ui.click", {{"x", sx}, {"y", sy}})["ok"] == true, "slot click");
    after_slot_click = s.inspect_until([](const json& j) { return j["tool"] == "PolygonLasso"; });

    strip_before = s.inspect();
    s.click_widget("qv-panel-strip.history");
    strip_after = s.inspect_until([&](const json& j) {
      return j["panels"] != strip_before["panels"] || j["dock"] != strip_before["dock"];
    });

    s.expect(call(c, "ui.menu.invoke", {{"command", "edit.presets.exportImportPresets"}})["ok"] == true,
             "presets");
    presets =
        s.inspect_until([](const json& j) { return j["widgets"].contains("qv-presets-io.customShapes"); });
    shot = s.screenshot("presets-io.png");

    s.expect(call(c, "ui.set", {{"theme", "classic"}})["ok"] == true, "theme");
    theme_pref = execute(c, "prefs.get", {{"path", "interface.theme"}});
    faults = s.faults;
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_EQ(faults, std::vector<std::string>{});
  EXPECT_TRUE(flyout["widgets"].contains("qv-tool-flyout:MagneticLasso")) << "the slot's three tools";
  EXPECT_EQ(after_pick["tool"], "PolygonLasso");
  EXPECT_EQ(after_slot_click["tool"], "PolygonLasso") << "the slot remembered the tool picked last";
  // The History button: shown and docked it collapses, hidden it shows expanded.
  const bool was_shown = strip_before["panels"]["history"] == true;
  const auto collapsed = [](const json& j) {
    const json& list = j["dock"]["collapsed"];
    return std::find(list.begin(), list.end(), json("history")) != list.end();
  };
  if (was_shown && !collapsed(strip_before)) {
    EXPECT_TRUE(strip_after["panels"]["history"] == true && collapsed(strip_after)) << strip_after["dock"];
  } else {
    EXPECT_TRUE(strip_after["panels"]["history"] == true && !collapsed(strip_after)) << strip_after["dock"];
  }
  ASSERT_FALSE(presets["dialogs"].empty());
  EXPECT_EQ(presets["dialogs"].back()["fields"]["__prefsui"], "presetsIO");
  EXPECT_TRUE(presets["widgets"].contains("qv-presets-io-action"));
  EXPECT_TRUE(presets["widgets"].contains("qv-presets-io.brushes"));
  EXPECT_TRUE(fs::exists(dir.path / "files" / "presets-io.png") || fs::exists(dir.path / "presets-io.png"));
  EXPECT_NE(theme_pref.dump().find("lassic"), std::string::npos) << theme_pref;
}

// At scale 200 the menu bar takes twice the display's pixels; 5000 typed into the status bar's zoom
// field gives the largest zoom, 32.
TEST(WindowChrome, ScaledMenuBarAndTypedZoom) {
  test::TempDir dir;
  json before, scaled, zoomed;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    before = s.inspect_until([](const json& j) { return !j["menuBar"].empty(); });
    s.expect(execute(c, "prefs.set", {{"path", "interface.uiScale"}, {"value", "200"}})["ok"] == true,
             "uiScale");
    scaled =
        s.inspect_until([](const json& j) { return j["window"]["zoom"] == 2.0 && !j["menuBar"].empty(); });
    s.expect(execute(c, "prefs.set", {{"path", "interface.uiScale"}, {"value", "100"}})["ok"] == true,
             "uiScale back");
    (void)s.inspect_until([](const json& j) { return j["window"]["zoom"] == 1.0; });
    s.expect(execute(c, "file.new", {{"width", 400}, {"height", 300}})["ok"] == true, "file.new");
    // A double click turns the field into text; what is typed replaces the shown percentage.
    if (s.click_widget("qv-status-zoom", 2)) {
      (void)s.inspect();
      s.expect(call(c, "ui.type", {{"text", "5000"}})["ok"] == true, "type");
      s.expect(call(c, "ui.key", {{"key", "Return"}})["ok"] == true, "Return");
      zoomed =
          s.inspect_until([](const json& j) { return !j["views"].empty() && j["views"][0]["zoom"] == 32.0; });
    }
    faults = s.faults;
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_EQ(faults, std::vector<std::string>{});
  const auto bar_pixels = [](const json& j) {
    const json& rc = j["menuBar"][0]["rect"];
    return (rc[3].get<double>() - rc[1].get<double>()) * j["window"]["pixelsPerPoint"].get<double>();
  };
  ASSERT_FALSE(before["menuBar"].empty() || scaled["menuBar"].empty());
  EXPECT_NEAR(bar_pixels(scaled), 2 * bar_pixels(before), 2.0)
      << before["menuBar"][0] << " " << scaled["menuBar"][0];
  ASSERT_FALSE(zoomed["views"].empty()) << zoomed;
  EXPECT_EQ(zoomed["views"][0]["zoom"], 32.0) << zoomed["views"];
}

// The compact status bar of the pro theme, 24 points tall, picks its readout from the menu of its
// square: Document Sizes of a 1000 × 1000 RGB document of one white layer reads 3,000,000 bytes flat and
// 4,000,000 with the layer's alpha.
TEST(WindowChrome, TheProStatusBarReadsOutTheDocumentSizes) {
  test::TempDir dir;
  json dimensions, bar, menu, sizes;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    (void)test::settled(c);
    s.expect(call(c, "ui.set", {{"theme", "pro"}})["ok"] == true, "theme");
    s.expect(execute(c, "file.new", {{"width", 1000}, {"height", 1000}})["ok"] == true, "file.new");
    dimensions = s.inspect_until([](const json& j) { return j["theme"] == "pro" && j["statusBar"].size() >= 2; });
    bar = s.widget_rect("qv-status-bar");
    if (!s.click_widget("qv-status-readout")) return false;
    menu = s.inspect_until([](const json& j) { return j["widgets"].contains("qv-status-readout:sizes"); });
    if (!s.click_widget("qv-status-readout:sizes")) return false;
    sizes = s.inspect_until([](const json& j) {
      return j["statusBar"].size() >= 2 && j["statusBar"][1].get<std::string>().starts_with("Doc: ");
    });
    faults = s.faults;
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_EQ(faults, std::vector<std::string>{});
  ASSERT_GE(dimensions["statusBar"].size(), 2u) << dimensions["statusBar"];
  EXPECT_TRUE(dimensions["statusBar"][1].get<std::string>().starts_with("1000 px x 1000 px (")) << dimensions["statusBar"];
  ASSERT_TRUE(bar.is_array()) << bar;
  EXPECT_DOUBLE_EQ(bar[3].get<double>() - bar[1].get<double>(), 24.0) << bar;
  EXPECT_TRUE(menu["widgets"].contains("qv-status-readout:scratch")) << "the menu lists every readout";
  ASSERT_GE(sizes["statusBar"].size(), 2u) << sizes["statusBar"];
  EXPECT_EQ(sizes["statusBar"][1], "Doc: 2.9M/3.8M");
}

}  // namespace
}  // namespace qv::app::window_chrome_test
