// The pixel arithmetic of the Dodge, Burn, Sponge, Blur and Sharpen brushes: pure functions over one
// colour or one rectangle of a region. The brush commands choose where and how strongly to apply them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "geom/geom.hpp"
#include "raster/vector_level.hpp"

namespace qv::algo {

using Rgb3 = std::array<float, 3>;

enum class ToneRange : uint8_t { Shadows = 0, Midtones = 1, Highlights = 2 };

// Lightens (burn false) or darkens a colour in a tonal range by `strength` (clamped to at most 1; at or
// below 0 the colour comes back as it was). With `protect_tones` the luma changes and the hue is kept.
Rgb3 dodge_burn_pixel(const Rgb3& color, float strength, ToneRange range, bool burn, bool protect_tones);

// Raises (saturate) or lowers the saturation; with `vibrance` saturated colours gain less and weakly
// saturated ones lose less.
Rgb3 sponge_pixel(const Rgb3& color, float strength, bool saturate, bool vibrance);

// A separable Gaussian of `sigma` over the pixels of `rect` (inside the region), neighbours clamped to the
// region's edge; with an alpha channel, premultiplied. (x1 - x0) x (y1 - y0) x channels samples.
std::vector<float> blur_region(std::span<const float> pixels, uint32_t width, uint32_t height,
                               uint32_t channels, std::optional<uint32_t> alpha_index, const geom::Rect& rect,
                               float sigma, raster::VectorLevel level = raster::VectorLevel::Avx512);

// An unsharp mask of `amount` against a Gaussian of sigma 1; with `protect_detail` each result stays inside
// its 3 x 3 neighbourhood's range. Alpha is copied.
std::vector<float> sharpen_region(std::span<const float> pixels, uint32_t width, uint32_t height,
                                  uint32_t channels, std::optional<uint32_t> alpha_index,
                                  const geom::Rect& rect, float amount, bool protect_detail);

}  // namespace qv::algo
