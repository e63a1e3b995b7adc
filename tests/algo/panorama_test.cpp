// Panorama registration: spacing and threshold rules, RANSAC against planted outliers, descriptor
// matching rules on hand-set bits, and two overlapping crops of one texture matched end to end.
#include "algo/panorama.hpp"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace qv::algo::panorama_test {
namespace {

// Sums random Gaussian blobs, one per 150 pixels (1960 for 700 x 420), so that every region has
// structure to detect. Values may be negative or above 1. The seed and the order of the draws fix
// the picture: swapping cx, cy, r and a would give another texture.
std::vector<float> texture(uint32_t w, uint32_t h, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<float> p(size_t{w} * h, 0.0f);
  for (int b = 0; b < int(w * h / 150); ++b) {
    const float cx = u(rng) * w, cy = u(rng) * h, r = 2.0f + u(rng) * 6.0f, a = u(rng) - 0.5f;
    // The blob is cut off at 3 r, where it has fallen to exp(-4.5), about 1 % of its peak, and the
    // window is clipped to the plane so that blobs near an edge write nothing outside it.
    for (int y = std::max(0, int(cy - 3 * r)); y < std::min(int(h), int(cy + 3 * r)); ++y)
      for (int x = std::max(0, int(cx - 3 * r)); x < std::min(int(w), int(cx + 3 * r)); ++x)
        p[size_t(y) * w + x] += a * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * r * r));
  }
  return p;
}

// Pixel (x, y) of the result is pixel (x0 + x, y0 + y) of the source, so the true shift between
// two crops is the difference of their corners. `pw` is the source's row length. Nothing is
// checked here: the window has to lie inside the source.
FeatureImage crop(const std::vector<float>& p, uint32_t pw, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
  FeatureImage im;
  im.width = w;
  im.height = h;
  im.plane.resize(size_t{w} * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) im.plane[size_t{y} * w + x] = p[size_t(y0 + y) * pw + x0 + x];
  return im;
}

// Three 360 x 300 crops of one texture at (0, 0), (120, 40) and the given corner.
std::vector<FeatureImage> three_crops(uint32_t third_x, uint32_t third_y) {
  // A 360 x 300 crop fits only while third_x is at most 340 and third_y at most 120.
  const uint32_t pw = 700, ph = 420;
  const auto p = texture(pw, ph, 11);
  return {crop(p, pw, 0, 0, 360, 300), crop(p, pw, 120, 40, 360, 300), crop(p, pw, third_x, third_y, 360, 300)};
}

TEST(PanoramaRules, SpacingAndThresholdBySize) {
  // The four values agree with the longer side over 70, held within 3 to 20: 100 / 70 is raised to
  // 3, 700 / 70 is 10, 1400 / 70 just reaches 20 and 7000 / 70 is cut to 20.
  EXPECT_EQ(panorama_min_distance(100, 100), 3.0f);
  EXPECT_EQ(panorama_min_distance(7000, 3000), 20.0f);
  EXPECT_EQ(panorama_min_distance(1400, 900), 20.0f);
  EXPECT_EQ(panorama_min_distance(700, 500), 10.0f);
  // The threshold also grows with the image, here between 1.5 for the small size and 4 for the
  // large one; 900 x 600 falls in between.
  EXPECT_EQ(pair_inlier_threshold(3000, 2000), 4.0);
  EXPECT_EQ(pair_inlier_threshold(300, 200), 1.5);
  EXPECT_EQ(pair_inlier_threshold(900, 600), 3.0);
}

