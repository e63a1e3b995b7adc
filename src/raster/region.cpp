// Pixel and region reads and writes of a Surface, serial and tile-parallel. Both forms run the same
// per-tile code, so their results cannot differ.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <string>

#include "base/fault.hpp"
#include "base/memory.hpp"
#include "base/numeric.hpp"
#include "raster/surface.hpp"
#include "raster/tile_range.hpp"

namespace qv::raster {

using detail::TileRange;
using geom::Rect;

namespace {

RasterError too_large(const Rect& r, const char* what) {
  return {RasterError::Kind::RegionTooLarge, "region of " + std::to_string(r.width()) + " x " +
                                                 std::to_string(r.height()) + " pixels is too large to " +
                                                 what};
}

// Number of elements (samples or bytes) of a region's data, when it and its byte size fit the limit.
RasterResult<size_t> region_length(const Rect& r, size_t per_pixel, size_t elem_bytes, const char* what) {
  const auto count =
      base::checked_product(static_cast<uint64_t>(r.width()), static_cast<uint64_t>(r.height()), per_pixel);
  if (!count || !base::buffer_bytes(*count, elem_bytes)) return base::unexpected(too_large(r, what));
  return static_cast<size_t>(*count);
}

// Length a write's data must have; nothing when it cannot be represented (then no data matches).
std::optional<uint64_t> expected_length(const Rect& r, size_t per_pixel) {
  return base::checked_product(static_cast<uint64_t>(r.width()), static_cast<uint64_t>(r.height()),
                               per_pixel);
}

// A write may create or copy every tile of its range: refuse ranges whose tiles cannot fit.
RasterResult<void> check_write_range(const Surface& s, const Rect& r, const TileRange& range) {
  const uint64_t keys = range.count();
  if (keys > kMaxTileKeysPerCall || !base::buffer_bytes(keys, tile_byte_size(s.format)))
    return base::unexpected(too_large(r, "write"));
  return {};
}

template <typename Fn>
void for_each_index(uint64_t count, bool parallel, Fn&& fn) {
  if (parallel && count > 1) {
    tbb::parallel_for(tbb::blocked_range<uint64_t>(0, count, 1), [&](const tbb::blocked_range<uint64_t>& br) {
      for (uint64_t i = br.begin(); i != br.end(); ++i) fn(i);
    });
  } else {
    for (uint64_t i = 0; i < count; ++i) fn(i);
  }
}

const Tile* find_tile(const Surface& s, TileKey key) {
  auto it = s.tiles.find(key);
  return it == s.tiles.end() ? nullptr : it->second.get();
}

#if defined(__x86_64__)
// 8- and 16-bit samples to normalised floats eight at a time, with the bits of decode_run's
// single-precision division: the product with the reciprocal is corrected by one fused step on its
// residual. Division is the slow part of a read; the corrected product equals the quotient for every
// level of both sample types (the region tests check them all).
[[gnu::target("avx2,fma")]] inline __m256 divide_level(__m256i level, __m256 d, __m256 inv) {
  const __m256 x = _mm256_cvtepi32_ps(level);
  const __m256 q = _mm256_mul_ps(x, inv);
  return _mm256_fmadd_ps(_mm256_fnmadd_ps(q, d, x), inv, q);
}

[[gnu::target("avx2,fma")]] void decode_run_avx2(SampleType st, const uint8_t* in, float* out, size_t count) {
  size_t i = 0;
  if (st == SampleType::U8) {
    const __m256 d = _mm256_set1_ps(255.0f), inv = _mm256_set1_ps(1.0f / 255.0f);
    for (; i + 8 <= count; i += 8) {
      const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i));
      _mm256_storeu_ps(out + i, divide_level(_mm256_cvtepu8_epi32(b), d, inv));
    }
    decode_run(st, in + i, out + i, count - i);
  } else if (st == SampleType::U16) {
    const __m256 d = _mm256_set1_ps(65535.0f), inv = _mm256_set1_ps(1.0f / 65535.0f);
    for (; i + 8 <= count; i += 8) {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
      _mm256_storeu_ps(out + i, divide_level(_mm256_cvtepu16_epi32(b), d, inv));
    }
    decode_run(st, in + 2 * i, out + i, count - i);
  } else {
    decode_run(st, in, out, count);
  }
}

