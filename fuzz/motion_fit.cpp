// Motion fits, RANSAC and the inlier test over arbitrary point lists, NaN and infinities included: they
// end, read in bounds, and a fitted model keeps its shape (last row 0 0 1, or exactly 1 at the end).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "algo/features.hpp"
#include "algo/panorama.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::algo;
  if (size < 2) return 0;
  const uint8_t code = data[0], iterations = data[1];
  data += 2;
  size -= 2;
  const size_t n = std::min<size_t>(size / 32, 64);
  std::vector<Point2> from(n), to(n);
  for (size_t i = 0; i < n; ++i) {
    std::memcpy(from[i].data(), data + 32 * i, 16);
    std::memcpy(to[i].data(), data + 32 * i + 16, 16);
  }
  const MotionKind kind = motion_kind_from_byte(code);
  if (const auto m = fit_motion_model(kind, from, to)) {
    if (kind == MotionKind::Homography) {
      if ((*m)[8] != 1.0) std::abort();
    } else if ((*m)[6] != 0.0 || (*m)[7] != 0.0 || (*m)[8] != 1.0) {
      std::abort();
    }
  }
  if (const auto r = ransac_motion_model(kind, from, to, iterations % 16, 2.0, code)) {
    for (size_t i = 1; i < r->inliers.size(); ++i)
      if (r->inliers[i - 1] >= r->inliers[i] || r->inliers[i] >= n) std::abort();
  }
  return 0;
}
