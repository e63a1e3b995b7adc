// Deterministic k-means++ over colour samples: the generator is seeded by the sample count, so the
// same samples always give the same centres.
#include <algorithm>
#include <cmath>

#include "algo/segment/color_gmm.hpp"

namespace qv::algo {

namespace {

// Seeds up to k centres from the samples, then moves them to the means of their nearest samples
// until nothing changes or the rounds run out. While seeding, dist holds each sample's squared
// distance to its nearest chosen centre and serves as its weight in the next draw. At least one
// sample is required, since the first pick takes a remainder by the sample count.
float squared_distance(const Rgb& a, const Rgb& b) {
  const float d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
  return d0 * d0 + d1 * d1 + d2 * d2;
}

}  // namespace

std::vector<Rgb> kmeans_pp_colors(std::span<const Rgb> samples, size_t k, size_t max_iterations) {
  const size_t n = samples.size();
  uint64_t s = (uint64_t(n) + 0x5EEDu) * 0x9E3779B97F4A7C15ull;
  // The xorshift steps would map a zero state to zero for ever, so one bit is forced on.
  s |= 1;
  auto draw = [&s] {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
  };
  draw();
  std::vector<Rgb> centres{samples[size_t(s % n)]};
  std::vector<float> dist(n);
  for (size_t i = 0; i < n; ++i) dist[i] = squared_distance(samples[i], centres[0]);
  while (centres.size() < k) {
    double total = 0;
    for (float d : dist) total += double(d);
    // Every sample already coincides with a centre: five identical samples with k = 3 give one
    // centre.
    if (total <= 1e-12) break;
    draw();
    // The top 24 bits fit a float exactly, so u stays below 1.
    const float u = float(s >> 40) * 0x1p-24f;
    double target = total * double(u);
    // Fallback for when rounding leaves target just above zero after the last sample.
    size_t pick = n - 1;
    for (size_t i = 0; i < n; ++i) {
      target -= double(dist[i]);
      if (target <= 0) {
        pick = i;
        break;
      }
    }
    centres.push_back(samples[pick]);
    for (size_t j = 0; j < n; ++j) {
      const float d = squared_distance(samples[j], samples[pick]);
      if (d < dist[j]) dist[j] = d;
    }
  }
  std::vector<std::array<double, 3>> sums;
  std::vector<size_t> counts;
  for (size_t it = 0; it < max_iterations; ++it) {
    sums.assign(centres.size(), {0, 0, 0});
    counts.assign(centres.size(), 0);
    for (const Rgb& p : samples) {
      size_t best = 0;
      float best_d = squared_distance(p, centres[0]);
      for (size_t c = 1; c < centres.size(); ++c) {
        const float d = squared_distance(p, centres[c]);
        // The strict comparison leaves ties with the lowest centre index.
        if (d < best_d) best = c, best_d = d;
      }
      for (size_t ch = 0; ch < 3; ++ch) sums[best][ch] += double(p[ch]);
      ++counts[best];
    }
    std::vector<Rgb> next;
    // A centre that attracted no sample is dropped here, which avoids a division by zero and may
    // shrink the result further.
    for (size_t c = 0; c < centres.size(); ++c)
      if (counts[c] > 0)
        next.push_back({float(sums[c][0] / double(counts[c])), float(sums[c][1] / double(counts[c])),
                        float(sums[c][2] / double(counts[c]))});
    if (next == centres) break;
    centres = std::move(next);
  }
  return centres;
}

}  // namespace qv::algo
