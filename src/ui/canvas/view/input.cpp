/*
 * Turns pointer, wheel, stylus and window measurements into view changes and tool positions,
 * without drawing anything. State that must outlive a frame (the Alt memory, the zoom drag, the
 * line constraint, the one-time window check) belongs to the caller and comes in by reference, so
 * the functions need the same object back on each call. Screen-to-document questions go through
 * `CanvasMapping`, which lets flip and pixel aspect apply equally to zooming and previews. Input
 * that is not finite is mostly replaced by a neutral value or ignored. The theme setters at the
 * end write to the application state directly.
 */
#include "ui/canvas/view/input.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/engine.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/toolkit/theme.hpp"

namespace qv::ui {

// Latched keys are only ever added to the held ones, so an unlatched key still counts while it is
// pressed. A latched Ctrl sets `command` as well, so shortcuts testing either flag see it.
KeyMods with_latched_modifiers(KeyMods keyboard, const LatchedModifiers& latched) {
  keyboard.shift |= latched.shift;
  keyboard.alt |= latched.alt;
  keyboard.ctrl |= latched.ctrl;
  keyboard.command |= latched.ctrl;
  return keyboard;
}

// ---------------------------------------------------------------- window fit and menu area

namespace {
bool finite_rect(const CanvasRect& r) {
  return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom);
}
}  // namespace

// Answers true at most once per `checked` flag. The flag is set only when both the monitor size
// and the outer rectangle are known, so frames before that try again; a window already maximized
// or full screen uses up the check too.
bool maximize_oversized_window(bool& checked, const WindowGeometry& g) {
  if (checked) return false;
  if (!g.monitor || !g.outer) return false;
  checked = true;
  const auto [mw, mh] = *g.monitor;
  if (g.maximized || g.fullscreen || !std::isfinite(mw) || !std::isfinite(mh) || !finite_rect(*g.outer)) return false;
  const float w = g.outer->right - g.outer->left, h = g.outer->bottom - g.outer->top;
  return w - mw > 0.5f || h - (mh - kTaskbarAllowance) > 0.5f;
}

// `r` is in window coordinates, the geometry in desktop ones. The monitor is found from the
// window's centre, as if monitors of this size tiled the desktop from its origin. With a monitor
// 1920 wide and a window from 1500 to 2700, the centre 2100 lies in the second tile; its left edge
// is 420 in the window, so an `r` from 0 to 1200 is cut to 420..1200.
CanvasRect menu_safe_area(const WindowGeometry& g, const CanvasRect& r) {
  if (g.maximized || g.fullscreen || !g.monitor || !g.inner || !finite_rect(*g.inner)) return r;
  const auto [mw, mh] = *g.monitor;
  if (!std::isfinite(mw) || !std::isfinite(mh) || mw < 1 || mh < 1) return r;
  const CanvasRect& in = *g.inner;
  const float cx = (in.left + in.right) / 2, cy = (in.top + in.bottom) / 2;
  const float ox = std::floor(cx / mw) * mw, oy = std::floor(cy / mh) * mh;
  const float left = ox - in.left, top = oy - in.top;
  const CanvasRect cut{std::max(left, r.left), std::max(top, r.top), std::min(left + mw, r.right),
                 std::min(top + mh - kTaskbarAllowance, r.bottom)};
  const float w = cut.right - cut.left, h = cut.bottom - cut.top;
  // A cut narrower or lower than 160 points is refused in favour of the whole of `r`, unless `r`
  // itself is that small and was not reduced.
  if (w > 0 && h > 0 && w >= std::min(r.right - r.left, 160.0f) && h >= std::min(r.bottom - r.top, 160.0f)) return cut;
  return r;
}

// ---------------------------------------------------------------- wheel and Zoom tool

