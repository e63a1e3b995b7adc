// The compact brush picker, 300 points wide, that the canvas's brush popup shows: the Size row with
// its logarithmic slider, "Hardness", the search row with its three buttons (New, Import, Brush
// Settings) and the presets as small tiles group by group. It asks for at most one action a frame; its
// host carries the action out with `brush_preset_actions`.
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
// The whole picker over `edited` (a copy of the current brush its host applies) and its search text.
std::optional<PickerAction> compact_brush_picker(AppState& state, paint::BrushSettings& edited, std::string& search);
// A host's content: the picker over a copy of the current brush with the picker's search text, the
// copy's edits applied at the end (`apply_brush_settings`), its action handed back.
std::optional<PickerAction> canvas_brush_popup_content(AppState& state);
// Carries an action out; a command's error text becomes the status message.
void brush_preset_actions(AppState& state, const PickerAction& action);

}  // namespace qv::ui
