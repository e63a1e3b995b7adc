// What the AI-assisted selection tools key their cached results by: a layer's pixels as they would see
// them, told apart without reading a pixel. Each tile enters by its place and its id, which is never
// reused (a storage address would be: a freed tile's address can come back for a new tile, and a stale
// cached selection would then be taken for the new pixels). Copy-on-write gives a changed tile a new
// id, so the fingerprint follows every paint, and an undo brings back the earlier tiles and with them
// the earlier fingerprint.
#pragma once

#include "base/hash.hpp"
#include "doc/layer.hpp"
#include "raster/surface.hpp"

namespace qv::ui {

// Appends, little-endian: the layer's id (8 bytes), visibility (1), the bit patterns of opacity and fill
// opacity (4 each), the blend mode's display name and a 0xFF byte, then 16 bytes per tile (column and
// row as signed 32-bit, `raster::tile_id` as 64-bit) of the content surface, then of the mask's. The
// content surface is a raster layer's own, a text, shape or smart object's rendered one when present,
// and none for groups, adjustments and fills. Name, locks, effects and mask settings take no part.
void layer_pixel_fingerprint(base::SipHasher13& hasher, const doc::Layer& layer);

// One surface's 16 bytes per tile in key order (column, then row); nothing for a surface without tiles.
// A large surface's bytes are kept by its map's version for the next call, so, as for
// raster::cached_content_bounds, a caller that took the map through edit() finishes writing before the
// surface is fingerprinted.
void surface_tile_fingerprint(base::SipHasher13& hasher, const raster::Surface& surface);

}  // namespace qv::ui
