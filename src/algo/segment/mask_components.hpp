// Tidying of binary segmentation masks (any non-zero byte is set): components, specks and small
// enclosed holes, the components a seed touches, and the rectangle that holds the selected bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "algo/region_mask.hpp"

namespace qv::algo {

// 8-connected components: label 0 for unset pixels, 1, 2, … in the order of each component's first
// pixel in a row-major scan; sizes[label] counts its pixels (sizes[0] is 0).
struct MaskComponents {
  std::vector<uint32_t> labels;
  std::vector<uint64_t> sizes;
};
MaskComponents label_components(std::span<const uint8_t> mask, uint32_t width, uint32_t height);

// 0/1 bytes: the components of at least ceil(size_fraction * largest) pixels, with the 4-connected
// holes that do not reach the border and hold at most hole_fraction * kept pixels filled.
std::vector<uint8_t> clean_mask(std::span<const uint8_t> mask, uint32_t width, uint32_t height,
                                float size_fraction, float hole_fraction);

// 0/1 bytes: the components of the mask that hold a pixel whose seed byte is non-zero.
std::vector<uint8_t> keep_seeded_components(std::span<const uint8_t> mask, uint32_t width, uint32_t height,
                                            std::span<const uint8_t> seeds);

// The mask cut down to the box of its non-zero bytes (whole rows only); the same mask when they touch
// all four sides; none for an empty mask, a rectangle without width or bytes shorter than a row.
// The moving form hands the mask on without a copy when there is nothing to cut.
std::optional<RegionMask> trim_mask(const RegionMask& mask);
std::optional<RegionMask> trim_mask(RegionMask&& mask);

}  // namespace qv::algo
