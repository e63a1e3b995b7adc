/*
 * Draws the line, midpoints and colour stops of a gradient fill layer and turns pointer gestures
 * on them into gradient commands. A press records in state.gradient_drag what it hit: state is -2
 * at rest, -1 for a new line, 0 and up for a held handle. Moves update the line or the command's
 * parameters in that record, and the release takes it out and runs at most one command. Until then
 * the overlay and gradient_preview_document apply the record to copies, not to the document.
 * Drawing, hit test and edits share GradientLineModel, laid out in the layer's visible bounds.
 */
#include "ui/canvas/gestures/gradient_handles.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "compose/bounds.hpp"
#include "doc/tree.hpp"
#include "edit/gradients/gradient_fill_edit.hpp"
#include "i18n/i18n.hpp"
#include "ui/canvas/gestures/handle_geometry.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/canvas/overlays/gradient_overlay.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

namespace {

using P = std::array<float, 2>;
constexpr std::string_view kCreate = "gradient.fill.create";
constexpr std::string_view kSet = "gradient.fill.set";
constexpr std::string_view kStop = "gradient.fill.stop";

nlohmann::json number(double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(); }
nlohmann::json point(P p) { return nlohmann::json::array({number(p[0]), number(p[1])}); }

// The divisor that turns screen points into document pixels: the floor keeps a reach of 8 points
// at 800 pixels or less, and a zoom that is not finite counts as 1.
double handle_zoom(const AppState& state) {
  const auto a = state.engine.active_document;
  if (!a || *a >= state.views.size()) return 1.0;
  const double z = state.views[*a].zoom;
  return std::isfinite(z) ? std::max(z, 0.01) : 1.0;
}

// A slot returned here has a document, so callers use it without a test of their own.
const engine::DocumentSlot* active_document_slot(const AppState& state) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  return slot && slot->document ? slot : nullptr;
}

const vector::Fill* gradient_fill_of(const doc::Layer& layer) {
  const auto* fill = std::get_if<vector::Fill>(&layer.content);
  return fill && std::holds_alternative<vector::Fill::Gradient>(fill->value) ? fill : nullptr;
}

// A location on the model's line, reverse applied.
P on_line(const GradientLineModel& m, float l) {
  // With reverse, a stop at 0.2 lies at 0.8 of the line. Code that reads a location back from the
  // line has to apply the same 1 - t.
  const float t = m.reverse ? 1.0f - l : l;
  return {m.line[0] + (m.line[2] - m.line[0]) * t, m.line[1] + (m.line[3] - m.line[1]) * t};
}
P line_from(const GradientLineModel& m) { return {m.line[0], m.line[1]}; }
P line_to(const GradientLineModel& m) { return {m.line[2], m.line[3]}; }

