// Panorama registration: the features of each source image, a robust motion fit between point lists,
// and the verified matches of every image pair. Pure functions; the random samples come from a
// generator seeded by the caller, so the results never depend on threads or scheduling.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "algo/features.hpp"

namespace qv::algo {

struct ImageFeatures {
  std::vector<Point2> keypoints;  // whole-pixel positions, the detector's order
  std::vector<BinaryDescriptor> descriptors;
  size_t width = 0, height = 0;
};

// Verified correspondences of images a < b; `homography` maps image-b pixels onto image-a pixels.
struct PairMatches {
  std::vector<Point2> points_a;
  std::vector<Point2> points_b;
  size_t a = 0, b = 0;
  Matrix3 homography{};
};

struct RansacResult {
  Matrix3 model{};
  std::vector<uint32_t> inliers;  // ascending
};

// One input of the batch extraction; an empty mask means every pixel is valid.
struct FeatureImage {
  std::vector<float> plane;
  size_t width = 0, height = 0;
  std::vector<uint8_t> mask;
};

// The point pairs a minimal sample of the kind holds: 1, 2, 2, 4.
size_t motion_sample_size(MotionKind kind);

// Keypoint spacing max(width, height) / 70 within 3..20, then the detector and steered descriptors.
float panorama_min_distance(size_t width, size_t height);
ImageFeatures extract_panorama_features(uint32_t width, uint32_t height, std::span<const float> plane,
                                        std::span<const uint8_t> mask, uint32_t max_count);

// The ascending indices i whose first[i], mapped through the model, is finite and within `threshold`
// (inclusive) of second[i].
std::vector<uint32_t> inlier_test(const Matrix3& model, std::span<const Point2> first,
                                  std::span<const Point2> second, double threshold);

// RANSAC over max(iterations, 1) minimal samples, then a refit on the best inliers that is kept unless
// it loses inliers. Nothing when there are fewer points than a sample, no trial fits, or the best has
// fewer inliers than a sample. `second` must be at least as long as `first`.
std::optional<RansacResult> ransac_motion_model(MotionKind kind, std::span<const Point2> first,
                                                std::span<const Point2> second, uint32_t iterations,
                                                double threshold, uint64_t seed);

// Descriptor `query` of `queries` against `train`: the nearest (Hamming below 81), passing the ratio
// test against the second nearest and the cross-check (the nearest query to it is `query` itself);
// (query, train index) or nothing.
std::optional<std::pair<uint32_t, uint32_t>> match_descriptor(std::span<const BinaryDescriptor> queries,
                                                               uint32_t query,
                                                               std::span<const BinaryDescriptor> train, float ratio);
// Every accepted match of the queries, in query order.
std::vector<std::pair<uint32_t, uint32_t>> match_descriptors(std::span<const BinaryDescriptor> queries,
                                                             std::span<const BinaryDescriptor> train, float ratio);

// The inlier threshold of a pair whose first image is width x height: max / 300 within 1.5..4.
double pair_inlier_threshold(size_t width, size_t height);

// Images a < b matched (b's descriptors against a's), a homography from b to a fitted with 1200 RANSAC
// trials seeded 131 a + b; accepted with at least 10 inliers and 0.3 x matches + 8.
std::optional<PairMatches> match_image_pair(std::span<const ImageFeatures> features, size_t a, size_t b);

// One task per image / per pair (a < b in lexicographic order); results in input or pair order.
std::vector<ImageFeatures> extract_features_parallel(std::span<const FeatureImage> images, uint32_t max_count);
std::vector<PairMatches> match_all_pairs(std::span<const ImageFeatures> features);

}  // namespace qv::algo
