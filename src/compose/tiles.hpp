// Tiled parallel compositing: a rectangle cut into square tiles that composite independently on the
// task pool, each with the per-thread colour state of its document installed for it, layer effects
// pre-rendered before the tiles, and the row kernel that shrinks strips of a composite.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "color/display_transform.hpp"
#include "compose/records.hpp"
#include "doc/document.hpp"

namespace qv::compose {

// What every tile of one composite shares, read-only.
struct TileEnvironment {
  const doc::Document& document;
  color::DisplayTransformRef transform;  // CMYK documents only
  bool lab = false;
  const CompositeContext& context;
  bool forced_formulas = false;  // the caller's ForceColorFormulas, carried into pool tasks
};

// The display transform a document composites with: its own profile's pair for CMYK, none otherwise.
color::DisplayTransformRef document_display_transform(const doc::Document& document);

// One rectangle on the calling thread: the start buffer (Multichannel ink base or transparent), the
// Lab flag for the duration, then the top-level layer list. The thread's previous flag is restored.
RgbaBuffer composite_tile(const doc::Document& document, const geom::Rect& rect, bool lab, const CompositeContext& ctx);

// composite_tile with the environment's display transform installed for the duration.
RgbaBuffer composite_tile_scoped(const TileEnvironment& env, const geom::Rect& rect);

// A non-empty rectangle wider or taller than `tile_edge`, composited tile by tile on the pool.
RgbaBuffer composite_tiled(const doc::Document& document, const geom::Rect& rect, int32_t tile_edge,
                           color::DisplayTransformRef transform, bool lab, const CompositeContext& ctx);

// Appends the visible layers (and visible base) whose active effects may reach `rect`, groups before
// their children, down to 64 levels.
void collect_effect_layers(std::span<const doc::Layer> layers, const geom::Rect& rect, int depth,
                           std::vector<const doc::Layer*>& out);

void prerender_layer_effects(const TileEnvironment& env, const doc::Layer& layer);

// Box-downscale accumulation of one strip: source rows [strip_y0, strip_y1) over `strip_width` columns
// (four f32 per pixel) are added premultiplied into the accumulator rows of the output rows they map to.
struct BoxMapping {
  uint64_t doc_height = 0;                 // H
  uint64_t out_height = 0;                 // h'
  std::span<const uint32_t> column_map;    // output column of each strip column
  uint32_t out_x0 = 0;                     // first column of the output rectangle
  uint32_t out_y0 = 0;                     // first row of the output rectangle
  uint32_t out_width = 0;
};
void accumulate_box_rows(std::span<float> accumulator, const BoxMapping& mapping, std::span<const float> strip,
                         uint32_t strip_width, uint32_t strip_y0, uint32_t strip_y1, uint32_t first_out_row,
                         uint32_t last_out_row);

}  // namespace qv::compose
