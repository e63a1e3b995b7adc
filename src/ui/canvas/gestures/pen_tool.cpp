/*
 * Builds a path knot by knot from canvas presses, drags and keys, edits anchors of an existing
 * path or moves it whole, and draws this over the canvas. An unfinished path lives in the
 * PenSession until commit_pen_path turns it into a command. Edits resolve a target, change a copy
 * and send that as a command too, so the document is not written to directly. The session notes
 * the document it began in, and end_pen_path_off_tool drops or commits the path when document or
 * tool changes. Coordinates are document pixels until the overlay maps them to the screen.
 */
#include "ui/canvas/gestures/pen_tool.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <variant>

#include "doc/tree.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "ui/canvas/gestures/custom_shape_drag.hpp"
#include "ui/canvas/gestures/path_list.hpp"
#include "ui/canvas/gestures/shape_drag.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/canvas/view/snap.hpp"
#include "ui/state/app_state.hpp"
#include "vector/path_json.hpp"
#include "vector/shape_content.hpp"

namespace qv::ui {

namespace {

using nlohmann::json;
using Phase = CanvasPointerEvent::Phase;

constexpr std::string_view kNoTarget = "Select a shape, vector mask, or Work Path first";
constexpr std::string_view kMissed = "Click directly on a path segment or anchor point";

// JSON has no NaN or infinity, so a non-finite value is written as null on purpose.
json number(double v) {
  return std::isfinite(v) ? json(v) : json();
}
json point_json(geom::Point p) {
  return json::array({number(p.x), number(p.y)});
}

geom::Point lerp(geom::Point a, geom::Point b, double t) {
  return a + (b - a) * t;
}
double distance(geom::Point a, geom::Point b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

// The range includes its limits, so a coordinate of exactly kMaxPenCoordinate is still accepted;
// NaN and infinities are not.
bool usable(double x, double y) {
  return std::isfinite(x) && std::isfinite(y) && std::abs(x) <= kMaxPenCoordinate &&
         std::abs(y) <= kMaxPenCoordinate;
}

// The status line translates a plain English text as it draws it; a text with a name or a number in
// it comes as a phrase, said again when the language changes.
void say(AppState& state, std::string_view text) {
  state.ui.status_message.assign(text);
  // An earlier error flag has to be cleared, or this plain notice would still be marked as an
  // error.
  state.ui.status_error = false;
}
void say(AppState& state, i18n::Phrase text) { say_status(state.ui, std::move(text)); }

bool is_anchor_editor(std::string_view kind) {
  return kind == "add-anchor" || kind == "delete-anchor" || kind == "convert-anchor";
}

// The tools with which the overlay outlines the work path and the active shape; a targeted mask is
// outlined whatever the tool.
bool is_vector_tool(Tool t) { return t == Tool::Pen || t == Tool::PathSelection || is_shape_tool(t); }

// Gives null for no slot, no document, no active layer and an id the tree lacks alike, so callers
// need a single test.
const doc::Layer* active_layer(const AppState& state) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document || !slot->active_layer_id) return nullptr;
  return doc::find_layer(*slot->document, *slot->active_layer_id);
}

bool is_shape(const doc::Layer& l) {
  return std::holds_alternative<vector::ShapeContent>(l.content);
}

// The active layer's vector mask when the path tools target it: set, on a layer that is no shape.
const doc::Layer* targeted_mask_layer(const AppState& state) {
  const doc::Layer* l = active_layer(state);
  return state.vector_mask_target && l && !is_shape(*l) && l->vector_mask ? l : nullptr;
}

// Handles along the chord of a knot's neighbours (`prev` and `next` may be absent at the ends of an
// open subpath, where the one handle points a third of the way to the one neighbour).
void auto_handles(geom::Point anchor, const geom::Point* prev, const geom::Point* next, geom::Point& in,
                  geom::Point& out) {
  // With neither neighbour no branch runs and both handles keep the values they had.
  if (prev && next) {
    // With neighbours at 0 and 12 and the anchor at 6, d is 2 and the handles land at 4 and 8,
    // each a third of the way to its neighbour, so evenly spaced knots on a line stay on it at an
    // even pace.
    const geom::Point d = (*next - *prev) * (1.0 / 6.0);
    in = anchor - d;
    out = anchor + d;
  } else if (next) {
    in = anchor;
    out = anchor + (*next - anchor) * (1.0 / 3.0);
  } else if (prev) {
    in = anchor + (*prev - anchor) * (1.0 / 3.0);
    out = anchor;
  }
}

geom::Point bezier(const vector::CubicSegment& s, double t) {
  const double mt = 1 - t;
  const double b0 = mt * mt * mt, b1 = 3 * mt * mt * t, b2 = 3 * mt * t * t, b3 = t * t * t;
  return {b0 * s[0].x + b1 * s[1].x + b2 * s[2].x + b3 * s[3].x,
          b0 * s[0].y + b1 * s[1].y + b2 * s[2].y + b3 * s[3].y};
}

// Gives 0 when no document is there, which the session check compares like any other id.
uint64_t active_document_id(const AppState& state) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  return slot && slot->document ? slot->document->id : 0;
}