float distance(P a, P b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

// The midpoint of segment i, when its stops lie more than 0.0001 apart.
std::optional<float> midpoint_location(const GradientLineModel& m, size_t i) {
  const float lo = m.stops[i][0], hi = m.stops[i + 1][0];
  if (!(hi - lo > 0.0001f)) return std::nullopt;
  // The midpoint is a fraction of its segment: stops at 0.2 and 0.6 with 0.25 put it at 0.3. A
  // missing entry counts as the middle.
  const float mid = i < m.midpoints.size() ? m.midpoints[i] : 0.5f;
  return lo + (hi - lo) * mid;
}

std::optional<GradientLineModel> stored_model(const ActiveGradientFill& a) {
  const vector::Fill* fill = gradient_fill_of(a.layer);
  return fill ? gradient_line_model(*fill, a.bounds) : std::nullopt;
}

P constrain(bool shift, P anchor, P pointer) {
  const auto e = snap_gradient_end(shift, {anchor[0], anchor[1]}, {pointer[0], pointer[1]});
  return {static_cast<float>(e[0]), static_cast<float>(e[1])};
}

// The active layer of the active document when it is a visible gradient fill, read in place: the
// handles look for it every frame.
const doc::Layer* active_fill_layer_in_place(const AppState& state) {
  const engine::DocumentSlot* slot = active_document_slot(state);
  if (!slot || !slot->active_layer_id) return nullptr;
  const doc::Layer* layer = doc::find_layer(*slot->document, *slot->active_layer_id);
  return layer && layer->visible && gradient_fill_of(*layer) ? layer : nullptr;
}

// The active fill's stored gradient laid out in its bounds, into `out`; false without one.
bool resting_model(const AppState& state, GradientLineModel& out) {
  const doc::Layer* layer = active_fill_layer_in_place(state);
  return layer && gradient_line_model(*gradient_fill_of(*layer),
                                      compose::layer_visible_bounds(*layer, doc::canvas_rect(*active_document_slot(state)->document)),
                                      out);
}

// The gradient shown and the bounds it is laid out in, as the drag record has it.
std::optional<GradientLineModel> shown_model(const AppState& state) {
  const engine::DocumentSlot* slot = active_document_slot(state);
  if (!slot) return std::nullopt;
  const doc::Document& d = *slot->document;
  const geom::Rect rect = doc::canvas_rect(d);
  const GradientCanvasDrag& g = state.gradient_drag;
  const engine::Engine& e = state.engine;
  // A new line is not in the document yet, so its look is worked out here: on the targeted fill
  // with from and to replaced, or else on a fill layer built for the purpose.
  if (g.state == -1) {
    if (g.target) {
      const doc::Layer* layer = doc::find_layer_path(d, *g.target) ? doc::find_layer(d, *g.target) : nullptr;
      const vector::Fill* fill = layer ? gradient_fill_of(*layer) : nullptr;
      if (!fill) return std::nullopt;
      auto edited = edit::apply_gradient_fill_params(*layer, *fill, rect, {{"from", point(g.from)}, {"to", point(g.to)}},
                                                     e.foreground_color, e.background_color);
      if (!edited) return std::nullopt;
      return gradient_line_model(vector::Fill(std::move(*edited)), compose::layer_visible_bounds(*layer, rect));
    }
    // Built from the same parameters the release sends, so the line shown and the layer made
    // agree.
    auto layer = edit::new_gradient_fill_layer(e, d, gradient_create_params(state, g.from, g.to));
    if (!layer) return std::nullopt;
    const vector::Fill* fill = gradient_fill_of(*layer);
    if (!fill) return std::nullopt;
    return gradient_line_model(*fill, compose::layer_visible_bounds(*layer, rect));
  }
  if (g.state == -2) {
    GradientLineModel m;
    return resting_model(state, m) ? std::optional<GradientLineModel>(std::move(m)) : std::nullopt;
  }
  const doc::Layer* layer = doc::find_layer_path(d, g.layer) ? doc::find_layer(d, g.layer) : nullptr;
  if (!layer) return std::nullopt;
  const geom::Rect bounds = compose::layer_visible_bounds(*layer, rect);
  // There are no parameters until the pointer has moved far enough, and an edit can be refused;
  // both fall through to the stored gradient, so the handles stay visible.
  if (g.params)
    if (auto previewed = preview_gradient_fill_edit(e, g.command, *layer, *g.params, rect))
      return gradient_line_model(*previewed, bounds);
  const vector::Fill* fill = gradient_fill_of(*layer);
  return fill ? gradient_line_model(*fill, bounds) : std::nullopt;
}

}  // namespace

bool gradient_handles_active(const AppState& state) {
  if (current_tool(state) != Tool::Gradient || state.ui.tool_options.gradient_classic) return false;
  const EditTargetKind target = active_edit_target_kind(state);
  if (target == EditTargetKind::Pixels) return true;
  // While a mask is edited, only a visible gradient fill layer has handles. On other layers the
  // answer is false, and the pointer handler then leaves the event to its caller.
  return target == EditTargetKind::Mask && active_fill_layer_in_place(state);
}

