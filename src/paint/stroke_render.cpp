// Accumulating dabs into stroke tiles and compositing the stroke into a surface.
#include "paint/stroke_render.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "base/fault.hpp"
#include "color/blend.hpp"
#include "color/display_convert.hpp"
#include "paint/accumulate_row.hpp"
#include "paint/stroke_blend.hpp"

namespace qv::paint {
namespace {

using geom::Rect;

// Dab masks are computed in parallel this many at a time and then accumulated in order, so the result
// is that of one dab after the other.
constexpr size_t kMaskBatch = 32;
constexpr uint64_t kMaskBatchArea = uint64_t{1} << 22;
// Below this many mask pixels a batch of dabs is cheaper on one thread than handed to the pool.
constexpr uint64_t kParallelMaskArea = uint64_t{1} << 18;
// Fewer tiles than this are composited on the calling thread: waking the pool for the handful a live
// stroke's batch touches costs more than it saves, most of all on a busy machine.
constexpr size_t kParallelTiles = 32;

int32_t tile_floor(int32_t v) {
  return v >> kStrokeTileShift;  // arithmetic shift: negative coordinates map downward
}

Rect stroke_tile_area(StrokeTileKey key) {
  const int64_t x0 = int64_t{key.tx} * kStrokeTileSize, y0 = int64_t{key.ty} * kStrokeTileSize;
  return {static_cast<int32_t>(x0), static_cast<int32_t>(y0),
          static_cast<int32_t>(std::min<int64_t>(x0 + kStrokeTileSize, INT32_MAX)),
          static_cast<int32_t>(std::min<int64_t>(y0 + kStrokeTileSize, INT32_MAX))};
}

// The dissolve number of a pixel: fixed by the pixel and the brush seed, so compositing the same stroke
// again dissolves the same pixels. (SplitMix64's last xor-shift leaves the top 24 bits alone.)
float dissolve_number(int32_t x, int32_t y, uint64_t seed) {
  const uint64_t key = ((static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32) | static_cast<uint32_t>(y)) ^
                       (seed * 0xa24baed4963ee407ull);
  return static_cast<float>(splitmix64(key) >> 40) * (1.0f / 16777216.0f);
}

// What every pixel of one composite reads, prepared once per call.
// What turns a pixel's stroke alpha into its coverage: the dual brush and the texture laid over the
// whole stroke.
struct CoverageSetup {
  bool dual = false;  // the stroke has a dual-brush layer, combined by dual_mode
  std::string_view dual_mode;
  const FloatTile* texture = nullptr;  // the pattern laid over the whole stroke (not per tip)
  std::string_view texture_mode;
  float texture_scale = 1, texture_depth = 1;

  explicit CoverageSetup(const StrokeRenderer& r) {
    const BrushSettings& s = r.brush.settings;
    dual = r.dual.has_value();
    dual_mode = s.dual_brush.mode;
    if (r.brush.texture && !s.texture.each_tip) {
      texture = r.brush.texture.get();
      texture_mode = s.texture.mode;
      texture_scale = s.texture.scale;
      texture_depth = std::clamp(s.texture.depth, 0.0f, 1.0f);
    }
  }

