// The tiled filter driver: tile list, batches bounded in memory, per-tile reads and kernels on the
// pool, the selection blend, and the write-back of each batch straight into destination tiles.
#include "algo/filter_driver.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "algo/filter_kernels.hpp"
#include "algo/result_buffers_p.hpp"
#include "base/fault.hpp"
#include "base/memory.hpp"
#include "base/numeric.hpp"
#include "color/display_transform.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::algo {

namespace {

std::vector<float> read_or_fault(const raster::Surface& s, const geom::Rect& r, bool parallel = false) {
  auto v = parallel ? raster::read_region_parallel(s, r) : raster::read_region(s, r);
  if (!v) base::raise_fault("filter source read: " + v.error().message);
  return std::move(*v);
}

struct TileResult {
  geom::Rect rect;
  Samples samples;
  // A result that is exactly one surface tile is encoded by its own task while its samples are still
  // in cache (a batch of f32 results otherwise goes to memory and back): `tile` then holds the
  // bytes, `is_default` whether they are all the default pixel, and `samples` is given up.
  raster::SharedTile tile;
  bool encoded = false;
  bool is_default = false;
};

// Result pixels become s + (v - s) * m, s the input at the same place (0 outside the input).
void blend_with_mask(TileResult& out, const SourceRegion& in, const raster::Surface& mask) {
  const std::vector<float> coverage = read_or_fault(mask, out.rect);
  const size_t mask_step = raster::samples_per_pixel(mask.format);
  const size_t ch = in.channels;
  if (ch == 0) return;
  const int64_t w = out.rect.width();
  const int64_t in_w = in.rect.width();
  const size_t pixels = out.samples.size() / ch;
  for (size_t j = 0; j < pixels; ++j) {
    const float m = coverage[j * mask_step];
    if (!(m < 1.0f)) continue;  // full coverage keeps the filtered pixel
    const float share = std::max(m, 0.0f);
    const int32_t x = static_cast<int32_t>(out.rect.x0 + static_cast<int64_t>(j) % w);
    const int32_t y = static_cast<int32_t>(out.rect.y0 + static_cast<int64_t>(j) / w);
    float* v = out.samples.data() + j * ch;
    if (in.rect.contains(x, y)) {
      const float* s =
          in.samples.data() + (static_cast<size_t>(int64_t{y} - in.rect.y0) * static_cast<size_t>(in_w) +
                               static_cast<size_t>(int64_t{x} - in.rect.x0)) *
                                  ch;
      for (size_t c = 0; c < ch; ++c) v[c] = s[c] + (v[c] - s[c]) * share;
    } else {
      for (size_t c = 0; c < ch; ++c) v[c] = v[c] * share;
    }
  }
}

bool all_default(std::span<const uint8_t> bytes, std::span<const uint8_t> pixel) {
  const size_t bpp = pixel.size();
  for (size_t i = 0; i < bytes.size(); i += bpp)
    if (std::memcmp(bytes.data() + i, pixel.data(), bpp) != 0) return false;
  return true;
}

// Writes a batch's results into `dest`. Each surface tile the batch touches is built by one task: a
// fresh buffer when the results cover it whole, else a copy of the stored tile (or of the default
// pixel) with the results written over it. Tiles that end up all default are removed instead.
void write_results(raster::Surface& dest, const std::vector<TileResult>& results) {
  const raster::PixelFormat f = dest.format;
  const size_t spp = raster::samples_per_pixel(f);
  const size_t bpp = raster::bytes_per_pixel(f);
  const size_t tile_bytes = raster::tile_byte_size(f);
  std::map<raster::TileKey, std::vector<uint32_t>> touched;
  for (uint32_t i = 0; i < results.size(); ++i) {
    const geom::Rect& r = results[i].rect;
    if (r.empty() || results[i].encoded) continue;
    const raster::TileKey a = raster::tile_key_of(r.x0, r.y0);
    const raster::TileKey b = raster::tile_key_of(r.x1 - 1, r.y1 - 1);
    for (int32_t tx = a.tx; tx <= b.tx; ++tx)
      for (int32_t ty = a.ty; ty <= b.ty; ++ty) touched[{tx, ty}].push_back(i);
  }
  struct Job {
    raster::TileKey key;
    const std::vector<uint32_t>* parts;
    bool whole;
  };
  std::vector<Job> jobs;
  jobs.reserve(touched.size());
  size_t whole_count = 0;
  for (const auto& [key, parts] : touched) {
    const geom::Rect area = raster::tile_area(key);
    uint64_t covered = 0;
    for (uint32_t i : parts) covered += geom::rect_intersect(area, results[i].rect).area();
    const bool whole = covered == area.area();
    whole_count += whole ? 1 : 0;
    jobs.push_back({key, &parts, whole});
  }
  std::vector<raster::SharedTile> fresh = raster::SharedTile::uninitialised_batch(tile_bytes, whole_count);
  std::vector<raster::SharedTile> made(jobs.size());
  for (size_t k = 0, next = 0; k < jobs.size(); ++k)
    if (jobs[k].whole) made[k] = std::move(fresh[next++]);
  std::vector<uint8_t> is_default(jobs.size(), 0);
  const std::span<const uint8_t> default_pixel(dest.default_pixel);

  tbb::parallel_for(
      tbb::blocked_range<size_t>(0, jobs.size(), 1), [&](const tbb::blocked_range<size_t>& range) {
        for (size_t k = range.begin(); k != range.end(); ++k) {
          const Job& job = jobs[k];
          const geom::Rect area = raster::tile_area(job.key);
          raster::SharedTile& tile = made[k];
          if (!job.whole) {
            auto stored = dest.tiles.find(job.key);
            if (stored != dest.tiles.end()) {
              tile = raster::SharedTile::from_bytes(stored->second->bytes());
            } else {
              tile = raster::SharedTile::uninitialised(tile_bytes);
              std::span<uint8_t> b = raster::unshare_tile(tile);
              for (size_t i = 0; i < tile_bytes; i += bpp)
                std::memcpy(b.data() + i, default_pixel.data(), bpp);
            }
          }
          std::span<uint8_t> bytes = raster::unshare_tile(tile);
          for (uint32_t i : *job.parts) {
            const TileResult& res = results[i];
            const geom::Rect part = geom::rect_intersect(area, res.rect);
            if (part.empty()) continue;
            const size_t res_w = static_cast<size_t>(res.rect.width());
            const float* src =
                res.samples.data() + (static_cast<size_t>(int64_t{part.y0} - res.rect.y0) * res_w +
                                      static_cast<size_t>(int64_t{part.x0} - res.rect.x0)) *
                                         spp;
            raster::encode_tile_part(f, bytes, area, part, src, res_w * spp);
          }
          is_default[k] = all_default(bytes, default_pixel) ? 1 : 0;
        }
      });
  for (size_t k = 0; k < jobs.size(); ++k) {
    if (is_default[k])
      dest.tiles.erase(jobs[k].key);
    else
      raster::insert_tile(dest, jobs[k].key, std::move(made[k]));
  }
}

// The surface tile `r` is exactly, if any.
std::optional<raster::TileKey> whole_tile_of(const geom::Rect& r) {
  if (r.empty()) return std::nullopt;
  const raster::TileKey key = raster::tile_key_of(r.x0, r.y0);
  if (raster::tile_area(key) != r) return std::nullopt;
  return key;
}

// Encodes `res` (exactly one surface tile) into `tile`, a fresh buffer, and gives up its samples: kept
// for the next tile's kernel when `keep` (the run's kernels take kept buffers), else freed at once, so a
// kernel that makes its own results never fills the shelf with buffers no one takes.
void encode_whole_tile(const raster::Surface& dest, TileResult& res, raster::SharedTile tile, bool keep) {
  const raster::PixelFormat f = dest.format;
  const size_t spp = raster::samples_per_pixel(f);
  std::span<uint8_t> bytes = raster::unshare_tile(tile);
  raster::encode_tile_part(f, bytes, res.rect, res.rect, res.samples.data(),
                           static_cast<size_t>(res.rect.width()) * spp);
  res.is_default = all_default(bytes, std::span<const uint8_t>(dest.default_pixel));
  res.tile = std::move(tile);
  res.encoded = true;
  if (keep) detail::recycle_result_buffer(std::move(res.samples));
  Samples().swap(res.samples);
}

// Stores the tiles encoded by their own tasks into `dest`.
void store_encoded(raster::Surface& dest, std::vector<TileResult>& results) {
  for (TileResult& res : results) {
    if (!res.encoded) continue;
    const raster::TileKey key = raster::tile_key_of(res.rect.x0, res.rect.y0);
    if (res.is_default)
      dest.tiles.erase(key);
    else
      raster::insert_tile(dest, key, std::move(res.tile));
  }
}

// `wanted` into `out` (its buffer reused), edges outside `clamp` repeated as read_source_region
// describes; `scratch` holds the clamped part between calls.
void read_source_into(const raster::Surface& source, const geom::Rect& wanted, const geom::Rect* clamp,
                      SourceRegion& out, std::vector<float>& scratch) {
  const uint32_t channels = static_cast<uint32_t>(raster::samples_per_pixel(source.format));
  out.rect = wanted;
  out.channels = channels;
  const geom::Rect inside = clamp ? geom::rect_intersect(wanted, *clamp) : wanted;
  if (!clamp || inside.empty() || inside == wanted) {
    if (auto r = raster::read_region_into(source, wanted, out.samples); !r)
      base::raise_fault("filter source read: " + r.error().message);
    return;
  }
  if (auto r = raster::read_region_into(source, inside, scratch); !r)
    base::raise_fault("filter source read: " + r.error().message);
  out.samples.resize(static_cast<size_t>(wanted.area()) * channels);
  const size_t part_w = static_cast<size_t>(inside.width());
  const size_t left = static_cast<size_t>(int64_t{inside.x0} - wanted.x0);
  const size_t right = static_cast<size_t>(int64_t{wanted.x1} - inside.x1);
  float* dst = out.samples.data();
  for (int32_t y = wanted.y0; y < wanted.y1; ++y) {
    const int32_t sy = std::clamp(y, inside.y0, inside.y1 - 1);
    const float* row = scratch.data() + static_cast<size_t>(sy - inside.y0) * part_w * channels;
    for (size_t i = 0; i < left; ++i, dst += channels) std::memcpy(dst, row, channels * sizeof(float));
    std::memcpy(dst, row, part_w * channels * sizeof(float));
    dst += part_w * channels;
    const float* last = row + (part_w - 1) * channels;
    for (size_t i = 0; i < right; ++i, dst += channels) std::memcpy(dst, last, channels * sizeof(float));
  }
}

// The tiles one batch runs at once and the bytes each holds while it is in flight (its f32 result, and
// for tile-by-tile kinds its input and the kernel's copy of it).
struct TileBatch {
  size_t tiles = 1;
  uint64_t tile_bytes = 0;
};

// The margin within which each tile of a whole-region kind whose samples lie near their pixels reads
// its source, so that the tiles read their own parts instead of all of them the whole region. It holds
// when every pixel of `rect` lies inside the bounds: a sample past them is moved back onto their edge
// or reads as transparent, so none comes from further than the pixel's source position, and each tile
// reads only its grown part inside the bounds, the very values the whole read holds there. Coordinates
// stay small enough for float positions to be within a hair of their true place (the margin's slack
// covers that and the bilinear sample's far tap), and a margin wider than kMaxLocalMargin reads
// little less than the whole region.
std::optional<int32_t> local_read_margin(const FilterReach& reach, const geom::Rect& rect,
                                         const geom::Rect& bounds) {
  if (!reach.whole_region || !reach.local || bounds.empty() || geom::rect_intersect(rect, bounds) != rect)
    return std::nullopt;
  constexpr int64_t kExact = int64_t{1} << 22;
  for (const int64_t v : {int64_t{bounds.x0}, int64_t{bounds.y0}, int64_t{bounds.x1}, int64_t{bounds.y1}})
    if (v <= -kExact || v >= kExact) return std::nullopt;
  constexpr double kMaxLocalMargin = 512;
  const double side = static_cast<double>(std::min(bounds.width(), bounds.height()));
  const double m = reach.local->pixels + std::ceil(reach.local->per_side * side) + 3.0;
  if (!(m <= kMaxLocalMargin)) return std::nullopt;
  return static_cast<int32_t>(m);
}

TileBatch tile_batch(const FilterReach& reach, uint32_t channels, int64_t edge) {
  // One batch's pending results stay near 256 MiB of f32 samples, yet every worker has a tile.
  constexpr uint64_t kBatchBytes = uint64_t{1} << 28;
  const uint64_t tile_result_bytes = std::max<uint64_t>(4 * uint64_t{channels} * edge * edge, 1);
  const uint64_t base = tile_result_bytes > kBatchBytes ? 0 : kBatchBytes / tile_result_bytes;
  TileBatch out;
  out.tiles = std::max<size_t>(
      {static_cast<size_t>(base), static_cast<size_t>(tbb::this_task_arena::max_concurrency()), size_t{1}});
  out.tile_bytes = tile_result_bytes;
  // A wide margin makes each tile's input many times its result (a box blur of radius 2000 reads
  // about 6050 x 6050 pixels for a 2048 tile, near 600 MB in f32, and its kernel needs as much again),
  // so tiles in flight are also bounded by their inputs: never more than 2 GiB at once.
  if (!reach.whole_region) {
    constexpr uint64_t kInFlightBytes = uint64_t{1} << 31;
    const uint64_t side = static_cast<uint64_t>(edge) + 2 * static_cast<uint64_t>(std::max(reach.margin, 0));
    const uint64_t input = side > (uint64_t{1} << 24) ? UINT64_MAX / 4 : 4 * uint64_t{channels} * side * side;
    out.tile_bytes = tile_result_bytes + std::min(input, UINT64_MAX / 8) * 2;
    out.tiles = std::min<size_t>(out.tiles,
                                 static_cast<size_t>(std::max<uint64_t>(kInFlightBytes / out.tile_bytes, 1)));
  }
  return out;
}

// Kinds whose every output pixel is a function of that pixel's own samples alone, whatever its place:
// the kernel then runs in place over one decoded row of a tile at a time.
using OwnPixelKernel = void (*)(float* px, size_t pixels, size_t channels);
OwnPixelKernel own_pixel_kernel(const FilterSpec& spec, const raster::PixelFormat& format) {
  if (std::holds_alternative<filters::NtscColors>(spec.params) && format.mode == raster::ColorMode::Rgb)
    return ntsc_limit_rgb;
  return nullptr;
}

// The driver for an own-pixel kind without a mask: each surface tile the rectangle touches is made by
// one task, its rows decoded, changed and encoded while they are in cache, with the conversions the
// region reads and the tile writes use. Every pixel therefore gets the bytes the tiled float path gives
// it, without a tile's f32 samples going to memory and back.
std::optional<raster::Surface> apply_own_pixel_kernel(const raster::Surface& source, OwnPixelKernel kernel,
                                                      const geom::Rect& rect, const FilterControl& control) {
  raster::Surface dest = source;
  const raster::PixelFormat f = source.format;
  const size_t spp = raster::samples_per_pixel(f);
  const size_t bpp = raster::bytes_per_pixel(f);
  const raster::TileKey first = raster::tile_key_of(rect.x0, rect.y0);
  const raster::TileKey last = raster::tile_key_of(rect.x1 - 1, rect.y1 - 1);
  const size_t cols = static_cast<size_t>(int64_t{last.tx} - first.tx + 1);
  const size_t count = cols * static_cast<size_t>(int64_t{last.ty} - first.ty + 1);
  const auto key_of = [&](size_t k) {
    return raster::TileKey{static_cast<int32_t>(first.tx + static_cast<int64_t>(k % cols)),
                           static_cast<int32_t>(first.ty + static_cast<int64_t>(k / cols))};
  };
  // Stored tiles the rectangle covers whole are written into fresh buffers, taken in one batch.
  std::vector<uint32_t> fresh_index(count, UINT32_MAX);
  uint32_t whole = 0;
  for (size_t k = 0; k < count; ++k) {
    const raster::TileKey key = key_of(k);
    if (geom::rect_intersect(raster::tile_area(key), rect) == raster::tile_area(key) &&
        source.tiles.count(key))
      fresh_index[k] = whole++;
  }
  std::vector<raster::SharedTile> fresh =
      raster::SharedTile::uninitialised_batch(raster::tile_byte_size(f), whole);
  std::vector<raster::SharedTile> made(count);
  std::vector<uint8_t> is_default(count, 0);
  const std::span<const uint8_t> default_pixel(dest.default_pixel);
  const color::DisplayTransformRef caller_pair = color::current_display_transform();
  std::atomic<bool> stopped{false};
  std::atomic<uint64_t> done{0};
  tbb::parallel_for(tbb::blocked_range<size_t>(0, count, 1), [&](const tbb::blocked_range<size_t>& range) {
    const color::DisplayTransformScope scope(caller_pair);
    std::vector<float> row(static_cast<size_t>(raster::kTileSize) * spp);
    for (size_t k = range.begin(); k != range.end(); ++k) {
      if (stopped.load(std::memory_order_relaxed) || (control.is_cancelled && control.is_cancelled())) {
        stopped.store(true, std::memory_order_relaxed);
        return;
      }
      const raster::TileKey key = key_of(k);
      const geom::Rect area = raster::tile_area(key);
      const geom::Rect part = geom::rect_intersect(area, rect);
      const auto stored = source.tiles.find(key);
      raster::SharedTile& tile = made[k];
      const uint8_t* in = nullptr;
      if (fresh_index[k] != UINT32_MAX) {
        tile = std::move(fresh[fresh_index[k]]);
        in = stored->second->data();
      } else {
        tile = stored != source.tiles.end() ? raster::SharedTile::from_bytes(stored->second->bytes())
                                            : raster::new_default_tile(source);
      }
      const std::span<uint8_t> bytes = raster::unshare_tile(tile);
      if (!in) in = bytes.data();  // changed in place: each row is decoded before it is written
      const size_t pixels = static_cast<size_t>(part.width());
      for (int32_t y = part.y0; y < part.y1; ++y) {
        const size_t at =
            (static_cast<size_t>(y - area.y0) * raster::kTileSize + static_cast<size_t>(part.x0 - area.x0)) *
            bpp;
        raster::decode_samples(f.sample, in + at, row.data(), pixels * spp);
        kernel(row.data(), pixels, spp);
        raster::encode_run(f.sample, row.data(), bytes.data() + at, pixels * spp);
      }
      is_default[k] = all_default(bytes, default_pixel) ? 1 : 0;
      const uint64_t n = done.fetch_add(1, std::memory_order_relaxed) + 1;
      if (control.report_progress)
        control.report_progress(std::min(static_cast<float>(n) * 0.98f / static_cast<float>(count), 1.0f));
    }
  });
  if (stopped.load() || (control.is_cancelled && control.is_cancelled())) return std::nullopt;
  for (size_t k = 0; k < count; ++k) {
    if (is_default[k])
      dest.tiles.erase(key_of(k));
    else
      raster::insert_tile(dest, key_of(k), std::move(made[k]));
  }
  if (control.report_progress) control.report_progress(1.0f);
  return dest;
}

}  // namespace

