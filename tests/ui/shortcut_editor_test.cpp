// The Keyboard Shortcuts and Menus dialog without a display: its rows, the filter, reading its field
// map, key chords, opening from the menu rows and OK through the dialog submission.
#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_set>

#include "commands/catalogue.hpp"
#include "engine/engine.hpp"
#include "prefs/preferences.hpp"
#include "ui/control_methods.hpp"
#include "ui/menu_router.hpp"
#include "ui/shortcut_editor.hpp"

namespace qv::ui {
namespace {

using nlohmann::json;

std::unique_ptr<AppState> editor() {
  auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  s->background_jobs = false;
  return s;
}

const ShortcutRow* find_row(const std::vector<ShortcutRow>& rows, std::string_view id) {
  auto it = std::find_if(rows.begin(), rows.end(), [&](const ShortcutRow& r) { return r.id == id; });
  return it == rows.end() ? nullptr : &*it;
}

OpenDialog* dialog(AppState& s, uint64_t id) {
  for (OpenDialog& d : s.dialogs)
    if (d.id == id) return &d;
  return nullptr;
}

TEST(ShortcutRows, EachCommandOnceInMenuOrderWithItsDefault) {
  auto s = editor();
  // Customisation must not change what is listed or the defaults shown.
  s->engine.preferences.menus.hidden = {"file.saveAs"};
  s->engine.preferences.shortcuts = {{"file.saveAs", "F9"}, {"edit.keyboardShortcuts", ""}};
  const std::vector<ShortcutRow> rows = shortcut_rows(*s);

  std::unordered_set<std::string> seen;
  for (const ShortcutRow& r : rows) EXPECT_TRUE(seen.insert(r.id).second) << "listed twice: " << r.id;

  // In two menus, listed at its first: under Edit, with its own default although overridden empty.
  const ShortcutRow* ks = find_row(rows, "edit.keyboardShortcuts");
  ASSERT_NE(ks, nullptr);
  EXPECT_EQ(ks->path, (std::vector<std::string>{"Edit"}));
  EXPECT_EQ(ks->label, "Keyboard Shortcuts…");
  EXPECT_EQ(ks->default_shortcut, "Cmd+Alt+Shift+K");
  // A hidden menu item stays listed (here it is made visible again), with its default, not the override.
  const ShortcutRow* save_as = find_row(rows, "file.saveAs");
  ASSERT_NE(save_as, nullptr);
  EXPECT_EQ(save_as->default_shortcut, "Cmd+Shift+S");
  EXPECT_EQ(save_as->path.front(), "File");

  // A command in no menu and without a shortcut is not offered.
  EXPECT_EQ(find_row(rows, "prefs.set"), nullptr);

  // The temporary tools close the list.
  ASSERT_GE(rows.size(), 3u);
  const auto* hand = find_row(rows, "tools.temporary.hand");
  ASSERT_NE(hand, nullptr);
  EXPECT_EQ(hand->path, (std::vector<std::string>{"Tools", "Temporary"}));
  EXPECT_EQ(hand->default_shortcut, "Space");
  EXPECT_EQ(rows.back().id, "tools.temporary.zoomOut");

  // Catalogue rows sorted under "Layer" sit with the Layer menu's rows; the "Tools" rows come after
  // every Layer row.
  size_t last_layer = 0, first_tools = rows.size();
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].path.empty() && rows[i].path.front() == "Layer") last_layer = i;
    if (rows[i].path == std::vector<std::string>{"Tools"} && first_tools == rows.size()) first_tools = i;
  }
  EXPECT_LT(last_layer, first_tools);
}