// An anchor editor's press on the path target.
void edit_anchor(AppState& state, std::string_view kind, geom::Point at) {
  const std::optional<PathTarget> target = resolve_path_target(state);
  if (!target) return say(state, kNoTarget);
  // Editing an existing path ends the one being drawn: it is discarded, not committed, and before
  // the hit test, so a press that misses discards it too.
  state.canvas.tools.pen.path.reset();
  // The reach is given as a screen distance and converted, so it does not shrink or grow on screen
  // with the zoom.
  const double tolerance = screen_to_doc_distance(state, 9.0);
  // The edit functions change a path in place, so they work on a copy and the target stays as
  // resolved if nothing is hit.
  vector::Path edited = target->path;
  const bool changed = kind == "delete-anchor" ? delete_path_anchor(edited, at, tolerance)
                       : kind == "add-anchor"  ? add_path_anchor(edited, at, tolerance)
                                               : convert_path_anchor(edited, at, tolerance);
  if (!changed) return say(state, kMissed);
  send_path_target(state, *target, edited);
}

}  // namespace

// The order of the tests is the priority: a targeted vector mask, then the active layer's own
// shape, then the work path. A layer that is neither still leaves the work path as target.
std::optional<PathTarget> resolve_path_target(const AppState& state) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return std::nullopt;
  if (const doc::Layer* l = targeted_mask_layer(state))
    return PathTarget{PathTarget::Kind::VectorMask, l->id, l->vector_mask->path};
  if (const doc::Layer* l = active_layer(state))
    if (const auto* shape = std::get_if<vector::ShapeContent>(&l->content))
      return PathTarget{PathTarget::Kind::Shape, l->id, shape->path};
  // A work path belongs to no layer; the 0 only fills the field, and send_path_target does not
  // read it for this kind.
  if (slot->document->work_path) return PathTarget{PathTarget::Kind::Work, 0, *slot->document->work_path};
  return std::nullopt;
}

// Sends the whole path and not a difference, so `edited` must also hold the subpaths that did not
// change. The target's kind picks the command and whether a layer id goes with it.
void send_path_target(AppState& state, const PathTarget& target, const vector::Path& edited) {
  json path = vector::path_to_json(edited);
  switch (target.kind) {
    case PathTarget::Kind::Shape:
      (void)run_canvas_command(state, "shape.edit", {{"layer", target.layer}, {"path", std::move(path)}});
      return;
    case PathTarget::Kind::VectorMask:
      (void)run_canvas_command(state, "layer.vectorMask.edit",
                               {{"layer", target.layer}, {"path", std::move(path)}});
      return;
    case PathTarget::Kind::Work:
      (void)run_canvas_command(state, "path.set", {{"name", "work"}, {"path", std::move(path)}});
      return;
  }
}

// Lays every knot's handles from the anchors alone and overwrites what was there. A knot's handles
// depend on both neighbours, so this has to run again when a knot is added or the path is closed.
void curvature_handles(std::vector<PenKnot>& k, bool closed) {
  const size_t n = k.size();
  if (n < 2) return;
  for (size_t j = 0; j < n; ++j) {
    const bool has_prev = closed || j > 0, has_next = closed || j + 1 < n;
    // Adding n before taking 1 away keeps the unsigned index from wrapping: for j = 0 and n = 4 it
    // gives 3, the last knot.
    const geom::Point* prev = has_prev ? &k[(j + n - 1) % n].anchor : nullptr;
    const geom::Point* next = has_next ? &k[(j + 1) % n].anchor : nullptr;
    auto_handles(k[j].anchor, prev, next, k[j].in_ctrl, k[j].out_ctrl);
  }
}

