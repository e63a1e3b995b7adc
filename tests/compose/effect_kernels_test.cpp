// Effect map kernels: the tent blur, the shift, distance fields, contours, and the shadow, glow,
// satin and bevel maps built from them.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <tuple>

#include "compose/fx_distance.hpp"
#include "compose/fx_map.hpp"
#include "compose/fx_paint.hpp"
#include "compose/fx_shade.hpp"
#include "compose/pattern.hpp"
#include "effect_test_patterns.hpp"

namespace qv::compose::effect_kernels_test {
namespace {

Map square(size_t w, size_t h, int64_t x0, int64_t y0, int64_t x1, int64_t y1, float v = 1.0f) {
  Map m(w, h);
  for (int64_t y = y0; y < y1; ++y)
    for (int64_t x = x0; x < x1; ++x) m[static_cast<size_t>(y) * w + static_cast<size_t>(x)] = v;
  return m;
}

Map disc(size_t n, float cx, float cy, float r) {
  Map m(n, n);
  for (size_t y = 0; y < n; ++y)
    for (size_t x = 0; x < n; ++x) {
      const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
      m[y * n + x] = std::clamp(r - d + 0.5f, 0.0f, 1.0f);
    }
  return m;
}

doc::Contour custom(std::vector<doc::CurvePoint> pts) {
  return doc::CustomContour{"c", std::move(pts)};
}

TEST(EffectBlur, KernelWeights) {
  const BlurKernel k2 = blur_kernel(2.0f);
  ASSERT_EQ(k2.radius, 2);
  const double tent[] = {0.25 / 4, 1.0 / 4, 1.5 / 4, 1.0 / 4, 0.25 / 4};
  ASSERT_EQ(k2.weights.size(), 5u);
  for (size_t i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(k2.weights[i], tent[i]);
  // Size 1.5 already has a radius of one with end weights 0.25 before normalising.
  const BlurKernel k15 = blur_kernel(1.5f);
  EXPECT_EQ(k15.radius, 2);
  EXPECT_NEAR(k15.weights[0], (0.25 / 1.5) * (0.25 / 1.5), 1e-12);
  for (float s : {0.0f, 0.5f, 1.0f, NAN}) EXPECT_EQ(blur_kernel(s).radius, 0) << s;
}

TEST(EffectBlur, SmallSizesLeaveTheMapAlone) {
  const Map src = disc(16, 8, 8, 5);
  for (float s : {0.0f, 0.5f, 1.0f}) {
    Map m = src;
    blur(m, s);
    EXPECT_EQ(m.values, src.values) << s;
  }
}

TEST(EffectBlur, ImpulseGivesTheTentOnBothAxes) {
  Map m(21, 21);
  m[10 * 21 + 10] = 1.0f;
  blur(m, 2.0f);
  const double t[] = {0.0625, 0.25, 0.375, 0.25, 0.0625};
  double sum = 0;
  for (size_t y = 0; y < 21; ++y)
    for (size_t x = 0; x < 21; ++x) {
      const int64_t dx = static_cast<int64_t>(x) - 10, dy = static_cast<int64_t>(y) - 10;
      const double want = std::abs(dx) <= 2 && std::abs(dy) <= 2 ? t[dx + 2] * t[dy + 2] : 0.0;
      EXPECT_NEAR(m[y * 21 + x], want, 1e-7) << x << "," << y;
      sum += m[y * 21 + x];
    }
  EXPECT_NEAR(sum, 1.0, 1e-6);
}

TEST(EffectBlur, LineValues) {
  // x = 3: each pass a 3-tap mean, so an impulse becomes 1 2 3 2 1 over 9.
  std::vector<float> line(11, 0.0f), out(11);
  line[5] = 9.0f;
  blur_line(3.0f, line, out);
  const float want[] = {0, 0, 0, 1, 2, 3, 2, 1, 0, 0, 0};
  for (size_t i = 0; i < 11; ++i) EXPECT_NEAR(out[i], want[i], 1e-6) << i;
  // x = 2: taps 0.25 0.5 0.25 per pass.
  blur_line(2.0f, line, out);
  EXPECT_NEAR(out[5], 9.0f * 0.375f, 1e-6);
  EXPECT_NEAR(out[3], 9.0f * 0.0625f, 1e-6);
  // Zeros beyond the ends darken a constant line there.
  std::vector<float> ones(40, 1.0f), o2(40);
  blur_line(10.0f, ones, o2);
  EXPECT_LT(o2[0], 0.75f);
  EXPECT_NEAR(o2[20], 1.0f, 1e-6);
  // box_filter_row reads zeros outside its source.
  const std::vector<double> src{3, 3, 3};
  std::vector<double> dst(5);
  box_filter_row(src, -1, dst, 5, 3.0f);
  EXPECT_DOUBLE_EQ(dst[0], 1.0);
  EXPECT_DOUBLE_EQ(dst[1], 2.0);
  EXPECT_DOUBLE_EQ(dst[2], 3.0);
  EXPECT_DOUBLE_EQ(dst[4], 1.0);
}

TEST(EffectBlur, SameResultOnOneThreadAndOnThePool) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(0, 1);
  Map src(320, 300);
  for (float& v : src.values) v = u(rng);
  Map a = src, b = src;
  tbb::task_arena one(1);
  one.execute([&] { blur(a, 7.3f); });
  blur(b, 7.3f);
  EXPECT_EQ(a.values, b.values);
  // And the pooled row pass equals running the lines one by one.
  std::vector<float> rows(src.size()), serial(src.size());
  blur_lines(src.values, rows, 320, 5.0f);
  for (size_t l = 0; l < 300; ++l)
    blur_line(5.0f, std::span(src.values).subspan(l * 320, 320), std::span(serial).subspan(l * 320, 320));
  EXPECT_EQ(rows, serial);
}

// The blur is defined as rows, transpose, rows, transpose back; the column pass in strips must give
// the same bits for any size, strip remainder and radius (also radii longer than the map, and radii
// so wide that the strips narrow).
TEST(EffectBlur, ColumnStripsEqualTheTransposedRowPass) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(0, 1);
  struct Case {
    size_t w, h;
    float size;
  };
  for (const Case c : {Case{5, 3, 20.0f}, Case{17, 40, 2.0f}, Case{33, 9, 6.5f}, Case{300, 260, 11.0f},
                       Case{301, 257, 50.0f}, Case{40, 30, 2e5f}}) {
    Map src(c.w, c.h);
    for (float& v : src.values) v = u(rng) < 0.3f ? 0.0f : u(rng);
    std::vector<float> rows(src.size());
    blur_lines(src.values, rows, c.w, c.size);
    std::vector<float> t = transpose_map(rows, c.w, c.h), cols(src.size());
    blur_lines(t, cols, c.h, c.size);
    const std::vector<float> want = transpose_map(cols, c.h, c.w);
    Map got = src;
    blur(got, c.size);
    ASSERT_EQ(got.values.size(), want.size());
    EXPECT_EQ(std::memcmp(got.values.data(), want.data(), want.size() * sizeof(float)), 0)
        << c.w << "x" << c.h << " size " << c.size;
  }
}

// The tent of `size` at offset d, times c²: the box of width c (ones inside, m at its two end taps)
// convolved with itself, in closed form so that it can be checked at any radius without laying it out.
struct Tent {
  int64_t r;
  double c, m;
  explicit Tent(float size) : r(blur_box_radius(size)) {
    const float cf = std::max(size, 1.0f);
    c = cf;
    m = std::clamp(0.5f * cf - static_cast<float>(r) + 0.5f, 0.0f, 1.0f);
  }
  double at(int64_t d) const {
    d = d < 0 ? -d : d;
    if (d == 0) return 2.0 * r - 1.0 + 2.0 * m * m;
    if (d < 2 * r) return 2.0 * r - 1.0 - static_cast<double>(d) + 2.0 * m;
    return d == 2 * r ? m * m : 0.0;
  }
};

// Radii on both sides of the line's length and far beyond it (up to the widest effect sizes, whose
// widened line would not fit in memory) all give the tent's convolution with zeros outside.
TEST(EffectBlur, AnyRadiusIsTheTentWithZerosOutside) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(0, 1);
  for (const size_t n : {size_t{1}, size_t{7}, size_t{16}, size_t{33}}) {
    std::vector<float> line(n);
    for (float& v : line) v = u(rng);
    const float fn = static_cast<float>(n);
    for (const float size : {3.0f, 2 * fn - 1, 2 * fn, 2 * fn + 1.5f, 2 * fn + 3, 5 * fn, 1e3f, 1e6f, 1e9f, 1e20f}) {
      const Tent t(size);
      if (t.r == 0) continue;
      std::vector<float> got(n);
      blur_line(size, line, got);
      for (size_t i = 0; i < n; ++i) {
        double want = 0.0;
        for (size_t k = 0; k < n; ++k)
          want += line[k] * t.at(static_cast<int64_t>(i) - static_cast<int64_t>(k)) / (t.c * t.c);
        EXPECT_NEAR(got[i], want, 1e-6 * want + 1e-30) << "n " << n << " size " << size << " at " << i;
      }
    }
  }
}

