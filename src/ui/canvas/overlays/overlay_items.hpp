// Small items the canvas overlays share: the pixel-aligned square of a square brush tip, the dot
// tile of the canvas backdrop, the Move tool's transform-controls box and the press that turns it into
// a free transform, and the byte-size text of the status readouts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/state/canvas_textures.hpp"
#include "ui/canvas/view/view.hpp"

namespace qv::ui {

struct AppState;

// The on-screen square of a tip of `size` document pixels centred at (x, y): an odd size sits on a
// pixel centre, an even one on a pixel corner; the size is rounded and held within 1…100000 (1 when it
// is no number), and the edges fall on device pixels (`pixels_per_point`, 1 when it is not a positive
// finite number).
CanvasRect brush_square_rect(const CanvasMapping& map, double x, double y, float size, float pixels_per_point);

// "1.50G" from 2^30 bytes, "1.5M" from 2^20, otherwise kibibytes (at least 1) in the shortest form
// that reads back: "1K", "1.5K".
std::string format_byte_size(double bytes);

// The backdrop's dot tile: 22 × 22 premultiplied RGBA, clear but for a 2 × 2 dot at columns and rows
// 11–12 in `dot` (opaque, two sides at alpha 110, the far corner at 60). It repeats every 22 points.
inline constexpr uint32_t kCanvasDotsSide = 22;
std::vector<uint8_t> canvas_dots_image(std::array<uint8_t, 3> dot);
// The tile of the current theme, made once per theme index; none for the classic theme, which has
// no dots.
CanvasTextureRef canvas_dots_texture(AppState& state, CanvasTextureStore& store);

// A caption as the current theme writes it, before translation: the compact themes end captions with a
// colon (never a second one), the others leave the text as it is.
std::string caption_text(std::string_view english, bool colons);

// The Move tool's transform controls: the active layer's bounds (within the selection) on screen, while
// the option is on, no free transform or drag runs and the layer is not the locked Background.
std::optional<CanvasRect> move_controls_box(const AppState& state, const CanvasMapping& map);
// Whether a press at screen point `p` grabs the box: within 8 points of a corner or an edge's middle,
// or in the band from 5 to 18 points outside it.
bool move_controls_hit(const CanvasRect& box, std::array<float, 2> p);
// A Move-tool press on the box's handles or band starts a free transform, replacing any session; a
// failure to start one is dropped. True when a session started.
bool move_controls_press(AppState& state, std::array<float, 2> p, const CanvasMapping& map);

}  // namespace qv::ui
