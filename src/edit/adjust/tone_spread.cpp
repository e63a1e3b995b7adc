// The Equalize and Average pipeline and kernels.
#include "edit/adjust/tone_spread.hpp"

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/combinable.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/memory.hpp"
#include "base/numeric.hpp"
#include "color/display_convert.hpp"
#include "doc/tree.hpp"
#include "edit/pixels/color.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/snapshot_job.hpp"

namespace qv::edit {

using namespace engine;
using nlohmann::json;

namespace {

constexpr size_t kGrain = 4096;

size_t bin_of(float v) { return static_cast<size_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

using Histogram = std::array<uint64_t, 256>;

// The cumulative table of a histogram of colour samples: the lowest bin present maps to 0, the rest
// spread over 0..1 by their counts; none when nothing was counted.
std::optional<std::array<float, 256>> equalize_table(const Histogram& hist) {
  uint64_t total = 0, low = 0;
  for (uint64_t c : hist) {
    if (low == 0) low = c;
    total += c;
  }
  if (total == 0) return std::nullopt;
  std::array<float, 256> lut{};
  uint64_t cumulative = 0;
  for (size_t k = 0; k < 256; ++k) {
    cumulative += hist[k];
    lut[k] = total > low ? std::clamp(static_cast<float>(static_cast<double>(cumulative - std::min(cumulative, low)) /
                                                         static_cast<double>(total - low)),
                                      0.0f, 1.0f)
                         : static_cast<float>(k) / 255.0f;
  }
  return lut;
}

#if defined(__x86_64__)
// Sixteen pixels a vector: two 128-byte permutes by the low seven bits, the top bit choosing between
// them, alpha bytes put back.
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] size_t map_colors_vbmi(const uint8_t* lut, const uint8_t* in,
                                                                      uint8_t* out, size_t n) {
  const __m512i t0 = _mm512_loadu_si512(lut), t1 = _mm512_loadu_si512(lut + 64);
  const __m512i t2 = _mm512_loadu_si512(lut + 128), t3 = _mm512_loadu_si512(lut + 192);
  const __mmask64 alpha = 0x8888888888888888ull;
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m512i v = _mm512_loadu_si512(in + 4 * i);
    const __m512i low = _mm512_permutex2var_epi8(t0, v, t1), high = _mm512_permutex2var_epi8(t2, v, t3);
    const __m512i m = _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high);
    _mm512_storeu_si512(out + 4 * i, _mm512_mask_blend_epi8(alpha, m, v));
  }
  return i;
}

bool has_byte_permutes() {
  static const bool yes = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
  return yes;
}
#endif

using Kernel = void (*)(std::span<float>, std::span<const float>);

// ---- The 8-bit RGBA pass: whole layers without a selection, the common case, worked on the stored
// bytes tile by tile. Samples k / 255 are their own histogram bins and convert to display RGBA as they
// are, so the result equals the general path's, without a float copy of the layer.

constexpr raster::PixelFormat kRgba8{raster::ColorMode::Rgb, raster::SampleType::U8, true};

// The part of the area inside one stored tile, in the tile's own pixels.
struct TileSpan {
  raster::TileKey key;
  const raster::SharedTile* tile;
  int32_t x0, x1, y0, y1;
};

std::vector<TileSpan> stored_spans(const raster::Surface& s, const geom::Rect& area, uint64_t& covered) {
  std::vector<TileSpan> out;
  covered = 0;
  for (const auto& [key, tile] : s.tiles) {
    const int64_t ox = int64_t{key.tx} * raster::kTileSize, oy = int64_t{key.ty} * raster::kTileSize;
    const int64_t x0 = std::max<int64_t>(area.x0, ox), x1 = std::min<int64_t>(area.x1, ox + raster::kTileSize);
    const int64_t y0 = std::max<int64_t>(area.y0, oy), y1 = std::min<int64_t>(area.y1, oy + raster::kTileSize);
    if (x0 >= x1 || y0 >= y1) continue;
    out.push_back({key, &tile, int32_t(x0 - ox), int32_t(x1 - ox), int32_t(y0 - oy), int32_t(y1 - oy)});
    covered += uint64_t(x1 - x0) * uint64_t(y1 - y0);
  }
  return out;
}