TEST(ShortcutRows, FilterMatchesStoredTextAndIds) {
  const ShortcutRow save_as{"file.saveAs", "Save As…", {"File"}, "Cmd+Shift+S"};
  const ShortcutRow loose{"layer.nudge", "Nudge", {}, std::nullopt};
  struct Case {
    const ShortcutRow* row;
    std::optional<std::string> shortcut;
    std::string filter;
    bool shortcuts_tab;
    bool shown;
  };
  for (const Case& c : {
           Case{&save_as, "Cmd+Shift+S", "", true, true},
           Case{&save_as, "Cmd+Shift+S", "cmd+shift+s", true, true},
           Case{&save_as, "Cmd+Shift+S", "ctrl+shift+s", true, false},  // the stored form, not the shown one
           Case{&save_as, "Cmd+Shift+S", "saveas", true, true},         // by id
           Case{&save_as, "Cmd+Shift+S", "file save", true, true},      // path, then label
           Case{&save_as, "F9", "cmd+shift", true, false},              // the shortcut in the dialog counts
           Case{&save_as, "F9", "f9", true, true},
           Case{&loose, std::nullopt, "", true, false},                 // nothing to edit on the shortcuts tab
           Case{&loose, std::nullopt, "", false, true},
           Case{&loose, "Cmd+J", "", true, true},
       })
    EXPECT_EQ(shortcut_row_shown(*c.row, c.shortcut, c.filter, c.shortcuts_tab), c.shown)
        << c.row->id << " / " << c.filter;

  std::map<std::string, std::string> overrides{{"file.saveAs", ""}};
  EXPECT_EQ(editor_shortcut(overrides, save_as), std::nullopt);
  overrides["file.saveAs"] = "F9";
  EXPECT_EQ(editor_shortcut(overrides, save_as), "F9");
  EXPECT_EQ(editor_shortcut({}, save_as), "Cmd+Shift+S");
}

TEST(ShortcutEditorFields, BadValuesReadAsEmpty) {
  const ShortcutEditorFields bad = read_shortcut_editor_fields(
      {{"tab", -1}, {"filter", 3}, {"overrides", {{"a", "F1"}, {"b", 2}}}, {"hidden", {"x", 1}},
       {"colors", json::array()}, {"toolbarHidden", "Move"}, {"selected", json()}, {"capture", 1}, {"message", false}});
  EXPECT_EQ(bad.tab, 0u);
  EXPECT_TRUE(bad.filter.empty());
  EXPECT_TRUE(bad.overrides.empty());
  EXPECT_TRUE(bad.hidden.empty());
  EXPECT_TRUE(bad.colors.empty());
  EXPECT_TRUE(bad.toolbar_hidden.empty());
  EXPECT_TRUE(bad.selected.empty());
  EXPECT_FALSE(bad.capture);
  EXPECT_EQ(read_shortcut_editor_fields({{"tab", 1.5}}).tab, 0u);

  const ShortcutEditorFields good = read_shortcut_editor_fields(
      {{"tab", 5}, {"overrides", {{"a", ""}}}, {"colors", {{"file.open", "mauve"}}}, {"capture", true}});
  EXPECT_EQ(good.tab, 5u);  // drawn as the Menus tab, kept as it is
  EXPECT_EQ(good.overrides.at("a"), "");
  EXPECT_EQ(good.colors.at("file.open"), "mauve");
  EXPECT_TRUE(good.capture);
}

TEST(ShortcutEditorFields, ChordTexts) {
  EXPECT_EQ(chord_text(Key::K, {.alt = true, .ctrl = true, .shift = true, .command = true}), "Cmd+Alt+Shift+K");
  EXPECT_EQ(chord_text(Key::F5, {}), "F5");
  EXPECT_EQ(chord_text(Key::Num1, {.ctrl = true}), "Cmd+1");
  EXPECT_EQ(chord_text(Key::None, {.shift = true}), std::nullopt);
}

