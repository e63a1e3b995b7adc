// Shape rendering: a shape's path filled with its paint and optionally stroked, painted into a new
// sparse Surface of any pixel format. Paints are evaluated at pixel centres, coverage comes from the
// exact rasteriser, and rendering runs in bands of 256 rows on the task pool; only tiles that receive
// visible pixels are stored.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "raster/surface.hpp"
#include "vector/coverage.hpp"
#include "vector/shape_content.hpp"

namespace qv::vector {

using Rgba = std::array<float, 4>;  // straight (not premultiplied) alpha

// A paint prepared for evaluation at any point.
struct PaintSampler {
  struct NoPaint {};
  struct SolidPaint {
    Rgba rgba{};
  };
  struct Stop {
    float position = 0;
    Rgba rgba{};
  };
  struct OpacityStop {
    float position = 0;
    float opacity = 1;
  };
  struct GradientPaint {
    std::vector<Stop> stops;  // in list order
    std::vector<OpacityStop> opacity_stops;  // in list order; none leaves the colour ramp's alpha as it is
    PathBox box;              // the box the gradient spans
    float angle = 0;          // degrees
    float scale = 1;
    bool reverse = false;
    GradientStyle style = GradientStyle::Linear;
  };
  // A pattern already placed on the canvas: straight RGBA at a document position.
  struct PatternPaint {
    std::function<Rgba(double x, double y)> sample;
  };
  std::variant<NoPaint, SolidPaint, GradientPaint, PatternPaint> paint;
};

// Pattern pixels live with the document, which this module does not see: the caller resolves a
// pattern paint laid out in the shape's box into a sampling function (an empty one paints nothing).
using PatternResolver = std::function<std::function<Rgba(double x, double y)>(const Fill::Pattern&, const PathBox& box)>;

// Everything needed to evaluate any pixel of a shape; read-only once prepared, shared by all bands.
struct ShapeRenderer {
  struct FillPart {
    FlattenedPath path;
    PaintSampler paint;
  };
  struct StrokePart {
    FlattenedPath outline;
    PaintSampler paint;
    float opacity = 1;
  };
  struct StrokeClip {
    FlattenedPath path;
    bool inside = true;
  };
  std::optional<FillPart> fill;
  std::optional<StrokePart> stroke;
  std::optional<StrokeClip> stroke_clip;  // Inside/Outside alignment clips a double-width stroke
  bool has_bounds = false;
  Rect bounds;  // nothing is painted outside it
};

// One tile-column piece of a rendered band: its rect and its samples (interleaved, row-major).
struct TilePiece {
  Rect rect;
  std::vector<float> samples;
};

using BandFunction = std::function<std::vector<TilePiece>(const Rect& band)>;

// The shape's pixels inside `rect` in a new surface of `format` whose default pixel is all zero.
// Pattern paints are sampled through `patterns`; without one they paint nothing. An area whose tiles
// would exceed base::kMaxBufferBytes throws std::bad_alloc before anything is rendered.
raster::Surface rasterize_path_to_surface(const ShapeContent& shape, raster::PixelFormat format,
                                          const Rect& rect, const PatternResolver* patterns = nullptr);

// What rasterize_path_to_surface holds at its peak for a shape painted over `area` (its bounds inside the
// requested rectangle) in `format`: a tile for each tile the area touches and the bands of float pieces
// that wait to be written. None past 64 bits.
std::optional<uint64_t> shape_render_bytes(raster::PixelFormat format, const Rect& area);

ShapeRenderer prepare_shape_renderer(const ShapeContent& shape, double tolerance,
                                     const PatternResolver* patterns = nullptr);

// RGBA of every pixel of `rect`, row-major, four floats per pixel.
std::vector<float> render_shape_rgba(const ShapeRenderer& renderer, const Rect& rect);

// `box` is the gradient and pattern box (the shape's path bounds). Solid colours and gradient stops are
// turned into display RGB here, on the calling thread.
PaintSampler make_paint_sampler(const Fill& fill, const PathBox& box, const PatternResolver* patterns = nullptr);
Rgba sample_paint(const PaintSampler& sampler, double x, double y);

// The band's pixels in `format` (colour channels, then alpha when the format has it), cut at the
// 256-pixel tile columns; pieces with nothing visible are dropped.
std::vector<TilePiece> shape_band_to_tiles(const Rect& band, const ShapeRenderer& renderer, size_t channels,
                                           raster::PixelFormat format);

// Cuts `area` into bands at the 256-row tile boundaries, renders batches of up to twice the worker
// count in parallel (fewer for wide areas: a batch's waiting pieces stay under 96 MiB) and writes
// their pieces on the calling thread, band by band, left to right. Each
// band task runs with the calling thread's display transform installed, so CMYK conversions on pool
// threads match the caller's.
void render_bands_into_surface(raster::Surface& surface, const Rect& area, const BandFunction& band);

}  // namespace qv::vector