// A blur as wide as the largest shadow on a small map: the rows and columns take the short-line form,
// whose scratch is a few lines of the map, and the result is the tent along both axes.
TEST(EffectBlur, HugeSizeOnASmallMapIsTheTentAlongBothAxes) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(0, 1);
  for (const auto& [w, h, size] : {std::tuple<int64_t, int64_t, float>{16, 16, 1e9f}, {40, 6, 30.0f}, {5, 300, 30.0f}}) {
    Map src(static_cast<size_t>(w), static_cast<size_t>(h));
    for (float& v : src.values) v = u(rng);
    Map got = src;
    blur(got, size);
    const Tent t(size);
    const double c4 = t.c * t.c * t.c * t.c;
    for (int64_t y = 0; y < h; ++y)
      for (int64_t x = 0; x < w; ++x) {
        double want = 0.0;
        for (int64_t v = 0; v < h; ++v)
          for (int64_t k = 0; k < w; ++k) want += src.at(k, v) * t.at(x - k) * t.at(y - v) / c4;
        ASSERT_NEAR(got.at(x, y), want, 1e-6 * want) << w << "x" << h << " size " << size << " at " << x << "," << y;
      }
  }
}

TEST(EffectShift, WholeAndHalfPixels) {
  Map m(4, 2);
  for (size_t i = 0; i < 8; ++i) m[i] = static_cast<float>(i + 1);
  EXPECT_EQ(shifted(m, 0, 0, 9).values, m.values);
  const Map r = shifted(m, 1, 0, 0);
  EXPECT_EQ(r.values, (std::vector<float>{0, 1, 2, 3, 0, 5, 6, 7}));
  const Map d = shifted(m, 0, 1, -1);
  EXPECT_EQ(d.values, (std::vector<float>{-1, -1, -1, -1, 1, 2, 3, 4}));
  const Map h = shifted(m, 0.5f, 0, 0);
  EXPECT_FLOAT_EQ(h[2], 2.5f);
  EXPECT_FLOAT_EQ(h[0], 0.5f);
}