std::optional<AnchorHit> nearest_anchor(std::span<const vector::Subpath> subpaths, geom::Point at) {
  std::optional<AnchorHit> best;
  for (size_t s = 0; s < subpaths.size(); ++s)
    for (size_t i = 0; i < subpaths[s].knots.size(); ++i) {
      const double d = distance(subpaths[s].knots[i].anchor, at);
      if (std::isnan(d)) continue;  // an anchor that is no number is never near
      // The comparison is strict, so of two anchors equally near, the one earlier in the path
      // wins.
      if (!best || d < best->distance) best = AnchorHit{s, i, d};
    }
  return best;
}

bool delete_path_anchor(vector::Path& path, geom::Point at, double tolerance) {
  const auto hit = nearest_anchor(path.subpaths, at);
  // The negated `<=` makes a NaN tolerance a miss, where a plain `>` would let it through.
  if (!hit || !(hit->distance <= tolerance)) return false;
  vector::Subpath& sp = path.subpaths[hit->subpath];
  // A closed subpath keeps at least three knots and an open one two, so a deletion never leaves a
  // lone point or a closed pair.
  if (sp.knots.size() <= (sp.closed ? 3u : 2u)) return false;
  // The neighbours keep their handles, so the two segments around the knot become one, shaped by
  // the previous knot's out handle and the next one's in handle.
  sp.knots.erase(sp.knots.begin() + static_cast<std::ptrdiff_t>(hit->knot));
  return true;
}

bool add_path_anchor(vector::Path& path, geom::Point at, double tolerance) {
  struct Best {
    size_t subpath = 0, knot = 0;
    double t = 0, distance = 0;
  };
  std::optional<Best> best;
  for (size_t s = 0; s < path.subpaths.size(); ++s) {
    const vector::Subpath& sp = path.subpaths[s];
    const size_t n = sp.knots.size();
    const size_t segments = n < 2 ? 0 : sp.closed ? n : n - 1;
    for (size_t i = 0; i < segments; ++i) {
      const vector::Knot& a = sp.knots[i];
      const vector::Knot& b = sp.knots[(i + 1) % n];
      const vector::CubicSegment seg{a.anchor, a.out_ctrl, b.in_ctrl, b.anchor};
      // Samples run from 1/32 to 31/32: a t of 0 or 1 would put the new knot on top of an existing
      // anchor.
      for (int k = 1; k < 32; ++k) {
        const double t = k / 32.0;
        const double d = distance(bezier(seg, t), at);
        if (!best || d < best->distance) best = Best{s, i, t, d};
      }
    }
  }
  if (!best || !(best->distance <= tolerance)) return false;
  vector::Subpath& sp = path.subpaths[best->subpath];
  const size_t n = sp.knots.size();
  vector::Knot& a = sp.knots[best->knot];
  vector::Knot& b = sp.knots[(best->knot + 1) % n];
  const double t = best->t;
  // Splits the cubic at t by repeated interpolation, which leaves the curve's shape unchanged.
  // With controls at 0, 4, 8, 12 and t = 0.5, A, B, C are 2, 6, 10, then D and E are 4 and 8, and
  // F is 6: the halves are 0, 2, 4, 6 and 6, 8, 10, 12.
  const geom::Point A = lerp(a.anchor, a.out_ctrl, t), B = lerp(a.out_ctrl, b.in_ctrl, t),
                    C = lerp(b.in_ctrl, b.anchor, t);
  const geom::Point D = lerp(A, B, t), E = lerp(B, C, t), F = lerp(D, E, t);
  // Both neighbours must be written before the insert, which may move the knots and leave `a` and
  // `b` dangling.
  a.out_ctrl = A;
  b.in_ctrl = C;
  // On the closing segment of a closed subpath, knot + 1 equals n, so the new knot goes at the
  // end, between last and first. It is smooth because D, F and E lie on one line.
  sp.knots.insert(sp.knots.begin() + static_cast<std::ptrdiff_t>(best->knot + 1),
                  vector::Knot{F, D, E, true});
  return true;
}

bool convert_path_anchor(vector::Path& path, geom::Point at, double tolerance) {
  const auto hit = nearest_anchor(path.subpaths, at);
  if (!hit || !(hit->distance <= tolerance)) return false;
  vector::Subpath& sp = path.subpaths[hit->subpath];
  const size_t n = sp.knots.size();
  // A lone knot has no neighbour to aim handles at, so there is nothing to convert.
  if (n < 2) return false;
  vector::Knot& k = sp.knots[hit->knot];
  const auto off = [&](geom::Point h) { return h.x != k.anchor.x || h.y != k.anchor.y; };
  // The conversion is a toggle: a smooth knot, or one with any handle off its anchor, becomes a
  // corner, and only a plain corner goes on to get handles. Converting twice therefore gives
  // handles laid from the neighbours, not the ones it had at first.
  if (k.smooth || off(k.in_ctrl) || off(k.out_ctrl)) {
    k.in_ctrl = k.out_ctrl = k.anchor;
    k.smooth = false;
    return true;
  }
  const size_t i = hit->knot;
  const bool has_prev = sp.closed || i > 0, has_next = sp.closed || i + 1 < n;
  const geom::Point* prev = has_prev ? &sp.knots[(i + n - 1) % n].anchor : nullptr;
  const geom::Point* next = has_next ? &sp.knots[(i + 1) % n].anchor : nullptr;
  auto_handles(k.anchor, prev, next, k.in_ctrl, k.out_ctrl);
  k.smooth = true;
  return true;
}

