#include "algo/camera_raw.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "algo/pixel_rows_p.hpp"

namespace qv::algo::camera_raw_test {
namespace {

// The colour pass wraps hues without the library's remainder: every float must come out as std::fmod
// gives it, bit for bit, at the periods the passes use and around their edges.
TEST(WrapPeriod, EqualsTheLibraryRemainderBitForBit) {
  const float inf = std::numeric_limits<float>::infinity();
  for (const float period : {2.0f, 6.0f, 360.0f}) {
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 period,
                                 -period,
                                 2 * period,
                                 3 * period,
                                 -3 * period,
                                 1e30f,
                                 -1e30f,
                                 inf,
                                 -inf,
                                 std::nanf(""),
                                 std::nextafter(period, 0.0f),
                                 std::nextafter(2 * period, 0.0f),
                                 std::nextafter(3 * period, 0.0f),
                                 std::nextafter(-period, 0.0f),
                                 std::numeric_limits<float>::denorm_min()};
    // A dense sweep over four periods either side of zero.
    for (float v = -4 * period; v < 4 * period; v += period / 4093.0f) values.push_back(v);
    for (const float v : values) {
      const float want = std::fmod(v, period), got = wrap_period(v, period);
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got)) << v;
      } else {
        EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(want)) << v << " mod " << period;
      }
    }
  }
}

TEST(CameraRawNeutral, LooksOnlyAtSettingsThatChangePixels) {
  EXPECT_TRUE(camera_raw_is_neutral(CameraRaw{}));
  struct Case {
    void (*set)(CameraRaw&);
    bool neutral;
  };
  for (const Case& c : std::vector<Case>{
           {[](CameraRaw& s) { s.gradeShadows.hue = 40; }, true},
           {[](CameraRaw& s) { s.gradeBalance = 30; }, true},
           {[](CameraRaw& s) { s.sharpenRadius = 2; }, true},
           {[](CameraRaw& s) { s.exposure = -0.0f; }, true},
           {[](CameraRaw& s) { s.sharpenAmount = -5; }, false},
           {[](CameraRaw& s) { s.temperature = NAN; }, false},
           {[](CameraRaw& s) { s.hslLum[7] = 1; }, false},
           {[](CameraRaw& s) { s.gradeGlobal.lum = 1; }, false},
           {[](CameraRaw& s) {
              s.pointCurve = {{0, 0}, {128, 128.0005f}, {255, 255}};
            },
            true},
           {[](CameraRaw& s) {
              s.pointCurveBlue = {{10, 10}, {20, 20}};
            },
            true},
           {[](CameraRaw& s) {
              s.pointCurveRed = {{0, 0}, {128, 140}};
            },
            false},
       }) {
    CameraRaw s;
    c.set(s);
    EXPECT_EQ(camera_raw_is_neutral(s), c.neutral);
  }
}

TEST(PointCurveLut, IsMonotoneFlatOutsideItsPointsAndIdentityWithoutTwo) {
  const auto id = point_curve_lut({{100, 30}}, 5);
  EXPECT_EQ(id, (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 1}));
  EXPECT_EQ(point_curve_lut({{100, 30}, {100, 90}}, 5), id);
  const auto bent = point_curve_lut({{0, 0}, {128, 200}, {255, 255}}, 1024);
  EXPECT_EQ(bent.front(), 0);
  EXPECT_EQ(bent.back(), 1);
  for (size_t i = 1; i < bent.size(); ++i) ASSERT_GE(bent[i], bent[i - 1]);
  const auto line = point_curve_lut({{64, 0}, {192, 255}}, 1024);
  for (size_t i = 0; i <= 256; ++i) ASSERT_EQ(line[i], 0) << i;
  for (size_t i = 771; i < 1024; ++i) ASSERT_EQ(line[i], 1) << i;
  EXPECT_NEAR(line[512], (512 / 1023.0f - 64 / 255.0f) / (128 / 255.0f), 1e-5);
}