// Whole-pixel shifts move rows; they must match the bilinear formula with weights 0 for any offset,
// far off the map included, on the serial and the pooled path.
TEST(EffectShift, WholePixelRowsMatchTheFormula) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> u(0, 1);
  for (const auto& [w, h] : {std::pair<size_t, size_t>{13, 7}, {300, 250}}) {
    Map m(w, h);
    for (float& v : m.values) v = u(rng);
    for (const auto& [dx, dy] : {std::pair{3.0f, -2.0f},
                                 {-7.0f, 5.0f},
                                 {400.0f, 0.0f},
                                 {-1e30f, 0.0f},
                                 {0.0f, 1e9f},
                                 {-12.0f, -260.0f}}) {
      const Map got = shifted(m, dx, dy, 0.25f);
      const int64_t ix = dx < -1e18f ? INT64_MIN : static_cast<int64_t>(dx), iy = static_cast<int64_t>(dy);
      for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
          const double sx = static_cast<double>(x) - static_cast<double>(ix);
          const double sy = static_cast<double>(y) - static_cast<double>(iy);
          const bool in = sx >= 0 && sy >= 0 && sx < static_cast<double>(w) && sy < static_cast<double>(h);
          const float want = in ? m[static_cast<size_t>(sy) * w + static_cast<size_t>(sx)] : 0.25f;
          ASSERT_EQ(got[y * w + x], want) << w << " " << dx << "," << dy << " at " << x << "," << y;
        }
    }
  }
}