// Gives a single subpath, not a path: callers put it in a "subpaths" array or append it to an
// existing one.
json pen_subpath_json(std::span<const PenKnot> knots, bool closed) {
  json list = json::array();
  for (const PenKnot& k : knots) {
    // `==` on a NaN is false: such a knot counts as smooth, as a knot with a handle off its anchor.
    const bool corner = k.in_ctrl.x == k.anchor.x && k.in_ctrl.y == k.anchor.y &&
                        k.out_ctrl.x == k.anchor.x && k.out_ctrl.y == k.anchor.y;
    list.push_back({{"anchor", point_json(k.anchor)},
                    {"in", point_json(k.in_ctrl)},
                    {"out", point_json(k.out_ctrl)},
                    {"smooth", !corner}});
  }
  return {{"closed", closed}, {"knots", std::move(list)}};
}

void pen_press(AppState& state, double x, double y) {
  const ToolOptions& o = state.ui.tool_options;
  // The anchor editors return before a pen path is begun. They need only a finite point, not one
  // in range, since they place nothing at the pointer: an added anchor lies on the curve.
  if (is_anchor_editor(o.pen_kind)) {
    if (!std::isfinite(x) || !std::isfinite(y)) return say(state, kMissed);
    return edit_anchor(state, o.pen_kind, {x, y});
  }
  PenSession& pen = state.canvas.tools.pen;
  if (!engine::active_slot(state.engine)) return say(state, "Open a document to draw a path with the Pen");
  if (!usable(x, y))
    return say(state, "The Pen cannot place an anchor there: the point is outside the canvas's range");
  // The first accepted press starts the session. The document id noted here lets the overlay and
  // end_pen_path_off_tool tell when another document has become the active one.
  if (!pen.path) {
    pen.path.emplace();
    pen.drag_handles = false;
    pen.document = active_document_id(state);
  }
  std::vector<PenKnot>& knots = *pen.path;
  const double close = screen_to_doc_distance(state, 6.0);
  // Tested before the knot limit, so a full path can still be closed. With one knot so far, a
  // press near it adds a second. The return must follow at once, because the commit takes away the
  // vector `knots` refers to.
  if (knots.size() >= 2 && distance({x, y}, knots.front().anchor) < close)
    return commit_pen_path(state, true);
  if (knots.size() >= kMaxPenKnots)
    return say(state, i18n::phrase("A pen path holds at most {count} anchors: press Enter to finish it, or click "
                                   "its first anchor",
                                   {{"count", i18n::name_phrase(std::to_string(kMaxPenKnots))}}));
  // Both handles start on the anchor, which makes a corner unless a drag or the curvature pen
  // moves them.
  knots.push_back(PenKnot{{x, y}, {x, y}, {x, y}});
  const bool curvature = o.pen_kind == "curvature";
  pen.drag_handles = !curvature;
  // The new knot is a neighbour of the one before it, whose handles must now turn towards it, so
  // the whole path is laid again.
  if (curvature) curvature_handles(knots, false);
}

void pen_drag(AppState& state, double x, double y) {
  PenSession& pen = state.canvas.tools.pen;
  // `drag_handles` is set by a press that placed a knot with the plain pen; without it a drag
  // would bend a knot whose press is long over.
  if (state.ui.tool_options.pen_kind == "curvature" || !pen.path || pen.path->empty() || !pen.drag_handles)
    return;
  if (!usable(x, y)) return;  // the handle stays where the pointer last was in range
  PenKnot& k = pen.path->back();
  k.out_ctrl = {x, y};
  // Mirrors the pulled handle through the anchor, which keeps the knot smooth: anchor 10 and
  // pointer 14 give an in handle at 6.
  k.in_ctrl = k.anchor * 2.0 - k.out_ctrl;
}

