// Placing a surface into document space through an affine transform and an optional warp: whole-pixel
// translations move tiles, anything else resamples bicubically. Smart objects render through this.
#pragma once

#include <optional>
#include <string>

#include "base/expected.hpp"
#include "geom/geom.hpp"
#include "geom/warp.hpp"
#include "raster/surface.hpp"

namespace qv::algo {

// True when the linear part is [1, 0, 0, 1] and both offsets are integers, each within 1e-9.
bool is_whole_pixel_translation(const geom::Affine& affine);

// The pixels of `source` inside `rect` moved through `affine`, after `warp` when it is not the identity
// (the warp's box is in the contents' coordinates). A warp resamples bicubically through a mesh of the
// warp followed by the transform, into the source's mode and sample type with alpha over a transparent
// default. Without one, a whole-pixel translation is an exact offset of the tiles in the source's own
// format, and any other transform resamples bicubically (formats with alpha premultiplied, transparent
// outside `rect`). Errors, with the text the user reads: a transform with a non-finite number, and a
// placement that leaves the 32-bit pixel plane or needs more memory than the system can give.
base::expected<raster::Surface, std::string> apply_warp(const raster::Surface& source, const geom::Rect& rect,
                                                        const geom::Affine& affine,
                                                        const std::optional<geom::Warp>& warp);

}  // namespace qv::algo