// fn(pixel bytes of one row of the span, pixel count) for every row of the span.
template <class Byte, class Fn>
void for_span_rows(Byte* tile, const TileSpan& sp, Fn&& fn) {
  for (int32_t y = sp.y0; y < sp.y1; ++y)
    fn(tile + (size_t(y) * raster::kTileSize + size_t(sp.x0)) * 4, size_t(sp.x1 - sp.x0));
}

// Sums over the area's stored pixels in parallel, then the pixels where no tile is stored, which all
// hold the default pixel.
template <class Acc, class Row, class Absent>
Acc reduce_area(const raster::Surface& s, const std::vector<TileSpan>& spans, uint64_t absent, Row row,
                Absent add_absent) {
  Acc acc = tbb::parallel_reduce(
      tbb::blocked_range<size_t>(0, spans.size()), Acc{},
      [&](const tbb::blocked_range<size_t>& r, Acc a) {
        for (size_t i = r.begin(); i != r.end(); ++i)
          for_span_rows((*spans[i].tile)->data(), spans[i], [&](const uint8_t* p, size_t n) { row(a, p, n); });
        return a;
      },
      [](Acc a, const Acc& b) {
        for (size_t k = 0; k < a.size(); ++k) a[k] += b[k];
        return a;
      });
  if (absent > 0) add_absent(acc, s.default_pixel.data(), absent);
  return acc;
}

// The histogram of the colour bytes of the spans' pixels whose alpha is not 0, all channels in one.
// Each tile counts into twelve 32-bit tables (per channel and per pixel of four in a row) that stay in
// the first-level cache, so that the increments of a flat or grey run never wait on one another, and
// adds them into its thread's 64-bit table when done.
Histogram colour_byte_histogram(const std::vector<TileSpan>& spans) {
  tbb::combinable<Histogram> partial([] { return Histogram{}; });
  tbb::parallel_for(tbb::blocked_range<size_t>(0, spans.size()), [&](const tbb::blocked_range<size_t>& r) {
    std::vector<uint32_t> local(12 * 256);
    Histogram& total = partial.local();
    for (size_t i = r.begin(); i != r.end(); ++i) {
      std::fill(local.begin(), local.end(), 0u);
      uint32_t* h = local.data();
      for_span_rows((*spans[i].tile)->data(), spans[i], [h](const uint8_t* p, size_t n) {
        size_t k = 0;
        const auto count = [](uint32_t* t, uint64_t px) {  // the pixel in the low 32 bits
          const uint32_t on = (px & 0xFF000000u) != 0;
          t[px & 255] += on, t[256 + ((px >> 8) & 255)] += on, t[512 + ((px >> 16) & 255)] += on;
        };
        for (; k + 4 <= n; k += 4, p += 16) {
          uint64_t a, b;
          std::memcpy(&a, p, 8), std::memcpy(&b, p + 8, 8);
          count(h, a), count(h + 768, a >> 32), count(h + 1536, b), count(h + 2304, b >> 32);
        }
        for (; k < n; ++k, p += 4)
          if (p[3]) ++h[p[0]], ++h[256 + p[1]], ++h[512 + p[2]];
      });
      for (size_t c = 0; c < 12; ++c)
        for (size_t b = 0; b < 256; ++b) total[b] += h[c * 256 + b];
    }
  });
  Histogram hist{};
  partial.combine_each([&](const Histogram& h) {
    for (size_t b = 0; b < 256; ++b) hist[b] += h[b];
  });
  return hist;
}