TEST(Ransac, FindsThePlantedModelDespiteOutliers) {
  const Matrix3 truth{1, 0, 12.5, 0, 1, -3, 0, 0, 1};
  std::mt19937 rng(2);
  std::uniform_real_distribution<double> u(0, 500);
  std::vector<Point2> a, b;
  for (int i = 0; i < 40; ++i) {
    const Point2 p{u(rng), u(rng)};
    a.push_back(p);
    // Every fourth pair gets a random partner, which leaves 30 true pairs out of 40; the index
    // test i % 4 below relies on this pattern.
    b.push_back(i % 4 == 3 ? Point2{u(rng), u(rng)} : map_point(truth, p));
  }
  // A pure shift is also a similarity and a homography, so one planted truth serves all three
  // kinds.
  for (MotionKind kind : {MotionKind::Translation, MotionKind::Similarity, MotionKind::Homography}) {
    const auto r = ransac_motion_model(kind, a, b, 300, 1.0, 77);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->inliers.size(), 30u);
    for (uint32_t i : r->inliers) EXPECT_NE(i % 4, 3u);
    const Point2 q = map_point(r->model, {250, 250});
    EXPECT_NEAR(q[0], 262.5, 1e-6);
    EXPECT_NEAR(q[1], 247, 1e-6);
    // The same seed has to repeat the search exactly, hence the comparison without a tolerance.
    const auto again = ransac_motion_model(kind, a, b, 300, 1.0, 77);
    EXPECT_EQ(again->model, r->model);
    EXPECT_EQ(again->inliers, r->inliers);
  }
  // A homography needs four point pairs, so three give no model; nor does empty input, even for a
  // translation.
  EXPECT_FALSE(ransac_motion_model(MotionKind::Homography, std::span(a).first(3), b, 10, 1.0, 1));
  EXPECT_FALSE(ransac_motion_model(MotionKind::Translation, {}, {}, 10, 1.0, 1));
}

TEST(Ransac, ThresholdIsInclusiveAndMinimalSetsFitEveryPoint) {
  // One pair: the translation fits it; iterations 0 still runs one trial.
  const std::vector<Point2> a{{0, 0}}, b{{3, 4}};
  // The threshold is 0, yet the pair counts: the shift (3, 4) maps it exactly and an error equal
  // to the threshold is accepted.
  const auto one = ransac_motion_model(MotionKind::Translation, a, b, 0, 0.0, 5);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->inliers, std::vector<uint32_t>{0});
  // A point exactly 5 px off the translation counts at threshold 5, not at 4.9.
  const std::vector<Point2> a3{{0, 0}, {10, 0}, {20, 0}}, b3{{1, 0}, {11, 0}, {25, 3}};
  // The model shifts x by 1, so (20, 0) lands on (21, 0), which is 4 across and 3 down from (25,
  // 3): a distance of exactly 5.
  const auto inl = inlier_test({1, 0, 1, 0, 1, 0, 0, 0, 1}, a3, b3, 5.0);
  EXPECT_EQ(inl, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(inlier_test({1, 0, 1, 0, 1, 0, 0, 0, 1}, a3, b3, 4.9), (std::vector<uint32_t>{0, 1}));
  // A model whose mapping is not finite gives no inliers.
  EXPECT_TRUE(inlier_test({1, 0, 0, 0, 1, 0, 0, 0, 0}, a3, a3, 100.0).empty());
}

// Sets `count` consecutive bits starting at `from`, which makes distances easy to plan: against an
// empty descriptor the distance is `count`, and bits(10) differs from bits(10, 20) in 20 places.
// The default descriptor has to start with all words zero.
BinaryDescriptor bits(uint32_t count, uint32_t from = 0) {
  BinaryDescriptor d;
  for (uint32_t k = from; k < from + count; ++k) d.words[k / 64] |= uint64_t{1} << (k % 64);
  return d;
}

