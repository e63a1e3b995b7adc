// The Crop tool's commit and cancel buttons in the options bar, after its "Delete Cropped Pixels" box.
#pragma once

#include "ui/state/app_state.hpp"

namespace qv::ui {

// Two 26-point icon buttons laid out right to left from the end of the cursor's row, so the first stands
// rightmost: "check" commits the pending crop (`commit_crop`: "image.crop", then the view fits), "ban"
// drops it without a command. Both are always shown; without a pending crop a click changes nothing.
// Reported in the snapshot's widgets as "qv-crop-commit" and "qv-crop-cancel".
void crop_commit_bar(AppState& state);

}  // namespace qv::ui
