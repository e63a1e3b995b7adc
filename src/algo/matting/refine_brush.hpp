// The refine brush: strokes (and, for hair, an automatic band along the whole edge) paint a weight
// map, and wherever it is positive the mask is pulled toward a guided-filter matte whose radius grows
// with the document size.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "algo/matting/refine_edge.hpp"
#include "base/expected.hpp"

namespace qv::algo {

struct RefineStroke {
  std::vector<std::array<float, 2>> points;  // document pixels, in stroke order
  float radius = 1;
  bool erase = false;
};

struct EdgeBandRequest {
  bool enabled = false;
  geom::Rect rect;  // where to look for the edge
};

struct EdgeBand {
  geom::Rect rect;
  std::vector<float> weights;
};

// Weight 1 up to h - 0.5 pixels from the coverage's binary edge, falling to 0 at h + 0.5; none without
// an edge near `rect`.
std::optional<EdgeBand> edge_band_weights(const CoverageSource& coverage, const geom::Rect& rect,
                                          const geom::Rect& bounds, float band_width);

// The matte radius for a document: round(max(W, H) / 160) within 2..64.
int32_t refine_brush_radius(const geom::Rect& bounds);

// `mask` (or, without one, the coverage source) corrected under the painted weights, trimmed. Segments
// are clipped to the paint area before they are densified, so far-away points cost nothing; the matte
// is filtered in 256 x 256 tiles with a halo of twice its radius on the pool. Fails with the memory
// message when the paint area's planes cannot be held.
base::expected<std::optional<RegionMask>, std::string> refine_brush_mask(
    const PixelSource& pixels, const CoverageSource& coverage, const std::optional<RegionMask>& mask,
    std::span<const RefineStroke> strokes, const EdgeBandRequest& band, const geom::Rect& bounds);

}  // namespace qv::algo
