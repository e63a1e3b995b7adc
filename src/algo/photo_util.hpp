// The small dense solver behind the photo merge's adjustment steps (bundle adjustment, exposure gains,
// camera response recovery).
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace qv::algo {

// Solves the n x n system A x = b (A row-major) by Gaussian elimination with partial pivoting (the
// lower row wins equal magnitudes); nothing when a pivot is below `min_pivot` in magnitude or the
// solution is not finite. n = 0 gives an empty solution. A and b are consumed.
std::optional<std::vector<double>> solve_linear_system(size_t n, std::vector<double> a, std::vector<double> b,
                                                       double min_pivot = 1e-14);

}  // namespace qv::algo
