/*
 * Looks up a document pattern, turns its surface into a tile of premultiplied floats and samples
 * that tile with wrap-around. A request enters at PatternCache::tile, which finds the record,
 * reserves an entry and its bytes under the mutex, then builds the pixels outside the lock. Tiles
 * are handed out as shared pointers, so one in use outlives the cache. sample_placed maps a
 * document position to texel units before the tile is sampled.
 */
#include "compose/pattern.hpp"

#include <cmath>
#include <limits>

#include "base/numeric.hpp"
#include "color/display_convert.hpp"
#include "doc/patterns.hpp"

namespace qv::compose {

namespace {

// Euclidean remainder: never negative, for any 64-bit value.
uint64_t wrap_index(int64_t i, uint32_t n) {
  // The remainder takes the sign of `i`: -1 with n = 4 gives -1, and adding n gives 3. `n` must
  // not be 0; pattern_tile refuses such sides.
  const int64_t r = i % static_cast<int64_t>(n);
  return static_cast<uint64_t>(r < 0 ? r + n : r);
}

}  // namespace

std::array<float, 4> PatternTile::sample(double u, double v) const {
  // The half-texel shift puts texel centres on whole numbers. u = 0.25 gives xf = -1 and fx =
  // 0.75: a quarter of the last column and three quarters of column 0.
  const double uu = u - 0.5, vv = v - 0.5;
  const double xf = std::floor(uu), yf = std::floor(vv);
  const float fx = static_cast<float>(uu - xf), fy = static_cast<float>(vv - yf);
  // Reduce to the tile before stepping to the next texel: a position saturated to the 64-bit limit
  // would otherwise overflow when 1 is added.
  const uint64_t x0 = wrap_index(base::saturate_cast<int64_t>(xf), width);
  const uint64_t y0 = wrap_index(base::saturate_cast<int64_t>(yf), height);
  const uint64_t x1 = x0 + 1 == width ? 0 : x0 + 1;
  const uint64_t y1 = y0 + 1 == height ? 0 : y0 + 1;
  const struct {
    uint64_t x, y;
    float w;
  } taps[4] = {{x0, y0, (1 - fx) * (1 - fy)}, {x1, y0, fx * (1 - fy)}, {x0, y1, (1 - fx) * fy}, {x1, y1, fx * fy}};
  float acc[4] = {0, 0, 0, 0};
  for (const auto& t : taps) {
    if (t.w == 0.0f) continue;
    const float* p = pixels.data() + (t.y * width + t.x) * 4;
    for (int k = 0; k < 4; ++k) acc[k] += t.w * p[k];
  }
  const float a = acc[3];
  // An infinite or NaN position makes the weights NaN, and a NaN alpha fails this test too.
  if (!(a > 0.0f)) return {0, 0, 0, 0};
  return {acc[0] / a, acc[1] / a, acc[2] / a, std::min(a, 1.0f)};
}

std::array<float, 4> sample_placed(const PatternTile& tile, const Placement& pl, double x, double y) {
  const double dx = x - pl.origin_x, dy = y - pl.origin_y;
  return tile.sample((pl.cos * dx - pl.sin * dy) * pl.inverse_scale, (pl.sin * dx + pl.cos * dy) * pl.inverse_scale);
}

std::optional<PatternTile> pattern_tile(const doc::Pattern& pattern) {
  const uint32_t w = pattern.width, h = pattern.height;
  if (w == 0 || h == 0) return std::nullopt;
  constexpr uint32_t kMaxSide = std::numeric_limits<int32_t>::max();
  if (w > kMaxSide || h > kMaxSide || !base::buffer_bytes(uint64_t{w} * h, 16)) return std::nullopt;
  PatternTile tile;
  tile.width = w;
  tile.height = h;
  tile.pixels.resize(static_cast<size_t>(w) * h * 4);
  color::read_region_rgba(pattern.surface, {0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)}, tile.pixels);
  for (size_t i = 0; i < tile.pixels.size(); i += 4) {
    float* p = tile.pixels.data() + i;
    p[0] *= p[3];
    p[1] *= p[3];
    p[2] *= p[3];
  }
  return tile;
}

PatternCache::PatternCache(std::span<const doc::Pattern> patterns, uint64_t budget)
    : patterns_(patterns), budget_(budget) {}

PatternCache new_pattern_cache(std::span<const doc::Pattern> patterns, uint64_t budget) {
  return PatternCache(patterns, budget);
}

size_t PatternCache::entry_count() const {
  std::lock_guard lock(mutex_);
  return map_.size();
}

uint64_t PatternCache::bytes_charged() const {
  std::lock_guard lock(mutex_);
  return used_;
}

namespace {

PatternTileRef build(const doc::Pattern& p) {
  std::optional<PatternTile> t = pattern_tile(p);
  return t ? std::make_shared<const PatternTile>(std::move(*t)) : nullptr;
}

}  // namespace

const doc::Pattern* PatternCache::record(std::string_view id, std::string_view name) const {
  return doc::find_preset_by_id_or_name(patterns_, id, name);
}

PatternTileRef PatternCache::tile(std::string_view id, std::string_view name) const {
  const doc::Pattern* p = record(id, name);
  if (!p || p->width == 0 || p->height == 0) return nullptr;
  // The subtraction needs `p` to point into patterns_, so the borrowed list must not be
  // reallocated.
  const size_t key = static_cast<size_t>(p - patterns_.data());
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard lock(mutex_);
    if (auto it = map_.find(key); it != map_.end()) {
      entry = it->second;
    } else {
      const uint64_t texels = uint64_t{p->width} * p->height;  // below 2^64: both sides are 32-bit
      // Clamped at 0, since the unsigned difference would wrap round to a huge allowance.
      const uint64_t room = used_ > budget_ ? 0 : budget_ - used_;
      // The texel bound comes first because 2^60 * 16 no longer fits 64 bits. A 1024 × 1024
      // pattern charges 16 MiB.
      if (texels < (uint64_t{1} << 60) && map_.size() <= 63 && texels * 16 <= room) {
        entry = std::make_shared<Entry>();
        used_ += texels * 16;
        map_.emplace(key, entry);
      }
    }
  }
  if (!entry) return build(*p);  // no room: built for this request only
  // Runs without mutex_, so a slow build holds up only requests for the same pattern. If it
  // throws, the flag stays unset and the next caller tries again, with the bytes still charged.
  std::call_once(entry->once, [&] { entry->tile = build(*p); });
  return entry->tile;
}

PatternTileRef render_pattern_tile(const PatternCache& cache, std::string_view id, std::string_view name) {
  return cache.tile(id, name);
}

}  // namespace qv::compose
