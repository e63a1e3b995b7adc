// Previews, downscaling and output conversion.
#include "compose/preview.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>

#include "base/fault.hpp"
#include "base/memory.hpp"
#include "base/numeric.hpp"
#include "color/display_transform.hpp"
#include "color/luma.hpp"
#include "compose/composite.hpp"
#include "compose/pattern.hpp"
#include "compose/proxy.hpp"
#include "compose/tiles.hpp"
#include "raster/surface_geometry.hpp"
#include "raster/tile_groups.hpp"

namespace qv::compose {

namespace {

constexpr uint64_t kProxyPixels = 16777216;

struct BoxAxis {
  // Output index -> first and end source index of its box.
  uint64_t src, out;
  uint64_t start(uint64_t u) const { return src * u / out; }
  uint64_t end(uint64_t u) const { return std::min(src, std::max(src * (u + 1) / out, start(u) + 1)); }
};

}  // namespace

namespace {

// The source pixels of one composite strip of composite_downscaled.
constexpr uint64_t kStripPixels = 8388608;

uint32_t rows_per_strip(uint64_t sw, uint64_t strip_pixels) {
  if (sw > strip_pixels) return 256;
  return static_cast<uint32_t>((strip_pixels / std::max<uint64_t>(sw, 1) + 255) & 0x1FFFF00);
}

}  // namespace

uint32_t strip_height(uint64_t sw) { return rows_per_strip(sw, kStripPixels); }

uint64_t composite_working_bytes(size_t spp, uint64_t strip_width, uint64_t strip_rows) {
  const uint64_t per_pixel = 4 * sizeof(float) + spp * sizeof(float);
  const uint64_t workers = static_cast<uint64_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
  const uint64_t tile = raster::kTilePixels * (per_pixel + 4 * sizeof(float));
  const uint64_t rows = std::min<uint64_t>(strip_rows, strip_height(strip_width));
  const auto strip = base::checked_product(strip_width, rows, per_pixel);
  return base::checked_add(workers * tile, strip.value_or(UINT64_MAX)).value_or(UINT64_MAX);
}

namespace {

// The largest factor whose proxy still holds `oversample` times a preview that fits `m` a side.
uint64_t oversampled_factor(const doc::Document& document, uint32_t m, uint32_t oversample) {
  const uint64_t L = std::max<uint64_t>({document.width, document.height, 1});
  return L / (uint64_t{std::max<uint32_t>(oversample, 1)} * std::max<uint32_t>(m, 1));
}

// The proxy factor of a preview that fits `m` from a proxy `oversample` times its size: 2 or more when
// the preview is made from a proxy.
uint64_t preview_proxy_factor(const doc::Document& document, uint32_t m, uint32_t oversample) {
  const uint64_t f = oversampled_factor(document, m, oversample);
  return f >= 2 && uint64_t{document.width} * document.height > kProxyPixels && is_proxy_safe(document) ? f : 1;
}

// composite_downscaled with strips of at most `strip_pixels` source pixels (whole tile rows, at least one).
RgbaBuffer downscaled_in_strips(const doc::Document& document, uint32_t w, uint32_t h,
                                std::optional<geom::Rect> region, int32_t tile_edge, uint64_t strip_pixels);

// A small picture's strips: a quarter million pixels (4 MiB of composite) each. The whole-page strip of
// a proxy is no faster and is held beside everything the caller already holds (a save's document).
constexpr uint64_t kPreviewStripPixels = uint64_t{1} << 18;

}  // namespace

namespace {

// The size of the preview of `document` that fits `m`, never enlarged.
std::pair<uint32_t, uint32_t> preview_size(const doc::Document& document, uint32_t m) {
  const uint64_t W = document.width, H = document.height;
  const uint64_t L = std::max<uint64_t>({W, H, 1});
  const float s = std::min(static_cast<float>(m) / static_cast<float>(L), 1.0f);
  auto scaled = [s](uint64_t v) {
    const double r = std::round(static_cast<double>(v) * s);
    return std::max<uint32_t>(1, static_cast<uint32_t>(std::min(r, 4294967295.0)));
  };
  return {scaled(W), scaled(H)};
}

}  // namespace

uint32_t reduced_preview_factor(const doc::Document& document, uint32_t max_edge) {
  const uint64_t f = oversampled_factor(document, max_edge, 2);
  return f >= 2 && is_proxy_safe(document) ? static_cast<uint32_t>(std::min<uint64_t>(f, UINT32_MAX)) : 1;
}

RgbaBuffer reduced_preview(const doc::Document& document, uint32_t m, uint32_t factor, ReducedCopies& kept,
                           std::optional<geom::Rect> region) {
  const auto [out_w, out_h] = preview_size(document, m);
  const uint32_t f = std::max(factor, 1u);
  // The whole proxy every time, so the kept copies stay those of the whole page: a surface the edit
  // left alone is taken as it was, and of the others only the replaced tiles are sampled.
  const doc::Document proxy = build_proxy_document(document, f, std::nullopt, &kept);
  if (region && f >= 2) {
    // The proxy pixels whose samples fall in the region, and a little more: the preview pixels over
    // them are all that can differ.
    const int64_t F = f;
    const auto down = [F](int32_t v) { return static_cast<int32_t>(v >= 0 ? v / F : -((-int64_t{v} + F - 1) / F)); };
    const auto up = [F](int32_t v) { return static_cast<int32_t>(v >= 0 ? (int64_t{v} + F - 1) / F : -(-int64_t{v} / F)); };
    region = geom::Rect{down(region->x0), down(region->y0), up(region->x1), up(region->y1)};
  }
  return downscaled_in_strips(proxy, out_w, out_h, region, kCompositeTileEdge, kPreviewStripPixels);
}

RgbaBuffer render_layer_preview(const doc::Document& document, uint32_t m, uint32_t oversample) {
  const auto [out_w, out_h] = preview_size(document, m);
  if (const uint64_t f = preview_proxy_factor(document, m, oversample); f >= 2) {
    const doc::Document proxy =
        build_proxy_document(document, static_cast<uint32_t>(std::min<uint64_t>(f, UINT32_MAX)));
    return downscaled_in_strips(proxy, out_w, out_h, std::nullopt, kCompositeTileEdge, kPreviewStripPixels);
  }
  return downscaled_in_strips(document, out_w, out_h, std::nullopt, kCompositeTileEdge, kPreviewStripPixels);
}

RgbaBuffer composite_downscaled(const doc::Document& document, uint32_t w, uint32_t h,
                                std::optional<geom::Rect> region, int32_t tile_edge) {
  return downscaled_in_strips(document, w, h, region, tile_edge, kStripPixels);
}

namespace {

RgbaBuffer downscaled_in_strips(const doc::Document& document, uint32_t w, uint32_t h,
                                std::optional<geom::Rect> region, int32_t tile_edge, uint64_t strip_pixels) {
  const uint64_t W = document.width, H = document.height;
  const uint64_t wp = w == 0 ? 1 : std::min<uint64_t>(w, std::max<uint64_t>(W, 1));
  const uint64_t hp = h == 0 ? 1 : std::min<uint64_t>(h, std::max<uint64_t>(H, 1));
  if (W == 0 || H == 0) {
    if (region) return RgbaBuffer(geom::Rect{});
    return RgbaBuffer(geom::Rect{0, 0, static_cast<int32_t>(wp), static_cast<int32_t>(hp)});
  }
  uint64_t ox0 = 0, oy0 = 0, ox1 = wp, oy1 = hp;
  if (region) {
    const uint64_t u = static_cast<uint64_t>(std::max(region->x0, 0));
    const uint64_t v = static_cast<uint64_t>(std::max(region->y0, 0));
    const uint64_t ex = std::min<uint64_t>(W, static_cast<uint64_t>(std::max(region->x1, 0)));
    const uint64_t ey = std::min<uint64_t>(H, static_cast<uint64_t>(std::max(region->y1, 0)));
    if (u >= ex || v >= ey) return RgbaBuffer(geom::Rect{});
    auto dec = [](uint64_t x) { return x == 0 ? 0 : x - 1; };
    ox0 = dec(wp * (u + 1)) / W;
    ox1 = dec(wp * ex) / W + 1;
    oy0 = dec(hp * (v + 1)) / H;
    oy1 = dec(hp * ey) / H + 1;
  }
  const geom::Rect out_rect{static_cast<int32_t>(ox0), static_cast<int32_t>(oy0), static_cast<int32_t>(ox1),
                            static_cast<int32_t>(oy1)};
  if (wp == W && hp == H) return composite_region(document, out_rect, tile_edge);

  const BoxAxis cols{W, wp}, rows{H, hp};
  const uint64_t sx0 = cols.start(ox0), sx1 = std::min(W, std::max(W * ox1 / wp, cols.start(ox1 - 1) + 1));
  const uint64_t sy0 = rows.start(oy0), sy1 = std::min(H, std::max(H * oy1 / hp, rows.start(oy1 - 1) + 1));
  std::vector<uint32_t> colmap(sx1 - sx0), rowmap(H);
  for (uint64_t u = ox0; u < ox1; ++u)
    for (uint64_t c = cols.start(u); c < cols.end(u); ++c)
      if (c >= sx0 && c < sx1) colmap[c - sx0] = static_cast<uint32_t>(u);
  for (uint64_t v = 0; v < hp; ++v)
    for (uint64_t r = rows.start(v); r < rows.end(v); ++r) rowmap[r] = static_cast<uint32_t>(v);

  RgbaBuffer acc(out_rect);
  if (sx1 > sx0 && sy1 > sy0) {
    const PatternCache patterns = new_pattern_cache(document.patterns);
    const CompositeContext ctx = new_composite_context(document, &patterns);
    const uint32_t sh = rows_per_strip(sx1 - sx0, strip_pixels);
    const BoxMapping mapping{H,
                             hp,
                             colmap,
                             static_cast<uint32_t>(ox0),
                             static_cast<uint32_t>(oy0),
                             static_cast<uint32_t>(ox1 - ox0)};
    for (uint64_t y = sy0; y < sy1;) {
      const uint64_t y2 = std::min(sy1, y + sh);
      const RgbaBuffer strip = composite_with_context(document,
                                                      {static_cast<int32_t>(sx0), static_cast<int32_t>(y),
                                                       static_cast<int32_t>(sx1), static_cast<int32_t>(y2)},
                                                      tile_edge, ctx);
      accumulate_box_rows(acc.pixels, mapping, strip.pixels, static_cast<uint32_t>(sx1 - sx0),
                          static_cast<uint32_t>(y), static_cast<uint32_t>(y2), rowmap[y], rowmap[y2 - 1]);
      y = y2;
    }
  }
  const size_t ow = static_cast<size_t>(ox1 - ox0);
  // Rows in parallel: three divisions a pixel add up over a whole reduced texture.
  tbb::parallel_for(oy0, oy1, [&](uint64_t v) {
    const uint64_t nrows = rows.end(v) - rows.start(v);
    for (uint64_t u = ox0; u < ox1; ++u) {
      float* p = acc.px(static_cast<size_t>(v - oy0) * ow + static_cast<size_t>(u - ox0));
      const float n = static_cast<float>(std::max<uint64_t>((cols.end(u) - cols.start(u)) * nrows, 1));
      if (p[3] > 0.0f) {
        p[0] /= p[3];
        p[1] /= p[3];
        p[2] /= p[3];
        p[3] /= n;
      } else {
        p[0] = p[1] = p[2] = p[3] = 0.0f;
      }
    }
  });
  return acc;
}

}  // namespace

Rgba8Image rgba_to_rgba8(const RgbaBuffer& buffer) {
  Rgba8Image img;
  img.width = static_cast<uint32_t>(buffer.width());
  img.height = static_cast<uint32_t>(buffer.height());
  img.bytes.assign(size_t{img.width} * img.height * 4, 0);
  const size_t n = std::min(img.bytes.size(), buffer.pixels.size());
  // In parallel blocks: the canvas converts whole 4096² composites (64 M samples) at once. A value that
  // is not above 0 (NaN included) is 0 and one not below 1 is 1; c * 255 + 0.5 is then positive, so
  // truncation is its floor, and the loop has no call or branch left to keep it from vectorising.
  const float* src = buffer.pixels.data();
  uint8_t* dst = img.bytes.data();
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, size_t{1} << 14),
                    [&](const tbb::blocked_range<size_t>& r) {
                      for (size_t i = r.begin(); i < r.end(); ++i) {
                        const float v = src[i];
                        const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
                        dst[i] = static_cast<uint8_t>(static_cast<int32_t>(c * 255.0f + 0.5f));
                      }
                    });
  return img;
}

