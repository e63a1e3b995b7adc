// Defringe over a region: the transparency plane, exact distances where transparency is near, then
// colour grown inward from the settled interior over the band of pixels within the width.
#include "edit/pixels/defringe.hpp"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "base/memory.hpp"
#include "color/display_convert.hpp"
#include "compose/fx_distance.hpp"
#include "raster/pixel_format.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::edit {

namespace {

constexpr float kTransparentAlpha = 0.01f;

// Pixel states in one byte plane: the distance transform's seeds are the transparent pixels (1); the
// other low values say whether a visible pixel is settled (0) or still pending (2); kHasSlot marks
// pixels whose colour is held in the colour table (their slot in the part's slot plane).
constexpr uint8_t kSettled = 0, kTransparent = 1, kPending = 2, kStateBits = 0x0f, kHasSlot = 0x10;

// Neighbours in the order their colours are summed.
constexpr std::array<std::array<int32_t, 2>, 8> kNeighbours{
    {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}}};

using Rgb = std::array<float, 3>;

// The parts of `region` cut by surface tiles, with the region-relative pixel indices that fall in each.
struct TilePart {
  geom::Rect rect;
  std::vector<uint32_t> pixels;  // region-relative indices, increasing
};

std::vector<TilePart> group_by_tile(const geom::Rect& region, const std::vector<uint32_t>& sorted_pixels) {
  const size_t w = size_t(region.width());
  const int32_t tx0 = region.x0 >> raster::kTileShift, ty0 = region.y0 >> raster::kTileShift;
  const size_t across = size_t(((region.x1 - 1) >> raster::kTileShift) - tx0 + 1);
  const size_t down = size_t(((region.y1 - 1) >> raster::kTileShift) - ty0 + 1);
  std::vector<int32_t> part_of(across * down, -1);
  std::vector<TilePart> parts;
  for (const uint32_t i : sorted_pixels) {
    const int32_t x = region.x0 + int32_t(i % w), y = region.y0 + int32_t(i / w);
    const size_t t = size_t((y >> raster::kTileShift) - ty0) * across + size_t((x >> raster::kTileShift) - tx0);
    if (part_of[t] < 0) {
      part_of[t] = int32_t(parts.size());
      parts.push_back({geom::rect_intersect(raster::tile_area(raster::tile_key_of(x, y)), region), {}});
    }
    parts[size_t(part_of[t])].pixels.push_back(i);
  }
  return parts;
}

template <typename F>
void for_parts(size_t count, const color::DisplayTransformRef& transform, F&& body) {
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(size_t{0}, count, [&](size_t k) {
      const color::DisplayTransformScope scope(transform);
      body(k);
    });
  });
}

}  // namespace

