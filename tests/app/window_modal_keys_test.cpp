// Shortcuts under a modal dialog in the window on SDL's offscreen driver: under Levels, Select All and
// New Layer change nothing (the dialog's OK still applies to the layer it was opened on) while Zoom In
// zooms; closed, it leaves no widget rectangles behind; the Keyboard Shortcuts editor opens once, whether
// asked again by its shortcut or its menu row.
#include <gtest/gtest.h>

#include "support/control_window.hpp"

namespace qv::app::window_modal_keys_test {
namespace {

using nlohmann::json;
using test::call;

TEST(WindowModalKeys, UnderAModalDialogOnlyTheZoomShortcutsReachTheDocument) {
  test::TempDir dir;
  json before, after, zoomed, closed, levels_fields, shortcuts_once, shortcuts_again, menu_again;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    if (!s.expect(test::execute_command(c, "file.new", {{"width", 200}, {"height", 150}})["ok"] == true,
                  "file.new"))
      return false;
    (void)test::settled(c);
    const json levels = call(c, "ui.menu.invoke", {{"command", "image.adjustments.levels"}});
    if (!s.expect(levels["result"]["dialog"].is_number_unsigned(), "levels: " + levels.dump())) return false;
    if (s.open_dialog().is_null()) return false;
    before = s.inspect();
    s.expect(call(c, "ui.key", {{"key", "a"}, {"modifiers", {{"ctrl", true}}}})["ok"] == true, "Ctrl+A");
    s.expect(
        call(c, "ui.key", {{"key", "n"}, {"modifiers", {{"ctrl", true}, {"shift", true}}}})["ok"] == true,
        "Ctrl+Shift+N");
    after = test::settled(c);
    const double zoom = before["views"][0]["zoom"].get<double>();
    s.expect(call(c, "ui.key", {{"key", "Equals"}, {"modifiers", {{"ctrl", true}}}})["ok"] == true, "Ctrl+=");
    zoomed = s.inspect_until([&](const json& j) { return j["views"][0]["zoom"].get<double>() > zoom; });
    (void)call(c, "ui.dialog.cancel", {{"dialog", levels["result"]["dialog"]}});
    closed = test::settled(c);
    closed["levelsId"] = levels["result"]["dialog"];

    // The editor's own shortcut under it, then its menu row: still the one editor.
    const json opened = call(c, "ui.menu.invoke", {{"command", "edit.keyboardShortcuts"}});
    if (!s.expect(opened["result"]["dialog"].is_number_unsigned(), "shortcuts: " + opened.dump()))
      return false;
    shortcuts_once = s.inspect_until([](const json& j) { return j["dialogs"].size() == 1; });
    (void)call(c, "ui.key", {{"key", "k"}, {"modifiers", {{"ctrl", true}, {"alt", true}, {"shift", true}}}});
    shortcuts_again = test::settled(c);
    menu_again = call(c, "ui.menu.invoke", {{"command", "edit.menus"}});
    menu_again["after"] = test::settled(c);
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  EXPECT_EQ(after["document"]["history"], before["document"]["history"]) << "no step under the dialog";
  EXPECT_EQ(after["document"]["layers"].size(), before["document"]["layers"].size());
  EXPECT_EQ(after["document"]["hasSelection"], false);
  EXPECT_EQ(after["dialogs"].size(), 1u) << after["dialogs"];
  EXPECT_GT(zoomed["views"][0]["zoom"].get<double>(), before["views"][0]["zoom"].get<double>())
      << "Ctrl+= zooms";
  EXPECT_EQ(zoomed["dialogs"].size(), 1u) << "the dialog stays open";

  // Closed over the port, the dialog leaves no rectangle a client could press.
  EXPECT_TRUE(closed["dialogs"].empty()) << closed["dialogs"];
  const std::string gone = "dialog." + closed["levelsId"].dump();
  for (const auto& [id, rect] : closed["widgets"].items())
    EXPECT_FALSE(id == gone || id.starts_with(gone + ".")) << id << " outlived its dialog";
  ASSERT_EQ(shortcuts_once["dialogs"].size(), 1u);
  EXPECT_EQ(shortcuts_again["dialogs"].size(), 1u) << shortcuts_again["dialogs"];
  const json& again = menu_again["after"]["dialogs"];
  ASSERT_EQ(again.size(), 1u) << again;
  EXPECT_EQ(menu_again["result"]["dialog"], shortcuts_once["dialogs"][0]["id"]) << "the open editor answers";
  EXPECT_EQ(again[0]["fields"]["tab"], 1) << "on the tab asked for";
}

}  // namespace
}  // namespace qv::app::window_modal_keys_test
