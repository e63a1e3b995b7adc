// Turning a command the user chose in the interface (a menu row, a shortcut, a panel button) into
// action: the interface carries out what only changes its own state (panels, the window), the rest goes
// through the engine's dispatcher as one command with its own history step. Also the per-frame key
// handling: shortcut dispatch over the frame's key list, the bracket keys and the tool letters.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/shortcuts.hpp"
#include "ui/state/app_state.hpp"
#include "ui/state/menu_state.hpp"

namespace qv::ui {

using MenuAnswer = base::expected<nlohmann::json, std::string>;

// Opens the file for the router: {"warnings": [texts]}, or the error text.
MenuAnswer open_path_result(AppState& state, std::string_view path);

// The interface's own handling of a chosen command, else the engine's dispatcher.
MenuAnswer run_menu_command(AppState& state, std::string_view id, nlohmann::json params);
// A command chosen in the interface or sent by the control port: the automation policy of an injected
// frame may refuse it, an exit with unsaved work is refused, otherwise `run_menu_command`.
MenuAnswer activate_menu_command(AppState& state, std::string_view id, nlohmann::json params);
// The dialog the menu row of command `id` opens when chosen without parameters, opened now whatever the
// parameter dialogs preference says: a menu item's form of its own, a form asking for the values a
// command needs, the Edit menu's windows, Layer Style on its section, Variables, the size dialogs, Fill,
// New, Export As, Color Range, an adjustment's dialog and the generated dialog of a command the menus
// show it for. {"dialog": id}, or the refusal the row would show; nothing for a row with none of these.
// What a control client's dialog of a command opens, so that it is the one the menu row opens.
std::optional<MenuAnswer> open_command_row_dialog(AppState& state, std::string_view id);

// A command chosen from a menu row: run, and its error text (if any) is the status line's message.
void run_chosen_menu_row(AppState& state, std::string_view id, bool alt);

enum class KeyFocus : uint8_t { None, Widget, Text };

// A shortcut's command: unavailable commands explain themselves in the status line (flagged as an
// error); Delete without a selection deletes the layer; the rest is activated like a menu row.
void run_shortcut_command(AppState& state, std::string_view id);
// Runs the command of each press in `keys` that a binding matches, in event order, removing the press.
// True when a command ran.
bool dispatch_shortcuts(AppState& state, std::vector<KeyEvent>& keys, KeyFocus focus);
// The frame's key handling before the widgets see its input: nothing while the menus were navigated
// by keys in this frame or the two before; then shortcuts, tool letters and the bracket keys. Runs
// before the logic pass counts the frame.
void handle_shortcuts(AppState& state, std::vector<KeyEvent>& keys, KeyFocus focus);

// The brush step of the bracket keys: "[" and "]" change the size by a quarter (at least one pixel),
// "Shift+[" and "Shift+]" the hardness by a quarter for painting tools. True when a key was taken.
bool brush_keys(UiState& ui, std::vector<KeyEvent>& keys);

}  // namespace qv::ui
