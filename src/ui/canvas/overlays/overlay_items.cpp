/*
 * Gathers small geometry, text and texture helpers for the canvas overlays. The transform controls
 * are the part that works as a chain: move_controls_box decides whether a box exists and where,
 * move_controls_hit tests a point against it, and move_controls_press runs both on the current
 * state before asking for a session. The dot tile is likewise built by one function and cached in
 * the canvas state by another.
 */
#include "ui/canvas/overlays/overlay_items.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "doc/tree.hpp"
#include "edit/layers/free_transform.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

// Shortest text that reads back as the same double ("1", "1.5", "1.0009765625").
std::string shortest(double v) {
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

std::string fixed(double v, int decimals) {
  // Fixed notation of a very large value can outgrow the buffer; the result is then "0".
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

// Adding 127 before dividing by 255 rounds to nearest; the product is computed as int, so it
// cannot overflow.
uint8_t premultiplied(uint8_t c, uint8_t a) { return static_cast<uint8_t>((c * a + 127) / 255); }

}  // namespace

CanvasRect brush_square_rect(const CanvasMapping& map, double x, double y, float size, float q) {
  // NaN and infinity both become 1 here, before clamp and round could pass a NaN on.
  const double n = std::isfinite(size) ? std::clamp(std::round(static_cast<double>(size)), 1.0, 100000.0) : 1.0;
  const bool odd = std::fmod(n, 2.0) == 1.0;
  // Either way the edges land on whole document pixels. At x = 10.2, size 3 centres on 10.5 and
  // covers 9 to 12, while size 4 centres on 10 and covers 8 to 12.
  const double cx = odd ? std::floor(x) + 0.5 : std::round(x);
  const double cy = odd ? std::floor(y) + 0.5 : std::round(y);
  const auto a = map.doc_to_screen(cx - n / 2, cy - n / 2);
  const auto b = map.doc_to_screen(cx + n / 2, cy + n / 2);
  const double ppp = std::isfinite(q) && q > 0 ? q : 1.0;
  // Rounds in device pixels and converts back to points; at 2 pixels per point the edges fall on
  // multiples of 0.5.
  auto snap = [&](double v) { return static_cast<float>(std::round(v * ppp) / ppp); };
  return {snap(std::min(a[0], b[0])), snap(std::min(a[1], b[1])), snap(std::max(a[0], b[0])), snap(std::max(a[1], b[1]))};
}

std::string format_byte_size(double x) {
  constexpr double kG = 1073741824.0, kM = 1048576.0;
  if (x >= kG) return fixed(x / kG, 2) + "G";
  if (x >= kM) return fixed(x / kM, 1) + "M";
  // 1536 bytes give "1.5K", and anything under 1024 bytes, zero included, gives "1K".
  return shortest(std::max(x / 1024, 1.0)) + "K";
}

std::string caption_text(std::string_view english, bool colons) {
  std::string s(english);
  if (colons && !s.ends_with(':')) s += ':';
  return s;
}

std::vector<uint8_t> canvas_dots_image(std::array<uint8_t, 3> dot) {
  std::vector<uint8_t> px(size_t{kCanvasDotsSide} * kCanvasDotsSide * 4, 0);
  auto put = [&](uint32_t x, uint32_t y, uint8_t a) {
    uint8_t* p = &px[(size_t{y} * kCanvasDotsSide + x) * 4];
    p[0] = premultiplied(dot[0], a);
    p[1] = premultiplied(dot[1], a);
    p[2] = premultiplied(dot[2], a);
    p[3] = a;
  };
  put(11, 11, 255);
  put(12, 11, 110);
  put(11, 12, 110);
  put(12, 12, 60);
  return px;
}

CanvasTextureRef canvas_dots_texture(AppState& state, CanvasTextureStore& store) {
  const ThemePalette& palette = theme_palette();
  if (palette.classic) return nullptr;
  // The colour is baked into the tile when its slot is first filled, so a change of colour under
  // the same index would need the slot reset. A slot left null is tried again on the next call.
  CanvasTextureRef& slot = state.canvas.dots_textures[palette.index];
  if (!slot) {
    // The dot takes the theme's strong border colour, quieter than any control.
    const Rgba8 c = palette.border_strong;
    slot = store.create("canvas-dots", kCanvasDotsSide, kCanvasDotsSide, canvas_dots_image({c.r, c.g, c.b}),
                        {.nearest = false, .repeat = true});
  }
  return slot;
}

std::optional<CanvasRect> move_controls_box(const AppState& state, const CanvasMapping& map) {
  if (state.ui.active_tool != static_cast<uint8_t>(Tool::Move) || !state.ui.tool_options.move_show_transform ||
      state.transform_edit || state.canvas.tools.stroke)
    return std::nullopt;
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document || !slot->active_layer_id) return std::nullopt;
  const doc::Document& d = *slot->document;
  const doc::Layer* layer = doc::find_layer(d, *slot->active_layer_id);
  if (!layer || doc::is_background_layer(d.layers, *layer)) return std::nullopt;
  const geom::Rect b = edit::layer_bounds_in_selection(d, *layer);
  if (b.empty()) return std::nullopt;
  const auto p = map.doc_to_screen(b.x0, b.y0), q = map.doc_to_screen(b.x1, b.y1);
  // Sorting the mapped corners keeps left ≤ right and top ≤ bottom, which the band test in
  // move_controls_hit relies on.
  return CanvasRect{static_cast<float>(std::min(p[0], q[0])), static_cast<float>(std::min(p[1], q[1])),
                    static_cast<float>(std::max(p[0], q[0])), static_cast<float>(std::max(p[1], q[1]))};
}

bool move_controls_hit(const CanvasRect& r, std::array<float, 2> p) {
  const float mx = (r.left + r.right) / 2, my = (r.top + r.bottom) / 2;
  const std::array<std::array<float, 2>, 8> handles{{{r.left, r.top}, {mx, r.top}, {r.right, r.top}, {r.right, my},
                                                     {r.right, r.bottom}, {mx, r.bottom}, {r.left, r.bottom}, {r.left, my}}};
  // Handles go first because their reach extends into the box and the 5-point margin, both of
  // which the band test rejects.
  for (const auto& h : handles)
    if (std::hypot(p[0] - h[0], p[1] - h[1]) <= 8) return true;
  auto within = [&](float grow) {
    return p[0] >= r.left - grow && p[0] <= r.right + grow && p[1] >= r.top - grow && p[1] <= r.bottom + grow;
  };
  // For a right edge at 200, away from the handles, x = 205 misses, 206 and 218 hit, and 219
  // misses. A press well inside the box therefore stays an ordinary Move press.
  return within(18) && !within(5);
}

bool move_controls_press(AppState& state, std::array<float, 2> p, const CanvasMapping& map) {
  // The box is worked out anew for the press, so its conditions hold at this moment and not just
  // when it was last painted.
  const auto box = move_controls_box(state, map);
  if (!box || !move_controls_hit(*box, p) || !state.begin_transform) return false;
  // The hook installs the session and its preview; a refusal is shown, the press stays the tool's.
  auto session = state.begin_transform(state);
  if (!session) {
    show_tool_hint(state, session.error());
    state.ui.status_error = true;
    return false;
  }
  return true;
}

}  // namespace qv::ui