std::optional<ActiveGradientFill> active_gradient_fill_layer(const AppState& state) {
  const doc::Layer* layer = active_fill_layer_in_place(state);
  if (!layer) return std::nullopt;
  const doc::Document& d = *active_document_slot(state)->document;
  return ActiveGradientFill{*layer, compose::layer_visible_bounds(*layer, doc::canvas_rect(d)), d.width, d.height};
}

// The overlay, the preview and the final command all take their parameters from here, so a new
// setting has to be added only once.
nlohmann::json gradient_create_params(const AppState& state, std::array<float, 2> from, std::array<float, 2> to) {
  const ToolOptions& o = state.ui.tool_options;
  return {{"from", point(from)},
          {"to", point(to)},
          {"style", o.gradient_style},
          {"reverse", o.gradient_reverse},
          {"dither", o.gradient_dither},
          {"opacity", number(o.fill_opacity)}};
}

// Gives the fraction along the segment and the distance to it. From (0, 0) to (100, 0), the point
// (25, 6) gives 0.25 and 6; (110, 0) is held to the end and gives 1 and 10.
std::pair<float, float> closest_on_segment(std::array<float, 2> a, std::array<float, 2> b, std::array<float, 2> p) {
  const float ex = b[0] - a[0], ey = b[1] - a[1];
  const float len2 = ex * ex + ey * ey;
  // A segment without length would divide by zero, so its start stands for all of it; the negated
  // test catches NaN as well.
  if (!(len2 > 1e-9f)) return {0.0f, distance(a, p)};
  const float t = std::clamp(((p[0] - a[0]) * ex + (p[1] - a[1]) * ey) / len2, 0.0f, 1.0f);
  return {t, distance({a[0] + ex * t, a[1] + ey * t}, p)};
}

std::optional<vector::Fill> preview_gradient_fill_edit(const engine::Engine& engine, std::string_view command,
                                                       const doc::Layer& layer, const nlohmann::json& params,
                                                       const geom::Rect& document_rect) {
  const vector::Fill* fill = gradient_fill_of(layer);
  if (!fill) return std::nullopt;
  // Two layers of failure: an empty optional is a command with no preview here, an error inside it
  // is a refused edit. Creation belongs to the first, since it has no layer to start from.
  const auto edit_of = [&]() -> std::optional<base::expected<vector::Fill::Gradient, engine::CommandError>> {
    if (command == kSet)
      return edit::apply_gradient_fill_params(layer, *fill, document_rect, params, engine.foreground_color,
                                              engine.background_color);
    if (command == kStop) return edit::apply_gradient_stop_action(*fill, params, engine.foreground_color, engine.background_color);
    return std::nullopt;
  };
  auto edited = edit_of();
  if (!edited) return std::nullopt;
  if (!*edited) return std::nullopt;
  return vector::Fill(std::move(**edited));
}

OverlayShapes draw_gradient_handles(const AppState& state, const CanvasMapping& view) {
  OverlayShapes out;
  draw_gradient_handles(state, view, out);
  return out;
}

