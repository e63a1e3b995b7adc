// Flat kernels of any shape as lists of horizontal spans, evaluated over per-row running sums so one
// output pixel costs one subtraction per span and channel whatever the span's width; and the
// thinned disc of sample offsets that neighbourhood kernels walk.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "algo/filter_kernels.hpp"

namespace qv::algo {

struct KernelSpan {
  int32_t dy = 0, left = 0, right = 0;  // row offset; first and last column offsets, inclusive
  friend bool operator==(const KernelSpan&, const KernelSpan&) = default;
};

struct SpanKernel {
  std::vector<KernelSpan> spans;
  double area = 0;  // kernel pixels: the divisor of the mean
};

// Per row: entry 0 is 0 and entry x + 1 the f64 sum of the row's pixels 0..x, channels interleaved.
struct RowPrefixSums {
  std::vector<double> table;
  uint32_t width = 0, height = 0, channels = 0;
};

RowPrefixSums build_row_prefix_sums(std::span<const float> samples, uint32_t width, uint32_t height,
                                    uint32_t channels);

// The kernel's mean of each channel at raster column x, row y into mean[0 .. channels): spans on rows
// outside the raster are skipped and span ends clamped to its columns, but the divisor stays the full
// area, so the mean fades towards zero at the border.
void sum_kernel_spans(const RowPrefixSums& sums, const SpanKernel& kernel, int64_t x, int64_t y,
                      std::array<double, 8>& mean);

// sum_kernel_spans for the pixels x0 .. x1 - 1 of raster row y at once: out.means holds their means,
// `channels` values a pixel (at most 8), the same bits the call per pixel gives. Pixels whose spans all
// lie within the columns sum them along the row on the widest vector unit; the ones near the raster's
// sides go pixel by pixel. The pointer lists are scratch kept between calls.
struct SpanRowSums {
  std::vector<double> means;
  std::vector<const double*> hi, lo;
};
void sum_kernel_spans_row(const RowPrefixSums& sums, const SpanKernel& kernel, int64_t x0, int64_t x1,
                          int64_t y, SpanRowSums& out);

// Offsets (dx, dy) of the grid -R, -R + s, ... <= R (rows outer, columns inner) with dx^2 + dy^2 <=
// r^2 + 0.5, in that order; s below 1 counts as 1.
std::vector<std::array<int32_t, 2>> stepped_disc_offsets(float r, int32_t half_width, int32_t step);

// The Shape Blur kernel of `shape` scaled to `radius`: one span per run of inside columns, row by row;
// the single centre pixel below radius 0.5 or when nothing lies inside.
SpanKernel build_shape_kernel(float radius, ShapeKind shape);

// The lens blur's iris at level a (0..8) of radius a x largest x 0.125: a polygon of `blades` sides
// turned by `rotation` (radians), its sides bowed towards the circle by `curvature` (0..1); appended.
struct IrisShape {
  uint32_t blades = 6;
  float rotation = 0, curvature = 0, largest_radius = 0;
};
void build_iris_kernel(const IrisShape& iris, uint32_t level, std::vector<SpanKernel>& out);

}  // namespace qv::algo
