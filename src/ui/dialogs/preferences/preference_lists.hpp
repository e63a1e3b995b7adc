// The list bodies of the settings windows: the toolbar page's two-column grid of tools, the menus page's
// striped three-column grid of menu items, and the Preset Manager's list of the chosen kind's presets;
// and the Preset Manager itself (its kind, list, new name and buttons), which "Preset Manager…" opens.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "ui/state/app_state.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

// The toolbar page's grid "toolbar-tools": two columns 16 points apart, rows 4 apart, cells as wide as
// their content, no stripes; `rows` draws the tools' rows inside it.
void toolbar_tools_grid(const std::function<void()>& rows);
// The menus page's grid "menu-items": three columns 12 points apart, rows 3 apart, alternate rows
// striped; `rows` draws the menu items' rows and is handed an empty text buffer of its own, dropped
// afterwards.
void menu_items_grid(const std::function<void(std::string& scratch)>& rows);

// The presets as selectable labels, the one at `selected` shown selected (none when it lies beyond the
// list); a click selects its index and puts its name in the field "newName" (the last click of a frame
// wins). An empty list shows only "No presets of this type." in `hint`. Labels are reported as
// "qv-preset-manager-row.{i}", the hint as "qv-preset-manager-empty".
void preset_manager_list(std::span<const std::string> names, uint64_t& selected, nlohmann::json& fields, Rgba8 hint);

// The kinds the Preset Manager lists: "brushes", "customShapes", "patterns".
std::span<const std::string_view> preset_manager_kinds();
// The names of a kind's presets in the engine's order; none for another word.
std::vector<std::string> preset_manager_names(const AppState& state, std::string_view kind);

// Opens the Preset Manager (fields "kind" "brushes", "selected" 0, "newName" ""); its id.
uint64_t open_preset_manager_dialog(AppState& state);
// "Preset Type" and the box "preset-kind" (180 points) over the three kinds; a pick changes `kind`.
// Reported as "qv-preset-manager-kind".
void preset_kind_picker(std::string& kind);
// The name field (200 points), "Rename" (a selection inside the list and a name that is not blank;
// the name goes out as typed), "Delete" (a selection inside the list), and for brushes "Load…", which
// shows the Open dialog, where a chosen .abr file is imported into the brush presets. Rename and Delete
// run "edit.presets.presetManager" at once (a failure's text to the status line). Reported as
// "qv-preset-manager-{name,rename,delete,load}".
void preset_manager_actions(AppState& state, std::string& new_name, uint64_t selected,
                            std::span<const std::string> names, std::string_view kind);
// The body: the kind picker, the list in the scroll area "preset-list" (at most 260 points high) and
// the actions. The list is read from the engine each frame, so nothing is logged while it is open;
// switching the kind keeps the selection and the typed name. Every field is written back well typed.
void preset_manager_page(AppState& state, nlohmann::json& fields, float body_height);

// Opens Export/Import Presets (fields "action" "export", "brushes" and "customShapes" true); its id.
uint64_t open_presets_io_dialog(AppState& state);
// Its body: the action's box "presets-io" (Export Presets, Import Presets) and a box per kind it moves
// (Brushes, Custom Shapes). A field of the wrong type reads as its default ("export", ticked) and is
// written back well typed, so the submit step finds exactly what was shown. Reported as
// "qv-presets-io-action" and "qv-presets-io.{kind}".
void presets_io_page(nlohmann::json& fields);

}  // namespace qv::ui
