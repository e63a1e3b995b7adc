// The Preferences window and the other settings dialogs without a display: opening from the menu
// rows, the declared order of the settings, the changed test, Apply and OK through "prefs.set", and
// the submissions of the smaller members.
#include <gtest/gtest.h>

#include "commands/catalogue.hpp"
#include "engine/engine.hpp"
#include "prefs/preferences.hpp"
#include "ui/dialogs/preferences/preferences.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/shell/control_methods.hpp"
#include "ui/shell/router.hpp"

namespace qv::ui::settings_dialogs_test {
namespace {

using nlohmann::json;

// Drives the Preferences window and its sibling settings dialogs through their state alone, with
// no frame drawn. Tests that need an editor build a fresh one over the full command catalogue,
// open a dialog by a menu row or an open function, and use the id they get back to reach its JSON
// field map. Edits are written straight into that map and then applied or submitted. The outcome
// is read from the engine's preferences, its revision counter and command log, or from the fake
// platform services passed in here.
std::unique_ptr<AppState> editor(PlatformServices services = {}) {
  auto s = new_app_state(engine::new_engine(commands::full_catalogue()), std::move(services));
  s->background_jobs = false;
  return s;
}

// Looks the dialog up afresh by id and returns a reference into s.dialogs, good only while that
// dialog stays in the list. At least one dialog must be open, because a miss falls back to the
// first.
OpenDialog& dialog(AppState& s, uint64_t id) {
  for (OpenDialog& d : s.dialogs)
    if (d.id == id) return d;
  // ADD_FAILURE records the miss without returning; the ASSERT macros return void and cannot be
  // used in a function with a result.
  ADD_FAILURE() << "no dialog " << id;
  return s.dialogs.front();
}

TEST(PreferencesDialog, MenuRowsOpenTheirPageAndUnknownKeysOpenGeneral) {
  auto s = editor();
  struct Case {
    std::string_view id;
    std::string_view section;
  };
  // Page keys match by exact case, so "Performance" falls back to general although "performance"
  // is a page. An empty suffix and a key that names no page do the same.
  for (const Case& c : {Case{"edit.preferences.transparencyAndGamut", "transparencyAndGamut"},
                        Case{"edit.preferences.Performance", "general"}, Case{"edit.preferences.shortcuts", "general"},
                        Case{"edit.preferences.", "general"}, Case{"edit.preferences.integrations", "integrations"}}) {
    // Each pass leaves its window open, so the dialog is found by the id in the answer and not by
    // its position.
    auto r = run_menu_command(*s, c.id, json::object());
    ASSERT_TRUE(r) << c.id << ": " << r.error();
    const OpenDialog& d = dialog(*s, (*r)["dialog"].get<uint64_t>());
    EXPECT_EQ(d.kind, DialogKind::Command);
    EXPECT_EQ(d.fields["__prefsui"], "prefs");
    EXPECT_EQ(d.fields["__label"], "Preferences");
    EXPECT_EQ(d.fields["section"], c.section) << c.id;
    // The working copy holds all sections whichever page opens, so this count moves when a section
    // is added or removed.
    EXPECT_EQ(d.fields["values"].size(), 18u);
    EXPECT_TRUE(d.fields["__gpuInfo"].is_array());
    EXPECT_FALSE(prefs_dialog_changed(*s, d.fields));
  }
  // With parameters the row is the engine's page command, not the window.
  const size_t open = s->dialogs.size();
  EXPECT_TRUE(run_menu_command(*s, "edit.preferences.general", {{"x", 1}}));
  EXPECT_EQ(s->dialogs.size(), open);
}

// nlohmann's json sorts object keys by name, so the declared order has to travel beside the
// values, in "__order".
TEST(PreferencesDialog, SettingsKeepTheRecordsDeclarationOrder) {
  auto s = editor();
  const OpenDialog& d = dialog(*s, open_preferences_dialog(*s, "performance"));
  const json& order = d.fields["__order"]["performance"];
  ASSERT_TRUE(order.is_array());
  std::vector<std::string> keys = order.get<std::vector<std::string>>();
  // Position of a key in the list, or keys.size() when it is absent.
  const auto at = [&](std::string_view k) { return std::find(keys.begin(), keys.end(), k) - keys.begin(); };
  // Equal counts show that ordering neither drops nor doubles a setting.
  EXPECT_EQ(keys.size(), d.fields["values"]["performance"].size());
  // By name these three would run the other way: cacheLevels, historyStates, memoryUsageMb.
  EXPECT_LT(at("memoryUsageMb"), at("historyStates"));
  EXPECT_LT(at("historyStates"), at("cacheLevels"));
  EXPECT_LT(at("cacheTileSize"), at("useGpu"));

  // Keys after a nested object's closing brace are not in the section's slice: they come last, by name.
  const json values = {{"a", {{"x", 1}, {"n", {{"q", 1}}}, {"c", 2}, {"b", 3}}}, {"missing", {{"k", 1}}}};
  // The slice for "a" stops at the brace that closes "n", so it yields x and n; c and b follow it
  // and are appended as b, c. "missing" is not in the text and gets no entry.
  const json got = section_order(values, R"({"a":{"x":1,"n":{"q":1},"c":2,"b":3}})");
  EXPECT_EQ(got, (json{{"a", {"x", "n", "b", "c"}}}));
  EXPECT_EQ(section_order(values, ""), json::object());
}

TEST(PreferencesDialog, SectionsWithoutWorkingSettings) {
  // Only the settings this platform cannot have are unavailable; a section of nothing else has no page.
  const json values = {
      {"general", {{"colorPicker", "builtin"}}},
      {"enhancedControls", {{"zoomWithTrackpadPinch", true}, {"rotateViewWithTrackpad", false}}},
      {"scratchDisks", {{"disks", json::array()}}},
      {"tools", {{"showTooltips", true}, {"enableFlickPanning", false}}},
      {"cursors", json::object()},
      {"type", 3}};
  EXPECT_FALSE(section_has_available_settings(values, "general"));
  EXPECT_FALSE(section_has_available_settings(values, "enhancedControls"));
  // The empty disk list still counts: a setting is judged by its key, not by whether its value
  // holds anything.
  EXPECT_TRUE(section_has_available_settings(values, "scratchDisks"));
  EXPECT_TRUE(section_has_available_settings(values, "tools"));
  // An empty section, one that is not an object and one that is absent all answer false without an
  // error.
  EXPECT_FALSE(section_has_available_settings(values, "cursors"));
  EXPECT_FALSE(section_has_available_settings(values, "type"));
  EXPECT_FALSE(section_has_available_settings(values, "export"));
  json more = values;
  more["general"]["beepWhenDone"] = true;
  EXPECT_TRUE(section_has_available_settings(more, "general"));
}

TEST(PreferencesDialog, ApplyPutsEditsInForceAndKeepsTheWindowOpen) {
  auto s = editor();
  const uint64_t id = open_preferences_dialog(*s, "general");
  const bool before = s->engine.preferences.general.auto_show_home_screen;
  // Only the dialog's working copy changes here; the engine's preferences wait for Apply or OK.
  dialog(*s, id).fields["values"]["general"]["autoShowHomeScreen"] = !before;
  EXPECT_TRUE(prefs_dialog_changed(*s, dialog(*s, id).fields));
  // Putting the old value back clears the change, since the test compares values and keeps no
  // record of edits.
  dialog(*s, id).fields["values"]["general"]["autoShowHomeScreen"] = before;
  EXPECT_FALSE(prefs_dialog_changed(*s, dialog(*s, id).fields));
  dialog(*s, id).fields["values"]["general"]["autoShowHomeScreen"] = !before;

  const uint64_t revision = s->engine.prefs_revision;
  auto applied = apply_preferences_dialog(*s, id);
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(s->engine.preferences.general.auto_show_home_screen, !before);
  EXPECT_GT(s->engine.prefs_revision, revision);
  ASSERT_EQ(s->dialogs.size(), 1u);
  EXPECT_FALSE(prefs_dialog_changed(*s, dialog(*s, id).fields));
  const json values = dialog(*s, id).fields["values"];
  // Applying again with nothing edited succeeds with the same answer and leaves the working copy
  // as it was.
  auto again = apply_preferences_dialog(*s, id);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *applied);
  EXPECT_EQ(dialog(*s, id).fields["values"], values);

