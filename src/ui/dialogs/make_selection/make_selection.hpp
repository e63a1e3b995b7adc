// The Make Selection window that the path menu's first entry opens: the rendering options (feather
// radius, anti-aliasing) and the operation on the current selection, confirmed with OK or Enter; its
// feather radius row and its OK and Cancel row.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <span>

#include "ui/state/key_records.hpp"
#include "ui/state/pen_records.hpp"

namespace qv::ui {

struct AppState;

// "Feather Radius:", a numeric field dragged at 0.1 a point and kept within 0…250 pixels (a typed value
// that is no number leaves the radius as it was), then "pixels".
void feather_radius_row(float& radius);

// "OK" then "Cancel". OK (a click, or a press of Enter among the frame's keys) sets the result to true;
// Cancel (a click, or Escape) to false, and is weighed last, so it wins when both come in one frame.
// Without either the result is left alone.
void make_selection_buttons(std::optional<bool>& result, std::span<const KeyEvent> frame_keys);

// What OK sends with "path.toSelection": {"feather" (null when it is no number), "antiAlias", "mode"},
// the mode "replace" whatever was chosen when there is no selection to combine with.
nlohmann::json make_selection_params(const MakeSelectionOptions& options, bool has_selection);

// Once a frame while the options are stored: the window, fixed at the centre of the screen. OK makes
// the selection from the path the path commands act on (a pen path in progress committed first) and a
// refusal's text is the status line's error; OK and Cancel both close it.
void make_selection_window(AppState& state);

}  // namespace qv::ui
