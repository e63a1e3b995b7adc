// The tiled parallel driver every pixel filter runs through. It cuts the rectangle to filter into
// square tiles laid from the rectangle's own corner, reads each tile's source grown by the filter's
// margin (or the whole region once, for filters that need all of it), runs the kernel of each tile on
// the pool, blends the result with the source through an optional selection mask, and writes the tiles
// back batch by batch into a copy of the source that shares every tile it does not change.
//
// Shared rules of the calls below:
// - `rect` is what gets filtered; pixels outside it keep their stored bytes exactly.
// - `bounds` becomes the kernels' reference rectangle (centres, wraps); whole-region filters also read
//   it. `mask`'s first channel, clamped to 0..1, is the share of the filtered value kept at a pixel.
// - `clamp`, when given, is the area the source is defined on: reads outside it repeat its edge pixels.
// - `tile` is the tile edge in pixels (at least 1); callers pick it with filter_tile_edge.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "algo/filter_control.hpp"
#include "algo/filter_kinds.hpp"
#include "algo/filter_region.hpp"
#include "raster/surface.hpp"

namespace qv::algo {

// `r` grown by `m` on every side, each edge saturated to the i32 range.
geom::Rect grow_by_margin(const geom::Rect& r, int32_t m);

// The tile edge for a reach: 256 for whole-region filters, otherwise twice the margin raised to a
// multiple of 64, kept within 256..2048.
int32_t filter_tile_edge(const FilterReach& reach);

// `wanted` read from `source`, with pixels outside `clamp` replaced by the nearest pixel inside it.
// When `wanted` lies inside `clamp` or does not meet it at all, a plain read.
SourceRegion read_source_region(const raster::Surface& source, const geom::Rect& wanted,
                                const geom::Rect& clamp);

// One tile's samples from its input, as run_filter_kernel computes them.
using TileKernel = std::function<Samples(const SourceRegion&, const geom::Rect&, const FilterContext&)>;

// The driver with any kernel and reach. None exactly when cancellation was seen; a kernel that returns
// a wrong number of samples is an internal fault.
std::optional<raster::Surface> apply_kernel_tiled(const raster::Surface& source, const FilterReach& reach,
                                                  const TileKernel& kernel, const geom::Rect& rect,
                                                  const geom::Rect& bounds, const raster::Surface* mask,
                                                  int32_t tile, const std::optional<geom::Rect>& clamp,
                                                  const FilterControl& control);

// The driver for one filter kind with its parameters. An empty rectangle gives an unchanged copy without
// asking the reach or reporting progress; otherwise tiles report up to 0.98 and the last report is
// exactly 1.0.
std::optional<raster::Surface> apply_filter_tiled(const raster::Surface& source, const FilterSpec& spec,
                                                  const geom::Rect& rect, const geom::Rect& bounds,
                                                  const raster::Surface* mask, int32_t tile,
                                                  const std::optional<geom::Rect>& clamp,
                                                  const FilterControl& control);

// The user's message when a driver run over `rect` (with `reach`, `bounds` and `tile` as the run is given
// them) needs more memory than the system can give: the new tiles of the result, what the tiles in flight
// hold (each running task its result and input, and the results of a batch that wait to be written back),
// and for whole-region kinds the read of rect joined with bounds in f32 with the kernels' copy (those
// whose samples lie near their pixels read tile by tile instead, within the bounds).
// Checked before anything is read; nothing when the run fits or `rect` is empty.
std::optional<std::string> kernel_memory_refusal(std::string_view what, const raster::Surface& source,
                                                 const FilterReach& reach, const geom::Rect& rect,
                                                 const geom::Rect& bounds, int32_t tile);
// The same for one filter kind, named by its display name, at its own tile edge.
std::optional<std::string> filter_memory_refusal(const raster::Surface& source, const FilterSpec& spec,
                                                 const geom::Rect& rect, const geom::Rect& bounds);

// The same run without cancellation or progress, for resampling, smart filters and previews.
raster::Surface apply_filter_to_surface(const raster::Surface& source, const FilterSpec& spec,
                                        const geom::Rect& rect, const geom::Rect& bounds,
                                        const raster::Surface* mask, int32_t tile,
                                        const std::optional<geom::Rect>& clamp = std::nullopt);

}  // namespace qv::algo
