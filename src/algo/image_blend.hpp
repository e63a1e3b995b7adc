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

// One level of a pyramid: width x height pixels of a channel count kept alongside.
struct PyramidLevel {
  uint32_t width = 0, height = 0;
  std::vector<float> samples;
};

// Half size (rounded up) through the separable (1 4 6 4 1) / 16 kernel, edges clamped (the panorama
// blender's reduction).
PyramidLevel pyramid_downsample(const PyramidLevel& level, uint32_t channels);
// To target_width x target_height, rows then columns: an even position i takes 1/8, 3/4, 1/8 of the
// source at i/2 - 1, i/2, i/2 + 1, an odd one the mean of (i - 1)/2 and (i + 1)/2, every index clamped.
PyramidLevel pyramid_upsample(const PyramidLevel& level, uint32_t channels, uint32_t target_width,
                              uint32_t target_height);
// Level 0 the image itself, then halvings while fewer than `levels` exist and the last is more than one
// pixel wide or tall (so at least one level, whatever `levels` says).
std::vector<PyramidLevel> build_gaussian_pyramid(uint32_t width, uint32_t height, uint32_t channels,
                                                 std::span<const float> samples, uint32_t levels);
// The Gaussian levels less the enlargement of the next coarser one; the last level is the coarsest
// Gaussian level itself.
std::vector<PyramidLevel> build_laplacian_pyramid(uint32_t width, uint32_t height, uint32_t channels,
                                                  std::span<const float> samples, uint32_t levels);
// From the coarsest level down, each enlarged to the next finer level's size and added to it; the
// first level's size. Empty for no levels.
std::vector<float> collapse_laplacian_pyramid(const std::vector<PyramidLevel>& levels, uint32_t channels);

// Levels of a pyramid over a w x h rectangle: 1 below 9 pixels on the shorter side, else 2 plus one per
// halving of that side while it stays at least 18, at most 10.
uint32_t blend_levels(uint32_t width, uint32_t height);

// The radius of the window that averages a focus stack's detail: the shorter side over 64, within 2..12.
uint32_t stack_blend_radius(uint32_t width, uint32_t height);
// One mask per image choosing, at each pixel, the image with the most local detail (the magnitude of the
// luminance Laplacian averaged by a box of stack_blend_radius) among those with alpha above 0.5; the
// first such image wins ties, and a pixel no image covers goes to the first image, so the masks
// partition the rectangle.
std::vector<Plane> stack_blend_masks(uint32_t width, uint32_t height, std::span<const Plane> luminance,
                                     std::span<const Plane> alpha);

// One mask per image choosing, at each pixel, the covering image whose content centre lies nearest
// (`centres` as x, y within the rectangle); ties go to the earlier image.
std::vector<Plane> nearest_centre_masks(uint32_t width, uint32_t height, std::span<const Plane> alpha,
                                        std::span<const std::array<double, 2>> centres);

// The images blended band by band: each level of their Laplacian pyramids weighted by the matching level
// of the masks' Gaussian pyramids and divided by those weights' sum where it is above 1e-6 (else the
// band is 0 there), then collapsed and kept within 0..1. With one level this is the plain weighted mean.
// Pixels no mask reaches at full size are 0.
Plane pyramid_blend(uint32_t width, uint32_t height, uint32_t channels, std::span<const Plane> images,
                    std::span<const Plane> masks, uint32_t levels);

}  // namespace qv::algo
