// The arrow keys with the Move tool: the active layers move by one pixel (ten with Shift), a copy of
// them first with Alt, the copy and its move one undo step ("Duplicate + Move"); with a free transform
// open the keys move the transform's frame instead. An arrow held down moves the layers as far as its
// repeats say, as one "Move" step from its press to its release however many frames took them.
#pragma once

#include <cstddef>
#include <vector>

#include "ui/canvas/gestures/move_drag.hpp"  // merge_duplicate_and_move, shared with the Move tool's Alt-drag
#include "ui/state/app_state.hpp"

namespace qv::ui {

// The nudges of a frame's arrow presses not yet made. A slow frame carries many repeats of a held arrow,
// and a command for each would take longer than the repeats that queue behind it on a big document
// (the layers went on moving for seconds after the key was let go): they move by their sum at once.
struct GatheredNudge {
  double dx = 0, dy = 0;
  bool any = false;
};

// Takes this frame's first arrow press without Ctrl or Command while the Move tool is current or a free
// transform is open, and nudges by it; true when a press was taken (no other shortcut sees it). With
// `gathered`, a press without Alt adds its step there instead, for `make_gathered_nudge`.
bool nudge_with_arrow_keys(AppState& state, std::vector<KeyEvent>& keys, GatheredNudge* gathered = nullptr);
// Whether `key` may come between gathered nudges without making them first: an arrow's press or
// release, or a modifier's (Shift pressed in the middle of a held arrow changes its step from there).
bool nudge_gathers(const KeyEvent& key);
// Makes the gathered nudges as one move, and empties `gathered`.
void make_gathered_nudge(AppState& state, GatheredNudge& gathered);
// Moves the open free transform's frame (unless it warps), or, with no pointer gesture under way, the
// active layers through "layer.translate", after "layer.duplicate" when `duplicate`. A failed command's
// text goes to the status line.
void nudge_layers(AppState& state, double dx, double dy, bool duplicate);

}  // namespace qv::ui
