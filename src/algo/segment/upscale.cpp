// Label upscaling. Tiles are refined independently on the pool; each owns its graph and writes only
// its own output pixels (its 12-pixel margin feeds the cut but is not written).
#include "algo/segment/upscale.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "algo/segment/graph_cut.hpp"
#include "algo/segment/mask_components.hpp"

namespace qv::algo {

namespace {

// Fills the whole rectangle with enlarged coarse labels first, then overwrites the tiles that a
// label boundary crosses with a fresh graph cut, and softens and trims the joined mask last. The
// steps depend on this order, since tiles without a boundary keep the first fill. The grid is
// built once and only read by the parallel tasks. At scale 1 the labels are copied directly and no
// cut is made.
constexpr int32_t kTile = 192, kMargin = 12;

// The position must not lie before the grid's corner, because the offset is converted to unsigned.
// The clamp gives leftover pixels to the last cell: with scale 3 and 333 cells, offset 999 divides
// to 333 and becomes 332.
size_t cell_of(const LabelGrid& g, int32_t x, int32_t y) {
  const uint32_t cx = std::min<uint32_t>(g.width - 1, uint32_t(int64_t(x) - g.rect.x0) / g.scale);
  const uint32_t cy = std::min<uint32_t>(g.height - 1, uint32_t(int64_t(y) - g.rect.y0) / g.scale);
  return size_t(cy) * g.width + cx;
}

// Diagonal neighbours count and both sides of a boundary are marked, so the undecided strip is at
// least two cells wide. The outer border of the grid is no boundary in itself.
std::vector<uint8_t> edge_map(std::span<const uint8_t> labels, uint32_t cw, uint32_t ch) {
  std::vector<uint8_t> e(size_t(cw) * ch, 0);
  for (uint32_t y = 0; y < ch; ++y)
    for (uint32_t x = 0; x < cw; ++x) {
      const uint8_t l = labels[size_t(y) * cw + x];
      for (int dy = -1; dy <= 1 && !e[size_t(y) * cw + x]; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int64_t nx = int64_t(x) + dx, ny = int64_t(y) + dy;
          if (nx < 0 || ny < 0 || nx >= cw || ny >= ch) continue;
          if (labels[size_t(ny) * cw + size_t(nx)] != l) {
            e[size_t(y) * cw + x] = 1;
            break;
          }
        }
    }
  return e;
}

}  // namespace

void upsample_labels_nearest(std::span<uint8_t> row, int32_t y, const LabelGrid& grid) {
  // Labels must be 0 or 1: 0 - 1 wraps to 255 in a byte.
  for (size_t x = 0; x < row.size(); ++x) row[x] = uint8_t(0 - grid.labels[cell_of(grid, int32_t(grid.rect.x0 + int64_t(x)), y)]);
}

std::vector<uint8_t> refine_label_tile(const geom::Rect& tile, const LabelGrid& grid, const PixelSource& source,
                                       const std::pair<ColorGmm, ColorGmm>& models) {
  const geom::Rect g = grown_within(tile, kMargin, grid.rect);
  const size_t gw = size_t(g.width()), gh = size_t(g.height()), n = gw * gh;
  const RgbImage image = source.read_rgb(g);
  std::vector<uint8_t> trimap(n);
  std::vector<float> fg(n, 0), bg(n, 0);
  for (size_t y = 0; y < gh; ++y)
    for (size_t x = 0; x < gw; ++x) {
      const size_t i = y * gw + x, c = cell_of(grid, int32_t(g.x0 + int64_t(x)), int32_t(g.y0 + int64_t(y)));
      const uint8_t l = grid.labels[c];
      if (!grid.edges[c]) {
        // This trimap is coded differently from the one in subject selection: 0 is undecided, 1
        // foreground and 2 background, so label 1 gives 1 and label 0 gives 2.
        trimap[i] = uint8_t(2 - l);
        continue;
      }
      trimap[i] = 0;
      // The 0.4 is added to the side that disagrees with the coarse label, so near ties keep it.
      // With costs 3.0 and 3.2 and coarse label 0, foreground rises to 3.4 and background is the
      // cheaper.
      fg[i] = float(std::clamp(-gmm_log_likelihood(models.first, image.pixels[i]), -50.0, 200.0)) + (l == 0 ? 0.4f : 0.0f);
      bg[i] = float(std::clamp(-gmm_log_likelihood(models.second, image.pixels[i]), -50.0, 200.0)) + (l != 0 ? 0.4f : 0.0f);
    }
  const std::vector<uint8_t> labels = graph_cut_labels(image, fg, bg, trimap, 50.0f, contrast_beta(image));
  const size_t tw = size_t(tile.width()), th = size_t(tile.height());
  std::vector<uint8_t> out(tw * th);
  for (size_t y = 0; y < th; ++y)
    std::copy_n(labels.data() + (size_t(tile.y0 - g.y0) + y) * gw + size_t(tile.x0 - g.x0), tw, out.data() + y * tw);
  return out;
}

std::optional<RegionMask> upscale_labels_refined(const geom::Rect& rect, const PixelSource& source, uint32_t scale,
                                                 std::span<const uint8_t> labels, uint32_t cw, uint32_t ch,
                                                 const std::optional<std::pair<ColorGmm, ColorGmm>>& models) {
  const size_t W = size_t(rect.width()), H = size_t(rect.height());
  RegionMask out{rect, std::vector<uint8_t>(W * H, 0)};
  if (W == 0 || H == 0) return std::nullopt;
  if (scale > 1 && cw > 0 && ch > 0) {
    LabelGrid grid{rect, scale, labels, cw, ch, edge_map(labels, cw, ch)};
    tbb::parallel_for(size_t(0), H, [&](size_t y) {
      // Each task writes one row of its own, so the rows can be filled in any order.
      upsample_labels_nearest(std::span<uint8_t>(out.coverage).subspan(y * W, W), int32_t(rect.y0 + int64_t(y)), grid);
    });
    if (models) {
      std::vector<geom::Rect> tiles;
      for (int64_t ty = rect.y0; ty < rect.y1; ty += kTile)
        for (int64_t tx = rect.x0; tx < rect.x1; tx += kTile) {
          const geom::Rect t{int32_t(tx), int32_t(ty), int32_t(std::min<int64_t>(tx + kTile, rect.x1)),
                             int32_t(std::min<int64_t>(ty + kTile, rect.y1))};
          // Cell range under the tile; x1 and y1 are exclusive, hence the - 1 below. At scale 4,
          // pixels 192 to 383 cover cells 48 to 95.
          const uint32_t c0 = uint32_t((t.x0 - int64_t(rect.x0)) / scale), r0 = uint32_t((t.y0 - int64_t(rect.y0)) / scale);
          const uint32_t c1 = std::min<uint32_t>(cw - 1, uint32_t((t.x1 - 1 - int64_t(rect.x0)) / scale));
          const uint32_t r1 = std::min<uint32_t>(ch - 1, uint32_t((t.y1 - 1 - int64_t(rect.y0)) / scale));
          bool edge = false;
          for (uint32_t r = r0; r <= r1 && !edge; ++r)
            for (uint32_t c = c0; c <= c1 && !edge; ++c) edge = grid.edges[size_t(r) * cw + c] != 0;
          // Without a boundary cell all pixels of the tile would be fixed to their coarse label,
          // so a cut could change nothing.
          if (edge) tiles.push_back(t);
        }
      tbb::parallel_for(size_t(0), tiles.size(), [&](size_t k) {
        const geom::Rect& t = tiles[k];
        const std::vector<uint8_t> bytes = refine_label_tile(t, grid, source, *models);
        const size_t tw = size_t(t.width());
        // Tiles do not overlap, so the parallel tasks write separate bytes of the shared mask.
        for (int64_t y = 0; y < t.height(); ++y)
          for (size_t x = 0; x < tw; ++x)
            out.coverage[size_t(t.y0 - rect.y0 + y) * W + size_t(t.x0 - rect.x0) + x] = uint8_t(0 - bytes[size_t(y) * tw + x]);
      });
    }
  } else {
    // If the labels are fewer than the pixels, the remainder stays unselected.
    const size_t m = std::min(labels.size(), W * H);
    for (size_t i = 0; i < m; ++i) out.coverage[i] = uint8_t(0 - labels[i]);
  }
  // Runs on the joined mask once all tiles are done, so a boundary that passes from one tile to
  // the next is softened as one.
  soften_mask_edges(out.coverage, W, H);
  return trim_mask(out);
}

}  // namespace qv::algo
