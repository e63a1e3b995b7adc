// Dab masks, accumulation into stroke tiles, compositing and the live-stroke tail preview.
#include "paint/stroke_render.hpp"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "raster/surface.hpp"

namespace qv::paint::stroke_render_test {
namespace {

using geom::Rect;

Dab dab_at(double x, double y, float radius) {
  Dab d;
  d.x = x;
  d.y = y;
  d.radius = radius;
  return d;
}

float mask_at(const std::vector<float>& m, const Rect& r, int32_t x, int32_t y) {
  return m[static_cast<size_t>((y - r.y0) * r.width() + (x - r.x0))];
}

StrokePoint pt(double x, double y) {
  StrokePoint p;
  p.x = x;
  p.y = y;
  return p;
}

raster::Surface rgba8() {
  return raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
}

std::array<float, 4> px(const raster::Surface& s, int32_t x, int32_t y) {
  std::array<float, 4> v{};
  raster::sample_pixel(s, x, y, v);
  return v;
}

TEST(DabMask, RoundTipHardnessAndEdge) {
  BrushSettings s;
  // Radius 0.5 centred on a pixel: only that pixel, with the flow.
  s.hardness = 1;
  Dab d = dab_at(10.5, 10.5, 0.5f);
  d.flow = 0.8f;
  Rect r = dab_rect(d);
  std::vector<float> m;
  render_dab_mask(prepare_brush_tip(s), d, r, m);
  EXPECT_FLOAT_EQ(mask_at(m, r, 10, 10), 0.8f);
  EXPECT_EQ(mask_at(m, r, 11, 10), 0.0f);

  // Radius 10: hardness 1 is solid to 9.5 and ramps to 0 at 10.5; hardness 0 is 0.5 at distance 5.
  d = dab_at(50.5, 50.5, 10);
  r = dab_rect(d);
  render_dab_mask(prepare_brush_tip(s), d, r, m);
  EXPECT_FLOAT_EQ(mask_at(m, r, 59, 50), 1.0f);
  EXPECT_FLOAT_EQ(mask_at(m, r, 60, 50), 0.5f);
  EXPECT_EQ(mask_at(m, r, 61, 50), 0.0f);
  s.hardness = 0;
  render_dab_mask(prepare_brush_tip(s), d, r, m);
  EXPECT_FLOAT_EQ(mask_at(m, r, 50, 50), 1.0f);
  EXPECT_NEAR(mask_at(m, r, 55, 50), 0.5f, 1e-6);
  EXPECT_NEAR(mask_at(m, r, 60, 50), 0.0f, 1e-6);
}

// The round tip's coverage straight from its definition, in double precision, for every pixel.
float reference_coverage(const Dab& d, float hardness, int32_t px, int32_t py) {
  const double dx = px + 0.5 - d.x, y = -(py + 0.5 - d.y);
  const double u = dx * std::cos(d.angle) + y * std::sin(d.angle),
               v = y * std::cos(d.angle) - dx * std::sin(d.angle);
  const double rho = std::min(1.0, std::max<double>(d.roundness, 0.5 / d.radius));
  const double b = std::max(d.radius * rho, 0.5), h = hardness * b;
  const double q = std::sqrt(u * rho * u * rho + v * v);
  if (q >= b + 0.5) return 0;
  double c = std::clamp(b + 0.5 - q, 0.0, 1.0);
  if (b - h >= 0.001 && q > h) {
    const double z = std::clamp((q - h) / (b - h), 0.0, 1.0);
    c *= 1 - z * z * (3 - 2 * z);
  }
  return static_cast<float>(c * d.flow);
}

TEST(DabMask, RotatedEllipsesMatchTheirDefinitionEverywhere) {
  // The shading cuts each row to the ellipse's span; no covered pixel may fall outside it.
  struct Case {
    double x, y;
    float radius, roundness, angle, hardness;
  };
  for (const Case& c : {Case{40.3, 17.8, 12.3f, 0.4f, 0.7f, 0.3f}, Case{-5.5, 3.25, 30, 0.05f, 2.2f, 0},
                        Case{0, 0, 0.5f, 1, 0, 1}, Case{8.9, 8.1, 6, 0.7f, -1.1f, 1}}) {
    BrushSettings s;
    s.hardness = c.hardness;
    Dab d = dab_at(c.x, c.y, c.radius);
    d.roundness = c.roundness;
    d.angle = c.angle;
    d.flow = 0.9f;
    const Rect r = dab_rect(d);
    std::vector<float> m;
    render_dab_mask(prepare_brush_tip(s), d, r, m);
    for (int32_t y = r.y0; y < r.y1; ++y)
      for (int32_t x = r.x0; x < r.x1; ++x)
        ASSERT_NEAR(mask_at(m, r, x, y), reference_coverage(d, c.hardness, x, y), 2e-5)
            << c.radius << " at " << x << "," << y;
  }
}

TEST(DabMask, AliasedTipSnapsAndIsBinary) {
  BrushSettings s;
  s.aliased = true;
  s.hardness = 0;  // ignored by the aliased tip
  // Diameter 3 at (10.3, 10.7) centres on (10.5, 10.5): a plus-free 3 x 3 block around pixel 10.
  Dab d = dab_at(10.3, 10.7, 1.5f);
  d.flow = 0.6f;
  const Rect r = dab_rect(d);
  std::vector<float> m;
  render_dab_mask(prepare_brush_tip(s), d, r, m);
  for (float v : m) EXPECT_TRUE(v == 0.0f || v == 0.6f) << v;
  EXPECT_EQ(mask_at(m, r, 10, 10), 0.6f);
  EXPECT_EQ(mask_at(m, r, 9, 10), 0.6f);
  EXPECT_EQ(mask_at(m, r, 11, 10), 0.6f);
  EXPECT_EQ(mask_at(m, r, 12, 10), 0.0f);
  // Diameter 4 centres on the corner (10, 11): columns 8..11 are painted on row 10, symmetric.
  d = dab_at(10.3, 10.7, 2);
  d.flow = 0.6f;
  const Rect r4 = dab_rect(d);
  render_dab_mask(prepare_brush_tip(s), d, r4, m);
  EXPECT_EQ(mask_at(m, r4, 8, 10), mask_at(m, r4, 11, 10));
  EXPECT_EQ(mask_at(m, r4, 9, 10), 0.6f);
  EXPECT_EQ(mask_at(m, r4, 12, 10), 0.0f);
}

TEST(DabMask, ThinRoundnessKeepsOnePixelAndRectFormula) {
  BrushSettings s;
  Dab d = dab_at(100.7, 50.2, 2.4f);
  EXPECT_EQ(dab_rect(d), (Rect{96, 46, 105, 55}));
  d = dab_at(20.5, 20.5, 10);
  d.roundness = 0.01f;  // becomes 0.05: one pixel thick along y
  const Rect r = dab_rect(d);
  std::vector<float> m;
  render_dab_mask(prepare_brush_tip(s), d, r, m);
  EXPECT_NEAR(mask_at(m, r, 28, 20), 0.6f, 1e-6);  // q = 8 x 0.05 from the 0.5 px minor axis
  EXPECT_EQ(mask_at(m, r, 20, 22), 0.0f);
  // A dab far outside the i32 range saturates instead of wrapping.
  const Rect far = dab_rect(dab_at(1e12, -1e12, 3));
  EXPECT_EQ(far, (Rect{INT32_MAX - 4, INT32_MIN, INT32_MAX, INT32_MIN + 5}));
}

TEST(Accumulate, FlowBuildsUpToTheDabOpacityAndWetEdgesKeepTheLargest) {
  struct Case {
    float flow, opacity;
    bool wet;
    std::vector<float> after;  // alpha after each of three identical dabs
  };
  for (const Case& c : {Case{1, 1, false, {1, 1, 1}}, Case{0.5f, 1, false, {0.5f, 0.75f, 0.875f}},
                        Case{1, 0.4f, false, {0.4f, 0.4f, 0.4f}}, Case{0.5f, 1, true, {0.5f, 0.5f, 0.5f}}}) {
    StrokeLayer layer;
    const Rect r{-1, 5, 0, 6};  // one pixel at x = -1: tile column -1, local column 63
    const std::vector<float> coverage{c.flow};
    for (size_t i = 0; i < c.after.size(); ++i) {
      accumulate_dab(layer, r, coverage, c.opacity, c.wet);
      ASSERT_EQ(layer.tiles.size(), 1u);
      ASSERT_TRUE(layer.tiles.contains({-1, 0}));
      EXPECT_FLOAT_EQ(layer.tiles.at({-1, 0}).alpha[5 * 64 + 63], c.after[i]) << c.flow << " " << i;
    }
    EXPECT_EQ(layer.bounds, r);
  }
  // Dab colours: the colour over the alpha is the mean of the dabs weighted by the alpha each added.
  StrokeLayer coloured;
  coloured.color_channels = 3;
  const std::vector<float> half{0.5f};
  accumulate_dab(coloured, {0, 0, 1, 1}, half, 1, false, std::vector<float>{1, 0, 0});
  accumulate_dab(coloured, {0, 0, 1, 1}, half, 1, false, std::vector<float>{0, 0, 1});
  const StrokeTile& t = coloured.tiles.at({0, 0});
  EXPECT_FLOAT_EQ(t.alpha[0], 0.75f);
  EXPECT_FLOAT_EQ(t.color[0] / t.alpha[0], 1 / 3.0f);
  EXPECT_FLOAT_EQ(t.color[2] / t.alpha[0], 2 / 3.0f);

  // Coverage 0 everywhere makes no tile but still widens the bounds.
  StrokeLayer empty;
  accumulate_dab(empty, {0, 0, 2, 2}, std::vector<float>(4, 0.0f), 1, false);
  EXPECT_TRUE(empty.tiles.empty());
  EXPECT_TRUE(empty.dirty.empty());
}

TEST(Composite, OpacityEraseLockAndSelection) {
  BrushSettings s;
  s.size = 8;
  s.smoothing.amount = 0;
  s.color = {1, 0, 0, 1};
  const std::vector<StrokePoint> pts{pt(10.5, 10.5), pt(30.5, 10.5)};

  // Opacity 0.5 over white: half red, however many dabs cover the pixel.
  raster::Surface white = rgba8();
  ASSERT_TRUE(raster::fill_region(white, {0, 0, 64, 64}, std::vector<float>{1, 1, 1, 1}));
  raster::Surface t = white;
  s.opacity = 0.5f;
  const Rect changed = render_stroke_to_surface(t, s, pts, nullptr, false, 1);
  EXPECT_EQ(px(t, 20, 10), (std::array<float, 4>{1, 128 / 255.0f, 128 / 255.0f, 1}));
  EXPECT_TRUE(changed.contains(6, 6) && changed.contains(34, 14));
  EXPECT_EQ(px(white, 20, 10), (std::array<float, 4>{1, 1, 1, 1}));  // the source copy kept its tiles

  // Erasing lowers alpha; with the lock or without alpha nothing changes but the rectangle is the same.
  s.opacity = 1;
  s.erase = true;
  raster::Surface erased = white;
  const Rect er = render_stroke_to_surface(erased, s, pts, nullptr, false, 1);
  EXPECT_EQ(px(erased, 20, 10)[3], 0.0f);
  raster::Surface locked = white;
  EXPECT_EQ(render_stroke_to_surface(locked, s, pts, nullptr, true, 1), er);
  EXPECT_EQ(px(locked, 20, 10), (std::array<float, 4>{1, 1, 1, 1}));

  // The lock keeps transparent pixels transparent and painted pixels' alpha.
  s.erase = false;
  raster::Surface half = rgba8();
  ASSERT_TRUE(raster::fill_region(half, {0, 0, 20, 64}, std::vector<float>{0, 0, 1, 0.5f}));
  render_stroke_to_surface(half, s, pts, nullptr, true, 1);
  EXPECT_EQ(px(half, 15, 10), (std::array<float, 4>{1, 0, 0, 128 / 255.0f}));
  EXPECT_EQ(px(half, 25, 10), (std::array<float, 4>{0, 0, 0, 0}));

  // A selection keeps unselected pixels' bytes.
  raster::Surface sel = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  ASSERT_TRUE(raster::fill_region(sel, {0, 0, 20, 64}, std::vector<float>{1}));
  raster::Surface masked = white;
  render_stroke_to_surface(masked, s, pts, &sel, false, 1);
  EXPECT_EQ(px(masked, 15, 10), (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(px(masked, 25, 10), (std::array<float, 4>{1, 1, 1, 1}));
}

TEST(Composite, DabColoursReplaceTheBrushColour) {
  BrushSettings s;
  s.size = 8;
  s.smoothing.amount = 0;
  s.color = {1, 0, 0, 1};
  s.color_dynamics.enabled = true;
  s.color_dynamics.purity = -1;  // every dab grey at the colour's brightness: white
  const std::vector<StrokePoint> pts{pt(10.5, 10.5), pt(20.5, 10.5)};
  for (color::BlendMode mode : {color::BlendMode::Normal, color::BlendMode::Multiply}) {
    s.mode = mode;
    raster::Surface t = rgba8();
    ASSERT_TRUE(raster::fill_region(t, {0, 0, 32, 32}, std::vector<float>{0.2f, 0.6f, 1, 1}));
    render_stroke_to_surface(t, s, pts, nullptr, false, 1);
    const auto v = px(t, 15, 10);
    const std::array<float, 4> expected =
        mode == color::BlendMode::Normal ? std::array<float, 4>{1, 1, 1, 1} : px(t, 31, 31);  // white x c = c
    EXPECT_EQ(v, expected) << static_cast<int>(mode);
  }
  // Erasing keeps no colours.
  s.erase = true;
  EXPECT_FALSE(new_stroke_renderer(s, rgba8().format, 1).dab_colors);
}

TEST(Composite, DualBrushGatesTheStroke) {
  BrushSettings s;
  s.size = 150;
  s.hardness = 1;
  s.smoothing.amount = 0;
  s.color = {1, 0, 0, 1};
  const std::vector<StrokePoint> pts{pt(10.5, 10.5), pt(100.5, 10.5)};
  raster::Surface plain = rgba8();
  render_stroke_to_surface(plain, s, pts, nullptr, false, 1);
  EXPECT_EQ(px(plain, 50, 80)[3], 1.0f);

  // A thin dual brush along the same path: in "multiply" the stroke shows only where both painted, and
  // nothing where the dual layer has no tile at all.
  s.dual_brush.enabled = true;
  s.dual_brush.size = 2;
  s.dual_brush.hardness = 1;
  s.dual_brush.spacing = 0.25f;
  raster::Surface gated = rgba8();
  const Rect bounds = render_stroke_to_surface(gated, s, pts, nullptr, false, 1);
  EXPECT_EQ(bounds, render_stroke_to_surface(plain, s, pts, nullptr, false, 1));
  EXPECT_EQ(px(gated, 50, 10), (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(px(gated, 50, 30)[3], 0.0f);  // same tile as the dual dabs, outside them
  EXPECT_EQ(px(gated, 50, 80)[3], 0.0f);  // a tile the dual brush never reached
}

TEST(StrokeMask, CoverageWithoutOpacityOrColour) {
  BrushSettings s;
  s.size = 10;
  s.hardness = 1;
  s.smoothing.amount = 0;
  const std::vector<StrokePoint> pts{pt(10.5, 10.5), pt(30.5, 10.5)};
  const StrokeMask full = render_stroke_mask(s, pts);
  s.opacity = 0.2f;
  s.color = {1, 0, 0, 1};
  const StrokeMask faint = render_stroke_mask(s, pts);
  EXPECT_EQ(full.rect, faint.rect);
  EXPECT_EQ(full.values, faint.values);
  EXPECT_EQ(full.rect, (Rect{4, 4, 36, 17}));  // the f32 spacing 0.1 steps a hair over 1 px: last dab at 29.5
  auto at = [&](int32_t x, int32_t y) {
    return full.values[static_cast<size_t>((y - full.rect.y0) * full.rect.width() + (x - full.rect.x0))];
  };
  EXPECT_EQ(at(20, 10), 1.0f);
  EXPECT_EQ(at(20, 16), 0.0f);
  // Clipped to a canvas, the mask covers the canvas part only.
  const StrokeMask clipped = render_stroke_mask(s, pts, Rect{0, 0, 20, 20});
  EXPECT_EQ(clipped.rect, (Rect{4, 4, 20, 17}));
  EXPECT_TRUE(render_stroke_mask(s, {}).values.empty());
}

TEST(Composite, TextureBlendModes) {
  struct Case {
    const char* mode;
    float a, b, c, expected;
  };
  for (const Case& c : {Case{"multiply", 0.8f, 0.5f, 1, 0.4f}, Case{"multiply", 0, 1, 1, 0},
                        Case{"subtract", 0.8f, 0.5f, 1, 0.3f}, Case{"darken", 0.8f, 0.5f, 1, 0.5f},
                        Case{"height", 0.5f, 0.6f, 1, 0.5f}, Case{"height", 0.5f, 0.4f, 1, 0},
                        Case{"linearHeight", 0.5f, 0.9f, 0, 0.5f * 0.1f}, Case{"hardMix", 0.6f, 0.5f, 1, 1},
                        Case{"colorDodge", 0.5f, 1, 1, 1}, Case{"linearBurn", 0.5f, 0.25f, 1, 0}}) {
    EXPECT_NEAR(texture_blend(c.mode, c.a, c.b, c.c), c.expected, 1e-6) << c.mode << " " << c.b;
  }
}

TEST(Composite, BlendModesAndDissolve) {
  BrushSettings s;
  s.size = 8;
  s.hardness = 1;
  s.smoothing.amount = 0;
  s.color = {0.5f, 0.5f, 0.5f, 1};
  const std::vector<StrokePoint> pts{pt(10.5, 10.5)};
  raster::Surface base = rgba8();
  ASSERT_TRUE(raster::fill_region(base, {0, 0, 32, 32}, std::vector<float>{1, 0.6f, 0.2f, 1}));

  s.mode = color::BlendMode::Multiply;
  raster::Surface m = base;
  render_stroke_to_surface(m, s, pts, nullptr, false, 1);
  const auto mul = px(m, 10, 10);
  EXPECT_NEAR(mul[0], 0.5f, 1 / 255.0f);
  EXPECT_NEAR(mul[1], 0.3f, 1 / 255.0f);
  EXPECT_NEAR(mul[2], 0.1f, 1 / 255.0f);

  // Dissolve paints some pixels fully and leaves the rest; the same stroke dissolves the same way.
  s.mode = color::BlendMode::Dissolve;
  s.opacity = 0.3f;
  raster::Surface d1 = base, d2 = base;
  render_stroke_to_surface(d1, s, pts, nullptr, false, 1);
  render_stroke_to_surface(d2, s, pts, nullptr, false, 1);
  EXPECT_EQ(d1, d2);
  int painted = 0, kept = 0;
  for (int y = 8; y < 13; ++y)
    for (int x = 8; x < 13; ++x) {
      const auto v = px(d1, x, y);
      if (v[1] == px(base, x, y)[1])
        ++kept;
      else if (std::abs(v[1] - 0.5f) < 0.003f)
        ++painted;
    }
  EXPECT_EQ(painted + kept, 25);
  EXPECT_GT(painted, 0);
  EXPECT_GT(kept, painted);
}

TEST(Composite, ResultDoesNotDependOnThreads) {
  BrushSettings s;
  s.size = 60;
  s.hardness = 0;
  s.spacing = 0.05f;
  std::vector<StrokePoint> pts;
  for (int i = 0; i < 40; ++i) pts.push_back(pt(20 + 7.3 * i, 40 + 3.1 * i));
  raster::Surface one = rgba8(), many = rgba8();
  BrushSettings large = s;  // dabs big enough that their rows are shared out too
  large.size = 700;
  large.spacing = 0.3f;
  {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
    render_stroke_to_surface(one, s, pts, nullptr, false, 1);
    render_stroke_to_surface(one, large, pts, nullptr, false, 1);
  }
  render_stroke_to_surface(many, s, pts, nullptr, false, 1);
  render_stroke_to_surface(many, large, pts, nullptr, false, 1);
  EXPECT_EQ(one, many);
  EXPECT_FALSE(one.tiles.empty());
}

TEST(Composite, AnySplitOfThePointsGivesTheSameStroke) {
  // Fed point by point, each batch's few dabs accumulate one after the other; fed at once, the masks and
  // tiles are shared out on the pool. Both must leave the same alpha and colours.
  BrushSettings s;
  s.size = 100;  // 32 dabs of this size make a batch large enough for the pool
  s.hardness = 0.2f;
  s.spacing = 0.05f;
  s.flow = 0.4f;
  s.color_dynamics.enabled = true;
  s.color_dynamics.hue_jitter = 1;
  std::vector<StrokePoint> pts;
  for (int i = 0; i < 40; ++i) pts.push_back(pt(20 + 7.3 * i, 40 + 3.1 * (i % 7)));
  const raster::PixelFormat format = rgba8().format;
  StrokeRenderer whole = new_stroke_renderer(s, format, 1), split = new_stroke_renderer(s, format, 1);
  feed_stroke_points(whole.engine, pts, whole.pending_dabs);
  render_pending_dabs(whole);
  for (const StrokePoint& p : pts) {
    feed_stroke_points(split.engine, std::span(&p, 1), split.pending_dabs);
    render_pending_dabs(split);
  }
  ASSERT_EQ(whole.main.tiles.size(), split.main.tiles.size());
  for (const auto& [key, tile] : whole.main.tiles) {
    ASSERT_TRUE(split.main.tiles.contains(key));
    EXPECT_EQ(tile.alpha, split.main.tiles.at(key).alpha);
    EXPECT_EQ(tile.color, split.main.tiles.at(key).color);
    EXPECT_FALSE(tile.color.empty());
  }
  EXPECT_EQ(whole.main.bounds, split.main.bounds);
  EXPECT_EQ(whole.main.dirty, split.main.dirty);
}

TEST(Composite, LongSegmentsAccumulateInBoundedBatches) {
  // Each segment from one corner of the coordinate range to the other walks its full share of samples
  // at a tiny spacing; the dabs of the whole stroke (millions) must never be held at once, and the
  // batches must paint what one batch paints.
  BrushSettings s;
  s.size = 1;
  s.spacing = 0.01f;
  s.smoothing.amount = 0;
  std::vector<StrokePoint> far;
  for (int i = 0; i < 40; ++i) far.push_back(i % 2 ? pt(1e6, 1e6) : pt(-1e6, -1e6));
  StrokeRenderer r = new_stroke_renderer(s, rgba8().format, 1);
  r.clip = Rect{0, 0, 64, 64};
  feed_and_render(r, far);
  EXPECT_TRUE(r.pending_dabs.empty());
  EXPECT_LT(r.pending_dabs.capacity(), size_t{1} << 20);

  const std::vector<StrokePoint> across{pt(0.5, 3.5), pt(500.5, 3.5), pt(0.5, 9.5)};  // ~100000 dabs
  StrokeRenderer batched = new_stroke_renderer(s, rgba8().format, 1), whole = batched;
  feed_and_render(batched, across);
  feed_stroke_points(whole.engine, across, whole.pending_dabs);
  render_pending_dabs(whole);
  ASSERT_EQ(batched.main.tiles.size(), whole.main.tiles.size());
  for (const auto& [key, tile] : whole.main.tiles) EXPECT_EQ(tile.alpha, batched.main.tiles.at(key).alpha);
  EXPECT_EQ(batched.main.bounds, whole.main.bounds);
}

TEST(LiveTail, MarkDirtyAndTailPreview) {
  BrushSettings s;
  s.size = 10;
  s.smoothing.amount = 0;
  StrokeRenderer r = new_stroke_renderer(s, std::nullopt, 1);
  const StrokePoint first = pt(100.5, 100.5);
  feed_stroke_points(r.engine, std::span(&first, 1), r.pending_dabs);
  render_pending_dabs(r);
  // Only the held-back first point: the tail shows it, the stroke itself has nothing yet.
  EXPECT_TRUE(r.main.tiles.empty());
  std::optional<StrokeRenderer> tail = preview_stroke_tail(r);
  ASSERT_TRUE(tail);
  EXPECT_FALSE(tail->main.tiles.empty());
  EXPECT_EQ(tail->main.dirty.size(), tail->main.tiles.size());
  EXPECT_TRUE(r.main.tiles.empty());  // the preview left the renderer alone

  // Once a segment placed the first point, no tail remains without smoothing.
  const StrokePoint second = pt(140.5, 100.5);
  feed_stroke_points(r.engine, std::span(&second, 1), r.pending_dabs);
  render_pending_dabs(r);
  EXPECT_FALSE(preview_stroke_tail(r));
  r.main.dirty.clear();
  mark_dirty_rect(r, {60, 60, 120, 70});
  EXPECT_EQ(r.main.dirty, (std::set<StrokeTileKey>{{1, 1}}));  // (0, 0) and (1, 0) have no tile
  mark_dirty_rect(r, {60, 60, 130, 70});
  EXPECT_EQ(r.main.dirty, (std::set<StrokeTileKey>{{1, 1}, {2, 1}}));
  mark_dirty_rect(r, {});
  EXPECT_EQ(r.main.dirty.size(), 2u);

  const StrokeLayer copy = copy_stroke_tiles(r.main, {{1, 1}, {9, 9}});
  EXPECT_EQ(copy.tiles.size(), 1u);
  EXPECT_TRUE(copy.dirty.empty());
  EXPECT_EQ(copy.bounds, r.main.bounds);
}

// The live refresh against its two passes one after the other (the stroke's dirty tiles, then the
// preview of its end over them), one pointer event a batch with smoothing so that every batch has a
// tail: the same bytes after every batch, on a textured 16-bit layer, plain and with a dual brush.
TEST(LiveTail, RefreshPaintsWhatTheTwoPassesPaint) {
  raster::Surface base = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U16, true});
  std::vector<float> texture(size_t{400} * 300 * 4);
  for (size_t i = 0; i < texture.size(); ++i) texture[i] = float((i * 2654435761u) % 1000) / 999.0f;
  ASSERT_TRUE(raster::write_region(base, {0, 0, 400, 300}, texture));
  for (const bool dual : {false, true}) {
    BrushSettings s;
    s.size = 90;
    s.hardness = 0.2f;
    s.smoothing.amount = 0.5f;
    s.color = {0.8f, 0.1f, 0.2f, 0.9f};
    s.dual_brush.enabled = dual;
    s.dual_brush.size = 30;
    raster::Surface two_passes = base, refreshed = base;
    StrokeRenderer a = new_stroke_renderer(s, base.format, 1), b = a;
    Rect tail_a, tail_b;
    size_t tails = 0;
    for (int i = 0; i < 60; ++i) {
      const StrokePoint p = pt(200 + 150 * std::cos(i * 0.08), 150 + 110 * std::sin(i * 0.08));
      for (auto [r, target, tail] :
           {std::tuple{&a, &two_passes, &tail_a}, std::tuple{&b, &refreshed, &tail_b}}) {
        feed_stroke_points(r->engine, std::span(&p, 1), r->pending_dabs, &r->pending_dual_dabs);
        render_pending_dabs(*r);
        if (!tail->empty()) {
          ASSERT_TRUE(raster::write_region(*target, *tail, *raster::read_region(base, *tail)));
          mark_dirty_rect(*r, *tail);
        }
      }
      composite_stroke(a, base, two_passes, nullptr, false, false);
      tail_a = {};
      if (auto p = preview_stroke_tail(a))
        tail_a = composite_stroke(*p, base, two_passes, nullptr, false, false);
      tail_b = composite_live_stroke(b, base, refreshed, nullptr, false).provisional;
      tails += !tail_b.empty();
      ASSERT_EQ(tail_b, tail_a) << "batch " << i;
      ASSERT_EQ(*raster::read_region_raw(refreshed, {0, 0, 400, 300}),
                *raster::read_region_raw(two_passes, {0, 0, 400, 300}))
          << "batch " << i << (dual ? " with the dual brush" : "");
    }
    EXPECT_GT(tails, 50u);
  }
}

}  // namespace
}  // namespace qv::paint::stroke_render_test
