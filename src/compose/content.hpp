// Cheap answers about a Surface that the compositor asks many times per frame: the bounds of the pixels
// that differ from the default pixel (remembered per tile) and a fingerprint of the surface's identity.
#pragma once

#include <cstddef>
#include <cstdint>

#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace qv::compose {

// Bounding rectangle of the pixels whose stored bytes differ from the default pixel (re-encoded from
// its values); {0, 0, 0, 0} when none does. Each tile's answer is cached process-wide under the tile's
// never-reused id together with the reference bytes it was computed against, so an unchanged tile is
// scanned once per reference pixel.
geom::Rect nonzero_bounds(const raster::Surface& surface);

// 64-bit fingerprint of the format, the default pixel and the identities (never-reused ids) of the
// stored tiles with their keys. Reads no pixel; two surfaces sharing every tile agree, and any write
// into a tile changes it.
uint64_t surface_fingerprint(const raster::Surface& surface);

// Entries in the bounds cache (tests).
size_t nonzero_bounds_cache_size();
void nonzero_bounds_cache_clear();

}  // namespace qv::compose
