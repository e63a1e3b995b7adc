// Exposure and vignetting of a panorama's warped images, measured where they overlap: one gain per
// image and colour channel and one radial fall-off shared by all images. This only estimates; the
// stitching step divides every sample of image i in channel c by g(i, c) * exp(alpha rho + beta rho^2).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "algo/panorama.hpp"
#include "algo/panorama_blend.hpp"

namespace qv::algo {

// Where each warped image came from: its camera in the warped images' canvas coordinates and the size
// of its source picture. rho of a canvas point is the squared distance of its source point to the
// source centre over (W^2 + H^2) / 4: 0 at the centre, 1 at the corners.
struct StitchCameras {
  std::span<const PanoramaTransform> cameras;
  std::span<const std::array<double, 2>> sizes;  // (W, H) per image
};

struct OverlapSample {
  std::vector<float> a_values, b_values;  // `channels` each
  size_t a = 0, b = 0;
  double rho_a = 0, rho_b = 0;  // both 0 without cameras
};

struct ExposureModel {
  std::vector<std::vector<float>> gains;  // per image, per colour channel; 1 = unchanged
  double alpha = 0, beta = 0;             // the fall-off exp(alpha rho + beta rho^2); 0, 0 = none
};

// rho of canvas point (x, y) in the source of `camera`; nothing where the point has no source position.
std::optional<double> normalised_radius2(const PanoramaTransform& camera, std::array<double, 2> size, double x,
                                         double y);

// The sampling grid's spacing for a canvas bounding box of `area` pixels: about 40,000 points.
uint32_t exposure_sample_step(uint64_t area);

// The usable overlaps on that grid: per point, every pair of images (in image order) whose masks
// exceed 0.999 there, whose channels all lie within 0.02..0.98 and differ by at most a factor e, and
// (with cameras) whose sources both hold the point.
std::vector<OverlapSample> exposure_overlap_samples(std::span<const WarpedImage> images, const StitchCameras* cameras);

// The gains (when `compensate_exposure`) and the fall-off (when `estimate_vignetting` and cameras are
// given) by weighted least squares on the log values of the samples, with priors towards no change.
// Fewer than 20 samples or a singular system give gains 1 and no fall-off; gains stay within 0.2..5,
// alpha within -2..0.5 and beta within -2..2. Gain lists have the first image's channel count.
ExposureModel stitch_panorama_images(std::span<const WarpedImage> images, const StitchCameras* cameras,
                                     bool compensate_exposure, bool estimate_vignetting);

}  // namespace qv::algo