geom::Rect grow_by_margin(const geom::Rect& r, int32_t m) {
  return geom::rect_grown(r, m);
}

int32_t filter_tile_edge(const FilterReach& reach) {
  if (reach.whole_region) return 256;
  const int64_t twice = 2 * static_cast<int64_t>(std::max(reach.margin, 0));
  const int64_t edge = (twice + 63) / 64 * 64;
  return static_cast<int32_t>(std::clamp<int64_t>(edge, 256, 2048));
}

SourceRegion read_source_region(const raster::Surface& source, const geom::Rect& wanted,
                                const geom::Rect& clamp) {
  SourceRegion out;
  std::vector<float> scratch;
  read_source_into(source, wanted, &clamp, out, scratch);
  return out;
}

std::optional<raster::Surface> apply_kernel_tiled(const raster::Surface& source, const FilterReach& reach,
                                                  const TileKernel& kernel, const geom::Rect& rect,
                                                  const geom::Rect& bounds, const raster::Surface* mask,
                                                  int32_t tile, const std::optional<geom::Rect>& clamp,
                                                  const FilterControl& control) {
  raster::Surface dest = source;
  if (rect.empty()) return dest;
  const auto cancelled = [&] { return control.is_cancelled && control.is_cancelled(); };
  const uint32_t channels = static_cast<uint32_t>(raster::samples_per_pixel(source.format));
  const FilterContext context{bounds, source.format.mode, source.format.alpha};
  const color::DisplayTransformRef caller_pair = color::current_display_transform();

  // Kinds whose samples lie near their pixels read each tile's part of the bounds, as tile-by-tile
  // kinds read theirs; the others read the whole region once.
  const std::optional<int32_t> local = local_read_margin(reach, rect, bounds);
  const FilterReach tile_reach = local ? FilterReach{false, *local} : reach;
  std::optional<SourceRegion> whole;
  if (tile_reach.whole_region) {
    const geom::Rect area = bounds.empty() ? rect : geom::rect_union(rect, bounds);
    whole = SourceRegion{read_or_fault(source, area, true), area, channels};
  }

  const int64_t edge = std::max<int32_t>(tile, 1);
  std::vector<geom::Rect> tiles;
  for (int64_t y = rect.y0; y < rect.y1; y += edge)
    for (int64_t x = rect.x0; x < rect.x1; x += edge)
      tiles.push_back({static_cast<int32_t>(x), static_cast<int32_t>(y),
                       static_cast<int32_t>(std::min<int64_t>(x + edge, rect.x1)),
                       static_cast<int32_t>(std::min<int64_t>(y + edge, rect.y1))});
  const size_t total = std::max<size_t>(tiles.size(), 1);

  // A result that is exactly one surface tile is encoded by its own task and holds no samples after,
  // so a run made only of such tiles goes in one batch: no wait at each batch's end for its slowest
  // tile, which on a busy machine is a thread the system has put aside.
  const bool whole_tiles_only =
      std::all_of(tiles.begin(), tiles.end(), [](const geom::Rect& t) { return whole_tile_of(t).has_value(); });
  const size_t batch = whole_tiles_only ? tiles.size() : tile_batch(tile_reach, channels, edge).tiles;
  // Whether this run's kernels take kept result buffers: a kernel asks for one before its result is
  // encoded, so by the first encoding a kernel that takes them has been counted.
  const uint64_t requests_at_start = detail::result_buffer_requests();

  struct InputBuffer {
    SourceRegion region;
    std::vector<float> scratch;
  };
  // Last in, first out: the buffer a tile takes is the one most recently written, likely still in
  // this core's cache.
  std::mutex spare_lock;
  std::vector<std::unique_ptr<InputBuffer>> spare;
  std::atomic<uint64_t> done{0};
  const auto run_tile = [&](const geom::Rect& t) -> TileResult {
    if (cancelled()) return {t, {}, {}, false, false};
    // Tile inputs come from a pool of buffers kept for the whole run, so large reads do not fault in
    // fresh pages for every tile.
    std::unique_ptr<InputBuffer> own;
    if (!whole) {
      {
        std::lock_guard lock(spare_lock);
        if (!spare.empty()) {
          own = std::move(spare.back());
          spare.pop_back();
        }
      }
      if (!own) own = std::make_unique<InputBuffer>();
      if (local)
        read_source_into(source, geom::rect_intersect(grow_by_margin(t, *local), bounds), nullptr, own->region,
                         own->scratch);
      else
        read_source_into(source, grow_by_margin(t, reach.margin), clamp ? &*clamp : nullptr, own->region,
                         own->scratch);
    }
    const SourceRegion& input = whole ? *whole : own->region;
    TileResult out{t, kernel(input, t, context), {}, false, false};
    if (out.samples.size() != t.area() * channels)
      base::raise_fault("filter kernel returned " + std::to_string(out.samples.size()) + " samples for " +
                        std::to_string(t.area() * channels));
    if (mask) blend_with_mask(out, input, *mask);
    const uint64_t n = done.fetch_add(1, std::memory_order_relaxed) + 1;
    const float p = static_cast<float>(n) * 0.98f / static_cast<float>(total);
    if (std::isfinite(p) && control.report_progress) control.report_progress(std::min(p, 1.0f));
    if (own) {
      std::lock_guard lock(spare_lock);
      spare.push_back(std::move(own));
    }
    return out;
  };

  // Buffers kept for later batches are freed when the run ends, cancelled or not.
  struct ReleaseKeptResults {
    ~ReleaseKeptResults() { detail::release_result_buffers(); }
  } release_kept;
  for (size_t start = 0; start < tiles.size(); start += batch) {
    if (cancelled()) return std::nullopt;
    const size_t end = std::min(tiles.size(), start + batch);
    std::vector<TileResult> results(end - start);
    // Fresh buffers for the results that are whole surface tiles, taken in one batch (pooled, or
    // huge-page chunks) before the tasks run.
    std::vector<uint32_t> fresh_index(end - start, UINT32_MAX);
    uint32_t whole_tiles = 0;
    for (size_t i = start; i < end; ++i)
      if (whole_tile_of(tiles[i])) fresh_index[i - start] = whole_tiles++;
    std::vector<raster::SharedTile> fresh =
        raster::SharedTile::uninitialised_batch(raster::tile_byte_size(dest.format), whole_tiles);
    const uint64_t requests = detail::result_buffer_requests();
    tbb::parallel_for(tbb::blocked_range<size_t>(start, end, 1), [&](const tbb::blocked_range<size_t>& r) {
      // Kernels that convert colours (CMYK, Lab) use the caller's colour pair on every worker, so a tile
      // gives the same bytes whichever thread runs it.
      const color::DisplayTransformScope scope(caller_pair);
      for (size_t i = r.begin(); i != r.end(); ++i) {
        TileResult& res = results[i - start];
        res = run_tile(tiles[i]);
        const uint32_t f = fresh_index[i - start];
        if (f != UINT32_MAX && res.samples.size() == res.rect.area() * channels)
          encode_whole_tile(dest, res, std::move(fresh[f]),
                            detail::result_buffer_requests() != requests_at_start);
      }
    });
    if (cancelled()) return std::nullopt;
    write_results(dest, results);
    store_encoded(dest, results);
    // Written-back buffers serve the next batch's tiles when its kernels take them; otherwise they are
    // freed on the pool.
    if (detail::result_buffer_requests() != requests) {
      for (TileResult& res : results) detail::recycle_result_buffer(std::move(res.samples));
    } else {
      std::vector<Samples*> each(results.size());
      for (size_t i = 0; i < results.size(); ++i) each[i] = &results[i].samples;
      detail::free_result_buffers(each);
    }
  }
  if (control.report_progress) control.report_progress(1.0f);
  return dest;
}