TEST(ParametricCurveLut, KeepsItsEndsAndNeverDecreases) {
  CameraRaw s;
  s.curveShadows = -100;
  const auto t = parametric_curve_lut(s);
  EXPECT_EQ(t.front(), 0);
  EXPECT_EQ(t.back(), 1);
  EXPECT_LT(t[100], 100 / 1023.0f);
  for (size_t i = 1; i < t.size(); ++i) ASSERT_GE(t[i], t[i - 1]);
}

}  // namespace
}  // namespace qv::algo::camera_raw_test

#include "algo/photo_util.hpp"

namespace qv::algo::camera_raw_test {
namespace {

// The values of a plane, to compare with a std::vector.
std::vector<float> values(std::span<const float> plane) {
  return {plane.begin(), plane.end()};
}

TEST(RawDevelopPlanes, BoxMeansAndGaussiansKeepFlatPlanesAndAverageSteps) {
  const uint64_t W = 300, H = 7;  // two column stripes
  std::vector<float> flat(W * H, 0.25f);
  EXPECT_EQ(values(box_mean_plane(flat, W, H, 15)), flat);
  EXPECT_EQ(values(gaussian_three_box(flat, W, H, 2)), flat);
  std::vector<float> step(W * H);
  for (uint64_t i = 0; i < step.size(); ++i) step[i] = (i % W) < 150 ? 0.0f : 1.0f;
  const auto m = box_mean_plane(step, W, H, 2);
  EXPECT_FLOAT_EQ(m[148], 0.2f);  // columns 146..150: one of five is 1
  EXPECT_FLOAT_EQ(m[151], 0.8f);
  EXPECT_EQ(values(gaussian_three_box(step, W, H, 0.2f)), step);  // below 0.3: a copy
  EXPECT_EQ(min_filter_plane(step, W, H, 3)[152], 0.0f);
  EXPECT_EQ(min_filter_plane(step, W, H, 3)[153], 1.0f);
  // A self-guided filter of a flat plane is the plane.
  const auto g = guided_filter(flat, flat, W, H, 4, 0.01f);
  for (const float v : g) ASSERT_NEAR(v, 0.25f, 1e-6);
  const auto fg = fast_guided_filter(flat, flat, W, H, 16, 0.01f);
  for (const float v : fg) ASSERT_NEAR(v, 0.25f, 1e-6);
  EXPECT_EQ(sharpen_edge_mask(flat, W, H, 0.1f, 5), 0.0f);
  EXPECT_EQ(sharpen_edge_mask(step, W, H, 0.1f, 150), 1.0f);
}

TEST(RawDevelopDetail, TakesTheHaloLimitAsZeroForDetailBelowMinusTen) {
  const uint64_t W = 16, H = 16;
  std::vector<float> px(W * H * 4);
  for (uint64_t i = 0; i < W * H; ++i) {
    const float v = (i % W + i / W) % 2 ? 0.8f : 0.2f;
    px[4 * i] = v, px[4 * i + 1] = v, px[4 * i + 2] = v, px[4 * i + 3] = 0.5f;
  }
  for (const float detail : {-50.0f, NAN}) {
    auto out = px;
    CameraRaw s;
    s.sharpenAmount = 100;
    s.sharpenDetail = detail;
    develop_detail_stage(out, W, H, s);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], px[i], 1e-6) << detail;
  }
  auto sharp = px;
  CameraRaw s;
  s.sharpenAmount = 100;
  develop_detail_stage(sharp, W, H, s);
  EXPECT_GT(sharp[4 * 1], px[4 * 1]);  // a light pixel between dark ones gets lighter
  EXPECT_EQ(sharp[3], 0.5f);
}

}  // namespace
}  // namespace qv::algo::camera_raw_test

