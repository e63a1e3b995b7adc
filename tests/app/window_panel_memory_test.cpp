// What the window remembers and shows about the user's own things, in the real window on SDL's offscreen
// driver: a saved workspace is a row of Window › Workspace that brings it back, and Delete Workspace…
// lets it go; the Layers panel's kind filter belongs to its document; the colour popup of the type options
// reads hue in degrees and saturation and brightness in per cent; and a type layer made with a click is named
// by what is typed.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "support/control_window.hpp"
#include "support/image_files.hpp"

namespace qv::app::window_panel_memory_test {
namespace {

using nlohmann::json;
using test::call;

json menu_row(const json& list, const std::string& label, const std::string& under) {
  for (const json& row : list)
    if (row["label"] == label && !row["path"].empty() && row["path"].back() == under) return row;
  return nullptr;
}

TEST(WindowPanelMemory, ASavedWorkspaceIsARowOfTheWorkspaceMenuAndDeleteWorkspaceLetsItGo) {
  test::TempDir dir;
  std::map<std::string, json> seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    seen["saved"] = call(c, "ui.menu.invoke",
                         {{"command", "window.workspace.newWorkspace"}, {"params", {{"name", "Retouch"}}}});
    (void)call(c, "ui.menu.invoke", {{"command", "window.workspace.painting"}});
    seen["list"] = call(c, "ui.menu.list")["result"];
    const json row = menu_row(seen["list"], "Retouch", "Workspace");
    if (!s.expect(row.is_object(), "no Retouch row under Window › Workspace")) return false;
    seen["chosen"] = call(c, "ui.menu.invoke", {{"command", row["id"]}});
    seen["back"] = s.inspect_until([](const json& j) { return j["workspace"] == "Retouch"; });
    seen["listBack"] = call(c, "ui.menu.list")["result"];
    (void)call(c, "ui.menu.invoke", {{"command", "window.workspace.essentials"}});
    // Delete Workspace… opens its window on the saved one, whose Delete lets it go.
    seen["delete"] = call(c, "ui.menu.invoke", {{"command", "window.workspace.deleteWorkspace"}});
    if (s.click_widget("optionWindow.ok"))
      seen["after"] = s.inspect_until([&](const json&) {
        return !menu_row(call(c, "ui.menu.list")["result"], "Retouch", "Workspace").is_object();
      });
    seen["listAfter"] = call(c, "ui.menu.list")["result"];
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  EXPECT_EQ(seen["saved"]["ok"], true) << seen["saved"];
  const json listed = menu_row(seen["list"], "Retouch", "Workspace");
  ASSERT_TRUE(listed.is_object());
  EXPECT_EQ(listed["enabled"], true);
  EXPECT_EQ(listed["checked"], false);  // Painting is the current one
  EXPECT_EQ(menu_row(seen["list"], "Delete Workspace…", "Workspace")["enabled"], true);
  EXPECT_EQ(seen["chosen"]["ok"], true) << seen["chosen"];
  EXPECT_EQ(seen["back"]["workspace"], "Retouch");
  EXPECT_EQ(menu_row(seen["listBack"], "Retouch", "Workspace")["checked"], true);
  EXPECT_EQ(seen["delete"]["ok"], true) << seen["delete"];
  EXPECT_FALSE(menu_row(seen["listAfter"], "Retouch", "Workspace").is_object());
  EXPECT_EQ(menu_row(seen["listAfter"], "Delete Workspace…", "Workspace")["enabled"], false);
}

TEST(WindowPanelMemory, TheKindFilterBelongsToItsDocument) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.path / "files" / "shoot");
  test::write_picture((dir.path / "files" / "shoot" / "first.qvdoc").string(), 120, 80,
                      {0.9f, 0.4f, 0.1f, 1});
  std::map<std::string, json> seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    (void)call(c, "app.open", {{"path", "shoot/first.qvdoc"}});
    (void)s.inspect_until([](const json& j) { return j["layerRows"].size() == 1; }, std::chrono::seconds(20));
    // Only type layers: the pixel layer leaves the list.
    if (s.click_widget("qv-layers-kind.type"))
      seen["filtered"] = s.inspect_until([](const json& j) { return j["layerRows"].empty(); });
    // A new document shows all its layers; back on the first, its filter is on again.
    (void)test::execute_command(c, "file.new", {{"width", 64}, {"height", 64}});
    seen["second"] = s.inspect_until([](const json& j) { return j["layerRows"].size() == 1; });
    (void)call(c, "ui.menu.invoke", {{"command", "document.activate"}, {"params", {{"document", 0}}}});
    seen["firstAgain"] = s.inspect_until([](const json& j) { return j["layerRows"].empty(); });
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  EXPECT_TRUE(seen["filtered"]["layerRows"].empty()) << seen["filtered"]["layerRows"];
  EXPECT_EQ(seen["second"]["layerRows"].size(), 1u) << "the new document's list came up filtered";
  EXPECT_TRUE(seen["firstAgain"]["layerRows"].empty()) << "the first document's filter was lost";
}

TEST(WindowPanelMemory, TheTypeColourPopupReadsDegreesAndPercentsAndTypedTextNamesTheLayer) {
  test::TempDir dir;
  std::map<std::string, json> seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    (void)test::execute_command(c, "file.new", {{"width", 400}, {"height", 300}});
    // A click with the Type tool makes a layer, typed over its placeholder, then Enter on the keypad
    // commits it.
    s.expect(call(c, "ui.set", {{"tool", "Type"}})["ok"] == true, "Type tool");
    const std::optional<test::WindowSession::CanvasPoints> points = s.canvas_points();
    if (!points) return false;
    const auto at = points->at(100, 150);
    (void)call(c, "ui.click", {{"x", at[0]}, {"y", at[1]}});
    (void)s.inspect_until([](const json& j) { return j["layerRows"].size() == 2; });
    (void)call(c, "ui.type", {{"text", "Harbour"}});
    seen["typed"] = s.inspect_until_frames(
        [](const json& j) { return !j["layerRows"].empty() && j["layerRows"][0]["name"] == "Harbour"; }, 200);
    (void)call(c, "ui.key", {{"key", "Escape"}});
    // The text colour 207° 70 % 80 % (#3d8ccc), then its popup from the options bar's swatch.
    (void)test::execute_command(c, "type.setStyle", {{"color", "#3d8ccc"}});
    (void)call(c, "ui.texts", {{"record", true}});
    (void)s.click_widget("qv-text-color-swatch");
    seen["popup"] = s.inspect_until([](const json& j) { return j["widgets"].contains("qv-colour-field.h"); });
    (void)test::settled(c);
    seen["texts"] = call(c, "ui.texts")["result"]["texts"];
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_FALSE(seen["typed"]["layerRows"].empty());
  EXPECT_EQ(seen["typed"]["layerRows"][0]["name"], "Harbour") << seen["typed"]["layerRows"];
  const json& w = seen["popup"]["widgets"];
  ASSERT_TRUE(w.contains("qv-colour-field.h")) << w;
  // The popup's rows read the colour as the Color Picker does: 207°, 70 %, 80 %, and 61 for red; never
  // the hue on a scale of 255 (147).
  std::set<std::string> texts;
  for (const json& t : seen["texts"]) texts.insert(t.get<std::string>());
  for (const char* shown : {"207", "70", "80", "61", "\u00b0"})
    EXPECT_TRUE(texts.contains(shown)) << shown << " " << seen["texts"];
  for (const std::string& t : texts) EXPECT_EQ(t.find("147"), std::string::npos) << t;
}

}  // namespace
}  // namespace qv::app::window_panel_memory_test
