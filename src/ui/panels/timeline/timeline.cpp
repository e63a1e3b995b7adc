/*
 * Draws the timeline window and drives its playback. Each frame timeline_frame_values copies the
 * document's timeline and the commands' availability into a TimelineFrame, timeline_panel draws
 * from that copy and records requests in it, and timeline_body acts on them once drawing is done,
 * so no row sees the document change under it. One pending slot serves every control, so at most
 * one command leaves the panel per frame. timeline_playback_step works apart from the drawing and
 * shares only the playing flag and last tick in the interface state.
 */
#include "ui/panels/timeline/timeline.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>

#include "engine/catalogue.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/command_button.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/toolkit/icons.hpp"

namespace qv::ui {

namespace {

// Width of the body alone; timeline_window adds a margin on both sides, 660 + 2 × 8 = 676.
constexpr float kWidth = 660;
constexpr float kMargin = 8;
constexpr float kFrameButton = 22;
constexpr float kDeleteButton = 20;
// Each id is used for the availability check, the reason tooltip and the command that is sent, so
// the three cannot drift apart.
constexpr std::string_view kCreate = "timeline.create", kDelete = "timeline.delete",
                           kSetFrame = "timeline.setFrame", kNext = "timeline.nextFrame",
                           kPrevious = "timeline.previousFrame";

ImVec4 colour4(Rgba8 c) { return ImGui::ColorConvertU32ToFloat4(toolkit_colour(c)); }

float text_width(std::string_view text) { return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x; }

// The toolkit's faded text, from a view: no copy made to end it with a zero.
void disabled_text(std::string_view text) {
  // A printf precision is an int, so a longer view is cut at INT_MAX instead of overflowing the
  // cast.
  ImGui::TextDisabled("%.*s", static_cast<int>(std::min<size_t>(text.size(), INT_MAX)), text.data());
}

void coloured_text(Rgba8 c, std::string_view text) {
  // The unformatted call prints a percent sign in the text as it stands.
  ImGui::PushStyleColor(ImGuiCol_Text, colour4(c));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

// A rate that divides: the rate itself when it is a number above `floor`, else `floor`.
double at_least(float fps, double floor) {
  const double f = fps;
  return f > floor ? f : floor;  // no number compares false and takes the floor
}

// Why the control just drawn greyed for command `id` cannot run, under the pointer: the menu row's reason.
void reason_tooltip(const TimelineCommands& commands, std::string_view id) {
  if (commands.state)
    command_reason_tooltip(*commands.state, id);
  else
    command_reason_tooltip(nullptr, id);
}

// An icon button whose command may not run now: greyed, with the reason, while it cannot.
Response command_icon(std::string_view icon, float size, bool selected, std::string_view tooltip, bool enabled,
                      const TimelineCommands& commands, std::string_view id, std::string_view salt) {
  // While disabled the button gets an empty tooltip, leaving the pointer to the reason tooltip.
  // That call comes straight after the button because it speaks for the last item drawn.
  ImGui::BeginDisabled(!enabled);
  Response r = icon_toggle_button(icon, size, selected, enabled ? tooltip : std::string_view{});
  ImGui::EndDisabled();
  if (!enabled) reason_tooltip(commands, id);
  note_widget_rect(salt, r.rect);
  // Callers test only `clicked`, so it is masked here to make sure a disabled command is never
  // requested.
  r.clicked = r.clicked && enabled;
  return r;
}

}  // namespace

// `has_document` and `view` together tell three cases apart: no document, a document without a
// timeline, and one with a timeline. The result keeps a pointer to `state` for the tooltips, so it
// must not outlive it.
TimelineFrame timeline_frame_values(const AppState& state) {
  TimelineFrame f;
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  f.has_document = slot && slot->document;
  if (f.has_document && slot->document->timeline) {
    const doc::Timeline& t = *slot->document->timeline;
    // Filled by position, so the order must follow TimelineView's fields; start and end are both
    // integers and a swap would still compile.
    f.view = TimelineView{t.duration, t.current, t.work_start, t.work_end, t.fps};
  }
  f.playing = state.ui.timeline_playing;
  // The menu state is worked out once and then asked about all five commands.
  const MenuState menus = menu_state_of(state);
  const auto can = [&](std::string_view id) { return command_enabled(menus, id); };
  // Also by position: create, remove, set_frame, next, previous, state. Five bools in a row give
  // the compiler nothing to catch a swap with.
  f.commands = {can(kCreate), can(kDelete), can(kSetFrame), can(kNext), can(kPrevious), &state};
  const ThemePalette& p = theme_palette();
  f.text_primary = p.text;
  f.text_secondary = p.text_secondary;
  return f;
}

std::string timeline_frame_label(const TimelineView& view) {
  // current + 1 without wrapping: the largest index reads 18446744073709551616.
  const std::string shown = view.current == std::numeric_limits<uint64_t>::max() ? std::string("18446744073709551616")
                                                                                  : std::to_string(view.current + 1);
  // Named placeholders let a translation put the two numbers in either order.
  return i18n::tr_format("Frame {current} / {total}", {{"current", shown}, {"total", std::to_string(view.duration)}});
}

std::string timeline_time_label(const TimelineView& view) {
  // Frame 15 at 30 fps gives 0.5 and reads "0.50s". The floor keeps the division away from zero.
  const float seconds = static_cast<float>(view.current) / static_cast<float>(at_least(view.fps, 0.001));
  // Ample room: the largest index over the smallest rate is about 1.8e22, 23 digits before the
  // decimals.
  char text[64];
  std::snprintf(text, sizeof text, "%.2fs", static_cast<double>(seconds));
  return text;
}

std::string timeline_rate_label(float fps) {
  char text[32];
  // to_chars writes no terminating zero, so the string is built from the returned end pointer.
  const auto end = std::to_chars(text, text + sizeof text, fps).ptr;
  return std::string(text, end) + " fps";
}

// 30 frames give 29; 0 and 1 frames both give 0, with the zero case tested first because 0 − 1
// would wrap.
uint64_t timeline_slider_max(uint64_t duration) {
  // The toolkit's 64-bit slider takes ranges up to half the type's maximum.
  return std::min<uint64_t>(duration == 0 ? 0 : duration - 1, std::numeric_limits<uint64_t>::max() / 2);
}

uint64_t timeline_next_frame(const TimelineView& view) {
  // An empty timeline counts as one frame, which avoids a modulo by zero and always steps to 0.
  const uint64_t d = std::max<uint64_t>(view.duration, 1);
  // With d = 10 the largest index ends in 5, so the branch below gives (5 + 1) mod 10 = 6, the
  // last digit of 2^64.
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  // current + 1 would wrap at the largest index: 2^64 mod d is ((2^64 − 1) mod d + 1) mod d.
  if (view.current == kMax) return (kMax % d + 1) % d;
  // Frame 29 of 30 goes to 0. An index past the end is brought back in range too: 45 of 30 goes to
  // 16.
  return (view.current + 1) % d;
}

// 30 fps gives about 0.033 seconds; any rate below 1 gives a full second, so the interval never
// exceeds one second.
double timeline_step_interval(float fps) { return 1.0 / at_least(fps, 1.0); }

void timeline_header_row(Rgba8 text, bool& close_request) {
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float right = start.x + ImGui::GetContentRegionAvail().x;
  // At least as tall as the 20 point close button, and taller when the interface font needs it.
  const float height = std::max(20.0f, ImGui::GetTextLineHeight());
  // Centres the 13 point title in the row by hand, as it is smaller than the button beside it.
  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + (height - 13) / 2));
  sized_text(InterfaceFont::SemiBold, 13, text, i18n::tr("Timeline"));
  RightToLeftRow row{right, start.y, start.y + height};
  row.place(20, 20);
  // Collected in a local so that `close_request` is only ever raised here, never cleared.
  bool close = false;
  panel_close_button(close);
  note_last_item_rect("qv-timeline-close");
  if (close) close_request = true;
  // The right-aligned button left the cursor elsewhere. It returns to the left edge below the row,
  // and the empty item makes the toolkit count that position in the window's size.
  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + height));
  ImGui::Dummy(ImVec2(0, 0));
}