TEST(DistanceField, ExactMatchesBruteForce) {
  std::mt19937 rng(3);
  const size_t W = 37, H = 29;
  std::vector<uint8_t> mask(W * H);
  for (auto& v : mask) v = rng() % 17 == 0;
  const DistanceResult r = exact_distance(mask, W, H);
  for (size_t y = 0; y < H; ++y)
    for (size_t x = 0; x < W; ++x) {
      double best = 1e30;
      for (size_t sy = 0; sy < H; ++sy)
        for (size_t sx = 0; sx < W; ++sx)
          if (mask[sy * W + sx]) best = std::min(best, std::hypot(double(sx) - x, double(sy) - y));
      ASSERT_NEAR(r.distances[y * W + x], best, 1e-4) << x << "," << y;
      const uint32_t n = r.nearest[y * W + x];
      ASSERT_TRUE(mask[n]);
      ASSERT_NEAR(std::hypot(double(n % W) - x, double(n / W) - y), best, 1e-4);
    }
}

// The transform as the envelope defines it: down every column, then along every row of the result.
DistanceResult envelope_reference(const std::vector<uint8_t>& mask, size_t W, size_t H) {
  std::vector<float> d1(W * H);
  std::vector<uint32_t> r1(W * H);
  std::vector<float> col(H);
  for (size_t x = 0; x < W; ++x) {
    for (size_t y = 0; y < H; ++y) col[y] = mask[y * W + x] ? 0.0f : kDistanceUnreached;
    const Envelope e = lower_envelope_1d(col);
    for (size_t y = 0; y < H; ++y) d1[y * W + x] = e.distances[y], r1[y * W + x] = e.argmin[y];
  }
  DistanceResult out{std::vector<float>(W * H), std::vector<uint32_t>(W * H)};
  for (size_t y = 0; y < H; ++y) {
    const Envelope e = lower_envelope_1d(std::span<const float>(d1).subspan(y * W, W));
    for (size_t x = 0; x < W; ++x) {
      out.distances[y * W + x] = std::sqrt(e.distances[x]);
      out.nearest[y * W + x] = r1[y * W + e.argmin[x]] * static_cast<uint32_t>(W) + e.argmin[x];
    }
  }
  return out;
}

// Same distances and the same nearest seeds, ties included, as the envelope: seedless columns, full
// columns, seeds at even spacing (equidistant pixels), one-row and one-column maps, wide maps run on
// the pool, and a map taller than the column scan handles.
TEST(DistanceField, ExactEqualsTheEnvelopeDefinition) {
  std::mt19937 rng(5);
  struct Case {
    size_t w, h;
    int density;  // one seed in this many pixels; 0 for evenly spaced seeds
  };
  for (const Case c : {Case{1, 1, 1}, Case{1, 1, 1000}, Case{9, 1, 3}, Case{1, 23, 4}, Case{70, 50, 40},
                       Case{70, 50, 0}, Case{300, 260, 500}, Case{3, 4200, 300}}) {
    std::vector<uint8_t> mask(c.w * c.h);
    for (size_t i = 0; i < mask.size(); ++i) {
      const size_t x = i % c.w, y = i / c.w;
      if (c.density == 0)
        mask[i] = x % 6 == 1 && y % 4 == 0;
      else
        mask[i] = x % 7 == 3 ? 0 : rng() % c.density == 0;  // every seventh column without seeds
    }
    if (c.w > 5)
      for (size_t y = 0; y < c.h; ++y) mask[y * c.w + 5] = 1;  // and one full column
    const DistanceResult want = envelope_reference(mask, c.w, c.h);
    const DistanceResult got = exact_distance(mask, c.w, c.h);
    ASSERT_EQ(got.distances.size(), want.distances.size());
    EXPECT_EQ(std::memcmp(got.distances.data(), want.distances.data(), want.distances.size() * 4), 0)
        << c.w << "x" << c.h;
    EXPECT_EQ(got.nearest, want.nearest) << c.w << "x" << c.h;
  }
}