RgbaBuffer flatten_over_color(const RgbaBuffer& buffer, const std::array<float, 3>& c) {
  RgbaBuffer out = buffer;
  for (size_t j = 0; j < out.pixel_count(); ++j) {
    float* p = out.px(j);
    for (int i = 0; i < 3; ++i) p[i] = c[i] * (1.0f - p[3]) + p[i] * p[3];
    p[3] = 1.0f;
  }
  return out;
}

namespace {

// Whether a layer's composite at a pixel depends on that pixel's stored values alone, never on where
// the pixel is: no dissolve noise, no gradient or pattern fill, no dithered adjustment, no video frame.
bool position_free(const doc::Layer& l) {
  if (l.blend == color::BlendMode::Dissolve || l.video) return false;
  if (const auto* f = std::get_if<vector::Fill>(&l.content))
    if (!std::holds_alternative<vector::Fill::Solid>(f->value)) return false;
  if (const auto* a = std::get_if<doc::Adjustment>(&l.content)) {
    if (const auto* g = std::get_if<doc::GradientMap>(a); g && g->dither) return false;
    if (const auto* c = std::get_if<doc::ColorLookup>(a); c && c->dither) return false;
  }
  if (const auto* g = l.group()) {
    if (g->artboard) return false;  // its rectangle clips what lies outside
    for (const doc::Layer& c : g->children)
      if (!position_free(c)) return false;
  }
  return true;
}

}  // namespace

