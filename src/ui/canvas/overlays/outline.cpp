/*
 * Samples the mask once per cell into a grid of zeros and ones, then walks the borders between
 * neighbouring cells and joins adjacent differing ones into long segments. Rows are sampled in
 * parallel, but the segments are gathered serially afterwards, which keeps their order fixed. Cell
 * edges lie on multiples of the step in document space, not relative to the rectangle.
 */
#include "ui/canvas/overlays/outline.hpp"

#include <algorithm>
#include <tbb/parallel_for.h>

namespace qv::ui {

namespace {

// For positive b this rounds down where plain division rounds toward zero: floor_div(-5, 4) is
// -((5 + 3) / 4) = -2.
int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int64_t ceil_div(int64_t a, int64_t b) { return -floor_div(-a, b); }

}  // namespace

std::vector<OutlineSegment> mask_outline_segments(const raster::Surface& mask, const geom::Rect& r, uint32_t step) {
  std::vector<OutlineSegment> out;
  if (r.x0 >= r.x1 || r.y0 >= r.y1) return out;
  const int64_t s = std::max<uint32_t>(step, 1), half = s / 2;
  // The first and last cells have their samples outside the rectangle and stay 0, so a selection
  // that reaches the edge still gets a closed outline. For x from 0 to 10 and s = 4, c0 is -1 and
  // c1 is 3.
  const int64_t c0 = floor_div(r.x0, s) - 1, c1 = ceil_div(r.x1, s);
  const int64_t r0 = floor_div(r.y0, s) - 1, r1 = ceil_div(r.y1, s);
  const auto cols = static_cast<size_t>(c1 - c0 + 1), rows = static_cast<size_t>(r1 - r0 + 1);
  std::vector<uint8_t> grid(cols * rows, 0);
  const int64_t first_x = c0 * s + half;
  // The sample columns inside the rectangle: the rest of each row is never read.
  const int64_t k_lo = std::max<int64_t>(0, ceil_div(r.x0 - first_x, s));
  // Exclusive end. In the same example first_x is -2, k_lo is 1 and k_hi is 3: x = 2 and 6 are
  // read, 10 is not.
  const int64_t k_hi = std::min<int64_t>(static_cast<int64_t>(cols), ceil_div(r.x1 - first_x, s));
  // Each task writes only its own row of `grid`, so no locking is needed.
  tbb::parallel_for(size_t{0}, rows, [&](size_t row) {
    const int64_t y = (r0 + static_cast<int64_t>(row)) * s + half;
    if (y < r.y0 || y >= r.y1 || k_hi <= k_lo) return;
    std::vector<float> values(static_cast<size_t>(k_hi - k_lo));
    raster::surface_pixel_run(mask, static_cast<int32_t>(y), static_cast<int32_t>(first_x + k_lo * s),
                              static_cast<int32_t>(std::min<int64_t>(s, INT32_MAX)), 0, values);
    uint8_t* cells = grid.data() + row * cols;
    for (size_t k = 0; k < values.size(); ++k) cells[static_cast<size_t>(k_lo) + k] = values[k] > 0.5f;
  });
  // Cells can overhang the rectangle, so their edges are pulled back to it: a cell from 8 to 12
  // ends at 10.
  auto cx = [&](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, r.x0, r.x1)); };
  auto cy = [&](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, r.y0, r.y1)); };
  auto cell = [&](size_t row, size_t col) { return grid[row * cols + col]; };
  for (size_t i = 1; i < rows; ++i) {
    const int32_t y = cy((r0 + static_cast<int64_t>(i)) * s);
    for (size_t a = 0; a < cols;) {
      if (cell(i, a) == cell(i - 1, a)) {
        ++a;
        continue;
      }
      size_t b = a + 1;
      while (b < cols && cell(i, b) != cell(i - 1, b)) ++b;
      out.push_back({cx((c0 + static_cast<int64_t>(a)) * s), y, cx((c0 + static_cast<int64_t>(b)) * s), y});
      a = b;
    }
  }
  for (size_t j = 1; j < cols; ++j) {
    const int32_t x = cx((c0 + static_cast<int64_t>(j)) * s);
    for (size_t a = 0; a < rows;) {
      if (cell(a, j) == cell(a, j - 1)) {
        ++a;
        continue;
      }
      size_t b = a + 1;
      while (b < rows && cell(b, j) != cell(b, j - 1)) ++b;
      out.push_back({x, cy((r0 + static_cast<int64_t>(a)) * s), x, cy((r0 + static_cast<int64_t>(b)) * s)});
      a = b;
    }
  }
  return out;
}

}  // namespace qv::ui
