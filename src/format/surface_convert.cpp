/*
 * Turns a raster's tiles and default pixel into a record of tile hashes and hex text, and rebuilds
 * the raster from such a record. Saving hands each tile to intern_tile together with the
 * SaveContent and keeps the name it returns; opening asks the ContentSource for the bytes behind
 * each name. The way in checks size, range and duplicates before it fetches a tile, and stops at
 * the first error.
 */
#include "format/surface_convert.hpp"

#include "format/hex.hpp"

namespace qv::format {
namespace {

std::string key_text(const TileRef& ref) { return "(" + std::to_string(ref.tx) + ", " + std::to_string(ref.ty) + ")"; }

}  // namespace

SurfaceM surface_to_manifest(const raster::Surface& surface, SaveContent& save) {
  // Re-encoding the decoded default yields exactly one pixel of the format even when a caller left
  // default_pixel with a stray length, so the record always reopens.
  std::vector<uint8_t> pixel(raster::bytes_per_pixel(surface.format), 0);
  const std::vector<float> values = raster::default_pixel_values(surface);
  raster::encode_samples(surface.format, values, pixel);
  SurfaceM out{surface.format, bytes_to_hex(pixel), {}};
  out.tiles.reserve(surface.tiles.size());
  // Only a save with a cache gets its names prepared here; either way the loop below still interns
  // tile by tile.
  if (save.cache) {
    // Named side by side on the pool first: one after another, a large layer's hashes were a save's
    // longest serial step.
    std::vector<raster::SharedTile> tiles;
    tiles.reserve(surface.tiles.size());
    for (const auto& [key, tile] : surface.tiles) tiles.push_back(tile);
    save.tiles_hashed += name_tiles_ahead(*save.cache, tiles);
  }
  for (const auto& [key, tile] : surface.tiles) out.tiles.push_back({key.tx, key.ty, intern_tile(save, surface.format, tile)});
  return out;
}

BundleResult<raster::Surface> surface_from_manifest(const SurfaceM& record, ContentSource& source) {
  auto pixel = hex_to_bytes(record.default_pixel);
  if (!pixel) return base::unexpected(std::move(pixel).error());
  if (pixel->size() != raster::bytes_per_pixel(record.format))
    return base::unexpected(BundleError::corrupt("default pixel has wrong size for its format"));
  raster::Surface out{record.format, std::move(*pixel), {}};
  // One length serves every tile, since it depends on the format alone.
  const uint64_t tile_len = raster::tile_byte_size(record.format);
  for (const TileRef& ref : record.tiles) {
    // The limit is 8,388,607: its last pixel, 256 · 8,388,607 + 255, is 2,147,483,647, the largest
    // int32_t, and one tile further would pass it.
    if (ref.tx < -kMaxTileIndex || ref.tx > kMaxTileIndex || ref.ty < -kMaxTileIndex || ref.ty > kMaxTileIndex)
      return base::unexpected(BundleError::corrupt("tile " + key_text(ref) + " is out of range"));
    const raster::TileKey key{ref.tx, ref.ty};
    // Asked before load_tile, so a repeated key costs no fetch.
    if (out.tiles.contains(key))
      return base::unexpected(BundleError::corrupt("duplicate tile " + key_text(ref)));
    auto tile = source.load_tile(ref.hash, tile_len);
    if (!tile) return base::unexpected(std::move(tile).error());
    raster::insert_tile(out, key, std::move(*tile));
  }
  return out;
}

BundleResult<raster::Surface> coverage_from_manifest(const SurfaceM& record, ContentSource& source,
                                                     std::string_view what) {
  if (record.format.mode != raster::ColorMode::Grayscale || record.format.alpha)
    return base::unexpected(BundleError::corrupt(std::string(what) + " surface must be grey without alpha"));
  return surface_from_manifest(record, source);
}

}  // namespace qv::format