// The ratio bound is inclusive as well: best 8 and second best 10 at ratio 0.8 still match in the
// last case before the cross-check.
TEST(MatchDescriptor, DistanceRatioAndCrossCheck) {
  const BinaryDescriptor zero;
  // Distance 80 matches, 81 does not; a lone train descriptor has no second best.
  EXPECT_TRUE(match_descriptor(std::vector{zero}, 0, std::vector{bits(80)}, 0.8f));
  EXPECT_FALSE(match_descriptor(std::vector{zero}, 0, std::vector{bits(81)}, 0.8f));
  // Equal best and second best fail the ratio test unless both are 0.
  EXPECT_FALSE(match_descriptor(std::vector{zero}, 0, std::vector{bits(10), bits(10, 20)}, 0.8f));
  // Two exact copies tie at distance 0; the match stands and goes to the lower train index.
  const auto tie = match_descriptor(std::vector{zero}, 0, std::vector{zero, zero}, 0.8f);
  ASSERT_TRUE(tie);
  EXPECT_EQ(tie->second, 0u);
  EXPECT_TRUE(match_descriptor(std::vector{zero}, 0, std::vector{bits(8), bits(10, 20)}, 0.8f));
  // Query 1 finds train 0, but query 0 is nearer to it (or equally near with a lower index).
  EXPECT_FALSE(match_descriptor(std::vector{bits(1), bits(2)}, 1, std::vector{zero, bits(200)}, 0.8f));
  // Both queries lie 2 bits from train 0, so the lower index keeps it. The train descriptor with
  // 200 bits is far from both, which lets the ratio test pass and leaves the decision to the
  // cross-check.
  EXPECT_FALSE(match_descriptor(std::vector{bits(2), bits(2, 50)}, 1, std::vector{zero, bits(200)}, 0.8f));
  EXPECT_TRUE(match_descriptor(std::vector{bits(2), bits(2, 50)}, 0, std::vector{zero, bits(200)}, 0.8f));
}

// The set matcher against the one-query matcher on sets spanning several query blocks, with many equal
// distances (few bits set), so ties across blocks decide the cross-check; and against empty sides.
TEST(MatchDescriptors, AcceptsWhatTheOneQueryMatcherAccepts) {
  std::mt19937_64 rng(3);
  size_t accepted = 0;
  // The sizes include a lone train descriptor, which has no second best, and a lone query, which
  // has no rival in the cross-check.
  for (const auto& [nq, nt] : {std::pair{100, 70}, std::pair{33, 1}, std::pair{1, 40}, std::pair{257, 300}}) {
    std::vector<BinaryDescriptor> q(static_cast<size_t>(nq)), t(static_cast<size_t>(nt));
    for (auto* set : {&q, &t})
      for (auto& d : *set) d = bits(uint32_t(rng() % 6), uint32_t(rng() % 12));
    // Expected pairs are gathered in ascending query order, so the comparison below also fixes the
    // order in which the set matcher returns them.
    std::vector<std::pair<uint32_t, uint32_t>> want;
    for (uint32_t i = 0; i < q.size(); ++i)
      if (auto m = match_descriptor(q, i, t, 0.8f)) want.push_back(*m);
    EXPECT_EQ(match_descriptors(q, t, 0.8f), want) << nq << " x " << nt;
    accepted += want.size();
  }
  // Two matchers that reject everything would agree too; this makes sure that real matches were
  // compared.
  EXPECT_GT(accepted, 20u);
  EXPECT_TRUE(match_descriptors({}, std::vector{bits(1)}, 0.8f).empty());
  EXPECT_TRUE(match_descriptors(std::vector{bits(1)}, {}, 0.8f).empty());
}

