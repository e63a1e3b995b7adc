// Weakening a finished step after the fact: the layer's surface before the step blended back into the
// surface after it, with an opacity and a blend mode.
#pragma once

#include <cstdint>

#include "color/blend.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"
#include "raster/vector_level.hpp"

namespace qv::edit {

// Blends `before` into `after` over `region` with `opacity` (0..1) and `mode`; `after` takes the result.
// The two surfaces must have one format (the caller checks). With one sample per pixel or the Normal
// mode the samples mix directly (premultiplied by alpha when there is one); every other mode composites
// the step's result over the before pixel in display RGBA and then mixes. Where the result is the before
// pixel (opacity 0, or a transparent result pixel under a blend mode) its stored bytes are copied, so no
// sample drifts through a colour conversion. Tiles the step left shared with `before` are kept as they
// are on the direct path. Tiles are worked in parallel; tiles equal to the default pixel are not dropped
// here.
void fade_blend_region(const raster::Surface& before, raster::Surface& after, const geom::Rect& region,
                       color::BlendMode mode, float opacity);

// The Normal mix of `pixels` stored RGBA pixels of 8- or 16-bit samples (`sample` U8 or U16), bytes in and
// bytes out, with `g` in (0, 1]: the same bytes as decoding, mixing premultiplied and encoding each
// pixel, at every vector level up to `level`. Returns false, writing nothing, for other sample types.
bool fade_normal_rgba_row(raster::SampleType sample, const uint8_t* before, const uint8_t* after, uint8_t* out,
                          size_t pixels, float g, raster::VectorLevel level = raster::VectorLevel::Avx512);

}  // namespace qv::edit