std::optional<raster::Surface> apply_filter_tiled(const raster::Surface& source, const FilterSpec& spec,
                                                  const geom::Rect& rect, const geom::Rect& bounds,
                                                  const raster::Surface* mask, int32_t tile,
                                                  const std::optional<geom::Rect>& clamp,
                                                  const FilterControl& control) {
  if (rect.empty()) return source;
  // Reads past `clamp` repeat its edge pixels, which only the tiled path does.
  const bool inside_clamp = !clamp || geom::rect_intersect(rect, *clamp) == rect;
  if (const OwnPixelKernel own = own_pixel_kernel(spec, source.format); own && !mask && inside_clamp)
    return apply_own_pixel_kernel(source, own, rect, control);
  const TileKernel kernel = [&spec](const SourceRegion& in, const geom::Rect& t, const FilterContext& ctx) {
    return run_filter_kernel(spec, in, t, ctx);
  };
  return apply_kernel_tiled(source, filter_reach(spec), kernel, rect, bounds, mask, tile, clamp, control);
}

std::optional<std::string> kernel_memory_refusal(std::string_view what, const raster::Surface& source,
                                                 const FilterReach& kind_reach, const geom::Rect& rect,
                                                 const geom::Rect& bounds, int32_t tile) {
  if (rect.empty()) return std::nullopt;
  // What the run holds: a kind whose samples lie near their pixels reads tile by tile.
  const std::optional<int32_t> local = local_read_margin(kind_reach, rect, bounds);
  const FilterReach reach = local ? FilterReach{false, *local} : kind_reach;
  const uint32_t channels = static_cast<uint32_t>(raster::samples_per_pixel(source.format));
  const int64_t edge = std::max<int32_t>(tile, 1);
  // Every stored tile the rectangle meets is written afresh.
  std::optional<uint64_t> bytes = raster::touched_tile_bytes(source.format, rect);
  // The tiles in flight. A running task holds its result and its input (with the clamped part read beside
  // it, or the kernel's own copy of it); there are no more of them than the pool has workers. A result
  // that is exactly one surface tile is encoded by its own task and its samples given up at once; the
  // others wait in their batch until it is written back.
  const uint64_t runs = base::checked_product(static_cast<uint64_t>((rect.width() + edge - 1) / edge),
                                              static_cast<uint64_t>((rect.height() + edge - 1) / edge))
                            .value_or(UINT64_MAX);
  const bool on_grid =
      edge == raster::kTileSize && rect.x0 % raster::kTileSize == 0 && rect.y0 % raster::kTileSize == 0;
  const uint64_t whole_runs =
      on_grid ? static_cast<uint64_t>(rect.width() / edge) * static_cast<uint64_t>(rect.height() / edge) : 0;
  const TileBatch batch = tile_batch(reach, channels, edge);
  const uint64_t workers = static_cast<uint64_t>(std::max(tbb::this_task_arena::max_concurrency(), 1));
  const uint64_t running = std::min<uint64_t>({runs, batch.tiles, workers});
  const uint64_t holding = std::min<uint64_t>({runs, batch.tiles, (runs - whole_runs) + running});
  // A run smaller than one tile holds its own size, not the tile edge's: a small document with a filter
  // of a wide reach would otherwise be refused the gigabyte a full 2048-pixel tile and its input take.
  const uint64_t tw = static_cast<uint64_t>(std::min<int64_t>(edge, rect.width()));
  const uint64_t th = static_cast<uint64_t>(std::min<int64_t>(edge, rect.height()));
  const uint64_t result_bytes =
      std::min(std::max<uint64_t>(4 * uint64_t{channels} * tw * th, 1), batch.tile_bytes);
  uint64_t input_bytes = 0;
  if (!reach.whole_region) {
    const uint64_t m = 2 * static_cast<uint64_t>(std::max(reach.margin, 0));
    input_bytes = std::min(
        base::checked_product(uint64_t{4} * channels, tw + m, th + m, uint64_t{2}).value_or(UINT64_MAX / 4),
        batch.tile_bytes);
  }
  const auto held = base::checked_mul(holding, result_bytes);
  const auto inputs = base::checked_mul(running, input_bytes);
  const auto in_flight = held && inputs ? base::checked_add(*held, *inputs) : std::nullopt;
  bytes = bytes && in_flight ? base::checked_add(*bytes, *in_flight) : std::nullopt;
  if (reach.whole_region) {
    // The whole read and the kernels' own copy of it.
    const geom::Rect area = bounds.empty() ? rect : geom::rect_union(rect, bounds);
    const auto read =
        base::checked_product(static_cast<uint64_t>(area.width()), static_cast<uint64_t>(area.height()),
                              uint64_t{channels}, uint64_t{sizeof(float)}, uint64_t{2});
    bytes = bytes && read ? base::checked_add(*bytes, *read) : std::nullopt;
  }
  // An estimate past 64 bits asks more than any system has.
  return base::memory_shortfall(what, bytes.value_or(UINT64_MAX));
}

std::optional<std::string> filter_memory_refusal(const raster::Surface& source, const FilterSpec& spec,
                                                 const geom::Rect& rect, const geom::Rect& bounds) {
  const FilterReach reach = filter_reach(spec);
  return kernel_memory_refusal(filter_display_name(spec), source, reach, rect, bounds,
                               filter_tile_edge(reach));
}

raster::Surface apply_filter_to_surface(const raster::Surface& source, const FilterSpec& spec,
                                        const geom::Rect& rect, const geom::Rect& bounds,
                                        const raster::Surface* mask, int32_t tile,
                                        const std::optional<geom::Rect>& clamp) {
  auto out = apply_filter_tiled(source, spec, rect, bounds, mask, tile, clamp, FilterControl{});
  if (!out) return source;
  return std::move(*out);
}

}  // namespace qv::algo