// Whole-layer Equalize of an RGBA8 layer; false when the layer is of another format or the mapped
// default pixel would have to be stored (the general path then runs).
bool equalize_bytes(raster::Surface& s, const geom::Rect& area, bool) {
  if (s.format != kRgba8) return false;
  uint64_t covered = 0;
  const std::vector<TileSpan> spans = stored_spans(s, area, covered);
  const size_t bytes = raster::tile_byte_size(s.format);
  // Every stored tile is mapped into a new one; when they cannot all fit, the general path refuses
  // with its estimate before anything is counted.
  if (base::memory_shortfall("Equalize", base::checked_mul(spans.size(), bytes).value_or(UINT64_MAX)))
    return false;
  const uint64_t absent = area.area() - covered;
  Histogram hist = colour_byte_histogram(spans);
  const uint8_t* d = s.default_pixel.data();
  if (absent > 0 && d[3]) hist[d[0]] += absent, hist[d[1]] += absent, hist[d[2]] += absent;
  const std::optional<std::array<float, 256>> table = equalize_table(hist);
  if (!table) return true;  // nothing counted: nothing changes
  std::array<uint8_t, 256> lut{};
  for (size_t k = 0; k < 256; ++k) lut[k] = raster::encode_u8((*table)[k]);
  if (absent > 0 && (lut[d[0]] != d[0] || lut[d[1]] != d[1] || lut[d[2]] != d[2])) return false;
  const ColorByteMap map(lut);
  const auto map_run = [&map](const uint8_t* in, uint8_t* out, size_t n) { map_rgba8_colors(map, in, out, n); };

  std::vector<raster::SharedTile> mapped(spans.size());
  constexpr size_t kTilePixels = size_t{raster::kTileSize} * raster::kTileSize;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, spans.size()), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t i = r.begin(); i != r.end(); ++i) {
      const TileSpan& sp = spans[i];
      mapped[i] = raster::SharedTile::uninitialised(bytes);
      uint8_t* out = raster::unshare_tile(mapped[i]).data();
      const uint8_t* in = (*sp.tile)->data();
      if (sp.x0 == 0 && sp.y0 == 0 && sp.x1 == raster::kTileSize && sp.y1 == raster::kTileSize) {
        map_run(in, out, kTilePixels);
        continue;
      }
      std::memcpy(out, in, bytes);
      for_span_rows(out, sp, [&](uint8_t* p, size_t n) { map_run(p, p, n); });
    }
  });
  for (size_t i = 0; i < spans.size(); ++i) raster::insert_tile(s, spans[i].key, std::move(mapped[i]));
  return true;
}

// Fills the area with one pixel: the tiles it covers whole all share one filled tile (copied on a later
// write), and only the strips along its edges are written pixel by pixel.
bool fill_sharing_tiles(raster::Surface& s, const geom::Rect& area, std::span<const float> px) {
  constexpr int64_t kT = raster::kTileSize;
  const auto up = [](int64_t v) { return v >= 0 ? (v + kT - 1) / kT * kT : -((-v) / kT * kT); };
  const auto down = [](int64_t v) { return v >= 0 ? v / kT * kT : -((-v + kT - 1) / kT * kT); };
  const int64_t ix0 = up(area.x0), iy0 = up(area.y0), ix1 = down(area.x1), iy1 = down(area.y1);
  if (ix0 >= ix1 || iy0 >= iy1) return raster::fill_region(s, area, px).has_value();
  const auto i32 = [](int64_t v) { return static_cast<int32_t>(v); };
  const geom::Rect strips[4] = {{area.x0, area.y0, area.x1, i32(iy0)},
                                {area.x0, i32(iy1), area.x1, area.y1},
                                {area.x0, i32(iy0), i32(ix0), i32(iy1)},
                                {i32(ix1), i32(iy0), area.x1, i32(iy1)}};
  for (const geom::Rect& r : strips)
    if (!r.empty() && !raster::fill_region(s, r, px)) return false;
  const raster::SharedTile tile = raster::new_filled_tile(s, px);
  for (int64_t ty = iy0 / kT; ty < iy1 / kT; ++ty)
    for (int64_t tx = ix0 / kT; tx < ix1 / kT; ++tx) raster::insert_tile(s, {i32(tx), i32(ty)}, tile);
  return true;
}