bool composites_pixel_by_pixel(const doc::Document& document) {
  return is_proxy_safe(document) &&
         std::all_of(document.layers.begin(), document.layers.end(), position_free);
}

void composite_sources(std::span<const doc::Layer> layers, std::vector<const raster::Surface*>& out) {
  for (const doc::Layer& l : layers) {
    if (l.mask) out.push_back(&l.mask->surface);
    if (l.fill_cache) out.push_back(&l.fill_cache->surface);
    std::visit(
        [&](const auto& c) {
          using T = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<T, raster::Surface>) {
            out.push_back(&c);
          } else if constexpr (std::is_same_v<T, doc::GroupContent>) {
            composite_sources(c.children, out);
          } else if constexpr (std::is_same_v<T, doc::TextContent> ||
                               std::is_same_v<T, vector::ShapeContent>) {
            if (c.cache) out.push_back(&*c.cache);
          } else if constexpr (std::is_same_v<T, doc::SmartObject>) {
            if (c.cache) out.push_back(&*c.cache);
            if (c.filter_mask) out.push_back(&c.filter_mask->surface);
          }
        },
        l.content);
  }
}

namespace {

// Display RGBA to the samples of `format`.
void rgba_to_samples(const float* p, float* o, raster::PixelFormat format) {
  size_t k = 0;
  switch (format.mode) {
    case raster::ColorMode::Bitmap:
    case raster::ColorMode::Grayscale:
    case raster::ColorMode::Duotone:
      o[k++] = color::luma(p[0], p[1], p[2]);
      break;
    case raster::ColorMode::Cmyk: {
      const color::Cmyk c = color::rgb_to_cmyk(
          {std::clamp(p[0], 0.0f, 1.0f), std::clamp(p[1], 0.0f, 1.0f), std::clamp(p[2], 0.0f, 1.0f)});
      for (float v : c) o[k++] = v;
      break;
    }
    case raster::ColorMode::Lab: {
      const color::Lab l = color::srgb_to_lab({p[0], p[1], p[2]});
      o[k++] = l[0] / 100.0f;
      o[k++] = (l[1] + 128.0f) / 255.0f;
      o[k++] = (l[2] + 128.0f) / 255.0f;
      break;
    }
    default:
      o[k++] = p[0];
      o[k++] = p[1];
      o[k++] = p[2];
      break;
  }
  if (format.alpha) o[k] = p[3];
}

}  // namespace

