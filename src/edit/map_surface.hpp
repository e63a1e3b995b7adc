// Destructive adjustment of a surface's pixels through display RGBA, the step shared by the adjustment
// commands and the automatic tone corrections.
#pragma once

#include "base/expected.hpp"
#include "doc/adjustment.hpp"
#include "engine/command_error.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace qv::doc {
struct Document;
}  // namespace qv::doc

namespace qv::edit {

// Applies `adjustment` to the pixels of `area` (and nothing else) as display RGBA, weighted by the
// coverage of `mask` (full without one). Pixels with no coverage, and transparent pixels, keep their
// stored bytes. `mode` names how the samples read as colour (Grayscale for masks and channels). Tiles
// that read the same source tiles share one result; when the distinct results would not fit in memory
// the surface is left unchanged and Failed names what was needed.
base::expected<void, engine::CommandError> map_surface_rgba(raster::Surface& surface, const geom::Rect& area,
                                                            const doc::Adjustment& adjustment,
                                                            const raster::Surface* mask,
                                                            const doc::Document& document);

}  // namespace qv::edit