void timeline_rate_and_delete(PendingCommand& pending, float fps, Rgba8 text_secondary,
                              const TimelineCommands& commands) {
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // Items are placed from the right edge inwards, so the delete button comes first and the rate
  // label ends up left of it.
  RightToLeftRow row{start.x + ImGui::GetContentRegionAvail().x, start.y, start.y + kFrameButton};
  row.place(kDeleteButton, kDeleteButton);
  if (command_icon("trash", kDeleteButton, false, "Delete Timeline", commands.remove, commands, kDelete,
                   "qv-timeline-delete")
          .clicked)
    pending = std::pair{std::string(kDelete), nlohmann::json::object()};
  row.space(ImGui::GetStyle().ItemSpacing.x);
  const std::string rate = timeline_rate_label(fps);
  // The label's width has to be measured before it is drawn, because the row needs it to find the
  // left edge.
  row.place(ImGui::CalcTextSize(rate.c_str()).x, ImGui::GetTextLineHeight());
  coloured_text(text_secondary, rate);
}

void timeline_frame_row(bool playing, bool& play_toggle_request, PendingCommand& pending, const TimelineView& view,
                        Rgba8 text_primary, Rgba8 text_secondary, const TimelineCommands& commands) {
  // The row mixes 22 point buttons with shorter text. Each SameLine carries x onwards, and y is
  // then set to `start.y` for buttons or `text_y` for text; a 14 point line sits 4 points down.
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float text_y = start.y + (kFrameButton - ImGui::GetTextLineHeight()) / 2;
  // Playback steps with "timeline.setFrame": without it there is nothing to play.
  if (command_icon(playing ? "pause" : "play", kFrameButton, playing, playing ? "Pause" : "Play", commands.set_frame,
                   commands, kSetFrame, "qv-timeline-play")
          .clicked)
    play_toggle_request = true;
  ImGui::SameLine();
  if (command_icon("chevron-left", kFrameButton, false, "Previous frame", commands.previous, commands, kPrevious,
                   "qv-timeline-previous")
          .clicked)
    pending = std::pair{std::string(kPrevious), nlohmann::json::object()};
  ImGui::SameLine();
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, text_y));
  coloured_text(text_primary, timeline_frame_label(view));
  ImGui::SameLine();
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, start.y));
  if (command_icon("chevron-right", kFrameButton, false, "Next frame", commands.next, commands, kNext,
                   "qv-timeline-next")
          .clicked)
    pending = std::pair{std::string(kNext), nlohmann::json::object()};
  ImGui::SameLine();
  vertical_separator(kFrameButton);
  ImGui::SameLine();
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, text_y));
  coloured_text(text_secondary, timeline_time_label(view));
  // Back to the row's start, since the right-hand part measures the full available width from the
  // cursor to find the right edge.
  ImGui::SetCursorScreenPos(start);
  timeline_rate_and_delete(pending, view.fps, text_secondary, commands);
  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + kFrameButton));
  ImGui::Dummy(ImVec2(0, 0));
}

