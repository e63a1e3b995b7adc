/*
 * Draws the ruler, count markers and notes over the canvas and turns pointer events of their three
 * tools into commands. Drawing has two steps: analysis_overlay maps the active document's marks to
 * screen positions in reusable storage, and paint_analysis_marks then draws the labels and note
 * icons from it. Pointer events enter at analysis_tool_pointer, which passes them to one handler
 * per tool; the gesture in progress is kept between events in `analysis_drag`. The handlers do not
 * edit the document themselves: each change goes out as a command, which replaces the document, so
 * anything read before a command is out of date after it.
 */
#include "ui/canvas/gestures/analysis_marks.hpp"

#include <imgui.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/messages.hpp"
#include "color/color.hpp"
#include "engine/catalogue.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/fonts.hpp"

namespace qv::ui {

namespace {

using nlohmann::json;

constexpr Rgba8 kWhite{255, 255, 255, 255};
// A distance on screen, divided by the zoom before use: at zoom 2 a press hits within 3.5 document
// pixels.
constexpr float kHitPoints = 7;
// Size of the note icon on screen. Drawing and hit testing both use it, so the clickable area
// matches the picture.
constexpr float kNoteW = 16, kNoteH = 20;

// Premultiplied, as the overlay painter takes its colours.
constexpr Rgba8 shade(uint8_t alpha) { return Rgba8{0, 0, 0, alpha}; }

bool is_analysis_tool(Tool t) { return t == Tool::Ruler || t == Tool::Note || t == Tool::Count; }

// JSON has no NaN or infinity, so such values are sent as null.
json number(double v) { return std::isfinite(v) ? json(v) : json(); }
json point_json(const doc::PointF64& p) { return json::array({number(p[0]), number(p[1])}); }

ScreenPoint on_screen(const CanvasMapping& map, double x, double y) {
  // Through 32-bit floats as the canvas keeps its view.
  const auto s = map.doc_to_screen(static_cast<float>(x), static_cast<float>(y));
  return {static_cast<float>(s[0]), static_cast<float>(s[1])};
}

// An analysis command through the interface's command entry; its failure (an unregistered command says
// what it needs) reaches the status line as an error.
base::expected<json, std::string> run_analysis_command(AppState& state, std::string_view id, json params) {
  if (!engine::find_command_spec(state.engine, id) || !state.hooks.run_ui) {
    // Said as a phrase, so that it follows a change of language; the caller gets the English words.
    say_status(state.ui, i18n::phrase("needs `{id}`", {{"id", i18n::name_phrase(id)}}), true);
    return base::unexpected(base::compose("needs `{id}`", {{"id", id}}));
  }
  // Both ways of failing have written to the status line by the time this returns, which is why
  // most callers discard the result.
  auto answer = state.hooks.run_ui(state, id, std::move(params));
  if (!answer) show_command_failure(state, answer.error());
  return answer;
}

// Sends the complete ruler each time; a missing second arm goes as an explicit null instead of
// being left out.
void send_ruler(AppState& state, const doc::Ruler& r) {
  (void)run_analysis_command(state, "image.analysis.rulerTool",
                             json{{"start", point_json(r.start)},
                                  {"end", point_json(r.end)},
                                  {"protractor", r.protractor ? point_json(*r.protractor) : json()}});
}

double distance(const doc::PointF64& a, std::array<double, 2> b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

// Rounds halves away from zero; values beyond the 32-bit range are held at its ends.
double whole(double v) { return std::isfinite(v) ? std::clamp(std::round(v), -2147483648.0, 2147483647.0) : 0.0; }

// The wide black strokes go down first and the narrow white ones over them, which leaves a dark
// rim that shows on light images.
void cross(OverlayShapes& out, size_t& used, ScreenPoint c) {
  for (const auto& [width, colour] : {std::pair{3.0f, shade(255)}, std::pair{1.0f, kWhite}}) {
    set_overlay_line(reused_shape(out, used), {c[0] - 5, c[1]}, {c[0] + 5, c[1]}, colour, width);
    set_overlay_line(reused_shape(out, used), {c[0], c[1] - 5}, {c[0], c[1] + 5}, colour, width);
  }
}

// Both arms run from `start`. Its cross is added last so that it lies over the lines that meet
// there.
void ruler_marks(const doc::Ruler& r, const CanvasMapping& map, AnalysisOverlay& out) {
  const ScreenPoint start = on_screen(map, r.start[0], r.start[1]);
  const auto arm = [&](const doc::PointF64& end) {
    const ScreenPoint e = on_screen(map, end[0], end[1]);
    set_overlay_line(reused_shape(out.shapes, out.shapes_used), start, e, shade(160), 3);
    set_overlay_line(reused_shape(out.shapes, out.shapes_used), start, e, kWhite, 1);
    cross(out.shapes, out.shapes_used, e);
  };
  arm(r.end);
  if (r.protractor) arm(*r.protractor);
  cross(out.shapes, out.shapes_used, start);
}

void count_marks(const doc::Document& d, const CanvasMapping& map, AnalysisOverlay& out) {
  for (const doc::CountGroup& g : d.measurement.count_groups) {
    if (!g.visible) continue;
    const Rgba8 colour = analysis_mark_colour(color::color_to_rgb(g.color));
    const float radius = static_cast<float>(g.marker_size) + 1;
    // Markers are numbered from 1 within each group, not across the whole document.
    uint64_t k = 0;
    for (const doc::PointF64& p : g.points) {
      ++k;
      const ScreenPoint c = on_screen(map, p[0], p[1]);
      set_overlay_disc(reused_shape(out.shapes, out.shapes_used), c, radius, colour);
      // The list grows only when every earlier entry is in use, so labels from previous frames are
      // overwritten in place.
      if (out.labels_used == out.labels.size()) out.labels.emplace_back();
      CountLabel& label = out.labels[out.labels_used++];
      label.at = {c[0] + static_cast<float>(g.marker_size) + 2, c[1] - 1};
      label.size = static_cast<float>(g.label_size);
      label.colour = colour;
      // std::to_chars writes no terminating zero, so the length is stored beside the text. A
      // number that does not fit gives length 0, an empty label.
      const auto [end, ec] = std::to_chars(label.text.data(), label.text.data() + label.text.size(), k);
      label.length = ec == std::errc() ? static_cast<uint8_t>(end - label.text.data()) : 0;
    }
  }
}

void note_marks(const doc::Document& d, const std::optional<size_t>& selected, const CanvasMapping& map,
                AnalysisOverlay& out) {
  for (size_t i = 0; i < d.notes.size(); ++i) {
    const doc::Note& n = d.notes[i];
    if (out.notes_used == out.notes.size()) out.notes.emplace_back();
    NoteIcon& icon = out.notes[out.notes_used++];
    icon.at = on_screen(map, n.position[0], n.position[1]);
    icon.colour = analysis_mark_colour(color::color_to_rgb(n.color));
    // With nothing selected, or an index past the list, the comparison is false for every note.
    icon.selected = selected == i;
  }
}

// The pointer belongs to the slot's document and must not be kept across a command, which may
// replace that document.
const doc::Document* active_document(const AppState& state) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  return slot && slot->document ? slot->document.get() : nullptr;
}

// The nearest marker of a visible group within `radius` (a tie keeps the first found): its group's
// index in the whole list and its index in the group.
std::optional<std::pair<uint64_t, uint64_t>> marker_at(const doc::Document& d, std::array<double, 2> p, double radius) {
  // Hidden groups are skipped but still counted in the group index, because the count commands are
  // sent that index as the position in the full list.
  std::optional<std::pair<uint64_t, uint64_t>> best;
  double best_d = radius;
  const auto& groups = d.measurement.count_groups;
  for (size_t g = 0; g < groups.size(); ++g) {
    if (!groups[g].visible) continue;
    for (size_t i = 0; i < groups[g].points.size(); ++i) {
      const double dist = distance(groups[g].points[i], p);
      // A marker exactly `radius` away still counts. Later ones must be strictly nearer to replace
      // it.
      if (dist > radius || (best && !(dist < best_d))) continue;
      best = std::pair{static_cast<uint64_t>(g), static_cast<uint64_t>(i)};
      best_d = dist;
    }
  }
  return best;
}

// A press picks a handle or starts a new line, each drag event sends the ruler with that one point
// moved, and the release ends the gesture. Since every drag event sends a command, the ruler in
// `d` already holds the previous step.
void ruler_pointer(AppState& state, const doc::Document& d, const CanvasPointerEvent& e, PointerModifiers mods,
                   double radius) {
  std::optional<AnalysisDrag>& drag = state.canvas.tools.analysis_drag;
  const std::array<double, 2> p{e.x, e.y};
  // Starts with both ends at the press point and no second arm, so the first drag event already
  // has a ruler to change.
  const auto new_line = [&] {
    send_ruler(state, doc::Ruler{{e.x, e.y}, {e.x, e.y}, std::nullopt});
    drag = AnalysisDrag{AnalysisDrag::Kind::RulerNew};
  };
  using Handle = AnalysisDrag::Handle;
  const std::optional<doc::Ruler>& ruler = d.measurement.ruler;
  if (e.phase == CanvasPointerEvent::Phase::Press) {
    if (!ruler) return new_line();
    const bool near_start = distance(ruler->start, p) <= radius, near_end = distance(ruler->end, p) <= radius;
    // Alt on an end turns the line into a protractor. If both ends are within reach, the start
    // becomes the vertex.
    if (mods.alt && (near_start || near_end)) {
      // The clicked end becomes the vertex and the pointer the second arm's end.
      const doc::PointF64 vertex = near_start ? ruler->start : ruler->end;
      const doc::PointF64 other = near_start ? ruler->end : ruler->start;
      send_ruler(state, doc::Ruler{vertex, other, doc::PointF64{e.x, e.y}});
      drag = AnalysisDrag{AnalysisDrag::Kind::RulerHandle, Handle::Protractor};
      return;
    }
    // Where handles overlap, the second arm wins over the end, and the end over the start. A press
    // away from all of them replaces the ruler with a new one.
    if (ruler->protractor && distance(*ruler->protractor, p) <= radius)
      drag = AnalysisDrag{AnalysisDrag::Kind::RulerHandle, Handle::Protractor};
    else if (near_end)
      drag = AnalysisDrag{AnalysisDrag::Kind::RulerHandle, Handle::End};
    else if (near_start)
      drag = AnalysisDrag{AnalysisDrag::Kind::RulerHandle, Handle::Start};
    else
      new_line();
    return;
  }
  if (e.phase == CanvasPointerEvent::Phase::Drag) {
    // Without a ruler the drag is ignored, as happens when the command that should have created it
    // failed.
    if (!drag || !ruler ||
        (drag->kind != AnalysisDrag::Kind::RulerNew && drag->kind != AnalysisDrag::Kind::RulerHandle))
      return;
    doc::Ruler r = *ruler;
    // Shift snaps the direction as seen from the opposite point: the end and the second arm turn
    // about the start, and the start turns about the end.
    const auto to = [&](std::array<double, 2> anchor) {
      const auto q = constrain_to_45_degrees(anchor, p, mods.shift);
      return doc::PointF64{q[0], q[1]};
    };
    if (drag->kind == AnalysisDrag::Kind::RulerNew || drag->handle == Handle::End)
      r.end = to({r.start[0], r.start[1]});
    else if (drag->handle == Handle::Start)
      r.start = to({r.end[0], r.end[1]});
    else
      r.protractor = to({r.start[0], r.start[1]});
    send_ruler(state, r);
    return;
  }
  // Clears the stored drag and keeps a copy, so the gesture is over whatever happens below.
  const std::optional<AnalysisDrag> ended = std::exchange(drag, std::nullopt);
  if (ended && ended->kind == AnalysisDrag::Kind::RulerNew) {
    // A click without a drag removes the ruler. The document is read again: the drag replaced it.
    const doc::Document* now = active_document(state);
    const std::optional<doc::Ruler>& r = now ? now->measurement.ruler : ruler;
    // Shorter than half a document pixel counts as a click. Only a newly drawn line gets here, so
    // dragging a handle onto the other end keeps the ruler.
    if (r && std::hypot(r->end[0] - r->start[0], r->end[1] - r->start[1]) < 0.5)
      (void)run_analysis_command(state, "image.analysis.rulerTool", json{{"clear", true}});
  }
}

// Drag events are ignored, so a moved marker changes the document once, on release.
void count_pointer(AppState& state, const doc::Document& d, const CanvasPointerEvent& e, PointerModifiers mods,
                   double radius) {
  std::optional<AnalysisDrag>& drag = state.canvas.tools.analysis_drag;
  if (e.phase == CanvasPointerEvent::Phase::Press) {
    const auto hit = marker_at(d, {e.x, e.y}, radius);
    // Alt removes the marker under the pointer and does nothing on empty canvas. Without Alt, a
    // press on a marker begins a move and a press elsewhere adds one.
    if (hit && mods.alt)
      (void)run_analysis_command(state, "count.remove", json{{"group", hit->first}, {"index", hit->second}});
    else if (hit)
      drag = AnalysisDrag{AnalysisDrag::Kind::CountMove, AnalysisDrag::Handle::End, hit->first, hit->second, {e.x, e.y}};
    else if (!mods.alt)
      (void)run_analysis_command(state, "count.add", json{{"x", number(e.x)}, {"y", number(e.y)}});
    return;
  }
  if (e.phase != CanvasPointerEvent::Phase::Release) return;
  const std::optional<AnalysisDrag> ended = std::exchange(drag, std::nullopt);
  if (!ended || ended->kind != AnalysisDrag::Kind::CountMove) return;
  // A marker pressed and released within half a document pixel stays where it is. Beyond that its
  // centre goes to the pointer itself.
  if (std::hypot(e.x - ended->press[0], e.y - ended->press[1]) > 0.5)
    (void)run_analysis_command(
        state, "count.move",
        json{{"group", ended->group}, {"index", ended->index}, {"to", json::array({number(e.x), number(e.y)})}});
}

void note_pointer(AppState& state, const doc::Document& d, const CanvasPointerEvent& e, double zoom) {
  std::optional<AnalysisDrag>& drag = state.canvas.tools.analysis_drag;
  UiState& ui = state.ui;
  if (e.phase == CanvasPointerEvent::Phase::Press) {
    // Searched backwards because note_marks lists the notes in order and later icons are painted
    // over earlier ones; the press takes the one on top.
    for (size_t i = d.notes.size(); i-- > 0;) {
      const doc::PointF64& at = d.notes[i].position;
      // The position is the icon's top left corner. Its size is fixed on screen, so at zoom 2 it
      // covers 8 by 10 document pixels.
      if (e.x >= at[0] && e.x <= at[0] + kNoteW / zoom && e.y >= at[1] && e.y <= at[1] + kNoteH / zoom) {
        ui.selected_note = i;
        ui.extra.notes = true;
        // The pointer's offset within the icon is kept, so that the note does not jump to the
        // pointer on release.
        drag = AnalysisDrag{AnalysisDrag::Kind::NoteMove, AnalysisDrag::Handle::End, 0, i, {}, {e.x - at[0], e.y - at[1]}};
        return;
      }
    }
    const auto& c = ui.note_color;
    auto added = run_analysis_command(state, "notes.add",
                                      json{{"x", whole(e.x)},
                                           {"y", whole(e.y)},
                                           {"author", ui.note_author},
                                           {"color", json::array({number(c[0]), number(c[1]), number(c[2])})}});
    if (!added) return;
    // The command's answer says where the new note was put. If it names no unsigned index, nothing
    // is selected rather than a guessed note.
    const json* index = added->is_object() && added->contains("index") ? &(*added)["index"] : nullptr;
    ui.selected_note = index && index->is_number_unsigned() ? std::optional<size_t>(index->get<uint64_t>()) : std::nullopt;
    ui.extra.notes = true;
    return;
  }
  if (e.phase != CanvasPointerEvent::Phase::Release) return;
  const std::optional<AnalysisDrag> ended = std::exchange(drag, std::nullopt);
  // The index dates from the press, so it is checked against the list as it is now.
  if (!ended || ended->kind != AnalysisDrag::Kind::NoteMove || ended->index >= d.notes.size()) return;
  const double x = whole(e.x - ended->offset[0]), y = whole(e.y - ended->offset[1]);
  const doc::PointF64& at = d.notes[ended->index].position;
  // Rounding alone must not move a note: one stored at 10.4 and merely clicked comes out as 10,
  // only 0.4 away, and no command is sent.
  if (std::hypot(x - at[0], y - at[1]) >= 1)
    (void)run_analysis_command(state, "notes.set", json{{"index", ended->index}, {"x", x}, {"y", y}});
}

}  // namespace

// Values are cut to 0..1 and truncated, not rounded: 0.5 becomes 127. NaN becomes 0, since
// converting it to a byte would be undefined.
Rgba8 analysis_mark_colour(const std::array<float, 3>& rgb) {
  const auto byte = [](float v) {
    const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
    return static_cast<uint8_t>(c * 255.0f);
  };
  return Rgba8{byte(rgb[0]), byte(rgb[1]), byte(rgb[2]), 255};
}

// The ruler shows only while its tool is active. Counts and notes show under any tool, subject to
// the extras switch and their own.
void analysis_overlay(const AppState& state, const CanvasMapping& map, AnalysisOverlay& out) {
  out.shapes_used = out.labels_used = out.notes_used = 0;
  const doc::Document* d = active_document(state);
  if (d) {
    if (current_tool(state) == Tool::Ruler && d->measurement.ruler) ruler_marks(*d->measurement.ruler, map, out);
    if (state.ui.menu_choice.show_extras && state.ui.menu_choice.show.count) count_marks(*d, map, out);
    if (state.ui.menu_choice.show_extras && state.ui.menu_choice.show.notes) note_marks(*d, state.ui.selected_note, map, out);
  }
  // The shapes are trimmed to those used, while surplus labels and notes stay in storage. Readers
  // of those two must stop at their `_used` counts.
  out.shapes.resize(out.shapes_used);
}

void paint_analysis_marks(ImDrawList* dl, const AnalysisOverlay& o) {
  ImFont* font = interface_font(InterfaceFont::Proportional);
  for (size_t i = 0; i < o.labels_used; ++i) {
    const CountLabel& l = o.labels[i];
    const std::string_view t = l.view();
    // AddText takes the top left corner, so the text is raised by its own size to put its lower
    // edge at the label's point.
    dl->AddText(font, l.size, ImVec2(l.at[0], l.at[1] - l.size), toolkit_colour(l.colour), t.data(), t.data() + t.size());
  }
  const ImU32 lines = toolkit_colour(shade(140));
  for (size_t i = 0; i < o.notes_used; ++i) {
    const NoteIcon& n = o.notes[i];
    const ImVec2 a(n.at[0], n.at[1]), b(n.at[0] + kNoteW, n.at[1] + kNoteH);
    dl->AddRectFilled(a, b, toolkit_colour(n.colour), 2);
    if (n.selected)
      dl->AddRect(a, b, toolkit_colour(kWhite), 2, 0, 2);
    else
      dl->AddRect(a, b, toolkit_colour(shade(200)), 2, 0, 1);
    // Draws the folded corner, from 11 points along the top edge to 5 points down the right one.
    dl->AddLine(ImVec2(a.x + 11, a.y), ImVec2(a.x + 16, a.y + 5), lines, 1);
    for (int j = 0; j < 3; ++j) {
      const float y = a.y + 7 + 4.0f * static_cast<float>(j);
      dl->AddLine(ImVec2(a.x + 3, y), ImVec2(a.x + 13, y), lines, 1);
    }
  }
}

// The distance to the anchor is kept and only the angle is rounded to a multiple of 45 degrees:
// (10, 2) seen from (0, 0) lies at about 11 degrees and becomes roughly (10.2, 0). A pointer on
// the anchor returns the anchor.
std::array<double, 2> constrain_to_45_degrees(std::array<double, 2> anchor, std::array<double, 2> pointer, bool shift) {
  if (!shift) return pointer;
  const double dx = pointer[0] - anchor[0], dy = pointer[1] - anchor[1];
  const double dist = std::hypot(dx, dy);
  constexpr double kStep = 3.14159265358979323846 / 4;
  const double angle = std::round(std::atan2(dy, dx) / kStep) * kStep;
  return {anchor[0] + dist * std::cos(angle), anchor[1] + dist * std::sin(angle)};
}

// Returns true when the event belongs to an analysis tool, even with no document open, so the
// caller can tell it from an event left to other tools.
bool analysis_tool_pointer(AppState& state, const CanvasPointerEvent& event, PointerModifiers mods) {
  const Tool tool = current_tool(state);
  if (!is_analysis_tool(tool)) return false;
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return true;
  // Held for the gesture: a command of this event replaces the slot's document.
  const std::shared_ptr<const doc::Document> d = slot->document;
  const auto active = state.engine.active_document;
  // The lower limit of 0.01 keeps the divisions by zoom bounded. A NaN zoom passes through
  // std::max, so it is tested for again below.
  const double zoom = active && *active < state.views.size()
                          ? std::max(static_cast<double>(state.views[*active].zoom), 0.01)
                          : 1.0;
  const double radius = kHitPoints / (std::isfinite(zoom) ? zoom : 1.0);
  if (tool == Tool::Ruler) ruler_pointer(state, *d, event, mods, radius);
  else if (tool == Tool::Count) count_pointer(state, *d, event, mods, radius);
  else note_pointer(state, *d, event, std::isfinite(zoom) ? zoom : 1.0);
  return true;
}

}  // namespace qv::ui
