/*
 * Runs a caller's pixel operation over part of a surface as display RGBA and writes the blended
 * result back in the surface's own format. The document overload only works out the area and the
 * display transform, then hands over to the overload that does the work. That one reads the stored
 * samples, converts them in parallel, calls the operation once, then blends and encodes in
 * parallel. The sample buffer is both the source and the destination of the blend, and the surface
 * is written only after every pixel is done.
 */
#include "edit/adjust/rgba_op.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/memory.hpp"
#include "base/numeric.hpp"
#include "color/display_convert.hpp"
#include "color/display_transform.hpp"
#include "compose/records.hpp"
#include "compose/tiles.hpp"
#include "doc/document.hpp"

namespace qv::edit {

using engine::CommandError;

geom::Rect adjust_area(const raster::Surface& surface, const doc::Document& document) {
  const geom::Rect content = raster::surface_content_bounds(surface);
  return surface.format.alpha ? content : geom::rect_union(content, doc::canvas_rect(document));
}

base::expected<void, CommandError> apply_rgba_op_masked(raster::Surface& surface,
                                                        const raster::Surface* selection, const RgbaOp& op,
                                                        const doc::Document& document,
                                                        std::string_view what) {
  return apply_rgba_op_masked(surface, adjust_area(surface, document), selection, op,
                              compose::document_display_transform(document), what);
}

base::expected<void, CommandError> apply_rgba_op_masked(raster::Surface& surface, const geom::Rect& area,
                                                        const raster::Surface* selection, const RgbaOp& op,
                                                        const color::DisplayTransformRef& transform,
                                                        std::string_view what) {
  if (area.empty()) return {};
  const raster::PixelFormat f = surface.format;
  const size_t spp = raster::samples_per_pixel(f);
  const uint64_t w = static_cast<uint64_t>(area.width());
  const uint64_t h = static_cast<uint64_t>(area.height());
  // The stored samples and one RGBA copy stay in memory together (the stored samples stand in for the
  // before-image, so there is no second RGBA copy), with room for two planes of the operation's own
  // (the blurred lumas of Shadows/Highlights, Replace Color's weights).
  const uint64_t per_pixel = (spp + 4 + 2) * sizeof(float);
  // With four stored samples a pixel costs (4 + 4 + 2) * 4 = 40 bytes, so 4000 by 3000 pixels ask
  // for 480,000,000. A product that overflows counts as UINT64_MAX instead of wrapping to a small
  // number that would pass.
  if (auto short_of =
          base::memory_shortfall(what, base::checked_product(w, h, per_pixel).value_or(UINT64_MAX)))
    return base::unexpected(CommandError::failed(*short_of));
  auto read = raster::read_region_parallel(surface, area);
  if (!read) return base::unexpected(CommandError::failed(read.error().message));
  std::vector<float>& samples = *read;

  compose::PixelPlane rgba(static_cast<size_t>(w * h * 4));  // every value is written below before use
  const auto rows = tbb::blocked_range<uint64_t>(0, h, 16);
  tbb::parallel_for(rows, [&](const tbb::blocked_range<uint64_t>& r) {
    // The conversion takes no transform argument, so the scope is opened in each task body, on the
    // thread that converts these rows.
    const color::DisplayTransformScope scope(transform);
    for (uint64_t y = r.begin(); y < r.end(); ++y)
      for (uint64_t x = 0; x < w; ++x) {
        const uint64_t i = y * w + x;
        const color::Rgba c = color::pixel_to_rgba(f, std::span<const float>(samples.data() + i * spp, spp));
        std::copy(c.begin(), c.end(), rgba.data() + i * 4);
      }
  });

  // Runs between the two parallel passes: every pixel is converted by now, so the operation may
  // read neighbours anywhere in the area.
  op(rgba, area);

  const size_t sel_spp = selection ? raster::samples_per_pixel(selection->format) : 0;
  tbb::parallel_for(rows, [&](const tbb::blocked_range<uint64_t>& r) {
    const color::DisplayTransformScope scope(transform);
    std::vector<float> coverage;
    for (uint64_t y = r.begin(); y < r.end(); ++y) {
      // Rows count from the top of the area, while the selection is read in surface coordinates:
      // with y0 = -5, row 3 is -2.
      const int32_t py = area.y0 + static_cast<int32_t>(y);
      if (selection) {
        // One row of the selection at a time: never a full-size mask beside the buffers.
        auto row = raster::read_region(*selection, {area.x0, py, area.x1, py + 1});
        if (row) coverage = std::move(*row);
        else coverage.assign(static_cast<size_t>(w) * sel_spp, 0.0f);  // a row-sized read cannot fail
      }
      for (uint64_t x = 0; x < w; ++x) {
        const uint64_t i = y * w + x;
        const float k = selection ? std::clamp(coverage[x * sel_spp], 0.0f, 1.0f) : 1.0f;
        if (!(k > 0.0f)) continue;  // outside the selection the stored samples stay
        float* s = samples.data() + i * spp;
        // Converted again because the operation has overwritten the RGBA copy; the stored samples
        // still hold the old pixel.
        const color::Rgba o = color::pixel_to_rgba(f, std::span<const float>(s, spp));
        const float* a = rgba.data() + i * 4;
        // A channel going from 0.2 to 0.6 at coverage 0.5 becomes 0.4. Where the operation changed
        // nothing the difference is 0, so the old value comes back exactly and the comparison
        // below can skip the pixel.
        const color::Rgba mixed{o[0] + k * (a[0] - o[0]), o[1] + k * (a[1] - o[1]), o[2] + k * (a[2] - o[2]),
                                o[3] + k * (a[3] - o[3])};
        if (mixed == o) continue;  // unchanged: no round trip through display RGB
        const color::PixelSamples out = color::rgba_to_pixel(f, mixed);
        std::copy_n(out.values.data(), spp, s);
      }
    }
  });
  if (auto written = raster::write_region_parallel(surface, area, samples); !written)
    return base::unexpected(CommandError::failed(written.error().message));
  raster::drop_default_tiles(surface);
  return {};
}

}  // namespace qv::edit
