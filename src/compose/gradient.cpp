/*
 * Resolves a gradient fill's stops into a sorted ramp of display colours, turns stored angle,
 * scale and offset into a position t per pixel, and writes the sampled colours row by row. A fill
 * goes through gradient_ramp, then snap_gradient, then render_gradient_rows, which evaluates
 * GradientPosition and gradient_color_at at each pixel centre. The functions that convert between
 * stored parameters and end points repeat the box, chord and radius formulas of GradientPosition,
 * so a change to one has to be made in the others too. The stop table at the end is a separate
 * path with its own interpolation.
 */
#include "compose/gradient.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "base/fault.hpp"

namespace qv::compose {

namespace {

constexpr float kDegToRad = 0.017453292f;

// Key of the total order of f32 (−NaN < −∞ < … < −0 < +0 < … < +∞ < +NaN) as an unsigned integer.
uint32_t total_order_key(float v) {
  // Negative floats get larger bit patterns as they fall, so all their bits are flipped to reverse
  // them; the others only get the top bit set, which puts them above every negative. −0 becomes
  // 0x7FFFFFFF and +0 becomes 0x80000000: neighbours, but distinct.
  const uint32_t b = std::bit_cast<uint32_t>(v);
  return (b & 0x80000000u) ? ~b : (b | 0x80000000u);
}

template <class T>
void sort_by_location(std::vector<T>& v) {
  // Comparing keys rather than floats keeps this a strict weak ordering even when a location is
  // NaN, which std::stable_sort requires.
  const auto before = [](const T& a, const T& b) { return total_order_key(a.location) < total_order_key(b.location); };
  // A few stops (the usual gradient) sort in place without the buffer a stable sort allocates: the
  // editors lay their ramp out every frame.
  if (v.size() <= 32) {
    // Insertion sort that swaps only while strictly before, so stops at equal locations keep their
    // order as they would in the stable sort. A hard edge made of two stops at one location
    // depends on that.
    for (size_t i = 1; i < v.size(); ++i)
      for (size_t j = i; j > 0 && before(v[j], v[j - 1]); --j) std::swap(v[j], v[j - 1]);
    return;
  }
  std::stable_sort(v.begin(), v.end(), before);
}

}  // namespace

std::optional<GradientRamp> gradient_ramp(const vector::Fill& fill) {
  GradientRamp ramp;
  if (!gradient_ramp(fill, ramp)) return std::nullopt;
  return ramp;
}

bool gradient_ramp(const vector::Fill& fill, GradientRamp& ramp) {
  const auto* g = std::get_if<vector::Fill::Gradient>(&fill.value);
  if (!g) return false;
  // The type check comes before anything is cleared, which is what leaves `ramp` untouched for
  // other fills. From here on, clear and assign keep the capacity of the vectors.
  ramp.color_stops.clear();
  ramp.color_stops.reserve(g->stops.size());
  for (const vector::ColorStop& s : g->stops) {
    const color::Rgb rgb = color::color_to_rgb(s.color);
    ramp.color_stops.push_back({s.location, rgb[0], rgb[1], rgb[2], s.color.alpha});
  }
  sort_by_location(ramp.color_stops);
  ramp.opacity_stops.assign(g->opacity_stops.begin(), g->opacity_stops.end());
  sort_by_location(ramp.opacity_stops);
  ramp.midpoints.assign(g->midpoints.begin(), g->midpoints.end());
  return true;
}

std::array<float, 4> gradient_color_at(const GradientRamp& ramp, float t) {
  const auto& cs = ramp.color_stops;
  std::array<float, 4> out{0, 0, 0, 0};
  if (!cs.empty()) {
    auto rgba = [](const GradientRamp::ColorStop& s) { return std::array<float, 4>{s.r, s.g, s.b, s.a}; };
    if (t <= cs.front().location) {
      out = rgba(cs.front());
    } else {
      out = rgba(cs.back());  // beyond the last location, or NaN
      for (size_t i = 0; i + 1 < cs.size(); ++i) {
        const float p0 = cs[i].location, p1 = cs[i + 1].location;
        // Negated so that a NaN location is skipped. The first interval whose end reaches t wins:
        // with two stops both at 0.5, t = 0.5 gives the colour of the first of them and anything
        // above starts from the second.
        if (!(p1 >= t)) continue;
        float u = p1 > p0 ? (t - p0) / (p1 - p0) : 0.0f;
        // An interval without a midpoint uses 0.5, and the clamp keeps both divisions below away
        // from zero. With m = 0.25, u = 0.25 becomes 0.5 and u = 0.625 becomes 0.5 + 0.375 × 0.5 /
        // 0.75 = 0.75.
        const float m = std::clamp(i < ramp.midpoints.size() ? ramp.midpoints[i] : 0.5f, 0.05f, 0.95f);
        // The midpoint is where the colour is halfway between the two stops.
        if (!(std::fabs(m - 0.5f) < 0.000001f)) u = u <= m ? u * 0.5f / m : 0.5f + (u - m) * 0.5f / (1.0f - m);
        const auto a = rgba(cs[i]), b = rgba(cs[i + 1]);
        for (int k = 0; k < 4; ++k) out[k] = a[k] + u * (b[k] - a[k]);
        break;
      }
    }
  }
  // Opacity stops are searched the same way but have no midpoints, and their value multiplies the
  // alpha of the colour stops instead of replacing it.
  const auto& os = ramp.opacity_stops;
  if (os.empty()) return out;
  float o;
  if (t <= os.front().location) {
    o = os.front().opacity;
  } else {
    o = os.back().opacity;
    for (size_t j = 0; j + 1 < os.size(); ++j) {
      const float q0 = os[j].location, q1 = os[j + 1].location;
      if (!(q1 >= t)) continue;
      const float v = q1 > q0 ? (t - q0) / (q1 - q0) : 0.0f;
      o = os[j].opacity + v * (os[j + 1].opacity - os[j].opacity);
      break;
    }
  }
  out[3] = out[3] * o;
  return out;
}

float default_opacity_stop_value(std::optional<double> opacity_percent, const vector::Fill& fill, float location) {
  if (opacity_percent) {
    const double v = *opacity_percent / 100.0;
    // The comparison is false for NaN, so that yields 0 just as a negative percentage does.
    return v > 0.0 ? static_cast<float>(std::min(v, 1.0)) : 0.0f;
  }
  std::optional<GradientRamp> ramp = gradient_ramp(fill);
  if (!ramp) return 1.0f;
  // Sampling one ramp with and then without its opacity stops isolates their factor: colour alpha
  // 0.5 under opacity 0.4 gives 0.2 / 0.5 = 0.4. Where the colour alpha itself is 0, the result is
  // 0.
  const float with_stops = gradient_color_at(*ramp, location)[3];
  ramp->opacity_stops.clear();
  const float without = gradient_color_at(*ramp, location)[3];
  return with_stops / std::max(without, 0.000001f);
}

// ---------------------------------------------------------------- geometry

GradientPosition::GradientPosition(GradientStyle style, float angle_deg, float scale, float offset_x,
                                   float offset_y, bool reverse, const geom::Rect& box)
    : style_(style), reverse_(reverse) {
  theta_ = angle_deg * kDegToRad;
  c_ = std::cos(theta_);
  n_ = std::sin(theta_);
  // The sides are subtracted as 64-bit integers, so coordinates far apart do not overflow before
  // the floor of 1 applies.
  const float bw = static_cast<float>(std::max<int64_t>(int64_t{box.x1} - box.x0, 1));
  const float bh = static_cast<float>(std::max<int64_t>(int64_t{box.y1} - box.y0, 1));
  // Offsets are fractions of the box: in a box 200 pixels wide, offset_x 0.5 moves the centre 100
  // pixels, onto the right edge.
  gx_ = static_cast<float>(box.x0) + 0.5f * bw + offset_x * bw;
  gy_ = static_cast<float>(box.y0) + 0.5f * bh + offset_y * bh;
  const float s = std::max(scale, 0.001f);
  // The shorter of the two lengths at which a line at this angle through the box's middle meets
  // the vertical or the horizontal sides. A 200 × 100 box gives 200 at 0 degrees and 100 at 90
  // degrees. The 0.000001 floors prevent a division by zero when the line is parallel to an axis.
  chord_ = s * std::max(std::min(bw / std::max(std::fabs(c_), 0.000001f), bh / std::max(std::fabs(n_), 0.000001f)), 1.0f);
  const float cw = c_ * bw, nh = n_ * bh;
  // The radius depends on the angle as well: at scale 1 a 200 × 100 box gives 100 at 0 degrees and
  // 50 at 90 degrees.
  radius_ = 0.5f * s * std::max(std::sqrt(cw * cw + nh * nh), 1.0f);
}

float GradientPosition::operator()(float px, float py) const {
  const float dx = px - gx_, dy = py - gy_;
  // Signed distance from the centre along the gradient direction. The sine term is subtracted
  // because y grows downwards while angles turn counter-clockwise.
  const float j = c_ * dx - n_ * dy;
  // Linear and Reflected measure from the pixel's top-left corner rather than its centre.
  const float k = j - 0.5f * (c_ - n_);
  float t;
  switch (style_) {
    // Linear has t = 0.5 at the centre and spans the whole chord, while Reflected below starts
    // from 0 there and reaches 1 half a chord away on either side.
    case GradientStyle::Linear: t = k / chord_ + 0.5f; break;
    case GradientStyle::Radial: t = std::sqrt(dx * dx + dy * dy) / radius_; break;
    case GradientStyle::Angle: {
      // The turn from the point's direction to the gradient's, so t grows clockwise on screen.
      // fmod keeps the sign of its dividend, hence the lift by 1: at angle 0 a point straight
      // above the centre gives −0.25, which becomes 0.75.
      const float u = std::fmod((theta_ - std::atan2(-dy, dx)) / 6.2831855f, 1.0f);
      t = u < 0.0f ? u + 1.0f : u;
      break;
    }
    case GradientStyle::Reflected: t = std::fabs(k / (0.5f * chord_)); break;
    // The distances across and along the gradient direction are added, so lines of equal t are
    // squares that turn with the angle and have their corners on those two axes.
    case GradientStyle::Diamond: t = (std::fabs(n_ * dx + c_ * dy) + std::fabs(j)) / radius_; break;
    default: t = 0.0f; break;
  }
  t = std::clamp(t, 0.0f, 1.0f);
  return reverse_ ? 1.0f - t : t;
}

// Works out the trigonometry and spans anew on each call; a loop over many points should hold one
// GradientPosition instead.
float gradient_t(GradientStyle style, float angle_deg, float scale, bool reverse, vector::Vec2f offset,
                 const geom::Rect& frame, float px, float py) {
  return GradientPosition(style, angle_deg, scale, offset.x, offset.y, reverse, frame)(px, py);
}

namespace {

struct BoxF {
  float w, h, cx, cy;
};

// Applies the same floor of 1 and the same centre as GradientPosition's constructor.
BoxF box_of(const geom::Rect& box, float ox, float oy) {
  const float w = static_cast<float>(std::max<int64_t>(int64_t{box.x1} - box.x0, 1));
  const float h = static_cast<float>(std::max<int64_t>(int64_t{box.y1} - box.y0, 1));
  return {w, h, static_cast<float>(box.x0) + 0.5f * w + ox * w, static_cast<float>(box.y0) + 0.5f * h + oy * h};
}

// Length of a line through the box along angle theta, and half the radial length.
float span_e(float w, float h, float theta) {
  // Neither this nor span_r includes the scale: gradient_line multiplies by it, and
  // gradient_params_from_line divides a drawn length by the span to recover it.
  return std::max(std::min(w / std::max(std::fabs(std::cos(theta)), 1e-6f), h / std::max(std::fabs(std::sin(theta)), 1e-6f)),
                  1.0f);
}
float span_r(float w, float h, float theta) {
  const float a = w * std::cos(theta), b = h * std::sin(theta);
  return std::max(std::sqrt(a * a + b * b), 1.0f) / 2.0f;
}

}  // namespace

std::array<float, 4> gradient_line(GradientStyle style, float angle_deg, float scale, float offset_x, float offset_y,
                                   const geom::Rect& box) {
  const BoxF b = box_of(box, offset_x, offset_y);
  const float theta = angle_deg * kDegToRad;
  const float dx = std::cos(theta), dy = -std::sin(theta);
  const float s = std::max(scale, 0.001f);
  switch (style) {
    case GradientStyle::Linear: {
      // For Linear the centre is the middle of the line, so it extends half the span both ways; in
      // the other cases the line starts at the centre.
      const float l = s * span_e(b.w, b.h, theta) / 2.0f;
      return {b.cx - dx * l, b.cy - dy * l, b.cx + dx * l, b.cy + dy * l};
    }
    case GradientStyle::Reflected: {
      const float l = s * span_e(b.w, b.h, theta) / 2.0f;
      return {b.cx, b.cy, b.cx + dx * l, b.cy + dy * l};
    }
    default: {
      const float l = s * span_r(b.w, b.h, theta);
      return {b.cx, b.cy, b.cx + dx * l, b.cy + dy * l};
    }
  }
}

std::array<float, 4> gradient_params_from_line(GradientStyle style, vector::Vec2f start, vector::Vec2f end,
                                               const geom::Rect& box, float fallback_angle) {
  const float ddx = end.x - start.x, ddy = end.y - start.y;
  const float n = std::hypot(ddx, ddy);
  // A drag this short has no usable direction, and atan2 of two zeros would silently reset the
  // angle to 0.
  const float angle = n > 0.0001f ? std::atan2(-ddy, ddx) * 57.29578f : fallback_angle;
  const float theta = angle * kDegToRad;
  const BoxF b = box_of(box, 0.0f, 0.0f);
  float divisor;
  // The divisor is the length gradient_line draws at scale 1. A horizontal Linear drag of 50
  // pixels in a 200 × 100 box gives 50 / 200 = 0.25, which gradient_line turns back into the same
  // 50 pixels.
  switch (style) {
    case GradientStyle::Linear: divisor = span_e(b.w, b.h, theta); break;
    case GradientStyle::Reflected: divisor = span_e(b.w, b.h, theta) / 2.0f; break;
    default: divisor = span_r(b.w, b.h, theta); break;
  }
  // The half-pixel floor keeps the stored scale above zero even when start and end coincide.
  const float scale = std::max(n, 0.5f) / divisor;
  // The offset has to describe the point gradient_line treats as the centre: the middle of a
  // Linear line, the start of the others.
  const vector::Vec2f anchor =
      style == GradientStyle::Linear ? vector::Vec2f{(start.x + end.x) / 2.0f, (start.y + end.y) / 2.0f} : start;
  return {angle, scale, (anchor.x - static_cast<float>(box.x0) - b.w / 2.0f) / b.w,
          (anchor.y - static_cast<float>(box.y0) - b.h / 2.0f) / b.h};
}

std::array<float, 4> snap_gradient(GradientStyle style, float angle_deg, float scale, float offset_x,
                                   float offset_y, const geom::Rect& box) {
  const std::array<float, 4> unchanged{angle_deg, scale, offset_x, offset_y};
  if (style != GradientStyle::Linear && style != GradientStyle::Reflected) return unchanged;
  if (!std::isfinite(angle_deg) || !std::isfinite(scale) || !std::isfinite(offset_x) || !std::isfinite(offset_y))
    return unchanged;
  const double w = static_cast<double>(std::max<int64_t>(int64_t{box.x1} - box.x0, 1));
  const double h = static_cast<double>(std::max<int64_t>(int64_t{box.y1} - box.y0, 1));
  // std::min keeps the first term when the second is NaN.
  auto span = [&](double th) {
    return std::max(std::min(w / std::max(std::fabs(std::cos(th)), 1e-6), h / std::max(std::fabs(std::sin(th)), 1e-6)),
                    1.0);
  };
  const double theta = static_cast<double>(angle_deg) * std::numbers::pi / 180.0;
  const double half = span(theta) * std::max(static_cast<double>(scale), 0.001) * 0.5;
  const double cx = box.x0 + 0.5 * w + static_cast<double>(offset_x) * w;
  const double cy = box.y0 + 0.5 * h + static_cast<double>(offset_y) * h;
  const double co = std::cos(theta), si = std::sin(theta);
  // The 0.0001 stops an end point that rounding left just under a whole pixel from dropping to the
  // previous one: 99.99999 still becomes 100.
  const double ex = std::floor(cx + co * half + 0.0001), ey = std::floor(cy - si * half + 0.0001);
  // Reflected keeps its exact centre as the start, so ax − cx and ay − cy stay 0 and its offsets
  // come back as they were; Linear moves both ends and therefore its middle.
  double sx = cx, sy = cy, ax = cx, ay = cy;
  if (style == GradientStyle::Linear) {
    sx = std::floor(cx - co * half + 0.0001);
    sy = std::floor(cy + si * half + 0.0001);
    ax = (sx + ex) / 2.0;
    ay = (sy + ey) / 2.0;
  }
  const double dx = ex - sx, dy = ey - sy;
  double n = std::hypot(dx, dy);
  if (n < 0.5) return unchanged;
  const double th2 = std::atan2(-dy, dx);
  // Only the half from centre to end was measured, while the span below is the full one.
  if (style == GradientStyle::Reflected) n *= 2.0;
  // The span is taken at the snapped angle because GradientPosition will multiply the scale by the
  // span at that angle. For a Linear gradient at 0 degrees with scale 0.505 in a 100 × 100 box at
  // the origin, the ends 24.75 and 75.25 become 24 and 75, giving scale 0.51 and offset x −0.005.
  return {static_cast<float>(th2 * 180.0 / std::numbers::pi), static_cast<float>(n / span(th2)),
          static_cast<float>(offset_x + (ax - cx) / w), static_cast<float>(offset_y + (ay - cy) / h)};
}

// ---------------------------------------------------------------- rendering

namespace {

// Noise of at most half an 8-bit step, a function of the canvas position only.
float dither_noise(int32_t x, int32_t y) {
  // Unsigned arithmetic wraps by definition, negative coordinates included, so an area rendered in
  // pieces gets the same noise as one rendered whole.
  uint32_t h = (static_cast<uint32_t>(x) * 0x9E3779B1u) ^ (static_cast<uint32_t>(y) * 0x85EBCA77u);
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return (static_cast<float>(h % 65536u) / 65535.0f - 0.5f) / 255.0f;
}

}  // namespace

void render_gradient_rows(std::span<float> pixels, const geom::Rect& rect, GradientStyle style, float angle_deg,
                          float scale, float offset_x, float offset_y, bool reverse, bool dither,
                          const geom::Rect& box, const GradientRamp& ramp) {
  const size_t w = static_cast<size_t>(rect.width());
  const size_t h = static_cast<size_t>(rect.height());
  if (w == 0 || h == 0) return;
  // Dividing the buffer size avoids the overflow that w × h × 4 could hit; w is not zero after the
  // return above.
  QV_ASSERT(pixels.size() / 4 / w >= h, "gradient rows outside the buffer");
  // Shared read-only by all rows, and each row writes only its own w × 4 floats, so the parallel
  // blocks need no locking.
  const GradientPosition pos(style, angle_deg, scale, offset_x, offset_y, reverse, box);
  // The ramp's CMYK stops are already converted: rows need no colour state of the calling thread.
  auto rows = [&](size_t r0, size_t r1) {
    for (size_t r = r0; r < r1; ++r) {
      const int32_t y = static_cast<int32_t>(rect.y0 + static_cast<int64_t>(r));
      float* out = pixels.data() + r * w * 4;
      for (size_t i = 0; i < w; ++i) {
        const int32_t x = static_cast<int32_t>(rect.x0 + static_cast<int64_t>(i));
        const float t = pos(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
        std::array<float, 4> c = gradient_color_at(ramp, t);
        if (dither) {
          const float noise = dither_noise(x, y);
          // One noise value serves all three colours and alpha is left alone. The clamp applies
          // only here, so undithered colours are stored as the ramp gives them.
          for (int k = 0; k < 3; ++k) c[k] = std::clamp(c[k] + noise, 0.0f, 1.0f);
        }
        std::copy(c.begin(), c.end(), out + 4 * i);
      }
    }
  };
  // Isolation keeps a thread that waits for this loop from picking up unrelated tasks of the arena
  // meanwhile.
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, h, 1),
                      [&](const tbb::blocked_range<size_t>& r) { rows(r.begin(), r.end()); });
  });
}

