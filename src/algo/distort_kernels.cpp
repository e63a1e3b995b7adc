// Distort kernels: Twirl, Pinch, Spherize, Wave, Ripple and Polar Coordinates. Each maps every output
// pixel centre to a source position measured against the context bounds and resamples the source there
// bilinearly; none changes colours.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

#include "algo/bilinear_p.hpp"
#include "algo/filter_kernels.hpp"
#include "algo/kernel_math_p.hpp"
#include "algo/result_buffers_p.hpp"

namespace qv::algo {
namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kDegrees = 0.017453292f;

// Centre, radius and sides of the bounds, the frame every distortion measures against.
struct Frame {
  float x0, y0, w, h, cx, cy, radius;
};

Frame frame_of(const geom::Rect& b, float min_side = 0.0f) {
  Frame f;
  f.x0 = static_cast<float>(b.x0);
  f.y0 = static_cast<float>(b.y0);
  f.w = std::max(static_cast<float>(b.width()), min_side);
  f.h = std::max(static_cast<float>(b.height()), min_side);
  f.cx = f.x0 + f.w / 2.0f;
  f.cy = f.y0 + f.h / 2.0f;
  f.radius = std::min(f.w, f.h) / 2.0f;
  return f;
}

struct Position {
  float x, y;
};

// Runs `map(x, y, px, py)` -> source Position for every pixel of the tile, row by row, and fills the
// pixel from there. A pixel mapped onto its own centre inside the bounds is copied as it is, so the
// places a distortion leaves alone keep their exact samples. The sampler is inlined into the loop for
// the channel counts of the colour modes; other counts go through sample_bilinear, with the same result.
template <class Map>
Samples remap(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx, EdgeMode edge,
              Map map) {
  const size_t ch = in.channels;
  const size_t n = detail::tile_sample_count(tile, in.channels);
  if (n == 0) return Samples();
  const bool readable = detail::readable(in);
  // Inside a readable region every sample is written below (a pixel left in place copies its own), so
  // a buffer handed back by the driver serves as it is; elsewhere the pixels that stay keep zeros.
  Samples out = readable && geom::rect_intersect(tile, in.rect) == tile ? detail::take_result_buffer(n)
                                                                        : Samples(n, 0.0f);
  const auto rows = [&](auto sample) {
    float* o = out.data();
    for (int32_t y = tile.y0; y < tile.y1; ++y) {
      const float py = static_cast<float>(y) + 0.5f;
      for (int32_t x = tile.x0; x < tile.x1; ++x, o += ch) {
        const float px = static_cast<float>(x) + 0.5f;
        const Position s = map(x, y, px, py);
        if (s.x == px && s.y == py && ctx.bounds.contains(x, y)) {
          const int64_t at = readable ? detail::region_index(in, x, y) : -1;
          if (at >= 0) std::copy_n(in.samples.data() + at, ch, o);
          continue;
        }
        sample(s, o);
      }
    }
  };
  const detail::BilinearSampler sampler(in, edge, ctx.bounds);
  const bool inlined = detail::with_bilinear_lanes(in.channels, ctx.has_alpha, [&](auto c, auto a) {
    rows([&](const Position& s, float* o) {
      sampler.sample<decltype(c)::value, decltype(a)::value>(s.x, s.y, o);
    });
  });
  if (!inlined)
    rows([&](const Position& s, float* o) {
      sample_bilinear(in, s.x, s.y, edge, ctx.bounds, ctx.has_alpha, std::span<float>(o, ch));
    });
  return out;
}

EdgeMode edge_of(UndefinedAreas undefined) {
  return static_cast<EdgeMode>(2 - std::min<int>(static_cast<int>(undefined), 2));
}

}  // namespace

Samples apply_twirl(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx, float angle) {
  const Frame f = frame_of(ctx.bounds);
  const float a = angle * kDegrees;
  return remap(in, tile, ctx, EdgeMode::Clamp, [&](int32_t, int32_t, float px, float py) -> Position {
    const float dx = px - f.cx, dy = py - f.cy;
    const float dist = std::sqrt(dx * dx + dy * dy);
    if (!(f.radius > 0.0f) || !(dist < f.radius)) return {px, py};
    const float theta = (1.0f - dist / f.radius) * a;
    const float c = std::cos(theta), s = std::sin(theta);
    return {f.cx + (dx * c - dy * s), f.cy + (dx * s + dy * c)};
  });
}

