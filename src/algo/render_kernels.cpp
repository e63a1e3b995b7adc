// Render filters computed per pixel: Fibers (stretched value noise between two colours) and Lens
// Flare (core, glow, rays and ghost rings screened over the image).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "algo/filter_kernels.hpp"
#include "algo/focus_levels.hpp"
#include "algo/kernel_math_p.hpp"
#include "algo/result_buffers_p.hpp"
#include "base/numeric.hpp"
#include "base/uninit_buffer.hpp"
#include "color/display_convert.hpp"

namespace qv::algo {

namespace {

float fiber_noise(float px, float py, uint32_t key) {
  const int32_t ix = base::saturate_cast<int32_t>(std::floor(px));
  const int32_t iy = base::saturate_cast<int32_t>(std::floor(py));
  const float fx = px - static_cast<float>(ix), fy = py - static_cast<float>(iy);
  const float sx = (3.0f - 2.0f * fx) * fx * fx, sy = (3.0f - 2.0f * fy) * fy * fy;
  const auto v = [&](uint32_t i, uint32_t j) {
    return hash01(key ^ ((static_cast<uint32_t>(ix) + i) * 0x8da6b343u) ^ ((static_cast<uint32_t>(iy) + j) * 0xd8163841u));
  };
  const float a = v(0, 0) + (v(1, 0) - v(0, 0)) * sx;
  const float b = v(0, 1) + (v(1, 1) - v(0, 1)) * sx;
  return a + (b - a) * sy;
}

struct Ghost {
  float t, size, r, g, b, intensity;
};

struct LensKind {
  float core, glow, rays;
  std::vector<Ghost> ghosts;
};

const LensKind& lens_kind(FlareLens lens) {
  static const std::array<LensKind, 4> kLenses{{
      {14, 90, 0.5f,
       {{0.35f, 10, 0.6f, 0.8f, 1.0f, 0.18f},
        {0.6f, 26, 0.5f, 1.0f, 0.6f, 0.10f},
        {0.85f, 6, 1.0f, 0.7f, 0.4f, 0.25f},
        {1.25f, 40, 0.7f, 0.5f, 1.0f, 0.08f},
        {1.5f, 16, 1.0f, 0.6f, 0.5f, 0.15f},
        {1.9f, 70, 0.5f, 0.7f, 1.0f, 0.06f}}},
      {12, 70, 0.3f, {{0.7f, 18, 0.6f, 1.0f, 0.7f, 0.12f}, {1.4f, 30, 1.0f, 0.7f, 0.5f, 0.09f}}},
      {22, 130, 0.8f, {{0.5f, 14, 1.0f, 0.8f, 0.5f, 0.12f}, {1.6f, 50, 0.6f, 0.7f, 1.0f, 0.07f}}},
      {10, 60, 0.2f,
       {{0.4f, 8, 0.5f, 0.7f, 1.0f, 0.20f}, {1.0f, 20, 0.4f, 0.6f, 1.0f, 0.12f}, {1.6f, 12, 0.5f, 0.8f, 1.0f, 0.16f}}},
  }};
  return kLenses[std::min<size_t>(static_cast<size_t>(lens), 3)];
}

}  // namespace

Samples apply_fibers(const SourceRegion& in, const geom::Rect& tile, raster::ColorMode mode, bool has_alpha,
                     float variance, float strength, uint32_t seed, const color::Rgba& foreground,
                     const color::Rgba& background) {
  const size_t ch = in.channels;
  Samples out(detail::tile_sample_count(tile, ch), 0.0f);
  if (out.empty() || ch == 0) return out;
  const float m = std::clamp(variance, 1.0f, 64.0f), st = std::clamp(strength, 1.0f, 64.0f);
  const float fx = 0.015625f * m * 0.6f + 0.08f;
  const float fy = fx / (1.5f * st + 2.0f) * (0.03125f * m + 0.5f);
  const float contrast = m / 40.0f + 1.6f;
  const uint32_t k1 = seed * 0x9e3779b9u, k2 = (seed ^ 0x5bd1u) * 0x9e3779b9u;
  const raster::PixelFormat format{mode, raster::SampleType::F32, has_alpha};
  float* o = out.data();
  for (int32_t y = tile.y0; y < tile.y1; ++y) {
    const float Y = static_cast<float>(y);
    for (int32_t x = tile.x0; x < tile.x1; ++x, o += ch) {
      const float X = static_cast<float>(x);
      float sum = 0.0f, amp_sum = 0.0f, amp = 1.0f, scale = 1.0f;
      for (uint32_t oct = 0; oct < 4; ++oct) {
        sum += amp * fiber_noise(X * fx * scale, Y * fy * scale, k1 + oct * 0xd1b78b09u);
        amp_sum += amp;
        amp *= 0.55f;
        scale *= 2.0f;
      }
      const float f = sum / amp_sum;
      const float g = fiber_noise(0.9f * X, 0.25f * fy * Y, k2);
      const float u = std::clamp((g - 0.5f) * 0.25f + (f - 0.5f) * contrast + 0.5f, 0.0f, 1.0f);
      const color::Rgba c{foreground[0] + u * (background[0] - foreground[0]),
                          foreground[1] + u * (background[1] - foreground[1]),
                          foreground[2] + u * (background[2] - foreground[2]), 1.0f};
      const color::PixelSamples px = color::rgba_to_pixel(format, c);
      for (size_t i = 0; i < ch && i < px.count; ++i) o[i] = px.values[i];
    }
  }
  return out;
}

Samples apply_lens_flare(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx,
                         float brightness, float center_x, float center_y, FlareLens lens) {
  Samples out = crop_region(in, tile);
  const size_t ch = in.channels;
  const raster::PixelFormat format{ctx.mode, raster::SampleType::F32, ctx.has_alpha};
  if (out.empty() || ch < raster::samples_per_pixel(format)) return out;
  const LensKind& kind = lens_kind(lens);
  const float w = static_cast<float>(std::max<int64_t>(ctx.bounds.width(), 0));
  const float h = static_cast<float>(std::max<int64_t>(ctx.bounds.height(), 0));
  const float S = std::max(std::sqrt(w * w + h * h), 1.0f) / 1000.0f;
  const float B = std::clamp(brightness, 10.0f, 300.0f) / 100.0f;
  const float Fx = static_cast<float>(ctx.bounds.x0) + center_x * w;
  const float Fy = static_cast<float>(ctx.bounds.y0) + center_y * h;
  const float Ax = static_cast<float>(ctx.bounds.x0) + w / 2.0f - Fx;
  const float Ay = static_cast<float>(ctx.bounds.y0) + h / 2.0f - Fy;
  const float rc = kind.core * S, g1 = kind.glow * S, g2 = 1.6f * kind.glow * S;
  const float ring = 90.0f * S, ring_w = 6.0f * S;
  float* o = out.data();
  for (int32_t y = tile.y0; y < tile.y1; ++y) {
    for (int32_t x = tile.x0; x < tile.x1; ++x, o += ch) {
      const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
      const float vx = px - Fx, vy = py - Fy;
      const float r = std::sqrt(vx * vx + vy * vy);
      const float theta = std::atan2(vy, vx);
      const float core = std::exp(-(r / rc) * (r / rc));
      const float rays = kind.rays * (std::pow(0.5f * std::sin(12.0f * theta) + 0.5f, 8.0f) +
                                      0.6f * std::pow(0.5f * std::sin(7.0f * theta + 1.3f) + 0.5f, 12.0f));
      const float K = core + 0.35f * std::exp(-r / g1);
      const float M = 0.6f * std::exp(-r / g2) * rays;
      std::array<float, 3> light{K + M, 0.95f * K + M, 0.85f * K + M};
      if (lens == FlareLens::MoviePrime) {
        const float s = std::exp(-std::fabs(vx) / (450.0f * S)) * std::exp(-std::fabs(vy) / (2.5f * S));
        light[0] += 0.5f * s, light[1] += 0.7f * s, light[2] += s;
      }
      if (lens == FlareLens::Prime35) {
        const auto band = [&](float radius) { return 0.18f * std::exp(-((r - radius) / ring_w) * ((r - radius) / ring_w)); };
        light[0] += band(1.04f * ring), light[1] += band(ring), light[2] += band(0.96f * ring);
      }
      for (const Ghost& g : kind.ghosts) {
        const float gx = Fx + 2.0f * g.t * Ax, gy = Fy + 2.0f * g.t * Ay;
        const float u = std::hypot(px - gx, py - gy) / (g.size * S);
        if (u >= 0.85f && u < 1.2f) {
          const float k = (0.4f * u + 0.6f) * g.intensity;
          light[0] += k * g.r, light[1] += k * g.g, light[2] += k * g.b;
        }
      }
      const color::Rgba src = color::pixel_to_rgba(format, {o, ch});
      color::Rgba res = src;
      for (size_t c = 0; c < 3; ++c) {
        const float l = std::clamp(B * light[c], 0.0f, 1.0f);
        res[c] = 1.0f - (1.0f - l) * (1.0f - src[c]);
      }
      const color::PixelSamples back = color::rgba_to_pixel(format, res);
      for (size_t i = 0; i < ch && i < back.count; ++i) o[i] = back.values[i];
    }
  }
  return out;
}

namespace {

// The weight of blur level k for focus value v: linear between the neighbouring levels, level 6 also
// taking everything past the largest. Zero unless level(k - 1) <= v <= level(k + 1).
inline float level_weight(const std::array<float, 7>& level, size_t k, float v) {
  if (k > 0 && level[k - 1] <= v && v <= level[k])
    return (v - level[k - 1]) / std::max(level[k] - level[k - 1], 0.000001f);
  if (k < 6 && level[k] <= v && v <= level[k + 1])
    return (level[k + 1] - v) / std::max(level[k + 1] - level[k], 0.000001f);
  if (k == 6 && v >= level[6]) return 1.0f;
  return 0.0f;
}

// The highest level at or below v; -1 when v is below level 0 or NaN. The levels rise strictly (the
// largest is at least 0.3), so only levels j and j + 1 can weigh a value whose bracket is j (level
// j - 1 reaches it only when v sits on level j, with weight 0).
inline int8_t level_bracket(const std::array<float, 7>& level, float v) {
  if (!(v >= level[0])) return -1;
  // Counted rather than searched: the levels at or below v are the first ones, and a count has no
  // branch to mispredict on a focus map that rises and falls across the tile.
  int j = 0;
  for (size_t k = 1; k < level.size(); ++k) j += level[k] <= v ? 1 : 0;
  return static_cast<int8_t>(j);
}

// Adds weight x plane sample to the accumulator over the tile's rows for the levels whose planes are
// given (null: not in this pass), in ascending level order at each pixel, so a pixel gets the same
// sums in the same order from one pass over all its levels as from one pass per level.
template <size_t Fixed>
void accumulate_levels(const SourceRegion& in, const geom::Rect& tile, const std::array<float, 7>& level,
                       const std::array<const float*, 7>& planes, const std::vector<float>& focus,
                       const std::vector<int8_t>& bracket, float* acc, size_t any_ch) {
  const size_t ch = Fixed ? Fixed : any_ch;
  const int64_t tw = tile.width();
  // The tile's columns that lie inside the region (the driver always gives a covering region).
  const int32_t x0 = std::max(tile.x0, in.rect.x0), x1 = std::min(tile.x1, in.rect.x1);
  if (x0 >= x1) return;
  for (int32_t y = std::max(tile.y0, in.rect.y0); y < std::min(tile.y1, in.rect.y1); ++y) {
    const size_t row = static_cast<size_t>((int64_t{y} - tile.y0) * tw);
    size_t at = static_cast<size_t>(detail::region_index(in, x0, y));
    for (int32_t x = x0; x < x1; ++x, at += ch) {
      const size_t i = row + static_cast<size_t>(x - tile.x0);
      const int j = bracket[i];
      if (j < 0) continue;
      for (int kk = j; kk <= std::min(j + 1, 6); ++kk) {
        const size_t k = static_cast<size_t>(kk);
        const float* src = planes[k];
        if (!src) continue;
        const float w = level_weight(level, k, focus[i]);
        if (w == 0.0f) continue;
        float* a = acc + i * ch;
        for (size_t c = 0; c < ch; ++c) a[c] += w * src[at + c];
      }
    }
  }
}

void accumulate_levels(const SourceRegion& in, const geom::Rect& tile, const std::array<float, 7>& level,
                       const std::array<const float*, 7>& planes, const std::vector<float>& focus,
                       const std::vector<int8_t>& bracket, float* acc) {
  if (in.channels == 4)
    accumulate_levels<4>(in, tile, level, planes, focus, bracket, acc, 4);
  else if (in.channels == 2)
    accumulate_levels<2>(in, tile, level, planes, focus, bracket, acc, 2);
  else
    accumulate_levels<0>(in, tile, level, planes, focus, bracket, acc, in.channels);
}

// The blur stack shared by the focus-map blurs: each pixel mixes the two Gaussian levels around the
// sigma its focus value asks for (levels 0, P/32, P/16 ... P). Only levels some tile pixel needs are
// made; a level whose sigma the Gaussian leaves unchanged (below 0.3) reads the base plane itself. The
// blurred levels share one buffer, or, while the shelf keeps levels for runs over `bounds`, are taken
// from it and put there for the next run over the same input.
Samples blend_blur_levels(const SourceRegion& in, const geom::Rect& tile, const geom::Rect& bounds,
                          bool has_alpha, float largest, const std::vector<float>& focus) {
  if (!(largest >= 0.3f) || !detail::readable(in)) return crop_region(in, tile);
  const size_t ch = in.channels;
  const std::array<float, 7> level{0, largest / 32, largest / 16, largest / 8, largest / 4, largest / 2, largest};
  // The levels some pixel weighs (a focus value sitting on a level weighs its neighbours 0).
  std::array<bool, 7> used{};
  std::vector<int8_t> bracket(focus.size());
  for (size_t i = 0; i < focus.size(); ++i) {
    const int8_t j = level_bracket(level, focus[i]);
    bracket[i] = j;
    if (j < 0) continue;
    for (int k = j; k <= std::min(j + 1, 6); ++k)
      if (!used[static_cast<size_t>(k)] && level_weight(level, static_cast<size_t>(k), focus[i]) != 0.0f)
        used[static_cast<size_t>(k)] = true;
  }
  std::shared_ptr<detail::FocusLevels> kept;
  if (detail::focus_levels_kept(bounds, static_cast<uint32_t>(ch))) kept = detail::find_focus_levels(in, has_alpha);
  bool made = false;
  std::vector<float> own_base;
  const std::vector<float>* base = kept ? kept->base.get() : nullptr;
  if (!base) {
    own_base = crop_region_premultiplied(in, in.rect, has_alpha);
    base = &own_base;
    if (kept) {
      kept->base = std::make_shared<const std::vector<float>>(std::move(own_base));
      base = kept->base.get();
      made = true;
    }
  }
  Samples acc = detail::take_result_buffer(detail::tile_sample_count(tile, ch));
  std::fill(acc.begin(), acc.end(), 0.0f);
  const uint32_t rw = static_cast<uint32_t>(in.rect.width()), rh = static_cast<uint32_t>(in.rect.height());
  std::vector<float> blurred;
  base::UninitVector<float> level_plane;
  // Kept levels stay alive together and go in one pass; the shared buffer goes level by level.
  std::array<const float*, 7> planes{};
  for (size_t k = 0; k < level.size(); ++k) {
    if (!used[k]) continue;
    const float* plane = base->data();
    if (k > 0 && level[k] >= 0.3f) {
      const std::vector<float>* shelved = kept ? kept->level(level[k]) : nullptr;
      if (shelved) {
        plane = shelved->data();
      } else {
        if (kept) {
          blurred.assign(base->begin(), base->end());
          gaussian_blur_plane(blurred, rw, rh, static_cast<uint32_t>(ch), level[k]);
          plane = blurred.data();
        } else {
          // Only this tile's columns are read: the others need no column passes. The level is written
          // in full, so its buffer is not zeroed first.
          level_plane.resize(base->size());
          const int64_t x0 = std::max(tile.x0, in.rect.x0) - int64_t{in.rect.x0};
          const int64_t x1 = std::min(tile.x1, in.rect.x1) - int64_t{in.rect.x0};
          gaussian_blur_columns_of(*base, level_plane, rw, rh, static_cast<uint32_t>(ch), level[k],
                                   static_cast<uint32_t>(std::max<int64_t>(x0, 0)),
                                   static_cast<uint32_t>(std::max<int64_t>(x1, 0)));
          plane = level_plane.data();
        }
        if (kept) {
          auto shared = std::make_shared<const std::vector<float>>(std::move(blurred));
          plane = shared->data();
          kept->blurred.emplace_back(level[k], std::move(shared));
          blurred = {};
          made = true;
        }
      }
    }
    if (kept) {
      planes[k] = plane;
    } else {
      std::array<const float*, 7> one{};
      one[k] = plane;
      accumulate_levels(in, tile, level, one, focus, bracket, acc.data());
    }
  }
  if (kept) accumulate_levels(in, tile, level, planes, focus, bracket, acc.data());
  if (made) detail::keep_focus_levels(std::move(kept));
  if (has_alpha && ch > 1)
    for (size_t i = 0; i < acc.size(); i += ch) {
      const float a = acc[i + ch - 1];
      for (size_t c = 0; c + 1 < ch; ++c) acc[i + c] = a > 0.0000001f ? acc[i + c] / a : 0.0f;
    }
  return acc;
}

struct FocusFrame {
  float x0, y0, w, h, s;
};

FocusFrame frame_of(const geom::Rect& b) {
  const float w = static_cast<float>(std::max<int64_t>(b.width(), 0));
  const float h = static_cast<float>(std::max<int64_t>(b.height(), 0));
  return {static_cast<float>(b.x0), static_cast<float>(b.y0), w, h, std::max(std::min(w, h), 1.0f)};
}

template <class Value>
std::vector<float> focus_map(const geom::Rect& tile, Value value) {
  std::vector<float> f(static_cast<size_t>(tile.area()));
  size_t i = 0;
  for (int32_t y = tile.y0; y < tile.y1; ++y)
    for (int32_t x = tile.x0; x < tile.x1; ++x) f[i++] = value(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
  return f;
}

// An elliptic Iris pin's shape on the canvas.
struct EllipticPin {
  float cx, cy, cos_t, sin_t, rx, ry, phi, blur;
};

#if defined(__SSE2__)
// Four pixels of an elliptic pin's row at once, from `x` on: each step is the scalar row's own IEEE
// operation on each lane (no fused or reordered arithmetic; max and min ordered as std::clamp and
// std::min order their comparisons, NaN included), so every value is the scalar one. `best` holds
// the row from `x`; returns where the scalar row takes over.
int32_t elliptic_pin_row_sse2(const EllipticPin& p, float dy_sin, float dy_cos, int32_t x, int32_t x1,
                              float* best) {
  const __m128 half = _mm_set1_ps(0.5f), cx = _mm_set1_ps(p.cx), cs = _mm_set1_ps(p.cos_t);
  const __m128 sn = _mm_set1_ps(p.sin_t), rx = _mm_set1_ps(p.rx), ry = _mm_set1_ps(p.ry);
  const __m128 phi = _mm_set1_ps(p.phi), span = _mm_set1_ps(1.0f - p.phi), blur = _mm_set1_ps(p.blur);
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f), three = _mm_set1_ps(3.0f);
  const __m128 dys = _mm_set1_ps(dy_sin), dyc = _mm_set1_ps(dy_cos);
  for (; x1 - x >= 4; x += 4, best += 4) {
    const __m128 dx = _mm_sub_ps(_mm_add_ps(_mm_cvtepi32_ps(_mm_setr_epi32(x, x + 1, x + 2, x + 3)), half), cx);
    const __m128 u = _mm_div_ps(_mm_add_ps(_mm_mul_ps(dx, cs), dys), rx);
    const __m128 v = _mm_div_ps(_mm_sub_ps(dyc, _mm_mul_ps(dx, sn)), ry);
    const __m128 e = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(u, u), _mm_mul_ps(v, v)));
    const __m128 s = _mm_min_ps(one, _mm_max_ps(zero, _mm_div_ps(_mm_sub_ps(e, phi), span)));
    const __m128 value = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(blur, _mm_sub_ps(three, _mm_mul_ps(two, s))), s), s);
    _mm_storeu_ps(best, _mm_min_ps(value, _mm_loadu_ps(best)));
  }
  return x;
}
#endif

