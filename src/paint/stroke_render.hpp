// Stroke rendering: the dabs of one stroke accumulate into sparse 64 x 64 stroke tiles of alpha, and the
// stroke is composited into a target surface from an unchanged source copy through the brush opacity,
// the selection, the blend mode, erasing and the transparency lock. Because every composite starts
// again from the source, any part of a stroke can be composited again; live strokes rely on that to
// show and take back the preview of a stroke's end.
//
// Shared rules: a renderer belongs to one thread at a time; the source must not change while the
// renderer composites from it; the pixels a call writes do not depend on the number of threads.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "geom/geom.hpp"
#include "paint/dab_mask.hpp"
#include "paint/stroke_engine.hpp"
#include "raster/surface.hpp"

namespace qv::paint {

inline constexpr int32_t kStrokeTileShift = 6;
inline constexpr int32_t kStrokeTileSize = 1 << kStrokeTileShift;
inline constexpr size_t kStrokeTilePixels = size_t{kStrokeTileSize} * kStrokeTileSize;

using StrokeTileKey = raster::TileKey;  // ordered by tx, then ty

struct StrokeTile {
  std::vector<float> alpha = std::vector<float>(kStrokeTilePixels, 0.0f);
  // Empty, or color_channels values a pixel: the dab colours laid down, premultiplied by the alpha.
  std::vector<float> color;
};

struct StrokeLayer {
  std::map<StrokeTileKey, StrokeTile> tiles;
  std::set<StrokeTileKey> dirty;  // tiles changed since the last composite
  geom::Rect bounds;              // union of the rectangles of every dab accumulated
  uint32_t color_channels = 0;    // of the target's mode when dab colours are kept, else 0
};

struct StrokeRenderer {
  StrokeEngine engine;
  std::vector<float> coverage;
  std::vector<Dab> pending_dabs;
  std::vector<Dab> pending_dual_dabs;
  PreparedBrush brush;
  StrokeLayer main;
  std::optional<StrokeLayer> dual;  // the dual brush's alpha, present when it was on at the start
  bool dab_colors = false;          // colour dynamics on a target with a format, not erasing
  // Dabs are rasterised only inside it (a document's canvas), so no stroke costs more than its
  // canvas whatever its coordinates and brush size; absent: everywhere.
  std::optional<geom::Rect> clip;
  std::optional<raster::PixelFormat> target_format;
};

StrokeRenderer new_stroke_renderer(const BrushSettings& settings, std::optional<raster::PixelFormat> format,
                                   double zoom);
// Accumulates every pending dab in order, the dual brush's into its own layer, and empties the lists.
void render_pending_dabs(StrokeRenderer& renderer);
// Walks `points` into dabs and accumulates them, a few points at a time: one segment may hold tens of
// thousands of dabs, and a stroke of many long segments would otherwise hold them all at once.
void feed_and_render(StrokeRenderer& renderer, std::span<const StrokePoint> points);
// Moves the alpha of every covered pixel towards `opacity` by its coverage (wet edges: keeps the larger
// of the old alpha and coverage x opacity); never lowers alpha. With `color` (the dab's colour channels
// in the target's mode) the pixel's colour moves towards it by the share of alpha the dab added.
void accumulate_dab(StrokeLayer& layer, const geom::Rect& rect, std::span<const float> coverage,
                    float opacity, bool wet_edges, std::span<const float> color = {});
// Blends the stroke into `target` from `source` over the dirty tiles (all tiles with `all_tiles`) and
// empties the dirty set. Returns the main layer's bounds with `all_tiles`, otherwise the union of the
// regions written.
geom::Rect composite_stroke(StrokeRenderer& renderer, const raster::Surface& source, raster::Surface& target,
                            const raster::Surface* selection, bool preserve_transparency, bool all_tiles);
// One whole stroke into `target`, rasterised inside `clip` when given; the rectangle that may have
// changed, (0, 0, 0, 0) without points.
geom::Rect render_stroke_to_surface(raster::Surface& target, const BrushSettings& settings,
                                    std::span<const StrokePoint> points, const raster::Surface* selection,
                                    bool preserve_transparency, double zoom,
                                    std::optional<geom::Rect> clip = std::nullopt);

// A stroke's coverage over its bounds, row by row: the alpha with the dual brush and the stroke's texture
// applied; the brush opacity, colour, mode, erasing and any selection play no part.
struct StrokeMask {
  geom::Rect rect;
  std::vector<float> values;
};
StrokeMask stroke_mask(const StrokeRenderer& renderer);
// The mask of a whole stroke (no target format, zoom 1), rasterised inside `clip` when given.
StrokeMask render_stroke_mask(const BrushSettings& settings, std::span<const StrokePoint> points,
                              std::optional<geom::Rect> clip = std::nullopt);

// Live strokes. Marks every existing main tile that meets `rect` dirty, so the next composite paints it
// again over pixels restored from the source.
void mark_dirty_rect(StrokeRenderer& renderer, const geom::Rect& rect);
// Copies of the layer's tiles under `keys`, an empty dirty set and the same bounds.
StrokeLayer copy_stroke_tiles(const StrokeLayer& layer, const std::set<StrokeTileKey>& keys);
// The stroke as it would look if it ended now, as a temporary renderer whose tiles are all dirty; absent
// when ending would add no dab. The renderer is not changed.
std::optional<StrokeRenderer> preview_stroke_tail(const StrokeRenderer& renderer);
// One refresh of a live stroke's display: composite_stroke over the dirty tiles, then, when ending now
// would add dabs, the preview of that end composited over them; `provisional` is what the preview wrote
// (empty without one), to be taken back before the next refresh. A dirty tile the preview paints again
// whole is left out of the first pass, since the preview's pixels replace it there: the pixels are those
// of the two passes in turn.
struct LiveComposite {
  geom::Rect painted, provisional;
};
LiveComposite composite_live_stroke(StrokeRenderer& renderer, const raster::Surface& source,
                                    raster::Surface& target, const raster::Surface* selection,
                                    bool preserve_transparency);

}  // namespace qv::paint