TEST(DistanceField, SinglePixelCases) {
  Map one = square(9, 9, 4, 4, 5, 5);
  const auto ex = outside_distance(one, DistanceMode::Exact);
  EXPECT_FLOAT_EQ(ex[4 * 9 + 5], 0.5f);
  EXPECT_FLOAT_EQ(ex[5 * 9 + 5], std::sqrt(2.0f) - 0.5f);
  EXPECT_FLOAT_EQ(ex[4 * 9 + 4], -0.5f);
  // Chamfer to the knight-move (3, 1): sqrt 5 + 1, against the exact sqrt 10.
  const auto ch = outside_distance(one, DistanceMode::Chamfer);
  EXPECT_FLOAT_EQ(ch[5 * 9 + 7] + 0.5f, 3.236068f);
  EXPECT_NEAR(ex[5 * 9 + 7] + 0.5f, 3.1622777f, 1e-6);
  // Half coverage moves the edge half a pixel further in both engines.
  Map half = square(9, 9, 4, 4, 5, 5, 0.5f);
  EXPECT_FLOAT_EQ(outside_distance(half, DistanceMode::Exact)[4 * 9 + 5], 1.0f);
  EXPECT_FLOAT_EQ(outside_distance(half, DistanceMode::Chamfer)[4 * 9 + 5], 1.0f);
}

TEST(DistanceField, EmptyAndFullShapes) {
  const Map empty(6, 5), full(6, 5, 1.0f);
  for (float v : outside_distance(empty, DistanceMode::Exact)) EXPECT_NEAR(v, 1e10f, 1e4f);
  for (float v : outside_distance(empty, DistanceMode::Chamfer)) EXPECT_EQ(v, 1e20f - 0.5f);
  for (float v : outside_distance(full, DistanceMode::Exact)) EXPECT_EQ(v, -0.5f);
  for (float v : inside_distance(full, DistanceMode::Exact)) EXPECT_NEAR(v, 1e10f, 1e4f);
  for (uint32_t kind : {0u, 1u, 2u, 3u, 4u, 5u, 99u}) EXPECT_EQ(distance_field(full, kind).size(), 30u);
  EXPECT_EQ(distance_field(full, 99), distance_field(full, 0));
}

TEST(DistanceField, NormalizeAndDilate) {
  const Map sq = square(8, 8, 2, 2, 6, 6, 0.4f);
  const Map n = normalize_local_max(sq);
  for (size_t y = 2; y < 6; ++y)
    for (size_t x = 2; x < 6; ++x) EXPECT_FLOAT_EQ(n[y * 8 + x], 1.0f);
  EXPECT_EQ(n[0], 0.0f);

  const Map one = square(11, 11, 5, 5, 6, 6);
  const Map d = dilate(one, 2);
  auto at = [&](int x, int y) { return d[static_cast<size_t>(y) * 11 + static_cast<size_t>(x)]; };
  EXPECT_EQ(at(6, 5), 1.0f);
  EXPECT_EQ(at(7, 5), 1.0f);
  EXPECT_EQ(at(8, 5), 0.0f);
  EXPECT_EQ(at(5, 3), 1.0f);
  EXPECT_EQ(at(6, 6), 1.0f);
  EXPECT_EQ(dilate(one, 0).values, one.values);
}

TEST(EffectContour, RangeCompressesTheInput) {
  const auto t = contour_with_range(doc::LinearContour{}, 0.5f);
  ASSERT_TRUE(t);
  Map m(4, 1);
  m.values = {0.25f, 0.5f, 0.75f, 1.0f};
  const Map r = apply_table(m, t);
  EXPECT_NEAR(r[0], 0.5f, 1e-3);
  EXPECT_NEAR(r[1], 1.0f, 2e-4);
  EXPECT_FLOAT_EQ(r[3], 1.0f);
  EXPECT_EQ(*contour_with_range(doc::LinearContour{}, 0.001f),
            *contour_with_range(doc::LinearContour{}, 0.01f));
  EXPECT_FALSE(contour_with_range(doc::LinearContour{}, 1.0f));
  EXPECT_FALSE(contour_with_range(doc::LinearContour{}, NAN));
  EXPECT_EQ(apply_contour(m, doc::LinearContour{}).values, m.values);
}

