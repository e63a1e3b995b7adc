// The saliency map of subject selection. Everything per superpixel is f32; sums over many pixels are
// f64. The graph has at most 400 nodes, so the all-pairs passes stay small.
#include "algo/segment/saliency.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <queue>

#include "algo/segment/superpixels.hpp"

namespace qv::algo {

namespace {

float norm(const Rgb& a, const Rgb& b) {
  const float d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
  return std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
}

// Two passes of (1/4, 1/2, 1/4) along rows, then columns, edges repeated.
std::vector<Rgb> blur_twice(std::vector<Rgb> px, size_t w, size_t h) {
  std::vector<Rgb> tmp(px.size());
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x) {
        const Rgb& l = px[y * w + (x > 0 ? x - 1 : x)];
        const Rgb& c = px[y * w + x];
        const Rgb& r = px[y * w + (x + 1 < w ? x + 1 : x)];
        for (size_t k = 0; k < 3; ++k) tmp[y * w + x][k] = 0.25f * l[k] + 0.5f * c[k] + 0.25f * r[k];
      }
    // The column pass writes back into px, which is then the input of the second pass.
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x) {
        const Rgb& u = tmp[(y > 0 ? y - 1 : y) * w + x];
        const Rgb& c = tmp[y * w + x];
        const Rgb& d = tmp[(y + 1 < h ? y + 1 : y) * w + x];
        for (size_t k = 0; k < 3; ++k) px[y * w + x][k] = 0.25f * u[k] + 0.5f * c[k] + 0.25f * d[k];
      }
  }
  return px;
}

}  // namespace