float pin_blur(float blur) {
  return std::clamp(blur, 0.0f, 500.0f) * 0.6f;
}

}  // namespace

Samples apply_tilt_shift(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx, float blur,
                         float center_x, float center_y, float angle, float focus, float transition) {
  if (tile.empty()) return {};
  const FocusFrame fr = frame_of(ctx.bounds);
  const float P = pin_blur(blur);
  const float cx = fr.x0 + center_x * fr.w, cy = fr.y0 + center_y * fr.h;
  const float theta = angle * 0.017453292f;
  const float sn = std::sin(theta), cs = std::cos(theta);
  const float f = std::max(focus, 0.0f), t = std::max(transition, 0.001f);
  const std::vector<float> map = focus_map(tile, [&](float px, float py) {
    const float dist = std::fabs((px - cx) * sn + (py - cy) * cs) / fr.s;
    const float s = std::clamp((dist - f) / t, 0.0f, 1.0f);
    return std::clamp(P * (3.0f - 2.0f * s) * s * s, 0.0f, P);
  });
  return blend_blur_levels(in, tile, ctx.bounds, ctx.has_alpha, P, map);
}

Samples apply_iris_blur(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx,
                        const std::vector<IrisPin>& pins) {
  if (tile.empty()) return {};
  if (pins.empty()) return crop_region(in, tile);
  const FocusFrame fr = frame_of(ctx.bounds);
  float P = 0.0f;
  for (const IrisPin& p : pins) P = std::max(P, pin_blur(p.blur));
  // What each pin's shape needs, worked out once rather than for every pixel (the same values).
  struct PinShape {
    float cx, cy, cos_t, sin_t, rx, ry, k, phi, blur;
  };
  std::vector<PinShape> shapes;
  shapes.reserve(pins.size());
  for (const IrisPin& p : pins) {
    const float th = p.angle * 0.017453292f;
    shapes.push_back({fr.x0 + p.x * fr.w, fr.y0 + p.y * fr.h, std::cos(th), std::sin(th),
                      std::max(p.radius_x, 0.001f) * fr.s, std::max(p.radius_y, 0.001f) * fr.s,
                      std::clamp(p.roundness, 0.0f, 100.0f) / 100.0f * 6.0f + 2.0f, std::clamp(p.feather, 0.0f, 0.999f),
                      pin_blur(p.blur)});
  }
  // Each pixel's value is the smallest over the pins, taken pin by pin over whole rows: the same
  // values in the same order as a pass over the pins at every pixel, with each pin's row terms and its
  // shape's choice made once.
  std::vector<float> map(static_cast<size_t>(tile.area()), INFINITY);
  const size_t tw = static_cast<size_t>(tile.width());
  const auto pin_rows = [&](const PinShape& p, auto elliptic) {
    for (int32_t y = tile.y0; y < tile.y1; ++y) {
      const float dy = static_cast<float>(y) + 0.5f - p.cy;
      const float dy_sin = dy * p.sin_t, dy_cos = dy * p.cos_t;
      float* row = map.data() + static_cast<size_t>(y - tile.y0) * tw;
      int32_t x = tile.x0;
#if defined(__SSE2__)
      if constexpr (decltype(elliptic)::value)
        x = elliptic_pin_row_sse2({p.cx, p.cy, p.cos_t, p.sin_t, p.rx, p.ry, p.phi, p.blur}, dy_sin, dy_cos, x,
                                  tile.x1, row);
#endif
      for (; x < tile.x1; ++x) {
        const float dx = static_cast<float>(x) + 0.5f - p.cx;
        const float u = (dx * p.cos_t + dy_sin) / p.rx;
        const float v = (dy_cos - dx * p.sin_t) / p.ry;
        float e;
        if constexpr (decltype(elliptic)::value)
          e = std::sqrt(u * u + v * v);
        else
          e = std::pow(std::pow(std::fabs(u), p.k) + std::pow(std::fabs(v), p.k), 1.0f / p.k);
        const float s = std::clamp((e - p.phi) / (1.0f - p.phi), 0.0f, 1.0f);
        float& best = row[x - tile.x0];
        best = std::min(best, p.blur * (3.0f - 2.0f * s) * s * s);
      }
    }
  };
  for (const PinShape& p : shapes) {
    if (std::fabs(p.k - 2.0f) < 0.001f)
      pin_rows(p, std::true_type{});
    else
      pin_rows(p, std::false_type{});
  }
  for (float& v : map) v = std::clamp(v, 0.0f, P);
  return blend_blur_levels(in, tile, ctx.bounds, ctx.has_alpha, P, map);
}