namespace qv::algo::camera_raw_test {
namespace {

TEST(RawDevelopDehaze, FindsTheBrightestHazeAndItsTransmission) {
  // A grey haze of 0.7 over the left half, a dark scene on the right.
  const uint64_t W = 200, H = 100;
  std::vector<float> px(W * H * 4, 1.0f);
  for (uint64_t y = 0; y < H; ++y)
    for (uint64_t x = 0; x < W; ++x) {
      float* p = px.data() + (y * W + x) * 4;
      const float v = x < W / 2 ? 0.7f : 0.05f;
      p[0] = p[1] = p[2] = v;
    }
  const auto e = estimate_dehaze(px, W, H);
  EXPECT_EQ(e.block, 1u);
  EXPECT_EQ(e.cells_w, W);
  EXPECT_EQ(e.transmission.size(), W * H);
  for (const float a : e.atmosphere) EXPECT_NEAR(a, 0.7f, 1e-5);
  // Thick haze where the scene equals the light; thin where it is dark.
  EXPECT_LT(e.transmission[50 * W + 10], 0.2f);
  EXPECT_GT(e.transmission[50 * W + 190], 0.8f);
  // A large image is estimated on a grid of at most 768 cells a side.
  std::vector<float> big(1600 * 10 * 4, 0.5f);
  const auto g = estimate_dehaze(big, 1600, 10);
  EXPECT_EQ(g.block, 3u);
  EXPECT_EQ(g.cells_w, 534u);
  EXPECT_EQ(g.cells_h, 4u);
}

}  // namespace
}  // namespace qv::algo::camera_raw_test

#include <tbb/global_control.h>

#include <cstring>
#include <limits>
#include <string>

#include "raster/box_blur.hpp"

