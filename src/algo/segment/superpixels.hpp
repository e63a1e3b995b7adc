// Superpixels by simple linear iterative clustering over three-channel pixels (Lab for the subject
// selection), with a connectivity pass that makes every label one 4-connected region.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "algo/segment/rgb_image.hpp"

namespace qv::algo {

struct Superpixels {
  std::vector<uint32_t> labels;  // row-major, 0..count-1
  size_t width = 0;
  size_t height = 0;
  size_t count = 0;
  float step = 1.0f;  // the grid interval S
};

// CIE L*a*b* of an sRGB colour under D65 (no chromatic adaptation): (1, 1, 1) is L 100.
Rgb srgb_to_lab_d65(const Rgb& rgb);

// About `wanted` superpixels on a grid of step sqrt(N / wanted), moved by `iterations` rounds of
// clustering in a window of 2 ceil(S) + 1 around each centre; fragments below S² / 4 pixels join the
// region above or to their left. N = 0 gives no labels.
Superpixels slic_superpixels(std::span<const Rgb> pixels, size_t width, size_t height, size_t wanted,
                             float compactness, size_t iterations);

}  // namespace qv::algo
