// Corners, descriptors and motion fits: the detector's size, border, spacing and mask rules against
// hand-made planes, the box blur against a plain clamped mean, and every fit kind on exact pairs.
#include "algo/features.hpp"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <tuple>
#include <utility>

#include "algo/photo_util.hpp"
#include "raster/box_blur.hpp"

namespace qv::algo::features_test {
namespace {

// Bright squares of side 12 on a dark plane, one every `step` pixels: each square has four corners.
std::vector<float> squares(uint32_t w, uint32_t h, uint32_t step, uint32_t origin = 20) {
  std::vector<float> p(size_t{w} * h, 0.1f);
  for (uint32_t y0 = origin; y0 + 12 < h; y0 += step)
    for (uint32_t x0 = origin; x0 + 12 < w; x0 += step)
      for (uint32_t y = y0; y < y0 + 12; ++y)
        for (uint32_t x = x0; x < x0 + 12; ++x) p[size_t{y} * w + x] = 0.9f;
  return p;
}

// Smooth random texture: a sum of soft blobs.
std::vector<float> texture(uint32_t w, uint32_t h, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<float> p(size_t{w} * h, 0.0f);
  for (int b = 0; b < 300; ++b) {
    const float cx = u(rng) * w, cy = u(rng) * h, r = 3.0f + u(rng) * 8.0f, a = u(rng) - 0.5f;
    for (int y = std::max(0, int(cy - 3 * r)); y < std::min(int(h), int(cy + 3 * r)); ++y)
      for (int x = std::max(0, int(cx - 3 * r)); x < std::min(int(w), int(cx + 3 * r)); ++x)
        p[size_t(y) * w + x] += a * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * r * r));
  }
  return p;
}

// The row pass streamed into the column walks is the two plane passes bit for bit, over planes taller
// than the ring of rows and wider than a strip of columns.
TEST(BoxBlur, IsTheRowThenColumnPlanePassesBitForBit) {
  for (const auto& [w, h, r] : {std::tuple{300u, 700u, 2u}, std::tuple{129u, 40u, 9u}, std::tuple{5u, 3u, 7u}}) {
    std::vector<float> p(size_t{w} * h);
    for (size_t i = 0; i < p.size(); ++i) p[i] = float((i * 2654435761u) % 1000) / 999.0f * (i % 7 == 0 ? 300 : 1);
    std::vector<float> rows(p.size()), want(p.size());
    raster::box_mean_plane_rows(p.data(), rows.data(), w, h, r, raster::BoxSum::F32Divided);
    raster::box_mean_plane_columns(rows.data(), want.data(), w, h, r, raster::BoxSum::F32Divided);
    const auto got = box_blur(w, h, p, r);
    ASSERT_TRUE(std::equal(got.begin(), got.end(), want.begin(), want.end())) << w << "x" << h << " r" << r;
  }
}

TEST(BoxBlur, MatchesAClampedMeanForEveryRadius) {
  const uint32_t w = 13, h = 7;
  std::vector<float> p(w * h);
  for (size_t i = 0; i < p.size(); ++i) p[i] = float((i * 37) % 11);
  for (uint32_t r : {0u, 1u, 3u, 20u}) {
    const auto rows = box_blur_pass(w, h, p, r, false);
    const auto both = box_blur(w, h, p, r);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        double sum = 0;
        for (int d = -int(r); d <= int(r); ++d) sum += p[y * w + std::clamp(int(x) + d, 0, int(w) - 1)];
        ASSERT_NEAR(rows[y * w + x], sum / (2 * r + 1), 1e-4) << r << " " << x << "," << y;
        double sum2 = 0;
        for (int e = -int(r); e <= int(r); ++e) sum2 += rows[std::clamp(int(y) + e, 0, int(h) - 1) * w + x];
        ASSERT_NEAR(both[y * w + x], sum2 / (2 * r + 1), 1e-4) << r << " " << x << "," << y;
      }
  }
}

