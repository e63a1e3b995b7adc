// Dab placement: spacing, timed placement, build-up, smoothing and the held-back first point.
#include "paint/stroke_engine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace qv::paint::stroke_engine_test {
namespace {

BrushSettings plain_brush(float size, float spacing) {
  BrushSettings s;
  s.size = size;
  s.spacing = spacing;
  s.smoothing.amount = 0;
  return s;
}

StrokePoint pt(double x, double y, double t = 0, float pressure = 1) {
  StrokePoint p;
  p.x = x;
  p.y = y;
  p.time_ms = t;
  p.pressure = pressure;
  return p;
}

std::vector<double> xs(const std::vector<Dab>& dabs) {
  std::vector<double> out;
  for (const Dab& d : dabs) out.push_back(d.x);
  return out;
}

TEST(DabPlacement, SpacingIsAFractionOfTheDiameterCarriedAcrossSegments) {
  const BrushSettings s = plain_brush(10, 0.25f);
  const std::vector<StrokePoint> pts{pt(0, 0), pt(10, 0)};
  const std::vector<Dab> dabs = compute_stroke_dabs(pts, s);
  EXPECT_EQ(xs(dabs), (std::vector<double>{0, 2.5, 5, 7.5, 10}));
  for (size_t i = 0; i < dabs.size(); ++i) {
    EXPECT_EQ(dabs[i].serial, i);
    EXPECT_EQ(dabs[i].y, 0);
  }

  // The remainder of one segment carries into the next: 0..3 then 3..10 places the same dabs.
  const std::vector<StrokePoint> split{pt(0, 0), pt(3, 0), pt(10, 0)};
  EXPECT_EQ(xs(compute_stroke_dabs(split, s)), (std::vector<double>{0, 2.5, 5, 7.5, 10}));

  // Any split of the points into batches gives the same dabs.
  StrokeEngine e = new_stroke_engine(s, 1.0);
  std::vector<Dab> batched;
  feed_stroke_points(e, std::span(split).subspan(0, 2), batched);
  feed_stroke_points(e, std::span(split).subspan(2), batched);
  finish_stroke(e, batched);
  EXPECT_EQ(xs(batched), (std::vector<double>{0, 2.5, 5, 7.5, 10}));
}

TEST(DabPlacement, StepFloorsAndPressureSize) {
  // Spacing 0 with size 20 steps 0.5 px; pressure 0.5 halves the diameter.
  struct Case {
    float size, spacing, pressure;
    size_t dabs_over_10px;
    float radius;
  };
  for (const Case c : {Case{20, 0, 1, 21, 10}, Case{20, 0.25f, 0.5f, 5, 5}, Case{20, 0.1f, 0, 21, 0.5f},
                       Case{1e9f, 0.1f, 1, 1, 2500}}) {  // no settings ask for a dab beyond 5000 px
    const std::vector<StrokePoint> pts{pt(0, 0, 0, c.pressure), pt(10, 0, 0, c.pressure)};
    const std::vector<Dab> dabs = compute_stroke_dabs(pts, plain_brush(c.size, c.spacing));
    EXPECT_EQ(dabs.size(), c.dabs_over_10px) << c.size << " " << c.spacing << " " << c.pressure;
    EXPECT_FLOAT_EQ(dabs.front().radius, c.radius);
  }
}

TEST(DabPlacement, DirectionIsCountedWithYUp) {
  const std::vector<StrokePoint> down{pt(0, 0), pt(0, 10)};
  const std::vector<Dab> dabs = compute_stroke_dabs(down, plain_brush(10, 0.25f));
  ASSERT_EQ(dabs.size(), 5u);
  BrushSettings s = plain_brush(10, 0.25f);
  s.shape_dynamics.enabled = true;
  s.shape_dynamics.angle.control = "direction";
  for (const Dab& d : compute_stroke_dabs(down, s)) EXPECT_NEAR(d.angle, -std::numbers::pi / 2, 1e-6);
}

TEST(DabPlacement, OnePointIsReleasedByFinishing) {
  StrokeEngine e = new_stroke_engine(plain_brush(10, 0.25f), 1.0);
  std::vector<Dab> dabs;
  const StrokePoint p = pt(4, 5);
  feed_stroke_points(e, std::span(&p, 1), dabs);
  EXPECT_TRUE(dabs.empty());
  finish_stroke(e, dabs);
  ASSERT_EQ(dabs.size(), 1u);
  EXPECT_EQ(dabs[0].x, 4);
  EXPECT_EQ(dabs[0].angle, 0);
  EXPECT_TRUE(compute_stroke_dabs({}, plain_brush(10, 0.25f)).empty());
}

TEST(DabPlacement, TimedPlacementWhenSpacingIsOff) {
  BrushSettings s = plain_brush(10, 0.25f);
  s.spacing_enabled = false;
  // 3 px and 100 ms: the first point, then six samples (cap ceil(2 x 3)) 8 ms apart.
  StrokeEngine e = new_stroke_engine(s, 1.0);
  std::vector<Dab> dabs;
  const std::vector<StrokePoint> pts{pt(0, 0, 0), pt(3, 0, 100)};
  feed_stroke_points(e, pts, dabs);
  ASSERT_EQ(dabs.size(), 7u);
  EXPECT_NEAR(dabs[1].x, 3 * 0.08, 1e-12);
  EXPECT_NEAR(dabs[6].x, 3 * 0.48, 1e-12);
  EXPECT_DOUBLE_EQ(e.main_walker.timed_elapsed, 4);
  // Equal times: one sample at the second point.
  const std::vector<StrokePoint> same_time{pt(0, 0, 5), pt(5, 0, 5)};
  EXPECT_EQ(xs(compute_stroke_dabs(same_time, s)), (std::vector<double>{0, 5}));
  // Two points a million pixels and years apart place no more samples than any other capped segment.
  const std::vector<StrokePoint> far{pt(-1e6, 0, 0), pt(1e6, 0, 1e12)};
  EXPECT_EQ(compute_stroke_dabs(far, s).size(), 65536u + 1);
}

TEST(DabPlacement, BuildUpWhileThePenRests) {
  BrushSettings s = plain_brush(10, 0.25f);
  s.build_up = true;
  for (auto [rate, expected] : {std::pair{20.0f, 5u}, std::pair{0.0f, 1u}, std::pair{5000.0f, 201u}}) {
    s.build_up_rate = rate;
    const std::vector<StrokePoint> pts{pt(7, 7, 0), pt(7, 7, 200)};
    const std::vector<Dab> dabs = compute_stroke_dabs(pts, s);
    EXPECT_EQ(dabs.size(), expected) << rate;
    for (const Dab& d : dabs) EXPECT_EQ(d.x, 7);
  }
  // A pen resting for a year or two points a million pixels apart place a bounded number of samples.
  const std::vector<StrokePoint> year{pt(7, 7, 0), pt(7, 7, 3.2e10)};
  EXPECT_EQ(compute_stroke_dabs(year, s).size(), 65537u);
  BrushSettings fine = plain_brush(1, 0.01f);
  const std::vector<StrokePoint> far{pt(-1e6, 0), pt(1e6, 0), pt(1e6, 3)};
  const std::vector<Dab> capped = compute_stroke_dabs(far, fine);
  EXPECT_EQ(capped.size(), 65536u + 1 + 6);  // the capped segment, then 0.5 px steps from its end
  EXPECT_DOUBLE_EQ(capped[65537].x, 1e6);
  EXPECT_DOUBLE_EQ(capped[65537].y, 0.5);
  // A timestamp that is not finite neither builds up nor hangs.
  const std::vector<StrokePoint> inf{pt(7, 7, 0), pt(7, 7, INFINITY)};
  EXPECT_EQ(compute_stroke_dabs(inf, s).size(), 1u);
}

TEST(Smoothing, PulledStringAndExponential) {
  BrushSettings s = plain_brush(10, 0.25f);
  s.smoothing.amount = 0.5f;
  s.smoothing.pulled_string = true;
  StrokeEngine e = new_stroke_engine(s, 2.0);  // string length 50 / 2 = 25 px
  std::vector<Dab> dabs;
  const std::vector<StrokePoint> pts{pt(0, 0), pt(20, 0), pt(30, 0)};
  feed_stroke_points(e, pts, dabs);
  ASSERT_TRUE(e.smoothed);
  EXPECT_DOUBLE_EQ(e.smoothed->x, 5);

  s.smoothing.pulled_string = false;
  s.smoothing.catch_up = true;
  StrokeEngine x = new_stroke_engine(s, 1.0);
  const std::vector<StrokePoint> timed{pt(0, 0, 0), pt(8, 0, 48)};
  feed_stroke_points(x, timed, dabs);
  ASSERT_EQ(x.scratch.size(), 4u);  // the first point, then three steps each halving the distance
  EXPECT_DOUBLE_EQ(x.scratch[1].x, 4);
  EXPECT_DOUBLE_EQ(x.scratch[3].x, 7);
}

TEST(Smoothing, CatchUpOnEndWalksToTheReleasePoint) {
  for (bool catch_up : {true, false}) {
    BrushSettings s = plain_brush(2, 0.5f);
    s.smoothing.amount = 0.9f;
    s.smoothing.catch_up = false;
    s.smoothing.catch_up_on_end = catch_up;
    const std::vector<StrokePoint> pts{pt(0, 0), pt(100, 0)};
    const std::vector<Dab> dabs = compute_stroke_dabs(pts, s);
    ASSERT_FALSE(dabs.empty());
    if (catch_up)
      EXPECT_DOUBLE_EQ(dabs.back().x, 100);
    else
      EXPECT_LT(dabs.back().x, 11);  // the smoothed point moved 10 % of the way
  }
}

TEST(Dynamics, RandomNumbersAndDynamicValues) {
  // Seed 0 and serial 0 still give every quantity its own number.
  EXPECT_NE(brush_unit(0, 0, 0x8cb92ba72f3d8dd7), brush_unit(0, 0, 0xa62b82f58db8a985));
  const float u = brush_unit(123, 4, 5);
  EXPECT_GE(u, 0.0f);
  EXPECT_LT(u, 1.0f);

  Dynamic d;
  DabSample sample;
  EXPECT_EQ(dynamic_value(d, sample, 0.9f), 1.0f);
  d.jitter = 1;
  d.minimum = 0.3f;
  EXPECT_FLOAT_EQ(dynamic_value(d, sample, 0.99f), 0.3f);
  d.jitter = 0;
  d.control = "penPressure";
  sample.point.pressure = 0.5f;
  EXPECT_FLOAT_EQ(dynamic_value(d, sample, 0.0f), 0.65f);

  // Transfer opacity on pen pressure does not take the pressure twice with pressureOpacity.
  BrushSettings s = plain_brush(10, 0.25f);
  s.pressure_opacity = true;
  s.transfer.enabled = true;
  s.transfer.opacity.control = "penPressure";
  DabGenerator g{s, 0, 0};
  std::vector<Dab> out;
  dabs_for_sample(g, sample, out);
  EXPECT_FLOAT_EQ(out.at(0).opacity, 0.5f);
  s.transfer.enabled = false;
  DabGenerator g2{s, 0, 0};
  dabs_for_sample(g2, sample, out);
  EXPECT_FLOAT_EQ(out.at(1).opacity, 0.5f);
}

TEST(Dynamics, ColourDynamics) {
  BrushSettings s = plain_brush(10, 0.25f);
  s.color = {1, 0, 0, 1};
  s.background = {0, 0, 1, 0.5f};
  s.color_dynamics.enabled = true;
  DabSample sample;
  struct Case {
    float purity, hue_jitter;
    const char* fg_bg;
    uint64_t index;
    std::array<float, 4> expected;
  };
  // Purity -1 greys, 1 saturates; a fade control moves to the background over fadeSteps samples.
  for (const Case& c : {Case{0, 0, "off", 0, {1, 0, 0, 1}}, Case{-1, 0, "off", 0, {1, 1, 1, 1}},
                        Case{1, 0, "off", 0, {1, 0, 0, 1}}, Case{0, 0, "fade", 25, {0, 0, 1, 0.5f}}}) {
    s.color_dynamics.purity = c.purity;
    s.color_dynamics.hue_jitter = c.hue_jitter;
    s.color_dynamics.fg_bg.control = c.fg_bg;
    sample.index = c.index;
    const DabGenerator g{s, 3, 0, std::nullopt};
    EXPECT_EQ(dab_color(g, sample, 3, 7), c.expected) << c.purity << " " << c.fg_bg;
  }
  // Hue jitter 1 moves the hue by at most half the circle; the value and saturation stay.
  s.color_dynamics.purity = 0;
  s.color_dynamics.fg_bg.control = "off";
  s.color_dynamics.hue_jitter = 1;
  const DabGenerator g{s, 3, 0, std::nullopt};
  bool moved = false;
  for (uint64_t key = 0; key < 50; ++key) {
    const auto c = dab_color(g, sample, 3, key);
    EXPECT_FLOAT_EQ(std::max({c[0], c[1], c[2]}), 1.0f);
    EXPECT_FLOAT_EQ(std::min({c[0], c[1], c[2]}), 0.0f);
    moved |= c != std::array<float, 4>{1, 0, 0, 1};
  }
  EXPECT_TRUE(moved);

  // Per stroke (perTip off): every dab of the stroke has the first dab's colour.
  s.color_dynamics.per_tip = false;
  s.color_dynamics.brightness_jitter = 1;
  const std::vector<StrokePoint> pts{pt(0, 0), pt(40, 0)};
  const std::vector<Dab> dabs = compute_stroke_dabs(pts, s);
  ASSERT_GT(dabs.size(), 2u);
  for (const Dab& d : dabs) EXPECT_EQ(d.color, dabs.front().color);
  s.color_dynamics.per_tip = true;
  const std::vector<Dab> per_tip = compute_stroke_dabs(pts, s);
  EXPECT_NE(per_tip[1].color, per_tip[2].color);
}

TEST(DualBrush, OwnWalkerAndDabsLeaveTheMainDabsAlone) {
  BrushSettings s = plain_brush(10, 0.25f);
  const std::vector<StrokePoint> pts{pt(0, 0), pt(0, 10), pt(20, 10)};
  const std::vector<Dab> plain = compute_stroke_dabs(pts, s);
  s.dual_brush.enabled = true;
  s.dual_brush.size = 4;
  s.dual_brush.spacing = 1;  // a dual dab every 4 px
  s.dual_brush.count = 40;   // at most 16 a sample
  s.dual_brush.flip = true;
  s.dual_brush.scatter = 1;
  s.dual_brush.both_axes = true;
  std::vector<Dab> main, dual;
  StrokeEngine e = new_stroke_engine(s, 1);
  feed_stroke_points(e, pts, main, &dual);
  finish_stroke(e, main, &dual);
  ASSERT_EQ(main.size(), plain.size());
  for (size_t i = 0; i < main.size(); ++i) EXPECT_EQ(main[i].x, plain[i].x);
  EXPECT_EQ(xs(compute_stroke_dabs(pts, s)), xs(plain));
  // 30 px of path: samples at 0, 4, ..., 28, sixteen dabs each, scattered within one radius (2 px).
  ASSERT_EQ(dual.size(), 8u * 16u);
  bool flipped = false;
  for (size_t i = 0; i < dual.size(); ++i) {
    EXPECT_EQ(dual[i].serial, i);
    EXPECT_FALSE(dual[i].flip_y);
    EXPECT_EQ(dual[i].radius, 2.0f);
    flipped |= dual[i].flip_x;
  }
  EXPECT_TRUE(flipped);
  EXPECT_LE(std::abs(dual[16].x - 0), 2.0);
  EXPECT_LE(std::abs(dual[16].y - 4), 2.0);
}

TEST(Dynamics, ScatterCountIsCapped) {
  BrushSettings s = plain_brush(10, 0.25f);
  s.scattering.enabled = true;
  for (auto [count, dabs] : {std::pair{0u, 1u}, std::pair{40u, 16u}, std::pair{3u, 3u}}) {
    s.scattering.count = count;
    DabGenerator g{s, 0, 0};
    std::vector<Dab> out;
    dabs_for_sample(g, DabSample{}, out);
    EXPECT_EQ(out.size(), dabs) << count;
  }
}

}  // namespace
}  // namespace qv::paint::stroke_engine_test
