// Building new documents with their first layer.
#include "engine/new_document.hpp"

#include "base/fault.hpp"
#include "color/display_convert.hpp"

namespace qv::engine {

namespace {

// Fills the canvas rectangle: whole tiles inside it share one tile, edge tiles are filled in part.
void fill_canvas(raster::Surface& s, uint32_t width, uint32_t height, std::span<const float> values) {
  const int32_t w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
  const raster::SharedTile full = raster::new_filled_tile(s, values);
  // Rounds up so a partly covered last column counts: if tiles were 256 wide, a width of 600 would
  // give (600 + 255) >> 8 = 3.
  const int32_t tx1 = (w + raster::kTileSize - 1) >> raster::kTileShift;
  const int32_t ty1 = (h + raster::kTileSize - 1) >> raster::kTileShift;
  for (int32_t ty = 0; ty < ty1; ++ty) {
    for (int32_t tx = 0; tx < tx1; ++tx) {
      const geom::Rect tile{tx * raster::kTileSize, ty * raster::kTileSize, (tx + 1) * raster::kTileSize,
                            (ty + 1) * raster::kTileSize};
      if (tile.x1 <= w && tile.y1 <= h) {
        raster::insert_tile(s, raster::TileKey{tx, ty}, full);
      } else {
        // Cut to the canvas, since inserting the full tile would leave colour beyond its right or
        // bottom edge. In the 600 example the last column covers 512 to 600.
        const geom::Rect part{tile.x0, tile.y0, std::min(tile.x1, w), std::min(tile.y1, h)};
        auto done = raster::fill_region(s, part, values);
        QV_ASSERT(done.has_value(), "filling one edge tile failed");
      }
    }
  }
}

}  // namespace

doc::Document new_document_with_background(std::string name, uint32_t width, uint32_t height, raster::ColorMode mode,
                                           raster::SampleType depth, std::array<float, 4> rgba) {
  doc::Document d = doc::new_document(std::move(name), width, height, mode, depth);
  const raster::PixelFormat format = doc::layer_format_for(mode, depth);
  raster::Surface surface = raster::new_surface(format);
  // Converts the colour once into the layer's own format; px has to outlive the call below, which
  // reads it through a span.
  const color::PixelSamples px = color::rgba_to_pixel(format, rgba);
  fill_canvas(surface, width, height, px.span());
  doc::Layer layer = doc::new_layer("Background", std::move(surface));
  // The background starts with its transparency and position locked, unlike the layer made by
  // new_document_transparent.
  layer.locks.transparency = true;
  layer.locks.position = true;
  d.layers.push_back(std::move(layer));
  return d;
}

doc::Document new_document_transparent(std::string name, uint32_t width, uint32_t height, raster::ColorMode mode,
                                        raster::SampleType depth) {
  doc::Document d = doc::new_document(std::move(name), width, height, mode, depth);
  // The surface is left as created, with no canvas fill, but uses the same layer format as a
  // background would.
  d.layers.push_back(doc::new_layer("Layer 1", raster::new_surface(doc::layer_format_for(mode, depth))));
  return d;
}

}  // namespace qv::engine