// Works in two stages. Superpixels first get a background weight and a contrast, which are
// smoothed over their adjacency graph. The result is then spread back to pixels, mixed with each
// pixel's difference from the mean colour, and weighted towards the centre of the salient mass.
std::vector<float> subject_saliency(const RgbImage& image) {
  const size_t w = size_t(image.width), h = size_t(image.height), np = w * h;
  std::vector<Rgb> lab(np);
  for (size_t i = 0; i < np; ++i) lab[i] = srgb_to_lab_d65(image.pixels[i]);
  // About one superpixel per 150 pixels is requested, within 16 to 400: 30000 pixels ask for 200.
  const size_t k = std::min<size_t>(std::max<size_t>(np / 150, 16), 400);
  const Superpixels sp = slic_superpixels(lab, w, h, k, 10.0f, 8);
  const size_t n = sp.count;
  std::vector<std::array<double, 3>> csum(n, {0, 0, 0});
  std::vector<std::array<double, 2>> psum(n, {0, 0});
  std::vector<double> count(n, 0);
  std::vector<uint8_t> on_border(n, 0);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      const uint32_t p = sp.labels[y * w + x];
      for (size_t c = 0; c < 3; ++c) csum[p][c] += double(lab[y * w + x][c]);
      // Positions are stored as fractions of width and height, so the spatial falloff used later
      // does not depend on image size.
      psum[p][0] += double(x) / double(w);
      psum[p][1] += double(y) / double(h);
      count[p] += 1;
      if (y == 0 || y + 1 == h || x == 0 || x + 1 == w) on_border[p] = 1;
    }
  std::vector<Rgb> colour(n);
  std::vector<std::array<float, 2>> pos(n);
  for (size_t p = 0; p < n; ++p) {
    const double c = std::max(count[p], 1.0);
    colour[p] = {float(csum[p][0] / c), float(csum[p][1] / c), float(csum[p][2] / c)};
    pos[p] = {float(psum[p][0] / c), float(psum[p][1] / c)};
  }
  std::vector<std::vector<size_t>> adj(n);
  // Keeps the graph symmetric and free of duplicates. Visiting only the right and lower neighbour
  // of each pixel is enough, because a link is entered on both sides.
  auto link = [&](size_t a, size_t b) {
    if (a == b || std::find(adj[a].begin(), adj[a].end(), b) != adj[a].end()) return;
    adj[a].push_back(b);
    adj[b].push_back(a);
  };
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      const size_t a = sp.labels[y * w + x];
      if (x + 1 < w) link(a, sp.labels[y * w + x + 1]);
      if (y + 1 < h) link(a, sp.labels[(y + 1) * w + x]);
    }
  std::vector<float> bg(n), fg(n), dist(n);
  struct Entry {
    size_t node;
    float d;
  };
  // The standard queue serves its largest element first; the reversed order makes it serve the
  // shortest distance.
  auto later = [](const Entry& a, const Entry& b) { return std::strong_order(a.d, b.d) > 0; };
  // Dijkstra's search from each superpixel, where a path's length is the sum of the colour
  // differences along it. Regions joined through gradual colour changes can still be far apart,
  // since small steps add up.
  for (size_t p = 0; p < n; ++p) {
    std::fill(dist.begin(), dist.end(), std::numeric_limits<float>::infinity());
    dist[p] = 0;
    std::priority_queue<Entry, std::vector<Entry>, decltype(later)> heap(later);
    heap.push({p, 0.0f});
    while (!heap.empty()) {
      const Entry e = heap.top();
      heap.pop();
      // Improved distances are pushed as new entries instead of changing old ones, so outdated
      // entries must be skipped here.
      if (e.d > dist[e.node]) continue;
      for (size_t q : adj[e.node]) {
        const float nd = e.d + norm(colour[e.node], colour[q]);
        if (dist[q] > nd) dist[q] = nd, heap.push({q, nd});
      }
    }
    float area = 0, border = 0;
    for (size_t q = 0; q < n; ++q) {
      // Superpixels at path length 0 count fully, at 10 about 0.61 and at 20 about 0.14. The sum
      // is thus a soft area of the region that p belongs to.
      const float v = std::exp(-dist[q] * dist[q] / 200.0f);
      area += v;
      if (on_border[q]) border += v;
    }
    // Dividing by the square root of the area compares a border length with a region's extent, so
    // large regions are not favoured for size alone. A value of 1 gives a background weight of
    // about 0.39, a value of 2 about 0.86.
    const float conn = border / std::sqrt(std::max(area, 1e-6f));
    bg[p] = 1.0f - std::exp(-0.5f * conn * conn);
  }
  std::vector<float> contrast(n, 0);
  float mx = 0;
  for (size_t p = 0; p < n; ++p) {
    float s = 0;
    for (size_t q = 0; q < n; ++q) {
      const float dx = pos[p][0] - pos[q][0], dy = pos[p][1] - pos[q][1];
      // Contrast counts mainly against nearby superpixels that look like background; a distance of
      // half the image size already reduces the weight to about 0.14.
      s += std::exp(-8.0f * (dx * dx + dy * dy)) * norm(colour[p], colour[q]) * bg[q];
    }
    contrast[p] = s;
    mx = std::max(mx, s);
  }
  for (size_t p = 0; p < n; ++p) fg[p] = contrast[p] / std::max(mx, 1e-6f);
  std::vector<std::vector<float>> wpq(n);
  for (size_t p = 0; p < n; ++p)
    for (size_t q : adj[p]) {
      const float d = norm(colour[p], colour[q]);
      // Weights are stored in the order of adj[p], and the sweeps below pair them by index. The
      // added 0.1 keeps neighbours of very different colour weakly coupled.
      wpq[p].push_back(std::exp(-d * d / 200.0f) + 0.1f);
    }
  std::vector<float> s = fg;
  // Each update sets s[p] to the weighted mean of 1 (weight fg), 0 (weight bg) and its neighbours'
  // values, using values already updated in the same sweep. With fg 0.8, bg 0.2 and one neighbour
  // at 0.4 with weight 1.1, s becomes 1.24 / 2.1, about 0.59.
  for (int sweep = 0; sweep < 200; ++sweep)
    for (size_t p = 0; p < n; ++p) {
      float num = fg[p], den = bg[p] + fg[p];
      for (size_t j = 0; j < adj[p].size(); ++j) num += wpq[p][j] * s[adj[p][j]], den += wpq[p][j];
      s[p] = num / std::max(den, 1e-6f);
    }
  double msum[3] = {0, 0, 0};
  for (const Rgb& c : lab)
    for (size_t k2 = 0; k2 < 3; ++k2) msum[k2] += double(c[k2]);
  const Rgb mean{float(msum[0] / double(np)), float(msum[1] / double(np)), float(msum[2] / double(np))};
  const std::vector<Rgb> blurred = blur_twice(lab, w, h);
  std::vector<float> ft(np);
  float ft_max = 1e-6f;
  for (size_t i = 0; i < np; ++i) ft[i] = norm(blurred[i], mean), ft_max = std::max(ft_max, ft[i]);
  float smin = INFINITY, smax = -INFINITY;
  for (float v : s) smin = std::min(smin, v), smax = std::max(smax, v);
  std::vector<float> sal(np);
  float lo = INFINITY, hi = -INFINITY;
  for (size_t i = 0; i < np; ++i) {
    sal[i] = 0.25f * ft[i] / ft_max + 0.75f * (s[sp.labels[i]] - smin) / std::max(smax - smin, 1e-6f);
    lo = std::min(lo, sal[i]), hi = std::max(hi, sal[i]);
  }
  // Stretches the map to 0..1. A uniform map becomes all zeros, as the small divisor prevents 0 /
  // 0.
  for (float& v : sal) v = (v - lo) / std::max(hi - lo, 1e-6f);
  double S = 0, sx = 0, sy = 0;
  for (size_t i = 0; i < np; ++i) {
    // The fourth power lets strong pixels decide the centre: a saliency of 0.5 weighs only 0.0625.
    const double wi = std::pow(double(sal[i]), 4.0);
    S += wi, sx += wi * double(i % w), sy += wi * double(i / w);
  }
  // Returns a map with almost no mass as it is, before the divisions by S. The negated test also
  // catches NaN.
  if (!(S > 1e-9)) return sal;
  const double cx = sx / S, cy = sy / S;
  double vx = 0, vy = 0;
  for (size_t i = 0; i < np; ++i) {
    const double wi = std::pow(double(sal[i]), 4.0), dx = double(i % w) - cx, dy = double(i / w) - cy;
    vx += wi * dx * dx, vy += wi * dy * dy;
  }
  vx /= S, vy /= S;
  // The spread has a floor of 12 percent of each dimension, so a small subject does not get too
  // narrow a falloff: width 500 gives a sigma of at least 90 pixels.
  const double sgx = 1.5 * std::max(std::sqrt(vx), 0.12 * double(w)), sgy = 1.5 * std::max(std::sqrt(vy), 0.12 * double(h));
  float top = 0;
  for (size_t i = 0; i < np; ++i) {
    const double dx = (double(i % w) - cx) / sgx, dy = (double(i / w) - cy) / sgy;
    sal[i] = float(double(sal[i]) * std::exp(-0.5 * (dx * dx + dy * dy)));
    top = std::max(top, sal[i]);
  }
  for (float& v : sal) v /= std::max(top, 1e-6f);
  return sal;
}