// Both lines are centred from widths measured before drawing: a 160 point note in 660 points
// starts 250 in. When the content is wider than the room, the offset stays at 0 instead of going
// negative.
void timeline_create_prompt(PendingCommand& pending, const TimelineCommands& commands) {
  const bool enabled = commands.create;
  const ThemePalette& p = theme_palette();
  const std::string_view label = i18n::tr("Create Video Timeline"), note = i18n::tr("30 frames @ 30 fps");
  const float avail = ImGui::GetContentRegionAvail().x;
  const float x0 = ImGui::GetCursorPosX();
  // Takes the same label and 200 as the sized_button call below; if they differed, the button
  // would be off centre.
  const float button = button_size(text_width(label), 200, p.rounded_style)[0];
  ImGui::SetCursorPosX(x0 + std::max(0.0f, (avail - button) / 2));
  ImGui::BeginDisabled(!enabled);
  const Response r = sized_button(label, 200, p.primary_fill, p.primary_text, true);
  ImGui::EndDisabled();
  if (!enabled) reason_tooltip(commands, kCreate);
  note_widget_rect("qv-timeline-create", r.rect);
  // These values are what the note under the button promises, so the two must change together.
  if (r.clicked && enabled) pending = std::pair{std::string(kCreate), nlohmann::json{{"duration", 30}, {"fps", 30.0}}};
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::SetCursorPosX(x0 + std::max(0.0f, (avail - text_width(note)) / 2));
  disabled_text(note);
}

