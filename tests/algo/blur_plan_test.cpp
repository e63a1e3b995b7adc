// Blur plans and their passes, the distance transform, mask bounds and edge softening, with the
// selection modify results that rest on them.
#include "algo/blur_plan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "algo/coverage.hpp"
#include "algo/region_mask.hpp"

namespace qv::algo::blur_plan_test {
namespace {

// Pins the values the blur, distance and mask functions return, using small inputs whose results
// can be worked out by hand or built a second way. A plan from build_blur_plan holds either direct
// taps or a cosine series, and blur_strip_columns runs it down the columns of one strip of up to
// 64, reading a BlurSource whose rows may cover just part of the output height. The later tests
// check expand_mask, contract_mask, feather_mask and smooth_mask as byte or float coverage. The
// tests share no state, so their order is free.
TEST(BlurPlan, KernelOrCosineByHalfWidthAndFit) {
  EXPECT_EQ(expand_half_kernel(std::vector<double>{0.5, 0.25}), (std::vector<float>{0.25f, 0.5f, 0.25f}));
  // One tap: 1 / U over the full radius even when the line has one sample.
  const BlurPlan one = build_blur_plan(1.0, 3, 1);
  ASSERT_FALSE(one.is_cosine());
  const auto& taps = std::get<std::vector<float>>(one.kind);
  ASSERT_EQ(taps.size(), 1u);
  double u = 1;
  // With sigma 1 the divisor 2 * sigma^2 is 2, so u = 1 + 2 * (0.6065 + 0.1353 + 0.0111) = 2.506
  // and the single tap is about 0.399, not 1.
  for (int k = 1; k <= 3; ++k) u += 2 * std::exp(-k * k / 2.0);
  EXPECT_FLOAT_EQ(taps[0], float(1 / u));
  EXPECT_FALSE(build_blur_plan(4.0, 12, 1000).is_cosine());
  EXPECT_TRUE(build_blur_plan(10.0, 30, 1000).is_cosine());
  // A short line caps the taps at its length and does not renormalise them.
  const BlurPlan short_plan = build_blur_plan(10.0, 30, 5);
  const auto& short_taps = std::get<std::vector<float>>(short_plan.kind);
  // Five samples leave the half weights for distances 0 to 4, which mirror to 2 * 5 - 1 = 9 taps.
  // They sum to about 0.35; renormalised taps would sum to 1 and fail the next check.
  EXPECT_EQ(short_taps.size(), 9u);
  EXPECT_LT(std::accumulate(short_taps.begin(), short_taps.end(), 0.0f), 0.5f);
}

// Filters one column as a plane of width 1, strip 0. The offset is the number of absent rows above
// the column, and height is the length of the output, which may exceed the column.
std::vector<float> column_of(const BlurPlan& plan, const std::vector<float>& column, size_t height, size_t offset) {
  const BlurSource src{column, 1, column.size(), offset, height};
  return blur_strip_columns(plan, src, 1, 0);
}

TEST(BlurPlan, CosineSeriesAgreesWithTapsAndKeepsUniformRuns) {
  const double sigma = 10;
  const size_t R = 30, H = 400;
  const BlurPlan cosine = build_blur_plan(sigma, R, H);
  ASSERT_TRUE(cosine.is_cosine());
  // The same weights as direct taps.
  std::vector<double> w(R + 1);
  double u = 1;
  for (size_t k = 1; k <= R; ++k) u += 2 * std::exp(-double(k * k) / (2 * sigma * sigma));
  for (size_t k = 0; k <= R; ++k) w[k] = std::exp(-double(k * k) / (2 * sigma * sigma)) / u;
  const BlurPlan direct{expand_half_kernel(w)};

  std::vector<float> spike(H, 0.0f);
  spike[200] = 1.0f;
  const auto a = column_of(cosine, spike, H, 0), b = column_of(direct, spike, H, 0);
  double err = 0;
  for (size_t y = 0; y < H; ++y) err += std::abs(double(a[y]) - b[y]);
  // The response to a unit spike is the kernel itself, so err is the summed difference of the two
  // kernels. When both have the same sum, the gains and losses balance, and an input between 0 and
  // 1 can be off by at most half of err: here 0.3 of a byte step.
  EXPECT_LE(err / 2, 0.3 / 255 + 1e-6);
  EXPECT_EQ(a[0], 0.0f) << "far from the spike the zero run is kept exactly";

  // A column of ones: the inside is exactly 1, the ends fall off as the outside counts as 0.
  const std::vector<float> ones(H, 1.0f);
  const auto c = column_of(cosine, ones, H, 0);
  EXPECT_EQ(c[200], 1.0f);
  // Row 30 is the first whose window, rows 0 to 60, lies wholly inside the column. Row 0 loses the
  // 30 taps above it and drops to about 0.52.
  EXPECT_EQ(c[R], 1.0f);
  EXPECT_LT(c[0], 1.0f);
  EXPECT_LT(c[H - 1], 1.0f);
  EXPECT_NEAR(c[0], b.size() ? column_of(direct, ones, H, 0)[0] : 0, 2e-3);
}

TEST(BlurPlan, StripsReadAbsentRowsAsZero) {
  const size_t width = 70, height = 6;
  std::vector<float> data(width * 2, 1.0f);
  // Two rows of ones stand at rows 2 and 3 of a six-row output. With 70 columns, strip 0 takes 64,
  // strip 1 takes 6 and strip 2 has none.
  const BlurSource src{data, width, 2, 2, height};
  EXPECT_TRUE(blur_strip_columns(build_blur_plan(1, 3, height), src, width, 2).empty()) << "beyond the last column";
  EXPECT_TRUE(blur_strip_columns(build_blur_plan(1, 3, 0), BlurSource{data, width, 2, 0, 0}, width, 0).empty());
  // Strip 1 is the last six columns.
  const std::vector<float> tap{2.0f};
  // A single tap of 2 scales without mixing rows, so the output shows directly which rows were
  // read and which counted as 0.
  const auto s = blur_strip_columns(BlurPlan{tap}, src, width, 1);
  ASSERT_EQ(s.size(), 6u * height);
  for (size_t y = 0; y < height; ++y) EXPECT_EQ(s[y * 6], (y == 2 || y == 3) ? 2.0f : 0.0f) << y;
  // No row present: zeros with both plan kinds and with the box.
  const BlurSource none{data, width, 0, 0, height};
  for (const BlurPlan& p : {build_blur_plan(1, 3, height), build_blur_plan(10, 30, height)})
    EXPECT_EQ(blur_strip_columns(p, none, width, 0), std::vector<float>(64 * height, 0.0f));
  EXPECT_EQ(box_blur_strip_columns(none, 2, width, 0), std::vector<float>(64 * height, 0.0f));
}

TEST(BlurPlan, StripsGiveEveryColumnItsOwnLineExactly) {
  // Bands of zeros, of ones and of noise, on rows that start below the strip's top, so both plan
  // kinds pass through their uniform-run and running-sum branches (the bands are uniform across the
  // strip, so a column alone takes the same branches); the strip's interleaved columns must come out
  // bit for bit as each column filtered alone.
  const size_t width = 150, rows = 260, offset = 25, height = 320;
  std::vector<float> data(width * rows);
  uint32_t seed = 12345;
  for (size_t y = 0; y < rows; ++y)
    for (size_t x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // The top 24 bits fit a float exactly, so the noise is the same on each run and stays in [0,
      // 1).
      const float noise = float(seed >> 8) / float(1u << 24);
      // The second plan's window is 61 rows. The 25 absent rows and the first 40 zero rows make a
      // run of 65, and the ones fill 80 rows, so both can hold a whole window. The later 30 zero
      // rows can hold the 13-row window of the first plan but not the wider one.
      const bool zero = y < 40 || (y >= 200 && y < 230);
      data[y * width + x] = zero ? 0.0f : y < 120 ? 1.0f : 0.5f + 0.5f * noise;
    }
  const BlurSource src{data, width, rows, offset, height};
  for (const BlurPlan& plan : {build_blur_plan(2.0, 6, height), build_blur_plan(10.0, 30, height)})
    for (size_t strip = 0; strip < 3; ++strip) {
      const auto s = blur_strip_columns(plan, src, width, strip);
      // The strips are 64, 64 and 22 columns wide, and n is also the row stride of the strip's
      // output.
      const size_t n = std::min<size_t>(64, width - strip * 64);
      ASSERT_EQ(s.size(), n * height);
      for (size_t c = 0; c < n; ++c) {
        LineSet line;
        // The base points at the first row present, not at the output's top; first then says how
        // many absent rows come before it. The step of one plane width walks down the column.
        line.base = data.data() + strip * 64 + c;
        line.step = width;
        line.first = offset;
        line.count = rows;
        line.length = height;
        std::vector<float> alone(height);
        filter_lines(plan, line, alone.data());
        for (size_t y = 0; y < height; ++y)
          ASSERT_EQ(s[y * n + c], alone[y]) << "cosine " << plan.is_cosine() << " column " << strip * 64 + c
                                            << " row " << y;
      }
    }
}

TEST(BlurPlan, BoxRepeatsOnlyPresentEndRows) {
  const size_t H = 8, r = 3;
  std::vector<float> col(H, 0.0f);
  col[0] = 1.0f;
  const auto out = box_blur_strip_columns(BlurSource{col, 1, H, 0, H}, r, 1, 0);
  // Row 0 stands in for the three rows above it, so it is counted r + 1 = 4 times in a window of
  // 7.
  EXPECT_FLOAT_EQ(out[0], float(r + 1) / float(2 * r + 1));
  EXPECT_EQ(box_blur_strip_columns(BlurSource{col, 1, H, 0, H}, 0, 1, 0), col);
  // The same row standing one row lower: row 0 is absent, so nothing above it is repeated.
  const auto low = box_blur_strip_columns(BlurSource{std::span(col).first(1), 1, 1, 1, H}, r, 1, 0);
  // Repeating the present row upwards would count it five times and give 5/7.
  EXPECT_FLOAT_EQ(low[0], 1.0f / 7.0f);
}

TEST(DistanceTransform, ExactEuclideanAndLowerEnvelope) {
  // Works on squared distances: each result is the least f[j] + (i - j)^2, with 1e20 standing for
  // no source. Index 3 takes its own 4 over 0 + 9, and index 4 takes 4 + 1 over 0 + 16.
  EXPECT_EQ(distance_transform_1d(std::vector<float>{0, 1e20f, 1e20f, 4, 1e20f}),
            (std::vector<float>{0, 1, 4, 4, 5}));
  EXPECT_TRUE(distance_transform_1d({}).empty());
  const uint32_t w = 7, h = 5;
  std::vector<uint8_t> m(w * h, 0);
  // Any nonzero byte is a source, not just 255. Pixel (5, 4) is 4 across and 3 down from it, hence
  // 5.
  m[1 * w + 1] = 9;
  const auto d = distance_transform(m, w, h);
  EXPECT_EQ(d[1 * w + 1], 0.0f);
  EXPECT_FLOAT_EQ(d[4 * w + 5], 5.0f);
  EXPECT_FLOAT_EQ(d[0], std::sqrt(2.0f));
  const auto far = distance_transform(std::vector<uint8_t>(w * h, 0), w, h);
  // Without a source the squared distance stays 1e20 and its root is 1e10. Floats are about 1000
  // apart there, hence the wide tolerance.
  EXPECT_NEAR(far[3], 1e10f, 1e4f);
}

TEST(MaskBounds, NanCountsNegativeZeroDoesNot) {
  std::vector<float> v(4 * 3, 0.0f);
  EXPECT_FALSE(mask_bounds(v, 4, 3));
  v[1] = -0.0f;
  EXPECT_FALSE(mask_bounds(v, 4, 3));
  v[2 * 4 + 3] = std::numeric_limits<float>::quiet_NaN();
  v[1 * 4 + 1] = 0.5f;
  // The bounds are x from 1 to 4, then y from 1 to 3, with the ends exclusive. The NaN at (3, 2)
  // sets both ends, so dropping NaN would shrink the box.
  EXPECT_EQ(mask_bounds(v, 4, 3), (MaskBounds{1, 4, 1, 3}));
  EXPECT_FALSE(mask_bounds(v, 4, 4)) << "shorter than its rectangle";
}

TEST(SoftenMaskEdges, BoundaryBytesAndUniformAreas) {
  std::vector<uint8_t> b{255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0};
  soften_mask_edges(b, 4, 3);
  // The values fit half the pixel plus half its 3x3 mean, or weights of 10/18 for the centre and
  // 1/18 for each neighbour: 15/18 * 255 rounds to 213 and 3/18 * 255 to 43.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 4, b.begin() + 8), (std::vector<uint8_t>{255, 213, 43, 0}));
  EXPECT_EQ(b[1], 227) << "the missing row above counts as the pixel itself";
  std::vector<uint8_t> one(9, 0);
  one[4] = 255;
  soften_mask_edges(one, 3, 3);
  EXPECT_EQ(one, (std::vector<uint8_t>{14, 14, 14, 14, 142, 14, 14, 14, 14}));
  std::vector<uint8_t> full(6, 255);
  soften_mask_edges(full, 3, 2);
  EXPECT_EQ(full, std::vector<uint8_t>(6, 255));
}

TEST(RegionMaskValues, RowsOfTheMaskAndZeroOutside) {
  const RegionMask m{{2, 3, 4, 5}, {255, 51, 0, 102}};
  std::vector<float> got;
  // The row range comes before the column range, both with exclusive ends. Column 1 lies left of
  // the mask and yields 0; 51 and 102 become 0.2 and 0.4.
  for (auto it = region_mask_values(m, 3, 5, 1, 4); !it.done(); ++it) got.push_back(*it);
  EXPECT_EQ(got, (std::vector<float>{0, 1, 0.2f, 0, 0, 0.4f}));
  EXPECT_TRUE(region_mask_values(m, 5, 3, 0, 9).done());
}

uint8_t byte_at(const std::vector<float>& v, uint32_t w, uint32_t x, uint32_t y) {
  return coverage_to_byte(v[y * w + x]);
}

TEST(ModifyKernels, ExpandContractFeatherSmooth) {
  const uint32_t w = 30, h = 30;
  std::vector<float> dot(w * h, 0.0f);
  dot[10 * w + 10] = 1.0f;
  const auto grown = expand_mask(dot, w, h, 3.0f);
  // Coverage fits radius + 1 - distance, clamped to 0..1. Pixel (13, 11) is sqrt(10) = 3.162 away,
  // giving 0.838, or 214; distances 3 and 4 give exactly 1 and 0.
  EXPECT_EQ(byte_at(grown, w, 13, 11), 214);
  EXPECT_EQ(grown[10 * w + 13], 1.0f);
  EXPECT_EQ(grown[10 * w + 14], 0.0f);

  std::vector<float> square(w * h, 0.0f);
  for (uint32_t y = 5; y < 10; ++y)
    for (uint32_t x = 5; x < 10; ++x) square[y * w + x] = 1.0f;
  const auto shrunk = contract_mask(square, w, h, 2.0f);
  // The centre is 3 from the nearest unselected pixel and keeps 3 - 2 = 1, while its neighbours at
  // distance 2 fall to 0.
  EXPECT_EQ(std::accumulate(shrunk.begin(), shrunk.end(), 0.0f), 1.0f);
  EXPECT_EQ(shrunk[7 * w + 7], 1.0f);
  const std::vector<float> all(w * h, 1.0f);
  // The plane's border does not count as unselected, so a full mask has nothing to shrink from.
  EXPECT_EQ(contract_mask(all, w, h, 4.0f), all);

  EXPECT_EQ(feather_mask(dot, w, h, 0.15f), dot);
  const auto f = feather_mask(dot, w, h, 2.0f);
  double sum = 0;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const bool inside = x >= 7 && x <= 13 && y >= 7 && y <= 13;
      EXPECT_EQ(f[y * w + x] > 0.0f, inside) << x << "," << y;
      // The guard keeps the unsigned 20 - x and 20 - y from wrapping; the mirror is about the dot
      // at (10, 10).
      if (x <= 20 && y <= 20) {
        EXPECT_EQ(f[y * w + x], f[(20 - y) * w + (20 - x)]);
      }
      sum += f[y * w + x];
    }
  EXPECT_NEAR(sum, 1.0, 1e-5);