void draw_gradient_handles(const AppState& state, const CanvasMapping& view, OverlayShapes& out) {
  // Counts the shapes written in this pass. The list keeps its old shapes for reuse, and those
  // past this count are cut off at the end.
  size_t used = 0;
  // Whatever returns early leaves exactly the shapes written so far.
  struct Trim {
    OverlayShapes& out;
    size_t& used;
    ~Trim() { out.resize(used); }
  } trim{out, used};
  if (!gradient_handles_active(state) || !active_document_slot(state)) return;
  const GradientCanvasDrag& g = state.gradient_drag;
  // At rest (no drag) the stored gradient is laid out again every frame, into storage kept for it.
  thread_local GradientLineModel resting;
  std::optional<GradientLineModel> dragged;
  if (g.state == -2) {
    if (!resting_model(state, resting)) return;
  } else if (!(dragged = shown_model(state))) {
    return;
  }
  const GradientLineModel& m = dragged ? *dragged : resting;
  // The highlighted handle: the new line's end, or the held one unless its stop is being deleted.
  std::optional<std::pair<int32_t, uint64_t>> lit;
  if (g.state == -1) lit = std::pair<int32_t, uint64_t>{1, 0};
  if (g.state >= 0 && !(g.params && g.params->value("action", "") == "delete")) lit = std::pair<int32_t, uint64_t>{g.state, g.index};
  // Stops and midpoints come in numbers and need the index to match; the other handles exist once,
  // so the kind is enough.
  const auto is_lit = [&](GradientHandleKind k, uint64_t i = 0) {
    if (!lit || lit->first != static_cast<int32_t>(k)) return false;
    return (k != GradientHandleKind::ColorStop && k != GradientHandleKind::Midpoint) || lit->second == i;
  };
  // Positions are mapped to the screen before the shapes are built, so radii and widths below are
  // screen points and do not change with the zoom.
  const auto screen = [&](P p) {
    const auto s = view.doc_to_screen(p[0], p[1]);
    return ScreenPoint{static_cast<float>(s[0]), static_cast<float>(s[1])};
  };
  const Rgba8 dark{0, 0, 0, 0x5a}, white{255, 255, 255, 255};
  const Rgba8 accent = theme_palette().accent;
  const ScreenPoint f = screen(line_from(m)), t = screen(line_to(m));
  const float dx = t[0] - f[0], dy = t[1] - f[1];
  const auto next = [&]() -> OverlayShape& { return reused_shape(out, used); };
  // The shape just written, once more on top of it: dark and 3 points wide under white at 1.5.
  const auto stroke_twice = [&] {
    OverlayShape& under = out[used - 1];
    under.colour = dark;
    under.width = 3;
    // Taking another shape can grow the list and move its contents, so `under` is not used after
    // this and the first shape is looked up again.
    OverlayShape& over = next();
    const OverlayShape& first = out[used - 2];
    over.kind = first.kind;
    over.points.assign(first.points.begin(), first.points.end());
    over.radius = first.radius;
    over.closed = first.closed;
    over.colour = white;
    over.width = 1.5f;
  };
  switch (m.style) {
    case vector::GradientStyle::Linear: break;
    case vector::GradientStyle::Radial:
    case vector::GradientStyle::Angle:
      // The line is the radius: the circle is centred on the start and passes through the end.
      set_overlay_circle(next(), f, std::hypot(dx, dy), dark, 3);
      stroke_twice();
      break;
    case vector::GradientStyle::Reflected: {
      // Dashes of 5 points with gaps of 4 from F towards the mirrored end 2F − T.
      const float len = std::hypot(dx, dy);
      if (std::isfinite(len) && len > 0) {
        const float ux = -dx / len, uy = -dy / len;
        // The fixed limit bounds the work at high zoom, to 11112 dashes at most. The last dash is
        // cut at the end: a length of 20 gives 0 to 5, 9 to 14 and 18 to 20.
        for (float s = 0; s < len && s < 100000; s += 9) {
          const float e = std::min(s + 5, len);
          set_overlay_line(next(), {f[0] + ux * s, f[1] + uy * s}, {f[0] + ux * e, f[1] + uy * e}, white, 1.5f);
        }
      }
      break;
    }
    case vector::GradientStyle::Diamond: {
      OverlayShape& d = next();
      d.kind = OverlayShape::Kind::Polyline;
      d.closed = true;
      // The end turned about the start in quarter turns: a start at (0, 0) and an end at (10, 0)
      // give (10, 0), (0, 10), (-10, 0) and (0, -10).
      d.points.assign({t, {f[0] - dy, f[1] + dx}, {2 * f[0] - t[0], 2 * f[1] - t[1]}, {f[0] + dy, f[1] - dx}});
      stroke_twice();
      break;
    }
  }
  // Later shapes cover earlier ones, so the line comes after the style's outline, and the
  // midpoints, ends and stops follow in that order.
  set_overlay_line(next(), f, t, dark, 3);
  stroke_twice();
  // Written as i + 1 < size because size - 1 would wrap round on an empty list.
  for (size_t i = 0; i + 1 < m.stops.size(); ++i) {
    const auto loc = midpoint_location(m, i);
    if (!loc) continue;
    const ScreenPoint c = screen(on_line(m, *loc));
    const std::initializer_list<ScreenPoint> diamond = {
        {c[0], c[1] - 4.5f}, {c[0] + 4.5f, c[1]}, {c[0], c[1] + 4.5f}, {c[0] - 4.5f, c[1]}};
    OverlayShape& fill = next();
    fill.kind = OverlayShape::Kind::Polygon;
    fill.points.assign(diamond);
    fill.colour = is_lit(GradientHandleKind::Midpoint, i) ? accent : white;
    OverlayShape& edge = next();
    edge.kind = OverlayShape::Kind::Polyline;
    edge.points.assign(diamond);
    edge.closed = true;
    edge.colour = {0, 0, 0, 0xa0};
    edge.width = 1;
  }
  // The ring of 8 points is wider than a stop's outermost ring of 6.8, so an end stays visible
  // around a stop that sits on it.
  for (const auto& [c, kind] : {std::pair{f, GradientHandleKind::From}, std::pair{t, GradientHandleKind::To}}) {
    set_overlay_circle(next(), c, 8, dark, 3.5f);
    set_overlay_circle(next(), c, 8, is_lit(kind) ? accent : white, 2);
  }
  // Clamped before the conversion, as a float outside the byte's range has no defined result; a
  // value that is not finite counts as 0, and 0.5 becomes 128.
  const auto byte = [](float v) { return static_cast<uint8_t>(std::round(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255)); };
  for (size_t i = 0; i < m.stops.size(); ++i) {
    const ScreenPoint c = screen(on_line(m, m.stops[i][0]));
    set_overlay_disc(next(), c, 5, {byte(m.stops[i][1]), byte(m.stops[i][2]), byte(m.stops[i][3]), 255});
    set_overlay_circle(next(), c, 5.5f, is_lit(GradientHandleKind::ColorStop, i) ? accent : white, 1.5f);
    set_overlay_circle(next(), c, 6.8f, {0, 0, 0, 0x6e}, 1);
  }
}