// Whole-layer Average of an RGBA8 layer whose transparency is not locked: the exact alpha-weighted
// sums in integers, then one fill.
bool average_bytes(raster::Surface& s, const geom::Rect& area, bool keep_alpha) {
  if (s.format != kRgba8 || keep_alpha) return false;
  uint64_t covered = 0;
  const std::vector<TileSpan> spans = stored_spans(s, area, covered);
  using Sums = std::array<uint64_t, 4>;  // Σ a, Σ R·a, Σ G·a, Σ B·a over the bytes
  const Sums sums = reduce_area<Sums>(
      s, spans, area.area() - covered,
      [](Sums& a, const uint8_t* p, size_t n) {
        uint64_t sa = 0, sr = 0, sg = 0, sb = 0;
        size_t i = 0;
#if defined(__SSE2__)
        // Four pixels at a time: each sample times its alpha fits 16 bits (255 * 255), the alpha lane
        // is multiplied by one, and 32-bit lanes hold a row's sums.
        const __m128i z = _mm_setzero_si128();
        const __m128i alpha_lanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
        const __m128i one_in_alpha = _mm_set_epi16(1, 0, 0, 0, 1, 0, 0, 0);
        __m128i acc0 = z, acc1 = z, acc2 = z, acc3 = z;  // R·a, G·a, B·a, a of the pixels 4k+0..3
        const auto weigh = [&](__m128i px) {
          const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(px, 0xFF), 0xFF);
          return _mm_mullo_epi16(px, _mm_or_si128(_mm_andnot_si128(alpha_lanes, a), one_in_alpha));
        };
        for (; i + 4 <= n; i += 4, p += 16) {
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
          const __m128i lo = weigh(_mm_unpacklo_epi8(v, z)), hi = weigh(_mm_unpackhi_epi8(v, z));
          acc0 = _mm_add_epi32(acc0, _mm_unpacklo_epi16(lo, z));
          acc1 = _mm_add_epi32(acc1, _mm_unpackhi_epi16(lo, z));
          acc2 = _mm_add_epi32(acc2, _mm_unpacklo_epi16(hi, z));
          acc3 = _mm_add_epi32(acc3, _mm_unpackhi_epi16(hi, z));
        }
        alignas(16) uint32_t lanes[4][4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes[0]), acc0);
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes[1]), acc1);
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes[2]), acc2);
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes[3]), acc3);
        for (const auto& l : lanes) sr += l[0], sg += l[1], sb += l[2], sa += l[3];
#endif
        for (; i < n; ++i, p += 4) sa += p[3], sr += uint32_t{p[0]} * p[3], sg += uint32_t{p[1]} * p[3], sb += uint32_t{p[2]} * p[3];
        a[0] += sa, a[1] += sr, a[2] += sg, a[3] += sb;
      },
      [](Sums& a, const uint8_t* d, uint64_t count) {
        a[0] += count * d[3], a[1] += count * d[0] * d[3], a[2] += count * d[1] * d[3], a[3] += count * d[2] * d[3];
      });
  if (sums[0] == 0) return true;  // nothing has weight: nothing changes
  const double weight = 255.0 * double(sums[0]);
  const std::array<float, 4> mean{float(double(sums[1]) / weight), float(double(sums[2]) / weight),
                                  float(double(sums[3]) / weight),
                                  float(double(sums[0]) / (255.0 * double(area.area())))};
  return fill_sharing_tiles(s, area, mean);
}

using BytePass = bool (*)(raster::Surface&, const geom::Rect&, bool keep_alpha);

