// A pixel operation over display RGBA applied to a surface inside the selection: the step that the
// tone and colour adjustments which look at their neighbours (blurs, statistics) share.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "base/expected.hpp"
#include "color/display_transform.hpp"
#include "engine/command_error.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace qv::doc {
struct Document;
}  // namespace qv::doc

namespace qv::edit {

// Rewrites `rgba` in place: four floats per pixel (straight alpha, display RGB, row-major) covering
// `rect` (width = x1 - x0).
using RgbaOp = std::function<void(std::span<float> rgba, const geom::Rect& rect)>;

// Where an adjustment can change a surface: its content, and for a surface without alpha (masks and
// channels, whose default pixel is a value of its own) the whole canvas too.
geom::Rect adjust_area(const raster::Surface& surface, const doc::Document& document);

// Runs `op` once over adjust_area of `surface` read as display RGBA through the document's transform,
// and blends its result in by the coverage of `selection` (full without one), alpha included. Pixels
// the blend leaves as they were (no coverage, or no change) keep their stored samples exactly. When the
// buffers would not fit in memory the surface is left unchanged and Failed names what was needed, as
// `what` ("{what} needs about ...").
base::expected<void, engine::CommandError> apply_rgba_op_masked(raster::Surface& surface,
                                                                const raster::Surface* selection,
                                                                const RgbaOp& op,
                                                                const doc::Document& document,
                                                                std::string_view what = "the adjustment");
// The same over `area` with the display transform named (a smart object's filter stack has no
// document of its own at hand).
base::expected<void, engine::CommandError> apply_rgba_op_masked(
    raster::Surface& surface, const geom::Rect& area, const raster::Surface* selection, const RgbaOp& op,
    const color::DisplayTransformRef& transform, std::string_view what = "the adjustment");

}  // namespace qv::edit
