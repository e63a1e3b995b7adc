// The card shown in place of the canvas while the tab of a file being opened is shown: the file's
// name, what the open is doing, its progress and a Cancel button that stops it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/jobs.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

// The card's second line: the job's message followed by "…", or "Reading…" (translated) while it has
// none.
std::string opening_card_message(const engine::JobRecord& job);

// What the card for open job `job` shows: "Opening {name}" (translated), the message line, the job's
// progress 0..1 and its percentage (job_percent_text); nothing while the open or its running job is
// gone, as then no card is drawn.
struct OpeningCardText {
  std::string title, message, percent;
  float progress = 0;
};
std::optional<OpeningCardText> opening_card_text(const AppState& state, uint64_t job);

// Draws the card for open job `job` centred in `area` over the theme's backdrop, and asks for the job
// to be cancelled when its Cancel is clicked. Nothing while the open or its running job is gone. Noted
// for the control port as "qv-open-card", its bar as "qv-open-progress" and its button as
// "qv-open-cancel".
void draw_opening_card(AppState& state, const CanvasRect& area, uint64_t job);

}  // namespace qv::ui
