#include "compose/mask_blur.hpp"

#include <algorithm>

#include "base/fault.hpp"

namespace qv::compose {

namespace {

template <class Index>
void blur_lines(std::vector<float>& scratch, uint32_t r, std::span<float> plane, size_t n, size_t lines,
                Index index) {
  if (scratch.size() < n) scratch.resize(n);
  const float divisor = static_cast<float>(2.0 * r + 1.0);
  const int64_t last = static_cast<int64_t>(n) - 1;
  const int64_t ri = r;
  for (size_t line = 0; line < lines; ++line) {
    for (int pass = 0; pass < 3; ++pass) {
      for (size_t k = 0; k < n; ++k) scratch[k] = plane[index(line, k)];
      // Positions outside the line read its end values.
      auto at = [&](int64_t j) { return scratch[static_cast<size_t>(std::clamp<int64_t>(j, 0, last))]; };
      float s = 0.0f;
      for (int64_t j = -ri; j <= ri; ++j) s += at(j);
      for (size_t k = 0; k < n; ++k) {
        plane[index(line, k)] = s / divisor;
        const int64_t kk = static_cast<int64_t>(k);
        s = s + (at(kk + ri + 1) - at(kk - ri));
      }
    }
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