// Shows one of three bodies: a hint without a document, the create prompt without a timeline, or
// the frame row and slider. It changes nothing but the output fields of `f`.
void timeline_panel(TimelineFrame& f) {
  ImGui::PushID("timeline");
  // The body is exactly the window's width, whatever its rows hold.
  ImGui::Dummy(ImVec2(kWidth, 0));
  timeline_header_row(f.text_primary, f.close_request);
  ImGui::Separator();
  if (!f.has_document) {
    disabled_text(i18n::tr("Open a document to use the timeline."));
  } else if (f.view) {
    const TimelineView& v = *f.view;
    timeline_frame_row(f.playing, f.play_toggle_request, f.pending, v, f.text_primary, f.text_secondary, f.commands);
    ImGui::Dummy(ImVec2(0, 6));
    // A timeline of 0 or 1 frames has nowhere to scrub to, so it gets no slider.
    if (v.duration >= 2) {
      // A local copy for the slider to write to, held within its range in case the current index
      // lies past the end.
      uint64_t frame = std::min(v.current, timeline_slider_max(v.duration));
      // The slider takes its limits by address, so they need to be variables.
      const uint64_t lo = 0, hi = timeline_slider_max(v.duration);
      ImGui::BeginDisabled(!f.commands.set_frame);
      const bool moved = ImGui::SliderScalar("playhead", ImGuiDataType_U64, &frame, &lo, &hi, "%llu");
      ImGui::EndDisabled();
      if (!f.commands.set_frame) reason_tooltip(f.commands, kSetFrame);
      note_last_item_rect("qv-timeline-playhead");
      // Runs after the frame row, so a scrub replaces a step asked for in the same frame. A drag
      // sends one command for every frame in which the value moves.
      if (moved && f.commands.set_frame) f.pending = std::pair{std::string(kSetFrame), nlohmann::json{{"frame", frame}}};
    }
  } else {
    ImGui::Dummy(ImVec2(0, 8));
    timeline_create_prompt(f.pending, f.commands);
  }
  ImGui::PopID();
}

void timeline_body(AppState& state, bool& play_toggled) {
  // The order is copy, draw, act: the command runs last because it may change the timeline the
  // copy was taken from.
  TimelineFrame f = timeline_frame_values(state);
  timeline_panel(f);
  if (f.close_request) {
    // Closing also clears the playing flag; otherwise timeline_playback_step would go on moving
    // frames behind a hidden window.
    state.ui.timeline_visible = false;
    state.ui.timeline_playing = false;
  }
  // Only ever set to true, so a caller has to clear it before the frame.
  if (f.play_toggle_request) play_toggled = true;
  // A failure is the status line's to show (the command entry puts it there); the panel redraws from
  // the document next frame either way.
  if (f.pending) (void)run_ui_command(state, f.pending->first, std::move(f.pending->second));
}

