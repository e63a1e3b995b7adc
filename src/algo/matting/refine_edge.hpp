// Edge refinement of a selection mask by matting against the image: near the mask's binary edge the
// coverage is pulled toward a colour-guided filter of itself, then the whole mask is smoothed,
// feathered, steepened and shifted as asked. Tiles of 256 x 256 run on the pool.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "algo/region_mask.hpp"
#include "algo/segment/pixel_source.hpp"

namespace qv::algo {

struct RefineParams {
  float radius = 0;      // pixels: width of the matted edge band; 0 or less turns the edge stage off
  float smooth = 0;      // 0..100: blur sigma smooth / 25 pixels, then re-steepened
  float feather = 0;     // pixels: Gaussian sigma feather / 2
  float contrast = 0;    // 0..100: the ramp around 0.5 steepened up to 100 times
  float shift_edge = 0;  // -100..100: percent of max(radius, 4) pixels out (positive) or in
  bool smart_radius = false;  // the band follows the width of the image's colour transition
};

// What a refinement reads the coverage from: exactly rect's values, row-major, 0..1 (0 outside the
// mask). Called from pool threads.
class CoverageSource {
 public:
  virtual ~CoverageSource() = default;
  virtual std::vector<float> read_coverage(const geom::Rect& rect) const = 0;
};

// Coverage of a region mask: byte / 255 inside its rectangle, 0 outside.
class RegionMaskCoverage final : public CoverageSource {
 public:
  explicit RegionMaskCoverage(const RegionMask& mask) : mask_(mask) {}
  std::vector<float> read_coverage(const geom::Rect& rect) const override;

 private:
  const RegionMask& mask_;
};

// The stages of one tile region (edge, smoothing, feather, contrast, shift) on width x height values;
// `guide` (the tile's colours) is needed only when radius > 0.
std::vector<float> refine_tile(const RgbImage* guide, std::span<const float> coverage, size_t width, size_t height,
                               const RefineParams& params);

// The refined mask of the coverage in `mask_rect` (its non-zero content) within `bounds`, trimmed;
// none when nothing is left.
std::optional<RegionMask> refine_edge_mask(const PixelSource& pixels, const CoverageSource& coverage,
                                           const geom::Rect& mask_rect, const geom::Rect& bounds,
                                           const RefineParams& params);

}  // namespace qv::algo
