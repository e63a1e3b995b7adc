// Saved workspaces in the window on SDL's offscreen driver: one saved with its shortcuts is applied
// again from the workspace box and by "window.workspace.select", bringing back its panels and its
// shortcuts (a key it binds then works); the lock takes {"on"} and answers {"locked"}; Modifier Keys
// takes its latches.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/control_window.hpp"

namespace qv::app::window_workspace_test {
namespace {

using nlohmann::json;
using test::call;

// The callback drives the window and stores replies and snapshots in `seen`. The comparisons come
// after the run, so one mismatch does not cut the walk short.
TEST(WindowWorkspace, ASavedWorkspaceIsAppliedAgainWithItsShortcuts) {
  test::TempDir dir;
  std::map<std::string, json> seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    // Each way out of the callback goes through here, because the session is local to it and its
    // faults would be lost with it.
    const auto done = [&] {
      faults = std::move(s.faults);
      return false;
    };
    const auto menu = [&](const std::string& command, json params = json::object()) {
      return call(c, "ui.menu.invoke", {{"command", command}, {"params", std::move(params)}});
    };
    const auto shortcuts = [&](json value) {
      s.expect(test::execute_command(c, "prefs.set",
                                     {{"path", "shortcuts"}, {"value", std::move(value)}})["ok"] == true,
               "prefs.set shortcuts");
    };
    // F9 opens New Document, the History panel hidden: saved as "Mine" with the shortcuts.
    (void)test::settled(c);
    // Bound before the save, so that F9 is among the shortcuts "Mine" keeps.
    shortcuts({{"file.new", "F9"}});
    s.expect(menu("window.toggle.history")["ok"] == true, "hide History");
    // Taken with History hidden. Its panels are what both later returns to "Mine" are compared
    // with.
    seen["beforeSave"] = s.inspect();
    seen["saved"] = menu("window.workspace.newWorkspace", {{"name", "Mine"}, {"keyboardShortcuts", true}});
    // Another workspace, and the shortcut gone.
    s.expect(menu("window.workspace.essentials")["ok"] == true, "Essentials");
    // With the binding cleared, an F9 that opens a dialog later shows that applying "Mine" brought
    // it back. Left bound, the key would prove nothing.
    shortcuts(json::object());
    seen["elsewhere"] = s.inspect();
    // The box lists "Mine" after the six built-in ones; picking it applies it again.
    if (!s.click_widget("qv-workspace")) return done();
    // The entries count from zero: the six built-in ones take 0 to 5, so "Mine" is 6.
    if (!s.click_widget("qv-choice.workspace.6")) return done();
    // The key sent next needs the restored shortcuts, so the workspace's name is waited for first.
    seen["boxed"] = s.inspect_until([](const json& j) { return j["workspace"] == "Mine"; });
    s.expect(call(c, "ui.key", {{"key", "F9"}})["ok"] == true, "F9");
    seen["f9"] = s.inspect_until([](const json& j) { return !j["dialogs"].empty(); });
    // A dialog left open here would satisfy the second F9 check without the key doing anything.
    for (const json& d : seen["f9"]["dialogs"]) (void)call(c, "ui.dialog.cancel", {{"dialog", d["id"]}});
    (void)s.inspect_until([](const json& j) { return j["dialogs"].empty(); });

    // The same by command.
    s.expect(menu("window.workspace.select", {{"name", "Essentials"}})["ok"] == true, "select Essentials");
    // Picking "Mine" in the box restored F9, so it is cleared again before the command is tried.
    shortcuts(json::object());
    seen["select"] = menu("window.workspace.select", {{"name", "Mine"}});
    // Read without waiting, unlike after the box's click: the workspace must already be applied
    // when the command answers.
    seen["selected"] = s.inspect();
    s.expect(call(c, "ui.key", {{"key", "F9"}})["ok"] == true, "F9 again");
    seen["f9again"] = s.inspect_until([](const json& j) { return !j["dialogs"].empty(); });
    for (const json& d : seen["f9again"]["dialogs"]) (void)call(c, "ui.dialog.cancel", {{"dialog", d["id"]}});
    // These two calls are meant to fail, so their replies are kept rather than passed to `expect`.
    seen["unknown"] = menu("window.workspace.select", {{"name", "Nope"}});
    seen["nameless"] = menu("window.workspace.select");

    // The order matters: two calls with "on" show that it sets the lock rather than flipping it,
    // and the bare call then flips it from true to false.
    seen["lockOn"] = menu("window.workspace.lockWorkspace", {{"on", true}});
    seen["lockOnAgain"] = menu("window.workspace.lockWorkspace", {{"on", true}});
    seen["lockToggle"] = menu("window.workspace.lockWorkspace");
    // "yes" is a text, not a boolean, and the answer must show `alt` as false.
    seen["keys"] = menu("window.panel.modifierKeys", {{"show", true}, {"shift", true}, {"alt", "yes"}});
    seen["keysToggle"] = menu("window.panel.modifierKeys");
    return done();
  });
  ASSERT_EQ(r.status, 0) << r.error;
  // After an early exit the later entries of `seen` are null and fail too; the faults, reported
  // first, tell which step broke.
  for (const std::string& f : faults) ADD_FAILURE() << f;
  EXPECT_EQ(seen["saved"]["result"], (json{{"replaced", false}, {"workspace", "Mine"}})) << seen["saved"];
  EXPECT_EQ(seen["elsewhere"]["workspace"], "Essentials");
  EXPECT_EQ(seen["boxed"]["workspace"], "Mine");
  EXPECT_EQ(seen["boxed"]["panels"], seen["beforeSave"]["panels"]);
  ASSERT_FALSE(seen["f9"]["dialogs"].empty()) << "F9 of the workspace's shortcuts did nothing";
  EXPECT_EQ(seen["f9"]["dialogs"][0]["kind"], "NewDocument");
  EXPECT_EQ(seen["select"]["ok"], true) << seen["select"];
  EXPECT_EQ(seen["select"]["result"], (json{{"workspace", "Mine"}}));
  EXPECT_EQ(seen["selected"]["workspace"], "Mine");
  EXPECT_EQ(seen["selected"]["panels"], seen["beforeSave"]["panels"]);
  ASSERT_FALSE(seen["f9again"]["dialogs"].empty()) << "F9 after select did nothing";
  EXPECT_EQ(seen["unknown"]["ok"], false);
  // `dump` escapes the quotes inside the message, so the text searched for holds a backslash
  // before each.
  EXPECT_NE(seen["unknown"].dump().find("no workspace \\\"Nope\\\""), std::string::npos) << seen["unknown"];
  EXPECT_NE(seen["nameless"].dump().find("pass `name`"), std::string::npos) << seen["nameless"];
  EXPECT_EQ(seen["lockOn"]["result"], (json{{"locked", true}})) << seen["lockOn"];
  EXPECT_EQ(seen["lockOnAgain"]["result"], (json{{"locked", true}}));
  EXPECT_EQ(seen["lockToggle"]["result"], (json{{"locked", false}}));
  EXPECT_EQ(seen["keys"]["result"],
            (json{{"open", true}, {"visible", true}, {"shift", true}, {"command", false}, {"alt", false}}))
      << seen["keys"];
  EXPECT_EQ(seen["keysToggle"]["result"]["visible"], false);
  EXPECT_EQ(seen["keysToggle"]["result"]["shift"], true);  // the latch stays
}

}  // namespace
}  // namespace qv::app::window_workspace_test
