// The one-layer document that layer exports and image assets are made from.
#include "edit/layers/trim.hpp"

#include <algorithm>

#include "base/memory.hpp"
#include "color/display_convert.hpp"
#include "compose/bounds.hpp"
#include "compose/composite.hpp"
#include "doc/tree.hpp"
#include "engine/copies.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::edit {

using engine::CommandError;

base::expected<doc::Document, CommandError> layer_to_trimmed_document(const doc::Document& document,
                                                                      doc::LayerId id) {
  const doc::Layer* source = doc::find_layer(document, id);
  if (!source) return base::unexpected(CommandError::no_such_layer(id));
  // The copy is forced visible and unclipped because it will stand alone: a hidden layer would
  // composite to nothing, and a clipped one would have no layer below to clip to.
  doc::Layer layer = engine::clone_layer(*source);
  layer.visible = true;
  layer.clipped = false;
  // Cloning the whole document keeps the canvas size, mode and other settings that compositing
  // reads; only the layers and the selection are replaced. `source` still points into the caller's
  // document, so clearing these layers does not affect it.
  doc::Document alone = engine::clone_document(document);
  alone.layers.clear();
  alone.layers.push_back(std::move(layer));
  alone.selection.reset();
  // Where the layer can show anything, composited a band of tile rows at a time so that a large
  // canvas never needs one whole-canvas buffer: once for the bounding box, once for the pixels.
  const geom::Rect canvas = doc::canvas_rect(alone);
  // When no content bounds are known the whole canvas is scanned. The intersection keeps pixels
  // outside the canvas out of the result.
  const geom::Rect area = geom::rect_intersect(
      compose::layer_content_bounds(alone.layers.front(), canvas).value_or(canvas), canvas);
  // Starts inside out, so the first visible pixel sets all four edges, and x1 <= x0 afterwards
  // means that none was found. The band callback updates these without a lock and so relies on
  // bands being visited one at a time.
  int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
  raster::for_each_tile_row_band(area, [&](const geom::Rect& band) {
    const compose::RgbaBuffer c = compose::composite_region(alone, band);
    const size_t cw = size_t(c.rect.width());
    for (size_t i = 0; i < c.rect.area(); ++i)
      if (c.pixels[i * 4 + 3] > 0.0f) {
        // Turns the row-by-row index back into canvas coordinates: with cw = 100, i = 250 is
        // column 50 of row 2. The right and bottom edges take + 1 because the box is half-open.
        const int64_t x = c.rect.x0 + int64_t(i % cw), y = c.rect.y0 + int64_t(i / cw);
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
      }
  });
  if (x1 <= x0) return base::unexpected(CommandError::failed("the layer is empty"));
  const geom::Rect box{int32_t(x0), int32_t(y0), int32_t(x1), int32_t(y1)};
  const raster::PixelFormat format = doc::layer_format_for(document.mode, document.depth);
  const size_t spp = raster::samples_per_pixel(format);
  // Asked before the output surface is filled, so a crop that is too large ends as an error
  // message rather than a failed allocation.
  if (auto short_of = base::memory_shortfall("Export", box.area() * raster::bytes_per_pixel(format)))
    return base::unexpected(CommandError::failed(*short_of));
  doc::Document out = doc::new_document(source->name, uint32_t(box.width()), uint32_t(box.height()),
                                        document.mode, document.depth);
  out.resolution_dpi = document.resolution_dpi;
  out.icc_profile = document.icc_profile;
  raster::Surface surface = raster::new_surface(format);
  // The callback cannot end the band loop, so the first write error is kept here and the remaining
  // bands return at once.
  std::string failure;
  raster::for_each_tile_row_band(box, [&](const geom::Rect& band) {
    if (!failure.empty()) return;
    const compose::RgbaBuffer c = compose::composite_region(alone, band);
    // `values` is sized by the band but filled with the same index that reads `c.pixels`, so the
    // composite has to cover exactly the band.
    std::vector<float> values(band.area() * spp);
    for (size_t i = 0; i < band.area(); ++i) {
      const float* px = c.pixels.data() + i * 4;
      const color::PixelSamples s = color::rgba_to_pixel(format, {px[0], px[1], px[2], px[3]});
      std::copy_n(s.values.data(), spp, values.data() + i * spp);
    }
    // Moves the band from canvas to crop coordinates: with box.y0 = 200, a band starting at 256 is
    // written from row 56.
    const geom::Rect at{band.x0 - box.x0, band.y0 - box.y0, band.x1 - box.x0, band.y1 - box.y0};
    if (auto w = raster::write_region(surface, at, values); !w) failure = w.error().message;
  });
  if (!failure.empty()) return base::unexpected(CommandError::failed(failure));
  out.layers.push_back(doc::new_layer(source->name, std::move(surface)));
  return out;
}

}  // namespace qv::edit
