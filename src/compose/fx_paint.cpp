// Solid, gradient and pattern paint of effect mattes.
#include "compose/fx_paint.hpp"

#include <algorithm>
#include <cmath>

#include "compose/gradient.hpp"
#include "compose/pattern.hpp"
#include "compose/pixel.hpp"

namespace qv::compose {

namespace {

// Blends a solid, gradient or pattern colour through a matte onto RGBA pixels, or renders that
// colour over a rectangle by itself. with_paint_colour and with_pattern_colour turn a paint into a
// function from document point to straight RGBA and pass it to a callback, which either blends
// weighted pixels or fills a region. If a pattern's tile is not found the callback never runs, so
// a target stays unchanged and an optional result stays empty. Both routes sample at pixel centres
// and so agree on colour. Pattern points go through pattern_uv, which subtracts the origin,
// rotates, then scales.
std::array<double, 2> pattern_uv(const Placement& p, double X, double Y) {
  const double dx = X - p.origin_x, dy = Y - p.origin_y;
  return {(p.cos * dx - p.sin * dy) * p.inverse_scale, (p.sin * dx + p.cos * dy) * p.inverse_scale};
}

// Calls f(i, a, centre x, centre y) for every pixel whose weight a = matte × opacity is above 0.
template <typename F>
void for_weighted(std::span<float> target, std::span<const float> matte, const geom::Rect& R, float opacity, F&& f) {
  const size_t W = static_cast<size_t>(R.width());
  // The column and row below come from dividing by W, so a zero width has to leave here.
  if (W == 0) return;
  // The shorter of the two buffers bounds the loop; the target holds four floats per pixel, the
  // matte one.
  const size_t n = std::min(target.size() / 4, matte.size());
  for (size_t i = 0; i < n; ++i) {
    const float a = matte[i] * opacity;
    // Written as a negation so that a NaN weight is skipped along with zero and negative ones.
    if (!(a > 0.0f)) continue;
    // With R.x0 = 10 and W = 4, pixel 6 is column 2 of row 1, so its centre is X = 12.5 and Y =
    // R.y0 + 1.5.
    const double X = static_cast<double>(R.x0) + static_cast<double>(i % W) + 0.5;
    const double Y = static_cast<double>(R.y0) + static_cast<double>(i / W) + 0.5;
    f(i, a, X, Y);
  }
}

void put(std::span<float> target, size_t i, color::BlendMode mode, const Rgba& src) {
  float* p = target.data() + 4 * i;
  // The matte weight is already part of the source alpha, so the last argument stays 1; passing
  // the weight here too would apply it twice.
  const Rgba o = composite(mode, {p[0], p[1], p[2], p[3]}, src, 1.0f);
  std::copy(o.begin(), o.end(), p);
}

}  // namespace

namespace {

// Calls f(colour) with colour(X, Y) the straight RGBA a pattern tile gives at document point (X, Y)
// through `placement`; without the tile f is not called (the paint draws nothing).
template <typename F>
void with_pattern_colour(const PatternCache* patterns, std::string_view id, std::string_view name,
                         const Placement& placement, F&& f) {
  // A null cache and an unknown pattern end the same way, with nothing painted.
  const PatternTileRef tile = patterns ? patterns->tile(id, name) : nullptr;
  if (!tile) return;
  // The colour function refers to locals of this call, so f must finish with it before returning
  // and must not store it.
  f([&](double X, double Y) {
    const auto [u, v] = pattern_uv(placement, X, Y);
    return tile->sample(u, v);
  });
}

// The same for any effect paint. A solid colour is opaque here: its own alpha is not used.
template <typename F>
void with_paint_colour(const vector::FxPaint& paint, const geom::Rect& box, geom::Point origin,
                       const PatternCache* patterns, F&& f) {
  if (const auto* solid = std::get_if<vector::FxPaint::Color>(&paint.value)) {
    const color::Rgb rgb = color::color_to_rgb(solid->color);
    f([&](double, double) { return Rgba{rgb[0], rgb[1], rgb[2], 1.0f}; });
  } else if (const auto* g = std::get_if<vector::Gradient>(&paint.value)) {
    // Stops and geometry are worked out once per paint, leaving only the position and the stop
    // lookup for each pixel.
    const GradientStops stops = prepare_gradient_stops(*g);
    // Snapping has to come first, because the position is built from the snapped angle, scale and
    // offset, against the same box.
    const auto [angle, scale, ox, oy] = snap_gradient(g->style, g->angle, g->scale, g->offset.x, g->offset.y, box);
    const GradientPosition position(g->style, angle, scale, ox, oy, g->reverse, box);
    f([&](double X, double Y) {
      const auto c = sample_gradient_stops(stops, position(static_cast<float>(X), static_cast<float>(Y)));
      return Rgba{c[0], c[1], c[2], c[3]};
    });
  } else if (const auto* p = std::get_if<vector::FxPaint::Pattern>(&paint.value)) {
    // Patterns ignore the box: their layout depends on the effect origin and their own scale.
    with_pattern_colour(patterns, p->id, p->name, fx_pattern_placement(*p, origin), f);
  }
}

// Every weighted pixel of the matte blended with colour(X, Y) at alpha weight × the colour's alpha.
template <typename C>
void paint_weighted(std::span<float> target, std::span<const float> matte, const geom::Rect& R, color::BlendMode mode,
                    float opacity, C&& colour) {
  // Matte 0.5, opacity 0.5 and a colour alpha of 0.5 give a source alpha of 0.125. Pixels are
  // skipped on matte and opacity alone, so a transparent colour still reaches put.
  for_weighted(target, matte, R, opacity, [&](size_t i, float a, double X, double Y) {
    const Rgba c = colour(X, Y);
    put(target, i, mode, {c[0], c[1], c[2], a * c[3]});
  });
}

// colour(X, Y) at every pixel centre of R, row-major RGBA.
template <typename C>
std::vector<float> colour_region(const geom::Rect& R, C&& colour) {
  // Clamping the area at 0 keeps a negative one from becoming a huge size in the cast.
  std::vector<float> out(static_cast<size_t>(std::max<int64_t>(R.area(), 0)) * 4);
  size_t j = 0;
  for (int64_t y = R.y0; y < R.y1; ++y)
    for (int64_t x = R.x0; x < R.x1; ++x, j += 4) {
      const Rgba c = colour(static_cast<double>(x) + 0.5, static_cast<double>(y) + 0.5);
      std::copy(c.begin(), c.end(), out.begin() + static_cast<ptrdiff_t>(j));
    }
  return out;
}

}  // namespace

Placement fx_pattern_placement(const vector::FxPaint::Pattern& pattern, geom::Point origin) {
  const float scale = pattern.scale;
  // The placement stores the inverse, so a scale of 2 becomes 0.5 and spreads the tile over twice
  // the distance. A non-finite scale, or one of 0.001 or less, falls back to 1.
  const double s = std::isfinite(scale) && scale > 0.001f ? 1.0 / static_cast<double>(scale) : 1.0;
  return {origin.x, origin.y, 1.0, 0.0, s};
}

void paint_pattern_matte(std::span<float> target, std::span<const float> matte, const PatternCache* patterns,
                         std::string_view id, std::string_view name, const Placement& placement, const geom::Rect& R,
                         color::BlendMode mode, float opacity) {
  // The callback is generic because the colour function's type differs with the paint kind.
  with_pattern_colour(patterns, id, name, placement,
                      [&](auto&& colour) { paint_weighted(target, matte, R, mode, opacity, colour); });
}

void paint_matte(std::span<float> target, std::span<const float> matte, const vector::FxPaint& paint,
                 const geom::Rect& box, geom::Point origin, const geom::Rect& R, color::BlendMode mode, float opacity,
                 const PatternCache* patterns) {
  with_paint_colour(paint, box, origin, patterns,
                    [&](auto&& colour) { paint_weighted(target, matte, R, mode, opacity, colour); });
}

std::optional<std::vector<float>> render_paint_region(const vector::FxPaint& paint, const geom::Rect& box,
                                                      geom::Point origin, const geom::Rect& R,
                                                      const PatternCache* patterns) {
  std::optional<std::vector<float>> out;
  // The result is set only inside the callback, which is how a paint that draws nothing comes back
  // as none.
  with_paint_colour(paint, box, origin, patterns, [&](auto&& colour) { out = colour_region(R, colour); });
  return out;
}

std::optional<std::vector<float>> render_pattern_paint_region(const PatternCache* patterns, std::string_view id,
                                                              std::string_view name, const Placement& placement,
                                                              const geom::Rect& R) {
  std::optional<std::vector<float>> out;
  with_pattern_colour(patterns, id, name, placement, [&](auto&& colour) { out = colour_region(R, colour); });
  return out;
}

// The caller already holds the tile, so there is no lookup to fail and the result needs no
// optional.
std::vector<float> render_pattern_region(const PatternTile& tile, const Placement& placement, const geom::Rect& rect) {
  return colour_region(rect, [&](double X, double Y) {
    const auto [u, v] = pattern_uv(placement, X, Y);
    return tile.sample(u, v);
  });
}

}  // namespace qv::compose