base::expected<bool, std::string> defringe_surface(raster::Surface& surface, const geom::Rect& region,
                                                   int32_t width, const color::DisplayTransformRef& transform) {
  const raster::PixelFormat format = surface.format;
  if (region.empty() || !format.alpha) return false;
  const size_t W = size_t(region.width()), H = size_t(region.height()), N = region.area();
  // The state plane's estimate first: a layer past the 32-bit pixel index the parts use is refused as too
  // large only where memory would hold it.
  if (auto short_of = base::memory_shortfall("Defringe", uint64_t(N)))
    return base::unexpected(*short_of);
  if (N > std::numeric_limits<uint32_t>::max())
    return base::unexpected(std::string("the layer is too large to defringe"));
  const size_t spp = raster::samples_per_pixel(format);
  const int32_t reach = std::clamp(width, 1, raster::kTileSize - 1);

  // The region cut along surface tiles into a grid of parts.
  const int32_t tx0 = region.x0 >> raster::kTileShift, ty0 = region.y0 >> raster::kTileShift;
  const int32_t across = ((region.x1 - 1) >> raster::kTileShift) - tx0 + 1;
  const int32_t down = ((region.y1 - 1) >> raster::kTileShift) - ty0 + 1;
  const size_t part_count = size_t(across) * size_t(down);
  const auto part_rect = [&](size_t p) {
    const raster::TileKey key{tx0 + int32_t(p % size_t(across)), ty0 + int32_t(p / size_t(across))};
    return geom::rect_intersect(raster::tile_area(key), region);
  };
  const auto part_of = [&](uint32_t i) {
    const int32_t x = region.x0 + int32_t(i % W), y = region.y0 + int32_t(i / W);
    return size_t((y >> raster::kTileShift) - ty0) * size_t(across) + size_t((x >> raster::kTileShift) - tx0);
  };

  // 1. Transparency, a part per task.
  std::vector<uint8_t> state(N);
  std::vector<uint8_t> has_transparent(part_count, 0), has_visible(part_count, 0);
  for_parts(part_count, transform, [&](size_t k) {
    const geom::Rect r = part_rect(k);
    thread_local std::vector<float> v;
    if (!raster::read_region_into(surface, r, v)) return;
    const size_t rw = size_t(r.width());
    uint8_t transparent = 0, visible = 0;
    for (size_t y = 0; y < size_t(r.height()); ++y) {
      uint8_t* row = state.data() + (size_t(r.y0 - region.y0) + y) * W + size_t(r.x0 - region.x0);
      const float* alpha = v.data() + y * rw * spp + spp - 1;
      for (size_t x = 0; x < rw; ++x) {
        const uint8_t t = alpha[x * spp] <= kTransparentAlpha ? kTransparent : kSettled;
        row[x] = t;
        transparent |= t;
        visible |= t ^ kTransparent;
      }
    }
    has_transparent[k] = transparent;
    has_visible[k] = visible;
  });
  if (std::ranges::none_of(has_transparent, [](uint8_t b) { return b != 0; })) return false;

  // 2. Pending: visible pixels within the width of a transparent one. The width is below a part's side,
  // so only parts with transparency in or beside them hold any, and the exact distances over the part
  // grown by the width decide them: a nearer transparent pixel than that lies inside the grown window.
  std::vector<std::vector<uint32_t>> part_pending(part_count);
  for_parts(part_count, transform, [&](size_t k) {
    if (!has_visible[k]) return;
    const int32_t px = int32_t(k % size_t(across)), py = int32_t(k / size_t(across));
    bool near = false;
    for (int32_t dy = -1; dy <= 1 && !near; ++dy)
      for (int32_t dx = -1; dx <= 1 && !near; ++dx) {
        const int32_t qx = px + dx, qy = py + dy;
        near = qx >= 0 && qy >= 0 && qx < across && qy < down && has_transparent[size_t(qy) * size_t(across) + size_t(qx)];
      }
    if (!near) return;
    const geom::Rect r = part_rect(k);
    const geom::Rect win = geom::rect_intersect({r.x0 - reach, r.y0 - reach, r.x1 + reach, r.y1 + reach}, region);
    const size_t ww = size_t(win.width()), wh = size_t(win.height());
    thread_local std::vector<uint8_t> seeds;
    thread_local std::vector<float> distance;
    thread_local std::vector<uint32_t> nearest;
    seeds.resize(ww * wh);
    distance.resize(ww * wh);
    nearest.resize(ww * wh);
    // The plane is only read here; pending pixels are marked once every part is done.
    for (size_t y = 0; y < wh; ++y) {
      const uint8_t* row = state.data() + (size_t(win.y0 - region.y0) + y) * W + size_t(win.x0 - region.x0);
      for (size_t x = 0; x < ww; ++x) seeds[y * ww + x] = uint8_t(row[x] == kTransparent);
    }
    compose::exact_distance_into(seeds, ww, wh, distance, nearest);
    std::vector<uint32_t>& out = part_pending[k];
    for (int32_t y = r.y0; y < r.y1; ++y)
      for (int32_t x = r.x0; x < r.x1; ++x) {
        const size_t i = size_t(y - region.y0) * W + size_t(x - region.x0);
        if (state[i] != kSettled || distance[size_t(y - win.y0) * ww + size_t(x - win.x0)] > float(reach)) continue;
        out.push_back(uint32_t(i));
      }
  });
  std::vector<uint32_t> pending;
  for (auto& part : part_pending) pending.insert(pending.end(), part.begin(), part.end());
  part_pending = {};
  if (pending.empty()) return false;
  for (const uint32_t p : pending) state[p] = kPending;

  // Colour slots of the pixels in play, by part, allocated for the parts that hold any.
  std::vector<std::vector<uint32_t>> slot_planes(part_count);
  const auto slot = [&](uint32_t i) -> uint32_t& {
    const size_t p = part_of(i);
    std::vector<uint32_t>& plane = slot_planes[p];
    if (plane.empty()) plane.resize(raster::kTilePixels);
    const int32_t x = region.x0 + int32_t(i % W), y = region.y0 + int32_t(i / W);
    return plane[size_t(y & (raster::kTileSize - 1)) * raster::kTileSize + size_t(x & (raster::kTileSize - 1))];
  };

  // 3. Colour slots for the pending pixels and their settled neighbours, read a tile part at a time.
  std::vector<uint32_t> involved;
  auto take_slot = [&](uint32_t i) {
    if (state[i] & kHasSlot) return;
    state[i] |= kHasSlot;
    slot(i) = uint32_t(involved.size());
    involved.push_back(i);
  };
  const auto neighbour = [&](uint32_t i, const std::array<int32_t, 2>& d) -> int64_t {
    const int64_t x = int64_t(i % W) + d[0], y = int64_t(i / W) + d[1];
    if (x < 0 || y < 0 || x >= int64_t(W) || y >= int64_t(H)) return -1;
    return y * int64_t(W) + x;
  };
  for (const uint32_t p : pending) {
    take_slot(p);
    for (const auto& d : kNeighbours)
      if (const int64_t n = neighbour(p, d); n >= 0 && (state[size_t(n)] & kStateBits) == kSettled)
        take_slot(uint32_t(n));
  }
  std::vector<Rgb> colour(involved.size());
  {
    std::vector<uint32_t> sorted = involved;
    std::ranges::sort(sorted);
    const std::vector<TilePart> reads = group_by_tile(region, sorted);
    for_parts(reads.size(), transform, [&](size_t k) {
      const TilePart& part = reads[k];
      thread_local std::vector<float> v;
      if (!raster::read_region_into(surface, part.rect, v)) return;
      for (const uint32_t i : part.pixels) {
        const size_t x = i % W + size_t(region.x0 - part.rect.x0), y = i / W + size_t(region.y0 - part.rect.y0);
        const color::Rgba c =
            color::pixel_to_rgba(format, std::span<const float>(v.data() + (y * size_t(part.rect.width()) + x) * spp, spp));
        colour[slot(i)] = {c[0], c[1], c[2]};
      }
    });
  }

  // 4. Passes: each pending pixel with a settled neighbour takes their mean colour; the pixels coloured
  // in a pass count as settled only from the next pass on.
  std::vector<uint32_t> changed;
  std::vector<Rgb> fresh(pending.size());
  std::vector<uint8_t> got(pending.size());
  while (!pending.empty()) {
    fresh.resize(pending.size());
    got.assign(pending.size(), 0);
    tbb::parallel_for(size_t{0}, pending.size(), [&](size_t j) {
      const uint32_t p = pending[j];
      Rgb sum{0.0f, 0.0f, 0.0f};
      uint32_t count = 0;
      for (const auto& d : kNeighbours) {
        const int64_t n = neighbour(p, d);
        if (n < 0 || (state[size_t(n)] & kStateBits) != kSettled) continue;
        const Rgb& c = colour[slot(uint32_t(n))];
        for (size_t k = 0; k < 3; ++k) sum[k] += c[k];
        ++count;
      }
      if (!count) return;
      for (size_t k = 0; k < 3; ++k) fresh[j][k] = sum[k] / float(count);
      got[j] = 1;
    });
    size_t kept = 0;
    for (size_t j = 0; j < pending.size(); ++j) {
      const uint32_t p = pending[j];
      if (!got[j]) {
        pending[kept++] = p;
        continue;
      }
      colour[slot(p)] = fresh[j];
      state[p] = kSettled | kHasSlot;
      changed.push_back(p);
    }
    if (kept == pending.size()) break;
    pending.resize(kept);
  }
  if (changed.empty()) return false;

  // 5. The new colours into their pixels, alpha samples kept as stored; other pixels are not rewritten.
  std::ranges::sort(changed);
  std::vector<TilePart> writes = group_by_tile(region, changed);
  std::vector<std::vector<float>> values(writes.size());
  for_parts(writes.size(), transform, [&](size_t k) {
    const TilePart& part = writes[k];
    auto read = raster::read_region(surface, part.rect);
    if (!read) return;
    std::vector<float>& v = *read;
    for (const uint32_t i : part.pixels) {
      const size_t x = i % W + size_t(region.x0 - part.rect.x0), y = i / W + size_t(region.y0 - part.rect.y0);
      float* px = v.data() + (y * size_t(part.rect.width()) + x) * spp;
      const Rgb& c = colour[slot(i)];
      const color::PixelSamples out = color::rgba_to_pixel(format, {c[0], c[1], c[2], px[spp - 1]});
      std::copy_n(out.values.data(), spp - 1, px);
    }
    values[k] = std::move(v);
  });
  for (size_t k = 0; k < writes.size(); ++k)
    if (!values[k].empty()) (void)raster::write_region(surface, writes[k].rect, values[k]);
  return true;
}

}  // namespace qv::edit
