/*
 * Turns a pointer drag into a new brush size and hardness and builds the disc and readout shown
 * meanwhile. A press records the start point and the brush's values in the canvas's gesture
 * record; drags and the release compute new values from that record and send them as a command.
 * The gesture's mode is the shared state: 2 means none runs, and the overlay exists only for other
 * modes. The overlay reads its size and hardness from the engine's brush, so it shows what the
 * commands have achieved.
 */
#include "ui/canvas/gestures/brush_resize.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <nlohmann/json.hpp>

#include "i18n/i18n.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

namespace {

// Process-wide, so two windows' gestures never share a coalesce key.
std::atomic<uint64_t> g_gesture_counter{0};

// Falls back to 1 without an active document, with an index beyond the views, or with an unusable
// zoom.
double active_zoom(const AppState& state) {
  const auto a = state.engine.active_document;
  if (!a || *a >= state.views.size()) return 1.0;
  const double z = state.views[*a].zoom;
  return std::isnormal(z) && z > 0 ? z : 1.0;
}

// A value that is not finite becomes JSON null.
nlohmann::json number(double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(); }

}  // namespace

// Tests the enum's numeric values, so reordering or inserting tools means updating both ranges.
bool is_brush_driven_tool(Tool t) {
  const auto i = static_cast<uint8_t>(t);
  return (i >= 12 && i <= 15) || (i >= 22 && i <= 32);
}

// Measures from the press, not the previous event, so repeated drags never accumulate rounding.
// From size 20, dx = 15 gives 50: the radius grows by dx, the diameter by twice that. From
// hardness 0.2, dy = 50 at zoom 2 adds 100 / 200, giving 0.7.
std::pair<float, float> brush_resize_values(const BrushResizeGesture& g, double x, double y, double zoom, bool mirrored) {
  double dx = x - g.start[0], dy = y - g.start[1];
  if (!std::isfinite(dx)) dx = 0;
  if (!std::isfinite(dy)) dy = 0;
  if (mirrored) dx = -dx;
  const double z = std::isnormal(zoom) && zoom > 0 ? zoom : 1.0;
  const double s0 = std::isfinite(g.start_size) ? g.start_size : 1.0;
  const double h0 = std::isfinite(g.start_hardness) ? g.start_hardness : 0.0;
  const double size = std::clamp(std::round(s0 + 2.0 * dx), 1.0, 5000.0);
  const double hardness = std::round(std::clamp(h0 + dy * z / 200.0, 0.0, 1.0) * 100.0) / 100.0;
  return {static_cast<float>(size), static_cast<float>(hardness)};
}

void apply_brush_resize(AppState& state, const BrushResizeGesture& g, double x, double y) {
  const auto [size, hardness] = brush_resize_values(g, x, y, active_zoom(state), state.ui.menu_choice.flip_horizontal);
  const paint::BrushSettings& brush = state.engine.tool_settings.settings;
  if (size == brush.size && hardness == brush.hardness) return;
  // The one brush path of the interface: "tools.setBrush" merges these fields into the current brush.
  (void)run_canvas_command(state, "tools.setBrush",
                           {{"brush", {{"size", number(size)}, {"hardness", number(hardness)}}},
                            {"coalesce", "brush-resize:" + std::to_string(g.number)}});
  // Read back from the engine after the command, so the interface mirrors the brush actually in
  // force.
  state.ui.brush_size = state.engine.tool_settings.settings.size;
  state.ui.brush_hardness = state.engine.tool_settings.settings.hardness;
}

bool brush_resize_event(AppState& state, uint8_t kind, double x, double y, const PointerModifiers& mods, bool alt_secondary) {
  BrushResizeGesture& g = state.canvas.brush_resize;
  if (kind == 0) {
    // Reset before the checks, so a refused press also drops a gesture left open.
    g.mode = 2;
    if (state.canvas.tools.stroke || !is_brush_driven_tool(current_tool(state))) return false;
    if (!alt_secondary && !(mods.alt && mods.ctrl)) return false;
    const paint::BrushSettings& brush = state.engine.tool_settings.settings;
    g.start = {x, y};
    g.start_size = brush.size;
    g.start_hardness = brush.hardness;
    // A fresh number per press gives each gesture its own coalesce key.
    g.number = g_gesture_counter.fetch_add(1);
    g.mode = alt_secondary ? 1 : 0;
    return true;
  }
  if (kind == 1) {
    if (g.mode == 2) return false;
    apply_brush_resize(state, g, x, y);
    return true;
  }
  // Closes the gesture first, then applies the release position as the last step.
  const uint8_t was = std::exchange(g.mode, uint8_t{2});
  if (was == 2) return false;
  apply_brush_resize(state, g, x, y);
  return true;
}

