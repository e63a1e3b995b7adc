// The answer buttons of the unsaved-changes prompt: Save, Cancel and Don't Save for a close, Revert and
// Cancel for a revert. The row only reports which was clicked; the prompt carries the answer out.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "ui/state/key_records.hpp"
#include "ui/toolkit/focus_walk.hpp"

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

// The frame's keys in a row of `count` buttons that has nothing to type in, in the order they came: Tab
// and Shift+Tab move `focus` (an index, left to right) along the row, round at its ends; Space presses
// the focused button, and so, with `enter`, do Return and keypad Enter: the ring shows what a Return
// does, and it starts on the emphasised button. The index of the first button pressed, nothing when none
// was; keys after it are not the row's. A focus past the row starts at the emphasised button, the last.
std::optional<uint8_t> button_row_keys(uint8_t count, uint8_t& focus, std::span<const KeyEvent> keys, bool enter);
// The frame's keys for the walk through a window's controls (`focus_walk_begin`): its Tabs less its
// Shift+Tabs (a held key's repeats count) and whether Space and Return were pressed, none with Ctrl, Alt
// or the system key.
FocusWalkKeys focus_walk_keys(std::span<const KeyEvent> keys);
// The same for a window of its own (an option window, Make Selection, a prompt), asked inside it: none
// unless it `holds_keys` (it is the top modal window), none in the frame it appears in (the keys that
// opened it were not meant for it) and none while a drop-down list of it is open.
FocusWalkKeys window_walk_keys(std::span<const KeyEvent> keys, bool holds_keys);
// Whether the frame's Return is the window's own OK, asked inside a window that covers the workspace after
// its buttons are drawn: only while it `holds_keys`, not in the frame it appears in (the Return was meant
// for what opened it), not one a field still being typed in keeps or an open drop-down list takes, and not
// one the button the Tab walk ringed took (Cancel, not OK).
bool window_return_confirms(std::span<const KeyEvent> keys, bool holds_keys);

// The frame's keys in the prompt (`button_row_keys` over `unsaved_prompt_button_names`, Return and
// keypad Enter included): the name of the first button pressed.
std::optional<std::string_view> unsaved_prompt_keys(bool revert, uint8_t& focus, std::span<const KeyEvent> keys);

}  // namespace qv::ui
