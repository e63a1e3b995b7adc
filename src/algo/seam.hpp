// Seam carving: resizing an image by removing or inserting connected paths of low-energy pixels, so
// flat areas give way and detailed ones keep their size; a protection plane (0..1 per pixel) adds
// 10000 to the energy of what must not move.
//
// Images are interleaved f32, row-major, `channels` samples per pixel. Everything runs on the calling
// thread; the hooks are called from it only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "algo/inpaint.hpp"

namespace qv::algo {

using Seam = std::vector<uint32_t>;  // one column per row, neighbours at most one apart

// Half the sum over channels of the absolute differences to the four clamped neighbours.
std::vector<float> seam_energy(uint32_t width, uint32_t height, uint32_t channels, std::span<const float> image);
// The minimal-energy top-to-bottom path; ties run straight down, then left, then right; the leftmost
// of equal bottom minima (total float order).
Seam find_vertical_seam(uint32_t width, uint32_t height, std::span<const float> energy);
std::vector<float> remove_vertical_seam(uint32_t width, uint32_t height, uint32_t channels,
                                        std::span<const float> image, const Seam& seam);
// Pixel (x, y) to (y, x).
std::vector<float> transpose_image(uint32_t width, uint32_t height, uint32_t channels, std::span<const float> image);
// Pixel-centre aligned bilinear resampling; all 0 for an empty source or target.
std::vector<float> resize_bilinear(uint32_t width, uint32_t height, uint32_t channels, std::span<const float> image,
                                   uint32_t target_width, uint32_t target_height);
// 1 where the first three samples (x 255) look like skin, 0 elsewhere (and everywhere below 3 channels).
std::vector<float> skin_tone_mask(uint32_t width, uint32_t height, uint32_t channels, std::span<const float> image);

// Seams chosen in one growing batch at width `current` towards `target`: half the width, at least 1,
// at most what is missing.
uint32_t seam_batch_size(uint32_t current, uint32_t target);

// The width changed to max(target, 1) by removing seams one at a time, or by inserting up to half the
// width per batch; progress before every seam; nothing once cancelled.
std::optional<std::vector<float>> seam_carve_width(uint32_t width, uint32_t height, uint32_t channels,
                                                   std::span<const float> image, std::span<const float> protection,
                                                   uint32_t target_width, const InpaintHooks& hooks);
// Width first, then height through the transposed image; progress split by how much each axis changes.
// An empty image gives target width x target height zeros.
std::optional<std::vector<float>> seam_carve(uint32_t width, uint32_t height, uint32_t channels,
                                             std::span<const float> image, std::span<const float> protection,
                                             uint32_t target_width, uint32_t target_height, const InpaintHooks& hooks);

}  // namespace qv::algo
