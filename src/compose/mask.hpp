// Feathered layer masks: a layer's enabled vector mask and pixel mask, each blurred by its own feather,
// multiplied into one grey F32 surface over a requested rectangle, with a process-wide cache. The
// compositor, the GPU planner and the user interface all ask with the canvas rectangle, so every band
// and view sees the same mask pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "doc/layer.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace qv::compose {

// Most entries the mask cache keeps; the least recently used leaves first.
inline constexpr size_t kMaskCacheEntries = 64;

// The combined mask over `rect` as a Grayscale F32 surface without alpha whose default pixel is the
// value far from any path or painted mask pixel; none when neither an enabled vector mask nor an
// enabled, feathered pixel mask is present.
std::optional<raster::Surface> rasterize_layer_mask(const doc::Layer& layer, const geom::Rect& rect);

// Three box passes along rows, then along columns, approximating a Gaussian of standard deviation
// `sigma`: radius floor(sqrt(4 sigma^2 + 1)) / 2; nothing for a radius of 0 or an empty plane.
void feather_plane(std::span<float> plane, uint32_t width, uint32_t height, float sigma);

// Feather that takes part for a mask value: clamped to 0..1000, 0 when not finite.
float effective_feather(float feather);

// Statistics for tests: entries held and the number of computed (missed) requests so far.
size_t mask_cache_size();
void mask_cache_clear();
uint64_t mask_cache_misses();

}  // namespace qv::compose
