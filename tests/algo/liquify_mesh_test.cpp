// The liquify field: mesh sizes, what each kind of tool does to a node, strokes and segments (including
// far-apart and non-finite points), sampling at the grid's edges, and rendering a surface through it.
#include "algo/liquify_mesh.hpp"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <random>
#include <tuple>

namespace qv::algo::liquify_mesh_test {
namespace {

using raster::Surface;

LiquifyStroke brush(LiquifyTool tool, double size = 10) {
  LiquifyStroke s;
  s.tool = tool;
  s.size = size;
  return s;
}

std::array<float, 2> node(const LiquifyMesh& m, uint64_t c, uint64_t r) { return m.displacement[r * m.cols + c]; }

TEST(LiquifyMesh, SizesAndSpacingClamp) {
  struct Case {
    geom::Rect rect;
    double spacing;
    double used;
    uint64_t cols, rows;
  };
  const Case cases[] = {
      {{0, 0, 100, 50}, 2, 2, 52, 27},
      {{0, 0, 100, 50}, 0.5, 1, 102, 52},
      {{0, 0, 100, 50}, 100, 64, 4, 3},
      {{0, 0, 0, 0}, 4, 4, 2, 2},
      {{10, 10, 5, 5}, 4, 4, 2, 2},
  };
  for (const Case& c : cases) {
    const LiquifyMesh m = new_liquify_mesh(c.rect, c.spacing);
    EXPECT_EQ(m.spacing, c.used);
    EXPECT_EQ(m.cols, c.cols);
    EXPECT_EQ(m.rows, c.rows);
    EXPECT_EQ(m.displacement.size(), c.cols * c.rows);
    EXPECT_EQ(m.weight.size(), c.cols * c.rows);
    EXPECT_EQ(max_liquify_displacement(m), 0.0f);
  }
}

TEST(LiquifyDab, ForwardWarpMovesTheCentreNodeByTheDelta) {
  for (const double density : {0.0, 50.0, 100.0}) {
    LiquifyMesh m = new_liquify_mesh({0, 0, 100, 100}, 1);
    LiquifyStroke s = brush(LiquifyTool::ForwardWarp, 20);
    s.density = density;
    const geom::Rect dirty = apply_liquify_dab(m, s, 10.5, 10.5, 1, 0, 1);
    EXPECT_EQ(node(m, 10, 10)[0], -1.0f);
    EXPECT_EQ(node(m, 10, 10)[1], 0.0f);
    EXPECT_EQ(dirty, (geom::Rect{0, 0, 23, 23}));  // 10 ± (10 + 2), clipped at the mesh's corner
    // A node exactly one radius away is untouched.
    EXPECT_EQ(node(m, 20, 10)[0], 0.0f);
    EXPECT_NE(node(m, 19, 10)[0], 0.0f);
  }
}

TEST(LiquifyDab, FalloffFreezeAndStrength) {
  // Reconstruct halves-ish a displacement by f·k; density 0 gives the full strength over the disc.
  LiquifyMesh m = new_liquify_mesh({0, 0, 40, 40}, 1);
  for (auto& v : m.displacement) v = {4, 0};
  m.weight[m.cols * 20 + 20] = 1;  // frozen node at (20, 20)
  LiquifyStroke s = brush(LiquifyTool::Reconstruct, 20);
  s.density = 0;
  s.rate = 100;  // k = 0.5
  (void)apply_liquify_dab(m, s, 20.5, 20.5, 0, 0, 1);
  EXPECT_EQ(node(m, 20, 20)[0], 4.0f);  // frozen
  EXPECT_EQ(node(m, 24, 20)[0], 2.0f);  // full strength inside the flat disc
  EXPECT_EQ(node(m, 30, 20)[0], 4.0f);  // outside the radius

  // Freeze saturates at 1, thaw at 0, and neither is scaled by the weight.
  for (const auto& [tool, pressure, before, after] :
       {std::tuple{LiquifyTool::Freeze, 100.0, 0.7f, 1.0f}, std::tuple{LiquifyTool::Thaw, 50.0, 0.2f, 0.0f},
        std::tuple{LiquifyTool::Thaw, 50.0, 1.0f, 0.5f}}) {
    LiquifyMesh w = new_liquify_mesh({0, 0, 20, 20}, 1);
    w.weight[w.cols * 5 + 5] = before;
    LiquifyStroke b = brush(tool, 40);
    b.density = 0;
    b.pressure = pressure;
    (void)apply_liquify_dab(w, b, 5.5, 5.5, 0, 0, 1);
    EXPECT_EQ(w.weight[w.cols * 5 + 5], after);
  }

  // No strength: nothing changes and nothing is dirty.
  for (const auto& [stroke_pressure, point_pressure] : {std::pair{0.0, 1.0}, std::pair{100.0, 0.0}}) {
    LiquifyMesh z = new_liquify_mesh({0, 0, 20, 20}, 1);
    LiquifyStroke b = brush(LiquifyTool::Bloat);
    b.pressure = stroke_pressure;
    EXPECT_EQ(apply_liquify_dab(z, b, 10, 10, 0, 0, point_pressure), geom::Rect{});
    EXPECT_EQ(max_liquify_displacement(z), 0.0f);
  }
}

TEST(LiquifyDab, ShapeToolsMoveContentTheRightWay) {
  // Pucker draws content in: a node right of the centre shows content from farther right (dx > 0).
  // Bloat pushes out (dx < 0); a clockwise twirl at a node right of the centre reads from above and,
  // on the arc, slightly inwards.
  struct Case {
    LiquifyTool tool;
    int sx, sy;  // expected signs of the node's displacement
  };
  const Case cases[] = {{LiquifyTool::Pucker, 1, 0}, {LiquifyTool::Bloat, -1, 0}, {LiquifyTool::TwirlCw, -1, -1},
                        {LiquifyTool::TwirlCcw, -1, 1}};
  for (const Case& c : cases) {
    LiquifyMesh m = new_liquify_mesh({0, 0, 40, 40}, 1);
    (void)apply_liquify_dab(m, brush(c.tool, 20), 20.5, 20.5, 0, 0, 1);
    const auto v = node(m, 24, 20);
    const auto sign = [](float f) { return std::abs(f) < 1e-6f ? 0 : (f > 0 ? 1 : -1); };
    EXPECT_EQ(sign(v[0]), c.sx) << liquify_tool_name(c.tool);
    EXPECT_EQ(sign(v[1]), c.sy) << liquify_tool_name(c.tool);
  }
}

TEST(LiquifyStroke, PointListsAndWholeMeshTools) {
  const geom::Rect rect{0, 0, 50, 50};
  // One point: the moving tools need a movement, bloat dabs once.
  for (LiquifyTool t : {LiquifyTool::ForwardWarp, LiquifyTool::PushLeft}) {
    LiquifyMesh m = new_liquify_mesh(rect, 1);
    LiquifyStroke s = brush(t);
    s.points = {{20, 20}};
    EXPECT_EQ(apply_liquify_stroke(m, s), geom::Rect{});
    EXPECT_EQ(max_liquify_displacement(m), 0.0f);
  }
  LiquifyMesh one = new_liquify_mesh(rect, 1), dab = new_liquify_mesh(rect, 1);
  LiquifyStroke bloat = brush(LiquifyTool::Bloat);
  bloat.points = {{20, 20}};
  const geom::Rect dirty = apply_liquify_stroke(one, bloat);
  EXPECT_EQ(dirty, apply_liquify_dab(dab, bloat, 20, 20, 0, 0, 1));
  EXPECT_EQ(one.displacement, dab.displacement);
  // Two equal points: the first dab, then one more at the second point.
  bloat.points = {{20, 20, 1}, {20, 20, 1}};
  LiquifyMesh twice = new_liquify_mesh(rect, 1);
  (void)apply_liquify_stroke(twice, bloat);
  (void)apply_liquify_dab(dab, bloat, 20, 20, 0, 0, 1);
  EXPECT_EQ(twice.displacement, dab.displacement);
  // Points shorter than two numbers are skipped.
  bloat.points = {{20}, {}};
  EXPECT_EQ(apply_liquify_stroke(twice, bloat), geom::Rect{});

  // reconstructAll 50 halves free nodes and keeps frozen ones; whole-mesh tools report the mesh's rect.
  LiquifyMesh m = new_liquify_mesh(rect, 1);
  for (auto& v : m.displacement) v = {2, -4};
  m.weight[0] = 1;
  LiquifyStroke all = brush(LiquifyTool::ReconstructAll);
  all.amount = 50;
  EXPECT_EQ(apply_liquify_stroke(m, all), rect);
  EXPECT_EQ(m.displacement[0], (std::array<float, 2>{2, -4}));
  EXPECT_EQ(m.displacement[1], (std::array<float, 2>{1, -2}));
  all.tool = LiquifyTool::InvertFreeze;
  EXPECT_EQ(apply_liquify_stroke(m, all), rect);
  EXPECT_EQ(m.weight[0], 0.0f);
  EXPECT_EQ(m.weight[1], 1.0f);
}

// Skipping the dabs that cannot reach the grid gives exactly what visiting every dab gives.
TEST(LiquifySegment, SkippedDabsChangeNothing) {
  const geom::Rect rect{0, 0, 60, 40};
  for (LiquifyTool t : {LiquifyTool::ForwardWarp, LiquifyTool::Bloat, LiquifyTool::Smooth}) {
    SCOPED_TRACE(liquify_tool_name(t));
    LiquifyStroke s = brush(t, 8);
    LiquifyMesh fast = new_liquify_mesh(rect, 2), slow = new_liquify_mesh(rect, 2);
    for (auto& v : fast.displacement) v = {0.5f, -0.25f};
    slow.displacement = fast.displacement;
    const std::array<double, 3> from{-300, -100, 1}, to{400, 130, 0.5};
    const geom::Rect got = apply_liquify_segment(fast, s, from, to);
    const double d = std::hypot(to[0] - from[0], to[1] - from[1]);
    const double n = std::ceil(d / std::max(0.2 * 4, 0.5));
    geom::Rect want{};
    for (double k = 1; k <= n; ++k) {
      const double t1 = k / n, t0 = (k - 1) / n;
      const double mx = (to[0] - from[0]) * (t1 - t0), my = (to[1] - from[1]) * (t1 - t0);
      double px = from[0] + (to[0] - from[0]) * t1, py = from[1] + (to[1] - from[1]) * t1;
      if (t == LiquifyTool::ForwardWarp) px -= mx, py -= my;
      const geom::Rect r = apply_liquify_dab(slow, s, px, py, mx, my, 1 + (0.5 - 1) * t1);
      want = want.empty() ? r : geom::rect_union(want, r);
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(fast.displacement, slow.displacement);
    EXPECT_FALSE(got.empty());
  }
}

// Brushes over a thousand nodes share their rows among threads: one thread and many must leave the
// same field, for the tools that sample the field, average neighbours and paint the freeze weight.
TEST(LiquifySegment, LargeBrushesGiveTheSameFieldOnOneThreadAndMany) {
  const geom::Rect rect{0, 0, 400, 300};
  for (LiquifyTool t : {LiquifyTool::ForwardWarp, LiquifyTool::TwirlCw, LiquifyTool::Smooth, LiquifyTool::Freeze}) {
    SCOPED_TRACE(liquify_tool_name(t));
    LiquifyStroke warm = brush(LiquifyTool::ForwardWarp, 150);
    warm.points = {{50, 60}, {330, 240}, {100, 250}};
    LiquifyStroke s = brush(t, 180);
    s.points = {{40, 200, 1}, {360, 90, 0.6}};
    const auto run = [&] {
      LiquifyMesh m = new_liquify_mesh(rect, 1);
      (void)apply_liquify_stroke(m, warm);
      (void)apply_liquify_stroke(m, s);
      return m;
    };
    const LiquifyMesh many = run();
    LiquifyMesh one;
    {
      tbb::global_control gc(tbb::global_control::max_allowed_parallelism, 1);
      one = run();
    }
    EXPECT_EQ(one.displacement, many.displacement);
    EXPECT_EQ(one.weight, many.weight);
    const LiquifyMesh zero = new_liquify_mesh(rect, 1);
    if (t == LiquifyTool::Freeze) {
      EXPECT_NE(many.weight, zero.weight);
    }
    EXPECT_NE(many.displacement, zero.displacement);
  }
}

TEST(LiquifySegment, FarApartAndNonFinitePoints) {
  LiquifyMesh m = new_liquify_mesh({0, 0, 100, 100}, 1);
  LiquifyStroke s = brush(LiquifyTool::ForwardWarp, 10);
  // 2.5e9 dabs along the line; only those over the mesh run.
  const geom::Rect dirty = apply_liquify_segment(m, s, {-1e9, 50.5, 1}, {1e9, 50.5, 1});
  EXPECT_EQ(dirty, (geom::Rect{0, 43, 100, 58}));
  EXPECT_NE(node(m, 50, 50)[0], 0.0f);
  EXPECT_EQ(node(m, 50, 30)[0], 0.0f);
  // About 1e39: the work stays bounded and the result stays within the mesh.
  const geom::Rect far = apply_liquify_segment(m, s, {-1e38, 50.5, 1}, {1e38, 50.5, 1});
  EXPECT_TRUE(far.empty() || geom::rect_intersect(far, m.rect) == far);
  EXPECT_TRUE(std::isfinite(max_liquify_displacement(m)));

  const LiquifyMesh before = m;
  const double nan = std::nan(""), inf = INFINITY;
  const std::array<std::array<double, 3>, 4> bad = {{{nan, 0, 1}, {0, inf, 1}, {0, 0, nan}, {-inf, 50, 1}}};
  for (const auto& p : bad) {
    EXPECT_EQ(apply_liquify_segment(m, s, p, {50, 50, 1}), geom::Rect{});
    EXPECT_EQ(apply_liquify_dab(m, brush(LiquifyTool::Bloat), p[0], p[1], 0, 0, p[2]), geom::Rect{});
  }
  LiquifyStroke huge = brush(LiquifyTool::Bloat, inf);
  huge.points = {{50, 50}, {60, 60}};
  EXPECT_EQ(apply_liquify_stroke(m, huge), geom::Rect{});
  EXPECT_EQ(m.displacement, before.displacement);
}

TEST(LiquifySample, EdgesOfTheGrid) {
  const std::vector<std::array<float, 2>> v = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};  // 2 x 2
  const auto at = [&](double gx, double gy) { return sample_liquify_displacement(v, 2, 2, gx, gy); };
  EXPECT_EQ(at(-1, 0), (std::array<double, 2>{0, 0}));
  EXPECT_EQ(at(2, 0), (std::array<double, 2>{0, 0}));
  EXPECT_EQ(at(0, 2), (std::array<double, 2>{0, 0}));
  EXPECT_EQ(at(-0.5, 0), (std::array<double, 2>{1, 2}));
  EXPECT_EQ(at(0.5, 0.5), (std::array<double, 2>{4, 5}));
  EXPECT_EQ(at(1.5, 1), (std::array<double, 2>{7, 8}));
  EXPECT_EQ(at(std::nan(""), 0), (std::array<double, 2>{0, 0}));
}

// ---- Rendering ----

constexpr raster::PixelFormat kRgba8{raster::ColorMode::Rgb, raster::SampleType::U8, true};
constexpr raster::PixelFormat kRgbF{raster::ColorMode::Rgb, raster::SampleType::F32, false};

Surface noise(raster::PixelFormat f, const geom::Rect& r, uint32_t seed, float hi = 1.0f) {
  Surface s = raster::new_surface(f);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, hi);
  std::vector<float> v(size_t(r.area()) * raster::samples_per_pixel(f));
  for (float& x : v) x = u(rng);
  EXPECT_TRUE(raster::write_region(s, r, v));
  return s;
}

TEST(ApplyLiquifyMesh, RestAndWholePixelShift) {
  const geom::Rect r{0, 0, 300, 40};  // across a tile edge
  const Surface src = noise(kRgba8, r, 3);
  LiquifyMesh m = new_liquify_mesh(r, 2);
  EXPECT_EQ(apply_liquify_mesh(src, m), src);

  for (auto& v : m.displacement) v = {3, 0};
  const Surface out = apply_liquify_mesh(src, m);
  std::vector<uint8_t> a(4), b(4);
  for (const auto& [x, y] : {std::pair{0, 0}, {100, 17}, {255, 39}, {296, 5}}) {
    ASSERT_TRUE(raster::read_region_raw(out, {x, y, x + 1, y + 1}));
    EXPECT_EQ(*raster::read_region_raw(out, {x, y, x + 1, y + 1}), *raster::read_region_raw(src, {x + 3, y, x + 4, y + 1}))
        << x << "," << y;
  }
  // Past the right edge the rect's last column repeats.
  EXPECT_EQ(*raster::read_region_raw(out, {298, 7, 299, 8}), *raster::read_region_raw(src, {299, 7, 300, 8}));
}

TEST(ApplyLiquifyMesh, PremultipliedAndRanges) {
  // An opaque red column beside transparent black: interpolated colour stays red, never darkened.
  const geom::Rect r{0, 0, 20, 8};
  Surface s = raster::new_surface(kRgba8);
  ASSERT_TRUE(raster::fill_region(s, {0, 0, 10, 8}, std::vector<float>{1, 0, 0, 1}));
  LiquifyMesh m = new_liquify_mesh(r, 1);
  for (auto& v : m.displacement) v = {0.4f, 0};
  const Surface out = apply_liquify_mesh(s, m);
  std::vector<float> px(4);
  raster::sample_pixel(out, 9, 3, px);
  EXPECT_GT(px[3], 0.0f);
  EXPECT_LT(px[3], 1.0f);
  EXPECT_EQ(px[0], 1.0f);
  raster::sample_pixel(out, 15, 3, px);
  EXPECT_EQ(px, (std::vector<float>{0, 0, 0, 0}));

  // 32-bit float colour above 1 keeps its value through a whole-pixel move.
  const Surface bright = noise(kRgbF, r, 9, 4.0f);
  LiquifyMesh whole = new_liquify_mesh(r, 1);
  for (auto& v : whole.displacement) v = {1, 0};
  const Surface moved = apply_liquify_mesh(bright, whole);
  std::vector<float> got(3), want(3);
  raster::sample_pixel(moved, 4, 4, got);
  raster::sample_pixel(bright, 5, 4, want);
  EXPECT_EQ(got, want);
}

TEST(ApplyLiquifyMesh, SameBytesOnOneThreadAndMany) {
  const geom::Rect r{0, 0, 600, 300};
  const Surface src = noise(kRgba8, r, 5);
  LiquifyStroke s = brush(LiquifyTool::TwirlCw, 200);
  s.points = {{100, 100}, {500, 200}};
  LiquifyStroke f = brush(LiquifyTool::ForwardWarp, 80);
  f.points = {{250, 50}, {270, 250}};
  const std::vector<LiquifyStroke> strokes{s, f};
  const LiquifyMesh m = replay_liquify_strokes(r, 4, strokes);
  EXPECT_GT(max_liquify_displacement(m), 1.0f);
  const Surface many = apply_liquify_mesh(src, m);
  Surface one;
  {
    tbb::global_control gc(tbb::global_control::max_allowed_parallelism, 1);
    one = apply_liquify_mesh(src, m);
  }
  EXPECT_EQ(*raster::read_region_raw(one, r), *raster::read_region_raw(many, r));
  EXPECT_NE(*raster::read_region_raw(many, r), *raster::read_region_raw(src, r));
}

}  // namespace
}  // namespace qv::algo::liquify_mesh_test

