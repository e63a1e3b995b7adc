// Tiled parallel compositing.
#include "compose/tiles.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/numeric.hpp"
#include "cms/profile.hpp"
#include "compose/bounds.hpp"
#include "compose/effects.hpp"
#include "compose/hsl.hpp"
#include "compose/layer_list.hpp"
#include "compose/pixel.hpp"

namespace qv::compose {

namespace {

// Runs `fn` with the environment's colour state on this thread and puts the thread's own back
// afterwards, also on unwind. Nested parallel work inside stays isolated, so a worker waiting inside a
// tile never picks up another tile of the outer loop while its state is installed.
template <class Fn>
auto with_tile_state(const TileEnvironment& env, Fn&& fn) {
  return tbb::this_task_arena::isolate([&] {
    std::optional<color::ForceColorFormulas> force;
    if (env.forced_formulas && !color::color_formulas_forced()) force.emplace();
    if (!env.transform && !color::current_display_transform()) return fn();
    color::DisplayTransformScope scope(env.transform);
    return fn();
  });
}

std::vector<geom::Rect> band_tiles(const geom::Rect& rect, int32_t y0, int32_t y1, int32_t T) {
  std::vector<geom::Rect> tiles;
  for (int32_t x = rect.x0; x < rect.x1;) {
    const int32_t x1 = std::min(base::saturating_add_i32(x, T), rect.x1);
    tiles.push_back({x, y0, x1, y1});
    if (x1 == x) break;
    x = x1;
  }
  return tiles;
}

void copy_tile(float* band, int64_t width, int32_t rect_x0, int32_t band_y0, const RgbaBuffer& tile) {
  const int64_t tw = tile.width();
  for (int64_t r = 0; r < tile.height(); ++r) {
    const int64_t to = (tile.rect.y0 + r - band_y0) * width + (tile.rect.x0 - rect_x0);
    std::memcpy(band + 4 * to, tile.px(static_cast<size_t>(r * tw)),
                static_cast<size_t>(tw) * 4 * sizeof(float));
  }
}

// The layers of a document that composites as a plain stack of 8-bit Normal layers (no colour state
// or backdrop of its own matters to them); none for any other document.
std::optional<std::vector<Rgba8Layer>> rgba8_stack_of(const doc::Document& document, bool lab,
                                                      const CompositeContext& ctx) {
  if (lab || document.mode == raster::ColorMode::Multichannel) return std::nullopt;
  const LabDocumentScope lab_scope(false);
  return plain_rgba8_stack(document.layers, ctx);
}

// The stack drawn straight into the output, one surface tile of the rectangle per work item: the
// output is written once, by the pool, with no buffer per tile and no zero-fill before it.
RgbaBuffer composite_rgba8_stack(std::span<const Rgba8Layer> stack, const geom::Rect& rect) {
  RgbaBuffer out(rect, RgbaBuffer::Unfilled{});
  constexpr int32_t S = raster::kTileSize;
  const auto first = raster::tile_key_of(rect.x0, rect.y0);
  const auto last = raster::tile_key_of(rect.x1 - 1, rect.y1 - 1);
  const int64_t columns = int64_t{last.tx} - first.tx + 1;
  const int64_t blocks = columns * (int64_t{last.ty} - first.ty + 1);
  tbb::parallel_for(int64_t{0}, blocks, [&](int64_t b) {
    const int64_t tx = first.tx + b % columns, ty = first.ty + b / columns;
    const geom::Rect block{static_cast<int32_t>(std::max<int64_t>(tx * S, rect.x0)),
                           static_cast<int32_t>(std::max<int64_t>(ty * S, rect.y0)),
                           static_cast<int32_t>(std::min<int64_t>((tx + 1) * S, rect.x1)),
                           static_cast<int32_t>(std::min<int64_t>((ty + 1) * S, rect.y1))};
    composite_rgba8_block(stack, block, out.pixels.data(), rect.x0, rect.y0, rect.width());
  });
  return out;
}

}  // namespace

color::DisplayTransformRef document_display_transform(const doc::Document& document) {
  if (document.mode != raster::ColorMode::Cmyk || !document.icc_profile) return nullptr;
  return color::get_display_transform(document.icc_profile->icc_bytes);
}

RgbaBuffer composite_tile(const doc::Document& document, const geom::Rect& rect, bool lab,
                          const CompositeContext& ctx) {
  RgbaBuffer buf(rect);
  if (document.mode == raster::ColorMode::Multichannel && !buf.pixels.empty()) {
    buf.pixels = multichannel_backdrop(document, rect);
  }
  const LabDocumentScope lab_scope(lab);
  composite_layer_list(document.layers, buf, ctx);
  return buf;
}

RgbaBuffer composite_tile_scoped(const TileEnvironment& env, const geom::Rect& rect) {
  return with_tile_state(env, [&] { return composite_tile(env.document, rect, env.lab, env.context); });
}

void collect_effect_layers(std::span<const doc::Layer> layers, const geom::Rect& rect, int depth,
                           std::vector<const doc::Layer*>& out) {
  bool base_visible = true;
  for (const doc::Layer& l : layers) {
    const bool visible = l.visible;
    if (!l.clipped) base_visible = visible;
    if (!(visible && base_visible)) continue;
    if (effects_active(l) && !layer_can_be_skipped(l, rect)) out.push_back(&l);
    if (const auto* g = l.group(); g && depth < 64) collect_effect_layers(g->children, rect, depth + 1, out);
    base_visible = true;
  }
}

void prerender_layer_effects(const TileEnvironment& env, const doc::Layer& layer) {
  with_tile_state(env, [&] {
    const LabDocumentScope lab_scope(env.lab);
    (void)layer_fx_maps(layer, env.context);
  });
}

RgbaBuffer composite_tiled(const doc::Document& document, const geom::Rect& rect, int32_t tile_edge,
                           color::DisplayTransformRef transform, bool lab, const CompositeContext& ctx) {
  const int32_t T = std::max(tile_edge, 1);
  const TileEnvironment env{document, std::move(transform), lab, ctx, color::color_formulas_forced()};

  std::vector<const doc::Layer*> fx_layers;
  collect_effect_layers(document.layers, rect, 0, fx_layers);
  if (fx_layers.size() == 1) {
    prerender_layer_effects(env, *fx_layers[0]);
  } else if (fx_layers.size() > 1) {
    tbb::parallel_for(size_t{0}, fx_layers.size(),
                      [&](size_t i) { prerender_layer_effects(env, *fx_layers[i]); });
  }

  if (auto stack = rgba8_stack_of(document, lab, ctx)) return composite_rgba8_stack(*stack, rect);

  // Every pixel is written by exactly one tile's copy below: no fill first.
  RgbaBuffer out(rect, RgbaBuffer::Unfilled{});
  const int64_t width = rect.width();
  const int64_t height = rect.height();
  const int64_t bands = (height + T - 1) / T;
  const int threads = tbb::this_task_arena::max_concurrency();
  auto band_y = [&](int64_t k) {
    const int32_t y0 = static_cast<int32_t>(rect.y0 + k * T);
    return std::pair{y0, static_cast<int32_t>(std::min<int64_t>(int64_t{y0} + T, rect.y1))};
  };

  // Tiles never overlap, so each work item copies its own tile into the output: the copies run in
  // parallel and the result is the same whichever path or order produced it.
  auto run_tile = [&](const geom::Rect& tr, int64_t k, int32_t band_y0) {
    const RgbaBuffer tile = composite_tile_scoped(env, tr);
    copy_tile(out.px(static_cast<size_t>(k * T * width)), width, rect.x0, band_y0, tile);
  };
  if (bands < 2 * int64_t{threads}) {
    // Few bands (short, wide regions): the columns of the bands are spread over the pool. Every tile
    // of every band is one work item of a single loop, so no band waits at a barrier for the slowest
    // tile of the band before it; each tile still lands in its own band.
    struct BandTile {
      geom::Rect rect;
      int64_t band;
    };
    std::vector<BandTile> tiles;
    for (int64_t k = 0; k < bands; ++k) {
      const auto [y0, y1] = band_y(k);
      for (const geom::Rect& tr : band_tiles(rect, y0, y1, T)) tiles.push_back({tr, k});
    }
    tbb::parallel_for(size_t{0}, tiles.size(),
                      [&](size_t i) { run_tile(tiles[i].rect, tiles[i].band, tiles[i].rect.y0); });
  } else {
    tbb::parallel_for(int64_t{0}, bands, [&](int64_t k) {
      const auto [y0, y1] = band_y(k);
      for (const geom::Rect& tr : band_tiles(rect, y0, y1, T)) run_tile(tr, k, y0);
    });
  }
  return out;
}

void accumulate_box_rows(std::span<float> acc, const BoxMapping& m, std::span<const float> strip,
                         uint32_t strip_width, uint32_t sy0, uint32_t sy1, uint32_t first_out_row,
                         uint32_t last_out_row) {
  if (last_out_row < first_out_row) return;
  const uint64_t H = m.doc_height, h = m.out_height;
  const size_t cols = std::min<size_t>(m.column_map.size(), strip_width);
  tbb::parallel_for(first_out_row, last_out_row + 1, [&](uint32_t v) {
    const uint64_t a = H * v / h;
    const uint64_t b = std::min(std::max(H * (uint64_t{v} + 1) / h, a + 1), H);
    const uint64_t from = std::max<uint64_t>(a, sy0);
    const uint64_t to = std::min<uint64_t>(b, sy1);
    float* row = acc.data() + size_t{v - m.out_y0} * m.out_width * 4;
    for (uint64_t i = from; i < to; ++i) {
      const float* src = strip.data() + (i - sy0) * strip_width * 4;
      for (size_t j = 0; j < cols; ++j) {
        const float* p = src + 4 * j;
        float* d = row + size_t{m.column_map[j] - m.out_x0} * 4;
        d[0] += p[0] * p[3];
        d[1] += p[1] * p[3];
        d[2] += p[2] * p[3];
        d[3] += p[3];
      }
    }
  });
}

}  // namespace qv::compose