WheelAction canvas_wheel_action(bool& alt_memory, const WheelInput& in, bool zoom_with_wheel) {
  // Kept between calls: an event without this value is judged by the last one that had it.
  if (in.event_alt_only) alt_memory = *in.event_alt_only;
  const bool alt = alt_memory;
  // An explicit zoom factor wins over any scroll distance arriving with it.
  if (std::isfinite(in.zoom_factor) && in.zoom_factor > 0 && in.zoom_factor != 1)
    return {WheelAction::Kind::Zoom, in.zoom_factor, 0, 0};
  if (!std::isfinite(in.dx) || !std::isfinite(in.dy) || (in.dx == 0 && in.dy == 0)) return {};
  if (alt) {
    // One line of scrolling is a factor of 1.05, both axes added together: 120 points at 40 per
    // line give 1.05 cubed, about 1.16. A line height that is zero, negative or not finite counts
    // as 40.
    const double line = std::isnormal(in.points_per_line) && in.points_per_line > 0 ? in.points_per_line : 40.0;
    const double f = std::pow(1.05, (static_cast<double>(in.dx) + in.dy) / line);
    if (std::isfinite(f) && f > 0 && f != 1) return {WheelAction::Kind::Zoom, f, 0, 0};
    return {};
  }
  if (zoom_with_wheel && in.dy != 0) {
    // Exponential, so scrolling back the same distance undoes the zoom: 100 points give about
    // 1.65, -100 about 0.61.
    const double f = std::exp(static_cast<double>(in.dy) / 200.0);
    if (std::isinf(f)) return {};
    return {WheelAction::Kind::Zoom, f, 0, 0};
  }
  return {WheelAction::Kind::Pan, 1, in.dx, in.dy};
}

namespace {

constexpr float kMinZoom = 0.01f, kMaxZoom = 64.0f;

std::pair<double, double> doc_point(const CanvasRect& screen, bool flip, float zoom, std::pair<float, float> center,
                                    std::pair<float, float> p, float pixel_aspect) {
  const auto d = CanvasMapping{screen, zoom, center, flip, pixel_aspect}.screen_to_doc(p.first, p.second);
  return {d[0], d[1]};
}

// The centre that keeps image point `d` under screen point `p` at `zoom`: the offset of `p` from the
// middle, in document pixels, is what a view centred on the origin maps it to.
std::pair<float, float> center_keeping(const CanvasRect& screen, bool flip, float zoom, std::pair<double, double> d,
                                       std::pair<float, float> p, float pixel_aspect) {
  const auto off = CanvasMapping{screen, zoom, {0, 0}, flip, pixel_aspect}.screen_to_doc(p.first, p.second);
  return {static_cast<float>(d.first - off[0]), static_cast<float>(d.second - off[1])};
}

}  // namespace

