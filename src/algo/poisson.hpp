// Membrane fills: every hole pixel of each channel becomes the average of its four neighbours (Laplace's
// equation with the known pixels as fixed boundary), solved coarse to fine with over-relaxation.
// Images are interleaved f32 samples, row-major; holes are one byte a pixel, 1 for a pixel to fill.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace qv::algo {

// The hole pixels filled smoothly from their surroundings; known pixels unchanged.
std::vector<float> poisson_blend(uint32_t width, uint32_t height, uint32_t channels,
                                 std::span<const float> image, std::span<const uint8_t> hole);

// poisson_blend written over `image` itself.
void poisson_blend_in_place(uint32_t width, uint32_t height, uint32_t channels, std::span<float> image,
                            std::span<const uint8_t> hole);

// The healing blend: `target` at known pixels; inside the hole `source` plus the membrane interpolation of
// target - source, so the source's detail takes the target's tone at the hole's border.
std::vector<float> poisson_heal(uint32_t width, uint32_t height, uint32_t channels,
                                std::span<const float> source, std::span<const float> target,
                                std::span<const uint8_t> hole);

// poisson_blend that gives nothing when `cancelled` answers true before or after the work.
std::optional<std::vector<float>> poisson_fill(uint32_t width, uint32_t height, uint32_t channels,
                                               std::span<const float> image, std::span<const uint8_t> hole,
                                               const std::function<bool()>& cancelled);

// A pixel is 1 when any pixel within the (2r + 1)^2 square around it (clipped to the mask) is non-zero.
std::vector<uint8_t> dilate_mask_square(uint32_t width, uint32_t height, std::span<const uint8_t> mask,
                                        uint32_t r);

}  // namespace qv::algo