void commit_pen_path(AppState& state, bool closed) {
  PenSession& pen = state.canvas.tools.pen;
  // The path leaves the session before any command runs, so it cannot be committed twice, and a
  // path of fewer than two knots is discarded by the same step.
  std::optional<std::vector<PenKnot>> taken = std::exchange(pen.path, std::nullopt);
  if (!taken || taken->size() < 2) return;
  const ToolOptions& o = state.ui.tool_options;
  // While drawn, the path was laid as open; closing it gives the first and last knots a second
  // neighbour, so their handles have to be laid again.
  if (o.pen_kind == "curvature") curvature_handles(*taken, closed);
  json sub = pen_subpath_json(*taken, closed);
  if (o.vector_mode == "shape") {
    // An open path gets no fill and, whatever the shape options say, a stroke at least 1 wide: a
    // stroke width of 0 becomes 1, since with neither there would be nothing to see. A closed path
    // takes both from the options.
    json fill = closed ? shape_tool_fill(o) : json();
    json stroke = closed ? shape_tool_stroke(o)
                         : json{{"width", number(std::max(static_cast<double>(o.stroke_width), 1.0))},
                                {"color", o.shape_stroke_color}};
    (void)run_canvas_command(state, "shape.create",
                             {{"kind", "path"},
                              {"path", {{"subpaths", json::array({std::move(sub)})}}},
                              {"fill", std::move(fill)},
                              {"stroke", std::move(stroke)}});
    return;
  }
  if (const doc::Layer* l = targeted_mask_layer(state)) {
    // The mask keeps its subpaths and the new one is appended, whereas the work path below is sent
    // with the new subpath alone.
    json merged = vector::path_to_json(l->vector_mask->path);
    merged["subpaths"].push_back(std::move(sub));
    (void)run_canvas_command(state, "layer.vectorMask.edit", {{"layer", l->id}, {"path", std::move(merged)}});
    return;
  }
  (void)run_canvas_command(state, "path.set",
                           {{"name", "work"}, {"path", {{"subpaths", json::array({std::move(sub)})}}}});
}

bool commit_pen_path_for_path_command(AppState& state) {
  const PenSession& pen = state.canvas.tools.pen;
  if (!pen.path || pen.path->size() < 2) return false;
  // Worked out before the commit, from the same two conditions commit_pen_path branches on, so the
  // selection follows the path to where it really went even if the command changes the state they
  // read.
  const bool layer = state.ui.tool_options.vector_mode == "shape" || targeted_mask_layer(state);
  commit_pen_path(state, false);
  state.selected_path = layer ? PathKey::layer() : PathKey::work();
  return true;
}

bool remove_last_pen_knot(AppState& state) {
  PenSession& pen = state.canvas.tools.pen;
  // Tells the caller by its result whether a knot was removed; an empty or missing path is
  // reported and leaves no path in the session.
  if (!pen.path || pen.path->empty()) {
    pen.path.reset();
    say(state, "No pen anchor to remove");
    return false;
  }
  pen.path->pop_back();
  // An empty list must not stay behind, because other functions take a set `pen.path` as a path in
  // progress.
  if (pen.path->empty()) {
    pen.path.reset();
    say(state, "Pen path removed");
    return true;
  }
  // The new last knot's handles follow the next drag no more: the press that placed it is over.
  pen.drag_handles = false;
  if (state.ui.tool_options.pen_kind == "curvature") curvature_handles(*pen.path, false);
  say(state, "Anchor removed");
  return true;
}

void move_path_target(AppState& state, std::array<double, 2> start, std::array<double, 2> end) {
  const double dx = end[0] - start[0], dy = end[1] - start[1];
  const std::optional<PathTarget> target = resolve_path_target(state);
  if (!target) return say(state, kNoTarget);
  // A click, or a drag that is no number, moves nothing: the line says what moves the path.
  if (!(std::abs(dx) + std::abs(dy) >= 0.5))
    return say(state, "Drag to move the active shape's path or the Work Path");
  // The path moves by whole pixels: a drag of (2.6, 7.3) moves it by (3, 7). The overlay rounds in
  // the same way, so the preview and the result agree.
  const double tx = std::round(dx), ty = std::round(dy);
  if (!usable(tx, ty)) return say(state, "The path cannot be moved that far");
  // A shape is sent only the offset, leaving the move to its own command; a mask or work path is
  // moved here and sent whole.
  if (target->kind == PathTarget::Kind::Shape) {
    (void)run_canvas_command(state, "shape.edit", {{"layer", target->layer}, {"move", {tx, ty}}});
    return;
  }
  send_path_target(state, *target, vector::transform_path(target->path, geom::Affine::translate(tx, ty)));
}

