// Element-wise loops over long float rows that the blur and sharpen kernels spend their time in,
// written with explicit vectors (the release build's cost model leaves runtime-length loops scalar)
// and run at the widest vector level the CPU has (AVX2 or AVX-512). Every lane does exactly the scalar
// operations in the scalar order, without fused multiply-adds, so results never depend on the path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster/vector_level.hpp"

namespace qv::algo::detail {

// dst[i] = (((0 + w[0] * rows[0][i]) + w[1] * rows[1][i]) + ...) over `taps` rows, for i < n.
void lanes_weighted_sum(float* dst, const float* const* rows, const float* w, size_t taps, size_t n);
// d[i] += s[i] for i < n.
void lanes_add(float* d, const float* s, size_t n);
// out[i] = sum[i] * f for i < n.
void lanes_scale(float* out, const float* sum, float f, size_t n);
// One window of a block-anchored box mean: start[i] += add[i] (the start part of the window grows by
// its last row), then out[i] = (end[i] + start[i]) * f.
void lanes_box_window(float* out, float* start, const float* add, const float* end, float f, size_t n);
// Unsharp mask of one row: b[i] becomes o[i] + gain * d where limit <= |d| + 0.000001 (d = o[i] - b[i]),
// else o[i].
void lanes_unsharp(float* b, const float* o, float gain, float limit, size_t n);
// High pass of one row: b[i] becomes o[i] - b[i] + 0.5.
void lanes_high_pass(float* b, const float* o, size_t n);
// dst[i] = (((0 + (hi[0][i] - lo[0][i])) + (hi[1][i] - lo[1][i])) + ...) / divisor over `spans` pairs of
// f64 rows, for i < n: the mean of a flat kernel's spans from running sums, n consecutive samples at once.
void lanes_span_differences(double* dst, const double* const* hi, const double* const* lo, size_t spans,
                            size_t n, double divisor);
// Colour times alpha for `pixels` pixels of `channels` samples (alpha last, unchanged).
void premultiply_pixels(float* p, size_t pixels, uint32_t channels);
// The same from src into dst (buffers apart): one pass instead of a copy and a pass.
void premultiply_pixels_from(float* dst, const float* src, size_t pixels, uint32_t channels);
// Colour back from premultiplied for `pixels` pixels of `channels` samples (alpha last): divided by
// alpha where it is above 1e-7, else 0; alpha unchanged.
void unpremultiply_pixels(float* p, size_t pixels, uint32_t channels);

// raster::box_mean_lines_anchored of radius r along eight rows of n pixels of `channels` samples, src[b]
// to dst[b], two rows per AVX2 vector, with the same bits; `ends` is its scratch. False, doing nothing,
// for more than four channels, for (r + 1) x channels below 4, where the CPU lacks AVX2 or the level is
// limited below it.
bool anchored_box_rows_x8(const float* const* src, float* const* dst, int64_t n, uint32_t channels, int64_t r,
                          int64_t origin, std::vector<float>& ends);

// Runs every call above at `level` at most (for tests that compare the levels with the baseline one);
// returns the previous limit.
raster::VectorLevel limit_lane_level(raster::VectorLevel level);

}  // namespace qv::algo::detail
