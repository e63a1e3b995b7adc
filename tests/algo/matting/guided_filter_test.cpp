// Window means and the guided filters.
#include "algo/matting/guided_filter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>

namespace qv::algo::guided_filter_test {
namespace {

// A radius of 0 makes each window a single pixel, so the plane has to come back unchanged. A
// radius of 9 is larger than both sides of the 7 x 5 plane, so the clipped window at every pixel
// is the whole plane and each mean is (0 + 34) / 2 = 17.
TEST(BoxMean, RadiusZeroAndWholePlane) {
  std::vector<float> p(35);
  std::iota(p.begin(), p.end(), 0.0f);
  EXPECT_EQ(box_mean(p, 7, 5, 0), p);
  const std::vector<float> all = box_mean(p, 7, 5, 9);
  for (float v : all) EXPECT_FLOAT_EQ(v, 17.0f);
  // A width of 0 gives an empty result although p still holds 35 values: the size follows the
  // dimensions, not the vector.
  EXPECT_TRUE(box_mean(p, 0, 5, 2).empty());
}

TEST(BoxMean, ClippedAtBordersAndSameForEveryStrip) {
  // Wider than one strip of the column pass.
  const size_t w = 150, h = 9;
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> u(0, 1);
  std::vector<float> p(w * h);
  for (float& v : p) v = u(rng);
  const std::vector<float> m = box_mean(p, w, h, 2);
  for (size_t y : {size_t(0), size_t(4), size_t(8)})
    for (size_t x : {size_t(0), size_t(63), size_t(64), size_t(149)}) {
      double s = 0;
      int n = 0;
      // The coordinates are unsigned, so y - 2 would wrap for y below 2; the test before the
      // subtraction stops at 0 instead. At the corner x = 149, y = 0 the loops visit columns
      // 147..149 and rows 0..2, so the divisor n is 9, not 25.
      for (size_t yy = y > 2 ? y - 2 : 0; yy <= std::min(y + 2, h - 1); ++yy)
        for (size_t xx = x > 2 ? x - 2 : 0; xx <= std::min(x + 2, w - 1); ++xx) s += p[yy * w + xx], ++n;
      EXPECT_NEAR(m[y * w + x], s / n, 1e-6) << x << "," << y;
    }
}

// The colour guided filter spelled out plane by plane from window means: what the filter computes,
// however it schedules the work.
std::vector<float> guided_by_planes(const RgbImage& guide, const std::vector<float>& p, size_t r, float eps) {
  const size_t w = size_t(guide.width), h = size_t(guide.height), n = w * h;
  // Planes 0-2 hold the guide's channels, 3 the input, 4-6 each channel times the input, and 7-12
  // the upper triangle of the channel products. The indices used on m below depend on this order.
  std::vector<std::vector<float>> in(13, std::vector<float>(n));
  for (size_t i = 0; i < n; ++i) {
    const Rgb& c = guide.pixels[i];
    const float v = p[i];
    const float values[13] = {c[0],        c[1],        c[2],        v,           c[0] * v,    c[1] * v,   c[2] * v,
                              c[0] * c[0], c[0] * c[1], c[0] * c[2], c[1] * c[1], c[1] * c[2], c[2] * c[2]};
    for (size_t k = 0; k < 13; ++k) in[k][i] = values[k];
  }
  std::vector<std::vector<float>> m(13);
  for (size_t k = 0; k < 13; ++k) m[k] = box_mean(in[k], w, h, r);
  std::vector<float> a0(n), a1(n), a2(n), b(n);
  for (size_t i = 0; i < n; ++i) {
    // A covariance is the mean of a product minus the product of the means. The ridge eps goes on
    // the diagonal only. The means are floats, but the subtraction runs in double.
    const double mr = m[0][i], mg = m[1][i], mb = m[2][i], mp = m[3][i], e = eps;
    const double s00 = double(m[7][i]) - mr * mr + e, s01 = double(m[8][i]) - mr * mg,
                 s02 = double(m[9][i]) - mr * mb, s11 = double(m[10][i]) - mg * mg + e,
                 s12 = double(m[11][i]) - mg * mb, s22 = double(m[12][i]) - mb * mb + e;
    const double k0 = double(m[4][i]) - mr * mp, k1 = double(m[5][i]) - mg * mp, k2 = double(m[6][i]) - mb * mp;
    // First row of cofactors of the symmetric 3 x 3 matrix; the determinant is expanded along that
    // same row.
    const double c00 = s11 * s22 - s12 * s12, c01 = s02 * s12 - s01 * s22, c02 = s01 * s12 - s02 * s11;
    const double det = s00 * c00 + s01 * c01 + s02 * c02;
    double x0 = 0, x1 = 0, x2 = 0;
    // When the determinant is practically zero the slopes stay 0 and b becomes the window mean of
    // p. Written as a negated comparison, so a NaN determinant enters the branch and shows up in
    // the result rather than passing for a flat window.
    if (!(std::abs(det) < 1e-30)) {
      const double c11 = s00 * s22 - s02 * s02, c12 = s01 * s02 - s00 * s12, c22 = s00 * s11 - s01 * s01;
      x0 = (c00 * k0 + c01 * k1 + c02 * k2) / det;
      x1 = (c01 * k0 + c11 * k1 + c12 * k2) / det;
      x2 = (c02 * k0 + c12 * k1 + c22 * k2) / det;
    }
    a0[i] = float(x0), a1[i] = float(x1), a2[i] = float(x2);
    b[i] = float(mp - x0 * mr - x1 * mg - x2 * mb);
  }
  // Each pixel lies in many windows, each with its own linear fit, so the coefficients are
  // averaged before they are applied to the guide.
  const auto ma0 = box_mean(a0, w, h, r), ma1 = box_mean(a1, w, h, r), ma2 = box_mean(a2, w, h, r),
             mb = box_mean(b, w, h, r);
  std::vector<float> q(n);
  for (size_t i = 0; i < n; ++i)
    q[i] = ma0[i] * in[0][i] + ma1[i] * in[1][i] + ma2[i] * in[2][i] + mb[i];
  return q;
}

TEST(BoxMean, APartHasTheWholePlanesValues) {
  // Parts at the plane's corners and far inside it, radii that reach past the plane or stay within,
  // interleaved channels: the part's means are the whole plane's, bit for bit.
  const size_t w = 150, h = 97, ch = 3;
  std::mt19937 rng(8);
  std::uniform_real_distribution<float> u(0, 1);
  std::vector<float> p(w * h * ch);
  for (float& v : p) v = u(rng);
  // The single pixel at 149,96 is the plane's last one, and the final part ends exactly at the
  // right and bottom borders (3 + 147 = 150, 60 + 37 = 97).
  const BoxPart parts[] = {{0, 0, w, h}, {0, 0, 10, 7}, {70, 40, 65, 30}, {149, 96, 1, 1}, {3, 60, 147, 37}};
  for (size_t r : {size_t(0), size_t(2), size_t(33), size_t(200)}) {
    const std::vector<float> whole = box_mean(p, w, h, r, ch);
    for (const BoxPart& t : parts) {
      const std::vector<float> m = box_mean_part(p, w, h, r, ch, t);
      ASSERT_EQ(m.size(), t.width * t.height * ch);
      for (size_t y = 0; y < t.height; ++y)
        for (size_t x = 0; x < t.width * ch; ++x)
          ASSERT_EQ(m[y * t.width * ch + x], whole[(t.y0 + y) * w * ch + t.x0 * ch + x])
              << "r " << r << " part " << t.x0 << "," << t.y0 << " at " << x << "," << y;
    }
  }
  EXPECT_TRUE(box_mean_part(p, w, h, 2, ch, BoxPart{5, 5, 0, 3}).empty());
}

TEST(GuidedFilter, MatchesThePlaneByPlaneFilterExactly) {
  // Sizes around the column strips' width, radii from none to beyond the image, images taller than
  // the ring of rows the means go through, a grey patch where the covariance is singular without the
  // ridge term.
  struct Case {
    size_t w, h, r;
    float eps;
  };
  const Case cases[] = {{1, 1, 0, 0.0f},      {65, 7, 1, 1e-4f},    {130, 41, 8, 1e-4f}, {70, 90, 32, 0.01f},
                        {20, 12, 40, 0.0f},   {37, 600, 3, 1e-4f},  {70, 400, 20, 0.01f}};
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(0, 1);
  for (const Case& t : cases) {
    RgbImage g{std::vector<Rgb>(t.w * t.h), t.w, t.h};
    std::vector<float> p(t.w * t.h);
    for (size_t i = 0; i < p.size(); ++i) {
      const bool grey = (i % t.w) < t.w / 3;
      const float v = u(rng);
      // Blue is a linear function of red, so the covariance is singular up to rounding outside the
      // grey columns too when eps is 0. The exact comparison therefore also depends on both sides
      // doing their arithmetic in the same order.
      g.pixels[i] = grey ? Rgb{0.5f, 0.5f, 0.5f} : Rgb{v, u(rng), 0.5f * v + 0.25f};
      p[i] = u(rng) < 0.5f ? 1.0f : 0.0f;
    }
    const std::vector<float> q = guided_filter_rgb(g, p, t.r, t.eps);
    const std::vector<float> ref = guided_by_planes(g, p, t.r, t.eps);
    ASSERT_EQ(q.size(), ref.size());
    for (size_t i = 0; i < q.size(); ++i) ASSERT_EQ(q[i], ref[i]) << t.w << "x" << t.h << " r " << t.r << " at " << i;
  }
}

// Three equal channels make every entry of the covariance equal, so all cofactors and the
// determinant are exactly 0. The slopes stay 0, the offset is the window mean of p, and averaging
// the offsets gives a box mean of a box mean.
TEST(GuidedFilter, GreyGuideWithoutRidgeHasNoSlope) {
  const size_t w = 6, h = 5;
  RgbImage guide{std::vector<Rgb>(w * h), w, h};
  std::vector<float> p(w * h + 7);  // longer than the guide
  for (size_t i = 0; i < w * h; ++i) {
    const float g = float(i % 7) / 7.0f;
    guide.pixels[i] = {g, g, g};
    p[i] = float(i % 3);
  }
  const std::vector<float> q = guided_filter_rgb(guide, p, 1, 0.0f);
  ASSERT_EQ(q.size(), w * h);
  const std::vector<float> mean_of_means = box_mean(box_mean(p, w, h, 1), w, h, 1);
  for (size_t i = 0; i < w * h; ++i) EXPECT_NEAR(q[i], mean_of_means[i], 1e-5) << i;
}

// The input is a linear function of the guide, so the fit reproduces the step. A plain mean of
// radius 4 at x = 19 would cover columns 15..23, four of them set, and give 4/9 instead of nearly
// 0.
TEST(GuidedFilter, FollowsAnEdgeOfTheGuide) {
  const size_t w = 40, h = 20;
  RgbImage guide{std::vector<Rgb>(w * h), w, h};
  std::vector<float> p(w * h), g(w * h);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      const float v = x < 20 ? 0.1f : 0.9f;
      // All three channels are linear in v, which leaves the covariance with rank one; the ridge
      // term is what makes it solvable.
      guide.pixels[y * w + x] = {v, v * 0.5f, 1 - v};
      g[y * w + x] = v;
      p[y * w + x] = x < 20 ? 0.0f : 1.0f;
    }
  const std::vector<float> q = guided_filter_rgb(guide, p, 4, 1e-4f);
  const std::vector<float> q1 = guided_filter(g, p, w, h, 4, 1e-4f);
  for (size_t y = 0; y < h; ++y) {
    EXPECT_NEAR(q[y * w + 19], 0.0f, 0.01f);
    EXPECT_NEAR(q[y * w + 20], 1.0f, 0.01f);
    EXPECT_NEAR(q1[y * w + 19], 0.0f, 0.01f);
    EXPECT_NEAR(q1[y * w + 20], 1.0f, 0.01f);
  }
}

}  // namespace
}  // namespace qv::algo::guided_filter_test