  // A value the record refuses: the error, nothing changed, the working copy kept for correcting.
  dialog(*s, id).fields["values"]["general"]["autoShowHomeScreen"] = "sometimes";
  auto refused = apply_preferences_dialog(*s, id);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().empty());
  EXPECT_EQ(s->engine.preferences.general.auto_show_home_screen, !before);
  EXPECT_EQ(dialog(*s, id).fields["values"]["general"]["autoShowHomeScreen"], "sometimes");

  // OK runs the same submission and closes the window.
  dialog(*s, id).fields["values"]["general"]["autoShowHomeScreen"] = before;
  // The refused text had to be replaced by a boolean first, or OK would be refused as Apply was.
  ASSERT_TRUE(submit_dialog(*s, id));
  EXPECT_TRUE(s->dialogs.empty());
  EXPECT_EQ(s->engine.preferences.general.auto_show_home_screen, before);
}

TEST(PreferencesDialog, ApplyOnlyForThePreferencesWindow) {
  auto s = editor();
  // This window is of the same "__prefsui" family, so Apply has to tell the members apart.
  const uint64_t shortcuts = open_prefs_ui_dialog(*s, "shortcuts", "Keyboard Shortcuts and Menus", json::object());
  const json fields = dialog(*s, shortcuts).fields;
  EXPECT_EQ(apply_preferences_dialog(*s, shortcuts).error(), "Apply is only available for Preferences");
  EXPECT_EQ(dialog(*s, shortcuts).fields, fields);
  EXPECT_EQ(apply_preferences_dialog(*s, 99).error(), "no dialog 99");
  // The control port's Apply is the same step.
  auto r = run_ui_control_method(*s, {[](json) { return true; }, "ui.dialog.apply", {{"dialog", shortcuts}}}, {});
  // The refusal travels inside the reply: the method call itself succeeds and the error text is in
  // the body.
  ASSERT_TRUE(r);
  const json reply = std::get<ReplyNow>(*r).reply;
  EXPECT_NE(reply.dump().find("Apply is only available for Preferences"), std::string::npos) << reply.dump();
}

