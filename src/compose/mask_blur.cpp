#include "compose/mask_blur.hpp"

#include <algorithm>

#include "base/fault.hpp"
#include "raster/box_blur.hpp"

namespace qv::compose {

namespace {

// Three passes over up to four lines at a time: the lines are gathered into the first quarter of the
// scratch, blurred back and forth between its halves, and scattered back into the plane.
template <class Index>
void blur_lines(std::vector<float>& scratch, uint32_t r, std::span<float> plane, size_t n, size_t lines,
                Index index) {
  constexpr size_t kGroup = 4;
  if (scratch.size() < 2 * kGroup * n) scratch.resize(2 * kGroup * n);
  float* a = scratch.data();
  float* b = scratch.data() + kGroup * n;
  for (size_t line = 0; line < lines; line += kGroup) {
    const size_t group = std::min(kGroup, lines - line);
    float* pa[kGroup];
    float* pb[kGroup];
    for (size_t g = 0; g < group; ++g) {
      pa[g] = a + g * n;
      pb[g] = b + g * n;
      for (size_t k = 0; k < n; ++k) pa[g][k] = plane[index(line + g, k)];
    }
    const int64_t len = static_cast<int64_t>(n);
    raster::box_mean_lines(pa, pb, group, len, 1, r, raster::BoxSum::F32Divided);
    raster::box_mean_lines(pb, pa, group, len, 1, r, raster::BoxSum::F32Divided);
    raster::box_mean_lines(pa, pb, group, len, 1, r, raster::BoxSum::F32Divided);
    for (size_t g = 0; g < group; ++g)
      for (size_t k = 0; k < n; ++k) plane[index(line + g, k)] = pb[g][k];
  }
}

}  // namespace

void box_blur_lines(std::vector<float>& scratch, uint32_t r, std::span<float> plane, size_t n, size_t lines,
                    size_t width, LineIndex index) {
  if (lines == 0) return;
  QV_ASSERT(n >= 1, "box blur of an empty line");
  // The largest index either map produces is that of the last position of the last line.
  const size_t top = index == LineIndex::Row ? row_index(lines - 1, n - 1, width)
                                             : column_index(lines - 1, n - 1, width);
  QV_ASSERT(top < plane.size() && (index == LineIndex::Row ? n <= width : lines <= width),
            "box blur lines outside the plane");
  if (r == 0) return;  // three copies of each line: nothing changes
  if (index == LineIndex::Row)
    blur_lines(scratch, r, plane, n, lines, [width](size_t l, size_t p) { return row_index(l, p, width); });
  else
    blur_lines(scratch, r, plane, n, lines, [width](size_t l, size_t p) { return column_index(l, p, width); });
}

}  // namespace qv::compose
