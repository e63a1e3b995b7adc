/*
 * Collects, for each pixel and colour channel, the samples of the images covering that pixel into
 * a scratch buffer, passes them to one statistic and stores the clamped answer beside the largest
 * alpha. Pixel ranges run in parallel; each task has its own buffer and writes only its own
 * pixels, so no lock is needed. The statistic may reorder the buffer, which is why it is refilled
 * for every channel.
 */
#include "edit/smart/stack_reduce.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace qv::edit {

// Works in two stages: the modes that need no central moments return from the first switch, and
// the rest fall through to the moment pass and the second switch. Sums are kept in double to limit
// rounding.
float stack_statistic(doc::StackMode mode, std::span<float> values) {
  using M = doc::StackMode;
  const size_t n = values.size();
  if (n == 0) return 0.0f;
  double sum = 0;
  for (float v : values) sum += v;
  const double mean = sum / static_cast<double>(n);
  switch (mode) {
    case M::Mean: return static_cast<float>(mean);
    case M::Summation: return static_cast<float>(sum);
    case M::Minimum: return *std::min_element(values.begin(), values.end());
    case M::Maximum: return *std::max_element(values.begin(), values.end());
    case M::Range: {
      const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
      return *hi - *lo;
    }
    case M::Median: {
      const auto mid = values.begin() + static_cast<std::ptrdiff_t>(n / 2);
      std::nth_element(values.begin(), mid, values.end());
      if (n % 2 == 1) return *mid;
      // nth_element leaves nothing larger than *mid before it, so the largest of that part is the
      // lower middle value: {4, 1, 3, 2} gives mid 3, below 2 and a median of 2.5.
      const float below = *std::max_element(values.begin(), mid);
      return static_cast<float>((static_cast<double>(below) + *mid) / 2);
    }
    case M::Entropy: {
      std::array<uint32_t, 256> bins{};
      for (float v : values) {
        // Non-finite samples count in bin 0, as casting NaN to an index is undefined; 1.0 would
        // give 256 and is held to bin 255.
        const float c = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
        ++bins[std::min<size_t>(255, static_cast<size_t>(c * 256.0f))];
      }
      double h = 0;
      for (uint32_t b : bins)
        if (b) {
          const double p = static_cast<double>(b) / static_cast<double>(n);
          h -= p * std::log2(p);
        }
      // Two values in different bins give 1 bit, so 0.125; the 256 bins allow at most 8 bits.
      return static_cast<float>(h / 8.0);
    }
    default: break;
  }
  double m2 = 0, m3 = 0, m4 = 0;
  for (float v : values) {
    const double d = v - mean, d2 = d * d;
    m2 += d2, m3 += d2 * d, m4 += d2 * d2;
  }
  m2 /= static_cast<double>(n), m3 /= static_cast<double>(n), m4 /= static_cast<double>(n);
  const double sigma = std::sqrt(m2);
  switch (mode) {
    case M::Variance: return static_cast<float>(m2);
    case M::StandardDeviation: return static_cast<float>(sigma);
    case M::Skewness: return sigma > 0 ? static_cast<float>(m3 / (m2 * sigma)) : 0.0f;
    case M::Kurtosis: return sigma > 0 ? static_cast<float>(m4 / (m2 * m2)) : 0.0f;
    default: return 0.0f;
  }
}

std::vector<float> stack_mode_reduce(std::span<const std::span<const float>> images, size_t pixels,
                                     doc::StackMode mode) {
  std::vector<float> out(pixels * 4, 0.0f);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, pixels, 4096), [&](const tbb::blocked_range<size_t>& r) {
    std::vector<float> gathered;
    gathered.reserve(images.size());
    for (size_t p = r.begin(); p != r.end(); ++p) {
      float alpha = 0;
      for (const auto& image : images) alpha = std::max(alpha, image[p * 4 + 3] > 0 ? image[p * 4 + 3] : 0.0f);
      // Leaves the zeros from the initialisation, and ensures at least one sample is gathered
      // below.
      if (!(alpha > 0)) continue;
      for (size_t c = 0; c < 3; ++c) {
        gathered.clear();
        for (const auto& image : images)
          if (image[p * 4 + 3] > 0) gathered.push_back(image[p * 4 + c]);
        const float v = stack_statistic(mode, gathered);
        out[p * 4 + c] = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
      }
      out[p * 4 + 3] = std::min(alpha, 1.0f);
    }
  });
  return out;
}

}  // namespace qv::edit
