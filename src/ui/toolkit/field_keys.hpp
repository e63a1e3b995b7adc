// The caret and editing keys of the focused text field, every press of them. The toolkit asks once a
// frame whether such a key is down, so a held key's repeats that a slow frame gathered would move the
// caret or delete once; the window hands the frame's presses to the field here instead, all of them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace qv::ui {

// A press of a caret or editing key with the modifiers it came with: a step left or right (a word's with
// Ctrl), up or down a line, or the character before or after the caret gone (Ctrl+Backspace takes the
// word before it), or the selection; Shift steps extend the selection.
struct FieldKeyPress {
  enum class Key : uint8_t { Left, Right, Up, Down, Backspace, Delete };
  Key key = Key::Left;
  bool shift = false;
  bool ctrl = false;
  bool operator==(const FieldKeyPress&) const = default;
};

// The presses a focused field takes from the window in a frame, and the field that had the focus.
struct FieldKeys {
  uint32_t field = 0;
  std::vector<FieldKeyPress> presses;
};

// Called right after a read-only text field is drawn: its Backspace and Delete stay the toolkit's.
void note_read_only_field();

// Takes the frame's `presses` (its key events' presses and repeats, in order) from the toolkit: call
// once the frame's events have reached it and before its frame begins. Only while a text field has the
// focus, and only the keys the field acts on in every press of the frame (Up and Down in a field of
// several lines, no Shift+Delete, which cuts, no Ctrl+Up or Down, which scroll): the rest stay the
// toolkit's. A key whose presses are taken is up for the toolkit this frame, so it never acts on
// it by its own timing either: a held key steps as often as the window system repeats it.
FieldKeys take_field_keys(std::span<const FieldKeyPress> presses);

// Applies the taken presses, in order, to the field's edit as the toolkit acts on each press, after the
// frame's widgets have run (the field has taken the frame's typed text by then, which came before its
// keys); the field's text and caret show them in the next frame, and until then the edit's copy of the
// text the field last showed stays, so `end_text_edit_changed_elsewhere` still finds it unchanged.
// Nothing when that field no longer has the focus. True when it changed the edit: the next frame is due.
bool press_field_keys(const FieldKeys& keys);

// Called right after a number field is drawn, of the last item: the steps the frame's arrow
// keys ask of its value, every press counted (+1 for Up, -1 for Down, ten with Shift). While its text is
// typed in, Up and Down step it (a line of text has no use for them); while the Tab walk's ring is on it
// and no typing holds it, the arrows step it as they step a ringed slider. 0 otherwise, and 0 for a
// second field asking in the same frame.
int number_field_arrow_steps();
// Shows `text` in the edit of the field drawn last while it is typed in, all of it selected: the typing goes
// on from the value the arrows stepped to, and the edit's older text is not written back over it.
void show_in_field_edit(std::string_view text);

}  // namespace qv::ui