doc::Shadow shadow(float distance, float angle, float spread, float size) {
  doc::Shadow s;
  s.distance = distance;
  s.angle = angle;
  s.spread = spread;
  s.size = size;
  return s;
}

TEST(ShadowMap, Offsets) {
  const Map shape = disc(24, 12, 12, 6);
  EXPECT_EQ(shadow_map(shape, shadow(0, 0, 0, 0), false, 0).values, shape.values);
  // Inner shadow, light from angle 0: the inverted shape moves 5 to the left, 1 comes in at the right.
  const Map sq = square(12, 4, 0, 0, 12, 4);
  const Map in = shadow_map(sq, shadow(5, 0, 0, 0), true, 0);
  for (size_t x = 0; x < 12; ++x) EXPECT_EQ(in[x], x >= 7 ? 1.0f : 0.0f) << x;
  // The global light replaces the shadow's own angle when asked for: 120 degrees goes right and down.
  doc::Shadow g = shadow(4, 0, 0, 0);
  g.use_global_light = true;
  const Map dot = square(20, 20, 8, 8, 9, 9);
  const Map moved = shadow_map(dot, g, false, 120.0f);
  EXPECT_EQ(moved[(8 + 3) * 20 + (8 + 2)], 1.0f);
  // Spread 1: no blur, dilated by the size.
  const Map spread = shadow_map(dot, shadow(0, 0, 1, 2), false, 0);
  EXPECT_EQ(spread.values, dilate(dot, 2).values);
}

TEST(GlowMap, PreciseRampAndInnerSources) {
  const Map sq = square(40, 40, 15, 15, 25, 25);
  doc::Glow g;
  g.technique = doc::GlowTechnique::Precise;
  g.size = 10;
  g.spread = 0.3f;
  g.range = 1;
  const Map outer = glow_map(sq, g, false);
  const auto D = outside_distance(sq, DistanceMode::Exact);
  for (size_t i = 0; i < D.size(); ++i) {
    if (D[i] <= 3.0f) {
      EXPECT_EQ(outer[i], 1.0f);
    }
    if (D[i] >= 10.0f) {
      EXPECT_EQ(outer[i], 0.0f);
    }
  }
  const Map sd = disc(40, 20, 20, 9);
  for (auto tech : {doc::GlowTechnique::Softer, doc::GlowTechnique::Precise}) {
    doc::Glow c;
    c.technique = tech;
    c.size = 5;
    c.spread = 0.2f;
    c.range = 1;
    doc::Glow e = c;
    e.source = doc::GlowSource::Edge;
    const Map a = glow_map(sd, c, true), b = glow_map(sd, e, true);
    for (size_t i = 0; i < sd.size(); ++i) ASSERT_NEAR(a[i] + b[i], sd[i], 1e-5) << i;
  }
}

TEST(SatinMap, DistanceZero) {
  const Map sd = disc(20, 10, 10, 6);
  doc::Satin s;
  s.size = 3;
  for (float v : satin_map(sd, s).values) EXPECT_EQ(v, 0.0f);
  s.invert = true;
  EXPECT_EQ(satin_map(sd, s).values, sd.values);
}

doc::Bevel bevel(doc::BevelStyle style, float size) {
  doc::Bevel b;
  b.style = style;
  b.size = size;
  b.depth = 1;
  b.angle = 0;
  b.altitude = 30;
  return b;
}

TEST(BevelMap, FlatSurfaceAndDepthZero) {
  const Map shape = disc(30, 15, 15, 8);
  const Map flat(30, 30, 0.5f);
  const BevelPair p =
      bevel_maps(shape, flat, light_vector(0, 30), std::sin(30 * 0.017453292f), 1, false, false, nullptr);
  for (size_t i = 0; i < shape.size(); ++i) {
    EXPECT_NEAR(p.highlight[i], 0.0f, 1e-6);
    EXPECT_NEAR(p.shadow[i], 0.0f, 1e-6);
  }
  doc::Bevel b = bevel(doc::BevelStyle::InnerBevel, 4);
  b.depth = 0;
  const BevelResult r = bevel_effect_maps(shape, b, 0, 0, {}, nullptr);
  for (size_t i = 0; i < shape.size(); ++i) EXPECT_EQ(r.maps.highlight[i] + r.maps.shadow[i], 0.0f);
}

