// The arrow keys with the Move tool: the active layers move by one pixel (ten with Shift), a copy of
// them first with Alt, the copy and its move one undo step ("Duplicate + Move"); with a free transform
// open the keys move the transform's frame instead.
#pragma once

#include <cstddef>
#include <vector>

#include "ui/canvas/gestures/move_drag.hpp"  // merge_duplicate_and_move, shared with the Move tool's Alt-drag
#include "ui/state/app_state.hpp"

namespace qv::ui {

// Takes this frame's first arrow press without Ctrl or Command while the Move tool is current or a free
// transform is open, and nudges by it; true when a press was taken (no other shortcut sees it).
bool nudge_with_arrow_keys(AppState& state, std::vector<KeyEvent>& keys);
// Moves the open free transform's frame (unless it warps), or, with no pointer gesture under way, the
// active layers through "layer.translate", after "layer.duplicate" when `duplicate`. A failed command's
// text goes to the status line.
void nudge_layers(AppState& state, double dx, double dy, bool duplicate);

}  // namespace qv::ui
