// Corner keypoints of a gray plane and their 256-bit binary descriptors: what lets the photo merge
// tell which points of two photographs show the same thing.
//
// Planes are width x height f32 samples, row-major; masks are one byte per pixel, 1 where the pixel
// holds image content. Everything here is a pure function of its inputs and safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/uninit_buffer.hpp"

namespace qv::algo {

struct Keypoint {
  float x = 0, y = 0;
  float response = 0;
  friend bool operator==(const Keypoint&, const Keypoint&) = default;
};

// Test k is bit k % 64 (from the least significant) of word k / 64.
struct BinaryDescriptor {
  std::array<uint64_t, 4> words{};
  friend bool operator==(const BinaryDescriptor&, const BinaryDescriptor&) = default;
};

// The number of differing bits.
uint32_t hamming_distance(const BinaryDescriptor& a, const BinaryDescriptor& b);

// One box pass of radius r along every row (`vertical` false) or column, ends repeated, f32 running
// sums divided by 2r + 1.
std::vector<float> box_blur_pass(uint32_t width, uint32_t height, std::span<const float> plane, uint32_t radius,
                                 bool vertical);
// The row pass, then the column pass, into a plane not zeroed first.
base::UninitVector<float> box_blur(uint32_t width, uint32_t height, std::span<const float> plane, uint32_t radius);

// The corner response (det - 0.04 trace^2 of the Sobel products, 0 on the one-pixel border, smoothed by
// two 3 x 3 box means whose edges repeat) of every pixel; all 0 below 3 x 3. Exposed for the benchmark
// against other implementations.
base::UninitVector<float> corner_response(uint32_t width, uint32_t height, std::span<const float> plane);

// At most `max_count` corners, strongest first (equal responses in scan order), none within 16 px of
// the border, none closer than `min_distance` to a stronger one (0 or less keeps them all). Nothing on
// a plane under 33 x 33 or whose strongest response is not positive. With a mask (width x height bytes)
// a corner needs content at all 49 points of the 7 x 7 lattice of spacing 5 around it.
std::vector<Keypoint> detect_corners(uint32_t width, uint32_t height, std::span<const float> plane,
                                     uint32_t max_count, float min_distance, std::span<const uint8_t> mask = {});

// One descriptor per keypoint, in order, read from the plane smoothed by a radius-2 box; steered by
// each keypoint's intensity-centroid orientation unless `upright`.
std::vector<BinaryDescriptor> describe_keypoints(uint32_t width, uint32_t height, std::span<const float> plane,
                                                 std::span<const Keypoint> keypoints, bool upright);

// Plane motions fitted to point pairs by direct least squares (no outlier rejection: the robust
// estimator samples and calls these). Any kind beyond 3 counts as a translation.
enum class MotionKind : uint8_t { Translation = 0, Rigid = 1, Similarity = 2, Homography = 3 };
MotionKind motion_kind_from_byte(uint8_t code);

using Point2 = std::array<double, 2>;
// Row-major; maps (x, y, 1) of a `from` point, after division by the third component, onto its `to` point.
using Matrix3 = std::array<double, 9>;

// ((m0 x + m1 y + m2) / w, (m3 x + m4 y + m5) / w) with w = m6 x + m7 y + m8.
Point2 map_point(const Matrix3& m, const Point2& p);

// Solves the overdetermined system (rows of n coefficients then the right-hand side, n + 1 values each)
// through its normal equations; nothing when a pivot falls below 1e-12 or the solution is not finite.
std::optional<std::vector<double>> solve_least_squares(std::span<const double> rows, size_t n);
// Mode 1 the similarity fit (two or more pairs), mode 2 the normalised homography fit (four or more).
std::optional<Matrix3> fit_linear_motion(uint8_t mode, std::span<const Point2> from, std::span<const Point2> to);
// Nothing for too few pairs (1 for a translation, 2 rigid or similarity, 4 homography) or a degenerate
// system; kinds 0..2 end in the row (0, 0, 1), a homography has exactly 1 in its last entry.
std::optional<Matrix3> fit_motion_model(MotionKind kind, std::span<const Point2> from, std::span<const Point2> to);

}  // namespace qv::algo