TEST(SettingsDialogs, SubmissionsOfTheSmallerMembers) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> written;
  PlatformServices services;
  services.pick_save_path = [](std::string_view suggested) { return "/out/" + std::string(suggested); };
  // Captures the list by reference, so the list is declared before the editor and outlives it.
  // Returning nullopt reports success; a string would be the error.
  services.write_file = [&](std::string_view path, std::span<const uint8_t> bytes) -> std::optional<std::string> {
    written.emplace_back(std::string(path), std::vector<uint8_t>(bytes.begin(), bytes.end()));
    return std::nullopt;
  };
  auto s = editor(std::move(services));
  // Wrong case, an empty name and a value that is not text all end in the same error.
  EXPECT_EQ(submit_prefs_ui_dialog(*s, {{"__prefsui", "Prefs"}}).error(), "unknown dialog");
  EXPECT_EQ(submit_prefs_ui_dialog(*s, {{"__prefsui", ""}}).error(), "unknown dialog");
  EXPECT_EQ(submit_prefs_ui_dialog(*s, {{"__prefsui", 3}}).error(), "unknown dialog");
  const size_t log = s->engine.command_log.size();
  EXPECT_EQ(submit_prefs_ui_dialog(*s, {{"__prefsui", "presets"}}).value(), json());
  // With no action chosen, the mismatch dialog answers "preserve".
  EXPECT_EQ(submit_prefs_ui_dialog(*s, {{"__prefsui", "mismatch"}}).value(), (json{{"action", "preserve"}}));
  EXPECT_EQ(s->engine.command_log.size(), log);  // neither ran a command

  // Export/Import: "Import" is not "import", so this exports, to the suggested name, indented by two.
  auto exported = submit_prefs_ui_dialog(
      *s, {{"__prefsui", "presetsIO"}, {"action", "Import"}, {"brushes", false}, {"customShapes", false}});
  ASSERT_TRUE(exported) << exported.error();
  EXPECT_EQ(*exported, (json{{"path", "/out/Presets.qvpresets"}}));
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(s->ui.status_message, "Exported presets to /out/Presets.qvpresets");
  const std::string text(written[0].second.begin(), written[0].second.end());
  // Parsing and dumping again must give identical bytes, which pins the indent and rules out a
  // trailing newline.
  EXPECT_EQ(text, json::parse(text).dump(2));
  // Without a picker an import is a cancel.
  EXPECT_EQ(submit_prefs_ui_dialog(*s, {{"__prefsui", "presetsIO"}, {"action", "import"}}).error(), "cancelled");

  // A caller's "__label" replaces the title; ids follow the shared counter.
  const uint64_t a = open_prefs_ui_dialog(*s, "presets", "Preset Manager", {{"__label", "Mine"}});
  // Initial fields that are not an object are ignored, leaving just the title and the member's
  // name.
  const uint64_t b = open_prefs_ui_dialog(*s, "presets", "Preset Manager", 5);
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(dialog(*s, a).fields["__label"], "Mine");
  EXPECT_EQ(dialog(*s, b).fields, (json{{"__label", "Preset Manager"}, {"__prefsui", "presets"}}));
}

