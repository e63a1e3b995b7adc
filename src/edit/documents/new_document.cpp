// Building new documents with their first layer.
#include "edit/documents/new_document.hpp"

#include "base/fault.hpp"
#include "color/display_convert.hpp"

namespace qv::edit {

namespace {

// Fills the canvas rectangle: whole tiles inside it share one tile, and the edge tiles share one
// partly filled tile per edge shape (right column, bottom row, corner), so even a canvas of the
// largest size allocates four tiles, not thousands.
void fill_canvas(raster::Surface& s, uint32_t width, uint32_t height, std::span<const float> values) {
  const int32_t w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
  const int32_t tx1 = (w + raster::kTileSize - 1) >> raster::kTileShift;
  const int32_t ty1 = (h + raster::kTileSize - 1) >> raster::kTileShift;
  const int32_t edge_w = w - (tx1 - 1) * raster::kTileSize;  // 1..kTileSize
  const int32_t edge_h = h - (ty1 - 1) * raster::kTileSize;
  // The tile of a (part-)filled rectangle anchored at the tile's top-left corner.
  auto tile_filled_to = [&](int32_t pw, int32_t ph) -> raster::SharedTile {
    if (pw == raster::kTileSize && ph == raster::kTileSize) return raster::new_filled_tile(s, values);
    raster::Surface scratch = s;
    scratch.tiles.clear();
    auto done = raster::fill_region(scratch, geom::Rect{0, 0, pw, ph}, values);
    QV_ASSERT(done.has_value(), "filling one edge tile failed");
    return scratch.tiles.at(raster::TileKey{0, 0});
  };
  const raster::SharedTile full = tile_filled_to(raster::kTileSize, raster::kTileSize);
  const raster::SharedTile right = tile_filled_to(edge_w, raster::kTileSize);
  const raster::SharedTile bottom = tile_filled_to(raster::kTileSize, edge_h);
  const raster::SharedTile corner = tile_filled_to(edge_w, edge_h);
  // Keys order by column, then row: inserting in that order at the end keeps each insertion constant
  // time on a map of a million tiles. Every tile above was made for this surface's format.
  for (int32_t tx = 0; tx < tx1; ++tx) {
    const bool last_column = tx == tx1 - 1;
    for (int32_t ty = 0; ty < ty1; ++ty) {
      const bool last_row = ty == ty1 - 1;
      const raster::SharedTile& tile =
          last_row ? (last_column ? corner : bottom) : (last_column ? right : full);
      s.tiles.emplace_hint(s.tiles.end(), raster::TileKey{tx, ty}, tile);
    }
  }
}

}  // namespace

doc::Document new_document_with_background(std::string name, uint32_t width, uint32_t height,
                                           raster::ColorMode mode, raster::SampleType depth,
                                           std::array<float, 4> rgba) {
  doc::Document d = doc::new_document(std::move(name), width, height, mode, depth);
  const raster::PixelFormat format = doc::layer_format_for(mode, depth);
  raster::Surface surface = raster::new_surface(format);
  const color::PixelSamples px = color::rgba_to_pixel(format, rgba);
  fill_canvas(surface, width, height, px.span());
  doc::Layer layer = doc::new_layer("Background", std::move(surface));
  layer.locks.transparency = true;
  layer.locks.position = true;
  d.layers.push_back(std::move(layer));
  return d;
}

doc::Document new_document_transparent(std::string name, uint32_t width, uint32_t height,
                                       raster::ColorMode mode, raster::SampleType depth) {
  doc::Document d = doc::new_document(std::move(name), width, height, mode, depth);
  d.layers.push_back(doc::new_layer("Layer 1", raster::new_surface(doc::layer_format_for(mode, depth))));
  return d;
}

}  // namespace qv::edit
