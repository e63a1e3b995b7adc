// Mask shaping kernels.
#include "algo/matting/mask_kernels.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv::algo {

namespace {

// Works on planes of w * h values stored row by row: marks label borders, blurs, takes sliding
// minima and maxima, estimates edge widths and moves edges by whole steps. The functions stand
// alone except that edge_width_map runs on minmax_square, which, like minmax_line, sends each line
// through minmax_into. Inputs are left untouched and results come back in new buffers. Plane sizes
// aren't checked against w and h, so the caller must pass at least w * h values.
float pick(float a, float b, Extreme which) { return which == Extreme::Min ? std::min(a, b) : std::max(a, b); }

// One line through caller-owned work arrays (reused over a whole plane).
void minmax_into(const float* in, size_t n, size_t stride, size_t r, Extreme which, std::vector<float>& fwd,
                 std::vector<float>& bwd, float* out, size_t out_stride) {
  // The padding loses against every finite value, so windows at the ends act as if clipped to the
  // line.
  const float pad = which == Extreme::Min ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  const size_t total = n + 2 * r, block = 2 * r + 1;
  fwd.resize(total);
  bwd.resize(total);
  auto at = [&](size_t i) { return i < r || i >= r + n ? pad : in[(i - r) * stride]; };
  // fwd holds the extreme from its block's start up to i, and bwd the one from i to its block's
  // end. That makes the cost per padded sample constant whatever the radius.
  for (size_t i = 0; i < total; ++i) fwd[i] = i % block == 0 ? at(i) : pick(fwd[i - 1], at(i), which);
  for (size_t i = total; i-- > 0;)
    bwd[i] = (i % block == block - 1 || i + 1 == total) ? at(i) : pick(bwd[i + 1], at(i), which);
  // The window of output i is i to i + 2r in padded positions, one block long, so it crosses at
  // most one block border. With r = 1 and i = 1, bwd[1] covers 1 and 2 and fwd[3] covers 3.
  for (size_t i = 0; i < n; ++i) out[i * out_stride] = pick(bwd[i], fwd[i + 2 * r], which);
}

}  // namespace

BoundaryMap boundary_map(std::span<const uint8_t> s, size_t w, size_t h) {
  BoundaryMap out{std::vector<uint8_t>(w * h, 0), false};
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      const size_t i = y * w + x;
      const uint8_t v = s[i];
      // Both sides of a change are marked: 1 1 2 2 marks the middle two. The plane's own border is
      // no edge.
      const bool edge = (x > 0 && s[i - 1] != v) || (x + 1 < w && s[i + 1] != v) || (y > 0 && s[i - w] != v) ||
                        (y + 1 < h && s[i + w] != v);
      if (edge) out.marks[i] = 1, out.any = true;
    }
  return out;
}

std::vector<float> blur_coverage(std::span<const float> plane, size_t w, size_t h, float sigma) {
  std::vector<float> out(plane.begin(), plane.begin() + ptrdiff_t(w * h));
  // Written as a negation so that a NaN sigma also returns the plain copy.
  if (!(sigma >= 0.1f) || w == 0 || h == 0) return out;
  const int64_t r = int64_t(std::ceil(3.0f * sigma));
  std::vector<float> taps(size_t(2 * r + 1));
  float sum = 0;
  for (int64_t i = -r; i <= r; ++i) sum += taps[size_t(i + r)] = std::exp(-float(i * i) / (2.0f * sigma * sigma));
  // Taps that sum to 1 keep a flat plane at its level.
  for (float& t : taps) t /= sum;
  std::vector<float> tmp(w * h);
  const int64_t W = int64_t(w), H = int64_t(h);
  for (int64_t y = 0; y < H; ++y)
    for (int64_t x = 0; x < W; ++x) {
      float v = 0;
      // Positions past the border repeat the edge sample, so the taps keep their full weight
      // there. The result needs its own buffer because later pixels still read the unblurred
      // neighbours.
      for (int64_t i = -r; i <= r; ++i) v += taps[size_t(i + r)] * out[size_t(y * W + std::clamp<int64_t>(x + i, 0, W - 1))];
      tmp[size_t(y * W + x)] = v;
    }
  for (int64_t y = 0; y < H; ++y)
    for (int64_t x = 0; x < W; ++x) {
      float v = 0;
      for (int64_t i = -r; i <= r; ++i) v += taps[size_t(i + r)] * tmp[size_t(std::clamp<int64_t>(y + i, 0, H - 1) * W + x)];
      out[size_t(y * W + x)] = v;
    }
  return out;
}

