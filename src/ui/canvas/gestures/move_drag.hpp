// The Move tool's drag: Shift keeps the movement horizontal or vertical (changing axis only once the
// drag turns more than 53 degrees away from the one it keeps, so a hand that wavers does not flip it),
// and Alt moves a copy, made once the pointer has moved two screen pixels so a plain Alt-click copies
// nothing. The copy and the move then become one undo step, as they do for the arrow keys.
#pragma once

#include <array>
#include <cstddef>

#include "ui/state/app_state.hpp"

namespace qv::ui {

// The effective pointer of a drag or release event of a Move-tool drag (the pointer itself for any
// other gesture), in document pixels: the press point itself, unsnapped, until the pointer has gone two
// screen pixels from it; makes the Alt copy when it falls due. A failed copy's text goes
// to the status line and the drag goes on moving the layers themselves.
std::array<double, 2> constrain_move_drag(AppState& state, std::array<double, 2> pointer, const PointerModifiers& mods);

// Folds the undo steps above `depth` + 1 into one step named "Duplicate + Move"; nothing when the history
// did not grow by the two steps (it was at its limit).
void merge_duplicate_and_move(AppState& state, size_t depth);

}  // namespace qv::ui
