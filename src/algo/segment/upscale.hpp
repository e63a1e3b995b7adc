// Coarse 0/1 labels made into a full-resolution mask: nearest-neighbour enlargement, a graph cut at
// full resolution in the tiles a label boundary crosses, softened boundary, trimmed result.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "algo/region_mask.hpp"
#include "algo/segment/color_gmm.hpp"
#include "algo/segment/pixel_source.hpp"

namespace qv::algo {

// What every refinement tile shares: the coarse grid (cw x ch labels of `scale` pixels from rect's
// corner), its edge map (1 where a neighbour's label differs) and the (foreground, background) models.
struct LabelGrid {
  geom::Rect rect;
  uint32_t scale = 1;
  std::span<const uint8_t> labels;
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> edges;
};

// Per output row: 0 - label of each pixel's coarse cell (255 or 0).
void upsample_labels_nearest(std::span<uint8_t> row, int32_t y, const LabelGrid& grid);
// The 0/1 labels of `tile` (at most 192 x 192 inside grid.rect) cut again at full resolution over the
// tile grown by 12 pixels: pixels of boundary cells are undecided, the others keep their cell's label.
std::vector<uint8_t> refine_label_tile(const geom::Rect& tile, const LabelGrid& grid, const PixelSource& source,
                                       const std::pair<ColorGmm, ColorGmm>& models);
// The mask of rect from the coarse labels; none when nothing is selected.
std::optional<RegionMask> upscale_labels_refined(const geom::Rect& rect, const PixelSource& source, uint32_t scale,
                                                 std::span<const uint8_t> labels, uint32_t cw, uint32_t ch,
                                                 const std::optional<std::pair<ColorGmm, ColorGmm>>& models);

}  // namespace qv::algo
