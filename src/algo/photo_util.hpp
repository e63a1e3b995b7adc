// Small pure helpers of the photo kernels, the Raw Develop plane filters and the photo merge's small
// dense solver (bundle adjustment, exposure gains, camera response recovery).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/uninit_buffer.hpp"

namespace qv::algo {

// Distance in pixels from (x, y) to the nearest line of a grid of pitch `a` whose lines wobble by
// smooth value noise of up to 0.15 a: 0 on a line, at most a / 2, the same for the same inputs.
float mosaic_tile_distance(float a, float x, float y);

}  // namespace qv::algo

namespace qv::algo {

// Float planes of W x H samples, row-major, for the Raw Develop stages. Box means keep f64 running
// sums (raster::box_mean_plane_rows, then _columns); edges repeat the end samples. Results are written
// in full, in blocks that are kept for the next plane of their size rather than zeroed first.
base::UninitVector<float> box_mean_plane(std::span<const float> src, uint64_t width, uint64_t height, uint32_t radius);
// Three box passes with the radii of raster::gaussian_box_radii; a copy below sigma 0.3.
base::UninitVector<float> gaussian_three_box(std::span<const float> src, uint64_t width, uint64_t height, float sigma);
base::UninitVector<float> guided_filter(std::span<const float> guide, std::span<const float> src, uint64_t width,
                                        uint64_t height, uint32_t radius, float eps);
// The guided filter on a grid reduced by up to 8 for radii from 16 up, upsampled bilinearly.
base::UninitVector<float> fast_guided_filter(std::span<const float> guide, std::span<const float> src, uint64_t width,
                                             uint64_t height, uint32_t radius, float eps);
// Separable minimum over (2r + 1)^2, clipped at the edges; NaN samples never win.
base::UninitVector<float> min_filter_plane(std::span<const float> src, uint64_t width, uint64_t height,
                                           uint32_t radius);
// The sharpening mask of one sample: 0 where the local gradient is under t / 2, 1 from t on, smooth between.
float sharpen_edge_mask(std::span<const float> plane, uint64_t width, uint64_t height, float threshold,
                        uint64_t index);

// Solves the n x n system A x = b (A row-major) by Gaussian elimination with partial pivoting (the
// lower row wins equal magnitudes); nothing when a pivot is below `min_pivot` in magnitude or the
// solution is not finite. n = 0 gives an empty solution. A and b are consumed.
std::optional<std::vector<double>> solve_linear_system(size_t n, std::vector<double> a, std::vector<double> b,
                                                       double min_pivot = 1e-14);

// The normal equations A^T A x = A^T b of a least-squares problem in n unknowns, accumulated by the
// caller and solved with solve_linear_system.
struct NormalEquations {
  std::vector<double> matrix;  // n x n, row-major
  std::vector<double> rhs;     // n
  size_t n = 0;
};
// All zeros.
NormalEquations new_normal_equations(size_t n);
// Adds the weighted equation (c / 2) x_i = 0, which pins unknown i towards zero: the diagonal entry
// gains c^2 / 4 and the right-hand side keeps its value. i must be below n.
void add_zero_anchor(NormalEquations& equations, size_t i, double c);
// One equation sum_t c_t x_(i_t) = value with weight w: b[i_s] gains w c_s value and A[i_s][i_t] gains
// w c_s c_t for every pair of terms. Every index must be below n.
struct NormalTerm {
  size_t index = 0;
  double coefficient = 0;
};
void add_normal_row(NormalEquations& equations, std::span<const NormalTerm> terms, double value,
                    double weight);

}  // namespace qv::algo
