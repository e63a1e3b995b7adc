// The window's raw key events as the shortcut layer's keys: SDL key symbols become `Key`, its modifier
// bits `KeyMods` (Ctrl is also the command modifier), and a frame's events the key list that shortcut
// dispatch and menu navigation consume. After they have consumed presses, the frame's own events are
// cut down to the presses that are left, so the toolkit never sees a press that ran a command.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ui/menus/shortcuts.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/field_keys.hpp"

namespace qv::ui {

// Key symbols of the window system that injected input and tests name (printable keys are their own
// lower-case character).
inline constexpr int32_t kKeyEnter = '\r';
inline constexpr int32_t kKeyKeypadEnter = 0x40000058;
inline constexpr int32_t kKeyRight = 0x4000004F;
inline constexpr int32_t kKeyLeft = 0x40000050;
inline constexpr int32_t kKeyDown = 0x40000051;
inline constexpr int32_t kKeyUp = 0x40000052;

// The key of a window-system key symbol; None for keys that shortcuts never name.
Key key_from_symbol(int32_t symbol);
KeyMods key_mods_from(uint8_t window_mods);
// The window-system symbol that gives `key`, for input the control port injects; nothing for None.
std::optional<int32_t> symbol_from_key(Key key);
KeyEvent key_event_from(const WindowKeyEvent& e);

// Every key event of `events`, in order (unknown keys too, as None).
std::vector<KeyEvent> frame_key_events(const std::vector<InputEvent>& events);

// How many times `key` went down in a frame's keys with no modifier but Shift: each press and each
// repeat of a held key (a slow frame carries many of them; a fast window would have had a frame for
// each), so a list walked by a held arrow steps as far as the hand held it.
int plain_presses(std::span<const KeyEvent> keys, Key key);
// The rows a list moves by: Down less Up among the frame's plain presses.
int list_step(std::span<const KeyEvent> keys);
// The steps a frame's arrow keys ask of a slider (`take_ring_arrow_steps`): +1 for each press or repeat
// of Right or Up, -1 of Left or Down, ten times as many with Shift; an arrow with Ctrl, Alt or the
// system key steps nothing.
int arrow_steps(std::span<const KeyEvent> keys);
// Every press and repeat of a caret or editing key among a frame's keys, in order, with its Shift and
// Ctrl, for the focused text field to take them all (`take_field_keys`).
std::vector<FieldKeyPress> field_key_presses(std::span<const KeyEvent> keys);

// Drops from `events` the key events that are no longer in `kept`, which must be `frame_key_events`
// of `events` with some events removed and the rest in order, and the text a dropped press typed: a
// chord's own character (the `"` of Ctrl+Shift+') never reaches the window the chord opened. The window
// system sends that text right after its press, but the frame cut (`take_for_next_frame`) and a new
// window's settling can carry it into later frames: `taken` is the key of a dropped press whose text has
// not come yet, kept between frames for `drop_taken_press_text`.
void keep_key_events(std::vector<InputEvent>& events, const std::vector<KeyEvent>& kept,
                     std::optional<int32_t>& taken);
// At a frame's start, before anything reads its text: the text of the press `taken` names when it is
// the first text or key press of `events`. `taken` is cleared by that text, by another key's press and by
// the key's own release, so text typed later (or sent alone, as an input method's commit) stays.
void drop_taken_press_text(std::vector<InputEvent>& events, std::optional<int32_t>& taken);

// The toolkit holds one modifier state a frame, takes a frame's typed text before its keys and acts on
// one editing key a frame, so a key typed in the frame of a chord would read as held with the chord's
// Ctrl or Alt (text typed right after Ctrl+A is then refused as a shortcut's), a letter typed right
// after Backspace would be typed before it, and a second editing key would be lost. Takes out of
// `events`, for the next frame, everything from the first key press or typed text whose Ctrl, Alt and
// system keys differ from those of the frame's first, or that follows a press of a key that acts on
// its own (one that types no character, or any key with Ctrl, Alt or the system key), or that is such
// a press after another press, or that is a modifier's press after a key press or typed text, together
// with the modifier presses, releases and repeats just before it; nothing when there is no such event.
// A held key's repeats cut nothing. So whatever the frame boundaries, every key and text reaches the
// toolkit as if each had a frame of its own.
std::vector<InputEvent> take_for_next_frame(std::vector<InputEvent>& events);

// The keys the window system reported down (not modifiers), each with where, in the polled events, the
// first press of another key after it came (nothing yet; before these events when it came earlier).
struct KeysDown {
  static constexpr size_t kEarlier = static_cast<size_t>(-1);
  std::vector<std::pair<int32_t, std::optional<size_t>>> down;
};
// A key repeats only while it is the last one pressed, yet on a slow window the window system can lose
// a release and report the key typed again after others ("10", Tab, "1.5") as a repeat of its first
// press: the frame cut and the toolkit would take that Tab for a held one's. Such a press is made a
// press of its own here, and the lost release is put back where the next key's press ended the key's
// repeating (just before the press when that was in earlier events). `keys` carries what is down from
// one poll to the next.
void restore_lost_releases(std::vector<InputEvent>& events, KeysDown& keys);

}  // namespace qv::ui