// Kind 0 is the press, 1 a move and anything else the release. True means the event was used up
// here, even when nothing came of it.
bool gradient_handles_pointer(AppState& state, uint8_t kind, double x, double y, const PointerModifiers& mods) {
  GradientCanvasDrag& g = state.gradient_drag;
  if (!gradient_handles_active(state)) {
    // Switching the tool or the edit target in the middle of a drag drops it without running a
    // command.
    g = GradientCanvasDrag{};
    return false;
  }
  const P p{static_cast<float>(x), static_cast<float>(y)};
  if (kind == 0) {
    const std::optional<ActiveGradientFill> a = active_gradient_fill_layer(state);
    const std::optional<GradientLineModel> m = a ? stored_model(*a) : std::nullopt;
    GradientCanvasDrag next;
    if (m) {
      const float r = static_cast<float>(8.0 / handle_zoom(state));
      std::optional<std::pair<GradientHandleKind, uint64_t>> hit;
      float location = 0;
      // The first match wins, from the ends over stops and midpoints to the line. A stop at
      // location 0 or 1 lies right under an end and cannot be grabbed itself; the double-click on
      // an end makes up for that by opening its colour.
      if (distance(p, line_to(*m)) <= r) hit = {GradientHandleKind::To, 0};
      else if (distance(p, line_from(*m)) <= r) hit = {GradientHandleKind::From, 0};
      for (size_t i = 0; !hit && i < m->stops.size(); ++i)
        if (distance(p, on_line(*m, m->stops[i][0])) <= r) hit = {GradientHandleKind::ColorStop, i};
      for (size_t i = 0; !hit && i + 1 < m->stops.size(); ++i)
        if (const auto loc = midpoint_location(*m, i); loc && distance(p, on_line(*m, *loc)) <= r)
          hit = {GradientHandleKind::Midpoint, i};
      if (!hit) {
        const auto [t, d] = closest_on_segment(line_from(*m), line_to(*m), p);
        if (d <= r) {
          hit = {GradientHandleKind::Line, 0};
          // Stored as a gradient location with reverse undone, ready for the stop that a click on
          // the line adds.
          location = m->reverse ? 1 - t : t;
        }
      }
      if (hit) {
        next.state = static_cast<int32_t>(hit->first);
        next.index = hit->second;
        next.location = location;
        next.layer = a->layer.id;
        next.press = p;
      }
    }
    // Nothing was hit, so a new line starts here. An active gradient fill becomes its target and
    // is changed at the release; without one a new layer is created.
    if (next.state == -2) {
      next.state = -1;
      next.from = next.to = p;
      if (a) next.target = a->layer.id;
    }
    g = std::move(next);
    return true;
  }
  // A move or release without a recorded press has nothing to update, but still counts as handled.
  if (g.state == -2) return true;
  // The release runs this too, so its own position goes into the command.
  update_gradient_drag(state, p, mods);
  if (kind == 1) return true;

  // The release: the gesture ends here whatever it sends.
  const GradientCanvasDrag done = std::exchange(g, GradientCanvasDrag{});
  const double zoom = handle_zoom(state);
  if (done.state == -1) {
    // Measured on the screen: 3 document pixels at zoom 0.5 are 1.5 points and still count as a
    // click.
    if (distance(done.from, done.to) * zoom < 2) {
      // Too short to be a line: the click says how one is drawn.
      show_tool_hint(state, i18n::phrase("Drag to draw a gradient"));
      state.ui.status_error = false;
      return true;
    }
    if (done.target)
      (void)run_canvas_command(state, kSet, {{"layer", *done.target}, {"from", point(done.from)}, {"to", point(done.to)}});
    else
      (void)run_canvas_command(state, kCreate, gradient_create_params(state, done.from, done.to));
    return true;
  }
  // A drag that moved is no click even when it has no parameters, as with a midpoint that has no
  // room.
  if (done.moved) {
    if (done.params) (void)run_canvas_command(state, done.command, *done.params);
    return true;
  }
  // A click: a double-click is a second click on the same handle (the same stop) within 0.45 s.
  const double now = state.last_frame_time;
  const GradientHandleClick last = state.gradient_click;
  const auto kind_held = static_cast<GradientHandleKind>(done.state);
  const bool twice = last.kind == done.state && now - last.time <= 0.45 &&
                     (kind_held != GradientHandleKind::ColorStop || last.index == done.index);
  state.gradient_click = {done.state, done.location, done.index, now};
  const auto open_picker = [&](uint64_t stop) {
    // Forgets the click, so a quick third one does not count as another double-click.
    state.gradient_click.kind = -1;
    if (state.open_stop_color_picker) state.open_stop_color_picker(state, done.layer, stop);
  };
  switch (kind_held) {
    case GradientHandleKind::Line:
      (void)run_canvas_command(state, kStop, {{"layer", done.layer}, {"action", "add"}, {"location", number(done.location)}});
      break;
    case GradientHandleKind::ColorStop:
      if (twice) open_picker(done.index);
      break;
    case GradientHandleKind::Midpoint: break;
    case GradientHandleKind::From:
    case GradientHandleKind::To: {
      if (!twice) break;
      const auto a = active_gradient_fill_layer(state);
      const auto m = a ? stored_model(*a) : std::nullopt;
      if (!m) break;
      // Guards the subtraction, which would wrap round for an empty list.
      const uint64_t last_index = m->stops.empty() ? 0 : m->stops.size() - 1;
      const bool from = kind_held == GradientHandleKind::From;
      // Reverse swaps which end shows the first stop: the start opens stop 0, or the last one when
      // reversed, and the other end does the opposite.
      open_picker(from != m->reverse ? 0 : last_index);
      break;
    }
  }
  return true;
}