// Returns whether the Zoom tool has the drag in hand. The press stores the document point, the
// zoom and the mode, so changing `scrubby` midway has no effect on a drag already begun.
bool zoom_tool_drag(const CanvasRect& screen, bool flip, std::optional<ZoomDrag>& drag, float& zoom, std::pair<float, float>& center,
                    std::optional<std::pair<float, float>> pointer, DragPhase phase, bool scrubby, bool alt,
                    float pixel_aspect) {
  if (phase == DragPhase::Started && pointer) {
    const auto d = doc_point(screen, flip, zoom, center, *pointer, pixel_aspect);
    drag = ZoomDrag{d.first, d.second, zoom, scrubby, *pointer, *pointer};
    return true;
  }
  if (!drag) return false;
  if (phase == DragPhase::Dragging) {
    if (!pointer) return true;
    if (!drag->scrub) {
      drag->current = *pointer;
      return true;
    }
    // Each 100 points to the right double the zoom: from 0.5, a move of 200 points gives 2. It is
    // reckoned from the zoom at the press, not the last frame's, so returning to the start
    // restores it.
    const double d = std::clamp((pointer->first - drag->start.first) / 100.0, -40.0, 40.0);
    const double z = drag->start_zoom * std::exp2(d);
    zoom = std::isfinite(z) ? static_cast<float>(std::clamp(z, double{kMinZoom}, double{kMaxZoom})) : 1.0f;
    // The anchor is the press position, not the pointer, so the pressed point stays still while
    // the pointer moves away.
    center = center_keeping(screen, flip, zoom, {drag->doc_x, drag->doc_y}, drag->start, pixel_aspect);
    return true;
  }
  if (phase != DragPhase::Released) return true;
  const ZoomDrag done = *drag;
  drag.reset();
  if (done.scrub) return true;
  // A release can come without a position; the last one recorded while dragging then stands in.
  const std::pair<float, float> at = pointer.value_or(done.current);
  const auto step_to = [&](float z) {
    // Must be read before `zoom` changes, since it needs the view the user was looking at.
    const auto d = doc_point(screen, flip, zoom, center, at, pixel_aspect);
    zoom = z;
    center = center_keeping(screen, flip, zoom, d, at, pixel_aspect);
  };
  // A box under 4 points on either side counts as a click, which also keeps zero out of the
  // divisions below. Alt is tested first, so it steps out whatever the size of the box.
  const float rw = std::abs(done.current.first - done.start.first), rh = std::abs(done.current.second - done.start.second);
  if (alt) {
    float z = kMinZoom;
    // Takes the last preset below the zoom, which relies on the presets being in ascending order.
    // The 0.1% margin keeps a zoom a rounding error above a preset from stepping to that same
    // preset.
    for (float p : kZoomPresets)
      if (p < zoom * 0.999f) z = p;
    step_to(z);
  } else if (rw < 4 || rh < 4) {
    float z = 32;
    for (float p : kZoomPresets)
      if (p > zoom * 1.001f) {
        z = p;
        break;
      }
    step_to(z);
  } else {
    const float vw = screen.width(), vh = screen.height();
    const std::pair<float, float> mid{(done.start.first + done.current.first) / 2, (done.start.second + done.current.second) / 2};
    // The middle of the box is mapped with the old zoom, then becomes the new centre. A 200 by 100
    // box in an 800 by 600 canvas zooms by 4, the smaller ratio, so the whole box stays visible.
    const auto d = doc_point(screen, flip, zoom, center, mid, pixel_aspect);
    zoom = std::clamp(std::min(vw / rw, vh / rh) * zoom, kMinZoom, kMaxZoom);
    center = {static_cast<float>(d.first), static_cast<float>(d.second)};
  }
  return true;
}

// ---------------------------------------------------------------- straight lines with Shift

namespace {

// P projected from `origin` onto the nearest of the eight directions of `v`; the direction too.
std::pair<double, double> snapped_direction(double vx, double vy) {
  const double step = std::numbers::pi / 4;
  const double a = std::round(std::atan2(vy, vx) / step) * step;  // halves away from zero
  return {std::cos(a), std::sin(a)};
}

DocPoint project(DocPoint origin, DocPoint p, double c, double s) {
  const double t = (p.first - origin.first) * c + (p.second - origin.second) * s;
  return {origin.first + c * t, origin.second + s * t};
}

}  // namespace

// A gradient picks its direction afresh on every call, while a painting stroke locks the first
// clear one. Letting go of Shift returns to Idle, so pressing it again anchors at the `drag_start`
// passed then.
DocPoint constrain_drag_angle(uint8_t tool, LineConstraint& lc, DocPoint gradient_start, DocPoint drag_start,
                              DocPoint p, bool shift, float zoom) {
  const bool painting = is_painting_tool(tool);
  if (!shift || (!painting && tool != kToolGradient)) {
    lc.state = LineConstraint::State::Idle;
    return p;
  }
  if (tool == kToolGradient) {
    const double vx = p.first - gradient_start.first, vy = p.second - gradient_start.second;
    const double len = std::hypot(vx, vy);
    if (!std::isfinite(len) || len < 1e-9) return p;
    const auto [c, s] = snapped_direction(vx, vy);
    return project(gradient_start, p, c, s);
  }
  if (lc.state == LineConstraint::State::Idle) {
    lc.state = LineConstraint::State::Anchored;
    lc.anchor_x = drag_start.first;
    lc.anchor_y = drag_start.second;
  }
  const DocPoint anchor{lc.anchor_x, lc.anchor_y};
  if (lc.state == LineConstraint::State::Locked) return project(anchor, p, lc.cos, lc.sin);
  const double vx = p.first - anchor.first, vy = p.second - anchor.second;
  const double d = std::hypot(vx, vy);
  // Three screen points in document pixels: 6 at zoom 0.5. Until the pointer has gone that far the
  // anchor is returned, so the stroke does not wander before its direction is locked.
  const double threshold = 3.0 / std::max(static_cast<double>(zoom), 0.001);
  if (!std::isfinite(d) || d < 1e-9 || d < threshold) return anchor;
  const auto [c, s] = snapped_direction(vx, vy);
  lc.state = LineConstraint::State::Locked;
  lc.cos = c;
  lc.sin = s;
  return project(anchor, p, c, s);
}