  // The coverage of pixel (x, y) whose stroke alpha `a` is above 0; `dual` is the dual layer's tile of
  // the pixel, null where the dual brush left none (alpha 0 there).
  float at(float a, const StrokeTile* dual_tile, size_t index, int32_t x, int32_t y) const {
    float c = a;
    if (dual) c = texture_blend(dual_mode, a, dual_tile ? dual_tile->alpha[index] : 0.0f, 1);
    if (texture)
      c = texture_blend(texture_mode, c, sample_texture(texture_scale, *texture, x, y), texture_depth);
    return c;
  }
};

struct CompositeSetup {
  explicit CompositeSetup(const StrokeRenderer& r) : coverage(r) {}
  CoverageSetup coverage;
  raster::PixelFormat format;
  size_t n = 0;    // colour channels
  size_t spp = 0;  // samples per pixel
  bool has_alpha = false;
  color::PixelSamples paint;  // the brush colour as the target's samples, alpha the colour's
  color::Rgba paint_rgba{};   // the same shown as display RGBA (blend modes)
  float opacity = 1;
  color::BlendMode mode = color::BlendMode::Normal;
  bool erase = false, lock = false;
  uint64_t seed = 0;
};

bool plain_mode(color::BlendMode m) {
  return m == color::BlendMode::Normal || m == color::BlendMode::Dissolve;
}

// Blends one stroke tile's pixels over `px` (the source pixels of `r`, changed in place).
void composite_region(const CompositeSetup& cs, const StrokeTile& tile, const StrokeTile* dual,
                      StrokeTileKey key, const Rect& r, const float* sel, float* px) {
  const int32_t tx0 = key.tx * kStrokeTileSize, ty0 = key.ty * kStrokeTileSize;
  const int64_t w = r.width();
  const size_t n = cs.n, spp = cs.spp;
  for (int32_t y = r.y0; y < r.y1; ++y) {
    const float* arow = tile.alpha.data() + static_cast<size_t>(y - ty0) * kStrokeTileSize;
    for (int32_t x = r.x0; x < r.x1; ++x) {
      const float a = arow[x - tx0];
      if (!(a > 0)) continue;
      const size_t idx = static_cast<size_t>((y - r.y0) * w + (x - r.x0));
      const float coverage =
          cs.coverage.at(a, dual, static_cast<size_t>(y - ty0) * kStrokeTileSize + (x - tx0), x, y);
      const float s = sel ? sel[idx] : 1.0f;
      const float e = std::min(1.0f, coverage * cs.opacity * s);
      if (!(e > 0)) continue;
      float f = e;
      if (cs.mode == color::BlendMode::Dissolve) {
        if (!(dissolve_number(x, y, cs.seed) < e)) continue;
        f = 1;
      }
      float* p = px + idx * spp;
      if (cs.erase) {
        if (cs.lock || !cs.has_alpha) continue;
        p[n] = p[n] * (1 - f);
        continue;
      }
      if (cs.lock && cs.has_alpha && !(p[n] > 0)) continue;
      const float* paint = cs.paint.values.data();
      color::Rgba paint_rgba = cs.paint_rgba;
      std::array<float, 5> dab_paint;
      if (!tile.color.empty()) {
        // The colours the dabs laid down, over the stroke alpha before the dual brush and the texture.
        const float* c = tile.color.data() + static_cast<size_t>((y - ty0) * kStrokeTileSize + (x - tx0)) * n;
        for (size_t i = 0; i < n; ++i) dab_paint[i] = c[i] / a;
        dab_paint[n] = cs.paint[n];
        paint = dab_paint.data();
        if (!plain_mode(cs.mode)) {
          paint_rgba = color::pixel_to_rgba(cs.format, std::span<const float>(paint, spp));
          if (!cs.has_alpha) paint_rgba[3] = cs.paint_rgba[3];
        }
      }
      if (!plain_mode(cs.mode)) {
        const color::Rgba b = color::pixel_to_rgba(cs.format, std::span<const float>(p, spp));
        const float k = f * paint_rgba[3];
        if (!(k > 0)) continue;
        const float ab = b[3];
        const std::array<float, 3> cb{b[0], b[1], b[2]};
        const std::array<float, 3> csrc{paint_rgba[0], paint_rgba[1], paint_rgba[2]};
        const std::array<float, 3> mixed = color::blend_rgb(cs.mode, cb, csrc);
        const float ao = k + (1 - k) * ab;
        color::Rgba out{0, 0, 0, 0};
        if (ao > 0) {
          for (size_t c = 0; c < 3; ++c)
            out[c] = (k * ab * mixed[c] + (1 - ab) * k * csrc[c] + (1 - k) * ab * cb[c]) / ao;
          out[3] = ao;
        }
        if (cs.lock) out[3] = ab;
        const color::PixelSamples back = color::rgba_to_pixel(cs.format, out);
        std::copy_n(back.values.data(), spp, p);
        continue;
      }
      if (cs.has_alpha) {
        const float k = f * paint[n];
        const float j = p[n];
        const float m = j * (1 - k) + k;
        if (m > 0)
          for (size_t c = 0; c < n; ++c) p[c] = (p[c] * j * (1 - k) + paint[c] * k) / m;
        if (!cs.lock) p[n] = m;
      } else {
        for (size_t c = 0; c < n; ++c) p[c] = p[c] + f * (paint[c] - p[c]);
      }
    }
  }
}

}  // namespace

StrokeRenderer new_stroke_renderer(const BrushSettings& settings, std::optional<raster::PixelFormat> format,
                                   double zoom) {
  StrokeRenderer r;
  r.brush = prepare_brush_tip(settings);
  r.engine = new_stroke_engine(settings, zoom);
  r.target_format = format;
  r.dab_colors = settings.color_dynamics.enabled && format && !settings.erase;
  if (settings.dual_brush.enabled) r.dual.emplace();
  if (r.dab_colors) r.main.color_channels = raster::channel_count(format->mode);
  return r;
}

namespace {

// Accumulates the dab's coverage over `sq` (a part of its rectangle `r` inside the tile `key`).
void apply_square(StrokeTile& tile, StrokeTileKey key, const Rect& sq, const Rect& r, const float* coverage,
                  float opacity, bool wet_edges, const float* color, size_t n, uint32_t channels) {
  const int64_t w = r.width();
  const int32_t tx0 = key.tx * kStrokeTileSize, ty0 = key.ty * kStrokeTileSize;
  for (int32_t y = sq.y0; y < sq.y1; ++y) {
    const float* crow = coverage + static_cast<size_t>((y - r.y0) * w);
    const size_t row_at = static_cast<size_t>(y - ty0) * kStrokeTileSize;
    float* arow = tile.alpha.data() + row_at;
    if (n == 0) {
      accumulate_row(arow + (sq.x0 - tx0), crow + (sq.x0 - r.x0), static_cast<size_t>(sq.width()), opacity,
                     wet_edges);
      continue;
    }
    for (int32_t x = sq.x0; x < sq.x1; ++x) {
      const float v = crow[x - r.x0];
      if (!(v > 0)) continue;
      float& alpha = arow[x - tx0];
      const float old = alpha;
      const float next = accumulated_alpha(old, v, opacity, wet_edges);
      if (!(next > old)) continue;
      const float k = old < 1 ? (next - old) / (1 - old) : 0.0f;
      float* c = tile.color.data() + (row_at + static_cast<size_t>(x - tx0)) * channels;
      for (size_t i = 0; i < n; ++i) c[i] = c[i] * (1 - k) + color[i] * k;
      alpha = next;
    }
  }
}

bool square_has_coverage(const Rect& sq, const Rect& r, const float* coverage) {
  const int64_t w = r.width();
  for (int32_t y = sq.y0; y < sq.y1; ++y) {
    const float* crow = coverage + static_cast<size_t>((y - r.y0) * w);
    for (int32_t x = sq.x0; x < sq.x1; ++x)
      if (crow[x - r.x0] > 0) return true;
  }
  return false;
}

// The tile of `key`, made (zero alpha, and zero colours when colours are kept) if missing, and marked
// dirty. Tiles are made only where coverage is above 0, so the margins of soft dabs cost none.
StrokeTile& touch_tile(StrokeLayer& layer, StrokeTileKey key, bool with_color) {
  StrokeTile& tile = layer.tiles[key];
  layer.dirty.insert(key);
  if (with_color && tile.color.empty()) tile.color.assign(kStrokeTilePixels * layer.color_channels, 0.0f);
  return tile;
}

template <typename Squares>
void each_square(const Rect& r, const Squares& fn) {
  for (int32_t ty = tile_floor(r.y0); ty <= tile_floor(r.y1 - 1); ++ty)
    for (int32_t tx = tile_floor(r.x0); tx <= tile_floor(r.x1 - 1); ++tx) {
      const StrokeTileKey key{tx, ty};
      fn(key, geom::rect_intersect(stroke_tile_area(key), r));
    }
}

}  // namespace

void accumulate_dab(StrokeLayer& layer, const Rect& r, std::span<const float> coverage, float opacity,
                    bool wet_edges, std::span<const float> color) {
  const size_t n = layer.color_channels > 0 ? std::min<size_t>(color.size(), layer.color_channels) : 0;
  if (r.empty()) return;
  layer.bounds = geom::rect_union(layer.bounds, r);
  each_square(r, [&](StrokeTileKey key, const Rect& sq) {
    if (!square_has_coverage(sq, r, coverage.data())) return;
    StrokeTile& tile = touch_tile(layer, key, n > 0);
    apply_square(tile, key, sq, r, coverage.data(), opacity, wet_edges, color.data(), n,
                 layer.color_channels);
  });
}

namespace {

// Rasterises `dabs` with `tip` and accumulates them into `layer` in order, each with its opacity and
// `colour_of` it (empty: none). Small batches go one dab after the other. Large ones make their masks
// in parallel, then the tiles they reach in order on this thread, then accumulate tile by tile in
// parallel, each tile taking its dabs in order, so the result is that of one dab after the other.
template <typename Colour>
void accumulate_dabs(const PreparedBrush& brush, std::span<const Dab> dabs, DabTip tip,
                     const std::optional<Rect>& clip, StrokeLayer& layer, bool wet,
                     std::vector<float>& scratch, const Colour& colour_of) {
  const bool sampled = tip == DabTip::Main ? brush.main_tip != nullptr : brush.dual_tip != nullptr;
  auto rect_of = [&](const Dab& dab) {
    const Rect rect = dab_rect(dab, sampled);
    return clip ? geom::rect_intersect(rect, *clip) : rect;
  };
  std::vector<Rect> rects;
  std::vector<std::vector<float>> masks;
  std::vector<std::vector<StrokeTileKey>> reached;
  std::vector<std::array<float, 5>> colours;
  std::map<StrokeTileKey, std::pair<StrokeTile*, std::vector<size_t>>> work;
  for (size_t start = 0, count = 0; start < dabs.size(); start += count) {
    // A batch ends after kMaskBatch dabs or once its masks hold kMaskBatchArea pixels, so a run of
    // large dabs never holds more than one large mask at a time.
    uint64_t area = 0;
    count = 0;
    while (start + count < dabs.size() && count < kMaskBatch && area < kMaskBatchArea)
      area += rect_of(dabs[start + count++]).area();
    if (area < kParallelMaskArea) {
      for (size_t i = 0; i < count; ++i) {
        const Dab& dab = dabs[start + i];
        const Rect rect = rect_of(dab);
        if (rect.empty()) continue;
        render_dab_mask(brush, dab, rect, scratch, tip);
        accumulate_dab(layer, rect, scratch, dab.opacity, wet, colour_of(dab));
      }
      continue;
    }
    rects.resize(count);
    masks.resize(count);
    reached.resize(count);
    colours.resize(count);
    for (size_t i = 0; i < count; ++i) rects[i] = rect_of(dabs[start + i]);
    tbb::parallel_for(size_t{0}, count, [&](size_t i) {
      reached[i].clear();
      if (rects[i].empty()) return;
      render_dab_mask(brush, dabs[start + i], rects[i], masks[i], tip);
      each_square(rects[i], [&](StrokeTileKey key, const Rect& sq) {
        if (square_has_coverage(sq, rects[i], masks[i].data())) reached[i].push_back(key);
      });
    });
    // Tiles are made on this thread, in dab order; colours too, since converting them may read the
    // calling thread's display transform.
    work.clear();
    size_t channels = 0;  // the same for every dab of a layer: dab colours are kept for all or none
    for (size_t i = 0; i < count; ++i) {
      if (rects[i].empty()) continue;
      layer.bounds = geom::rect_union(layer.bounds, rects[i]);
      const std::span<const float> c = colour_of(dabs[start + i]);
      channels = layer.color_channels > 0 ? std::min<size_t>(c.size(), layer.color_channels) : 0;
      std::copy_n(c.data(), channels, colours[i].data());
      for (const StrokeTileKey& key : reached[i]) {
        auto& entry = work[key];
        if (!entry.first) entry.first = &touch_tile(layer, key, channels > 0);
        entry.second.push_back(i);
      }
    }
    std::vector<std::pair<StrokeTileKey, std::pair<StrokeTile*, std::vector<size_t>>*>> tiles;
    tiles.reserve(work.size());
    for (auto& [key, entry] : work) tiles.emplace_back(key, &entry);
    tbb::parallel_for(size_t{0}, tiles.size(), [&](size_t t) {
      const StrokeTileKey key = tiles[t].first;
      StrokeTile& tile = *tiles[t].second->first;
      for (size_t i : tiles[t].second->second) {
        const Rect sq = geom::rect_intersect(stroke_tile_area(key), rects[i]);
        apply_square(tile, key, sq, rects[i], masks[i].data(), dabs[start + i].opacity, wet,
                     colours[i].data(), channels, layer.color_channels);
      }
    });
  }
}

}  // namespace

void render_pending_dabs(StrokeRenderer& r) {
  // A dab's colour as the target's colour channels, when the stroke keeps dab colours.
  color::PixelSamples converted;
  accumulate_dabs(r.brush, r.pending_dabs, DabTip::Main, r.clip, r.main, r.brush.settings.wet_edges,
                  r.coverage, [&](const Dab& dab) -> std::span<const float> {
                    if (!r.dab_colors) return {};
                    converted = color::rgba_to_pixel(*r.target_format, dab.color);
                    return {converted.values.data(), r.main.color_channels};
                  });
  r.pending_dabs.clear();
  // Dual dabs paint full opacity without wet edges into their own layer; without one they are dropped.
  if (r.dual) {
    for (Dab& dab : r.pending_dual_dabs) dab.opacity = 1;
    accumulate_dabs(r.brush, r.pending_dual_dabs, DabTip::Dual, r.clip, *r.dual, false, r.coverage,
                    [](const Dab&) { return std::span<const float>(); });
  }
  r.pending_dual_dabs.clear();
}

void feed_and_render(StrokeRenderer& r, std::span<const StrokePoint> points) {
  // A few megabytes of dabs; short strokes still go in one batch.
  constexpr size_t kPendingDabs = size_t{1} << 15;
  for (size_t i = 0; i < points.size(); ++i) {
    feed_stroke_points(r.engine, points.subspan(i, 1), r.pending_dabs, &r.pending_dual_dabs);
    if (r.pending_dabs.size() >= kPendingDabs || r.pending_dual_dabs.size() >= kPendingDabs)
      render_pending_dabs(r);
  }
  render_pending_dabs(r);
}

Rect composite_stroke(StrokeRenderer& r, const raster::Surface& source, raster::Surface& target,
                      const raster::Surface* selection, bool preserve_transparency, bool all_tiles) {
  std::vector<StrokeTileKey> keys;
  if (all_tiles) {
    keys.reserve(r.main.tiles.size());
    for (const auto& [key, tile] : r.main.tiles) keys.push_back(key);
  } else {
    keys.assign(r.main.dirty.begin(), r.main.dirty.end());
  }
  r.main.dirty.clear();
  if (r.dual) r.dual->dirty.clear();

  CompositeSetup cs(r);
  const BrushSettings& s = r.brush.settings;
  cs.format = target.format;
  cs.n = raster::channel_count(target.format.mode);
  cs.spp = raster::samples_per_pixel(target.format);
  cs.has_alpha = target.format.alpha;
  cs.paint = color::rgba_to_pixel(target.format, s.color);
  if (cs.has_alpha) cs.paint.values[cs.n] = s.color[3];
  cs.paint_rgba = color::pixel_to_rgba(target.format, cs.paint.span());
  if (!cs.has_alpha) cs.paint_rgba[3] = s.color[3];
  cs.opacity = std::clamp(s.opacity, 0.0f, 1.0f);
  if (!(cs.opacity == cs.opacity)) cs.opacity = 0;
  cs.mode = s.mode;
  cs.erase = s.erase;
  cs.lock = preserve_transparency;
  cs.seed = s.seed;
  // CMYK shown as RGB goes through the calling thread's display transform, which pool threads do not
  // carry; such blends stay on this thread.
  const bool serial = !plain_mode(cs.mode) && target.format.mode == raster::ColorMode::Cmyk;

  // A stroke tile lies inside one surface tile, so each job blends rows of stored bytes straight from
  // the source tile into the target's: one row of floats at a time instead of region buffers.
  const size_t in_spp = raster::samples_per_pixel(source.format);
  if (in_spp != cs.spp) throw base::InternalFault("region data length mismatch");
  const size_t in_bpp = raster::bytes_per_pixel(source.format),
               out_bpp = raster::bytes_per_pixel(target.format);
  const std::vector<float> source_default = raster::default_pixel_values(source);
  const bool normal_rows = cs.mode == color::BlendMode::Normal && !cs.erase && cs.has_alpha &&
                           !cs.coverage.dual && !cs.coverage.texture;
  const NormalPaint normal_paint{cs.paint.values.data(), cs.n, cs.opacity, cs.lock};
  struct Job {
    StrokeTileKey key;
    const StrokeTile* tile = nullptr;
    const StrokeTile* dual = nullptr;
    Rect rect;
    const uint8_t* in = nullptr;  // the source's row y0, x0; null where the source has no tile
    uint8_t* out = nullptr;       // the target's
  };
  // The surface tile of a job's rectangle, and the index there of the rectangle's first pixel.
  auto tile_of = [](const Rect& rect) { return raster::tile_key_of(rect.x0, rect.y0); };
  auto pixel_in_tile = [](const Rect& rect) {
    return static_cast<size_t>(rect.y0 & (raster::kTileSize - 1)) * raster::kTileSize +
           static_cast<size_t>(rect.x0 & (raster::kTileSize - 1));
  };
  std::vector<Job> jobs;
  Rect written;
  for (const StrokeTileKey& key : keys) {
    auto it = r.main.tiles.find(key);
    if (it == r.main.tiles.end()) continue;
    const Rect rect = geom::rect_intersect(stroke_tile_area(key), r.main.bounds);
    if (rect.empty()) continue;
    const StrokeTile* dual = nullptr;
    if (r.dual)
      if (auto d = r.dual->tiles.find(key); d != r.dual->tiles.end()) dual = &d->second;
    // Tiles are made and unshared on this thread: that changes the target's tile map.
    jobs.push_back({key, &it->second, dual, rect, nullptr,
                    raster::tile_mut(target, tile_of(rect)).data() + pixel_in_tile(rect) * out_bpp});
    written = geom::rect_union(written, rect);
  }
  for (Job& job : jobs) {
    if (auto t = source.tiles.find(tile_of(job.rect)); t != source.tiles.end())
      job.in = t->second->data() + pixel_in_tile(job.rect) * in_bpp;
  }
  auto work = [&](size_t i) {
    const Job& job = jobs[i];
    const size_t w = static_cast<size_t>(job.rect.width());
    std::array<float, kStrokeTileSize * 5> pixels;
    std::array<float, kStrokeTileSize> sel;
    const bool normal = normal_rows && job.tile->color.empty();
    const int32_t tx0 = job.key.tx * kStrokeTileSize, ty0 = job.key.ty * kStrokeTileSize;
    for (int32_t y = job.rect.y0; y < job.rect.y1; ++y) {
      const size_t row = static_cast<size_t>(y - job.rect.y0) * raster::kTileSize;
      if (job.in) {
        raster::decode_samples(source.format.sample, job.in + row * in_bpp, pixels.data(), w * cs.spp);
      } else {
        for (size_t x = 0; x < w; ++x) std::copy_n(source_default.data(), cs.spp, pixels.data() + x * cs.spp);
      }
      if (selection) raster::surface_pixel_run(*selection, y, job.rect.x0, 1, 0, std::span(sel.data(), w));
      const float* sel_row = selection ? sel.data() : nullptr;
      if (normal) {
        const float* arow =
            job.tile->alpha.data() + static_cast<size_t>(y - ty0) * kStrokeTileSize + (job.rect.x0 - tx0);
        paint_normal_row(normal_paint, arow, sel_row, pixels.data(), w);
      } else {
        composite_region(cs, *job.tile, job.dual, job.key, {job.rect.x0, y, job.rect.x1, y + 1}, sel_row,
                         pixels.data());
      }
      raster::encode_run(target.format.sample, pixels.data(), job.out + row * out_bpp, w * cs.spp);
    }
  };
  if (serial || jobs.size() < kParallelTiles) {
    for (size_t i = 0; i < jobs.size(); ++i) work(i);
  } else {
    tbb::parallel_for(size_t{0}, jobs.size(), work);
  }
  return all_tiles ? r.main.bounds : written;
}

Rect render_stroke_to_surface(raster::Surface& target, const BrushSettings& settings,
                              std::span<const StrokePoint> points, const raster::Surface* selection,
                              bool preserve_transparency, double zoom, std::optional<Rect> clip) {
  if (points.empty()) return {};
  const raster::Surface source = target;
  StrokeRenderer r = new_stroke_renderer(settings, target.format, zoom);
  r.clip = clip;
  feed_and_render(r, points);
  finish_stroke(r.engine, r.pending_dabs, &r.pending_dual_dabs);
  render_pending_dabs(r);
  return composite_stroke(r, source, target, selection, preserve_transparency, true);
}

StrokeMask stroke_mask(const StrokeRenderer& r) {
  StrokeMask m;
  m.rect = r.main.bounds;
  const int64_t w = m.rect.width();
  m.values.assign(static_cast<size_t>(m.rect.area()), 0.0f);
  const CoverageSetup coverage(r);
  for (const auto& [key, tile] : r.main.tiles) {
    const Rect sq = geom::rect_intersect(stroke_tile_area(key), m.rect);
    const StrokeTile* dual = nullptr;
    if (r.dual)
      if (auto d = r.dual->tiles.find(key); d != r.dual->tiles.end()) dual = &d->second;
    const int32_t tx0 = key.tx * kStrokeTileSize, ty0 = key.ty * kStrokeTileSize;
    for (int32_t y = sq.y0; y < sq.y1; ++y)
      for (int32_t x = sq.x0; x < sq.x1; ++x) {
        const size_t index = static_cast<size_t>(y - ty0) * kStrokeTileSize + (x - tx0);
        const float a = tile.alpha[index];
        if (a > 0)
          m.values[static_cast<size_t>((y - m.rect.y0) * w + (x - m.rect.x0))] =
              coverage.at(a, dual, index, x, y);
      }
  }
  return m;
}

StrokeMask render_stroke_mask(const BrushSettings& settings, std::span<const StrokePoint> points,
                              std::optional<Rect> clip) {
  StrokeRenderer r = new_stroke_renderer(settings, std::nullopt, 1.0);
  r.clip = clip;
  feed_and_render(r, points);
  finish_stroke(r.engine, r.pending_dabs, &r.pending_dual_dabs);
  render_pending_dabs(r);
  return stroke_mask(r);
}

void mark_dirty_rect(StrokeRenderer& r, const Rect& rect) {
  if (rect.empty() || r.main.tiles.empty()) return;
  for (int32_t ty = tile_floor(rect.y0); ty <= tile_floor(rect.y1 - 1); ++ty)
    for (int32_t tx = tile_floor(rect.x0); tx <= tile_floor(rect.x1 - 1); ++tx)
      if (r.main.tiles.contains({tx, ty})) r.main.dirty.insert({tx, ty});
}

StrokeLayer copy_stroke_tiles(const StrokeLayer& layer, const std::set<StrokeTileKey>& keys) {
  StrokeLayer out;
  out.bounds = layer.bounds;
  out.color_channels = layer.color_channels;
  for (const StrokeTileKey& key : keys)
    if (auto it = layer.tiles.find(key); it != layer.tiles.end()) out.tiles.emplace(key, it->second);
  return out;
}

std::optional<StrokeRenderer> preview_stroke_tail(const StrokeRenderer& r) {
  StrokeEngine engine = r.engine;
  std::vector<Dab> tail, dual_tail;
  finish_stroke(engine, tail, &dual_tail);
  if (tail.empty() && dual_tail.empty()) return std::nullopt;
  std::set<StrokeTileKey> keys;
  for (const std::vector<Dab>* list : {&tail, &dual_tail})
    for (const Dab& dab : *list) {
      const Rect rect =
          dab_rect(dab, list == &tail ? r.brush.main_tip != nullptr : r.brush.dual_tip != nullptr);
      if (rect.empty()) continue;
      for (int32_t ty = tile_floor(rect.y0); ty <= tile_floor(rect.y1 - 1); ++ty)
        for (int32_t tx = tile_floor(rect.x0); tx <= tile_floor(rect.x1 - 1); ++tx) keys.insert({tx, ty});
    }
  StrokeRenderer p;
  p.engine = std::move(engine);
  p.pending_dabs = std::move(tail);
  p.pending_dual_dabs = std::move(dual_tail);
  p.brush = r.brush;
  p.main = copy_stroke_tiles(r.main, keys);
  if (r.dual) p.dual = copy_stroke_tiles(*r.dual, keys);
  p.target_format = r.target_format;
  p.clip = r.clip;
  p.dab_colors = r.dab_colors;
  render_pending_dabs(p);
  // The copied tiles hold the committed stroke as well as the tail, so all of them are painted again.
  for (const auto& [key, tile] : p.main.tiles) p.main.dirty.insert(key);
  return p;
}

LiveComposite composite_live_stroke(StrokeRenderer& r, const raster::Surface& source, raster::Surface& target,
                                    const raster::Surface* selection, bool preserve_transparency) {
  std::optional<StrokeRenderer> tail = preview_stroke_tail(r);
  // The preview's tiles are copies of the stroke's under a wider bounds, so each covers the stroke
  // tile's whole rectangle.
  if (tail && geom::rect_intersect(r.main.bounds, tail->main.bounds) == r.main.bounds)
    for (const auto& [key, tile] : tail->main.tiles) r.main.dirty.erase(key);
  LiveComposite out;
  out.painted = composite_stroke(r, source, target, selection, preserve_transparency, false);
  if (tail)
    out.provisional = composite_stroke(*tail, source, target, selection, preserve_transparency, false);
  return out;
}

}  // namespace qv::paint