void update_gradient_drag(AppState& state, std::array<float, 2> p, const PointerModifiers& mods) {
  GradientCanvasDrag& g = state.gradient_drag;
  // A new line only moves its end; the overlay, the preview and the release build parameters from
  // the two points when they need them.
  if (g.state == -1) {
    g.to = constrain(mods.shift, g.from, p);
    return;
  }
  if (g.state < 0) return;
  const double zoom = handle_zoom(state);
  // Once set this stays set, so a drag that comes back to its press point does not turn into a
  // click.
  if (distance(p, g.press) * zoom >= 2) g.moved = true;
  if (!g.moved) return;
  const auto a = active_gradient_fill_layer(state);
  // If another layer has become active, the parameters stay as the last update left them.
  if (!a || a->layer.id != g.layer) return;
  // Read from the stored gradient, which the drag has not changed, so each update starts from the
  // same line and the offsets do not add up.
  const auto model = stored_model(*a);
  if (!model) return;
  const GradientLineModel& m = *model;
  nlohmann::json params = {{"layer", g.layer}};
  std::string_view command = kSet;
  switch (static_cast<GradientHandleKind>(g.state)) {
    // Each end is constrained about the opposite one, which stays where it is.
    case GradientHandleKind::From: params["from"] = point(constrain(mods.shift, line_to(m), p)); break;
    case GradientHandleKind::To: params["to"] = point(constrain(mods.shift, line_from(m), p)); break;
    case GradientHandleKind::ColorStop: {
      command = kStop;
      const auto [t, d] = closest_on_segment(line_from(m), line_to(m), p);
      params["index"] = g.index;
      // Pulling a stop more than 36 screen points off the line marks it for deletion, as long as
      // two others remain. The choice is made anew on every move, so coming back to the line turns
      // it into a move again.
      if (d * zoom > 36 && m.stops.size() > 2) {
        params["action"] = "delete";
      } else {
        params["action"] = "move";
        params["location"] = number(m.reverse ? 1 - t : t);
      }
      break;
    }
    case GradientHandleKind::Midpoint: {
      command = kStop;
      const size_t i = g.index;
      // Stops this close leave no room for a midpoint and would make the division below blow up.
      // Clearing the parameters makes the release send nothing.
      if (i + 1 >= m.stops.size() || !(m.stops[i + 1][0] - m.stops[i][0] > 0.0001f)) {
        g.command = command;
        g.params.reset();
        return;
      }
      const float lo = m.stops[i][0], hi = m.stops[i + 1][0];
      const float t = closest_on_segment(line_from(m), line_to(m), p).first;
      const float u = m.reverse ? 1 - t : t;
      params["action"] = "midpoint";
      params["index"] = g.index;
      // The inverse of midpoint_location: between stops at 0.2 and 0.6, location 0.3 gives 0.25.
      // The limits keep the midpoint off both stops.
      params["location"] = number(std::clamp((u - lo) / (hi - lo), 0.05f, 0.95f));
      break;
    }
    case GradientHandleKind::Line: {
      const float ox = p[0] - g.press[0], oy = p[1] - g.press[1];
      // Both ends get the whole offset since the press, so length and angle stay the same.
      params["from"] = point({m.line[0] + ox, m.line[1] + oy});
      params["to"] = point({m.line[2] + ox, m.line[3] + oy});
      break;
    }
  }
  g.command = command;
  g.params = std::move(params);
}