// The last stroke's end is held in document coordinates and mapped on each call, so the line
// follows pans and zooms. The document id must match, or a line would start from a point in
// another document.
std::optional<LinePreview> paint_line_preview(const AppState& state, const CanvasMapping& view, std::pair<float, float> pointer,
                                              uint8_t tool, bool shift, bool stroke_in_progress,
                                              const std::optional<ToolPointerState::LastStrokeEnd>& last,
                                              bool brush_cursor) {
  if (!shift || !is_painting_tool(tool) || stroke_in_progress || !last) return std::nullopt;
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document || slot->document->id != last->document) return std::nullopt;
  const auto from = view.doc_to_screen(last->end[0], last->end[1]);
  if (!std::isfinite(from[0]) || !std::isfinite(from[1])) return std::nullopt;
  LinePreview p{{static_cast<float>(from[0]), static_cast<float>(from[1])}, pointer, std::nullopt};
  if (brush_cursor)
    p.brush_radius = std::max(view.zoom * state.engine.tool_settings.settings.size * 0.5f, 1.0f);
  return p;
}

// ---------------------------------------------------------------- stylus

void write_stylus_state(StylusCell& cell, std::optional<StylusState> in) {
  // Values are cleaned before the lock is taken, so readers wait only for the assignment.
  // Unreadable pressure becomes full pressure, other unreadable values 0; no input clears the
  // state.
  std::optional<StylusState> v;
  if (in) {
    const auto tilt = [](float t) { return std::isfinite(t) ? std::clamp(t, -90.0f, 90.0f) : 0.0f; };
    StylusState s;
    s.pressure = std::isfinite(in->pressure) ? std::clamp(in->pressure, 0.0f, 1.0f) : 1.0f;
    s.tilt_x = tilt(in->tilt_x);
    s.tilt_y = tilt(in->tilt_y);
    s.pen_end = in->pen_end == 1 ? 1 : 0;
    if (std::isfinite(in->rotation)) {
      // Brings the angle into 0 up to but not including 360: -90 becomes 270. The second `fmod` is
      // for a tiny negative angle, where adding 360 rounds to exactly 360.
      float r = std::fmod(in->rotation, 360.0f);
      if (r < 0) r += 360.0f;
      s.rotation = std::fmod(r, 360.0f);
    } else {
      s.rotation = 0;
    }
    v = s;
  }
  std::lock_guard lock(cell.mutex);
  cell.state = v;
}

std::optional<StylusState> read_stylus_state(const StylusCell& cell) {
  std::lock_guard lock(cell.mutex);
  return cell.state;
}

// ---------------------------------------------------------------- timings

void record_timing_span(PerfTiming& t, std::string_view name, double ms) {
  // Kept to hundredths: 1.238 is stored as 1.24. A later span of the same name replaces the
  // earlier one.
  const double v = std::round(ms * 100.0) / 100.0;
  auto it = t.spans.find(name);
  if (it != t.spans.end()) it->second = v;
  else t.spans.emplace(std::string(name), v);
}

// Changes what is shown but leaves the preferences alone; `choose_theme` is the one that records
// the choice.
void set_theme(AppState& state, size_t theme) {
  state.ui.theme = theme;
  apply_theme(theme);
}

void choose_theme(AppState& state, size_t theme) {
  set_theme(state, theme);
  prefs::Interface& iface = state.engine.preferences.interface;
  // Without a change of preference the revision stays as it is, so choosing the current theme
  // again does not count as an edit.
  if (iface.theme == theme_preference(theme)) return;
  iface.theme = theme_preference(theme);
  // The window already shows it: the frame step has nothing to follow.
  state.followed_theme = iface.theme;
  ++state.engine.prefs_revision;
}

}  // namespace qv::ui