base::expected<raster::Surface, std::string> composite_to_surface_within(const doc::Document& document,
                                                                         raster::PixelFormat format,
                                                                         const FlattenOptions& options,
                                                                         uint64_t memory_limit) {
  raster::Surface S = raster::new_surface(format);
  if (document.width == 0 || document.height == 0) return S;
  const PatternCache patterns = new_pattern_cache(document.patterns);
  const CompositeContext ctx = new_composite_context(document, &patterns);
  const int32_t W = static_cast<int32_t>(std::min<uint32_t>(document.width, INT32_MAX));
  const int32_t H = static_cast<int32_t>(std::min<uint32_t>(document.height, INT32_MAX));
  const geom::Rect canvas{0, 0, W, H};
  const size_t spp = raster::samples_per_pixel(format);
  // CMYK values are written for the document's own profile, not for whatever the calling thread
  // holds; every conversion task installs it for itself.
  const color::DisplayTransformRef transform = document_display_transform(document);
  const bool forced = color::color_formulas_forced();
  auto convert = [&](const RgbaBuffer& rgba, std::vector<float>& values) {
    const size_t n = rgba.pixel_count();
    values.resize(n * spp);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 4096), [&](const tbb::blocked_range<size_t>& r) {
      tbb::this_task_arena::isolate([&] {
        std::optional<color::ForceColorFormulas> force;
        if (forced && !color::color_formulas_forced()) force.emplace();
        const color::DisplayTransformScope scope(transform);
        for (size_t j = r.begin(); j != r.end(); ++j)
          rgba_to_samples(rgba.px(j), values.data() + j * spp, format);
      });
    });
  };

  // When every layer's look at a pixel comes from that pixel's stored values, a canvas tile's composite
  // depends only on the tiles it reads there and on the part of it inside the canvas: tiles that read
  // the same ones are composited once and share the result. Otherwise every tile is its own.
  const bool local = composites_pixel_by_pixel(document);
  // Besides the result's tiles and the nodes of its keys: each worker's tile buffers, the strip when it
  // runs over strips, and per key of the canvas when it shares tiles the lists that group the keys
  // (20 bytes) and what the commit's walk over the result's tiles holds (its tile list, sorted through a
  // second buffer, and the kept map list: about 76 bytes). On a canvas of the largest size those per-key
  // lists are a third of the peak.
  constexpr uint64_t kGroupingBytesPerKey = 96;
  auto refused = [&](uint64_t tiles, uint64_t keys, uint64_t grouped, uint64_t strip_rows) {
    const uint64_t working = composite_working_bytes(spp, static_cast<uint64_t>(W), strip_rows);
    const uint64_t result = raster::tiles_and_keys_bytes(tiles, keys, format);
    const uint64_t grouping = base::checked_mul(grouped, kGroupingBytesPerKey).value_or(UINT64_MAX);
    const auto need = base::checked_add(base::checked_add(result, working).value_or(UINT64_MAX), grouping);
    return base::memory_shortfall("the composite", need.value_or(UINT64_MAX), memory_limit);
  };
  // Without sharing every canvas tile is new: that estimate needs no walk over the keys.
  const uint64_t canvas_tiles =
      static_cast<uint64_t>((int64_t{W} + raster::kTileSize - 1) >> raster::kTileShift) *
      static_cast<uint64_t>((int64_t{H} + raster::kTileSize - 1) >> raster::kTileShift);
  if (local) {
    std::vector<const raster::Surface*> sources;
    composite_sources(document.layers, sources);
    // On a canvas of the largest size the lists of keys alone take a couple of hundred megabytes: when
    // they would not fit, the refusal comes before they are made, with all that is known before the
    // grouping (the result's tiles are counted once it has run).
    const uint64_t listing = base::checked_add(raster::tiles_and_keys_bytes(0, canvas_tiles, format),
                                               base::checked_mul(canvas_tiles, kGroupingBytesPerKey).value_or(UINT64_MAX))
                                 .value_or(UINT64_MAX);
    if (listing > memory_limit)
      if (auto short_of = refused(0, canvas_tiles, canvas_tiles, 0)) return base::unexpected(*short_of);
    const std::vector<raster::TileKey> keys = raster::tile_keys_of(canvas);
    const raster::TileGroups groups =
        raster::group_tiles(keys, [&](raster::TileKey key, std::vector<uint64_t>& w) {
          for (const raster::Surface* s : sources) {
            const auto it = s->tiles.find(key);
            w.push_back(it == s->tiles.end() ? 0 : raster::tile_id(it->second));
          }
          w.push_back(raster::part_word(key, geom::rect_intersect(raster::tile_area(key), canvas)));
          return true;
        });
    if (auto short_of = refused(groups.size(), canvas_tiles, canvas_tiles, 0)) return base::unexpected(*short_of);
    raster::store_grouped_tiles(S, groups, [&](raster::TileKey key) {
      const geom::Rect tile_rect = raster::tile_area(key);
      const geom::Rect part = geom::rect_intersect(tile_rect, canvas);
      RgbaBuffer rgba = composite_with_context(document, part, kCompositeTileEdge, ctx);
      if (options.flatten) rgba = flatten_over_color(rgba, options.color);
      std::vector<float> values;
      convert(rgba, values);
      raster::SharedTile tile = raster::SharedTile::zeroed(raster::tile_byte_size(format));
      raster::encode_tile_part(format, raster::unshare_tile(tile), tile_rect, part, values.data(),
                               static_cast<size_t>(part.width()) * spp);
      return tile;
    });
  } else {
    if (auto short_of = refused(canvas_tiles, canvas_tiles, 0, static_cast<uint64_t>(H))) return base::unexpected(*short_of);
    // Strips of whole canvas rows keep the compositor's calls few and its buffers near 8 Mpx.
    const uint32_t sh = strip_height(static_cast<uint64_t>(W));
    std::vector<float> values;
    for (int64_t y = 0; y < H;) {
      const int32_t y2 = static_cast<int32_t>(std::min<int64_t>(H, y + sh));
      const geom::Rect strip_rect{0, static_cast<int32_t>(y), W, y2};
      RgbaBuffer strip = composite_with_context(document, strip_rect, kCompositeTileEdge, ctx);
      if (options.flatten) strip = flatten_over_color(strip, options.color);
      convert(strip, values);
      (void)raster::write_region(S, strip_rect, values);
      y = y2;
    }
  }
  raster::drop_default_tiles(S);
  return S;
}

raster::Surface composite_to_surface(const doc::Document& document, raster::PixelFormat format,
                                     const FlattenOptions& options) {
  auto out = composite_to_surface_within(document, format, options, UINT64_MAX);
  QV_ASSERT(out.has_value(), "a composite without a memory limit was refused");
  return std::move(*out);
}

}  // namespace qv::compose