  std::vector<float> three(w * h, 0.0f);
  for (uint32_t y = 10; y < 13; ++y)
    for (uint32_t x = 10; x < 13; ++x) three[y * w + x] = 1.0f;
  const auto s = smooth_mask(three, w, h, 1.0f);
  // A corner sees 4 of 9 selected. The byte fits that mean steepened fourfold about 0.5: (0.444 -
  // 0.5) * 4 + 0.5 = 0.278, or 71.
  EXPECT_EQ(byte_at(s, w, 10, 10), 71);
  EXPECT_EQ(byte_at(s, w, 12, 12), 71);
  EXPECT_EQ(s[11 * w + 11], 1.0f);
}

TEST(ModifyKernels, LargeFeatherMatchesTheTapsAndFadesAtTheEdge) {
  // A sigma large enough for the cosine series, against direct taps of the same weights.
  const uint32_t w = 160, h = 120;
  std::vector<float> c(w * h, 0.0f);
  for (uint32_t y = 30; y < 90; ++y)
    for (uint32_t x = 0; x < 80; ++x) c[y * w + x] = 1.0f;
  const auto f = feather_mask(c, w, h, 20.0f);
  EXPECT_LT(f[60 * w + 0], 1.0f) << "the outside counts as unselected";
  EXPECT_GT(f[60 * w + 0], 0.4f);
  EXPECT_NEAR(f[60 * w + 40], 1.0f, 2e-3);
  // Column 159 is 80 columns past the last selected one, so the result must be exactly 0, with no
  // residue from the series.
  EXPECT_EQ(f[60 * w + 159], 0.0f) << "beyond the reach nothing arrives";
  const auto s = smooth_mask(c, w, h, 5.0f);
  EXPECT_EQ(s[60 * w + 0], 1.0f) << "smooth repeats the edge instead";
}

}  // namespace
}  // namespace qv::algo::blur_plan_test
