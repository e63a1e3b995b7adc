// Separable blurs of selection coverage: the Gaussian plan of one axis (exact taps, or a cosine series
// evaluated with running sums so large radii cost the same per sample as small ones), the line filter
// that applies it, and the column passes that run it (or a box) over strips of 64 columns.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

namespace qv::algo {

// The Gaussian on [-m, m] as g(k) ~ coef[0] + sum_j coef[j] cos(freq[j-1] k), j = 1..5.
struct CosinePlan {
  std::array<std::complex<double>, 5> rot{};      // e^(-i w_j)
  std::array<std::complex<double>, 5> out_rot{};  // e^(-i w_j m)
  std::array<std::complex<double>, 5> in_rot{};   // e^(+i w_j m)
  size_t m = 0;
  std::array<double, 6> coef{};
  std::array<double, 5> sums{};  // 1 + 2 sum_{k=1..m} cos(w_j k): the steady state of a constant 1
  std::array<double, 5> freq{};  // w_j = j pi / (m + 1)
};

// The plan of one axis: 2m + 1 symmetric taps for direct convolution, or a cosine series.
struct BlurPlan {
  std::variant<std::vector<float>, CosinePlan> kind;
  bool is_cosine() const { return std::holds_alternative<CosinePlan>(kind); }
};

// The plane a column pass reads, in the output's coordinates: output row r is data row r - offset when
// offset <= r < offset + rows (and that row lies inside `data`); every other row reads as zero.
struct BlurSource {
  std::span<const float> data;
  size_t stride = 0;  // samples per row, the output's width
  size_t rows = 0;
  size_t offset = 0;
  size_t height = 0;
};

// The full tap list of a one-sided kernel: tap[i] = half[|i - m|] as f32.
std::vector<float> expand_half_kernel(std::span<const double> half);

// The plan of a Gaussian of `sigma` truncated at `radius` along a line of `length` samples. The
// normaliser runs over the full radius, while the taps stop at length - 1 (further ones only meet
// zeros) and are not renormalised. Beyond 12 taps a side a fitted cosine series stands in for the
// taps when it stays within 0.3/255 of them in total weight.
BlurPlan build_blur_plan(double sigma, size_t radius, size_t length);

// `n` interleaved lines of `length` positions: position r holds n floats at base + (r - first) *
// step when first <= r < first + count; every other position is absent and reads as zero, as do
// positions beyond the ends.
struct LineSet {
  const float* base = nullptr;
  size_t step = 0;
  size_t first = 0;
  size_t count = 0;
  size_t length = 0;
  size_t n = 1;
};

// The plan applied along `lines`: position y's n results go to out + y * n.
void filter_lines(const BlurPlan& plan, const LineSet& lines, float* out);

// The plan applied down strip `strip` (columns 64 strip .. min(64 strip + 64, width)) of `source`:
// n x height values, row-major with row length n. Empty beyond the last column.
std::vector<float> blur_strip_columns(const BlurPlan& plan, const BlurSource& source, size_t width, size_t strip);

// The same into `out`, which holds n x height values, every one written: for callers that reuse a
// buffer rather than take a new zeroed one per strip. Nothing is written beyond the last column.
void blur_strip_columns_into(const BlurPlan& plan, const BlurSource& source, size_t width, size_t strip,
                             std::span<float> out);

// A box of radius `radius` (weight 1 / (2 radius + 1), sums in f64) down the columns of one strip, the
// output's first and last rows repeated beyond its ends where they are present.
std::vector<float> box_blur_strip_columns(const BlurSource& source, size_t radius, size_t width, size_t strip);

}  // namespace qv::algo