// The streamed response against the plain planes in double: Sobel products (0 on the border), two
// clamped 3 x 3 means, det - 0.04 trace². Sizes cover the smallest plane, rows and columns that are
// not a multiple of the row bands, and planes too small to have a response.
TEST(CornerResponse, MatchesTheSmoothedSobelProductsOfPlainPlanes) {
  for (const auto& [w, h] : {std::pair{3u, 3u}, std::pair{37u, 71u}, std::pair{130u, 5u}, std::pair{2u, 40u}}) {
    std::vector<float> p(size_t{w} * h);
    std::mt19937 rng(w * 131 + h);
    for (float& v : p) v = std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
    const auto r = corner_response(w, h, p);
    ASSERT_EQ(r.size(), p.size());
    if (w < 3 || h < 3) {
      for (float v : r) EXPECT_EQ(v, 0.0f);
      continue;
    }
    const size_t n = p.size();
    std::vector<double> xx(n, 0.0), yy(n, 0.0), xy(n, 0.0);
    auto at = [&](size_t x, size_t y) { return double(p[y * w + x]); };
    for (size_t y = 1; y + 1 < h; ++y)
      for (size_t x = 1; x + 1 < w; ++x) {
        const double gx = at(x + 1, y - 1) + 2 * at(x + 1, y) + at(x + 1, y + 1) - at(x - 1, y - 1) - 2 * at(x - 1, y) - at(x - 1, y + 1);
        const double gy = at(x - 1, y + 1) + 2 * at(x, y + 1) + at(x + 1, y + 1) - at(x - 1, y - 1) - 2 * at(x, y - 1) - at(x + 1, y - 1);
        xx[y * w + x] = gx * gx, yy[y * w + x] = gy * gy, xy[y * w + x] = gx * gy;
      }
    auto mean3 = [&](std::vector<double>& m) {
      for (int pass = 0; pass < 2; ++pass) {
        std::vector<double> across(n), down(n);
        for (size_t y = 0; y < h; ++y)
          for (size_t x = 0; x < w; ++x) {
            double s = 0;
            for (int d = -1; d <= 1; ++d) s += m[y * w + size_t(std::clamp(int(x) + d, 0, int(w) - 1))];
            across[y * w + x] = s / 3;
          }
        for (size_t y = 0; y < h; ++y)
          for (size_t x = 0; x < w; ++x) {
            double s = 0;
            for (int d = -1; d <= 1; ++d) s += across[size_t(std::clamp(int(y) + d, 0, int(h) - 1)) * w + x];
            down[y * w + x] = s / 3;
          }
        m = down;
      }
    };
    mean3(xx), mean3(yy), mean3(xy);
    for (size_t i = 0; i < n; ++i) {
      const double trace = xx[i] + yy[i], want = xx[i] * yy[i] - xy[i] * xy[i] - 0.04 * trace * trace;
      // The float error scales with the products (up to 16), not with the response, which cancels.
      ASSERT_NEAR(r[i], want, 1e-5 * (1 + xx[i] * xx[i] + yy[i] * yy[i])) << w << " x " << h << " at " << i;
    }
  }
}

TEST(DetectCorners, SmallestPlaneYieldsOnlyTheCentreAndFlatPlanesNothing) {
  // A bright quadrant whose corner sits at the centre of a 33 x 33 plane.
  std::vector<float> p(33 * 33, 0.0f);
  for (uint32_t y = 16; y < 33; ++y)
    for (uint32_t x = 16; x < 33; ++x) p[y * 33 + x] = 1.0f;
  const auto k = detect_corners(33, 33, p, 10, 1.0f);
  ASSERT_LE(k.size(), 1u);
  for (const auto& kp : k) EXPECT_EQ(std::pair(kp.x, kp.y), std::pair(16.0f, 16.0f));
  std::vector<float> q(32 * 40, 0.0f);
  for (size_t i = 0; i < q.size(); ++i) q[i] = float(i % 3);
  EXPECT_TRUE(detect_corners(32, 40, q, 10, 1.0f).empty());
  EXPECT_TRUE(detect_corners(40, 32, q, 10, 1.0f).empty());
  EXPECT_TRUE(detect_corners(64, 64, std::vector<float>(64 * 64, 0.5f), 10, 1.0f).empty());
}