bool have_avx2_fma() {
  static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return yes;
}
#endif


inline size_t pixel_offset(int32_t x, int32_t y) {
  return (static_cast<size_t>(y & (kTileSize - 1)) << kTileShift) + static_cast<size_t>(x & (kTileSize - 1));
}

// Visits every tile of the range (row order when serial) with the tile's part of the region; `row`
// gets (tile or null, row y, the intersection) once per row of that part.
template <typename RowFn>
void read_tiles(const Surface& s, const Rect& r, bool parallel, RowFn&& row) {
  const TileRange range = TileRange::of(r);
  for_each_index(range.count(), parallel, [&](uint64_t i) {
    const TileKey key = range.key_at(i);
    const Rect part = geom::rect_intersect(tile_area(key), r);
    const Tile* tile = find_tile(s, key);
    for (int32_t y = part.y0; y < part.y1; ++y) row(tile, y, part);
  });
}

RasterResult<void> read_normalised(const Surface& s, const Rect& r, std::vector<float>& out, bool parallel) {
  const size_t spp = samples_per_pixel(s.format);
  auto len = region_length(r, spp, sizeof(float), "read");
  if (!len) {
    out.clear();
    return base::unexpected(len.error());
  }
  // Every element is overwritten below, so a buffer of the right size is not cleared first. A new one
  // for a parallel read of a whole layer runs to a gigabyte: faulted in by the zero fill it would cost
  // as much as the decode, on one thread, so its pages are faulted in on the pool first.
  if (parallel) base::prefault_plane(out, *len);
  out.resize(*len);
  if (*len == 0) return {};
  const std::vector<float> def = default_pixel_values(s);
  const size_t bpp = bytes_per_pixel(s.format);
  const SampleType st = s.format.sample;
  const size_t width = static_cast<size_t>(r.width());
  float* base = out.data();
  read_tiles(s, r, parallel, [&](const Tile* tile, int32_t y, const Rect& part) {
    const size_t n = static_cast<size_t>(part.width());
    float* dst = base + (static_cast<size_t>(y - r.y0) * width + static_cast<size_t>(part.x0 - r.x0)) * spp;
    if (tile)
      decode_samples(st, tile->data() + pixel_offset(part.x0, y) * bpp, dst, n * spp);
    else
      detail::fill_pixels(reinterpret_cast<uint8_t*>(dst), reinterpret_cast<const uint8_t*>(def.data()),
                          spp * sizeof(float), n);
  });
  return {};
}

RasterResult<std::vector<float>> read_normalised_new(const Surface& s, const Rect& r, bool parallel) {
  std::vector<float> out;
  if (auto ok = read_normalised(s, r, out, parallel); !ok) return base::unexpected(ok.error());
  return out;
}

