// The mixer brush's reservoir, pick-up and depletion, and colour replacement's matching, limits and
// sampling.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <tbb/task_arena.h>

#include <cmath>

#include "paint/mixer.hpp"
#include "paint/replace_color.hpp"

namespace qv::paint::mixer_replace_test {
namespace {

constexpr raster::PixelFormat kRgba8{raster::ColorMode::Rgb, raster::SampleType::U8, true};
constexpr raster::PixelFormat kRgbaF{raster::ColorMode::Rgb, raster::SampleType::F32, true};

// `px` holds one pixel's samples, repeated over columns 0 to 79 and rows 0 to 39. A tip of size 8
// moving from x = 5 to x = 75 along y = 20 reaches about x = 1 to 79, so it stays on painted
// canvas.
raster::Surface field(raster::PixelFormat f, std::vector<float> px) {
  raster::Surface s = raster::new_surface(f);
  // The ASSERT_ macros return from the function without a value, so a helper with a return value
  // has to use EXPECT_, which records the failure and carries on.
  EXPECT_TRUE(raster::fill_region(s, {0, 0, 80, 40}, px));
  return s;
}

std::array<float, 4> at(const raster::Surface& s, int32_t x, int32_t y) {
  std::array<float, 4> v{};
  raster::sample_pixel(s, x, y, v);
  return v;
}

BrushSettings hard(float size) {
  BrushSettings b;
  b.size = size;
  b.hardness = 1;
  b.spacing = 0.25f;
  return b;
}

TEST(MixerStroke, DryBrushPaintsTheReservoirAndRunsDown) {
  raster::Surface s = field(kRgbaF, {1, 1, 1, 1});
  // The brush starts with opaque red at level 1.0 and with `has_pickup` false. The stroke writes
  // back into this object, which is how the level can be checked afterwards.
  MixerState st{true, {1, 0, 0, 1}, false, {0, 0, 0, 1}, 1.0f};
  const std::vector<StrokePoint> pts{{5, 20}, {75, 20}};
  const geom::Rect r = mixer_stroke(s, nullptr, pts, hard(8), {0, 0, 0, 1}, st, nullptr, false);
  EXPECT_FALSE(r.empty());
  // The first dab uses the full level over an F32 surface, so the red is exact and needs no
  // tolerance.
  EXPECT_EQ(at(s, 5, 20), (std::array<float, 4>{1, 0, 0, 1}));
  // Later dabs paint with less of the level, so the far end is paler.
  EXPECT_GT(at(s, 74, 20)[1], at(s, 20, 20)[1]);
  // The level is left lowered in the caller's state, so another stroke given the same state goes
  // on from here and not from a full brush.
  EXPECT_LT(st.reservoir_level, 0.5f);
  EXPECT_FALSE(st.has_pickup);
}

TEST(MixerStroke, WetUnloadedBrushDragsTheCanvasAndTheLockKeepsAlpha) {
  raster::Surface s = field(kRgbaF, {0, 0, 1, 0.5f});
  // Columns 0 to 9 become yellow and the rest stays blue, both at alpha 0.5. The stroke starts in
  // the yellow at x = 5 and ends in the blue at x = 40.
  ASSERT_TRUE(raster::fill_region(s, {0, 0, 10, 40}, std::vector<float>{1, 1, 0, 0.5f}));
  MixerState st;
  const std::vector<StrokePoint> pts{{5, 20}, {40, 20}};
  mixer_stroke(s, nullptr, pts, hard(8), {1, 0.5f, 1, 1}, st, nullptr, true);
  EXPECT_TRUE(st.has_pickup);
  // Blue has no red in it, so any red at x = 15 must have been carried over the border at x = 10.
  EXPECT_GT(at(s, 15, 20)[0], 0.2f);  // yellow dragged into the blue
  EXPECT_EQ(at(s, 15, 20)[3], 0.5f);  // alpha locked
  // An unloaded brush without pick-up paint paints nothing.
  raster::Surface clean = field(kRgba8, {0.2f, 0.4f, 0.6f, 1});
  // The comparison uses values read back from an untouched copy, so both sides have gone through
  // the same 8-bit storage.
  const raster::Surface before = clean;
  MixerState empty;
  mixer_stroke(clean, nullptr, pts, hard(8), {0, 0.5f, 1, 1}, empty, nullptr, false);
  EXPECT_EQ(at(clean, 20, 20), at(before, 20, 20));
}

TEST(ReplaceColorStroke, MatchLimitsAndSampling) {
  // Red field, a green bar at x 30..34 and a red island at 36..40 beyond it.
  raster::Surface base = field(kRgba8, {1, 0, 0, 1});
  ASSERT_TRUE(raster::fill_region(base, {30, 0, 34, 40}, std::vector<float>{0, 1, 0, 1}));
  ASSERT_TRUE(
      raster::fill_region(base, {0, 30, 80, 40}, std::vector<float>{1, 0, 0, 0}));  // transparent rows
  // One dab of radius 10 around x = 28 spans about x = 18 to 38. The probes at x = 26, 31 and 36
  // all lie under it, so the cases differ by matching and not by reach.
  const std::vector<StrokePoint> one{{28, 20}};
  ReplaceColorParams p;
  p.color = {0, 0, 1, 1};
  p.tolerance = 0.1f;
  p.anti_alias = false;
  struct Case {
    const char* name;
    SamplingLimits limits;
    SamplingMode sampling;
    bool left, beyond;  // recoloured at (26, 20) and at (36, 20); the green bar never is
  };
  // The green bar separates x = 36 from the dab's centre, so the contiguous limit stops there
  // while the discontiguous one passes over it. The swatch is left at its default, and red is far
  // outside a tolerance of 0.1 from white.
  const Case cases[] = {
      {"contiguous", SamplingLimits::Contiguous, SamplingMode::Continuous, true, false},
      {"discontiguous", SamplingLimits::Discontiguous, SamplingMode::Continuous, true, true},
      {"a white swatch matches nothing", SamplingLimits::Discontiguous, SamplingMode::BackgroundSwatch, false,
       false},
  };
  for (const Case& c : cases) {
    // Each case recolours its own copy; a shared surface would hand blue pixels from one case to
    // the next.
    raster::Surface s = base;
    ReplaceColorParams q = p;
    q.limits = c.limits;
    q.sampling = c.sampling;
    replace_color_stroke(s, one, hard(20), q, nullptr, false);
    // The red field has blue 0, so a blue sample above 0.3 can only come from the replacement. The
    // comparison with the flag checks both outcomes.
    EXPECT_EQ(at(s, 26, 20)[2] > 0.3f, c.left) << c.name;
    EXPECT_EQ(at(s, 36, 20)[2] > 0.3f, c.beyond) << c.name;
    EXPECT_EQ(at(s, 31, 20), (std::array<float, 4>{0, 1, 0, 1})) << c.name;
    EXPECT_EQ(at(s, 26, 20)[3], 1.0f) << c.name;
    EXPECT_EQ(at(s, 28, 32), (std::array<float, 4>{1, 0, 0, 0})) << c.name;  // transparent stays
  }
}

TEST(ReplaceColorOptions, ReadersTakeNamesAndOneKeyObjects) {
  using nlohmann::json;
  EXPECT_EQ(replacement_mode_from_value("luminosity").value(), ReplaceMode::Luminosity);
  EXPECT_EQ(replacement_mode_from_value(json::parse(R"({"hue": null})")).value(), ReplaceMode::Hue);
  EXPECT_EQ(eraser_sampling_from_value("backgroundSwatch").value(), SamplingMode::BackgroundSwatch);
  EXPECT_EQ(eraser_limits_from_value(json::parse(R"({"findEdges": null})")).value(), SamplingLimits::FindEdges);
  // The readers are case-sensitive: "Color" is refused although `color` is in the list. In the
  // object form the key names the variant and its value must be null, so the 1 in the last entry
  // is refused.
  const std::pair<base::JsonResult<ReplaceMode>, std::string> refused[] = {
      {replacement_mode_from_value("Color"),
       "unknown variant `Color`, expected one of `hue`, `saturation`, `color`, `luminosity`"},
      {replacement_mode_from_value(json()), "invalid type: null, expected string or map"},
      {replacement_mode_from_value(json::parse(R"({"hue": 1})")), "invalid type: integer `1`, expected unit"},
  };
  for (const auto& [r, text] : refused) {
    // The error is read only once the result is known to hold one, so a wrongly accepted value
    // ends the test here.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), text);
  }
  EXPECT_EQ(eraser_limits_from_value(2).error(), "invalid type: integer `2`, expected string or map");
  EXPECT_EQ(eraser_sampling_from_value("twice").error(),
            "unknown variant `twice`, expected one of `continuous`, `once`, `backgroundSwatch`");
}

// The strokes split each dab's rows across threads; the pixels and the reservoir must not depend on it.
namespace threads {

constexpr raster::PixelFormat kRgba16{raster::ColorMode::Rgb, raster::SampleType::U16, true};

raster::Surface bands(raster::PixelFormat f, float shift) {
  raster::Surface s = raster::new_surface(f);
  for (int32_t x = 0; x < 640; x += 40) {
    const float t = static_cast<float>(x) / 640.0f;
    EXPECT_TRUE(raster::fill_region(s, {x, 20, x + 40, 380}, std::array<float, 4>{t, shift, 1 - t, 0.5f + t / 2}));
  }
  return s;
}

std::vector<float> pixels(const raster::Surface& s) {
  return raster::read_region(s, {0, 0, 640, 400}).value();
}

struct Painted {
  std::vector<float> mixer_sampled, mixer_own, replaced, replaced_loose;
  MixerState reservoir;
};

// Runs two mixer strokes and two replacements over the same path. The tip is 120 wide, so every
// dab has many rows to divide among threads.
Painted paint_all() {
  const raster::Surface base = bands(kRgba16, 0.3f), sample = bands(kRgbaF, 0.8f);
  std::vector<StrokePoint> pts;
  for (int i = 0; i <= 100; ++i) pts.push_back({40.0 + i * 5.6, 200 + 60 * std::sin(i / 12.0)});
  BrushSettings soft = hard(120);
  soft.hardness = 0.2f;
  Painted out;
  // Each stroke gets its own copy of the base, so only the reservoir links one result to another.
  raster::Surface a = base, b = base, c = base, d = base;
  MixerState st{true, {0.2f, 0.9f, 0.1f, 1}, false, {0, 0, 0, 1}, 1.0f};
  mixer_stroke(a, &sample, pts, soft, {0.7f, 0.4f, 0.6f, 0.9f}, st, nullptr, false);
  out.mixer_sampled = pixels(a);
  // The state left by the first stroke feeds this one, so a difference in the first reservoir
  // would spread into these pixels as well. With no sample surface the brush works from its own
  // canvas.
  mixer_stroke(b, nullptr, pts, soft, {0.7f, 0.4f, 0.6f, 0.9f}, st, nullptr, true);
  out.mixer_own = pixels(b);
  out.reservoir = st;
  ReplaceColorParams q;
  q.color = {1, 0, 0, 1};
  q.tolerance = 0.4f;
  replace_color_stroke(c, pts, soft, q, nullptr, false);
  out.replaced = pixels(c);
  // Colour and tolerance carry over from the previous replacement; limits, sampling and mode are
  // changed.
  q.limits = SamplingLimits::Discontiguous;
  q.sampling = SamplingMode::Once;
  q.mode = ReplaceMode::Luminosity;
  replace_color_stroke(d, pts, soft, q, nullptr, false);
  out.replaced_loose = pixels(d);
  return out;
}

// Equality is exact, so partial float sums must be combined in an order that does not depend on
// the thread count: float addition gives different last bits when it is regrouped.
TEST(MixerStroke, StrokesDoNotDependOnTheThreadCount) {
  Painted one;
  // Parallel work started inside `execute` stays in that arena, so this run has a single thread.
  // The 8 below is an upper bound on concurrency.
  tbb::task_arena(1).execute([&] { one = paint_all(); });
  Painted many;
  tbb::task_arena(8).execute([&] { many = paint_all(); });
  EXPECT_TRUE(one.mixer_sampled == many.mixer_sampled);
  EXPECT_TRUE(one.mixer_own == many.mixer_own);
  EXPECT_EQ(one.reservoir, many.reservoir);
  EXPECT_TRUE(one.replaced == many.replaced);
  EXPECT_TRUE(one.replaced_loose == many.replaced_loose);
  EXPECT_FALSE(one.replaced == pixels(bands(kRgba16, 0.3f)));  // the stroke did recolour
}

}  // namespace threads

}  // namespace
}  // namespace qv::paint::mixer_replace_test
