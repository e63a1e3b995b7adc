// Box means along lines of pixels: the one kernel under every box blur and three-box Gaussian of the
// program (the filters, the mask feather, the plane blurs), and the box widths that come closest to a
// Gaussian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv::raster {

// The ideal width of the boxes whose repeated blur approximates a Gaussian of `sigma` (in doubles):
// floor(sqrt(12 sigma^2 / 3 + 1)), NaN for a NaN sigma.
double gaussian_box_width(double sigma);

// The radii of the three successive boxes whose blur comes closest to a Gaussian of `sigma`: the
// ideal width made odd (at least 1; NaN counts as 1) is w, the first m boxes have width w and the
// others w + 2, m = round((12 sigma^2 - 3w^2 - 12w - 9) / (-4w - 4)) within 0..3.
std::array<uint32_t, 3> gaussian_box_radii(float sigma);

// How a box turns its running sum into a mean. The callers' stored results depend on the exact
// arithmetic, so each keeps its own: f32 sums times 1 / (2r + 1) (the filters), f64 sums times
// 1 / (2r + 1) (the plane blurs), f32 sums divided by 2r + 1 (the mask feather), and the Raw Develop
// planes' f64 sums divided by 2r + 1, along rows with f64 steps and down columns with each step taken
// in f32 and then widened.
enum class BoxSum : uint8_t { F32Scaled, F64Scaled, F32Divided, F64Divided, F64DividedNarrowStep };

// One box pass of radius r over `count` lines: line i is read from src[i] and written to dst[i], n
// pixels of `channels` interleaved samples each (a line may also be a whole raster whose "pixels"
// are its rows). Positions beyond the ends repeat the end pixels. The sum starts over -r..r and then
// takes one pixel in and one out per step, so a pass costs O(n) whatever r. src and dst must not
// overlap.
void box_mean_lines(const float* const* src, float* const* dst, size_t count, int64_t n, uint32_t channels,
                    uint32_t radius, BoxSum sum);

// Box passes of radius r over a plane of width x height samples, row-major, on the pool, in the
// arithmetic of box_mean_lines: along every row (groups of rows per task), or down every column. The
// column pass keeps one running sum per column and walks the whole height for a strip of columns at a
// time, the sums side by side, so it gives box_mean_lines over the plane taken as one line of `height`
// pixels of `width` samples bit for bit, whatever the thread count. src and dst must not overlap.
void box_mean_plane_rows(const float* src, float* dst, size_t width, size_t height, uint32_t radius,
                         BoxSum sum);
void box_mean_plane_columns(const float* src, float* dst, size_t width, size_t height, uint32_t radius,
                            BoxSum sum);
// The column pass on the calling thread over `n` samples side by side down `height` rows, row y read at
// src + y * src_stride and written at dst + y * dst_stride: box_mean_lines over the rows taken as one
// line of `height` pixels of `n` samples, bit for bit. src and dst must not overlap.
void box_mean_columns(const float* src, size_t src_stride, float* dst, size_t dst_stride, size_t n, size_t height,
                      uint32_t radius, BoxSum sum);

// The column pass of box_mean_columns taken one output row at a time, for callers that make the
// source rows as they go and drop them after (a ring of rows instead of a whole plane): n columns'
// running sums, started over the window of row 0 and moved one row per step, in the arithmetic of
// box_mean_lines, so a walk down every row gives box_mean_columns' values bit for bit.
class BoxColumnWalk {
 public:
  BoxColumnWalk(BoxSum sum, uint32_t radius, size_t n);
  // `rows` holds the 2r + 1 source rows -r .. r of the window of row 0, the ends repeated (row 0
  // for those above it, the last row for those below the plane).
  void start(const float* const* rows);
  // Writes the means of the current row to `out`, then moves to the next row: its sums take in `add`
  // (source row y + r + 1 of current row y, clamped to the plane) and drop `sub` (row y - r, clamped).
  void step(const float* add, const float* sub, float* out);

 private:
  using StepFn = void (*)(const float*, const float*, float*, void*, size_t, int64_t);
  using StartFn = void (*)(const float* const*, void*, size_t, int64_t);
  StepFn step_ = nullptr;
  StartFn start_ = nullptr;
  int64_t radius_;
  size_t n_;
  std::vector<double> wide_;
  std::vector<float> narrow_;
  void* sums_ = nullptr;
};

// A box pass of radius r whose every mean depends only on the samples under its window and on where
// the window lies, never on where the line begins, so a line cut from a longer one gets the longer
// line's values bit for bit wherever the window fits (a filter run tile by tile equals the same filter
// run on the whole image). The line is cut into blocks of 2r + 1 pixels at multiples of 2r + 1 in
// absolute positions (`origin` is the absolute position of pixel 0); a window covers the end of one
// block, summed from that block's last pixel backwards, and the start of the next, summed from its
// first pixel forwards, or exactly one block. The mean is (end part + start part) times 1 / (2r + 1),
// all in f32, so no sum runs longer than one block. Pixels whose window leaves the line (the first and
// last r) get 0. Same line layout as box_mean_lines; src and dst must not overlap.
void box_mean_lines_anchored(const float* const* src, float* const* dst, size_t count, int64_t n,
                             uint32_t channels, uint32_t radius, int64_t origin);

// The offset of absolute position `origin` within its block of `width` (> 0) pixels: 0 .. width - 1.
inline int64_t anchored_block_offset(int64_t origin, int64_t width) {
  const int64_t m = origin % width;
  return m < 0 ? m + width : m;
}

}  // namespace qv::raster
