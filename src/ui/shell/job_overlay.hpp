// The modal layer over the window while a job on the active document has run for a quarter of a
// second: a faint backdrop that takes the pointer, and a card with the job's label, its message, its
// progress and Cancel. A job that ends sooner never shows it.
#pragma once

#include <string>

#include "engine/jobs.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

// How long a job on the active document runs before the overlay covers the window.
inline constexpr double kJobOverlayDelayMs = 250;

// The job the overlay shows this frame: the first running job on the active document once it has run
// kJobOverlayDelayMs; none otherwise.
std::optional<engine::JobRecord> job_overlay_job(const AppState& state);

// The card's second line: the job's message, or "Working…" (translated) while it has none.
std::string job_overlay_message(const engine::JobRecord& job);

// The card drawn in the current window: the label, the message, a progress bar and the row with the
// percentage and Cancel, which sets `cancel` (Esc does too while the overlay shows). Noted for the
// control port as "qv-job-card" and "qv-job-cancel".
void job_overlay_card(const engine::JobRecord& job, const ThemePalette& palette, bool& cancel);

// Called once a frame by the draw pass, over everything else; `escape` (the frame's Escape press, which
// the row's hint promises) cancels the job as Cancel does.
void show_job_overlay(AppState& state, bool escape);

}  // namespace qv::ui