TEST(BevelMap, GlossContourStaysInsideTheRegion) {
  // A gloss contour that does not start at 0 must not paint the rest of the rectangle.
  const Map shape = disc(40, 20, 20, 6);
  for (auto style : {doc::BevelStyle::OuterBevel, doc::BevelStyle::Emboss, doc::BevelStyle::PillowEmboss}) {
    doc::Bevel b = bevel(style, 3);
    b.gloss_contour = custom({{0, 0.5f}, {1, 1}});
    const BevelResult r = bevel_effect_maps(shape, b, 0, 0, {}, nullptr);
    EXPECT_EQ(r.maps.highlight[0], 0.0f) << int(style);
    EXPECT_EQ(r.maps.shadow[0], 0.0f) << int(style);
    EXPECT_EQ(r.maps.shadow[39 * 40 + 39], 0.0f) << int(style);
  }
}

TEST(BevelMap, UpTurnsTheReliefOver) {
  const Map sq = square(30, 30, 8, 8, 22, 22);
  doc::Bevel b = bevel(doc::BevelStyle::InnerBevel, 4);
  const BevelResult up = bevel_effect_maps(sq, b, 0, 0, {}, nullptr);
  b.up = false;
  const BevelResult down = bevel_effect_maps(sq, b, 0, 0, {}, nullptr);
  // Light from +x: the right edge of a raised square faces it.
  const size_t right = 15 * 30 + 21, left = 15 * 30 + 8;
  EXPECT_GT(up.maps.highlight[right], 0.1f);
  EXPECT_GT(up.maps.shadow[left], 0.1f);
  EXPECT_GT(down.maps.shadow[right], 0.1f);
  EXPECT_EQ(down.maps.highlight[right], 0.0f);
  EXPECT_EQ(up.placement, 0);
  // size 0 behaves as 1.
  b.size = 0;
  const BevelResult s0 = bevel_effect_maps(sq, b, 0, 0, {}, nullptr);
  b.size = 1;
  EXPECT_EQ(s0.maps.shadow.values, bevel_effect_maps(sq, b, 0, 0, {}, nullptr).maps.shadow.values);
}

TEST(BevelMap, TextureAndSoften) {
  const Map shape = disc(30, 15, 15, 8);
  doc::Bevel b = bevel(doc::BevelStyle::InnerBevel, 4);
  const std::vector<doc::Pattern> patterns{test::checker_pattern(2, 2, {1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1})};
  const PatternCache cache(patterns, kPatternCacheBudget);
  const TextureGeometry at{10, 20, 0, 0};
  const Map plain = bevel_height(shape, b, at, &cache);
  // A texture whose pattern the document lacks changes nothing; one it has adds its luminance.
  b.texture = doc::BevelTexture{"gone", "missing"};
  EXPECT_EQ(bevel_height(shape, b, at, &cache).values, plain.values);
  b.texture = doc::BevelTexture{"checker", "chk"};
  b.texture->depth = 0.5f;
  const Map textured = bevel_height(shape, b, at, &cache);
  EXPECT_NE(textured.values, plain.values);
  // Texel (0, 0) is white: the pixel at document (10, 20), map (0, 0), gains depth / q with q = a / depth.
  EXPECT_NEAR(textured[0] - plain[0], 0.5f / 4.0f, 1e-6f);
  EXPECT_NEAR(textured[1] - plain[1], 0.0f, 1e-6f);
  // Soften below 1 does nothing, and 1 is the identity blur.
  b.texture.reset();
  for (float soften : {0.5f, 1.0f}) {
    b.soften = soften;
    EXPECT_EQ(bevel_height(shape, b, at, &cache).values, plain.values) << soften;
  }
  b.soften = 3;
  EXPECT_NE(bevel_height(shape, b, at, &cache).values, plain.values);
}