// Makes every key of the range present and writable, then hands each tile's mutable bytes and its
// part of the region to `row`, once per row. Tiles wholly covered by the region are not filled with the
// default pixel first. The map's structure only changes in the serial first step, so the per-tile
// step may run in parallel.
template <typename RowFn>
void write_tiles(Surface& s, const Rect& r, bool parallel, RowFn&& row) {
  const TileRange range = TileRange::of(r);
  const uint64_t count = range.count();
  if (count == 0) return;
  std::vector<SharedTile*> slots(count);
  TileMap::Map& tiles = s.tiles.edit();
  for (uint64_t i = 0; i < count; ++i) slots[i] = &tiles.try_emplace(range.key_at(i)).first->second;
  const size_t tile_bytes = tile_byte_size(s.format);
  // Work goes band by band (a row of tiles), up to a whole band across at a time, and each image row
  // runs through all of its tiles before the next: the caller's rows are then read from start to end
  // (a run of a few tiles at the stride of the whole row leaves the prefetcher restarting at every
  // jump). A parallel write of few bands splits them into narrower groups, so every worker gets some.
  // Where that still gives fewer pieces than workers four times over, each band's rows are cut into
  // as many runs as make up the count: on a busy machine a worker that gets its turn late then holds
  // up a smaller piece. The tiles are made writable first, so two pieces of one tile never race.
  constexpr uint64_t kAcross = 32;
  const uint64_t cols = range.cols();
  uint64_t across = kAcross, runs = 1;
  if (parallel) {
    const uint64_t workers = static_cast<uint64_t>(tbb::this_task_arena::max_concurrency());
    while (across > 4 && range.rows() * ((cols + across - 1) / across) < 2 * workers) across /= 2;
    const uint64_t pieces = range.rows() * ((cols + across - 1) / across);
    runs = std::clamp<uint64_t>((4 * workers + pieces - 1) / pieces, 1, 8);
  }
  const uint64_t groups = (cols + across - 1) / across;
  try {
    std::vector<uint8_t*> bytes(count);
    for_each_index(count, parallel, [&](uint64_t i) {
      SharedTile& slot = *slots[i];
      if (!slot) {
        const Rect part = geom::rect_intersect(tile_area(range.key_at(i)), r);
        const bool whole = part.width() == kTileSize && part.height() == kTileSize;
        slot = whole ? SharedTile::uninitialised(tile_bytes) : detail::new_default_tile(s);
      }
      bytes[i] = unshare_tile(slot).data();
    });
    for_each_index(range.rows() * groups * runs, parallel, [&](uint64_t w) {
      const uint64_t piece = w / runs, run = w % runs;
      const uint64_t first = (piece / groups) * cols + (piece % groups) * across;
      const uint64_t n = std::min(across, cols - (piece % groups) * across);
      Rect parts[kAcross];
      for (uint64_t k = 0; k < n; ++k) parts[k] = geom::rect_intersect(tile_area(range.key_at(first + k)), r);
      // The tiles of one band share their rows; this piece takes its run of them.
      const int64_t band_rows = parts[0].y1 - parts[0].y0;
      const auto y0 = static_cast<int32_t>(parts[0].y0 + band_rows * static_cast<int64_t>(run) /
                                                             static_cast<int64_t>(runs));
      const auto y1 = static_cast<int32_t>(parts[0].y0 + band_rows * static_cast<int64_t>(run + 1) /
                                                             static_cast<int64_t>(runs));
      for (int32_t y = y0; y < y1; ++y)
        for (uint64_t k = 0; k < n; ++k) row(bytes[first + k], y, parts[k]);
    });
  } catch (...) {
    // Keys made in the first step whose tile was never allocated must not stay in the map.
    for (uint64_t i = 0; i < count; ++i)
      if (!*slots[i]) s.tiles.erase(range.key_at(i));
    throw;
  }
}

RasterResult<void> write_normalised(Surface& s, const Rect& r, std::span<const float> data, bool parallel) {
  const size_t spp = samples_per_pixel(s.format);
  const auto want = expected_length(r, spp);
  QV_ASSERT(want && *want == data.size(), "region data length mismatch");
  const TileRange range = TileRange::of(r);
  if (auto ok = check_write_range(s, r, range); !ok) return ok;
  const size_t bpp = bytes_per_pixel(s.format);
  const SampleType st = s.format.sample;
  const size_t width = static_cast<size_t>(r.width());
  // Plain stores: on a memory-bound write the destination lines are read in before they are replaced,
  // but stores past the cache measured slower still (a 256 MiB RGBA8 write from f32 took 65-70 ms on
  // one thread against 55-60 with the cache, and no less on sixteen).
  write_tiles(s, r, parallel, [&](uint8_t* tile, int32_t y, const Rect& part) {
    const float* src =
        data.data() + (static_cast<size_t>(y - r.y0) * width + static_cast<size_t>(part.x0 - r.x0)) * spp;
    encode_run(st, src, tile + pixel_offset(part.x0, y) * bpp, static_cast<size_t>(part.width()) * spp);
  });
  return {};
}

}  // namespace

