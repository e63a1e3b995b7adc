// Destructive adjustment of a surface's pixels through display RGBA, the step shared by the adjustment
// commands and the automatic tone corrections.
#pragma once

#include <string_view>

#include "base/expected.hpp"
#include "color/display_transform.hpp"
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
// the surface is left unchanged and Failed names what was needed, as `what` ("{what} needs about ...").
base::expected<void, engine::CommandError> map_surface_rgba(raster::Surface& surface, const geom::Rect& area,
                                                            const doc::Adjustment& adjustment,
                                                            const raster::Surface* mask,
                                                            const doc::Document& document,
                                                            std::string_view what = "the adjustment");

// The same with the document's parts named: the display transform the samples read through and the
// depth whose steps the adjusted values are rounded to (a smart object's filter stack has no
// document of its own at hand).
base::expected<void, engine::CommandError> map_surface_rgba(raster::Surface& surface, const geom::Rect& area,
                                                            const doc::Adjustment& adjustment,
                                                            const raster::Surface* mask,
                                                            const color::DisplayTransformRef& transform,
                                                            raster::SampleType depth,
                                                            std::string_view what = "the adjustment");

}  // namespace qv::edit