TEST(DetectCorners, StrongestFirstSpacedAwayFromTheBorder) {
  const uint32_t w = 200, h = 150;
  const auto p = squares(w, h, 30, 5);
  for (float spacing : {0.0f, 5.0f, 13.0f, 40.0f}) {
    const auto k = detect_corners(w, h, p, 1000, spacing);
    ASSERT_FALSE(k.empty()) << spacing;
    for (size_t i = 0; i < k.size(); ++i) {
      EXPECT_GE(k[i].x, 16.0f);
      EXPECT_GE(k[i].y, 16.0f);
      EXPECT_LT(k[i].x, float(w - 16));
      EXPECT_LT(k[i].y, float(h - 16));
      if (i > 0) {
        EXPECT_GE(k[i - 1].response, k[i].response);
      }
      for (size_t j = 0; j < i && spacing > 0; ++j) {
        ASSERT_GE(std::hypot(k[i].x - k[j].x, k[i].y - k[j].y), spacing) << i << " " << j;
      }
    }
  }
  // Wider spacing keeps fewer; the count cap holds.
  EXPECT_LT(detect_corners(w, h, p, 1000, 40.0f).size(), detect_corners(w, h, p, 1000, 5.0f).size());
  EXPECT_EQ(detect_corners(w, h, p, 3, 5.0f).size(), 3u);
}

TEST(DetectCorners, MaskLatticeDropsOnlyOnItsPoints) {
  const uint32_t w = 120, h = 120;
  const auto p = squares(w, h, 200, 50);  // one square at 50..61: corners near (50, 50) ...
  const auto all = detect_corners(w, h, p, 100, 3.0f);
  ASSERT_FALSE(all.empty());
  const Keypoint top = all.front();
  std::vector<uint8_t> mask(w * h, 1);
  // A zero between lattice points (offset 2, 2) keeps the corner.
  mask[size_t(top.y + 2) * w + size_t(top.x + 2)] = 0;
  auto kept = detect_corners(w, h, p, 100, 3.0f, mask);
  EXPECT_NE(std::find(kept.begin(), kept.end(), top), kept.end());
  // A zero on the lattice (offset 15, -10) drops it.
  mask[size_t(top.y - 10) * w + size_t(top.x + 15)] = 0;
  kept = detect_corners(w, h, p, 100, 3.0f, mask);
  EXPECT_EQ(std::find(kept.begin(), kept.end(), top), kept.end());
}

TEST(DetectCorners, SameResultOnOneThread) {
  const uint32_t w = 300, h = 220;
  const auto p = texture(w, h, 4);
  const auto many = detect_corners(w, h, p, 500, 6.0f);
  const auto d_many = describe_keypoints(w, h, p, many, false);
  tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
  EXPECT_EQ(detect_corners(w, h, p, 500, 6.0f), many);
  EXPECT_EQ(describe_keypoints(w, h, p, many, false), d_many);
}

TEST(DescribeKeypoints, SteeringFollowsARotatedImage) {
  const uint32_t n = 161;
  const auto p = texture(n, n, 9);
  // The same plane turned a quarter: (x, y) -> (n - 1 - y, x).
  std::vector<float> turned(n * n);
  for (uint32_t y = 0; y < n; ++y)
    for (uint32_t x = 0; x < n; ++x) turned[x * n + (n - 1 - y)] = p[y * n + x];
  const Keypoint k{70, 60, 0}, kt{float(n - 1 - 60), 70, 0};
  const auto steered = describe_keypoints(n, n, p, std::vector{k}, false);
  const auto steered_t = describe_keypoints(n, n, turned, std::vector{kt}, false);
  const auto upright = describe_keypoints(n, n, p, std::vector{k}, true);
  const auto upright_t = describe_keypoints(n, n, turned, std::vector{kt}, true);
  EXPECT_LT(hamming_distance(steered[0], steered_t[0]), 40u);
  EXPECT_GT(hamming_distance(upright[0], upright_t[0]), 60u);
  // Out-of-plane pattern points read the nearest edge pixels; a NaN position reads pixel 0.
  const auto edge = describe_keypoints(n, n, p, std::vector<Keypoint>{{0, 0, 0}, {NAN, NAN, 0}}, true);
  EXPECT_EQ(edge.size(), 2u);
}