void decode_samples(SampleType st, const uint8_t* in, float* out, size_t count) {
#if defined(__x86_64__)
  if (have_avx2_fma()) return decode_run_avx2(st, in, out, count);
#endif
  decode_run(st, in, out, count);
}

void sample_pixel(const Surface& surface, int32_t x, int32_t y, std::span<float> out) {
  const size_t n = std::min(out.size(), samples_per_pixel(surface.format));
  const Tile* tile = find_tile(surface, tile_key_of(x, y));
  const size_t bpp = bytes_per_pixel(surface.format);
  std::span<const uint8_t> px =
      tile ? std::span<const uint8_t>(tile->data() + pixel_offset(x, y) * bpp, bpp) : surface.default_pixel;
  for (size_t i = 0; i < n; ++i) out[i] = decode_sample(px, surface.format.sample, i);
}

void write_pixel(Surface& surface, int32_t x, int32_t y, std::span<const float> values) {
  const size_t bpp = bytes_per_pixel(surface.format);
  std::span<uint8_t> tile = tile_mut(surface, tile_key_of(x, y));
  encode_samples(surface.format, values, tile.subspan(pixel_offset(x, y) * bpp, bpp));
}

RasterResult<std::vector<float>> read_region(const Surface& surface, const Rect& rect) {
  return read_normalised_new(surface, rect, false);
}

RasterResult<void> read_region_into(const Surface& surface, const Rect& rect, std::vector<float>& out) {
  return read_normalised(surface, rect, out, false);
}

RasterResult<std::vector<float>> read_region_parallel(const Surface& surface, const Rect& rect) {
  return read_normalised_new(surface, rect, true);
}

RasterResult<void> read_region_into_parallel(const Surface& surface, const Rect& rect,
                                             std::vector<float>& out) {
  return read_normalised(surface, rect, out, true);
}

RasterResult<std::vector<uint8_t>> read_region_raw(const Surface& surface, const Rect& rect) {
  const size_t bpp = bytes_per_pixel(surface.format);
  auto len = region_length(rect, bpp, 1, "read");
  if (!len) return base::unexpected(len.error());
  std::vector<uint8_t> out(*len);
  if (*len == 0) return out;
  const size_t width = static_cast<size_t>(rect.width());
  read_tiles(surface, rect, false, [&](const Tile* tile, int32_t y, const Rect& part) {
    const size_t n = static_cast<size_t>(part.width());
    uint8_t* dst = out.data() +
                   (static_cast<size_t>(y - rect.y0) * width + static_cast<size_t>(part.x0 - rect.x0)) * bpp;
    if (tile)
      std::memcpy(dst, tile->data() + pixel_offset(part.x0, y) * bpp, n * bpp);
    else
      detail::fill_pixels(dst, surface.default_pixel.data(), bpp, n);
  });
  return out;
}

