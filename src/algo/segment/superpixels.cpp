// SLIC superpixels. Each iteration's assignment runs centre by centre in creation order, so equal
// distances keep the lower-numbered centre; the window of each centre stays near 4N evaluations in all.
#include "algo/segment/superpixels.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv::algo {

namespace {

// Builds the label map in three stages: centres are seeded on a grid, rounds of assignment and
// averaging move them, and a flood fill renumbers the result by connected region. Assignment runs
// in parallel over rows, while averaging and renumbering run on one thread. The clustering
// measures distance on the channels as given, so a caller who wants Lab distances converts with
// srgb_to_lab_d65 first. The value below marks a pixel without a label in both the cluster map and
// the final map.
constexpr uint32_t kUnset = 0xFFFFFFFFu;

// The straight piece replaces the cube root near 0, where its slope grows without bound. Its
// offset is 16/116, so black comes out at L = 0.
float lab_f(float t) { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 0.13793103f; }
// Undoes the sRGB transfer curve for channels in 0..1: 0.5 becomes about 0.214.
float linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

float distance2(const Rgb& a, const Rgb& b) {
  const float d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
  return d0 * d0 + d1 * d1 + d2 * d2;
}

struct Centre {
  Rgb colour;
  float x, y;
};

}  // namespace

Rgb srgb_to_lab_d65(const Rgb& rgb) {
  const float r = linear(rgb[0]), g = linear(rgb[1]), b = linear(rgb[2]);
  float x = 0.4124564f * r + 0.3575761f * g + 0.1804375f * b;
  const float y = 0.2126729f * r + 0.7151522f * g + 0.072175f * b;
  float z = 0.0193339f * r + 0.119192f * g + 0.9503041f * b;
  // The divisors are the sums of the matrix rows for x and z, so white gives x = y = z = 1 and a =
  // b = 0.
  x /= 0.95047f;
  z /= 1.08883f;
  const float fx = lab_f(x), fy = lab_f(y), fz = lab_f(z);
  return {116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz)};
}

