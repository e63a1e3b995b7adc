// Distortions whose source position comes from a curve (Shear), a damped ripple around the centre
// (ZigZag) or a second image (Displace). Each pixel is a bilinear sample at its source position.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "algo/bilinear_p.hpp"
#include "algo/filter_kernels.hpp"
#include "algo/kernel_math_p.hpp"
#include "algo/result_buffers_p.hpp"

namespace qv::algo {

namespace {

EdgeMode edge_mode_of(UndefinedAreas undefined) {
  return static_cast<EdgeMode>(2 - std::min<int>(static_cast<int>(undefined), 2));
}

// Fills every pixel of the tile with the bilinear sample at its source position, row by row:
// rows(y, xs, ys) writes the positions of the tile's columns in row y. The sampler is inlined into the
// loop for the channel counts of the colour modes; other counts go through sample_bilinear, with the
// same result.
template <class Rows>
Samples resample_rows(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx, EdgeMode edge,
                      Rows rows) {
  const size_t ch = in.channels;
  const size_t n = detail::tile_sample_count(tile, ch);
  if (n == 0 || ch == 0) return Samples(n, 0.0f);
  // Every sample is written below, so a buffer handed back by the driver serves as it is.
  Samples out = detail::take_result_buffer(n);
  const size_t tw = static_cast<size_t>(tile.width());
  std::vector<float> xs(tw), ys(tw);
  const detail::BilinearSampler sampler(in, edge, ctx.bounds);
  const bool inlined = detail::with_bilinear_lanes(in.channels, ctx.has_alpha, [&](auto c, auto a) {
    constexpr int C = decltype(c)::value;
    constexpr bool A = decltype(a)::value;
    float* o = out.data();
    for (int32_t y = tile.y0; y < tile.y1; ++y) {
      rows(y, xs.data(), ys.data());
      for (size_t i = 0; i < tw; ++i, o += C) sampler.sample<C, A>(xs[i], ys[i], o);
    }
  });
  if (inlined) return out;
  float* o = out.data();
  for (int32_t y = tile.y0; y < tile.y1; ++y) {
    rows(y, xs.data(), ys.data());
    for (size_t i = 0; i < tw; ++i, o += ch)
      sample_bilinear(in, xs[i], ys[i], edge, ctx.bounds, ctx.has_alpha, std::span<float>(o, ch));
  }
  return out;
}

// resample_rows with the position of each pixel on its own: source(x, y).
template <class Source>
Samples resample_tile(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx, EdgeMode edge,
                      Source source) {
  return resample_rows(in, tile, ctx, edge, [&](int32_t y, float* xs, float* ys) {
    for (int32_t x = tile.x0; x < tile.x1; ++x, ++xs, ++ys) {
      const std::array<float, 2> s = source(x, y);
      *xs = s[0];
      *ys = s[1];
    }
  });
}

// A bounds side for the normalisations below: 1 when under 2 pixels.
double side_of(int64_t v) {
  return v < 2 ? 1.0 : static_cast<double>(v);
}

}  // namespace

Samples apply_shear(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx,
                    const std::vector<std::array<float, 2>>& points, UndefinedAreas undefined) {
  std::vector<std::array<float, 2>> p;
  p.reserve(points.size());
  for (const auto& pt : points) p.push_back({std::clamp(pt[0], 0.0f, 1.0f), std::clamp(pt[1], -1.0f, 1.0f)});
  // A NaN position sorts nowhere in particular: it counts as 0.
  for (auto& pt : p)
    if (!(pt[0] == pt[0])) pt[0] = 0.0f;
  for (auto& pt : p)
    if (!(pt[1] == pt[1])) pt[1] = 0.0f;
  std::stable_sort(p.begin(), p.end(), [](const auto& a, const auto& b) { return a[0] < b[0]; });
  std::vector<std::array<float, 2>> kept;
  for (const auto& pt : p)
    if (kept.empty() || std::fabs(pt[0] - kept.back()[0]) >= 0.000001f) kept.push_back(pt);
  const double hb = side_of(ctx.bounds.height()), wb = side_of(ctx.bounds.width());
  const auto curve = [&](float o) -> float {
    if (kept.empty()) return 0.0f;
    if (kept.size() == 1 || o <= kept.front()[0]) return kept.front()[1];
    if (o >= kept.back()[0]) return kept.back()[1];
    size_t j = 0;
    while (j + 2 < kept.size() && !(o <= kept[j + 1][0])) ++j;
    const float tj = kept[j][0], tn = kept[j + 1][0];
    const float sj = kept[j][1], sn = kept[j + 1][1];
    const float h = std::max(tn - tj, 0.000001f);
    const float u = (o - tj) / h;
    const float m0 = j > 0 ? (sn - kept[j - 1][1]) / std::max(tn - kept[j - 1][0], 0.000001f) * h : sn - sj;
    const float m1 =
        j + 2 < kept.size() ? (kept[j + 2][1] - sj) / std::max(kept[j + 2][0] - tj, 0.000001f) * h : sn - sj;
    const float u2 = u * u, u3 = u2 * u;
    return (2 * u3 - 3 * u2 + 1) * sj + (u3 - 2 * u2 + u) * m0 + (3 * u2 - 2 * u3) * sn + (u3 - u2) * m1;
  };
  std::vector<float> shift(static_cast<size_t>(std::max<int64_t>(tile.height(), 0)));
  for (int32_t y = tile.y0; y < tile.y1; ++y) {
    const float o = static_cast<float>((static_cast<double>(int64_t{y} - ctx.bounds.y0) + 0.5) / hb);
    shift[static_cast<size_t>(int64_t{y} - tile.y0)] = static_cast<float>(curve(o) * wb * 0.5);
  }
  return resample_tile(in, tile, ctx, edge_mode_of(undefined), [&](int32_t x, int32_t y) {
    return std::array<float, 2>{static_cast<float>(x) + 0.5f - shift[static_cast<size_t>(int64_t{y} - tile.y0)],
                                static_cast<float>(y) + 0.5f};
  });
}

Samples apply_zigzag(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx, float amount,
                     float ridges, ZigZagStyle style) {
  const geom::Rect& b = ctx.bounds;
  const float w = static_cast<float>(std::max<int64_t>(b.width(), 0));
  const float h = static_cast<float>(std::max<int64_t>(b.height(), 0));
  const float radius = std::min(w, h) * 0.5f;
  const float cx = static_cast<float>(b.x0) + w * 0.5f, cy = static_cast<float>(b.y0) + h * 0.5f;
  const float a = std::clamp(amount / 100.0f, -1.0f, 1.0f);
  const float g = std::clamp(ridges, 0.5f, 20.0f);
  constexpr float kPi = 3.14159265f;
  return resample_tile(in, tile, ctx, EdgeMode::Clamp, [&](int32_t x, int32_t y) {
    const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
    const float dx = px - cx, dy = py - cy;
    const float d = std::sqrt(dx * dx + dy * dy);
    if (a == 0.0f || d == 0.0f || !(d < radius)) return std::array<float, 2>{px, py};
    const float r = d / radius;
    const float ripple = (1.0f - r) * std::sin(2.0f * kPi * g * r) * a;
    float turn = 0.0f, push = 0.0f;
    switch (style) {
      case ZigZagStyle::AroundCenter:
        turn = ripple * kPi / (2.0f * g);
        break;
      case ZigZagStyle::OutFromCenter:
        push = ripple * radius / (4.0f * g);
        break;
      case ZigZagStyle::PondRipples:
        turn = ripple * kPi / (4.0f * g);
        push = ripple * radius / (8.0f * g);
        break;
    }
    const float phi = std::atan2(dy, dx) + turn;
    const float rho = std::max(d + push, 0.0f);
    return std::array<float, 2>{cx + std::cos(phi) * rho, cy + std::sin(phi) * rho};
  });
}

float sample_map_clamped(const SourceRegion& map, int32_t w, int32_t h, uint32_t channel, int32_t x, int32_t y) {
  const int64_t mx = std::clamp<int64_t>(x, 0, std::max(w, 1) - 1) + map.rect.x0;
  const int64_t my = std::clamp<int64_t>(y, 0, std::max(h, 1) - 1) + map.rect.y0;
  if (channel >= map.channels || !detail::readable(map)) return 0.0f;
  const int64_t at = detail::region_index(map, mx, my);
  return at < 0 ? 0.0f : map.samples[static_cast<size_t>(at) + channel];
}

Samples apply_displace(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx,
                       float horizontal, float vertical, bool stretch, UndefinedAreas undefined,
                       const SourceRegion* map) {
  if (!map || map->rect.empty() || map->channels == 0) return crop_region(in, tile);
  const double wb = side_of(ctx.bounds.width()), hb = side_of(ctx.bounds.height());
  const int64_t mw64 = map->rect.width(), mh64 = map->rect.height();
  const float sh = horizontal / 100.0f * 128.0f, sv = vertical / 100.0f * 128.0f;
  const uint32_t ch_x = 0, ch_y = map->channels > 2 ? 1 : 0;
  // The map position of a pixel depends on its column alone horizontally and on its row alone
  // vertically (stretched or tiled), so the taps and weights of each axis are found once per column
  // and once per row of the tile, clamped into the map as sample_map_clamped does; both channels at
  // one map position share them.
  struct Axis {
    int64_t near = 0, far = 0;  // sample offsets of the two taps along the axis
    float f = 0.0f;             // the far tap's weight
  };
  const auto axis = [stretch](double q, double side, int64_t m64, int64_t step) {
    double m = 0;
    if (stretch) {
      m = q / side * static_cast<double>(m64);
    } else {
      m = std::fmod(q, static_cast<double>(m64));
      if (m < 0) m += static_cast<double>(m64);
    }
    const double g = m - 0.5, f0 = std::floor(g);
    // Positions are clamped into the map anyway: bound them before the integer conversion.
    const int32_t i =
        static_cast<int32_t>(std::clamp(f0, -1.0, static_cast<double>(static_cast<int32_t>(m64))));
    return Axis{std::clamp<int64_t>(i, 0, m64 - 1) * step,
                std::clamp<int64_t>(int64_t{i} + 1, 0, m64 - 1) * step, static_cast<float>(g - f0)};
  };
  std::vector<Axis> cols(static_cast<size_t>(std::max<int64_t>(tile.width(), 0)));
  std::vector<Axis> rows(static_cast<size_t>(std::max<int64_t>(tile.height(), 0)));
  for (size_t i = 0; i < cols.size(); ++i)
    cols[i] = axis(static_cast<double>(int64_t{tile.x0} + static_cast<int64_t>(i) - ctx.bounds.x0) + 0.5, wb,
                   mw64, map->channels);
  for (size_t j = 0; j < rows.size(); ++j)
    rows[j] = axis(static_cast<double>(int64_t{tile.y0} + static_cast<int64_t>(j) - ctx.bounds.y0) + 0.5, hb,
                   mh64, mw64 * map->channels);
  const bool readable = detail::readable(*map);
  const float* const m0 = map->samples.data();
  // Row by row, so that the map's taps and the positions go in one loop with the row's taps fixed.
  return resample_rows(in, tile, ctx, edge_mode_of(undefined), [&](int32_t y, float* xs, float* ys) {
    const Axis& ay = rows[static_cast<size_t>(int64_t{y} - tile.y0)];
    for (size_t i = 0; i < cols.size(); ++i) {
      float v[2] = {0.0f, 0.0f};
      if (readable) {
        const Axis& ax = cols[i];
        const float* t00 = m0 + ay.near + ax.near;
        const float* t10 = m0 + ay.near + ax.far;
        const float* t01 = m0 + ay.far + ax.near;
        const float* t11 = m0 + ay.far + ax.far;
        const uint32_t chans[2] = {ch_x, ch_y};
        for (int k = 0; k < 2; ++k) {
          const uint32_t c = chans[k];
          const float top = t00[c] + (t10[c] - t00[c]) * ax.f;
          const float bottom = t01[c] + (t11[c] - t01[c]) * ax.f;
          v[k] = top + (bottom - top) * ay.f;
        }
      }
      const int32_t x = static_cast<int32_t>(tile.x0 + static_cast<int64_t>(i));
      xs[i] = static_cast<float>(x) + 0.5f + (v[0] - 0.5f) * 2.0f * sh;
      ys[i] = static_cast<float>(y) + 0.5f + (v[1] - 0.5f) * 2.0f * sv;
    }
  });
}

}  // namespace qv::algo
