// Row bands for the cairo peers, whose image surfaces draw on the calling thread: each band draws the
// whole path through its own context over the shared pixels, clipped to the band's rows, so the device
// coordinates are those of the call over the whole surface and the band writes only its own rows.
#pragma once

#include <cairo.h>
#include <tbb/task_arena.h>

#include <cstdint>

#include "support/peer_bands.hpp"

namespace qv::bench {

// `draw(cr)` into `data` (`width` x `rows`, `stride` bytes a row, `format`) in `bands` row bands on the
// threads of `arena`; one band draws without a clip.
template <class Draw>
void cairo_draw_bands(tbb::task_arena& arena, uint8_t* data, cairo_format_t format, int width, int rows,
                      int stride, int bands, const Draw& draw) {
  for_bands(arena, rows, bands, [&](int64_t y0, int64_t y1) {
    cairo_surface_t* s = cairo_image_surface_create_for_data(data, format, width, rows, stride);
    cairo_t* cr = cairo_create(s);
    if (bands > 1) {
      cairo_rectangle(cr, 0, double(y0), width, double(y1 - y0));
      cairo_clip(cr);
    }
    draw(cr);
    cairo_surface_flush(s);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
  });
}

}  // namespace qv::bench
