// The answer buttons of the unsaved-changes prompt: Save, Cancel and Don't Save for a close, Revert and
// Cancel for a revert. The row only reports which was clicked; the prompt carries the answer out.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "ui/state/key_records.hpp"

namespace qv::ui {

// Laid out right to left from the cursor's row end with 10 points between the buttons, so the user
// reads "Don't Save", "Cancel", "Save" (or "Cancel", "Revert"). Each flag of a drawn button is set to
// whether it was clicked this frame; the save flag is left alone in the revert prompt. `placed` hears
// each drawn button's name ("save", "cancel", "dontSave" or "revert") right after it is drawn, so the
// host can note where it stands.
// `focus` names the button that has the keyboard ("save", …): it is drawn with a ring.
void unsaved_prompt_buttons(bool revert, bool& discard, bool& cancel, bool& save,
                            const std::function<void(std::string_view)>& placed = {},
                            std::string_view focus = {});

// The prompt's buttons in reading order, left to right: "dontSave", "cancel", "save", or "cancel",
// "revert". The emphasised one ends the row.
std::span<const std::string_view> unsaved_prompt_button_names(bool revert);
// The button that has the keyboard as the prompt opens: the emphasised one.
uint8_t unsaved_prompt_first_focus(bool revert);

// The frame's keys in the prompt, in the order they came: Tab and Shift+Tab move `focus` (an index into
// `unsaved_prompt_button_names`) along the row, round at its ends; Space presses the focused button;
// Return and keypad Enter press the emphasised one. The name of the first button pressed, nothing when
// none was; keys after it are not the prompt's.
std::optional<std::string_view> unsaved_prompt_keys(bool revert, uint8_t& focus, std::span<const KeyEvent> keys);

}  // namespace qv::ui
