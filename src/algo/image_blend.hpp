// Blending aligned images into one: which image shows at each pixel (the sharpest for a focus stack,
// the most central for a panorama), per-channel gains that match overlapping tones, and multi-band
// (Laplacian pyramid) blending that hides the seams between the choices.
//
// Images are row-major buffers of `channels` floats per pixel over one w x h rectangle; masks are w x h
// weights in 0..1.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace qv::algo {

using Plane = std::vector<float>;

// Levels of a pyramid over a w x h rectangle: 1 below 9 pixels on the shorter side, else 2 plus one per
// halving of that side while it stays at least 18, at most 10.
uint32_t blend_levels(uint32_t width, uint32_t height);

// One mask per image choosing, at each pixel, the image with the most local detail (the magnitude of the
// luminance Laplacian averaged over a 5 x 5 window) among those with alpha above zero; the first such
// image wins ties. A pixel no image covers gets 0 in every mask.
std::vector<Plane> stack_blend_masks(uint32_t width, uint32_t height, std::span<const Plane> luminance,
                                     std::span<const Plane> alpha);

// One mask per image choosing, at each pixel, the covering image whose content centre lies nearest
// (`centres` as x, y within the rectangle); ties go to the earlier image.
std::vector<Plane> nearest_centre_masks(uint32_t width, uint32_t height, std::span<const Plane> alpha,
                                        std::span<const std::array<double, 2>> centres);

// The images blended band by band: each level of their Laplacian pyramids weighted by the matching level
// of the masks' Gaussian pyramids (normalised to sum 1 where any mask is above zero), then collapsed.
// With one level this is the plain weighted mean. Pixels no mask reaches are 0.
Plane pyramid_blend(uint32_t width, uint32_t height, uint32_t channels, std::span<const Plane> images,
                    std::span<const Plane> masks, uint32_t levels);

}  // namespace qv::algo
