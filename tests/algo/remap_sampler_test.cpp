// The remapping kernels sample through the inlined bilinear sampler, which must give sample_bilinear's
// bits at every position; Displace, Shear and ZigZag (Displace also finding its map taps per column and
// per row) must give the very bits of the per-pixel form, a sample_bilinear call at a position computed
// pixel by pixel, written out here as the reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "algo/bilinear_p.hpp"
#include "algo/filter_kernels.hpp"
#include "algo/result_buffers_p.hpp"
#include "kernel_tiles_fixture.hpp"

namespace qv::algo::remap_sampler_test {
namespace {

using geom::Rect;
using testing::noise;
using testing::region_of;

template <class Source>
Samples per_pixel(const SourceRegion& in, const Rect& tile, const FilterContext& ctx, EdgeMode edge,
                  Source source) {
  const size_t ch = in.channels;
  Samples out(static_cast<size_t>(tile.area()) * ch);
  float* o = out.data();
  for (int32_t y = tile.y0; y < tile.y1; ++y)
    for (int32_t x = tile.x0; x < tile.x1; ++x, o += ch) {
      const std::array<float, 2> s = source(x, y);
      sample_bilinear(in, s[0], s[1], edge, ctx.bounds, ctx.has_alpha, std::span<float>(o, ch));
    }
  return out;
}

EdgeMode edge_of(UndefinedAreas u) {
  return u == UndefinedAreas::Wrap ? EdgeMode::Wrap
                                   : (u == UndefinedAreas::Repeat ? EdgeMode::Clamp : EdgeMode::Transparent);
}

double side_of(int64_t v) {
  return v < 2 ? 1.0 : static_cast<double>(v);
}

Samples reference_displace(const SourceRegion& in, const Rect& tile, const FilterContext& ctx,
                           float horizontal, float vertical, bool stretch, UndefinedAreas undefined,
                           const SourceRegion& map) {
  const double wb = side_of(ctx.bounds.width()), hb = side_of(ctx.bounds.height());
  const int64_t mw = map.rect.width(), mh = map.rect.height();
  const float sh = horizontal / 100.0f * 128.0f, sv = vertical / 100.0f * 128.0f;
  const uint32_t ch_y = map.channels > 2 ? 1 : 0;
  const auto tap = [&](int64_t x, int64_t y, uint32_t c) {
    return map.samples[static_cast<size_t>((y * mw + x) * map.channels + c)];
  };
  return per_pixel(in, tile, ctx, edge_of(undefined), [&](int32_t x, int32_t y) {
    const double qx = static_cast<double>(int64_t{x} - ctx.bounds.x0) + 0.5;
    const double qy = static_cast<double>(int64_t{y} - ctx.bounds.y0) + 0.5;
    double mx = 0, my = 0;
    if (stretch) {
      mx = qx / wb * static_cast<double>(mw);
      my = qy / hb * static_cast<double>(mh);
    } else {
      mx = std::fmod(qx, static_cast<double>(mw));
      my = std::fmod(qy, static_cast<double>(mh));
      if (mx < 0) mx += static_cast<double>(mw);
      if (my < 0) my += static_cast<double>(mh);
    }
    const double gx = mx - 0.5, gy = my - 0.5;
    const double fx0 = std::floor(gx), fy0 = std::floor(gy);
    const float fx = static_cast<float>(gx - fx0), fy = static_cast<float>(gy - fy0);
    const int64_t i = static_cast<int32_t>(std::clamp(fx0, -1.0, static_cast<double>(mw)));
    const int64_t j = static_cast<int32_t>(std::clamp(fy0, -1.0, static_cast<double>(mh)));
    const int64_t x0 = std::clamp<int64_t>(i, 0, mw - 1), x1 = std::clamp<int64_t>(i + 1, 0, mw - 1);
    const int64_t y0 = std::clamp<int64_t>(j, 0, mh - 1), y1 = std::clamp<int64_t>(j + 1, 0, mh - 1);
    float v[2];
    const uint32_t chans[2] = {0, ch_y};
    for (int k = 0; k < 2; ++k) {
      const uint32_t c = chans[k];
      const float top = tap(x0, y0, c) + (tap(x1, y0, c) - tap(x0, y0, c)) * fx;
      const float bottom = tap(x0, y1, c) + (tap(x1, y1, c) - tap(x0, y1, c)) * fx;
      v[k] = top + (bottom - top) * fy;
    }
    return std::array<float, 2>{static_cast<float>(x) + 0.5f + (v[0] - 0.5f) * 2.0f * sh,
                                static_cast<float>(y) + 0.5f + (v[1] - 0.5f) * 2.0f * sv};
  });
}

Samples reference_zigzag(const SourceRegion& in, const Rect& tile, const FilterContext& ctx, float amount,
                         float ridges, ZigZagStyle style) {
  const Rect& b = ctx.bounds;
  const float w = static_cast<float>(std::max<int64_t>(b.width(), 0));
  const float h = static_cast<float>(std::max<int64_t>(b.height(), 0));
  const float radius = std::min(w, h) * 0.5f;
  const float cx = static_cast<float>(b.x0) + w * 0.5f, cy = static_cast<float>(b.y0) + h * 0.5f;
  const float a = std::clamp(amount / 100.0f, -1.0f, 1.0f);
  const float g = std::clamp(ridges, 0.5f, 20.0f);
  constexpr float kPi = 3.14159265f;
  return per_pixel(in, tile, ctx, EdgeMode::Clamp, [&](int32_t x, int32_t y) {
    const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
    const float dx = px - cx, dy = py - cy;
    const float d = std::sqrt(dx * dx + dy * dy);
    if (a == 0.0f || d == 0.0f || !(d < radius)) return std::array<float, 2>{px, py};
    const float r = d / radius;
    const float ripple = (1.0f - r) * std::sin(2.0f * kPi * g * r) * a;
    float turn = 0.0f, push = 0.0f;
    if (style == ZigZagStyle::AroundCenter) turn = ripple * kPi / (2.0f * g);
    if (style == ZigZagStyle::OutFromCenter) push = ripple * radius / (4.0f * g);
    if (style == ZigZagStyle::PondRipples) {
      turn = ripple * kPi / (4.0f * g);
      push = ripple * radius / (8.0f * g);
    }
    const float phi = std::atan2(dy, dx) + turn;
    const float rho = std::max(d + push, 0.0f);
    return std::array<float, 2>{cx + std::cos(phi) * rho, cy + std::sin(phi) * rho};
  });
}

// A one-point curve shifts every row by the same amount, the point's offset times half the width.
Samples reference_shear(const SourceRegion& in, const Rect& tile, const FilterContext& ctx, float offset,
                        UndefinedAreas undefined) {
  const float shift = static_cast<float>(offset * side_of(ctx.bounds.width()) * 0.5);
  return per_pixel(in, tile, ctx, edge_of(undefined), [&](int32_t x, int32_t y) {
    return std::array<float, 2>{static_cast<float>(x) + 0.5f - shift, static_cast<float>(y) + 0.5f};
  });
}

void expect_same_bits(const Samples& got, const Samples& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    uint32_t a = 0, b = 0;
    std::memcpy(&a, &got[i], 4);
    std::memcpy(&b, &want[i], 4);
    if (a != b) {
      ADD_FAILURE() << what << ": sample " << i << " is " << got[i] << ", the reference gives " << want[i];
      return;
    }
  }
}

// Samples as 8-bit, 16-bit and float layers deliver them; the float ones run past 0..1. Alpha (the last
// channel with `alpha`) is 0 in a few pixels, so the weighted mean divides by partial totals.
enum class Depth { Bits8, Bits16, Float };

SourceRegion document(const Rect& rect, uint32_t channels, bool alpha, Depth depth) {
  return region_of(rect, channels, [=](int32_t x, int32_t y, uint32_t c) {
    const float u = noise(x, y, c, 7);
    if (alpha && c + 1 == channels && (x + 2 * y) % 5 == 0) return 0.0f;
    switch (depth) {
      case Depth::Bits8:
        return std::floor(u * 256.0f) / 255.0f;
      case Depth::Bits16:
        return std::floor(u * 65536.0f) / 65535.0f;
      case Depth::Float:
        return alpha && c + 1 == channels ? u : u * 3.0f - 1.0f;
    }
    return u;
  });
}

struct Layout {
  uint32_t channels;
  bool alpha;
};

// Grey, grey + alpha, RGB, RGBA and CMYK + alpha (five channels take the sample_bilinear path); the
// region is wider than the bounds on the left and top and ends with them, so taps fall inside the
// region but outside the bounds, and tiles reach past both.
constexpr Layout kLayouts[] = {{1, false}, {2, true}, {3, false}, {4, true}, {4, false}, {5, true}};
const Rect kRegion{-3, -2, 29, 19};
const FilterContext context_for(const Layout& l) {
  return {{0, 0, 29, 19}, raster::ColorMode::Rgb, l.alpha};
}
const Rect kTiles[] = {{0, 0, 29, 19}, {-4, -3, 7, 5}, {20, 12, 33, 23}};

TEST(RemapSampler, SamplerGivesSampleBilinearBits) {
  // Positions across the region and past it on every side, on and between pixel centres, and far,
  // infinite and NaN ones; a region narrower than the bounds, and one whose samples do not match its
  // rectangle (read as holding nothing).
  std::vector<std::array<float, 2>> positions;
  for (float y = -4.25f; y < 23.0f; y += 0.61f)
    for (float x = -5.5f; x < 34.0f; x += 0.43f) positions.push_back({x, y});
  for (float x = -3.0f; x < 31.0f; x += 0.5f) positions.push_back({x, 0.5f});
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  for (const float far : {3.0e9f, -3.0e9f, 2.1e9f, inf, -inf, nan}) {
    positions.push_back({far, 4.5f});
    positions.push_back({4.5f, far});
  }
  for (const Layout& l : kLayouts) {
    if (l.channels > 4) continue;
    for (const Depth depth : {Depth::Bits8, Depth::Float}) {
      const SourceRegion wide = document(kRegion, l.channels, l.alpha, depth);
      const SourceRegion narrow = document({4, 3, 20, 11}, l.channels, l.alpha, depth);
      SourceRegion broken = wide;
      broken.samples.pop_back();
      for (const SourceRegion* in : std::array<const SourceRegion*, 3>{&wide, &narrow, &broken})
        for (const EdgeMode edge : {EdgeMode::Transparent, EdgeMode::Clamp, EdgeMode::Wrap}) {
          const Rect bounds{0, 0, 29, 19};
          const detail::BilinearSampler sampler(*in, edge, bounds);
          Samples got(positions.size() * l.channels), want(got.size());
          const bool inlined = detail::with_bilinear_lanes(l.channels, l.alpha, [&](auto c, auto a) {
            for (size_t i = 0; i < positions.size(); ++i)
              sampler.sample<decltype(c)::value, decltype(a)::value>(positions[i][0], positions[i][1],
                                                                     got.data() + i * l.channels);
          });
          ASSERT_TRUE(inlined);
          for (size_t i = 0; i < positions.size(); ++i)
            sample_bilinear(*in, positions[i][0], positions[i][1], edge, bounds, l.alpha,
                            std::span<float>(want.data() + i * l.channels, l.channels));
          expect_same_bits(got, want,
                           "ch " + std::to_string(l.channels) + " edge " + std::to_string(int(edge)) +
                               " region " + std::to_string(in->rect.x0) + (in == &broken ? " broken" : ""));
        }
    }
  }
  EXPECT_FALSE(detail::with_bilinear_lanes(5, true, [](auto, auto) {}));
}

TEST(RemapSampler, DisplaceGivesThePerPixelBits) {
  // A 7 x 5 map whose sides divide nothing here; the float one holds values that throw positions far
  // outside and a NaN.
  for (const Layout& l : kLayouts)
    for (const Depth depth : {Depth::Bits8, Depth::Bits16, Depth::Float}) {
      const SourceRegion in = document(kRegion, l.channels, l.alpha, depth);
      const FilterContext ctx = context_for(l);
      for (const uint32_t map_channels : {1u, 3u}) {
        SourceRegion map = region_of({0, 0, 7, 5}, map_channels,
                                     [](int32_t x, int32_t y, uint32_t c) { return noise(x, y, c, 3); });
        if (depth == Depth::Float) {
          map.samples[3] = 40.0f;
          map.samples[5] = -1.0e12f;
          map.samples[8] = std::numeric_limits<float>::quiet_NaN();
        }
        for (const bool stretch : {true, false})
          for (const UndefinedAreas u :
               {UndefinedAreas::Wrap, UndefinedAreas::Repeat, UndefinedAreas::Transparent})
            for (const Rect& tile : kTiles) {
              const std::string what = "displace ch " + std::to_string(l.channels) + " depth " +
                                       std::to_string(int(depth)) + " map " + std::to_string(map_channels) +
                                       (stretch ? " stretch" : " tile") + " mode " + std::to_string(int(u)) +
                                       " tile x0 " + std::to_string(tile.x0);
              expect_same_bits(apply_displace(in, tile, ctx, 37.5f, -61.0f, stretch, u, &map),
                               reference_displace(in, tile, ctx, 37.5f, -61.0f, stretch, u, map), what);
            }
      }
    }
}

TEST(RemapSampler, ShearAndZigZagGiveThePerPixelBits) {
  for (const Layout& l : kLayouts)
    for (const Depth depth : {Depth::Bits8, Depth::Bits16, Depth::Float}) {
      const SourceRegion in = document(kRegion, l.channels, l.alpha, depth);
      const FilterContext ctx = context_for(l);
      for (const Rect& tile : kTiles) {
        const std::string what = "ch " + std::to_string(l.channels) + " depth " + std::to_string(int(depth)) +
                                 " tile x0 " + std::to_string(tile.x0);
        // Shifts of a fraction of a pixel and of more than the width, both ways.
        for (const float offset : {0.0371f, -0.5f, 1.0f})
          for (const UndefinedAreas u : {UndefinedAreas::Wrap, UndefinedAreas::Repeat})
            expect_same_bits(apply_shear(in, tile, ctx, {{0.5f, offset}}, u),
                             reference_shear(in, tile, ctx, offset, u), "shear " + what);
        for (const ZigZagStyle style :
             {ZigZagStyle::AroundCenter, ZigZagStyle::OutFromCenter, ZigZagStyle::PondRipples})
          for (const float amount : {100.0f, -35.0f})
            expect_same_bits(apply_zigzag(in, tile, ctx, amount, 3.0f, style),
                             reference_zigzag(in, tile, ctx, amount, 3.0f, style), "zigzag " + what);
      }
    }
}

// The kernels write their results into buffers kept from earlier tiles without clearing them: a kept
// buffer full of NaN must not show through anywhere, pixels left in place included (amount 0 and the
// corners outside the twirl's disc), nor in a tile that reaches past the region.
TEST(RemapSampler, KeptBuffersDoNotShowThrough) {
  const SourceRegion in = document(kRegion, 4, true, Depth::Float);
  const FilterContext ctx = context_for({4, true});
  const SourceRegion map =
      region_of({0, 0, 7, 5}, 3, [](int32_t x, int32_t y, uint32_t c) { return noise(x, y, c, 3); });
  using Kernel = std::function<Samples(const Rect&)>;
  const std::vector<std::pair<std::string, Kernel>> kernels = {
      {"twirl", [&](const Rect& t) { return apply_twirl(in, t, ctx, 90.0f); }},
      {"pinch 0", [&](const Rect& t) { return apply_pinch(in, t, ctx, 0.0f); }},
      {"polar", [&](const Rect& t) { return apply_polar_coordinates(in, t, ctx, true); }},
      {"displace",
       [&](const Rect& t) { return apply_displace(in, t, ctx, 20, 20, true, UndefinedAreas::Repeat, &map); }},
      {"shear",
       [&](const Rect& t) {
         return apply_shear(in, t, ctx, {{0.5f, 0.2f}}, UndefinedAreas::Wrap);
       }},
      {"zigzag",
       [&](const Rect& t) { return apply_zigzag(in, t, ctx, 60.0f, 3.0f, ZigZagStyle::PondRipples); }},
  };
  for (const auto& [name, kernel] : kernels)
    for (const Rect& tile : kTiles) {
      detail::release_result_buffers();
      const Samples fresh = kernel(tile);
      detail::recycle_result_buffer(Samples(4096, std::numeric_limits<float>::quiet_NaN()));
      const Samples reused = kernel(tile);
      detail::release_result_buffers();
      expect_same_bits(reused, fresh, name + " tile x0 " + std::to_string(tile.x0));
    }
}

}  // namespace
}  // namespace qv::algo::remap_sampler_test
