// The plain RGB image the segmentation routines work on, made from rendered straight RGBA by
// compositing over middle grey, and its integer-step reduction.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "color/color.hpp"

namespace qv::algo {

using color::Rgb;

struct RgbImage {
  std::vector<Rgb> pixels;  // row-major, width * height entries, values normally 0..1
  uint64_t width = 0;
  uint64_t height = 0;
  bool operator==(const RgbImage&) const = default;
};

// Each pixel's colour clamped to 0..1, times its alpha clamped to 0..1, over grey 0.5:
// (2, -1, 0.5, 1) gives (1, 0, 0.5) and a fully transparent pixel grey. `rgba` holds four floats per
// pixel and at least width * height pixels.
RgbImage flatten_on_gray_rgb(std::span<const float> rgba, uint64_t width, uint64_t height);

// The image reduced by `step`: ceil(width / step) x ceil(height / step) block means (f32 sums), the
// blocks at the right and bottom edges averaging only the pixels they hold. A step below 2 copies.
RgbImage box_downsample_rgb(const RgbImage& image, uint64_t step);

// A new plane of 1 - v for every value v.
std::vector<float> inverted_plane(std::span<const float> plane);

}  // namespace qv::algo