TEST(MatchImagePair, OverlappingCropsGiveTheirShift) {
  // 0 and 1 overlap by two thirds, 2 lies elsewhere but overlaps 1 a little.
  const std::vector<FeatureImage> images = three_crops(330, 110);
  const auto features = extract_features_parallel(images, 800);
  ASSERT_EQ(features.size(), 3u);
  for (const auto& f : features) {
    EXPECT_GT(f.keypoints.size(), 50u);
    // Keypoints and descriptors are parallel lists: entry k of one belongs to entry k of the
    // other.
    EXPECT_EQ(f.keypoints.size(), f.descriptors.size());
  }
  const auto m = match_image_pair(features, 0, 1);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->a, 0u);
  EXPECT_EQ(m->b, 1u);
  EXPECT_GE(m->points_a.size(), 10u);
  // The homography maps pixels of image b into image a. Crop 1 starts at (120, 40), so its pixel
  // (100, 100) is (220, 140) in crop 0.
  const Point2 q = map_point(m->homography, {100, 100});
  EXPECT_NEAR(q[0], 220, 1.0);
  EXPECT_NEAR(q[1], 140, 1.0);
  for (size_t k = 0; k < m->points_a.size(); ++k) {
    // Single points may be off by 4 px, more than the 1 px allowed to the model fitted through
    // them.
    EXPECT_NEAR(m->points_b[k][0] + 120, m->points_a[k][0], 4.0);
    EXPECT_NEAR(m->points_b[k][1] + 40, m->points_a[k][1], 4.0);
  }
  const auto all = match_all_pairs(features);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(std::pair(all[0].a, all[0].b), std::pair(size_t{0}, size_t{1}));
  // Strictly ascending (a, b) means that the list is sorted and that no pair appears twice.
  for (size_t i = 1; i < all.size(); ++i)
    EXPECT_LT(std::pair(all[i - 1].a, all[i - 1].b), std::pair(all[i].a, all[i].b));
  // Bits never depend on the thread count.
  tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
  // The limit lasts until `single` leaves scope, so the results above came from the normal pool
  // and these come from one thread.
  const auto single_features = extract_features_parallel(images, 800);
  const auto m1 = match_image_pair(single_features, 0, 1);
  ASSERT_TRUE(m1);
  EXPECT_EQ(m1->homography, m->homography);
  EXPECT_EQ(m1->points_a, m->points_a);
}

TEST(MatchImagePair, TooFewKeypointsOrSetsGiveNothing) {
  ImageFeatures few, many;
  // Each of the five descriptors has an exact twin in `many`, so the empty result does not come
  // from a lack of similar descriptors.
  for (int i = 0; i < 5; ++i) few.keypoints.push_back({double(i), 0}), few.descriptors.push_back(bits(i));
  for (int i = 0; i < 40; ++i) many.keypoints.push_back({double(i), 1}), many.descriptors.push_back(bits(i));
  EXPECT_FALSE(match_image_pair(std::vector{few, many}, 0, 1));
  EXPECT_TRUE(match_all_pairs(std::vector{many}).empty());
  EXPECT_TRUE(extract_features_parallel({}, 800).empty());
}