namespace qv::algo::camera_raw_test {
namespace {

std::vector<float> test_pixels(uint64_t W, uint64_t H) {
  std::vector<float> px(W * H * 4);
  for (uint64_t i = 0; i < W * H; ++i) {
    const uint64_t x = i % W, y = i / W;
    px[4 * i] = float(x) / float(W);
    px[4 * i + 1] = float(y) / float(H);
    px[4 * i + 2] = float((x * 7 + y * 3) % 11) / 11.0f;
    px[4 * i + 3] = 0.75f;
  }
  return px;
}

// The plane filters against the plain per-sample forms they stand for, bit for bit: the box mean as
// the line kernel over each row and then each column, and the minimum as the scan of every window
// from its left (top) end, so a NaN never wins, an all-NaN window gives the largest float and equal
// zeros of either sign keep the first met. Radii reach past the plane and stay inside it.
// The Raw Develop box mean as its two plain passes: each row as a line (f64 sums divided), then the
// plane as one line of its rows (f64 sums of f32 steps, divided).
std::vector<float> plain_box(const std::vector<float>& src, uint64_t W, uint64_t H, uint32_t r) {
  std::vector<float> rows(W * H), out(W * H);
  for (uint64_t y = 0; y < H; ++y) {
    const float* in = src.data() + y * W;
    float* to = rows.data() + y * W;
    raster::box_mean_lines(&in, &to, 1, int64_t(W), 1, r, raster::BoxSum::F64Divided);
  }
  const float* in = rows.data();
  float* to = out.data();
  raster::box_mean_lines(&in, &to, 1, int64_t(H), uint32_t(W), r, raster::BoxSum::F64DividedNarrowStep);
  return out;
}

TEST(RawDevelopPlanes, BoxMeanAndMinimumAreThePlainPassesBitForBit) {
  auto plain_min = [](const std::vector<float>& src, uint64_t W, uint64_t H, uint64_t r) {
    auto least = [](float m, float v) { return v < m ? v : m; };
    std::vector<float> mid(W * H), out(W * H);
    for (uint64_t y = 0; y < H; ++y)
      for (uint64_t x = 0; x < W; ++x) {
        float m = std::numeric_limits<float>::max();
        for (uint64_t k = x >= r ? x - r : 0; k <= std::min(W - 1, x + r); ++k) m = least(m, src[y * W + k]);
        mid[y * W + x] = m;
      }
    for (uint64_t y = 0; y < H; ++y)
      for (uint64_t x = 0; x < W; ++x) {
        float m = std::numeric_limits<float>::max();
        for (uint64_t k = y >= r ? y - r : 0; k <= std::min(H - 1, y + r); ++k) m = least(m, mid[k * W + x]);
        out[y * W + x] = m;
      }
    return out;
  };
  auto bits = [](std::span<const float> v) {
    std::vector<uint32_t> b(v.size());
    std::memcpy(b.data(), v.data(), v.size() * sizeof(float));
    return b;
  };
  struct Shape {
    uint64_t w, h;
    uint32_t r;
  } shapes[] = {{1, 1, 1},    {5, 3, 4},    {9, 12, 1},   {64, 9, 3},   {301, 33, 7},
                {700, 5, 15}, {40, 70, 25}, {20, 300, 2}, {13, 200, 20}, {9, 11, 4},  {10, 11, 4},
                {33, 7, 2},   {257, 40, 31}};
  uint32_t seed = 11;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (const Shape& s : shapes) {
    std::vector<float> px(s.w * s.h);
    for (float& v : px) {
      const uint32_t k = next();
      v = k % 17 == 0   ? NAN
          : k % 13 == 0 ? (k & 64 ? -0.0f : 0.0f)
          : k % 23 == 0 ? INFINITY
                        : float(k >> 8) * 0x1p-20f - 3.0f;
    }
    if (s.w * s.h > 8)
      for (uint64_t x = 0; x < s.w; ++x) px[x] = NAN;  // whole windows of NaN along the top
    const std::string where = std::to_string(s.w) + "x" + std::to_string(s.h) + " r" + std::to_string(s.r);
    EXPECT_EQ(bits(min_filter_plane(px, s.w, s.h, s.r)), bits(plain_min(px, s.w, s.h, s.r))) << where;
    // Zeros of both signs as the least samples, so which of them a window keeps shows in the bits.
    std::vector<float> zeros(px.size());
    for (float& v : zeros) {
      const uint32_t k = next();
      v = k % 11 == 0 ? NAN : k % 7 == 0 ? 1.0f : (k & 64 ? -0.0f : 0.0f);
    }
    EXPECT_EQ(bits(min_filter_plane(zeros, s.w, s.h, s.r)), bits(plain_min(zeros, s.w, s.h, s.r))) << where;
    std::vector<float> finite = px;
    for (float& v : finite) v = std::isfinite(v) ? v : 0.5f;
    EXPECT_EQ(bits(box_mean_plane(finite, s.w, s.h, s.r)), bits(plain_box(finite, s.w, s.h, s.r))) << where;
  }
}

// The guided filter as its plane passes: the four means (each a row pass then a column pass over the
// whole plane), a and b, their means, A I + B. The blocked form on the pool gives the same bits on any
// thread count, for a guide of its own and another, over planes taller than its ring of rows and wider
// than its strips, at radii up to beyond the plane.
TEST(RawDevelopPlanes, GuidedFilterIsItsPlanePassesBitForBit) {
  auto plain = [](const std::vector<float>& I, const std::vector<float>& p, uint64_t W, uint64_t H, uint32_t r,
                   float eps) {
    const uint64_t n = W * H;
    std::vector<float> Ip(n), II(n), a(n), b(n), q(n);
    for (uint64_t i = 0; i < n; ++i) Ip[i] = I[i] * p[i], II[i] = I[i] * I[i];
    const auto mI = plain_box(I, W, H, r), mp = plain_box(p, W, H, r), mIp = plain_box(Ip, W, H, r),
               mII = plain_box(II, W, H, r);
    for (uint64_t i = 0; i < n; ++i) {
      a[i] = (mIp[i] - mp[i] * mI[i]) / (mII[i] - mI[i] * mI[i] + eps);
      b[i] = mp[i] - a[i] * mI[i];
    }
    const auto A = plain_box(a, W, H, r), B = plain_box(b, W, H, r);
    for (uint64_t i = 0; i < n; ++i) q[i] = A[i] * I[i] + B[i];
    return q;
  };
  auto bits = [](std::span<const float> v) {
    std::vector<uint32_t> out(v.size());
    std::memcpy(out.data(), v.data(), v.size() * sizeof(float));
    return out;
  };
  struct Shape {
    uint64_t w, h;
    uint32_t r;
  } shapes[] = {{1, 1, 1},    {5, 3, 4},     {9, 12, 1},   {300, 7, 2}, {37, 400, 4},
                {520, 300, 9}, {70, 260, 40}, {8, 9, 30},   {37, 700, 4}, {40, 900, 30}};
  uint32_t seed = 7;
  auto next = [&seed] { return float((seed = seed * 1664525u + 1013904223u) >> 8) * 0x1p-24f; };
  for (const Shape& s : shapes) {
    std::vector<float> I(s.w * s.h), p(s.w * s.h);
    for (float& v : I) v = next();
    for (float& v : p) v = next() * 2 - 0.5f;
    const std::string where = std::to_string(s.w) + "x" + std::to_string(s.h) + " r" + std::to_string(s.r);
    const auto self = plain(I, I, s.w, s.h, s.r, 0.01f), other = plain(I, p, s.w, s.h, s.r, 0.001f);
    EXPECT_EQ(bits(guided_filter(I, I, s.w, s.h, s.r, 0.01f)), bits(self)) << where;
    EXPECT_EQ(bits(guided_filter(I, p, s.w, s.h, s.r, 0.001f)), bits(other)) << where;
    const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    EXPECT_EQ(bits(guided_filter(I, p, s.w, s.h, s.r, 0.001f)), bits(other)) << where << " on one thread";
  }
}

TEST(RawDevelopDriver, LeavesEveryByteOfANeutralRecordAlone) {
  auto px = test_pixels(9, 5);
  px[0] = NAN, px[1] = 2.5f, px[2] = -1;
  const auto before = px;
  develop_camera_raw(px, 9, 5, CameraRaw{}, false);
  EXPECT_EQ(std::memcmp(px.data(), before.data(), px.size() * sizeof(float)), 0);
}

TEST(RawDevelopDriver, DerivesWhiteBalanceGainsAndBoxRadii) {
  CameraRaw s;
  s.temperature = 100;
  const auto g = camera_raw_gains(s);
  EXPECT_NEAR(g[0], 1.2868, 1e-4);
  EXPECT_NEAR(g[1], 0.9532, 1e-4);
  EXPECT_NEAR(g[2], 0.6196, 1e-4);
  CameraRaw e;
  e.exposure = 1;
  EXPECT_EQ(camera_raw_gains(e), (std::array<float, 3>{2, 2, 2}));
  EXPECT_EQ(raster::gaussian_box_radii(2), (std::array<uint32_t, 3>{1, 1, 2}));  // widths 3, 3, 5
}

TEST(RawDevelopDriver, GivesTheSameBytesOnOneAndSixteenThreads) {
  CameraRaw s;
  s.temperature = 30, s.exposure = 0.5f, s.dehaze = 20, s.contrast = 40, s.highlights = -30, s.shadows = 25;
  s.clarity = 30, s.texture = 20, s.vibrance = 30, s.curveDarks = 20,
  s.pointCurve = {{0, 0}, {128, 150}, {255, 255}};
  s.hslHue[0] = 40, s.gradeShadows = {200, 30, 10}, s.sharpenAmount = 60, s.sharpenMasking = 20,
  s.noiseLuminance = 30;
  s.noiseColor = 40, s.vignetteAmount = -40, s.grainAmount = 30, s.seed = 7;
  std::vector<std::vector<float>> out;
  for (const int threads : {1, 16}) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, size_t(threads));
    auto px = test_pixels(300, 40);
    develop_camera_raw(px, 300, 40, s, false);
    out.push_back(px);
  }
  EXPECT_EQ(std::memcmp(out[0].data(), out[1].data(), out[0].size() * sizeof(float)), 0);
  for (size_t i = 3; i < out[0].size(); i += 4) ASSERT_EQ(out[0][i], 0.75f);
}