void surface_pixel_run(const Surface& surface, int32_t y, int32_t x0, int32_t step, size_t c,
                       std::span<float> out) {
  const size_t spp = samples_per_pixel(surface.format);
  QV_ASSERT(c < spp, "index out of range");
  const int64_t stride = step < 2 ? 1 : step;
  const SampleType st = surface.format.sample;
  const float def = decode_sample(surface.default_pixel, st, c);
  const size_t n = out.size();
  size_t k = 0;
  while (k < n) {
    const int64_t x = int64_t{x0} + static_cast<int64_t>(k) * stride;
    if (x > INT32_MAX) {  // no pixel exists there: the rest reads as the default sample
      std::fill(out.begin() + static_cast<ptrdiff_t>(k), out.end(), def);
      break;
    }
    const TileKey key = tile_key_of(static_cast<int32_t>(x), y);
    // Samples of the run that fall in this tile: those left of its right edge.
    const int64_t edge = (int64_t{key.tx} + 1) * kTileSize;
    const size_t m = std::min<size_t>(n - k, static_cast<size_t>((edge - 1 - x) / stride + 1));
    const Tile* tile = find_tile(surface, key);
    if (!tile) {
      std::fill_n(out.begin() + static_cast<ptrdiff_t>(k), m, def);
    } else {
      const std::span<const uint8_t> bytes = tile->bytes();
      for (size_t j = 0; j < m; ++j) {
        const int32_t xx = static_cast<int32_t>(x + static_cast<int64_t>(j) * stride);
        out[k + j] = decode_sample(bytes, st, pixel_offset(xx, y) * spp + c);
      }
    }
    k += m;
  }
}

RasterResult<void> write_region(Surface& surface, const Rect& rect, std::span<const float> data) {
  return write_normalised(surface, rect, data, false);
}

RasterResult<void> write_region_parallel(Surface& surface, const Rect& rect, std::span<const float> data) {
  return write_normalised(surface, rect, data, true);
}

RasterResult<void> write_region_raw(Surface& surface, const Rect& rect, std::span<const uint8_t> data) {
  const size_t bpp = bytes_per_pixel(surface.format);
  const auto want = expected_length(rect, bpp);
  QV_ASSERT(want && *want == data.size(), "interleaved length mismatch");
  const TileRange range = TileRange::of(rect);
  if (auto ok = check_write_range(surface, rect, range); !ok) return ok;
  const size_t width = static_cast<size_t>(rect.width());
  write_tiles(surface, rect, false, [&](uint8_t* tile, int32_t y, const Rect& part) {
    const uint8_t* src =
        data.data() +
        (static_cast<size_t>(y - rect.y0) * width + static_cast<size_t>(part.x0 - rect.x0)) * bpp;
    std::memcpy(tile + pixel_offset(part.x0, y) * bpp, src, static_cast<size_t>(part.width()) * bpp);
  });
  return {};
}

RasterResult<void> fill_region(Surface& surface, const Rect& rect, std::span<const float> values) {
  const size_t spp = samples_per_pixel(surface.format);
  QV_ASSERT(values.size() >= spp, "index out of range");
  const TileRange range = TileRange::of(rect);
  if (auto ok = check_write_range(surface, rect, range); !ok) return ok;
  if (range.empty()) return {};
  const size_t bpp = bytes_per_pixel(surface.format);
  std::vector<uint8_t> px(bpp, 0);
  encode_samples(surface.format, values.first(spp), px);
  std::vector<uint8_t> row_pattern(bpp * kTileSize);
  detail::fill_pixels(row_pattern.data(), px.data(), bpp, kTileSize);
  write_tiles(surface, rect, false, [&](uint8_t* tile, int32_t y, const Rect& part) {
    std::memcpy(tile + pixel_offset(part.x0, y) * bpp, row_pattern.data(),
                static_cast<size_t>(part.width()) * bpp);
  });
  return {};
}

RasterResult<Surface> surface_from_raw(PixelFormat format, const Rect& rect, std::span<const uint8_t> data) {
  Surface s = new_surface(format);
  if (auto ok = write_region_raw(s, rect, data); !ok) return base::unexpected(ok.error());
  return s;
}

void unshare_all_tiles_parallel(Surface& surface) {
  std::vector<SharedTile*> slots;
  slots.reserve(surface.tiles.size());
  for (auto& [key, tile] : surface.tiles.edit()) slots.push_back(&tile);
  for_each_index(slots.size(), true, [&](uint64_t i) { unshare_tile(*slots[i]); });
}

}  // namespace qv::raster
