// The brush picker, 300 points wide, that the options bar's brush button and the canvas's brush popup
// show: the Size row with its logarithmic slider, "Hardness", the search row with its three buttons
// (New, Import, Brush Settings) and the presets under collapsible group headers. It asks for at most one
// action a frame; its host carries the action out with `run_brush_picker_action`.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "paint/brush_preset.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

using PickerAction = BrushPickerAction;

// The typed size to the nearest integer within 1…5000; a value that is no number changes nothing.
float picker_stored_size(float entered, float current);
// The Size row's field at its right end: 72 points, "px", 1…5000.
void picker_size_field(float& size);
// The three buttons at the right of the search row; a click puts its action in the slot. New is
// unavailable while the save command is not registered (`can_save`).
void picker_search_buttons(std::optional<PickerAction>& action, bool can_save);
// One group's tiles; a click puts SelectPreset with the preset's name in the slot.
void picker_preset_tiles(AppState& state, std::span<const paint::BrushPreset* const> presets,
                         const paint::BrushSettings& current, std::optional<PickerAction>& action);
// A group's header, the full width and 22 points tall: chevron, folder, the name and at its right end
// the number of presets shown; true when it was clicked.
bool picker_group_header(std::string_view name, size_t shown, bool open);
// A header click: the group opens when it was closed, closes otherwise.
void toggle_picker_group(BrushPickerState& picker, std::string_view name);
// The whole picker over `edited` (a copy of the current brush its host applies), with the search and
// the closed groups of `picker`. While a search is typed every group with a match is open.
std::optional<PickerAction> brush_picker_body(AppState& state, paint::BrushSettings& edited, BrushPickerState& picker);
// A host's content: the picker over a copy of the current brush, the copy's edits applied at the end
// (`apply_brush_settings`), its action handed back.
std::optional<PickerAction> canvas_brush_popup_content(AppState& state);
// Carries an action out; a command's error text becomes the status message.
void run_brush_picker_action(AppState& state, const PickerAction& action);
// "Brush Settings…": an open window turns to its "Brush Settings" tab; a closed one opens through its
// Window row (which shows that tab).
void open_brush_settings(AppState& state);

}  // namespace qv::ui