CommandResult run_tone_pass(Engine& engine, const char* label, Kernel kernel, BytePass byte_pass) {
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  if (!slot->active_layer_id) return command_error(CommandError::failed("no active layer"));
  const doc::LayerId id = *slot->active_layer_id;
  // A histogram or a mean of every selected pixel, seconds on a large canvas: a background job when the
  // caller allows one.
  return commit_edit_in_background(engine, label, [=](doc::Document& copy) -> base::expected<EditResult, CommandError> {
    geom::Rect area{0, 0, static_cast<int32_t>(copy.width), static_cast<int32_t>(copy.height)};
    if (copy.selection) {
      const geom::Rect b = raster::surface_content_bounds(*copy.selection);
      area = {std::max(b.x0, 0), std::max(b.y0, 0), std::min(b.x1, area.x1), std::min(b.y1, area.y1)};
    }
    doc::Layer* layer = doc::find_layer(copy, id);
    if (!layer) return base::unexpected(CommandError::no_such_layer(id));
    if (layer->locks.locks_pixels())
      return base::unexpected(CommandError::failed(fmt::format(doc::kLayerLockedMessage, layer->name)));
    auto* surface = std::get_if<raster::Surface>(&layer->content);
    if (!surface) return base::unexpected(CommandError::failed("not a pixel layer"));
    if (area.empty()) return edit_result(label);
    if (!copy.selection && byte_pass(*surface, area, layer->locks.transparency)) {
      raster::drop_default_tiles(*surface);
      return edit_result(label);
    }

    const raster::PixelFormat f = surface->format;
    const size_t spp = raster::samples_per_pixel(f);
    // The stored samples, the weights, and the RGBA copy with its result, all in f32 at once.
    const uint64_t per_pixel = (spp + 1 + 4 + 4) * sizeof(float);
    if (auto short_of =
            base::memory_shortfall(label, base::checked_mul(area.area(), per_pixel).value_or(UINT64_MAX)))
      return base::unexpected(CommandError::failed(*short_of));
    auto samples = raster::read_region(*surface, area);
    if (!samples) return base::unexpected(CommandError::failed(samples.error().message));
    const size_t n = area.area();
    std::vector<float> weights(n, 1.0f);
    if (copy.selection) {
      auto w = raster::read_region(*copy.selection, area);
      if (!w) return base::unexpected(CommandError::failed(w.error().message));
      weights = std::move(*w);
    }
    std::vector<float> rgba(n * 4);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, kGrain), [&](const tbb::blocked_range<size_t>& r) {
      for (size_t i = r.begin(); i != r.end(); ++i) {
        const color::Rgba c = color::pixel_to_rgba(f, {&(*samples)[i * spp], spp});
        std::copy(c.begin(), c.end(), &rgba[i * 4]);
      }
    });
    std::vector<float> result = rgba;
    kernel(result, weights);
    const bool keep_alpha = layer->locks.transparency;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, kGrain), [&](const tbb::blocked_range<size_t>& r) {
      for (size_t i = r.begin(); i != r.end(); ++i) {
        const float w = weights[i];
        if (!(w > 0)) continue;
        const float* o = &rgba[i * 4];
        const float* k = &result[i * 4];
        std::array<float, 4> c{};
        for (size_t ch = 0; ch < 4; ++ch) c[ch] = o[ch] + w * (k[ch] - o[ch]);
        if (keep_alpha) c[3] = o[3];
        encode_color_for_mode(f.alpha, f.mode, c[0], c[1], c[2], c[3], {&(*samples)[i * spp], spp});
      }
    });
    if (auto written = raster::write_region(*surface, area, *samples); !written)
      return base::unexpected(CommandError::failed(written.error().message));
    raster::drop_default_tiles(*surface);
    return edit_result(label);
  });
}

}  // namespace