Samples apply_pinch(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx, float amount) {
  const Frame f = frame_of(ctx.bounds);
  const float s = std::clamp(amount / 100.0f, -1.0f, 1.0f);
  const float e = 1.0f - 0.5f * s;
  // Amount 0 maps every pixel onto itself; skipping the arithmetic keeps the samples exact.
  const bool identity = s == 0.0f;
  return remap(in, tile, ctx, EdgeMode::Clamp, [&](int32_t, int32_t, float px, float py) -> Position {
    const float dx = px - f.cx, dy = py - f.cy;
    const float dist = std::sqrt(dx * dx + dy * dy);
    if (identity || dist == 0.0f || !(dist < f.radius)) return {px, py};
    const float scale = std::pow(dist / f.radius, e) * f.radius / dist;
    return {f.cx + dx * scale, f.cy + dy * scale};
  });
}

Samples apply_spherize(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx, float amount,
                       SpherizeMode mode) {
  const Frame f = frame_of(ctx.bounds);
  const float s = std::clamp(amount / 100.0f, -1.0f, 1.0f);
  const float strength = std::fabs(s);
  const bool identity = s == 0.0f;
  auto mapped = [&](float t) {
    const float profile = s >= 0.0f ? std::asin(t) * (2.0f / 3.14159265f) : std::sin(t * kHalfPi);
    return (profile - t) * strength + t;
  };
  const float half_w = f.w / 2.0f, half_h = f.h / 2.0f;
  return remap(in, tile, ctx, EdgeMode::Clamp, [&](int32_t, int32_t, float px, float py) -> Position {
    if (identity) return {px, py};
    const float dx = px - f.cx, dy = py - f.cy;
    switch (mode) {
      case SpherizeMode::HorizontalOnly: {
        const float ax = std::fabs(dx);
        if (!(ax < half_w)) return {px, py};
        const float sign = dx > 0.0f ? 1.0f : (dx < 0.0f ? -1.0f : 0.0f);
        return {f.cx + sign * mapped(ax / half_w) * half_w, py};
      }
      case SpherizeMode::VerticalOnly: {
        const float ay = std::fabs(dy);
        if (!(ay < half_h)) return {px, py};
        const float sign = dy > 0.0f ? 1.0f : (dy < 0.0f ? -1.0f : 0.0f);
        return {px, f.cy + sign * mapped(ay / half_h) * half_h};
      }
      case SpherizeMode::Normal:
      default: {
        const float dist = std::sqrt(dx * dx + dy * dy);
        if (dist == 0.0f || !(dist < f.radius)) return {px, py};
        const float scale = mapped(dist / f.radius) * f.radius / dist;
        return {f.cx + dx * scale, f.cy + dy * scale};
      }
    }
  });
}

namespace {

// Wave and Ripple shift a pixel horizontally by a function of its row and vertically by a function of
// its column, so each is evaluated once per row and once per column of the tile: fn(centre - origin)
// for the pixel centres first + 0.5 .. first + count - 0.5.
template <class Fn>
std::vector<float> centre_offsets(int32_t first, int64_t count, float origin, Fn fn) {
  std::vector<float> out(static_cast<size_t>(std::max<int64_t>(count, 0)));
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = fn(static_cast<float>(first + static_cast<int64_t>(i)) + 0.5f - origin);
  return out;
}

struct WaveGenerator {
  float wavelength, amplitude, phase_x, phase_y;
};

std::vector<WaveGenerator> wave_generators(const WaveParams& wave) {
  const uint32_t n = std::clamp<uint32_t>(wave.generators, 1, 64);
  std::vector<WaveGenerator> gens(n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t key = (wave.seed * 0x9e3779b9u) ^ (i * 0x8da6b343u);
    WaveGenerator& g = gens[i];
    g.wavelength =
        std::max(1.0f, hash01(key ^ 0x55acdd98u) * std::max(wave.wavelength_max - wave.wavelength_min, 0.0f) +
                           wave.wavelength_min);
    g.amplitude = hash01(key ^ 0x3d96955bu) * std::max(wave.amplitude_max - wave.amplitude_min, 0.0f) +
                  wave.amplitude_min;
    g.phase_x = hash01(key ^ 0x05f84d1au) * kTwoPi;
    g.phase_y = hash01(key ^ 0xede204ddu) * kTwoPi;
  }
  return gens;
}

// One generator's displacement for the phase argument u.
float wave_shape(WaveType type, float amplitude, float u) {
  switch (type) {
    case WaveType::Triangle:
    case WaveType::Square: {
      float m = std::fmod(u, kTwoPi);
      if (m < 0.0f) m += kTwoPi;
      const float frac = m / kTwoPi;
      if (type == WaveType::Square) return frac < 0.5f ? amplitude : -amplitude;
      return amplitude * (1.0f - 4.0f * std::fabs(frac - 0.5f));
    }
    case WaveType::Sine:
    default:
      return amplitude * std::sin(u);
  }
}

}  // namespace