TEST(ShortcutEditor, MenuRowsOpenTheirTabs) {
  auto s = editor();
  s->engine.preferences.shortcuts = {{"file.open", "F2"}};
  s->engine.preferences.menus.hidden = {"edit.toolbar"};
  s->engine.preferences.toolbar.hidden = {"Ruler"};
  const std::pair<const char*, int> tabs[] = {{"edit.keyboardShortcuts", 0}, {"edit.menus", 1}, {"edit.toolbar", 2}};
  for (const auto& [id, tab] : tabs) {
    auto r = run_menu_command(*s, id, json::object());
    ASSERT_TRUE(r) << id << ": " << r.error();
    const OpenDialog* d = dialog(*s, (*r)["dialog"].get<uint64_t>());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->fields["__prefsui"], "shortcuts");
    EXPECT_EQ(d->fields["__label"], "Keyboard Shortcuts and Menus");
    EXPECT_EQ(d->fields["tab"], tab);
    EXPECT_EQ(d->fields["overrides"], (json{{"file.open", "F2"}}));
    EXPECT_EQ(d->fields["hidden"], json::array({"edit.toolbar"}));
    EXPECT_EQ(d->fields["toolbarHidden"], json::array({"Ruler"}));
    EXPECT_EQ(d->fields["capture"], false);
  }
  // With parameters the row is the engine's command.
  const size_t open = s->dialogs.size();
  EXPECT_TRUE(run_menu_command(*s, "edit.menus", {{"hide", {"file.open"}}}));
  EXPECT_EQ(s->dialogs.size(), open);
}

TEST(ShortcutEditor, OkPutsEverythingIntoForceAndTakesOverDefaults) {
  auto s = editor();
  s->engine.preferences.shortcuts = {{"view.fit", "F3"}};
  auto r = run_menu_command(*s, "edit.keyboardShortcuts", json());
  ASSERT_TRUE(r) << r.error();
  const uint64_t id = (*r)["dialog"].get<uint64_t>();
  json& f = dialog(*s, id)->fields;
  // Save As takes Save's default; Open loses its shortcut; the earlier override goes (the dialog holds
  // the whole set).
  f["overrides"] = {{"file.saveAs", "Cmd+S"}, {"file.open", ""}};
  f["hidden"] = json::array({"edit.menus"});
  f["colors"] = {{"file.close", "red"}};
  f["toolbarHidden"] = json::array({"Ruler", "Count"});
  const uint64_t revision = s->engine.prefs_revision;
  auto done = submit_dialog(*s, id);
  ASSERT_TRUE(done) << done.error();
  const prefs::Preferences& p = s->engine.preferences;
  EXPECT_EQ(p.shortcuts, (std::map<std::string, std::string>{{"file.open", ""}, {"file.save", ""}, {"file.saveAs", "Cmd+S"}}));
  EXPECT_EQ(p.menus.hidden, (std::vector<std::string>{"edit.menus"}));
  EXPECT_EQ(p.menus.colors, (std::map<std::string, std::string>{{"file.close", "red"}}));
  EXPECT_EQ(p.toolbar.hidden, (std::vector<std::string>{"Ruler", "Count"}));
  EXPECT_GT(s->engine.prefs_revision, revision);
  EXPECT_TRUE(s->dialogs.empty());
}

TEST(ShortcutEditor, RefusedOkChangesNothing) {
  auto s = editor();
  s->engine.preferences.shortcuts = {{"view.fit", "F3"}};
  s->engine.preferences.menus.hidden = {"file.open"};
  const uint64_t id = open_shortcuts_dialog(*s, 0);
  json& f = dialog(*s, id)->fields;
  f["overrides"] = {{"file.saveAs", "Cmd+S"}};
  f["toolbarHidden"] = 5;  // not a list of tools
  auto done = submit_dialog(*s, id);
  ASSERT_FALSE(done);
  EXPECT_FALSE(done.error().empty());
  EXPECT_EQ(s->engine.preferences.shortcuts, (std::map<std::string, std::string>{{"view.fit", "F3"}}));
  EXPECT_EQ(s->engine.preferences.menus.hidden, (std::vector<std::string>{"file.open"}));
}

}  // namespace
}  // namespace qv::ui