bool pen_tool_pointer(AppState& state, const CanvasPointerEvent& e) {
  const Tool tool = current_tool(state);
  PenSession& pen = state.canvas.tools.pen;
  if (tool == Tool::PathSelection) {
    if (e.phase == Phase::Press) {
      // Setting both points gives the overlay a complete drag from the first moment, with no
      // offset yet.
      pen.path_drag_start = pen.path_drag_now = std::array<double, 2>{e.x, e.y};
    } else if (pen.path_drag_start) {
      pen.path_drag_now = std::array<double, 2>{e.x, e.y};
      if (e.phase == Phase::Release) {
        // The start is taken out before the move, so a further drag or release without a new press
        // does nothing.
        const std::array<double, 2> from = *std::exchange(pen.path_drag_start, std::nullopt);
        pen.path_drag_now.reset();
        move_path_target(state, from, {e.x, e.y});
      }
    }
    // Path Selection claims every event, also one that moved nothing, so it cannot reach another
    // handler.
    return true;
  }
  // An event under any other tool cancels a half-done move; otherwise coming back to Path
  // Selection would resume it from the old start.
  pen.path_drag_start.reset();
  pen.path_drag_now.reset();
  if (tool != Tool::Pen) {
    // The unfinished path is settled first and the event then refused, so the tool now in hand can
    // still use it.
    end_pen_path_off_tool(state);
    return false;
  }
  if (e.phase == Phase::Press)
    pen_press(state, e.x, e.y);
  else if (e.phase == Phase::Drag)
    pen_drag(state, e.x, e.y);
  return true;
}

// Finishes the path as an open one. It claims the double click even with no path in progress, but
// leaves it alone when an anchor editor is chosen.
bool pen_double_click(AppState& state) {
  if (is_anchor_editor(state.ui.tool_options.pen_kind)) return false;
  if (state.canvas.tools.pen.path) commit_pen_path(state, false);
  return true;
}

bool pen_path_keys(AppState& state, std::vector<KeyEvent>& keys) {
  PenSession& pen = state.canvas.tools.pen;
  const bool pen_tool = current_tool(state) == Tool::Pen && !is_anchor_editor(state.ui.tool_options.pen_kind);
  // The keys are the pen's while a path is unfinished, whatever the tool, or while the Pen is in
  // hand; otherwise the queue is left as it was.
  if (!pen.path && !pen_tool) return false;
  bool taken = false;
  const auto take = [&](Key key) {
    // Erasing the presses is what keeps later handlers from acting on them. Those with Ctrl,
    // Command or Alt stay for shortcuts, while Shift makes no difference.
    return std::erase_if(keys, [&](const KeyEvent& k) {
             return k.pressed && k.key == key && !k.mods.ctrl && !k.mods.command && !k.mods.alt;
           }) > 0;
  };
  if (pen.path) {
    // Escape is looked for before Enter, so when both arrive together the path is discarded and
    // not committed.
    if (take(Key::Escape)) {
      pen.path.reset();
      say(state, "Pen path discarded");
      return true;
    }
    if (take(Key::Enter)) {
      commit_pen_path(state, false);
      return true;
    }
  }
  // With the Pen in hand, Backspace and Delete are the pen path's, also once its last knot is gone: a
  // press too many must not fall through to clearing the layer.
  for (const Key k : {Key::Backspace, Key::Delete})
    while (take(k)) {
      (void)remove_last_pen_knot(state);
      taken = true;
    }
  return taken;
}

void end_pen_path_off_tool(AppState& state) {
  PenSession& pen = state.canvas.tools.pen;
  if (!pen.path) return;
  // The document is checked before the tool: committing first would put the path into a document
  // it was not drawn in. With the same document and the Pen still in hand nothing happens, so this
  // may be called at any time.
  if (pen.document != active_document_id(state)) {
    pen.path.reset();
    say(state, "The unfinished pen path was left: its document is no longer the active one");
    return;
  }
  if (current_tool(state) != Tool::Pen) commit_pen_path(state, false);
}

json pen_path_json(const PenSession& pen) {
  // Null means that no path is in progress, which a reader can tell from a path with an empty knot
  // list.
  if (!pen.path) return json();
  json knots = json::array();
  for (const PenKnot& k : *pen.path)
    knots.push_back(
        {{"anchor", point_json(k.anchor)}, {"in", point_json(k.in_ctrl)}, {"out", point_json(k.out_ctrl)}});
  return {{"knots", std::move(knots)}, {"dragHandles", pen.drag_handles}};
}

