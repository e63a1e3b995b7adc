// Rows of the Make Selection dialog that the path menu's first entry opens: the feather radius row and
// the OK and Cancel row that ends the dialog.
#pragma once

#include <optional>
#include <span>

#include "ui/state/key_records.hpp"

namespace qv::ui {

// "Feather Radius:", a numeric field dragged at 0.1 a point and kept within 0…250 pixels (a typed value
// that is no number leaves the radius as it was), then "pixels".
void feather_radius_row(float& radius);

// "OK" then "Cancel". OK (a click, or a press of Enter among the frame's keys) sets the result to true;
// Cancel (a click, or Escape) to false, and is weighed last, so it wins when both come in one frame.
// Without either the result is left alone.
void make_selection_buttons(std::optional<bool>& result, std::span<const KeyEvent> frame_keys);

}  // namespace qv::ui
