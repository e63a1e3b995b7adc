// The feather blur of mask rasters: three running-mean box passes along the rows or the columns of a
// plane of f32 values, with the values at the ends of a line repeated outwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qv::compose {

// How a line and a position along it address the plane: rows (line × width + position) or columns
// (line + position × width).
enum class LineIndex : uint8_t { Row, Column };

constexpr size_t row_index(size_t line, size_t position, size_t width) { return line * width + position; }
constexpr size_t column_index(size_t line, size_t position, size_t width) { return line + position * width; }

// Blurs `lines` lines of `n` values each, in place: three passes of the mean of the 2r + 1 values around
// every position, each pass reading what the previous one wrote. The sum runs in f32 and is divided by
// 2r + 1 (raster::box_mean_lines, BoxSum::F32Divided), so a pass costs O(n) whatever the radius.
// `scratch` is the caller's line buffer, reused for every group of lines and grown to 8n values when
// shorter. Radius 0 leaves the plane unchanged.
// An index map that leaves the plane, or n = 0 with lines > 0, is a programming error.
void box_blur_lines(std::vector<float>& scratch, uint32_t r, std::span<float> plane, size_t n, size_t lines,
                    size_t width, LineIndex index);

}  // namespace qv::compose