// Hashes the revision, the layer, the command and the parameters as text; the unsigned arithmetic
// is free to wrap.
uint64_t gradient_preview_key(uint64_t revision, uint64_t layer, std::string_view command, const nlohmann::json& params) {
  uint64_t h = revision * 11400714819323198485ull;
  const auto feed = [&](std::string_view text) {
    for (const char c : text) h = h * 31 + static_cast<uint8_t>(c);
  };
  feed(std::to_string(layer));
  feed(command);
  feed(params.dump());
  // Keeps the low 58 bits and sets bit 58, so a key is never 0 and never falls below 2 to the
  // 58th.
  return (h & ((uint64_t{1} << 58) - 1)) | (uint64_t{1} << 58);
}

std::optional<GradientPreviewDocument> gradient_preview_document(AppState& state, size_t index) {
  if (!state.engine.active_document || *state.engine.active_document != index || index >= state.engine.slots.size())
    return std::nullopt;
  const engine::DocumentSlot& slot = state.engine.slots[index];
  if (!slot.document) return std::nullopt;
  const GradientCanvasDrag& g = state.gradient_drag;
  const bool active = gradient_handles_active(state);
  std::string_view command;
  uint64_t layer = 0;
  nlohmann::json params;
  // The drag comes first, then a pending edit. A line shorter than one document pixel gives no
  // preview of its own and falls through to that edit or to none.
  if (active && g.state == -1 && distance(g.from, g.to) >= 1) {
    if (g.target) {
      command = kSet;
      layer = *g.target;
      params = {{"from", point(g.from)}, {"to", point(g.to)}};
    } else {
      command = kCreate;
      params = gradient_create_params(state, g.from, g.to);
    }
  } else if (active && g.state >= 0 && g.moved && g.params) {
    command = g.command;
    layer = g.layer;
    params = *g.params;
  } else if (state.pending_gradient_edit.params) {
    command = state.pending_gradient_edit.command;
    layer = state.pending_gradient_edit.layer;
    params = *state.pending_gradient_edit.params;
  } else {
    // With nothing to preview, the cached copy is released too.
    state.gradient_preview = {};
    return std::nullopt;
  }
  const uint64_t key = gradient_preview_key(slot.revision, layer, command, params);
  GradientPreviewCache& cache = state.gradient_preview;
  // The revision is part of the key, so an edit of the document that raises it forces a new copy;
  // otherwise a still pointer gets the same one back.
  if (cache.document && cache.key == key) return GradientPreviewDocument{cache.document, key};
  const doc::Document& current = *slot.document;
  // Tiles are shared: the copy costs the layer tree, not its pixels.
  auto clone = std::make_shared<doc::Document>(current);
  if (command == kCreate) {
    auto made = edit::new_gradient_fill_layer(state.engine, current, params);
    if (!made) return std::nullopt;
    // Stays empty when the active layer is no longer in the tree, so no stale id is handed to the
    // insertion.
    std::optional<doc::LayerId> anchor;
    if (slot.active_layer_id && doc::find_layer_path(current, *slot.active_layer_id)) anchor = slot.active_layer_id;
    (void)doc::insert_layer(*clone, anchor, std::move(*made));
  } else {
    const doc::Layer* source = doc::find_layer_path(current, layer) ? doc::find_layer(current, layer) : nullptr;
    if (!source) return std::nullopt;
    auto fill = preview_gradient_fill_edit(state.engine, command, *source, params, doc::canvas_rect(current));
    doc::Layer* target = doc::find_layer(*clone, layer);
    if (!fill || !target) return std::nullopt;
    // Only the content is replaced in the copy; the layer's other properties stay as they are in
    // the document.
    target->content = std::move(*fill);
  }
  // Reached only on success: a refused edit returns earlier and leaves the old entry under its old
  // key.
  cache = {key, std::move(clone)};
  return GradientPreviewDocument{cache.document, key};
}

}  // namespace qv::ui