namespace {

// The canvas mapping as an affine map from document pixels to screen points.
geom::Affine screen_affine(const CanvasMapping& map) {
  // Three points fix an affine map: the images of the unit steps less that of the origin give the
  // linear part, the origin's image the shift. At zoom 2 with the origin at (10, 20), (1, 0) lands
  // on (12, 20), and the result is {2, 0, 0, 2, 10, 20}.
  const auto o = map.doc_to_screen(0, 0), ex = map.doc_to_screen(1, 0), ey = map.doc_to_screen(0, 1);
  return geom::Affine{{ex[0] - o[0], ex[1] - o[1], ey[0] - o[0], ey[1] - o[1], o[0], o[1]}};
}

ScreenPoint screen(const geom::Affine& m, geom::Point p) {
  // The mapping runs in double and is narrowed last, so large document coordinates keep their
  // precision until they are scaled.
  const geom::Point s = m.apply(p);
  return {static_cast<float>(s.x), static_cast<float>(s.y)};
}

bool on_screen(const CanvasMapping& map, ScreenPoint p) {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && map.rect.contains(p[0], p[1]);
}

// One marker takes two shapes, a filled polygon and then its closed edge, so `used` moves on by
// two.
void square(OverlayShapes& out, size_t& used, ScreenPoint c, float half, Rgba8 fill, Rgba8 edge) {
  const std::vector<ScreenPoint> corners{{c[0] - half, c[1] - half},
                                         {c[0] + half, c[1] - half},
                                         {c[0] + half, c[1] + half},
                                         {c[0] - half, c[1] + half}};
  OverlayShape& f = reused_shape(out, used);
  f.kind = OverlayShape::Kind::Polygon;
  f.points = corners;
  f.colour = fill;
  OverlayShape& o = reused_shape(out, used);
  o.kind = OverlayShape::Kind::Polyline;
  o.points = corners;
  o.closed = true;
  o.colour = edge;
}

// A path's outline as accent polylines, with its anchors marked when asked.
void outline(OverlayShapes& out, size_t& used, const vector::Path& path, const geom::Affine& m,
             const CanvasMapping& map, bool anchors, Rgba8 accent) {
  // Kept between calls, one per thread, so outlines drawn every frame reuse the point buffers.
  thread_local std::vector<PathPolyline> lines;
  // `m` maps to the screen, so the 0.25 is a screen distance and the thinning follows the zoom:
  // zooming in brings out more points.
  path_polylines_into(path, m, 0.25, lines);
  for (const PathPolyline& line : lines) {
    // A lone anchor gives one point and so no line, though it may still get its square below.
    if (line.points.size() < 2) continue;
    OverlayShape& s = reused_shape(out, used);
    s.kind = OverlayShape::Kind::Polyline;
    for (const geom::Point& p : line.points)
      s.points.push_back({static_cast<float>(p.x), static_cast<float>(p.y)});
    s.closed = line.closed;
    s.colour = accent;
  }
  if (!anchors) return;
  for (const vector::Subpath& sp : path.subpaths)
    for (const vector::Knot& k : sp.knots)
      if (const ScreenPoint c = screen(m, k.anchor); on_screen(map, c))
        square(out, used, c, 2.5f, rgb(0xffffff), accent);
}

}  // namespace

