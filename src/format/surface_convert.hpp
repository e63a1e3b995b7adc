// A raster surface and its manifest record, both ways. Saving names every stored tile by content and
// puts its bytes into the save's tile set once; opening fetches each named tile through the open's
// verifying loader. Nothing about a record is trusted on the way in: its format must suit the raster
// it becomes, its default pixel must be one pixel of that format, and its tile keys must lie where
// pixel arithmetic (256 · tx) cannot overflow.
#pragma once

#include "format/bundle_source.hpp"
#include "format/content.hpp"
#include "format/surface_m.hpp"
#include "raster/surface.hpp"

namespace qv::format {

// The record of `surface`: its format, its default pixel as hex and one reference per stored tile in
// (tx, ty) order, also for tiles that hold only the default pixel. Cannot fail.
SurfaceM surface_to_manifest(const raster::Surface& surface, SaveContent& save);

// The largest tile column or row a record may name: 256 · tx stays inside the 32-bit pixel range.
inline constexpr int32_t kMaxTileIndex = (1 << 23) - 1;

// The surface a record describes. Fails with the errors of hex_to_bytes for the default text, Corrupt
// "default pixel has wrong size for its format", "tile ({tx}, {ty}) is out of range", "duplicate tile
// ({tx}, {ty})", and every error of load_tile, in that order, tiles in record order.
BundleResult<raster::Surface> surface_from_manifest(const SurfaceM& record, ContentSource& source);

// surface_from_manifest for a one-channel coverage raster (layer and filter masks, channels, the
// quick mask, the selection), whose readers take one grey sample per pixel and would read past a wider
// pixel: any other format fails first with Corrupt "{what} surface must be grey without alpha".
BundleResult<raster::Surface> coverage_from_manifest(const SurfaceM& record, ContentSource& source,
                                                     std::string_view what);

}  // namespace qv::format
