// Clipped window means and the guided filter: inside each (2r + 1)² window the output is an affine
// function of the guide fitted to the input by least squares with a ridge term, the coefficients
// averaged over every window that covers a pixel. Pure functions, safe to call from pool threads.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "algo/segment/rgb_image.hpp"

namespace qv::algo {

// The mean of the (2r + 1)² window around each value of a width x height plane of `channels`
// interleaved values per pixel, the window clipped to the plane (so edge pixels average what lies
// inside): rows, then columns, through f64 prefix sums, whatever r costs the same.
std::vector<float> box_mean(std::span<const float> plane, size_t width, size_t height, size_t radius,
                            size_t channels = 1);

// A rectangle of a plane, in pixels.
struct BoxPart {
  size_t x0 = 0, y0 = 0, width = 0, height = 0;
};
// box_mean's values over `part` alone (part.width x part.height pixels of `channels` values), bit for
// bit: a part far inside a large plane costs little more than its own area in divisions and stores.
std::vector<float> box_mean_part(std::span<const float> plane, size_t width, size_t height, size_t radius,
                                 size_t channels, const BoxPart& part);

// The colour-guided filter of plane p (at least the guide's pixel count) with ridge term `epsilon`;
// coefficients are 0 where the regularised colour covariance is singular.
std::vector<float> guided_filter_rgb(const RgbImage& guide, std::span<const float> p, size_t radius,
                                     float epsilon);

// The single-channel form, in f32.
std::vector<float> guided_filter(std::span<const float> guide, std::span<const float> p, size_t width,
                                 size_t height, size_t radius, float epsilon);

}  // namespace qv::algo
