// The geometry of on-canvas and on-ramp handles that several editors share: which gradient stop or
// midpoint a bar's pointer is over, a drag snapped to 45° steps, and where a Blur Gallery pin and its
// dial handle sit on screen. Pure functions of plain values.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string_view>

#include "ui/canvas/view/view.hpp"

namespace qv::ui {

// What `gradient_bar_hit_test` found: kind 0 colour stop, 1 opacity stop, 2 midpoint, -1 nothing.
struct GradientBarHit {
  int32_t kind = -1;
  size_t index = 0;
  friend bool operator==(const GradientBarHit&, const GradientBarHit&) = default;
};
struct GradientBarOpacityStop {
  float location = 0;
  float opacity = 1;
};
// The pointer (x, y) over a gradient bar `bar` whose stop locations map onto x0..x1 (a location l lies at
// x0 + (x1 − x0) × clamp(l, 0, 1)): below the bar, 3 points or more, the first colour stop within 6
// points; else (just below, too) the first midpoint within 4 points of a pair more than 0.001 apart (its
// entry, or 0.5 past the list's end); above the bar the first opacity stop within 6 points.
GradientBarHit gradient_bar_hit_test(std::array<float, 2> pointer, const CanvasRect& bar, float x0, float x1,
                                     std::span<const float> color_stop_locations, std::span<const float> midpoints,
                                     std::span<const GradientBarOpacityStop> opacity_stops);

// With `snap`, `end` projected onto the nearest 45° direction from `start` (in double precision);
// otherwise, or for an offset that is no number or shorter than 1e-9, `end` as it is.
std::array<double, 2> snap_gradient_end(bool snap, std::array<double, 2> start, std::array<double, 2> end);

// A Blur Gallery pin's screen point: its "centerX" and "centerY" (fractions of the document rectangle
// at `origin` of `size`; 0.5 when missing or no number) mapped through the view.
std::array<float, 2> blur_pin_screen_centre(const CanvasMapping& view, std::array<float, 2> origin,
                                            std::array<float, 2> size, const nlohmann::json& params);
// Its dial handle, 30 points from the centre at θ = value / scale × 360° − 90°: "fieldBlur" and
// "irisBlur" show "blur" of 200, "spinBlur" "blurAngle" of 360 (15 when missing); other kinds have none.
std::optional<std::array<float, 2>> blur_pin_dial_handle(std::string_view kind, const CanvasMapping& view,
                                                         std::array<float, 2> origin, std::array<float, 2> size,
                                                         const nlohmann::json& params);

}  // namespace qv::ui
