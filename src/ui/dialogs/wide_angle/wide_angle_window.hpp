// The Adaptive Wide Angle window over the whole main window while its session is open: a title bar with
// the layer, the preview (the corrected picture, or the source while a line is drawn or the preview is
// off) with the constraint lines drawn on it, the settings column, and the status line with OK and
// Cancel. A drag on the picture draws a line, Shift makes it horizontal or vertical, a right-click
// near a line removes it; Escape is Cancel.
#pragma once

#include <optional>

#include "ui/state/session_records.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

struct AppState;

// Draws the window for the open session (nothing without one) and ends it on OK, Cancel or `escape`.
void adaptive_wide_angle_dialog(AppState& state, bool escape);

// The settings column: the model, the scale, focal length and crop factor rows, the camera's focal
// length, the constraint list and the Preview switch. Edits the settings in place and sets `changed`.
void wide_angle_options_panel(WideAngleSession& session, bool& changed, Rgba8 hint_colour);

// One row of the constraint list: its number, its orientation and Delete, which records `index` in
// `pending_delete` (a later row pressed in the same frame wins).
void wide_angle_constraint_row(size_t index, algo::ConstraintOrientation& orientation, bool& changed,
                               std::optional<size_t>& pending_delete);

}  // namespace qv::ui