// The colour field of an effect paint is what painting a full matte with it gives over transparency
// (Normal, opacity 1): for a solid colour, a gradient of a few styles, a scaled pattern, and nothing at
// all for a pattern the document lacks.
TEST(EffectPaint, ColourFieldIsWhatTheMattePaints) {
  const std::vector<doc::Pattern> patterns{test::checker_pattern(2, 2, {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1})};
  const PatternCache cache(patterns, kPatternCacheBudget);
  const geom::Rect R{-3, 2, 17, 14}, box{0, 0, 12, 10};
  const geom::Point origin{1.5, -2.0};
  color::Color red;
  red.c = {1, 0, 0, 0};
  color::Color blue;
  blue.c = {0, 0, 1, 0};
  std::vector<vector::FxPaint> paints{vector::FxPaint::Color{red}, vector::FxPaint::Pattern{"checker", "chk", 1.7f}};
  for (int style : {0, 1, 2, 4}) {
    vector::Gradient g;
    g.stops = {{0.2f, red}, {0.9f, blue}};
    g.opacity_stops = {{0.0f, 0.3f}, {1.0f, 1.0f}};
    g.style = static_cast<vector::GradientStyle>(style);
    g.angle = 25.0f;
    paints.emplace_back(g);
  }
  const size_t n = static_cast<size_t>(R.area());
  const std::vector<float> full(n, 1.0f);
  for (size_t k = 0; k < paints.size(); ++k) {
    const auto field = render_paint_region(paints[k], box, origin, R, &cache);
    ASSERT_TRUE(field) << k;
    ASSERT_EQ(field->size(), 4 * n);
    std::vector<float> painted(4 * n, 0.0f);
    paint_matte(painted, full, paints[k], box, origin, R, color::BlendMode::Normal, 1.0f, &cache);
    for (size_t i = 0; i < n; ++i) {
      const float* f = field->data() + 4 * i;
      const float* p = painted.data() + 4 * i;
      ASSERT_NEAR(p[3], f[3], 1e-6f) << k << " at " << i;
      if (!(f[3] > 0.0f)) continue;
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(p[c], f[c], 1e-6f) << k << " at " << i;
    }
  }
  EXPECT_FALSE(render_paint_region(vector::FxPaint::Pattern{"gone", "missing", 1.0f}, box, origin, R, &cache));
  EXPECT_FALSE(render_pattern_paint_region(&cache, "missing", "gone", {}, R));
  EXPECT_TRUE(render_pattern_paint_region(&cache, "chk", "checker", {}, R));
}

TEST(BevelMap, EmbossAndPillowAgreeWhereOpaque) {
  const Map shape = disc(40, 20, 20, 10);
  doc::Bevel e = bevel(doc::BevelStyle::Emboss, 6), p = bevel(doc::BevelStyle::PillowEmboss, 6);
  const BevelResult a = bevel_effect_maps(shape, e, 0, 0, {}, nullptr),
                    b = bevel_effect_maps(shape, p, 0, 0, {}, nullptr);
  EXPECT_EQ(a.placement, 2);
  bool differs_outside = false;
  for (size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] >= 1.0f) {
      EXPECT_EQ(a.maps.highlight[i], b.maps.highlight[i]);
    } else if (a.maps.highlight[i] != b.maps.highlight[i]) {
      differs_outside = true;
    }
  }
  EXPECT_TRUE(differs_outside);
  // Outer region without the emboss flag: a pixel whose own height is 0 is never shaded.
  Map K(5, 1);
  K.values = {0, 0, 1, 0, 0};
  const Map s(5, 1);
  const BevelPair o = bevel_maps(s, K, light_vector(0, 30), 0.5f, 4, true, false, nullptr);
  EXPECT_EQ(o.highlight[1] + o.shadow[1], 0.0f);
  const BevelPair o2 = bevel_maps(s, K, light_vector(0, 30), 0.5f, 4, true, true, nullptr);
  EXPECT_GT(o2.highlight[1] + o2.shadow[1], 0.0f);
}

TEST(BevelMap, MergeEmboss) {
  Map in(3, 1), out(3, 1);
  in.values = {0.2f, 0.4f, 0.6f};
  out.values = {1, 1, 1};
  const std::vector<float> s{0.0f, 0.5f, 1.0f};
  const Map m = merge_emboss_maps(s, in, out);
  EXPECT_FLOAT_EQ(m[0], 1.0f);
  EXPECT_FLOAT_EQ(m[1], 0.9f);
  EXPECT_FLOAT_EQ(m[2], 0.6f);
}

}  // namespace
}  // namespace qv::compose::effect_kernels_test