RgbaBuffer render_gradient_fill(const vector::Fill& fill, const geom::Rect& rect, const geom::Rect& box) {
  RgbaBuffer out(rect);
  if (rect.width() < 1 || rect.height() < 1) return out;
  const auto* g = std::get_if<vector::Fill::Gradient>(&fill.value);
  if (!g) return out;
  // Holds a value whenever this point is reached, since the check above is the one gradient_ramp
  // makes; that is why it is dereferenced without a test.
  const std::optional<GradientRamp> ramp = gradient_ramp(fill);
  // The snapped scale and offsets are relative to `box`, so the rows must be rendered against that
  // same box.
  const auto snapped = snap_gradient(g->style, g->angle, g->scale, g->offset.x, g->offset.y, box);
  render_gradient_rows(out.pixels, rect, g->style, snapped[0], snapped[1], snapped[2], snapped[3], g->reverse,
                       g->dither, box, *ramp);
  return out;
}

// ---------------------------------------------------------------- plain stop table

namespace {

// The alpha of the colour stops is dropped here; opacity comes from the opacity stops alone.
GradientStops prepare_stops(std::span<const vector::ColorStop> stops, std::span<const vector::OpacityStop> alphas) {
  GradientStops out;
  out.colors.reserve(stops.size());
  for (const auto& s : stops) {
    const color::Rgb c = color::color_to_rgb(s.color);
    out.colors.push_back({s.location, c[0], c[1], c[2]});
  }
  out.alphas.assign(alphas.begin(), alphas.end());
  return out;
}

// Linear interpolation over a list of stops in their given order.
template <class Stop, class Get>
auto interpolate(const std::vector<Stop>& stops, float t, Get get) {
  // The list must not be empty, as front() is read unchecked; sample_gradient_stops tests for that
  // before each call.
  if (stops.size() == 1 || t <= stops.front().location) return get(stops.front());
  for (size_t i = 1; i < stops.size(); ++i) {
    const float p0 = stops[i - 1].location, p1 = stops[i].location;
    // A NaN t fails this test for each pair and ends at the last stop.
    if (!(p1 >= t)) continue;
    const float f = p1 > p0 ? (t - p0) / (p1 - p0) : 0.0f;
    auto a = get(stops[i - 1]);
    const auto b = get(stops[i]);
    for (size_t k = 0; k < a.size(); ++k) a[k] = a[k] + f * (b[k] - a[k]);
    return a;
  }
  return get(stops.back());
}

}  // namespace

GradientStops prepare_gradient_stops(const vector::Gradient& gradient) {
  return prepare_stops(gradient.stops, gradient.opacity_stops);
}

GradientStops prepare_gradient_stops(const vector::Fill::Gradient& gradient) {
  return prepare_stops(gradient.stops, gradient.opacity_stops);
}

std::array<float, 4> sample_gradient_stops(const GradientStops& stops, float t) {
  std::array<float, 3> rgb{t, t, t};
  if (!stops.colors.empty())
    rgb = interpolate(stops.colors, t, [](const GradientStops::Color& c) { return std::array<float, 3>{c.r, c.g, c.b}; });
  float a = 1.0f;
  if (!stops.alphas.empty())
    a = interpolate(stops.alphas, t, [](const vector::OpacityStop& o) { return std::array<float, 1>{o.opacity}; })[0];
  return {rgb[0], rgb[1], rgb[2], a};
}

}  // namespace qv::compose
