/*
 * Renders a rectangle of a document's composite into a new surface, one horizontal strip at a
 * time. The pattern cache, composite context and display transform are set up once and shared by
 * the strips. Each strip is composited to float RGBA, converted pixel by pixel in parallel into
 * one reused sample buffer, and written to the surface before the next strip starts. Tiles that
 * hold nothing but the default pixel are removed at the end.
 */
#include "edit/layers/composite_surface.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <vector>

#include "color/display_convert.hpp"
#include "color/display_transform.hpp"
#include "compose/composite.hpp"
#include "compose/pattern.hpp"
#include "compose/preview.hpp"
#include "compose/records.hpp"
#include "compose/tiles.hpp"

namespace qv::edit {

// CMYK goes through the document's own profile on every conversion task, as the compositor's own
// surface output does.
raster::Surface composite_rect_to_surface(const doc::Document& scratch, const geom::Rect& rect,
                                          raster::PixelFormat format) {
  raster::Surface out = raster::new_surface(format);
  if (rect.empty()) return out;
  const compose::PatternCache patterns = compose::new_pattern_cache(scratch.patterns);
  const compose::CompositeContext ctx = compose::new_composite_context(scratch, &patterns);
  const size_t spp = raster::samples_per_pixel(format);
  const color::DisplayTransformRef transform = compose::document_display_transform(scratch);
  // Strips of whole tile rows keep the buffers near 8 Mpx however large the rectangle is.
  const int64_t rows =
      std::max<int64_t>(raster::kTileSize, compose::strip_height(static_cast<uint64_t>(rect.width())) /
                                               raster::kTileSize * raster::kTileSize);
  std::vector<float> values;
  for (int64_t y = rect.y0; y < rect.y1;) {
    // Ends strips on tile boundaries so that no tile row is split between two of them. With
    // 256-pixel tiles and `rows` at 256, a rectangle starting at 100 gets strips 100 to 256, then
    // 256 to 512.
    const int64_t y2 = std::min<int64_t>(rect.y1, (y + rows) >> raster::kTileShift << raster::kTileShift);
    const geom::Rect strip{rect.x0, static_cast<int32_t>(y), rect.x1,
                           static_cast<int32_t>(std::max(y2, y + 1))};
    y = strip.y1;
    const compose::RgbaBuffer rgba =
        compose::composite_with_context(scratch, strip, compose::kCompositeTileEdge, ctx);
    const size_t n = rgba.pixel_count();
    values.resize(n * spp);
    // Each task writes only the samples of its own pixel range, so the shared buffer needs no
    // lock.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 4096), [&](const tbb::blocked_range<size_t>& r) {
      // Isolation keeps a thread that waits on nested parallel work from picking up unrelated
      // tasks while the transform scope is in force.
      tbb::this_task_arena::isolate([&] {
        const color::DisplayTransformScope scope(transform);
        for (size_t j = r.begin(); j != r.end(); ++j) {
          const float* p = rgba.pixels.data() + j * 4;
          // Written as a negation so that a NaN alpha counts as transparent too. The zeros must be
          // stored explicitly, because the reused buffer still holds samples of the previous
          // strip.
          if (!(p[3] > 0.0f)) {
            std::fill_n(values.data() + j * spp, spp, 0.0f);
            continue;
          }
          const color::PixelSamples s = color::rgba_to_pixel(format, {p[0], p[1], p[2], p[3]});
          std::copy_n(s.values.data(), spp, values.data() + j * spp);
        }
      });
    });
    (void)raster::write_region_parallel(out, strip, values);
  }
  raster::drop_default_tiles(out);
  return out;
}

}  // namespace qv::edit