namespace qv::algo::liquify_mesh_test {
namespace {

TEST(LiquifyProxy, SizesAndBlockMeans) {
  struct Case {
    geom::Rect rect;
    double factor;
    uint64_t w, h;
  };
  const Case cases[] = {{{0, 0, 4000, 3000}, 3, 1334, 1000},
                        {{0, 0, 1600, 1200}, 1, 1600, 1200},
                        {{0, 0, 3201, 10}, 3, 1067, 4},
                        {{0, 0, 0, 0}, 1, 1, 1}};
  const raster::Surface empty = raster::new_surface(kRgba8);
  for (const Case& c : cases) {
    const LiquifyProxy p = new_liquify_proxy(empty, c.rect, 1600);
    EXPECT_EQ(p.scale, c.factor);
    EXPECT_EQ(p.width, c.w);
    EXPECT_EQ(p.height, c.h);
  }
  EXPECT_EQ(new_liquify_proxy(empty, {}, 1600).rgba, (std::vector<float>{0, 0, 0, 0}));
  // Half opaque red, half transparent: a premultiplied half red at half alpha, bytes 128.
  raster::Surface s = raster::new_surface(kRgba8);
  ASSERT_TRUE(raster::fill_region(s, {0, 0, 2, 4}, std::vector<float>{1, 0, 0, 1}));
  const LiquifyProxy p = new_liquify_proxy(s, {0, 0, 4, 4}, 1);
  ASSERT_EQ(p.width, 1u);
  EXPECT_EQ(p.rgba, (std::vector<float>{0.5f, 0, 0, 0.5f}));
  std::vector<uint32_t> words(1, 0xdeadbeef);
  render_liquify_proxy(p, new_liquify_mesh({0, 0, 4, 4}, 1), {0, 0, 1, 1}, words);
  EXPECT_EQ(words[0], 128u | (128u << 24));
}

TEST(LiquifyProxy, RenderThroughTheField) {
  raster::Surface s = raster::new_surface(kRgba8);
  std::vector<float> v;
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x) v.insert(v.end(), {float(x % 256) / 255, float(y % 256) / 255, 0.5f, 1});
  ASSERT_TRUE(raster::write_region(s, {0, 0, 800, 600}, v));
  const LiquifyProxy p = new_liquify_proxy(s, {0, 0, 800, 600}, 800);
  ASSERT_EQ(p.scale, 1.0);
  // At rest every word is its own pixel.
  std::vector<uint32_t> rest(p.width * p.height, 0);
  const LiquifyMesh still = new_liquify_mesh({0, 0, 800, 600}, 2);
  render_liquify_proxy(p, still, {0, 0, 800, 600}, rest);
  EXPECT_EQ(rest[10 * 800 + 37] & 0xff, 37u);
  EXPECT_EQ((rest[10 * 800 + 37] >> 8) & 0xff, 10u);
  // A whole-pixel field shift of (+2, 0): each word shows the pixel two to its right, the edge repeats.
  LiquifyMesh shift = new_liquify_mesh({0, 0, 800, 600}, 2);
  for (auto& d : shift.displacement) d = {2, 0};
  std::vector<uint32_t> moved(rest.size(), 7);
  // 400 × 375 rows draw on the calling thread, 400 × 376 on the pool: the same words.
  render_liquify_proxy(p, shift, {0, 0, 400, 375}, moved);
  std::vector<uint32_t> pooled(rest.size(), 7);
  render_liquify_proxy(p, shift, {0, 0, 400, 376}, pooled);
  for (size_t r = 0; r < 375; ++r)
    for (size_t c = 0; c < 400; ++c) ASSERT_EQ(moved[r * 800 + c], pooled[r * 800 + c]);
  EXPECT_EQ(moved[5 * 800 + 100], rest[5 * 800 + 102]);
  EXPECT_EQ(moved[5 * 800 + 500], 7u);  // outside the dirty rectangle
  std::vector<uint32_t> edge(rest.size(), 0);
  render_liquify_proxy(p, shift, {798, 0, 800, 1}, edge);
  EXPECT_EQ(edge[799], rest[799]);
  // Nothing to draw: an empty or outside rectangle.
  std::vector<uint32_t> none(rest.size(), 9);
  render_liquify_proxy(p, shift, {900, 0, 950, 10}, none);
  render_liquify_proxy(p, shift, {10, 0, 5, 10}, none);
  EXPECT_EQ(none, std::vector<uint32_t>(rest.size(), 9));
}

}  // namespace
}  // namespace qv::algo::liquify_mesh_test
