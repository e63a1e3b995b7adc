// Moving everything a document holds by whole pixels and cutting its canvas down to a rectangle: what
// Canvas Size, Crop and Trim do to a document, and what Image Size does to each of its surfaces.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "doc/document.hpp"
#include "geom/geom.hpp"

namespace qv::edit {

// Every pixel surface of the document (layer surfaces with their masks, alpha channels, the quick
// mask and the selection) replaced by `fn`(surface, is_mask), on the pool.
void for_each_document_surface(doc::Document& document,
                               const std::function<void(raster::Surface&, bool is_mask)>& fn);

// Moves all content by (dx, dy): every surface (raster::offset_surface: a move by whole tiles re-keys
// the shared tiles), then the layers' vector data, text and smart-object placement, artboards and fill
// offsets, and the document's paths, notes, measurements, slices and guides. The size stays.
void offset_document(doc::Document& document, int32_t dx, int32_t dy);

// Makes `rect` the canvas: with `delete_cropped`, layer pixels (raster content, fill caches, rendered
// text, shape and smart-object pixels) outside it are cut first, layer masks, channels and the
// selection stay whole; then everything moves by (-x0, -y0), the size becomes the rectangle's (0 for
// an empty side) and shape layers are drawn again over the new canvas.
void crop_document_to_rect(doc::Document& document, const geom::Rect& rect, bool delete_cropped);

// Guide positions of one axis after a crop whose rectangle starts at `origin` with `size` on that axis:
// each moves by -origin and stays only strictly inside the new canvas (one on an edge is gone), in order.
std::vector<float> guides_after_crop(std::span<const float> positions, int64_t origin, int64_t size);

// Sets every pixel of `canvas` outside `keep` to `values` (one pixel's normalised samples), keeping
// the stored bytes inside `keep` and outside the canvas. Tiles wholly inside the canvas and outside
// `keep` share one filled tile, as a new document's background does; tiles inside `keep` are untouched.
void fill_canvas_outside(raster::Surface& surface, const geom::Rect& canvas, const geom::Rect& keep,
                         std::span<const float> values);
// The new memory fill_canvas_outside takes on `surface` once it is moved by (dx, dy) (canvas and keep
// are where they will be then): the tiles it builds (each distinct cut once), the filled tile, the
// nodes of the canvas's keys and its plan's lists.
uint64_t fill_canvas_outside_bytes(const raster::Surface& surface, const geom::Rect& canvas, const geom::Rect& keep,
                                   int32_t dx = 0, int32_t dy = 0);

}  // namespace qv::edit
