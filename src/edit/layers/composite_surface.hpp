// A document's composite stored as samples of a layer format, strip by strip, for the commands that
// turn what several layers show into pixels of one (merging, stamping, smart-object conversion).
#pragma once

#include "doc/document.hpp"
#include "geom/geom.hpp"
#include "raster/pixel_format.hpp"
#include "raster/surface.hpp"

namespace qv::edit {

// The composite of `rect` of `scratch` stored in `format`, in strips of whole tile rows so that any
// rectangle the caller allows costs a bounded buffer. Fully transparent pixels are stored as the
// all-zero default pixel (their colour means nothing, and CMYK black would otherwise keep every tile),
// and tiles left at the default pixel are dropped.
raster::Surface composite_rect_to_surface(const doc::Document& scratch, const geom::Rect& rect,
                                          raster::PixelFormat format);

}  // namespace qv::edit
