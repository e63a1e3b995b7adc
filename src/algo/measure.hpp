// Whole-image passes of the measurement log: grey values of a composite and the outline lengths of
// labelled regions (marching squares over pixel centres). Both run on the task pool.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qv::algo {

// One grey value per RGBA pixel (four floats each): (0.3 R + 0.59 G) + 0.11 B in single precision;
// alpha is ignored.
std::vector<float> luminance_values(std::span<const float> rgba);

// Outline length of every region of a label map (width x height labels, row-major, -1 background,
// 0..count-1 regions), indexed by label. Windows of 2 x 2 pixel centres, including those straddling the
// one-pixel frame outside the image, add 1/sqrt(2) for one or three labelled corners, sqrt(2) for two
// diagonal ones and 1 for two adjacent ones, credited to the first labelled corner in the order
// top-left, top-right, bottom-right, bottom-left. Labels outside 0..count-1 count as labelled but
// credit nothing. A map shorter than width x height reads as background where it ends.
std::vector<double> object_perimeters(std::span<const int32_t> labels, uint32_t width, uint32_t height,
                                      uint32_t count);

}  // namespace qv::algo