Samples apply_wave(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx,
                   const WaveParams& wave) {
  const Frame f = frame_of(ctx.bounds);
  const std::vector<WaveGenerator> gens = wave_generators(wave);
  const float n = static_cast<float>(gens.size());
  auto shift = [&](float from_origin, bool horizontal) {
    float sum = 0.0f;
    for (const WaveGenerator& g : gens)
      sum += wave_shape(wave.type, g.amplitude,
                        from_origin * kTwoPi / g.wavelength + (horizontal ? g.phase_x : g.phase_y));
    return sum / n;
  };
  const std::vector<float> shift_x =
      centre_offsets(tile.y0, tile.height(), f.y0, [&](float d) { return shift(d, true); });
  const std::vector<float> shift_y =
      centre_offsets(tile.x0, tile.width(), f.x0, [&](float d) { return shift(d, false); });
  return remap(in, tile, ctx, edge_of(wave.undefined),
               [&](int32_t x, int32_t y, float px, float py) -> Position {
                 return {px + shift_x[y - tile.y0], py + shift_y[x - tile.x0]};
               });
}

Samples apply_ripple(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx, float amount,
                     RippleSize size) {
  const Frame f = frame_of(ctx.bounds);
  const float wavelength = size == RippleSize::Small ? 8.0f : (size == RippleSize::Large ? 32.0f : 16.0f);
  const float a = amount / 100.0f * wavelength * 0.125f;
  auto shift = [&](float from_origin) { return a * std::sin(from_origin * kTwoPi / wavelength); };
  const std::vector<float> shift_x = centre_offsets(tile.y0, tile.height(), f.y0, shift);
  const std::vector<float> shift_y = centre_offsets(tile.x0, tile.width(), f.x0, shift);
  return remap(in, tile, ctx, EdgeMode::Clamp, [&](int32_t x, int32_t y, float px, float py) -> Position {
    return {px + shift_x[y - tile.y0], py + shift_y[x - tile.x0]};
  });
}

Samples apply_polar_coordinates(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx,
                                bool polar_to_rectangular) {
  const Frame f = frame_of(ctx.bounds, 1.0f);
  if (polar_to_rectangular) {
    return remap(in, tile, ctx, EdgeMode::Transparent, [&](int32_t, int32_t, float px, float py) -> Position {
      const float theta = (px - f.x0) / f.w * kTwoPi;
      const float r = (py - f.y0) / f.h * f.radius;
      return {f.cx + r * std::sin(theta), f.cy - r * std::cos(theta)};
    });
  }
  return remap(in, tile, ctx, EdgeMode::Transparent, [&](int32_t, int32_t, float px, float py) -> Position {
    const float dx = px - f.cx, dy = py - f.cy;
    float theta = std::fmod(std::atan2(dx, -dy), kTwoPi);
    if (theta < 0.0f) theta += kTwoPi;
    const float r = std::sqrt(dx * dx + dy * dy);
    return {f.x0 + theta / kTwoPi * f.w, f.y0 + r / f.radius * f.h};
  });
}

}  // namespace qv::algo
