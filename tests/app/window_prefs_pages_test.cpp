// Every setting of every Preferences page, changed in the window's dialog and confirmed, is written to
// preferences.json and is what the dialog shows after a restart.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "automation/reply_paths.hpp"
#include "prefs/pref_rules.hpp"
#include "prefs/preferences.hpp"
#include "support/control_window.hpp"

namespace qv::app::window_prefs_pages_test {
namespace {

using nlohmann::json;
using test::call;

// A value for the setting that differs from `v` and that the setting's rules take.
json changed_value(const std::string& full, const json& v) {
  if (v.is_boolean()) return !v.get<bool>();
  if (const auto words = prefs::pref_choices(full); !words.empty()) {
    for (std::string_view w : words)
      if (w != v.get<std::string>()) return std::string(w);
  }
  if (full == "interface.language") return "ja";
  if (prefs::is_color_pref(full)) return v == "#123456" ? "#654321" : "#123456";
  if (v.is_number()) {
    const auto range = prefs::pref_range(full).value_or(std::pair{0.0, 1000.0});
    const double next = v.get<double>() > range.first ? range.first : range.first + 1;
    if (v.is_number_float()) return next + (next + 0.5 <= range.second ? 0.5 : 0.0);
    return static_cast<int64_t>(next);
  }
  if (full == "scratchDisks.disks")
    return json::array(
        {{{"path", "(system temp)"}, {"enabled", false}}, {{"path", "/tmp"}, {"enabled", true}}});
  if (v.is_array()) return json::array({"/tmp/a.psd"});
  if (v.is_string()) return v.get<std::string>() + "x";
  return v;
}

std::optional<json> read_json(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  try {
    return json::parse(ss.str());
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

TEST(WindowPrefsPages, EverySettingIsSavedAndReadBackAfterARestart) {
  test::TempDir dir;
  std::vector<std::string> faults;
  json edited, shown_after;
  // Opens the Preferences dialog and answers its id and working copy once its OK button is drawn.
  const auto open = [](test::WindowSession& w) -> std::pair<json, json> {
    const json opened = call(w.c, "ui.dialog.open", {{"kind", "preferences"}, {"section", "general"}});
    const json d = w.open_dialog();
    if (!w.expect(opened["ok"] == true && d.is_object(), "no Preferences dialog " + opened.dump())) return {};
    return {d["id"], d["fields"]["values"]};
  };
  WindowAppResult first = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession w{c, {}};
    auto [id, values] = open(w);
    if (values.is_object()) {
      edited = values;
      for (auto& [section, settings] : edited.items())
        for (auto& [key, v] : settings.items()) {
          const std::string full = section + "." + key;
          // The control port may not move the folder plug-ins load from (its policy refuses the change);
          // the page's own field edits it like any other text.
          if (full.compare("plugIns.additionalPluginsFolder") != 0) v = changed_value(full, v);
          // Under the control port the history log is written beneath the write root only.
          if (full.compare("historyLog.filePath") == 0) v = (dir.path / "files" / "history.log").string();
        }
      (void)call(c, "ui.dialog.set", {{"dialog", id}, {"field", "values"}, {"value", edited}});
      w.click_widget("dialog." + id.dump() + ".ok");
      const json after = w.inspect_until([](const json& j) { return j["dialogs"].empty(); });
      w.expect(after["dialogs"].empty(), "OK kept the dialog: " + after["status"].dump());
    }
    faults = w.faults;
    return false;
  });
  ASSERT_EQ(first.status, 0) << first.error;
  ASSERT_EQ(faults, std::vector<std::string>{});
  ASSERT_TRUE(edited.is_object());

  const std::optional<json> file = read_json(dir.path / "config" / "preferences.json");
  ASSERT_TRUE(file);
  size_t settings = 0;
  for (const auto& [section, values] : edited.items())
    for (const auto& [key, v] : values.items()) {
      EXPECT_EQ((*file)[section][key], v) << section << "." << key;
      ++settings;
    }
  EXPECT_GT(settings, 100u);

  WindowAppResult second = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession w{c, {}};
    shown_after = open(w).second;
    faults = w.faults;
    return false;
  });
  ASSERT_EQ(second.status, 0) << second.error;
  ASSERT_EQ(faults, std::vector<std::string>{});
  // The page shows what was saved as the port's replies show a value: a file beneath the roots named as
  // the client names it, one outside them withheld.
  json shown = {{"ok", true}, {"result", edited}};
  automation::client_reply(
      shown, automation::client_reply_roots(
                 automation::configure_automation_workspace(dir.path / "files", dir.path / "files").value()));
  for (const auto& [section, values] : edited.items())
    for (const auto& [key, v] : values.items())
      EXPECT_EQ(shown_after[section][key], shown["result"][section][key]) << section << "." << key;
}

}  // namespace
}  // namespace qv::app::window_prefs_pages_test
