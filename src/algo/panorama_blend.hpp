// Multi-band blending of a panorama's warped images: each image a Laplacian pyramid over its own
// padded region, each level mixed with the matching level of its weight map's pyramid, then collapsed,
// so detail switches sharply at a seam while broad brightness changes spread wide.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "algo/image_blend.hpp"
#include "base/uninit_buffer.hpp"

namespace qv::algo {

// One source image resampled onto the canvas: `channels` f32 per pixel (0..1, no alpha), a coverage
// mask (0..1) and its rectangle's top-left corner on the canvas.
struct WarpedImage {
  std::vector<float> colour;
  std::vector<float> mask;
  uint32_t width = 0, height = 0, channels = 1;
  int32_t x = 0, y = 0;
};

// The pyramids of one image over its region, the region's corner a multiple of 2^(levels - 1).
struct BlendPyramid {
  int32_t x = 0, y = 0;
  std::vector<PyramidLevel> laplacian;  // band-pass levels, then the low-pass residual
  std::vector<PyramidLevel> weights;
};

// Canvas-sized planes whose zeros are written on the pool rather than by the calling thread.
struct BlendResult {
  base::UninitVector<float> colour;    // W x H x channels
  base::UninitVector<float> coverage;  // W x H, the largest mask over the images
  // Per image, over its own rectangle: its share of the finest level's weight at each pixel (its
  // min(mask, 1) x weight map over the sum of all images' there; 0 where nothing weighs), which says
  // where the blend took this image.
  std::vector<base::UninitVector<float>> image_weights;
};

// Which image shows each canvas pixel (-1 where none covers it): images claim pixels in `order`, and
// where one overlaps pixels already claimed a minimum-cost seam through the overlap (cost: the
// intensity difference to the previous owner) splits it between the old owner and the new image.
std::vector<int32_t> panorama_seam_labels(uint32_t width, uint32_t height, std::span<const std::vector<float>> planes,
                                          std::span<const std::vector<uint8_t>> masks, std::span<const size_t> order);

// Half size (rounded up) through the separable (1 4 6 4 1) / 16 kernel, edges clamped.
PyramidLevel pyramid_reduce(uint32_t width, uint32_t height, uint32_t channels, std::span<const float> samples);
// Bilinear enlargement sampling the source at (i + 0.5) / 2 - 0.5, whatever the two sizes.
std::vector<float> pyramid_expand(uint32_t width, uint32_t height, uint32_t channels, std::span<const float> samples,
                                  uint32_t target_width, uint32_t target_height);
// Gives the pixels of weight below 1 colour pulled from coarser averages of the weighted pixels.
void pull_push_fill(uint32_t width, uint32_t height, uint32_t channels, std::span<float> colour,
                    std::span<const float> weight);

// The pyramids of image `index` on a W x H canvas with `levels` levels (0 counts as 1).
BlendPyramid build_blend_pyramid(size_t index, std::span<const WarpedImage> images,
                                 std::span<const std::vector<float>> weights, uint32_t canvas_width,
                                 uint32_t canvas_height, uint32_t levels);
// The blended canvas; one weight map per image over its own rectangle.
BlendResult multiband_blend(uint32_t canvas_width, uint32_t canvas_height, std::span<const WarpedImage> images,
                            std::span<const std::vector<float>> weights, uint32_t levels);

}  // namespace qv::algo