Samples apply_field_blur(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx,
                         const std::vector<FieldPin>& pins) {
  if (tile.empty()) return {};
  if (pins.empty()) return crop_region(in, tile);
  const FocusFrame fr = frame_of(ctx.bounds);
  float P = 0.0f;
  for (const FieldPin& p : pins) P = std::max(P, pin_blur(p.blur));
  // Each pin's place and blur, worked out once rather than for every pixel (the same values).
  struct PinPlace {
    float cx, cy, blur;
  };
  std::vector<PinPlace> places;
  places.reserve(pins.size());
  for (const FieldPin& p : pins) places.push_back({fr.x0 + p.x * fr.w, fr.y0 + p.y * fr.h, pin_blur(p.blur)});
  const std::vector<float> map = focus_map(tile, [&](float px, float py) {
    float num = 0.0f, den = 0.0f;
    for (const PinPlace& p : places) {
      const float dx = px - p.cx, dy = py - p.cy;
      const float wgt = 1.0f / (dx * dx + dy * dy + 1.0f);
      num += wgt * p.blur;
      den += wgt;
    }
    return std::clamp(num / den, 0.0f, P);
  });
  return blend_blur_levels(in, tile, ctx.bounds, ctx.has_alpha, P, map);
}

}  // namespace qv::algo