void equalize_colors(std::span<float> rgba, std::span<const float> weights) {
  const size_t n = weights.size();
  const Histogram hist = tbb::parallel_reduce(
      tbb::blocked_range<size_t>(0, n, kGrain), Histogram{},
      [&](const tbb::blocked_range<size_t>& r, Histogram h) {
        for (size_t i = r.begin(); i != r.end(); ++i) {
          const float* p = &rgba[i * 4];
          if (!(weights[i] > 0) || !(p[3] > 0)) continue;
          ++h[bin_of(p[0])], ++h[bin_of(p[1])], ++h[bin_of(p[2])];
        }
        return h;
      },
      [](Histogram a, const Histogram& b) {
        for (size_t k = 0; k < 256; ++k) a[k] += b[k];
        return a;
      });
  const std::optional<std::array<float, 256>> table = equalize_table(hist);
  if (!table) return;
  const std::array<float, 256>& lut = *table;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, kGrain), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t i = r.begin(); i != r.end(); ++i)
      for (size_t ch = 0; ch < 3; ++ch) rgba[i * 4 + ch] = lut[bin_of(rgba[i * 4 + ch])];
  });
}

void average_colors(std::span<float> rgba, std::span<const float> weights) {
  const size_t n = weights.size();
  using Sums = std::array<double, 5>;  // Σ a·w, Σ R·a·w, Σ G·a·w, Σ B·a·w, Σ w
  const Sums sums = tbb::parallel_reduce(
      tbb::blocked_range<size_t>(0, n, kGrain), Sums{},
      [&](const tbb::blocked_range<size_t>& r, Sums s) {
        for (size_t i = r.begin(); i != r.end(); ++i) {
          const float* p = &rgba[i * 4];
          const double w = weights[i], aw = double(p[3]) * w;
          s[0] += aw, s[1] += p[0] * aw, s[2] += p[1] * aw, s[3] += p[2] * aw, s[4] += w;
        }
        return s;
      },
      [](Sums a, const Sums& b) {
        for (size_t k = 0; k < 5; ++k) a[k] += b[k];
        return a;
      });
  if (!(sums[0] > 0)) return;
  const std::array<float, 4> mean{static_cast<float>(sums[1] / sums[0]), static_cast<float>(sums[2] / sums[0]),
                                  static_cast<float>(sums[3] / sums[0]),
                                  static_cast<float>(sums[0] / std::max(sums[4], 1e-9))};
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, kGrain), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t i = r.begin(); i != r.end(); ++i) std::copy(mean.begin(), mean.end(), &rgba[i * 4]);
  });
}

ColorByteMap::ColorByteMap(const std::array<uint8_t, 256>& table) : lut(table) {
  for (size_t k = 0; k < 256; ++k)
    for (size_t c = 0; c < 3; ++c) word[c * 256 + k] = uint32_t{lut[k]} << (8 * c);
}

void map_rgba8_colors(const ColorByteMap& map, const uint8_t* in, uint8_t* out, size_t pixels,
                      raster::VectorLevel level) {
  size_t i = 0;
#if defined(__x86_64__)
  if (level >= raster::VectorLevel::Avx512 && raster::best_vector_level() >= raster::VectorLevel::Avx512 &&
      has_byte_permutes())
    i = map_colors_vbmi(map.lut.data(), in, out, pixels);
#endif
  const auto& word = map.word;
  for (; i < pixels; ++i) {
    uint32_t w;
    std::memcpy(&w, in + 4 * i, 4);
    w = (w & 0xFF000000u) | word[w & 255] | word[256 + ((w >> 8) & 255)] | word[512 + ((w >> 16) & 255)];
    std::memcpy(out + 4 * i, &w, 4);
  }
}

CommandResult run_equalize(Engine& engine, const json&) {
  return run_tone_pass(engine, "Equalize", equalize_colors, equalize_bytes);
}
CommandResult run_average(Engine& engine, const json&) {
  return run_tone_pass(engine, "Average", average_colors, average_bytes);
}

}  // namespace qv::edit