bool timeline_window(AppState& state, bool& play_toggled) {
  const ThemePalette& p = theme_palette();
  const CanvasRect& canvas = state.canvas_area;
  const float outer = kWidth + 2 * kMargin;
  // A canvas from 50 to 1600 places the window at x = 1600 − 660 − 16 = 924; on a narrow one the
  // left edge plus 8 wins.
  ImGui::SetNextWindowPos(ImVec2(std::max(canvas.left + 8, canvas.right - kWidth - 16), canvas.top + 520),
                          ImGuiCond_FirstUseEver);
  // Equal minimum and maximum widths pin the window at 676, while its height follows the content
  // up to the room in the canvas.
  ImGui::SetNextWindowSizeConstraints(ImVec2(outer, 0), ImVec2(outer, window_room(canvas.top, canvas.bottom)));
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                           ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
  if (state.ui.workspace_locked) flags |= ImGuiWindowFlags_NoMove;
  // The frame is painted by hand below: the toolkit's window has no shadow.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kMargin, kMargin));
  // Kept from frame to frame: a steady window makes no new name.
  thread_local std::string title;
  // The toolkit takes the window's identity from "###" onwards, so a change of language alters the
  // title but keeps the same window and its position.
  title.assign(i18n::tr("Timeline")).append("###panel-window-timeline");
  bool close = false;
  // Remembered before the body runs, so that only a close made during this frame is reported.
  const bool was_open = state.ui.timeline_visible;
  if (ImGui::Begin(title.c_str(), nullptr, flags)) {
    const ImVec2 at = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The shadow reaches outside the window, where the window's own clip rectangle would cut it
    // off.
    dl->PushClipRectFullScreen();
    // The shadow, offset (0, 10) and blurred over 30 points, as rings fading outwards.
    constexpr int kRings = 6;
    // Drawn from the outermost ring in: `grow` falls from 30 to 5, a reach of 15 down to 2.5
    // points per side. Each ring holds a sixth of the shadow's strength, and their overlap builds
    // up towards the middle.
    for (int i = kRings; i >= 1; --i) {
      const float grow = 30.0f * static_cast<float>(i) / kRings;
      const Rgba8 ring = scale_color(p.shadow, 1.0f / kRings);
      dl->AddRectFilled(ImVec2(at.x - grow / 2, at.y + 10 - grow / 2),
                        ImVec2(at.x + size.x + grow / 2, at.y + size.y + 10 + grow / 2), toolkit_colour(ring),
                        p.radius_window + grow / 2);
    }
    // Painted after the rings, to cover the part of the shadow that lies under the window.
    dl->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), toolkit_colour(p.handle_fill), p.radius_window);
    // The half-point inset centres the one-point line inside the window's edge.
    dl->AddRect(ImVec2(at.x + 0.5f, at.y + 0.5f), ImVec2(at.x + size.x - 0.5f, at.y + size.y - 0.5f),
                toolkit_colour(p.border), p.radius_window, 0, 1.0f);
    dl->PopClipRect();
    mark_widget_rect(state, "qv-window.timeline", CanvasRect{at.x, at.y, at.x + size.x, at.y + size.y});
    // A host may supply its own body; it gets the same arguments, and a close is still noticed
    // through the visible flag.
    if (state.panel_bodies.timeline)
      state.panel_bodies.timeline(state, play_toggled);
    else
      timeline_body(state, play_toggled);
    close = was_open && !state.ui.timeline_visible;
    // Placed for a large window, it keeps within a small one.
    keep_window_inside(canvas.top, canvas.bottom);
  }
  // The toolkit requires End whatever Begin returned, so it stays outside the branch. The two
  // style variables and one colour pushed above are popped after it.
  ImGui::End();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
  return close;
}

bool timeline_playback_step(AppState& state, double now) {
  UiState& u = state.ui;
  if (!u.timeline_playing) return false;
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document || !slot->document->timeline) {
    // Clearing the flag means playback does not resume by itself when a timeline becomes available
    // later.
    u.timeline_playing = false;
    return false;
  }
  const doc::Timeline& t = *slot->document->timeline;
  const TimelineView view{t.duration, t.current, t.work_start, t.work_end, t.fps};
  // Measured against the last tick, not counted in drawn frames, so a faster display does not
  // speed up playback.
  if (now - u.timeline_last_tick >= timeline_step_interval(view.fps)) {
    // The tick moves to `now`, not by one interval: after a half-second stall at 30 fps one frame
    // is stepped and the other 14 are not caught up.
    u.timeline_last_tick = now;
    // The frame moves as a view step in the engine: playback adds no undo steps and leaves a saved
    // document saved.
    (void)run_ui_command(state, kSetFrame, nlohmann::json{{"frame", timeline_next_frame(view)}});
  }
  // Also true when no step was due yet, so the caller keeps asking for frames until the interval
  // has passed.
  return true;
}

}  // namespace qv::ui