TEST(PanoramaTransform, RoundTripsOnEveryProjection) {
  // 9 stands apart from the other values, yet it must round-trip and obey the same angle limit as
  // 1 and 2.
  for (uint8_t projection : {0, 1, 2, 9}) {
    PanoramaTransform c;
    c.focal = 800;
    c.centre_x = 320;
    c.centre_y = 240;
    c.projection = projection;
    // The centre pixel must map to the origin exactly on each projection, so no tolerance is
    // given.
    EXPECT_EQ(camera_to_panorama(c, 320, 240), (Point2{0, 0})) << int(projection);
    for (double k1 : {0.0, 0.05}) {
      c.k1 = k1;
      for (const Point2 px : {Point2{10, 20}, Point2{600, 400}, Point2{320, 5}}) {
        const Point2 q = camera_to_panorama(c, px[0], px[1]);
        const auto back = panorama_to_camera(c, q[0], q[1]);
        ASSERT_TRUE(back) << int(projection);
        EXPECT_NEAR((*back)[0], px[0], 1e-6);
        EXPECT_NEAR((*back)[1], px[1], 1e-6);
      }
    }
    // The loop leaves k1 at 0.05, so it is reset before the limit is probed.
    c.k1 = 0;
    if (projection != 0) {
      // The limit is exclusive: x over the focal of 1.55 is refused and 1.549 accepted. It sits
      // just short of pi / 2 (about 1.571), where the tangent grows without bound.
      EXPECT_FALSE(unproject_camera_point(c, 1.55 * 800, 0));
      EXPECT_TRUE(unproject_camera_point(c, 1.549 * 800, 0));
    }
  }
  PanoramaTransform plane;
  plane.centre_x = 50;
  plane.centre_y = 20;
  // The order is left, top, right, bottom. With the centre at (50, 20), the corners (0, 0) and
  // (100, 40) become (-50, -20) and (50, 20).
  EXPECT_EQ(camera_panorama_bounds(plane, 100, 40), (std::array<double, 4>{-50, -20, 50, 20}));
  PanoramaTransform singular = plane;
  // The second row is twice the first in x and y, so the determinant is 0 and no inverse exists.
  singular.matrix = {1, 2, 0, 2, 4, 0, 0, 0, 1};
  EXPECT_FALSE(panorama_to_camera(singular, 1, 1));
  PanoramaTransform behind = plane;
  // The inverse turns (3, 4, 1) into a ray with depth -1, which points behind the camera and so
  // has no pixel.
  behind.matrix = {1, 0, 0, 0, 1, 0, 0, 0, -1};
  EXPECT_FALSE(panorama_to_camera(behind, 3, 4));
  PanoramaTransform scaled = plane;
  scaled.matrix = {1.1, 0.1, 7, -0.2, 0.9, -3, 1e-4, 2e-4, 1};
  EXPECT_EQ(scale_camera(scaled, 1), scaled);
  const PanoramaTransform there = scale_camera(scale_camera(scaled, 4), 0.25);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(there.matrix[i], scaled.matrix[i], 1e-15);
  // Scaled cameras map scaled pixels to scaled panorama points.
  const Point2 small = camera_to_panorama(scaled, 30, 12);
  const Point2 big = camera_to_panorama(scale_camera(scaled, 4), 120, 48);
  EXPECT_NEAR(big[0], 4 * small[0], 1e-9);
  EXPECT_NEAR(big[1], 4 * small[1], 1e-9);
}

