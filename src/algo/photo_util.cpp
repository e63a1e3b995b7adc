// Gaussian elimination for the photo merge's small systems.
#include "algo/photo_util.hpp"

#include <cmath>
#include <utility>

#include "base/fault.hpp"

namespace qv::algo {

std::optional<std::vector<double>> solve_linear_system(size_t n, std::vector<double> a, std::vector<double> b,
                                                       double min_pivot) {
  if (a.size() != n * n || b.size() != n) base::raise_fault("solve_linear_system: system size mismatch");
  for (size_t c = 0; c < n; ++c) {
    size_t p = c;
    for (size_t r = c; r < n; ++r)
      if (std::fabs(a[r * n + c]) >= std::fabs(a[p * n + c])) p = r;
    if (!(std::fabs(a[p * n + c]) >= min_pivot)) return std::nullopt;
    if (p != c) {
      for (size_t k = 0; k < n; ++k) std::swap(a[c * n + k], a[p * n + k]);
      std::swap(b[c], b[p]);
    }
    for (size_t r = c + 1; r < n; ++r) {
      const double f = a[r * n + c] / a[c * n + c];
      if (f == 0.0) continue;
      for (size_t k = c; k < n; ++k) a[r * n + k] -= a[c * n + k] * f;
      b[r] -= f * b[c];
    }
  }
  std::vector<double> x(n, 0.0);
  for (size_t m = n; m-- > 0;) {
    double sum = b[m];
    for (size_t k = m + 1; k < n; ++k) sum -= a[m * n + k] * x[k];
    x[m] = sum / a[m * n + m];
    if (!std::isfinite(x[m])) return std::nullopt;
  }
  return x;
}

}  // namespace qv::algo
