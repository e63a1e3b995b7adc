// Gradients on the CPU: the ramp that resolves a gradient's stops to display colours, the geometry
// between stored parameters (angle, scale, offset against a reference box) and end points, the position
// t of a pixel for the five styles, the row renderer of gradient fills, and the plain stop table of
// layer effects. Every renderer of a gradient, CPU or GPU, goes through these so they draw alike.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "compose/records.hpp"
#include "geom/geom.hpp"
#include "vector/fill.hpp"

namespace qv::compose {

using vector::GradientStyle;

// A gradient resolved once to display colours. Stops are sorted by location (total order of f32,
// stable); midpoints stay in the gradient's order, midpoint i belonging to the interval after sorted
// stop i.
struct GradientRamp {
  struct ColorStop {
    float location, r, g, b, a;
  };
  std::vector<ColorStop> color_stops;
  std::vector<float> midpoints;
  std::vector<vector::OpacityStop> opacity_stops;
};

// None when the fill is not a gradient. CMYK stops convert through the calling thread's display
// transform.
std::optional<GradientRamp> gradient_ramp(const vector::Fill& fill);
// The same into `ramp`, reusing its storage (for a ramp drawn every frame); false, `ramp` unchanged,
// when the fill is not a gradient.
bool gradient_ramp(const vector::Fill& fill, GradientRamp& ramp);

// Straight-alpha display RGBA at t: the colour stops with their midpoints, times the opacity stops.
// Below the first stop the first colour, beyond the last (or NaN) the last; no stops give transparent
// black. Allocates nothing.
std::array<float, 4> gradient_color_at(const GradientRamp& ramp, float t);

// The opacity a new opacity stop at `location` starts with: a given percentage / 100 clamped to 0..1;
// otherwise what the fill's opacity stops give there (the gradient's alpha at the location over the alpha
// of the same gradient without opacity stops, the divisor floored at 0.000001), and 1 for a fill that is
// not a gradient.
float default_opacity_stop_value(std::optional<double> opacity_percent, const vector::Fill& fill, float location);

// ---------------------------------------------------------------- geometry

// The five styles' position t of one point, with every per-call constant worked out once. The box is
// laid out at least one pixel wide and tall; scale is at least 0.001.
class GradientPosition {
 public:
  GradientPosition(GradientStyle style, float angle_deg, float scale, float offset_x, float offset_y,
                   bool reverse, const geom::Rect& box);
  // t in 0..1 (clamped, then reversed) at document point (px, py); callers pass pixel centres.
  float operator()(float px, float py) const;

  // The constants operator() works from (angle in radians, its cosine and sine, the centre, the chord
  // Linear and Reflected span and the radius the other styles span), for a renderer that evaluates
  // the same steps elsewhere.
  struct Constants {
    float theta, c, n, gx, gy, chord, radius;
  };
  Constants constants() const { return {theta_, c_, n_, gx_, gy_, chord_, radius_}; }

 private:
  GradientStyle style_;
  bool reverse_;
  float theta_, c_, n_, gx_, gy_, chord_, radius_;
};

// gradient t at (px, py) for a gradient of `style` laid out against `frame`.
float gradient_t(GradientStyle style, float angle_deg, float scale, bool reverse, vector::Vec2f offset,
                 const geom::Rect& frame, float px, float py);

// The on-canvas line of the stored parameters: start x, start y, end x, end y.
std::array<float, 4> gradient_line(GradientStyle style, float angle_deg, float scale, float offset_x, float offset_y,
                                   const geom::Rect& box);

// Stored parameters (angle, scale, offset x, offset y) of a line dragged from `start` to `end`; a line
// shorter than 0.0001 keeps `fallback_angle`.
std::array<float, 4> gradient_params_from_line(GradientStyle style, vector::Vec2f start, vector::Vec2f end,
                                               const geom::Rect& box, float fallback_angle);

// Linear and reflected gradients with their end points moved onto whole pixels (angle, scale, offset
// x, offset y), so every renderer draws the same ramp. Other styles, non-finite inputs and lines that
// would shrink below half a pixel come back unchanged.
std::array<float, 4> snap_gradient(GradientStyle style, float angle_deg, float scale, float offset_x,
                                   float offset_y, const geom::Rect& box);

// ---------------------------------------------------------------- rendering

// Writes every pixel of `pixels` (four f32 per pixel, row-major over `rect`): the ramp colour at the
// pixel centre's t, with an optional dither of at most half an 8-bit step on r, g and b that depends
// only on the canvas position. Rows run on the task pool.
void render_gradient_rows(std::span<float> pixels, const geom::Rect& rect, GradientStyle style, float angle_deg,
                          float scale, float offset_x, float offset_y, bool reverse, bool dither,
                          const geom::Rect& box, const GradientRamp& ramp);

// The gradient fill over `rect`, laid out against `box` with its geometry snapped; transparent when the
// fill is not a gradient.
RgbaBuffer render_gradient_fill(const vector::Fill& fill, const geom::Rect& rect, const geom::Rect& box);

// ---------------------------------------------------------------- plain stop table of layer effects

struct GradientStops {
  struct Color {
    float location, r, g, b;
  };
  std::vector<Color> colors;
  std::vector<vector::OpacityStop> alphas;
};

// The stops converted to display RGB in their given order; no sorting, no midpoints.
GradientStops prepare_gradient_stops(const vector::Gradient& gradient);
GradientStops prepare_gradient_stops(const vector::Fill::Gradient& gradient);

// RGBA at t by linear interpolation between stops; grey (t, t, t) without colour stops, opacity 1
// without opacity stops.
std::array<float, 4> sample_gradient_stops(const GradientStops& stops, float t);

}  // namespace qv::compose