TEST(AdjustResiduals, LayoutPriorsAndUnplacedImages) {
  AdjustProblem pr;
  pr.kind = MotionKind::Rigid;
  pr.params_per_image = adjust_params_per_image(pr.kind);
  pr.image_count = 3;
  pr.reference = 0;
  // Image 1 is free, so its camera is built from the parameters although its placement is empty.
  // Image 2 is neither free nor placed and has to stay out of the problem.
  pr.free_images = {1};
  pr.placement = {Matrix3{1, 0, 0, 0, 1, 0, 0, 0, 1}, std::nullopt, std::nullopt};
  pr.image_sizes = {{100, 80}, {100, 80}, {100, 80}};
  pr.estimate_distortion = true;
  pr.focal_free = true;
  pr.focal = 500;
  pr.correspondences = {{{{10, 10}, {20, 30}}, {{5, 13}, {15, 33}}, 0, 1}, {{{1, 1}}, {{2, 2}}, 0, 2}};
  // Image 1's block comes first as angle, x and y, then the shared distortion, then the logarithm
  // of the focal. Taking the exponential keeps the focal positive whatever step a solver makes.
  std::vector<double> p{0, 5, -3, 0, std::log(500.0)};
  pr.parameter_count = p.size();
  const auto cams = unpack_adjust_params(pr, p);
  EXPECT_EQ(cams[1].matrix, (Matrix3{1, 0, 5, 0, 1, -3, 0, 0, 1}));
  EXPECT_EQ(cams[2].projection, kNotPlaced);
  EXPECT_NEAR(cams[1].focal, 500, 1e-9);
  const auto r = adjust_residuals(pr, p);
  // Two point pairs give an x and a y residual each, and two prior terms follow. All are 0 because
  // the shift (5, -3) is exact and the distortion and focal sit at their starting values.
  ASSERT_EQ(r.size(), 2u * 2 + 2);  // the set with the unplaced image adds nothing
  for (double v : r) EXPECT_NEAR(v, 0, 1e-9);
  // Moving image 1's block changes only its own residuals; the reference stays.
  p[1] = 6;
  const auto moved = adjust_residuals(pr, p);
  // A residual is the point from image a minus the one from image b: 10 - (5 + 6) = -1.
  EXPECT_NEAR(moved[0], -1, 1e-9);
  EXPECT_EQ(unpack_adjust_params(pr, p)[0].matrix, cams[0].matrix);
  // Central differences of the residuals.
  const auto column = adjust_jacobian_column(pr, p, 1);
  // The residual is linear in the shift, so the difference quotient gives the slope -1 for x, and
  // 0 for y, up to rounding.
  EXPECT_NEAR(column[0], -1, 1e-6);
  EXPECT_NEAR(column[1], 0, 1e-6);
  // The matrix is divided by its last entry first, so the shift (4, 6) over 2 becomes (2, 3); the
  // angle stays 0.
  EXPECT_EQ(initial_adjust_params(std::vector<size_t>{1, 2},
                                  std::vector<std::optional<Matrix3>>{std::nullopt,
                                                                      Matrix3{2, 0, 4, 0, 2, 6, 0, 0, 2},
                                                                      std::nullopt},
                                  MotionKind::Rigid),
            (std::vector<double>{0, 2, 3}));
  // A homography with h22 = 2 gives half its entries; a quarter turn gives pi / 2; unplaced images add nothing.
  const std::vector<std::optional<Matrix3>> placed{Matrix3{2, 4, 6, 8, 10, 12, 14, 16, 2}, std::nullopt,
                                                   Matrix3{0, -1, 0, 1, 0, 0, 0, 0, 1}};
  EXPECT_EQ(initial_adjust_params(std::vector<size_t>{0}, placed, MotionKind::Homography),
            (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(initial_adjust_params(std::vector<size_t>{2}, placed, MotionKind::Rigid)[0], std::atan2(1.0, 0.0));
  // Two of the three images are placed, and a similarity takes four parameters for each.
  EXPECT_EQ(initial_adjust_params(std::vector<size_t>{0, 1, 2}, placed, MotionKind::Similarity).size(), 8u);
}

TEST(PanoramaAlign, ReferenceStepAndFocalRules) {
  // The steps agree with the count over 80 rounded up, which keeps at most 80 points: 200 gives
  // step 3 and the indices 0, 3, ... 198, which are 67.
  EXPECT_EQ(correspondence_step(200), 3u);
  size_t kept = 0;
  for (size_t k = 0; k < 200; k += correspondence_step(200)) ++kept;
  EXPECT_EQ(kept, 67u);
  EXPECT_EQ(correspondence_step(80), 1u);
  EXPECT_EQ(correspondence_step(81), 2u);
  // Image 1 takes part in both pairs and collects 60 matches against 30 for its neighbours.
  EXPECT_EQ(choose_reference(3, std::vector<AcceptedPair>{{0, 1, 30}, {1, 2, 30}}, std::nullopt), 1u);
  // All four images tie at 30 and index 2 is expected, not the lowest. A requested index of 9 is
  // out of range and falls back to the same choice, while 3 is honoured.
  EXPECT_EQ(choose_reference(4, std::vector<AcceptedPair>{{0, 1, 30}, {2, 3, 30}}, std::nullopt), 2u);
  EXPECT_EQ(choose_reference(4, std::vector<AcceptedPair>{{0, 1, 30}, {2, 3, 30}}, size_t{9}), 2u);
  EXPECT_EQ(choose_reference(4, std::vector<AcceptedPair>{{0, 1, 30}, {2, 3, 30}}, size_t{3}), 3u);
  EXPECT_EQ(select_focal({900, 1000, 50000}, 1000), 1000);
  // An even count takes the upper of the two middle values: sorted, 900, 1000, 1100, 1200 gives
  // 1100. Without estimates the second argument is returned.
  EXPECT_EQ(select_focal({1200, 900, 1100, 1000}, 1000), 1100);
  EXPECT_EQ(select_focal({}, 4000), 4000);
  // A given focal of 1 or less counts as absent.
  const std::vector<ImageFeatures> sizes{{{}, {}, 4000, 3000}, {{}, {}, 4000, 3000}};
  AlignOptions given;
  given.focal_length = 1.0;
  // With no pairs to estimate from, the focal falls back to the longer image side.
  EXPECT_EQ(panorama_focal(sizes, {}, given), 4000);
  given.focal_length = 2500;
  EXPECT_EQ(panorama_focal(sizes, {}, given), 2500);
  // A pure rotation about the optical axis-free camera: H = K R K^-1 gives back its focal.
  const double f = 900, t = 0.2;
  // The turn must not be zero: at t = 0 this matrix is the identity, which says nothing about the
  // focal.
  const Matrix3 h{std::cos(t), 0, f * std::sin(t), 0, 1, 0, -std::sin(t) / f, 0, std::cos(t)};
  const auto est = focal_from_homography(h, {0, 0}, {0, 0});
  ASSERT_TRUE(est);
  EXPECT_NEAR(*est, f, 1e-6);
}

TEST(PanoramaAlign, ShiftedCropsAlignInEveryFlatLayout) {
  const std::vector<FeatureImage> images = three_crops(250, 100);
  const auto features = extract_features_parallel(images, 800);
  const auto pairs = match_all_pairs(features);
  // Three images need at least two pairs to hang together.
  ASSERT_GE(pairs.size(), 2u);
  for (PanoramaLayout layout : {PanoramaLayout::Reposition, PanoramaLayout::Collage, PanoramaLayout::Perspective,
                                PanoramaLayout::Auto}) {
    AlignOptions options;
    options.layout = layout;
    const auto a = align_panorama(features, pairs, options);
    ASSERT_TRUE(a) << int(layout);
    // Crop 1 lies between the other two and overlaps both, which makes it the best connected.
    EXPECT_EQ(a->reference, 1u);
    EXPECT_LT(a->rms, 1.0) << int(layout);
    if (layout == PanoramaLayout::Auto) {
      EXPECT_EQ(a->layout, PanoramaLayout::Perspective);
    }
    // Pixel (100, 100) of crop 0 is (-20, 60) of crop 1 and (-150, 0) of crop 2, all one panorama point.
    const Point2 q0 = camera_to_panorama(a->cameras[0], 100, 100);
    // These pixels lie outside their crops, which is fine because the mapping is not limited to
    // the image area.
    const Point2 q2 = camera_to_panorama(a->cameras[2], 100 - 250 + 0, 0);
    const Point2 q1 = camera_to_panorama(a->cameras[1], -20, 60);
    EXPECT_NEAR(q0[0], q1[0], 1.5) << int(layout);
    EXPECT_NEAR(q0[1], q1[1], 1.5) << int(layout);
    EXPECT_NEAR(q2[0], q1[0], 1.5) << int(layout);
    EXPECT_NEAR(q2[1], q1[1], 1.5) << int(layout);
    if (layout != PanoramaLayout::Reposition) continue;
    for (const auto& c : a->cameras) {
      // This layout may only move images, so the linear part has to be exactly the identity, not
      // merely close to it.
      EXPECT_EQ(c.matrix[0], 1.0);
      EXPECT_EQ(c.matrix[1], 0.0);
      EXPECT_EQ(c.matrix[4], 1.0);
    }
  }
  // An image matching nothing stays unplaced while the others align.
  std::vector<ImageFeatures> with_blank = features;
  // The blank image goes last, so the indices stored in `pairs` still point at the same three
  // crops.
  with_blank.push_back({{}, {}, 360, 300});
  AlignOptions options;
  options.layout = PanoramaLayout::Reposition;
  const auto a = align_panorama(with_blank, pairs, options);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->cameras[3].projection, kNotPlaced);
  EXPECT_FALSE(align_panorama(std::span(features).first(1), pairs, options));
}

}  // namespace
}  // namespace qv::algo::panorama_test
