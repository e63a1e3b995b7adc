// Text layers into pixels: the text warp resolved over the laid-out lines, the pixel bounds of the
// drawn text, and the glyphs and bars filled with exact coverage and coloured by run, into a surface
// whose tiles lie at the document positions of those bounds.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "geom/warp.hpp"
#include "raster/surface.hpp"
#include "text/layout.hpp"

namespace qv::text {

// Font units of a glyph (y up) to layout pixels: its style's scales, slant (the run's synthetic slant
// plus 12 degrees for faux italic), baseline shift and orientation, at its origin moved by `offset`.
geom::Affine glyph_matrix(const TextLayout& layout, const LayoutGlyph& glyph, float units_per_em, geom::Point offset);

// The warp of a text over its bounds (x0, y0, x1, y1): nothing unless the style is one of the fifteen
// drawn styles under its exact name ("warpArc" ... "warpTwist"), the bounds have area and some value is
// not zero. Percentages are divided by 100 and clamped to -1..1; non-finite ones count as 0.
std::optional<geom::WarpParams> text_warp_params(const doc::TextWarp& warp, const TextBounds& bounds);
// Whether `style` is one of those fifteen names, exactly.
bool text_warp_style_drawn(std::string_view style);

// How many pieces a segment of the warp's space is cut into before warping: pieces no longer than a
// sixteenth of the warp's smaller half size (at least half a pixel), 1..256.
uint32_t warped_segment_pieces(const geom::WarpParams& warp, geom::Point p0, geom::Point p1);

// The bounds a warp is fitted to: the lines' box, turned a quarter turn for vertical text.
std::optional<TextBounds> text_warp_bounds(const TextLayout& layout);

// The document pixels the drawn text covers, with one pixel of margin; all zero when nothing is drawn.
geom::Rect text_pixel_bounds(const TextLayout& layout, const geom::Affine& transform,
                             const std::optional<geom::WarpParams>& warp);

struct RenderedText {
  geom::Rect bounds;
  raster::Surface pixels;  // the format asked for, always with alpha; straight alpha
  geom::Rect changed;      // where the pixels may differ from those drawn over (all of both when whole)
  // Of the rows of the tiles drawn that some ink crosses: how many were rasterised, and how many were
  // copied from the drawing this one was made over (rows whose inks only moved by whole pixels).
  uint64_t rows_drawn = 0, rows_copied = 0;
};

// The largest raster a text layer is drawn into.
inline constexpr uint64_t kMaxTextRasterPixels = uint64_t(1) << 28;

// Draws the layout, tile by tile in the layer's tile grid: each tile's pixels depend only on the inks
// (glyphs and bars) that touch it and on the bounds, whatever else the text holds. Text with nothing to
// draw gives empty bounds and a surface without tiles; text covering more than kMaxTextRasterPixels, or
// whose buffers cannot be had, is an error (the user's message), so that no caller stores a blank layer
// as if it were the text.
base::expected<RenderedText, std::string> render_text_pixels(const TextLayout& layout, const geom::Affine& transform,
                                                            raster::PixelFormat format, bool anti_alias,
                                                            const std::optional<geom::WarpParams>& warp);
// The same pixels drawn over `previous`, the layer's stored drawing: when the context remembers it as one
// of its own drawings made the same way (transform, format, anti-aliasing, colours, scale; no warp),
// only the tiles where an ink was added, removed or moved, or where the bounds moved, are drawn again,
// and every other tile stays shared with `previous`. Otherwise the text is drawn whole. The context
// remembers the result either way. The caller holds `global_fonts` (or owns the context).
base::expected<RenderedText, std::string> redraw_text_pixels(LayoutContext& context, const TextLayout& layout,
                                                             const geom::Affine& transform,
                                                             raster::PixelFormat format, bool anti_alias,
                                                             const std::optional<geom::WarpParams>& warp,
                                                             const raster::Surface* previous);

struct RenderedTextLayer {
  std::shared_ptr<const TextLayout> layout;  // shared with the context's remembered layouts
  RenderedText raster;
};

// Lays a text layer out (shared_layout_text: a text laid out the same way before is not laid out
// again) and draws it through its transform, anti-aliasing and warp, over the layer's stored pixels
// (redraw_text_pixels). The caller holds `global_fonts` (or owns both) for the whole call.
base::expected<RenderedTextLayer, std::string> layout_and_render_text(LayoutContext& context, FontCollection& fonts,
                                                                     const doc::TextContent& content,
                                                                     float resolution, raster::PixelFormat format);

}  // namespace qv::text