void vector_tool_overlay(const AppState& state, const CanvasMapping& map, OverlayShapes& out) {
  size_t used = 0;
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) {
    // Without this the shapes of the last frame would stay when the document is closed.
    out.clear();
    return;
  }
  const Rgba8 accent = theme_palette().accent;
  const geom::Affine m = screen_affine(map);
  const Tool tool = current_tool(state);
  const PenSession& pen = state.canvas.tools.pen;
  const bool anchors =
      tool == Tool::PathSelection || (tool == Tool::Pen && is_anchor_editor(state.ui.tool_options.pen_kind));
  // A Path Selection drag shows its target where the release would put it.
  std::optional<PathTarget::Kind> moving;
  geom::Affine moved = m;
  if (tool == Tool::PathSelection && pen.path_drag_start && pen.path_drag_now) {
    if (const auto target = resolve_path_target(state)) {
      moving = target->kind;
      const double tx = std::round((*pen.path_drag_now)[0] - (*pen.path_drag_start)[0]);
      const double ty = std::round((*pen.path_drag_now)[1] - (*pen.path_drag_start)[1]);
      // An offset out of range leaves the outline in place, as move_path_target will refuse it.
      // The offset is in document pixels, so it has to act before the screen mapping.
      if (usable(tx, ty)) moved = m.then_after(geom::Affine::translate(tx, ty));
    }
  }
  // With nothing being moved `moving` is empty, which equals no kind, so each path gets the plain
  // mapping. The result refers to a local and must not outlive this function.
  const auto map_for = [&](PathTarget::Kind k) -> const geom::Affine& { return moving == k ? moved : m; };
  const doc::Layer* layer = active_layer(state);
  if (is_vector_tool(tool)) {
    if (slot->document->work_path)
      outline(out, used, *slot->document->work_path, map_for(PathTarget::Kind::Work), map, anchors, accent);
    if (const auto* shape = layer ? std::get_if<vector::ShapeContent>(&layer->content) : nullptr)
      outline(out, used, shape->path, map_for(PathTarget::Kind::Shape), map, anchors, accent);
  }
  if (const doc::Layer* l = targeted_mask_layer(state))
    outline(out, used, l->vector_mask->path, map_for(PathTarget::Kind::VectorMask), map, anchors, accent);

  // The document check keeps the path from showing over another document in the time before
  // end_pen_path_off_tool drops it.
  if (pen.path && !pen.path->empty() && pen.document == slot->document->id) {
    const std::vector<PenKnot>& knots = *pen.path;
    thread_local vector::Path drawn;
    drawn.subpaths.resize(1);
    std::vector<vector::Knot>& open = drawn.subpaths[0].knots;
    drawn.subpaths[0].closed = false;
    open.clear();
    // Copies the knots into a path so that the same flattening serves here; it does not read the
    // smooth flag, so false will do for all.
    for (const PenKnot& k : knots) open.push_back({k.anchor, k.in_ctrl, k.out_ctrl, false});
    thread_local std::vector<PathPolyline> lines;
    path_polylines_into(drawn, m, 0.25, lines);
    if (!lines.empty() && lines[0].points.size() >= 2) {
      OverlayShape& s = reused_shape(out, used);
      s.kind = OverlayShape::Kind::Polyline;
      for (const geom::Point& p : lines[0].points)
        s.points.push_back({static_cast<float>(p.x), static_cast<float>(p.y)});
      s.colour = accent;
      s.width = 1.5f;
    }
    const PenKnot& last = knots.back();
    const ScreenPoint last_at = screen(m, last.anchor);
    // The rubber band to the pointer, with the curvature pen (whose next press bends the path there).
    if (!pen.drag_handles && state.canvas.pointer_doc) {
      const ScreenPoint to = screen(m, {(*state.canvas.pointer_doc)[0], (*state.canvas.pointer_doc)[1]});
      const float len = std::hypot(to[0] - last_at[0], to[1] - last_at[1]);
      // The upper limit bounds the number of dashes, at 7 a step about 14,300, when the last
      // anchor is far off screen; a length of zero or NaN draws none.
      if (std::isfinite(len) && len > 0 && len < 1e5f)
        for (float t = 0; t < len; t += 7) {
          // Dashes are 4 long with gaps of 3, and the last is cut at the pointer: a length of 16
          // gives 0 to 4, 7 to 11 and 14 to 16.
          const float t1 = std::min(t + 4, len);
          set_overlay_line(
              reused_shape(out, used),
              {last_at[0] + (to[0] - last_at[0]) * t / len, last_at[1] + (to[1] - last_at[1]) * t / len},
              {last_at[0] + (to[0] - last_at[0]) * t1 / len, last_at[1] + (to[1] - last_at[1]) * t1 / len},
              accent, 1);
        }
    }
    // Testing one handle is enough for a dragged knot, since pen_drag makes the other its mirror
    // image.
    if (last.out_ctrl != last.anchor)
      for (const geom::Point h : {last.in_ctrl, last.out_ctrl}) {
        const ScreenPoint hs = screen(m, h);
        set_overlay_line(reused_shape(out, used), last_at, hs, accent, 1);
        set_overlay_disc(reused_shape(out, used), hs, 3, accent);
      }
    // Every anchor in view (a long path off screen costs no squares), the last one filled.
    for (size_t i = 0; i < knots.size(); ++i) {
      const ScreenPoint c = screen(m, knots[i].anchor);
      if (!on_screen(map, c)) continue;
      square(out, used, c, 3, i + 1 == knots.size() ? accent : rgb(0xffffff), accent);
    }
  }
  // Drops shapes left over from a fuller frame, which would otherwise still be drawn.
  out.resize(used);
}

}  // namespace qv::ui
