// The progress bar every display of a running job paints (the status bar's cancel bar, the opening
// card, the job overlay's card): a pill-shaped track filled to the fraction done, or a sweep moving
// across it while the job reports no progress. The geometry is a plain function of its inputs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

// The filled part of a bar over `rect`. Determinate: from the left edge to max(p × width, height) with
// p the progress clamped to 0..1 (NaN as 0); nothing when that lies on the left edge. Indeterminate: a
// sweep 0.3 × width wide that enters at the left edge and leaves at the right once every 1.25 s of
// `time_s`, clipped to the bar; nothing while it is outside.
std::optional<RectF> job_progress_fill(RectF rect, bool determinate, float progress, double time_s);
// The corner radius of every shape of the bar: half its height to whole points, within 0..255.
float job_progress_radius(RectF rect);
// Paints the track in the card fill (`control_fill`), its 1-point border in `control_border` and the filled part in
// `accent`, with the toolkit's input time driving the sweep. Allocates nothing.
void job_progress_bar(RectF rect, bool determinate, float progress, const ThemePalette& palette);

// The percentage beside a bar: progress × 100 to a whole number and "%" when the progress is above 0
// (0.004 reads "0%", 0.999 "100%"), else empty.
std::string job_percent_text(float progress);
// The row under a running job's bar, `width` wide: the percentage (job_percent_text) in 11.5-point type
// in `dim` on the left, and on the right `busy_cancel_group`. `cancel` is set to whether Cancel was
// clicked this frame; the button is noted for the control port as `cancel_id`.
void busy_progress_row(float progress, float width, Rgba8 dim, bool& cancel, std::string_view cancel_id);
// The right end of that row, drawn from the cursor: the hint "Esc to cancel" in 11-point type in `dim`,
// then the "Cancel" button (at least 84 wide, the secondary style). Its width comes from
// busy_cancel_group_width so the caller can place it against the right edge.
void busy_cancel_group(Rgba8 dim, bool& cancel, std::string_view cancel_id);
float busy_cancel_group_width();

// The file-opening card's "Cancel" button (at least 76 wide, the secondary style): `cancel` is set to
// whether it was clicked this frame; the button is noted for the control port as `cancel_id`.
void open_cancel_button(bool& cancel, std::string_view cancel_id);
float open_cancel_button_width();
// The opening card's footer, `width` wide: the percentage (job_percent_text) in 11.5-point type in
// `dim` on the left and open_cancel_button against the right edge.
void open_progress_row(float progress, float width, Rgba8 dim, bool& cancel, std::string_view cancel_id);

// A job's label, or "{label} (+{others})" while other jobs run too.
std::string job_bar_label(std::string_view label, size_t others);

}  // namespace qv::ui