Superpixels slic_superpixels(std::span<const Rgb> pixels, size_t width, size_t height, size_t wanted,
                             float compactness, size_t iterations) {
  Superpixels out;
  out.width = width;
  out.height = height;
  const size_t n = width * height;
  if (n == 0) return out;
  // 120000 pixels and 300 wanted give a step of 20. The floor of 1 holds when more superpixels
  // than pixels are asked for, and wanted = 0 counts as 1.
  const float s = std::max(1.0f, std::sqrt(float(n) / float(std::max<size_t>(wanted, 1))));
  out.step = s;
  const int64_t w = int64_t(width), h = int64_t(height);
  auto at = [&](int64_t x, int64_t y) -> const Rgb& {
    return pixels[size_t(std::clamp<int64_t>(y, 0, h - 1) * w + std::clamp<int64_t>(x, 0, w - 1))];
  };
  std::vector<Centre> centres;
  for (float fy = s / 2; fy < float(height); fy += s)
    for (float fx = s / 2; fx < float(width); fx += s) {
      const int64_t gx = int64_t(fx), gy = int64_t(fy);
      int64_t bx = gx, by = gy;
      float best = std::numeric_limits<float>::max();
      for (int64_t y = std::max<int64_t>(gy - 1, 0); y <= std::min(gy + 1, h - 1); ++y)
        for (int64_t x = std::max<int64_t>(gx - 1, 0); x <= std::min(gx + 1, w - 1); ++x) {
          // Seeds move to the flattest pixel of their 3 x 3 block, away from edges and noise.
          // Coordinates past the image repeat the border pixel.
          const float grad = distance2(at(x + 1, y), at(x - 1, y)) + distance2(at(x, y + 1), at(x, y - 1));
          if (grad < best) best = grad, bx = x, by = y;
        }
      centres.push_back({pixels[size_t(by * w + bx)], float(bx), float(by)});
    }
  std::vector<uint32_t> label(n, kUnset);
  std::vector<float> dist(n);
  const int64_t r = int64_t(std::ceil(s));
  // Scales position so that an offset of one step weighs as much as a colour difference of
  // compactness. With s = 20 and compactness 10, m2 is 0.25 and 20 pixels add 100, which is 10
  // squared.
  const float m = compactness / s, m2 = m * m;
  struct Sum {
    double c[3], x, y, count;
  };
  std::vector<Sum> sums;
  for (size_t it = 0; it < std::max<size_t>(iterations, 1); ++it) {
    // Distances restart each round because the centres have moved; labels stay, so a pixel outside
    // every window keeps its earlier one.
    std::fill(dist.begin(), dist.end(), std::numeric_limits<float>::max());
    // Bands of rows on the pool, each visiting every centre in order over its own rows: a pixel sees
    // the same sequence of candidates as in one sweep, so the labels do not depend on the banding.
    tbb::parallel_for(tbb::blocked_range<int64_t>(0, h, 16), [&](const tbb::blocked_range<int64_t>& band) {
      for (size_t k = 0; k < centres.size(); ++k) {
        const Centre& c = centres[k];
        const int64_t cx = int64_t(std::round(c.x)), cy = int64_t(std::round(c.y));
        // Clipping to the band means each task writes only its own rows of dist and label, so no
        // locking is needed.
        const int64_t y0 = std::max<int64_t>({0, cy - r, band.begin()}), y1 = std::min({h, cy + r + 1, band.end()});
        const int64_t x0 = std::max<int64_t>(0, cx - r), x1 = std::min(w, cx + r + 1);
        for (int64_t y = y0; y < y1; ++y) {
          const float dy = float(y) - c.y;
          for (int64_t x = x0; x < x1; ++x) {
            const size_t i = size_t(y * w + x);
            const float dx = float(x) - c.x;
            const float d = distance2(pixels[i], c.colour) + m2 * (dx * dx + dy * dy);
            if (d < dist[i]) dist[i] = d, label[i] = uint32_t(k);
          }
        }
      }
    });
    sums.assign(centres.size(), Sum{{0, 0, 0}, 0, 0, 0});
    for (size_t i = 0; i < n; ++i) {
      if (label[i] == kUnset) continue;
      Sum& a = sums[label[i]];
      for (size_t ch = 0; ch < 3; ++ch) a.c[ch] += double(pixels[i][ch]);
      a.x += double(i % width);
      a.y += double(i / width);
      a.count += 1;
    }
    for (size_t k = 0; k < centres.size(); ++k) {
      const Sum& a = sums[k];
      // A centre that won no pixels stays where it was, which also avoids dividing by zero.
      if (a.count <= 0) continue;
      centres[k] = {{float(a.c[0] / a.count), float(a.c[1] / a.count), float(a.c[2] / a.count)},
                    float(a.x / a.count), float(a.y / a.count)};
    }
  }
  // This also covers an image with no centres at all: 1000 x 1 with 10 wanted has step 10, so the
  // first seed row at 5 lies outside, and all pixels take label 0.
  if (label[0] == kUnset) label[0] = 0;
  // Running in raster order guarantees that the previous pixel already has a label.
  for (size_t i = 1; i < n; ++i)
    if (label[i] == kUnset) label[i] = label[i - 1];
  std::vector<uint32_t> fresh(n, kUnset);
  const uint64_t min_size = uint64_t(std::floor(s * s / 4.0f));
  uint32_t counter = 0;
  std::vector<size_t> region;
  for (size_t p = 0; p < n; ++p) {
    if (fresh[p] != kUnset) continue;
    const size_t px = p % width;
    // Looked up before the fill, so it names a finished region. Only the region of pixel 0 finds
    // none, and it keeps its own number whatever its size.
    uint32_t adjacent = kUnset;
    if (p >= width && fresh[p - width] != kUnset)
      adjacent = fresh[p - width];
    else if (px > 0 && fresh[p - 1] != kUnset)
      adjacent = fresh[p - 1];
    const uint32_t old = label[p];
    region.clear();
    region.push_back(p);
    fresh[p] = counter;
    // region is both the queue and the member list, which the merge below needs to relabel the
    // fragment.
    for (size_t head = 0; head < region.size(); ++head) {
      const size_t q = region[head], qx = q % width;
      auto visit = [&](size_t v) {
        if (fresh[v] == kUnset && label[v] == old) fresh[v] = counter, region.push_back(v);
      };
      if (qx > 0) visit(q - 1);
      if (qx + 1 < width) visit(q + 1);
      if (q >= width) visit(q - width);
      if (q + width < n) visit(q + width);
    }
    if (adjacent != kUnset && region.size() < min_size) {
      // The counter does not advance here, so the next region reuses the number and the labels
      // stay without gaps.
      for (size_t q : region) fresh[q] = adjacent;
    } else {
      ++counter;
    }
  }
  out.labels = std::move(fresh);
  out.count = counter;
  return out;
}

}  // namespace qv::algo
