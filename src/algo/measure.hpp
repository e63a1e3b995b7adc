// Whole-image passes of the measurement log: grey values of a composite, the 8-connected features of a
// selection mask with their statistics, and the outline lengths of labelled regions (marching squares
// over pixel centres). All run on the task pool; no result depends on the number of threads.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "geom/geom.hpp"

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

// The 8-connected components of the non-zero bytes of a row-major mask: -1 for an unset byte, else
// the component's number, 0, 1, 2, … in the order in which each component's first pixel comes in a
// row-major scan. Rows are labelled in bands on the pool and the bands joined along their seams, so
// the numbering is the same whatever the banding.
struct ComponentLabels {
  std::vector<int32_t> labels;
  uint32_t count = 0;
};
ComponentLabels label_components_8(std::span<const uint8_t> mask, uint32_t width, uint32_t height);

// What a selection measurement reports of one feature (or of all of them together).
struct MeasurementFeature {
  std::array<uint64_t, 256> histogram{};  // bin: the clamped grey value times 255, rounded
  double area = 0;                        // selected pixels
  double perimeter = 0;                   // pixels
  geom::Rect bounds{};                    // half-open, document coordinates; empty when nothing counted
  double gray_min = 0, gray_max = 0, gray_mean = 0, gray_median = 0;  // in depth units
};

// The median of 16-bit samples over 65535 (0 for none): the middle sample, or the mean of the two
// middle ones for an even count, found by selection. The samples are reordered.
double median_of_samples(std::span<uint16_t> samples);

// The features of a region: `mask` and `gray` hold one entry per pixel of the width x height region
// whose top-left pixel is (x0, y0) in the document; grey values are scaled by `depth` in the result.
// With `all_samples`, the clamped 16-bit sample of every selected pixel in row-major order, for the
// median of the whole selection.
std::vector<MeasurementFeature> segment_features(std::span<const uint8_t> mask, std::span<const float> gray,
                                                 uint32_t width, uint32_t height, int32_t x0, int32_t y0,
                                                 double depth, std::vector<uint16_t>* all_samples = nullptr);

}  // namespace qv::algo
