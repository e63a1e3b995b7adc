// The pixel cache a PSD file keeps for a smart object: one filter-effects entry with the layer's
// rendered pixels as compressed planes (colour planes in slots 0.., transparency in slot 25) and the
// smart-filter mask as the extra plane. Readers that do not re-render show these pixels.
#pragma once

#include <optional>
#include <string>

#include "geom/geom.hpp"
#include "psd/filter_effects.hpp"
#include "raster/surface.hpp"

namespace qv::io {

// `format` is the layer-channel format of the export and must have alpha. The entry covers the pixels'
// content bounds grown to hold `r0` (when not empty); the mask plane covers the mask's content bounds
// grown the same way, or `r0` without a mask, and hides nothing without one. Nothing when the pixels are
// empty or too large to read.
std::optional<psd::FilterEffect> build_filter_effects_entry(const std::string& id, const raster::Surface& pixels,
                                                           const raster::Surface* mask, const geom::Rect& r0,
                                                           raster::PixelFormat format);

}  // namespace qv::io