TEST(FitMotionModel, KindsOnExactPairs) {
  using K = MotionKind;
  const std::vector<Point2> one_a{{3, 4}}, one_b{{10, -2}};
  auto t = fit_motion_model(K::Translation, one_a, one_b);
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, (Matrix3{1, 0, 7, 0, 1, -6, 0, 0, 1}));
  EXPECT_EQ(fit_motion_model(motion_kind_from_byte(7), one_a, one_b), t);
  EXPECT_FALSE(fit_motion_model(K::Translation, {}, {}));
  EXPECT_FALSE(fit_motion_model(K::Rigid, one_a, one_b));
  EXPECT_FALSE(fit_motion_model(K::Similarity, one_a, one_b));
  const std::vector<Point2> same{{1, 1}, {1, 1}, {1, 1}}, there{{4, 5}, {4, 5}, {4, 5}};
  EXPECT_EQ(*fit_motion_model(K::Rigid, same, there), (Matrix3{1, 0, 3, 0, 1, 4, 0, 0, 1}));
  const std::vector<Point2> sq{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const auto id = fit_motion_model(K::Rigid, sq, sq);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR((*id)[i], (Matrix3{1, 0, 0, 0, 1, 0, 0, 0, 1})[i], 1e-12);
  // Similarity through two pairs, homography through four in general position.
  const Matrix3 sim{1.2, -0.5, 3, 0.5, 1.2, -7, 0, 0, 1};
  const Matrix3 hom{1.1, 0.2, 5, -0.1, 0.9, 3, 0.001, -0.0005, 1};
  const std::vector<Point2> quad{{0, 0}, {100, 5}, {90, 80}, {-5, 70}};
  for (const auto& [kind, truth, count] : {std::tuple{K::Similarity, sim, 2}, std::tuple{K::Homography, hom, 4}}) {
    std::vector<Point2> from(quad.begin(), quad.begin() + count), to;
    for (const auto& p : from) to.push_back(map_point(truth, p));
    const auto m = fit_motion_model(kind, from, to);
    ASSERT_TRUE(m);
    for (size_t i = 0; i < from.size(); ++i) {
      const Point2 q = map_point(*m, from[i]);
      EXPECT_NEAR(q[0], to[i][0], 1e-6);
      EXPECT_NEAR(q[1], to[i][1], 1e-6);
    }
    EXPECT_EQ((*m)[8], 1.0);
  }
  EXPECT_FALSE(fit_motion_model(K::Homography, std::span(quad).first(3), std::span(quad).first(3)));
  // Collinear samples make the homography system singular.
  const std::vector<Point2> line{{0, 0}, {1, 1}, {2, 2}, {3, 3}};
  EXPECT_FALSE(fit_motion_model(K::Homography, line, line));
}

TEST(LinearSolvers, PivotingAndDegenerateSystems) {
  EXPECT_EQ(solve_linear_system(0, {}, {}), std::vector<double>{});
  EXPECT_EQ(solve_linear_system(2, {1, 0, 0, 1}, {3, -4}), (std::vector<double>{3, -4}));
  EXPECT_EQ(solve_linear_system(2, {0, 1, 1, 0}, {2, 5}), (std::vector<double>{5, 2}));
  EXPECT_FALSE(solve_linear_system(2, {1, 0, 2, 0}, {1, 1}));
  EXPECT_FALSE(solve_linear_system(1, {1e-300}, {1e300}));
  // Least squares: y = 2x + 1 through noisy-free rows, and a rank-deficient system.
  const std::vector<double> rows{0, 1, 1, 1, 1, 3, 2, 1, 5};
  const auto x = solve_least_squares(rows, 2);
  ASSERT_TRUE(x);
  EXPECT_NEAR((*x)[0], 2.0, 1e-12);
  EXPECT_NEAR((*x)[1], 1.0, 1e-12);
  EXPECT_FALSE(solve_least_squares(std::vector<double>{1, 1, 2, 2, 2, 4}, 2));
}

}  // namespace
}  // namespace qv::algo::features_test