TEST(PreferencesDialog, PagesFollowTheLanguageBeingChosen) {
  // Codes match in any case and come back in lower case: "zh-HANT" gives "zh-hant".
  EXPECT_EQ(prefs_page_language({{"interface", {{"language", "JA"}}}}).code, "ja");
  EXPECT_EQ(prefs_page_language({{"interface", {{"language", "zh-HANT"}}}}).code, "zh-hant");
  // "auto", an unknown code, a section of the wrong type and null all fall back to the language in
  // use.
  for (const json& v : {json{{"interface", {{"language", "auto"}}}}, json{{"interface", {{"language", "xx"}}}},
                        json{{"interface", 3}}, json()})
    EXPECT_EQ(prefs_page_language(v).index, i18n::current_language().index) << v.dump();
}

TEST(SettingsDialogs, LeastWidths) {
  EXPECT_EQ(prefs_ui_dialog_width({{"__prefsui", "prefs"}}), 780.0f);
  EXPECT_EQ(prefs_ui_dialog_width({{"__prefsui", "shortcuts"}}), 720.0f);
  EXPECT_EQ(prefs_ui_dialog_width({{"__prefsui", "presets"}}), 460.0f);
  EXPECT_EQ(prefs_ui_dialog_width({{"__prefsui", "presetsIO"}}), 460.0f);
  EXPECT_EQ(prefs_ui_dialog_width({{"__prefsui", "colorSettings"}}), 460.0f);
  // No width is given for a member name that is not text or for a dialog outside this family.
  EXPECT_EQ(prefs_ui_dialog_width({{"__prefsui", 3}}), std::nullopt);
  EXPECT_EQ(prefs_ui_dialog_width({{"__command", "image.crop"}}), std::nullopt);
}

}  // namespace
}  // namespace qv::ui::settings_dialogs_test
