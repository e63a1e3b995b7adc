// How SharedTile::uninitialised_batch lays out the fresh tiles it carves: blocks that start on a huge-page
// boundary, tiles back to back. A pass that writes runs of tiles_per_huge_page(size) consecutive fresh
// tiles of a batch on one thread each faults every huge page in once, on the thread that fills it.
#pragma once

#include <cstddef>

namespace qv::raster {

inline constexpr size_t kTileBlockAlign = size_t{2} << 20;

// The distance between consecutive tiles of `size` bytes in a block: 64-byte aligned buffers.
constexpr size_t tile_block_stride(size_t size) { return ((size > 0 ? size : 1) + 63) & ~size_t{63}; }

// Consecutive fresh tiles of `size` bytes that one huge page of a batch holds (at least 1).
constexpr size_t tiles_per_huge_page(size_t size) {
  const size_t stride = tile_block_stride(size);
  return stride >= kTileBlockAlign ? 1 : kTileBlockAlign / stride;
}

}  // namespace qv::raster