TEST(RawColorPass, ShiftsValuesOutsideTheTableAndTurnsRedsTowardsOrange) {
  std::vector<float> t{0.05f, 0.5f, 0.9f};
  EXPECT_FLOAT_EQ(apply_curve_table(t, 1.2f), 1.1f);
  EXPECT_FLOAT_EQ(apply_curve_table(t, -0.1f), -0.05f);
  std::vector<float> px{1, 0, 0, 1};
  CameraRaw s;
  s.hslHue[0] = 100;
  ColorPassInputs in;
  in.has_hsl = true;
  color_pass(px, 1, s, in);
  // Hue 30: green is half of red, blue 0, and the luma of pure red is kept.
  EXPECT_NEAR(px[1] / px[0], 0.5f, 1e-5);
  EXPECT_NEAR(px[2], 0.0f, 1e-6);
  EXPECT_NEAR(0.2126f * px[0] + 0.7152f * px[1] + 0.0722f * px[2], 0.2126f, 1e-5);
}

// The colour stage runs blocks of 64 pixels as vector lanes, and a block holding a pixel whose hue the
// lanes cannot wrap (a NaN here) takes the pixel path: a block with one NaN gives every other pixel
// the bits it has in a block without, with every step of the stage on, for hues all round, greys,
// negative and over-range values.
TEST(RawColorPass, LanesAndThePixelPathGiveTheSameBits) {
  CameraRaw s;
  s.vibrance = 40, s.saturation = -10, s.curveDarks = 30, s.curveHighlights = -20;
  for (size_t i = 0; i < 8; ++i)
    s.hslHue[i] = 12.5f * float(i) - 40, s.hslSat[i] = 30 - 9.0f * float(i), s.hslLum[i] = float(i % 3) * 20 - 15;
  s.gradeShadows = {30, 40, 20}, s.gradeMidtones = {120, 20, -30}, s.gradeHighlights = {250, 60, 10};
  s.gradeGlobal = {0, 10, 15};
  ColorPassInputs in;
  in.parametric = parametric_curve_lut(s);
  in.master = point_curve_lut({{0, 0}, {128, 150}, {255, 255}}, 1024);
  in.red = point_curve_lut({{0, 10}, {255, 240}}, 1024);
  in.has_hsl = in.has_grading = true;
  in.balance = 0.05f, in.blending = 0.3f;
  in.tints = {{{0.02f, -0.01f, 0.03f}, {-0.02f, 0.01f, 0.0f}, {0.01f, 0.01f, -0.03f}, {0.0f, -0.02f, 0.01f}}};
  constexpr uint64_t W = 128;  // two blocks
  std::vector<float> px(W * 4);
  for (uint64_t i = 0; i < W; ++i) {
    const auto frac = [](float v) { return v - std::floor(v); };
    const float f = float(i);
    px[4 * i] = frac(f * 0.37f) * 1.3f - 0.1f, px[4 * i + 1] = frac(f * 0.61f) * 1.3f - 0.1f;
    px[4 * i + 2] = i % 9 == 0 ? px[4 * i] : frac(f * 0.13f) * 1.3f - 0.1f;
    if (i % 17 == 0) px[4 * i + 1] = px[4 * i + 2] = px[4 * i];
    px[4 * i + 3] = 0.5f;
  }
  auto lanes = px, pixels = px;
  pixels[4 * 5 + 1] = NAN;  // the first block takes the pixel path
  color_pass(lanes, W, s, in);
  color_pass(pixels, W, s, in);
  for (uint64_t i = 0; i < W; ++i) {
    if (i == 5) continue;
    for (uint64_t c = 0; c < 4; ++c)
      ASSERT_EQ(std::bit_cast<uint32_t>(lanes[4 * i + c]), std::bit_cast<uint32_t>(pixels[4 * i + c]))
          << "pixel " << i << " channel " << c;
  }
  EXPECT_NE(std::memcmp(lanes.data(), px.data(), px.size() * sizeof(float)), 0);
}

