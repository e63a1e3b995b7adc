// Applying a filter plug-in to a surface: the parameters are resolved, the area to process is cut into
// bands aligned to the 256 x 256 tiles, each band runs in a fresh instance on the data-parallel pool
// with `overlap` pixels of context around it, and the filtered inner part is blended back through the
// selection. The source is never modified; any failure returns no partial result.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <vector>

#include "geom/geom.hpp"
#include "plugin/runtime.hpp"
#include "raster/surface.hpp"

namespace qv::plugin {

// The 32-bit format code handed to qv_filter: bits per sample, bit 8 for alpha, the mode number at bit 16.
uint32_t plugin_format_code(raster::PixelFormat format);
// Colour channels of the mode plus alpha.
uint32_t plugin_channels(raster::PixelFormat format);

// The rectangle that a run processes; {0, 0, 0, 0} when nothing is to be done.
geom::Rect plugin_filter_area(const LoadedPlugin& plugin, const raster::Surface& source, const geom::Rect& canvas,
                              const raster::Surface* selection);

// The bands of `area`: one tile row high, `tiles` tiles wide at most, tile row by tile row.
std::vector<geom::Rect> plugin_bands(const geom::Rect& area, uint64_t tiles);

// Bands run at once: one per pool thread, but no more than the available memory holds when every band's
// instance grows to the memory limit; at least one.
size_t plugin_batch_size(const PluginLimits& limits, size_t threads, uint64_t available_bytes);

// Tiles per band for these limits and channels.
uint64_t plugin_band_tiles(const PluginLimits& limits, uint32_t channels);

// `cancelled`, when given, ends the run at the next slice of any band once it is raised. When bands
// fail, the error is the first band's own failure, never the knock-on stop of the bands it ended.
PluginResult<raster::Surface> run_plugin_filter(const LoadedPlugin& plugin, const raster::Surface& source,
                                                const geom::Rect& canvas, const raster::Surface* selection,
                                                const nlohmann::json& params,
                                                const std::atomic<bool>* cancelled = nullptr);

}  // namespace qv::plugin
