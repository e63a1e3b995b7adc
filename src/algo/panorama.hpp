// Panorama registration: the features of each source image, a robust motion fit between point lists,
// and the verified matches of every image pair. Pure functions; the random samples come from a
// generator seeded by the caller, so the results never depend on threads or scheduling.
#pragma once

#include <array>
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

// How one source image sits in the panorama: a lens (focal in pixels, optical centre, radial k1 relative
// to focal^2), a projection (0 plane, 1 cylinder, any other value sphere; 255 marks an image that is
// not placed) and the matrix from projected coordinates to the panorama surface.
struct PanoramaTransform {
  double focal = 1;
  double centre_x = 0, centre_y = 0;
  double k1 = 0;
  Matrix3 matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
  uint8_t projection = 0;
  friend bool operator==(const PanoramaTransform&, const PanoramaTransform&) = default;
};
inline constexpr uint8_t kNotPlaced = 255;

// Image pixel to panorama point; never fails (w = 0 gives infinities).
Point2 camera_to_panorama(const PanoramaTransform& camera, double x, double y);
// Panorama point back to an image pixel: nothing for a singular matrix, a point behind the image, an
// angle of 1.55 rad or more on a cylinder or sphere, or an undistortion without a positive radius.
std::optional<Point2> panorama_to_camera(const PanoramaTransform& camera, double x, double y);
std::optional<Point2> unproject_camera_point(const PanoramaTransform& camera, double u, double v);
// (min X, min Y, max X, max Y) of 33 points along each side of the w x h outline.
std::array<double, 4> camera_panorama_bounds(const PanoramaTransform& camera, double width, double height);
// The camera for images s times larger: focal and centre times s, matrix S H S^-1 with S = diag(s, s, 1).
PanoramaTransform scale_camera(const PanoramaTransform& camera, double s);

// Correspondences of images a and b in raw pixels; entry j of both lists is one pair.
struct CorrespondenceSet {
  std::vector<Point2> points_a, points_b;
  size_t a = 0, b = 0;
};

// The fixed data of one bundle adjustment. Parameters: one block per free image (2, 3, 4 or 8 values by
// kind: tx ty / theta tx ty / a b tx ty / h0..h7), then k1 when distortion is estimated, then ln focal
// when the focal is free (always last).
struct AdjustProblem {
  bool estimate_distortion = false;
  std::vector<size_t> free_images;
  size_t params_per_image = 2;
  bool focal_free = false;
  size_t parameter_count = 0;
  double focal = 1;  // fixed focal, or the prior's starting focal when free
  size_t image_count = 0;
  size_t reference = 0;
  std::vector<std::optional<Matrix3>> placement;
  MotionKind kind = MotionKind::Translation;
  uint8_t projection = 0;
  std::vector<std::array<double, 2>> image_sizes;
  std::vector<CorrespondenceSet> correspondences;
};

// Parameters per image of a kind: 2, 3, 4, 8.
size_t adjust_params_per_image(MotionKind kind);
// One camera per image: the reference keeps its stored placement, free images take their block, the
// rest are not placed.
std::vector<PanoramaTransform> unpack_adjust_params(const AdjustProblem& problem, std::span<const double> p);
// Panorama-surface differences of every correspondence whose cameras are both placed (X then Y), then
// 20 k1 and 2 (ln focal - ln f0) when those are free.
std::vector<double> adjust_residuals(const AdjustProblem& problem, std::span<const double> p);
// The start vector from the placements (each divided by its h8), image by image in the free order;
// images without a placement contribute nothing.
std::vector<double> initial_adjust_params(std::span<const size_t> free_images,
                                          std::span<const std::optional<Matrix3>> placements, MotionKind kind);
// Column j of the residual Jacobian by central differences, delta = (|p_j| + 1) 1e-6.
std::vector<double> adjust_jacobian_column(const AdjustProblem& problem, std::span<const double> p, size_t j);

// The "layout" codes: 0 auto, 1 perspective, 2 cylindrical, 3 spherical, 4 collage, 5 reposition.
enum class PanoramaLayout : uint8_t { Auto = 0, Perspective, Cylindrical, Spherical, Collage, Reposition };
// The motion and projection a fixed layout (1..5) fits.
MotionKind layout_motion_kind(PanoramaLayout layout);
uint8_t layout_projection(PanoramaLayout layout);

struct AlignOptions {
  std::optional<double> focal_length;  // pixels; used when above 1
  std::optional<size_t> reference;
  bool estimate_distortion = false;
  PanoramaLayout layout = PanoramaLayout::Auto;
};

struct AcceptedPair {
  size_t a = 0, b = 0;
  size_t inliers = 0;
  friend bool operator==(const AcceptedPair&, const AcceptedPair&) = default;
};

struct PanoramaAlignment {
  std::vector<PanoramaTransform> cameras;  // one per image; kNotPlaced for images outside the tree
  std::vector<AcceptedPair> pairs;
  size_t reference = 0;
  double focal = 0;
  double distortion = 0;
  double rms = 0;
  PanoramaLayout layout = PanoramaLayout::Perspective;
};

// Correspondences of a pair kept for the adjustment: every ceil(inliers / 80)-th inlier.
size_t correspondence_step(size_t inliers);
// The reference: the given one when in range, else the largest weighted degree, ties to the index
// nearest n / 2 (a later index wins an equal distance).
size_t choose_reference(size_t image_count, std::span<const AcceptedPair> pairs, std::optional<size_t> given);

// One fixed layout (1..5): pair models by RANSAC, a maximum-inlier spanning tree from the reference,
// then Levenberg-Marquardt over every free camera. Nothing without an accepted pair or with fewer than
// two placed images.
std::optional<PanoramaAlignment> estimate_panorama_cameras(std::span<const ImageFeatures> images,
                                                           std::span<const PairMatches> pairs,
                                                           const AlignOptions& options, PanoramaLayout layout,
                                                           double focal);
// The focal length one pair homography implies (b pixels onto a pixels), or nothing.
std::optional<double> focal_from_homography(const Matrix3& h, Point2 centre_a, Point2 centre_b);
// The focal length: the options' when above 1, else the upper median of the pair estimates within
// (0.2 D, 20 D), else D, the largest image side.
double select_focal(std::vector<double> estimates, double largest_side);
double panorama_focal(std::span<const ImageFeatures> images, std::span<const PairMatches> pairs,
                      const AlignOptions& options);
// The alignment for the options' layout; the automatic layout tries perspective (kept when every
// camera is plausible and the field is at most 110 degrees), then cylindrical, spherical when tall.
std::optional<PanoramaAlignment> align_panorama(std::span<const ImageFeatures> images,
                                                std::span<const PairMatches> pairs, const AlignOptions& options);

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
