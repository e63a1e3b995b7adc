// What the window lists of its widgets once a dialog has closed, in the real window on SDL's offscreen
// driver: the Color Picker (cancelled by Escape, confirmed by OK) and the Keyboard Shortcuts editor leave
// none of their widgets behind, and the widgets still drawn (the swatches, the tabs, the status line)
// stay listed.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/control_window.hpp"

namespace qv::app::window_closed_widgets_test {
namespace {

using nlohmann::json;
using test::call;

std::set<std::string> widget_names(const json& snapshot) {
  std::set<std::string> out;
  for (const auto& [id, rect] : snapshot["widgets"].items()) out.insert(id);
  return out;
}

struct Case {
  std::string name;
  std::function<bool(test::ControlClient&, test::WindowSession&)> open;
  std::string own_prefix;  // the prefix of the widgets only this window draws
  std::function<void(test::ControlClient&, test::WindowSession&, const json& dialog)> close;
};

struct Seen {
  std::set<std::string> before, open, after;
  size_t dialogs_after = 1;
};

TEST(WindowClosedWidgets, AClosedDialogLeavesNoneOfItsWidgetsAndTheRestStay) {
  const auto escape = [](test::ControlClient& c, test::WindowSession&, const json&) {
    (void)call(c, "ui.key", {{"key", "Escape"}});
  };
  const auto ok = [](test::ControlClient&, test::WindowSession& s, const json& dialog) {
    (void)s.click_widget("dialog." + dialog["id"].dump() + ".ok");
  };
  const auto swatch = [](test::ControlClient&, test::WindowSession& s) { return s.click_widget("swatch.foreground"); };
  const auto shortcuts = [](test::ControlClient& c, test::WindowSession&) {
    return call(c, "ui.menu.invoke", {{"command", "edit.keyboardShortcuts"}})["result"]["dialog"].is_number_unsigned();
  };
  const std::vector<Case> cases = {
      {"picker, Escape", swatch, "picker.", escape},
      {"picker, OK", swatch, "picker.", ok},
      {"shortcuts, Escape", shortcuts, "shortcuts.", escape},
      {"shortcuts, OK", shortcuts, "shortcuts.", ok},
  };
  test::TempDir dir;
  std::vector<Seen> seen(cases.size());
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    if (!s.expect(test::execute_command(c, "file.new", {{"width", 64}, {"height", 48}})["ok"] == true, "file.new"))
      return false;
    for (size_t i = 0; i < cases.size(); ++i) {
      const Case& k = cases[i];
      seen[i].before = widget_names(test::settled(c));
      if (!s.expect(k.open(c, s), k.name + ": did not open")) continue;
      const json dialog = s.open_dialog();
      if (dialog.is_null()) continue;
      const std::string prefix = k.own_prefix;
      seen[i].open = widget_names(s.inspect_until([&](const json& j) {
        for (const auto& [id, rect] : j["widgets"].items())
          if (id.starts_with(prefix)) return true;
        return false;
      }));
      k.close(c, s, dialog);
      (void)s.inspect_until([](const json& j) { return j["dialogs"].empty(); });
      const json after = test::settled(c);
      seen[i].after = widget_names(after);
      seen[i].dialogs_after = after["dialogs"].size();
    }
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& k = cases[i];
    const Seen& v = seen[i];
    SCOPED_TRACE(k.name);
    EXPECT_EQ(v.dialogs_after, 0u) << "the dialog closed";
    bool drew_own = false;
    for (const std::string& id : v.open) drew_own = drew_own || id.starts_with(k.own_prefix);
    EXPECT_TRUE(drew_own) << "the open dialog listed its widgets";
    for (const std::string& id : v.after) {
      EXPECT_TRUE(!id.starts_with(k.own_prefix) && !id.starts_with("dialog.")) << id << " outlived its window";
    }
    for (const std::string& id : v.open) {
      EXPECT_TRUE(v.before.contains(id) || !v.after.contains(id)) << id << " came with the dialog and stayed";
    }
    // What the window still draws is still listed, the swatch that opened the picker among them.
    EXPECT_TRUE(v.after.contains("swatch.foreground"));
    for (const std::string& id : v.before) {
      EXPECT_TRUE(v.after.contains(id)) << id << " was lost";
    }
  }
}

}  // namespace
}  // namespace qv::app::window_closed_widgets_test