float otsu_threshold(std::span<const float> values) {
  uint64_t hist[256] = {};
  for (float v : values) {
    // NaN is counted in bin 0, because converting it to an index would be undefined.
    const float c = std::isnan(v) ? 0.0f : std::min(std::max(v, 0.0f), 1.0f);
    ++hist[size_t(std::round(c * 255.0f))];
  }
  const double total_n = double(values.size());
  double total = 0;
  for (size_t t = 0; t < 256; ++t) total += double(t) * double(hist[t]);
  double wb = 0, sumb = 0, best = -1;
  size_t threshold = 0;
  for (size_t t = 0; t < 256; ++t) {
    wb += double(hist[t]);
    // A split needs values on both sides. Bins before the first value are skipped, and the loop
    // ends once the upper class is empty. If the input is empty or fills a single bin, threshold
    // stays 0 and the result is about 0.002.
    if (wb == 0) continue;
    const double wf = total_n - wb;
    if (wf == 0) break;
    sumb += double(t) * double(hist[t]);
    const double diff = sumb / wb - (total - sumb) / wf;
    const double between = wb * wf * diff * diff;
    if (between > best) best = between, threshold = t;
  }
  // The result lies on the rounding boundary above bin T, so values counted in bins up to T fall
  // below it: T = 127 gives 0.5.
  return (float(threshold) + 0.5f) / 255.0f;
}

}  // namespace qv::algo
