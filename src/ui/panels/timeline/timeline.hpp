// The Timeline window: the active document's video timeline shown from a per-frame copy, its play,
// step, scrub, create and delete controls, and playback. The panel keeps no timeline of its own: every
// change goes to the engine as a "timeline." command after drawing, and the next frame redraws from the
// document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/state/app_state.hpp"
#include "ui/state/panel_records.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

// A copy of the active document's timeline, taken before drawing.
struct TimelineView {
  uint64_t duration = 0;  // frames
  uint64_t current = 0;   // 0-based
  uint64_t work_start = 0, work_end = 0;
  float fps = 30.0f;
  friend bool operator==(const TimelineView&, const TimelineView&) = default;
};

// Which of the timeline commands can run now, as the menu bar judges them (a job on the document, a
// command the catalogue lacks, ...); a control whose command cannot is drawn greyed, saying why under
// the pointer: the reason is asked of `state` (without it, the command it needs).
struct TimelineCommands {
  bool create = false, remove = false, set_frame = false, next = false, previous = false;
  const AppState* state = nullptr;
};

// What one frame of the window reads and what its controls ask for.
struct TimelineFrame {
  bool has_document = false;
  std::optional<TimelineView> view;
  bool playing = false;
  TimelineCommands commands;
  Rgba8 text_primary, text_secondary;
  // Outputs, clear at the start of the frame.
  bool close_request = false;
  bool play_toggle_request = false;
  PendingCommand pending;
};

// The per-frame values from the application state: the active document's timeline and the playing flag.
TimelineFrame timeline_frame_values(const AppState& state);

// The texts of the frame row. The frame label counts from 1 ("Frame 1 / 30", the current index + 1
// written whole even for the last index a 64-bit count holds); the time is current / fps in seconds
// with two decimals ("0.50s"), the rate at least 0.001 (a rate of 0 or below, or no number, counts as
// 0.001); the rate label is the rate in its shortest decimal form and " fps" ("29.97 fps").
std::string timeline_frame_label(const TimelineView& view);
std::string timeline_time_label(const TimelineView& view);
std::string timeline_rate_label(float fps);
// The slider's last index: duration − 1, held to what the toolkit's 64-bit slider can take.
uint64_t timeline_slider_max(uint64_t duration);

// Playback: the frame the next step asks for, (current + 1) modulo max(duration, 1) in whole
// numbers (the last index of a 2^64 − 1 frame timeline steps to 0), and the seconds between steps,
// 1 / max(fps, 1) (a rate of no number steps once a second).
uint64_t timeline_next_frame(const TimelineView& view);
double timeline_step_interval(float fps);

// The body and its rows, drawn into the current window. The body's only outputs are the frame's
// close request, play toggle request and pending command.
void timeline_panel(TimelineFrame& frame);
void timeline_header_row(Rgba8 text, bool& close_request);
void timeline_frame_row(bool playing, bool& play_toggle_request, PendingCommand& pending, const TimelineView& view,
                        Rgba8 text_primary, Rgba8 text_secondary, const TimelineCommands& commands);
void timeline_create_prompt(PendingCommand& pending, const TimelineCommands& commands);
// The right end of the frame row: "trash" (20 points, "Delete Timeline") and the rate label left of it.
void timeline_rate_and_delete(PendingCommand& pending, float fps, Rgba8 text_secondary,
                              const TimelineCommands& commands);

// The body in a window its host made (the state's `panel_bodies.timeline`): draws the panel from the
// state, then acts on it. The header's close button hides the window and stops playback; `play_toggled`
// is set when Play or Pause was pressed; the pending command runs through the interface's command
// entry, its result and error both dropped (the next frame shows what the document holds).
void timeline_body(AppState& state, bool& play_toggled);

// The Timeline window itself: 660 points wide, no title bar (the body draws its header), movable unless
// the workspace is locked, first placed over the canvas area's lower right; its body is timeline_body.
// True when the header's close button was pressed.
bool timeline_window(AppState& state, bool& play_toggled);

// One playback step at input time `now`, while the window is shown and playback is on: playback stops
// without an active document or timeline; otherwise, once a step interval has passed since the last
// tick, the tick moves to `now` and "timeline.setFrame" asks for the next frame. At most one frame per
// call. True when playback runs on (the window wants another frame soon).
bool timeline_playback_step(AppState& state, double now);

}  // namespace qv::ui
