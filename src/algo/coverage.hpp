// Coverage lists (one 0..1 float per pixel, row by row): read from a selection, met with the existing
// selection by a mode, grown, shrunk, bordered, smoothed and feathered by a radius, and turned into the
// 8-bit grey surfaces that selections and layer masks are stored as.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "algo/region_mask.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace qv::algo {

// How a new shape meets the existing selection.
enum class SelectionMode : uint8_t { Replace = 0, Add = 1, Subtract = 2, Intersect = 3 };

// A coverage value as a selection byte: clamp to 0..1, x 255 + 0.5, truncated; NaN gives 0.
uint8_t coverage_to_byte(float v);

// One coverage value 0..1 per pixel of `rect`, row-major: the first channel of each pixel (the
// default pixel's where no tile is stored); zeros without a surface; empty for an empty rectangle or
// one too large to hold.
std::vector<float> mask_region_f32(const raster::Surface* surface, const geom::Rect& rect);

// The first channel of each pixel of `rect` as the byte nearest to clamp(v, 0, 1) x 255.
std::vector<uint8_t> region_coverage_u8(const raster::Surface& surface, const geom::Rect& rect);

// The values of a byte mask over rows [ya, yb) and columns [xa, xb), row by row: byte / 255, 0 where
// a position lies outside the mask's rectangle. A forward range; the mask must outlive it.
class RegionMaskValues {
 public:
  RegionMaskValues(const RegionMask& mask, int64_t ya, int64_t yb, int64_t xa, int64_t xb)
      : mask_(&mask), ya_(ya), xa_(xa), width_(xb > xa ? size_t(xb - xa) : 0),
        count_(width_ && yb > ya ? width_ * size_t(yb - ya) : 0) {}
  float operator*() const;
  RegionMaskValues& operator++() {
    ++i_;
    return *this;
  }
  bool done() const { return i_ >= count_; }
  size_t size() const { return count_; }

 private:
  const RegionMask* mask_;
  int64_t ya_, xa_;
  size_t width_, count_;
  size_t i_ = 0;
};
inline RegionMaskValues region_mask_values(const RegionMask& mask, int64_t ya, int64_t yb, int64_t xa, int64_t xb) {
  return RegionMaskValues(mask, ya, yb, xa, xb);
}

// The new selection made from `coverage` over `rect` met with `existing` by `mode`: Replace takes the
// new values, Add the larger, Subtract old minus new floored at 0, Intersect the smaller. Nothing
// outside `rect` survives; values beyond the end of `coverage` count as 0. None when every byte is 0.
std::optional<raster::Surface> combine_selection(const raster::Surface* existing, std::span<const float> coverage,
                                                 const geom::Rect& rect, SelectionMode mode);

// The new selection made from a byte region (none counts as an empty one). Replace (and Add without
// an existing selection) takes the region alone; Add and Subtract keep the existing selection outside
// the region's rectangle; Intersect keeps nothing outside it; Subtract or Intersect without an existing
// selection give none. None whenever nothing is selected.
std::optional<raster::Surface> apply_mask_to_selection(const raster::Surface* existing,
                                                       const std::optional<RegionMask>& mask, SelectionMode mode);

// Grown by `radius` pixels: each value becomes max(value, clamp(radius + 1 - d, 0, 1)), d being the
// exact Euclidean distance to the nearest pixel whose coverage is at least 0.5 (no such pixel leaves
// the values as they are). A radius that is not finite counts as 0. `coverage` must hold width x height
// values.
std::vector<float> expand_mask(std::span<const float> coverage, uint32_t width, uint32_t height, float radius);
// The same values through the whole-plane distance transform, at any radius. expand_mask takes it for
// large radii; for small ones it works in tiles that see only the seeds within reach, and this is the
// reference those tiles are tested against.
std::vector<float> expand_mask_by_transform(std::span<const float> coverage, uint32_t width, uint32_t height,
                                            float radius);
// Shrunk by `radius`: 1 - expand_mask(1 - coverage).
std::vector<float> contract_mask(std::span<const float> coverage, uint32_t width, uint32_t height, float radius);

// The exact Euclidean distance from each pixel to the nearest pixel whose byte is not 0 (those get 0;
// about 1e10 where there is none). `mask` must hold width x height bytes.
std::vector<float> distance_transform(std::span<const uint8_t> mask, uint32_t width, uint32_t height);
// d(q) = min over p of (q - p)^2 + f(p), in f32: the squared-distance transform of sampled values.
std::vector<float> distance_transform_1d(std::span<const float> f);

// The smallest box (x1, y1 exclusive) holding every value that is not 0 (NaN counts, -0 does not);
// none when there is no such value or `values` is shorter than width x height.
struct MaskBounds {
  size_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  friend bool operator==(const MaskBounds&, const MaskBounds&) = default;
};
std::optional<MaskBounds> mask_bounds(std::span<const float> values, size_t width, size_t height);

// A band straddling the edge: max(0, expand(radius / 2) - contract(radius / 2)).
std::vector<float> border_mask(std::span<const float> coverage, uint32_t width, uint32_t height, float radius);

// A box average of window 2n + 1 (n = radius rounded half away from zero, at most 2^24; edge samples
// repeated) followed by clamp((v - 0.5) x 4 + 0.5, 0, 1), worked only inside the bounding box of the
// non-zero values grown by n + 1; an empty coverage stays empty. A buffer that is not width x height
// only passes through the contrast curve.
std::vector<float> smooth_mask(std::span<const float> coverage, uint32_t width, uint32_t height, float radius);

// Gaussian blur with sigma = radius / 2 (capped at 100000; +inf gives the cap, NaN and -inf 0) truncated
// at ceil(3 sigma), the image's outside counting as unselected; no change below sigma 0.1 or for a
// buffer that is not width x height. Worked only over the bounding box of the non-zero values grown by
// the truncation radius, rows then strips of columns (blur_plan.hpp). Values below 1e-7 become 0.
std::vector<float> feather_mask(std::span<const float> coverage, uint32_t width, uint32_t height, float radius);
// How far feather_mask can carry a value, in pixels (0 when it changes nothing).
uint32_t feather_reach(float radius);

// An 8-bit grey surface without alpha, default 0, holding the values over `rect` (quantised as samples
// are), tiles equal to the default dropped; empty for an empty rectangle. `values` must hold one value
// per pixel of `rect`.
raster::Surface coverage_to_mask_surface(std::span<const float> values, const geom::Rect& rect);
// The same from a region's coverage bytes, copied unchanged.
raster::Surface mask_to_selection_surface(const RegionMask& region);

}  // namespace qv::algo