// No position is applied here; the values of the last drag stay.
bool end_brush_resize_if_released(AppState& state, bool any_button_down) {
  if (any_button_down || state.canvas.brush_resize.mode == 2) return false;
  state.canvas.brush_resize.mode = 2;
  return true;
}

std::optional<BrushResizeOverlay> brush_resize_overlay(const AppState& state, const CanvasMapping& view,
                                                       std::optional<ScreenPoint> pointer) {
  const BrushResizeGesture& g = state.canvas.brush_resize;
  if (g.mode == 2) return std::nullopt;
  const paint::BrushSettings& brush = state.engine.tool_settings.settings;
  // The start is kept in document pixels and mapped each frame, so the disc stays on its spot when
  // the view moves.
  const auto c = view.doc_to_screen(g.start[0], g.start[1]);
  const ScreenPoint centre{static_cast<float>(c[0]), static_cast<float>(c[1])};
  const float r = std::max(brush.size * 0.5f * view.zoom, 1.0f);
  BrushResizeOverlay out;
  const CanvasRect& clip = view.rect;
  // Skips the mesh when the disc lies outside the view or its radius is not finite; outlines and
  // readout are still added.
  const bool near = std::isfinite(r) && centre[0] >= clip.left - r && centre[0] <= clip.right + r &&
                    centre[1] >= clip.top - r && centre[1] <= clip.bottom + r;
  if (near) {
    // Segments follow the radius: 100 gives 50, while 48 or less gives 24 and 320 or more gives
    // 160.
    const uint32_t n = static_cast<uint32_t>(std::clamp(std::floor(r / 2.0f), 24.0f, 160.0f));
    const float inner = std::clamp(std::isfinite(brush.hardness) ? brush.hardness : 0.0f, 0.0f, 1.0f) * r;
    const Rgba8 red{0x6e, 0, 0, 0x6e}, clear{0, 0, 0, 0};
    OverlayShape mesh;
    mesh.kind = OverlayShape::Kind::Mesh;
    mesh.points.push_back(centre);
    mesh.colours.push_back(red);
    for (uint32_t k = 0; k < n; ++k) {
      const double a = 2.0 * std::numbers::pi * k / n;
      const float cx = static_cast<float>(std::cos(a)), sy = static_cast<float>(std::sin(a));
      mesh.points.push_back({centre[0] + cx * inner, centre[1] + sy * inner});
      mesh.colours.push_back(red);
      mesh.points.push_back({centre[0] + cx * r, centre[1] + sy * r});
      mesh.colours.push_back(clear);
    }
    // Vertex 0 is the centre, followed by an inner and outer pair per step: k = 0 holds 1 and 2, k
    // = 1 holds 3 and 4.
    const auto in = [](uint32_t k) { return 1 + 2 * k; };
    const auto outer = [](uint32_t k) { return 2 + 2 * k; };
    for (uint32_t k = 0; k < n; ++k) {
      // Wraps the last segment onto the first pair, closing the ring.
      const uint32_t j = (k + 1) % n;
      // One solid wedge from the centre, then two triangles for the fading band.
      mesh.indices.insert(mesh.indices.end(), {0, in(k), in(j), in(k), outer(k), outer(j), in(k), outer(j), in(j)});
    }
    out.shapes.push_back(std::move(mesh));
  }
  out.shapes.push_back(overlay_circle(centre, r + 0.5f, {0, 0, 0, 0x8c}, 1));
  out.shapes.push_back(overlay_circle(centre, r, {0xdc, 0xdc, 0xdc, 0xdc}, 1));
  out.readout_at = pointer.value_or(centre);
  // Clamped before the cast, since converting a double beyond the integer's range is undefined.
  const auto whole = [](double v) { return std::isfinite(v) ? std::to_string(static_cast<long long>(std::round(std::clamp(v, -1e15, 1e15)))) : std::string("0"); };
  out.rows.emplace_back(std::string(i18n::tr("Diameter:")), whole(brush.size) + " px");
  out.rows.emplace_back(std::string(i18n::tr("Hardness:")), whole(brush.hardness * 100.0) + "%");
  return out;
}

}  // namespace qv::ui