std::vector<float> minmax_line(std::span<const float> line, size_t radius, Extreme which) {
  std::vector<float> out(line.size()), fwd, bwd;
  if (!line.empty()) minmax_into(line.data(), line.size(), 1, radius, which, fwd, bwd, out.data(), 1);
  return out;
}

std::vector<float> minmax_square(std::span<const float> plane, size_t w, size_t h, size_t radius, Extreme which) {
  std::vector<float> rows(w * h), out(w * h), fwd, bwd;
  if (w == 0 || h == 0) return out;
  for (size_t y = 0; y < h; ++y) minmax_into(plane.data() + y * w, w, 1, radius, which, fwd, bwd, rows.data() + y * w, 1);
  // The extreme of a square is the extreme of its rows' extremes, so a column pass over the row
  // results is enough.
  for (size_t x = 0; x < w; ++x) minmax_into(rows.data() + x, h, w, radius, which, fwd, bwd, out.data() + x, w);
  return out;
}

// Divides the brightness range in the window by its steepest slope, which gives roughly the pixels
// an edge takes. A ramp from 0 to 1 in steps of 0.25 gives 1 / 0.25 = 4, a hard step 1 / 0.5 = 2,
// and a flat area 0.
std::vector<float> edge_width_map(const RgbImage& guide, size_t radius) {
  const size_t w = size_t(guide.width), h = size_t(guide.height), n = w * h;
  std::vector<float> l(n), g(n);
  for (size_t i = 0; i < n; ++i) {
    const Rgb& c = guide.pixels[i];
    l[i] = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
  }
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      const float gx = (l[y * w + std::min(x + 1, w - 1)] - l[y * w + (x > 0 ? x - 1 : 0)]) * 0.5f;
      const float gy = (l[std::min(y + 1, h - 1) * w + x] - l[(y > 0 ? y - 1 : 0) * w + x]) * 0.5f;
      g[y * w + x] = std::sqrt(gx * gx + gy * gy);
    }
  const std::vector<float> gmax = minmax_square(g, w, h, radius, Extreme::Max);
  const std::vector<float> lmax = minmax_square(l, w, h, radius, Extreme::Max);
  const std::vector<float> lmin = minmax_square(l, w, h, radius, Extreme::Min);
  std::vector<float> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = (lmax[i] - lmin[i]) / std::max(gmax[i], 0.0001f);
  return out;
}

std::vector<float> shift_edge_steps(std::span<const float> plane, size_t w, size_t h, size_t steps, bool grow) {
  std::vector<float> cur(plane.begin(), plane.begin() + ptrdiff_t(w * h)), next(w * h);
  for (size_t k = 0; k < steps; ++k) {
    // Alternating eight and four neighbours keeps the shape near an octagon instead of a square or
    // diamond. Two growing steps turn one pixel into a 5 x 5 block without its corners.
    const bool eight = k % 2 == 0;
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x) {
        float v = cur[y * w + x];
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            if ((dx == 0 && dy == 0) || (!eight && dx != 0 && dy != 0)) continue;
            const int64_t nx = int64_t(x) + dx, ny = int64_t(y) + dy;
            if (nx < 0 || ny < 0 || nx >= int64_t(w) || ny >= int64_t(h)) continue;
            // Reads come from cur and writes go to next; in one buffer a value could travel many
            // pixels in a single step.
            const float q = cur[size_t(ny) * w + size_t(nx)];
            // NaN neighbours never spread, while a NaN pixel takes the extreme of its valid
            // neighbours and stays NaN if it has none.
            if (std::isnan(q)) continue;
            v = grow ? (q > v || std::isnan(v) ? q : v) : (q < v || std::isnan(v) ? q : v);
          }
        next[y * w + x] = v;
      }
    std::swap(cur, next);
  }
  return cur;
}

}  // namespace qv::algo
