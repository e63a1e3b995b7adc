// The composite in the forms callers use: previews that fit a maximum edge, a downscaled composite of
// a region, 8-bit RGBA, a composite flattened over a colour and a new surface of any pixel format.
// Large documents are composited in strips of about 8 Mpx, so no full-size buffer is needed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "compose/composite.hpp"
#include "compose/proxy.hpp"
#include "compose/records.hpp"
#include "doc/document.hpp"

namespace qv::compose {

// The whole document scaled to fit `max_edge`, never enlarged; documents above 16 Mpx are composited
// from a proxy when the factor is at least 2 and the document is proxy-safe. The proxy holds at least
// `oversample` times the preview's pixels a side (2 unless a caller that keeps memory low asks for 1:
// every layer's proxy is held at once).
RgbaBuffer render_layer_preview(const doc::Document& document, uint32_t max_edge, uint32_t oversample = 2);
// The factor of the proxy a preview that fits `max_edge` is made from whatever the document's size: the
// coarsest that still holds twice the preview's pixels a side, so the box filter after it keeps the
// preview as sharp as one of the full composite; 1 (the document itself) when that is below 2 or the
// document is not proxy-safe.
uint32_t reduced_preview_factor(const doc::Document& document, uint32_t max_edge);
// The preview of render_layer_preview's size made from the proxy at `factor` (reduced_preview_factor's),
// that proxy built with `kept` so a preview after an edit samples again only the tiles the edit
// replaced. With a region (document pixels), only the preview pixels it touches, exactly the pixels the
// whole preview has there; the result's rect is in preview pixels. The caller keeps one `kept` per
// picture it makes again and builds with it from one thread at a time.
RgbaBuffer reduced_preview(const doc::Document& document, uint32_t max_edge, uint32_t factor, ReducedCopies& kept,
                           std::optional<geom::Rect> region = std::nullopt);

// Box-filtered composite at width x height (each at most the document's, 0 meaning 1). With a region
// (document pixels), only the output pixels it touches; the result's rect is in output pixels. The
// source is composited in chunks of `tile_edge` (the pixels do not depend on it): a small region
// composites in parallel only with chunks smaller than itself.
RgbaBuffer composite_downscaled(const doc::Document& document, uint32_t width, uint32_t height,
                                std::optional<geom::Rect> region = std::nullopt,
                                int32_t tile_edge = kCompositeTileEdge);

struct Rgba8Image {
  std::vector<uint8_t> bytes;  // r, g, b, a per pixel, straight alpha, row-major
  uint32_t width = 0;
  uint32_t height = 0;
};
Rgba8Image rgba_to_rgba8(const RgbaBuffer& buffer);

RgbaBuffer flatten_over_color(const RgbaBuffer& buffer, const std::array<float, 3>& color);

struct FlattenOptions {
  bool flatten = false;
  std::array<float, 3> color{1, 1, 1};
};

// The composite stored in `format` over the canvas (tiles equal to the all-zero default dropped). CMYK
// targets convert through the document's own profile, whatever transform the calling thread holds.
raster::Surface composite_to_surface(const doc::Document& document, raster::PixelFormat format,
                                     const FlattenOptions& options = {});
// As composite_to_surface, refused with the user's message before any pixel is composited when the
// distinct tiles of the result would need more than `memory_limit` bytes. Where every layer's look at
// a pixel comes from that pixel's stored values, tiles that read the same source tiles are composited
// once and share one result tile, so a new document of the largest size flattens to a few tiles.
base::expected<raster::Surface, std::string> composite_to_surface_within(const doc::Document& document,
                                                                         raster::PixelFormat format,
                                                                         const FlattenOptions& options,
                                                                         uint64_t memory_limit);

// True when every layer's look at a pixel comes from that pixel's stored values alone, never from where
// the pixel is (the proxy rules, and no dissolve noise, gradient or pattern fill, dithered adjustment,
// video frame or artboard clip): then two places that read the same uniform tiles composite alike.
bool composites_pixel_by_pixel(const doc::Document& document);
// Appends every surface the compositor may read for the layers.
void composite_sources(std::span<const doc::Layer> layers, std::vector<const raster::Surface*>& out);

// Rows per strip for a source width: about 8 Mpx, a multiple of 256.
uint32_t strip_height(uint64_t source_width);

// Memory a composite holds while it works, besides its result: for each worker of the pool the buffers of
// one tile (its RGBA floats, the compositor's backdrop and the tile's samples, `spp` floats a pixel), and
// when it runs over strips `strip_width` pixels wide and up to `strip_rows` high, one strip's RGBA floats
// and samples. The estimates of flattening and merging add it to the result's tiles.
uint64_t composite_working_bytes(size_t spp, uint64_t strip_width = 0, uint64_t strip_rows = 0);

}  // namespace qv::compose
