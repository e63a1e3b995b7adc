// The Keyboard Shortcuts and Menus dialog without a display: its rows, the filter, reading its field
// map, key chords, opening from the menu rows and OK through the dialog submission.
#include "ui/dialogs/shortcuts/shortcut_editor.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <set>
#include <unordered_set>

#include "base/text.hpp"
#include "commands/catalogue.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "prefs/preferences.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/key_input.hpp"
#include "ui/shell/control_methods.hpp"
#include "ui/shell/router.hpp"

namespace qv::ui::shortcut_editor_test {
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

// The dialog names every command as the menus and the tools panel do: in each interface language every
// row's menu path and label has its catalogue's text, and the filter finds a row by the name it shows.
TEST(ShortcutRows, EveryRowReadsInEachLanguageAsTheMenusShowIt) {
  auto s = editor();
  const std::vector<ShortcutRow> rows = shortcut_rows(*s);
  ASSERT_GT(rows.size(), 300u);
  for (const i18n::Language& l : i18n::languages().subspan(1)) {
    const i18n::Catalog& c = i18n::catalog(l);
    std::set<std::string> untranslated;
    for (const ShortcutRow& r : rows) {
      if (!c.by_id.contains(r.id) && !c.plain.contains(r.label))
        untranslated.insert(r.label + " (" + r.id + ")");
      for (const std::string& title : r.path)
        if (!c.plain.contains(title)) untranslated.insert("menu " + title);
    }
    std::string lacking;
    for (const std::string& text : untranslated) lacking += "\n  " + text;
    EXPECT_TRUE(untranslated.empty()) << l.code << " lacks:" << lacking;
  }
  i18n::set_language(*i18n::language_from_code("ja"));
  // A tool's row, which no menu lists, and a menu's row.
  const auto tool = std::find_if(rows.begin(), rows.end(), [](const ShortcutRow& r) {
    return r.path == std::vector<std::string>{"Tools"};
  });
  ASSERT_NE(tool, rows.end());
  for (const ShortcutRow* r : {&*tool, find_row(rows, "file.saveAs")}) {
    ASSERT_NE(r, nullptr);
    const std::string shown(i18n::tr_id(i18n::current_language(), r->id, r->label));
    EXPECT_NE(shown, r->label);
    EXPECT_TRUE(shortcut_row_shown(*r, r->default_shortcut, shown, true)) << shown;
    EXPECT_TRUE(shortcut_row_shown(*r, r->default_shortcut, base::ascii_lower(r->label), true))
        << "the English name still finds " << r->id;
  }
  i18n::set_language(i18n::english());
}

// A value of the wrong kind reads as empty; an entry of a map or list that is not text is skipped, so one
// bad override does not drop the user's others (and a reset then wipes only what it names).
TEST(ShortcutEditorFields, BadValuesReadAsEmpty) {
  const ShortcutEditorFields bad = read_shortcut_editor_fields(
      {{"tab", -1}, {"filter", 3}, {"overrides", {{"a", "F1"}, {"b", 2}}}, {"hidden", {"x", 1}},
       {"colors", json::array()}, {"toolbarHidden", "Move"}, {"selected", json()}, {"capture", 1}, {"message", false}});
  EXPECT_EQ(bad.tab, 0u);
  EXPECT_TRUE(bad.filter.empty());
  EXPECT_EQ(bad.overrides, (std::map<std::string, std::string>{{"a", "F1"}}));
  EXPECT_EQ(bad.hidden, std::vector<std::string>{"x"});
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

TEST(ChordShortcutText, StoredFormOfAPress) {
  const KeyMods none, ctrl{.ctrl = true, .command = true}, shift{.shift = true}, mac{.mac_cmd = true},
      bare_ctrl{.ctrl = true}, all{.alt = true, .ctrl = true, .shift = true, .command = true};
  const struct {
    Key key;
    KeyMods mods;
    std::optional<std::string> want;
  } cases[] = {
      {Key::K, all, "Cmd+Alt+Shift+K"},
      {Key::K, ctrl, "Cmd+K"},  // Ctrl is the command key here
      {Key::K, mac, "Cmd+K"},
      {Key::K, bare_ctrl, "Ctrl+K"},  // Ctrl without the command flag stays itself
      {Key::F5, none, "F5"},
      {Key::Num1, ctrl, "Cmd+1"},
      {Key::OpenBracket, shift, "Shift+["},
      {Key::CloseBracket, none, "]"},
      {Key::Minus, ctrl, "Cmd+-"},
      {Key::Equals, ctrl, "Cmd+="},
      {Key::Semicolon, none, ";"},
      {Key::Quote, none, "'"},
      {Key::ArrowUp, none, "Up"},
      {Key::ArrowLeft, shift, "Shift+Left"},
      {Key::PageDown, ctrl, "Cmd+Pagedown"},
      {Key::Backspace, ctrl, "Cmd+Backspace"},
      {Key::BrowserBack, none, "Browserback"},
      {Key::Plus, ctrl, std::nullopt},  // Plus has no name, so no key
      {Key::None, shift, std::nullopt},
      {Key::ShiftLeft, shift, std::nullopt},
      {Key::ControlRight, ctrl, std::nullopt},
      {Key::SuperLeft, none, std::nullopt},
      {Key::AltRight, KeyMods{.alt = true}, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> text = chord_shortcut_text(c.key, c.mods);
    EXPECT_EQ(text, c.want) << key_name(c.key);
    // A stored chord is a shortcut the dispatcher matches against the very press that made it.
    if (!text || c.mods.mac_cmd) continue;
    const std::optional<ParsedShortcut> parsed = parse_shortcut(*text);
    ASSERT_TRUE(parsed) << *text;
    EXPECT_TRUE(shortcut_matches_event(*parsed, c.key, c.mods)) << *text;
  }
}

// A dialog waiting for a chord for `selected`, with `overrides`.
struct Capture {
  std::unique_ptr<AppState> s = editor();
  uint64_t id = 0;
  Capture(std::string selected, json overrides = json::object()) {
    id = open_shortcuts_dialog(*s, 0);
    json& f = fields();
    f["selected"] = std::move(selected);
    f["overrides"] = std::move(overrides);
    f["capture"] = true;
  }
  json& fields() { return dialog(*s, id)->fields; }
  // One frame of raw input with these events; what is left of them.
  std::vector<InputEvent> frame(std::vector<InputEvent> events) {
    FrameInput input;
    input.events = std::move(events);
    raw_input_hook(*s, input);
    return input.events;
  }
};

WindowKeyEvent press(int32_t symbol, uint8_t mods = 0) { return {symbol, true, mods, false}; }
WindowKeyEvent release(int32_t symbol, uint8_t mods = 0) { return {symbol, false, mods, false}; }
constexpr int32_t kShiftKey = 0x400000E1, kCtrlKey = 0x400000E0, kBackspace = 0x08, kDelete = 0x7F;

TEST(CaptureKeyChord, ChordTakenFromEveryOtherConsumerAndConflictsNamed) {
  Capture c("file.saveAs");
  const size_t dialogs = c.s->dialogs.size();
  const size_t log = c.s->engine.command_log.size();
  const auto prefs_before = c.s->engine.preferences.shortcuts;
  // Ctrl+N would open File > New; the capture takes it first, with the text it typed.
  const std::vector<InputEvent> left = c.frame({press('n', kModCtrl), TextEvent{"n"}, release('n', kModCtrl)});
  ASSERT_EQ(left.size(), 1u);  // the release stays
  EXPECT_TRUE(std::holds_alternative<WindowKeyEvent>(left[0]) && !std::get<WindowKeyEvent>(left[0]).pressed);
  EXPECT_EQ(c.s->dialogs.size(), dialogs);
  EXPECT_EQ(c.s->engine.command_log.size(), log);
  json& f = c.fields();
  EXPECT_EQ(f["overrides"], (json{{"file.saveAs", "Cmd+N"}}));
  EXPECT_EQ(f["capture"], false);
  EXPECT_EQ(f["message"], "Ctrl+N is already in use by File › New and will be removed from it when you click OK.");

  // Cmd+K is Edit > Search's default; the label loses its dots.
  f["capture"] = true;
  (void)c.frame({press('k', kModCtrl)});
  EXPECT_EQ(f["overrides"], (json{{"file.saveAs", "Cmd+K"}}));
  EXPECT_EQ(f["message"], "Ctrl+K is already in use by Edit › Search and will be removed from it when you click OK.");
  EXPECT_EQ(f["warning"], true);
  // Nothing reached the preferences.
  EXPECT_EQ(c.s->engine.preferences.shortcuts, prefs_before);

  // In the interface language the message and the command it names read as the menus do.
  i18n::set_language(*i18n::language_from_code("ja"));
  f["capture"] = true;
  (void)c.frame({press('n', kModCtrl)});
  std::string_view new_label = i18n::tr_id(i18n::current_language(), "file.new", "New…");
  new_label.remove_suffix(std::string_view("…").size());
  EXPECT_EQ(
      f["message"],
      i18n::tr_format("{keys} is already in use by {commands} and will be removed from it when you click OK.",
                      {{"keys", "Ctrl+N"},
                       {"commands", std::string(i18n::tr("File")) + " › " + std::string(new_label)}}));
  EXPECT_EQ(f["message"].get<std::string>().find("already"), std::string::npos) << f["message"];
  f["capture"] = true;
  (void)c.frame({press('j', kModCtrl | kModAlt)});
  EXPECT_EQ(f["message"], i18n::tr_format("{keys} assigned.", {{"keys", "Ctrl+Alt+J"}}));
  EXPECT_EQ(f["warning"], false);
  i18n::set_language(i18n::english());
}

TEST(CaptureKeyChord, ConflictsOnlyWithOtherCommandsByTheirEffectiveShortcut) {
  const struct {
    const char* name;
    json overrides;
    uint8_t mods;
    int32_t key;
    std::string message;
  } cases[] = {
      {"free chord", json::object(), kModCtrl | kModAlt, 'j', "Ctrl+Alt+J assigned."},
      {"own default again", json::object(), kModCtrl | kModShift, 's', "Ctrl+Shift+S assigned."},
      // New (Cmd+N) has lost its shortcut: nothing to conflict with.
      {"emptied override", json{{"file.new", ""}}, kModCtrl, 'n', "Ctrl+N assigned."},
      // New's default moved to F9: Ctrl+N is free, F9 is not.
      {"override replaces default", json{{"file.new", "F9"}}, kModCtrl, 'n', "Ctrl+N assigned."},
      {"override conflicts", json{{"file.new", "F9"}}, 0, 0x40000042,
       "F9 is already in use by File › New and will be removed from it when you click OK."},
  };
  for (const auto& k : cases) {
    Capture c("file.saveAs", k.overrides);
    (void)c.frame({press(k.key, k.mods)});
    EXPECT_EQ(c.fields()["message"], k.message) << k.name;
    EXPECT_EQ(c.fields()["capture"], false) << k.name;
  }
}

TEST(CaptureKeyChord, ModifiersWaitEscapeStopsBackspaceRemoves) {
  Capture c("file.saveAs", json{{"file.open", "F2"}});
  // Modifier keys alone (with the flags they set) leave the capture waiting and pass on.
  EXPECT_EQ(c.frame({press(kShiftKey, kModShift), press(kCtrlKey, kModCtrl | kModShift)}).size(), 2u);
  EXPECT_EQ(c.fields()["capture"], true);
  EXPECT_EQ(c.fields()["overrides"], (json{{"file.open", "F2"}}));

  // Escape ends it without a change, and the dialog stays open.
  const size_t dialogs = c.s->dialogs.size();
  EXPECT_TRUE(c.frame({press(kKeyEscape, kModShift)}).empty());
  EXPECT_EQ(c.fields()["capture"], false);
  EXPECT_EQ(c.fields()["overrides"], (json{{"file.open", "F2"}}));
  EXPECT_EQ(c.fields()["message"], "");
  EXPECT_EQ(c.s->dialogs.size(), dialogs);

  // Not capturing: keys pass untouched.
  EXPECT_EQ(c.frame({press('q', kModAlt)}).size(), 1u);

  for (int32_t key : {kBackspace, kDelete}) {
    c.fields()["capture"] = true;
    c.fields()["message"] = "";
    (void)c.frame({press(key)});
    EXPECT_EQ(c.fields()["overrides"], (json{{"file.open", "F2"}, {"file.saveAs", ""}}));
    EXPECT_EQ(c.fields()["message"], "Shortcut removed.");
    EXPECT_EQ(c.fields()["capture"], false);
  }
  // With a modifier Backspace is a chord like any other.
  c.fields()["capture"] = true;
  (void)c.frame({press(kBackspace, kModCtrl)});
  EXPECT_EQ(c.fields()["overrides"]["file.saveAs"], "Cmd+Backspace");
  // Plus has no stored name: the press is taken but the capture goes on.
  c.fields()["capture"] = true;
  (void)c.frame({press(0x2B, kModCtrl)});
  EXPECT_EQ(c.fields()["capture"], true);
  EXPECT_EQ(c.fields()["overrides"]["file.saveAs"], "Cmd+Backspace");
}

TEST(ShortcutEditor, OkTakesAChordFromAnOverrideInForce) {
  auto s = editor();
  s->engine.preferences.shortcuts = {{"file.open", "F2"}, {"view.fit", "F3"}};
  const uint64_t id = open_shortcuts_dialog(*s, 0);
  json& f = dialog(*s, id)->fields;
  // Save As is given Open's F2 in the dialog: Open gives it up, as the capture's message said.
  f["overrides"] = {{"file.open", "F2"}, {"view.fit", "F3"}, {"file.saveAs", "F2"}};
  auto done = submit_dialog(*s, id);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(s->engine.preferences.shortcuts,
            (std::map<std::string, std::string>{{"file.open", ""}, {"file.saveAs", "F2"}, {"view.fit", "F3"}}));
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

// The list draws only the rows inside its scroll area, and every row keeps its height whether it is drawn
// or not: scrolled to the end, the last command shows and the first has no place, and the scroll range
// stays what it was.
TEST(ShortcutEditor, TheListDrawsTheRowsItShowsAndKeepsItsScrollRange) {
  testing::HeadlessFrames h(editor(), 1280, 800);
  AppState& s = *h.state;
  ASSERT_TRUE(run_menu_command(s, "edit.keyboardShortcuts", json::object()));
  h.frame();
  h.frame();
  const auto list = [] {
    for (ImGuiWindow* w : GImGui->Windows)
      if (std::string_view(w->Name).find("shortcut-list") != std::string_view::npos) return w;
    return static_cast<ImGuiWindow*>(nullptr);
  };
  ASSERT_TRUE(list());
  const float range = list()->ScrollMax.y;
  ASSERT_GT(range, 1000.0f) << "hundreds of rows";
  const std::vector<ShortcutRow> rows = shortcut_rows(s);
  // The last row the shortcuts tab lists: one with a menu or a shortcut.
  auto last = std::find_if(rows.rbegin(), rows.rend(), [](const ShortcutRow& r) { return !r.path.empty() || r.default_shortcut; });
  ASSERT_NE(last, rows.rend());
  EXPECT_TRUE(s.widget_rects.contains("shortcuts.row.file.new"));
  EXPECT_FALSE(s.widget_rects.contains("shortcuts.row." + last->id));
  const size_t drawn = std::count_if(s.widget_rects.begin(), s.widget_rects.end(),
                                     [](const auto& e) { return e.first.starts_with("shortcuts.row."); });
  EXPECT_LT(drawn, 60u) << "only what the area shows";

  ImGui::SetScrollY(list(), range);
  h.frame();
  h.frame();
  EXPECT_FLOAT_EQ(list()->ScrollMax.y, range);
  EXPECT_FLOAT_EQ(list()->Scroll.y, range);
  EXPECT_FALSE(s.widget_rects.contains("shortcuts.row.file.new")) << "a row scrolled away has no place";
  auto at = s.widget_rects.find("shortcuts.key." + last->id);
  ASSERT_NE(at, s.widget_rects.end());
  EXPECT_LE(at->second.bottom, list()->InnerClipRect.Max.y + 1) << "the last row lies inside the list";
}

}  // namespace
}  // namespace qv::ui::shortcut_editor_test
