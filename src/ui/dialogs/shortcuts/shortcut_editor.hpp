// The Keyboard Shortcuts and Menus dialog: the rows of commands it offers, its body (three tabs over
// the dialog's field map) and its OK, which puts the edited shortcuts, menu and toolbar settings into
// force as one preference change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

// One command the dialog lists, with the shortcut it has when the user has not overridden it.
struct ShortcutRow {
  std::string id;
  std::string label;              // English, as the menus or the catalogue give it
  std::vector<std::string> path;  // menu path, top-level menu first; may be empty
  std::optional<std::string> default_shortcut;  // stored form
  friend bool operator==(const ShortcutRow&, const ShortcutRow&) = default;
};

// Every menu command (hidden ones too), then the catalogue's other commands that have a shortcut
// ("layer." ones after the Layer menu, tools under "Tools"), then the temporary tools; each id once.
std::vector<ShortcutRow> shortcut_rows(const AppState& state);

// The dialog's working state as read from its field map; a field that is missing or of the wrong
// kind reads as its empty value.
struct ShortcutEditorFields {
  std::size_t tab = 0;
  std::string filter;
  std::map<std::string, std::string> overrides;
  std::vector<std::string> hidden;
  std::map<std::string, std::string> colors;
  std::vector<std::string> toolbar_hidden;
  std::string selected;
  bool capture = false;
  std::string message;
  bool warning = false;  // the message names a conflict
};
ShortcutEditorFields read_shortcut_editor_fields(const nlohmann::json& fields);

// The row's shortcut in the dialog: its override (none when empty), else its default.
std::optional<std::string> editor_shortcut(const std::map<std::string, std::string>& overrides, const ShortcutRow& row);
// Whether the list shows the row for an ASCII-lower-cased filter: the filter is found in "{path} {label}
// {shortcut}" or in the id (both lower-cased). On the shortcuts tab a row without a menu path is left
// out when it has no shortcut at all.
bool shortcut_row_shown(const ShortcutRow& row, const std::optional<std::string>& shortcut, std::string_view filter,
                        bool shortcuts_tab);
// The same with the shortcut by reference (null for none), as the list asks it of every row each frame.
bool shortcut_row_shown(const ShortcutRow& row, const std::string* shortcut, std::string_view filter,
                        bool shortcuts_tab);

// The stored text of a key press: the modifiers Cmd (the command key, which Ctrl is here), Ctrl, Alt
// and Shift, then the key, in canonical form ("Cmd+Alt+Shift+K", "Shift+[", "Pageup"). Nothing for a
// modifier key alone or a key without a name (Plus, None).
std::optional<std::string> chord_shortcut_text(Key key, const KeyMods& mods);

// One capture step while the dialog waits for a key chord: the first press in the frame's `events` of a
// key that is not a modifier is taken out of them (with the frame's typed text, which that press made),
// so no shortcut and no widget acts on it. Escape ends the capture; Backspace or Delete alone records
// an empty override ("Shortcut removed."); any other chord becomes the override of "selected", with a
// message naming the commands that already use it ("warning" set) as the menus show them. Only
// "overrides", "capture", "message" and "warning" of `fields` change; a press that gives no text leaves the
// capture waiting.
void capture_key_chord(UiState& ui, std::vector<InputEvent>& events, nlohmann::json& fields,
                       std::span<const ShortcutRow> rows);

// Opens the dialog on a tab (0 shortcuts, 1 menus, 2 toolbar) with the preferences in force; its id.
uint64_t open_shortcuts_dialog(AppState& state, std::size_t tab);
// Draws the body for one frame, reading and writing back the field map.
void shortcuts_page(AppState& state, nlohmann::json& fields);
// The top dialog is the shortcut editor waiting for a key chord (Escape then ends the capture, not the
// dialog).
bool shortcut_capture_active(const AppState& state);
// OK: a command's default shortcut that an override of another command takes is cleared, and so is an
// override already in force that a chord given in the dialog takes; then the overrides, hidden menu
// items, menu colours and hidden tools go out as one "prefs.set".
base::expected<nlohmann::json, std::string> submit_shortcuts_dialog(AppState& state, const nlohmann::json& fields);

// "edit.keyboardShortcuts", "edit.menus" and "edit.toolbar" chosen without parameters open the dialog
// on their tab; with parameters they are the engine's commands (nothing).
std::optional<base::expected<nlohmann::json, std::string>> run_shortcuts_menu_command(AppState& state,
                                                                                     std::string_view id,
                                                                                     const nlohmann::json& params);

}  // namespace qv::ui
