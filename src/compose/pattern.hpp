// Pattern tiles: a document pattern's pixels as premultiplied display RGBA, sampled bilinearly with
// wrap-around on both axes, and the per-composite cache that builds each pattern's tile at most once.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "compose/placement.hpp"
#include "doc/document.hpp"

namespace qv::compose {

struct PatternTile {
  std::vector<float> pixels;  // width × height texels of (r·a, g·a, b·a, a), row-major
  uint32_t width = 0, height = 0;

  // Straight RGBA at (u, v) in texel units, texel (i, j) covering [i, i + 1) × [j, j + 1): bilinear over
  // the four nearest texel centres on premultiplied colour, so transparent texels do not bleed their
  // colour; the tile repeats in both directions. Any finite or non-finite position is safe; non-finite
  // ones give transparent black. Allocates nothing.
  std::array<float, 4> sample(double u, double v) const;
};

using PatternTileRef = std::shared_ptr<const PatternTile>;

// Straight RGBA of `tile` laid out by `placement` at the document position (x, y).
std::array<float, 4> sample_placed(const PatternTile& tile, const Placement& placement, double x, double y);

// None when the pattern has no pixels (a zero side) or its tile would not fit the buffer limits.
std::optional<PatternTile> pattern_tile(const doc::Pattern& pattern);

// Bytes every composite's cache may charge for tiles.
inline constexpr uint64_t kPatternCacheBudget = uint64_t{64} << 20;

// The tiles of one composite request (or of a context a caller keeps for one document). Borrows the
// pattern list, which must outlive the cache. At most 64 patterns and `budget` bytes (16 per texel,
// charged when an entry is made and never given back) are held; a pattern that does not fit is built
// anew on every request. Shared by all work items of a composite: the lock covers only look-up, budget
// test and insertion, and a cached tile is built once while other threads asking for it wait.
class PatternCache {
 public:
  PatternCache(std::span<const doc::Pattern> patterns, uint64_t budget);
  PatternCache(const PatternCache&) = delete;
  PatternCache& operator=(const PatternCache&) = delete;

  // The tile of the pattern found by id, then by name; null when neither finds one or it has no pixels.
  PatternTileRef tile(std::string_view id, std::string_view name) const;
  // The pattern record `tile` would build from, found the same way; null when neither finds one.
  const doc::Pattern* record(std::string_view id, std::string_view name) const;

  size_t entry_count() const;
  uint64_t bytes_charged() const;

 private:
  struct Entry {
    std::once_flag once;
    PatternTileRef tile;
  };
  std::span<const doc::Pattern> patterns_;
  uint64_t budget_;
  mutable std::mutex mutex_;
  // Keyed by the pattern record's position in the borrowed list: stable for the cache's life, unlike
  // ids or names, which two patterns may share.
  mutable std::unordered_map<size_t, std::shared_ptr<Entry>> map_;
  mutable uint64_t used_ = 0;
};

PatternCache new_pattern_cache(std::span<const doc::Pattern> patterns, uint64_t budget = kPatternCacheBudget);

// The pattern's tile through `cache`.
PatternTileRef render_pattern_tile(const PatternCache& cache, std::string_view id, std::string_view name);

}  // namespace qv::compose