// The vignette's weights as they were first taken, every power at every pixel.
void vignette_per_pixel(std::span<float> px, uint64_t width, const VignetteShape& v, const std::string& style,
                        float amount, float hl) {
  const auto clamp01 = [](float t) { return std::clamp(t, 0.0f, 1.0f); };
  const auto smooth = [](float u) { return u * u * (3 - 2 * u); };
  const bool overlay = style == "paintOverlay", colour = style == "colorPriority";
  for (uint64_t i = 0; i < px.size() / 4; ++i) {
    const uint64_t x = i % width, y = i / width;
    const float ty = std::pow(std::fabs((static_cast<float>(y) + 0.5f - v.cy) / v.ry), v.p);
    const float tx = std::pow(std::fabs((static_cast<float>(x) + 0.5f - v.cx) / v.rx), v.p);
    const float d = std::pow(tx + ty, 1 / v.p);
    const float w = smooth(clamp01((d - v.inner) / (v.outer - v.inner)));
    if (w > 0) vignette_pixel(px.data() + 4 * i, w, overlay, colour, amount, hl);
  }
}

// The vignette's column terms made once and its skip inside the inner shape leave every bit as the
// per-pixel powers did, for round and squared shapes, soft and hard edges and every style.
TEST(RawVignettePass, EqualsThePerPixelPowersBitForBit) {
  struct Case {
    uint64_t w, h;
    float p, inner, outer;
    const char* style;
    float amount;
  };
  for (const Case c : {Case{97, 61, 2, 0.5f, 0.9f, "highlightPriority", -0.6f},
                       Case{64, 64, 8, 0.8f, 0.84f, "paintOverlay", 0.5f},
                       Case{33, 120, 3.5f, 0.0f, 1.2f, "colorPriority", -1.0f},
                       Case{200, 3, 2, 0.95f, 1.4f, "colorPriority", 0.3f}}) {
    std::vector<float> px(c.w * c.h * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = float((i * 2654435761u) >> 8 & 0xFFFF) / 65535.0f;
    px[5] = std::nanf("");
    auto expected = px;
    VignetteShape v;
    v.cx = float(c.w) / 2, v.cy = float(c.h) / 2, v.rx = v.cx, v.ry = v.cy * 1.1f;
    v.p = c.p, v.inner = c.inner, v.outer = c.outer;
    vignette_pass(px, c.w, v, c.style, c.amount, 0.4f);
    vignette_per_pixel(expected, c.w, v, c.style, c.amount, 0.4f);
    EXPECT_EQ(std::memcmp(px.data(), expected.data(), px.size() * 4), 0) << c.w << "x" << c.h << " p " << c.p;
  }
}

// The pass skips the two powers where both curves are on their power parts; every sample, at the
// dark end where either part is linear, around the encode's change of part and above 1, stays within a
// few float rounding steps of the curves taken in double.
TEST(RawWhiteBalancePass, StaysWithinRoundingOfTheTwoCurves) {
  const auto decode = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  const auto encode = [](double l) { return l > 0.0031308 ? 1.055 * std::pow(l, 1 / 2.4) - 0.055 : 12.92 * l; };
  std::vector<float> values;
  for (int k = -20; k <= 6000; ++k) values.push_back(float(k) / 4000.0f);
  for (const float edge : {0.04045f, 0.0031308f}) values.push_back(edge), values.push_back(std::nextafter(edge, 1.0f));
  for (const float g : {0.25f, 0.62f, 1.0f, 1.29f, 4.0f}) {
    // Inputs whose balanced value lands right at the encode's change of part.
    values.push_back(float(encode(0.0031308 / g)));
    std::vector<float> px;
    for (const float v : values) px.insert(px.end(), {v, v, v, 0.5f});
    white_balance_pass(px, px.size() / 4, {g, g, g});
    for (size_t i = 0; i < values.size(); ++i) {
      const double want = encode(std::max(0.0, decode(values[i]) * g));
      ASSERT_NEAR(px[4 * i], want, 1e-6 + 4e-7 * want) << values[i] << " gain " << g;
      ASSERT_EQ(px[4 * i + 3], 0.5f);
    }
    values.pop_back();
  }
}

TEST(RawWhiteBalancePass, ScalesInLinearLightWithoutAnUpperClamp) {
  std::vector<float> px{0.5f, 0.5f, 1.0f, 0.3f};
  white_balance_pass(px, 1, {1, 1, 2});
  EXPECT_NEAR(px[0], 0.5f, 1e-5);
  EXPECT_GT(px[2], 1.0f);
  EXPECT_EQ(px[3], 0.3f);
}

}  // namespace
}  // namespace qv::algo::camera_raw_test
