// Window means and guided filters. Each pass splits its rows (or its column strips) over the pool;
// every output value has one fixed order of summation, so results do not depend on the threads.
#include "algo/matting/guided_filter.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "algo/pixel_rows_p.hpp"
#include "base/fault.hpp"
#include "base/memory.hpp"

namespace qv::algo {

namespace {

constexpr size_t kStrip = 64;  // columns per task of the column pass

template <typename F>
void for_rows(size_t count, F&& body) {
  tbb::parallel_for(tbb::blocked_range<size_t>(0, count, 16), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t i = r.begin(); i < r.end(); ++i) body(i);
  });
}

}  // namespace

std::vector<float> box_mean(std::span<const float> plane, size_t width, size_t height, size_t radius,
                            size_t channels) {
  const size_t stride = width * channels, n = stride * height;
  if (n == 0) return {};
  QV_ASSERT(plane.size() >= n, "box mean of a short plane");
  const size_t r = radius;
  std::vector<float> rows = new_plane(n), out = new_plane(n);
  for_rows(height, [&](size_t y) {
    std::vector<double> prefix(width + 1);
    for (size_t c = 0; c < channels; ++c) {
      const float* src = plane.data() + y * stride + c;
      prefix[0] = 0;
      for (size_t x = 0; x < width; ++x) prefix[x + 1] = prefix[x] + double(src[x * channels]);
      float* dst = rows.data() + y * stride + c;
      for (size_t x = 0; x < width; ++x) {
        const size_t lo = x > r ? x - r : 0, hi = std::min(x + r + 1, width);
        dst[x * channels] = float((prefix[hi] - prefix[lo]) / double(hi - lo));
      }
    }
  });
  const size_t strips = (stride + kStrip - 1) / kStrip;
  tbb::parallel_for(size_t(0), strips, [&](size_t s) {
    const size_t i0 = s * kStrip, cols = std::min(kStrip, stride - i0);
    // The column prefix sums at the window's two ends, each advanced one row at a time in the same
    // order a stored prefix table would be filled, so the values are those of the table.
    double hi_sum[kStrip] = {}, lo_sum[kStrip] = {};
    size_t hi_row = 0, lo_row = 0;
    for (size_t y = 0; y < height; ++y) {
      const size_t lo = y > r ? y - r : 0, hi = std::min(y + r + 1, height);
      for (; hi_row < hi; ++hi_row) {
        const float* src = rows.data() + hi_row * stride + i0;
        for (size_t i = 0; i < cols; ++i) hi_sum[i] += double(src[i]);
      }
      for (; lo_row < lo; ++lo_row) {
        const float* src = rows.data() + lo_row * stride + i0;
        for (size_t i = 0; i < cols; ++i) lo_sum[i] += double(src[i]);
      }
      const double count = double(hi - lo);
      float* dst = out.data() + y * stride + i0;
      for (size_t i = 0; i < cols; ++i) dst[i] = float((hi_sum[i] - lo_sum[i]) / count);
    }
  });
  return out;
}

std::vector<float> guided_filter_rgb(const RgbImage& guide, std::span<const float> p, size_t radius,
                                     float epsilon) {
  const size_t w = size_t(guide.width), h = size_t(guide.height), n = w * h;
  if (n == 0) return {};
  QV_ASSERT(p.size() >= n && guide.pixels.size() >= n, "guided filter of a short plane");
  // Planes: the three guide channels, p, the three cross products and the six pair products.
  enum { R, G, B, P, RP, GP, BP, RR, RG, RB, GG, GB, BB, kPlanes };
  std::vector<std::vector<float>> in(kPlanes);
  for (auto& v : in) v = new_plane(n);
  for_rows(h, [&](size_t y) {
    for (size_t i = y * w; i < (y + 1) * w; ++i) {
      const Rgb& c = guide.pixels[i];
      const float v = p[i];
      in[R][i] = c[0], in[G][i] = c[1], in[B][i] = c[2], in[P][i] = v;
      in[RP][i] = c[0] * v, in[GP][i] = c[1] * v, in[BP][i] = c[2] * v;
      in[RR][i] = c[0] * c[0], in[RG][i] = c[0] * c[1], in[RB][i] = c[0] * c[2];
      in[GG][i] = c[1] * c[1], in[GB][i] = c[1] * c[2], in[BB][i] = c[2] * c[2];
    }
  });
  std::vector<std::vector<float>> mean(kPlanes);
  for (int k = R; k < kPlanes; ++k) {
    mean[size_t(k)] = box_mean(in[size_t(k)], w, h, radius);
    if (k >= RP) std::vector<float>().swap(in[size_t(k)]);
  }
  std::vector<float> ar = new_plane(n), ag = new_plane(n), ab = new_plane(n), bb = new_plane(n);
  for_rows(h, [&](size_t y) {
    for (size_t i = y * w; i < (y + 1) * w; ++i) {
      const double mr = mean[R][i], mg = mean[G][i], mb = mean[B][i], mp = mean[P][i];
      const double e = double(epsilon);
      const double s00 = double(mean[RR][i]) - mr * mr + e, s01 = double(mean[RG][i]) - mr * mg,
                   s02 = double(mean[RB][i]) - mr * mb, s11 = double(mean[GG][i]) - mg * mg + e,
                   s12 = double(mean[GB][i]) - mg * mb, s22 = double(mean[BB][i]) - mb * mb + e;
      const double k0 = double(mean[RP][i]) - mr * mp, k1 = double(mean[GP][i]) - mg * mp,
                   k2 = double(mean[BP][i]) - mb * mp;
      const double c00 = s11 * s22 - s12 * s12, c01 = s02 * s12 - s01 * s22, c02 = s01 * s12 - s02 * s11;
      const double det = s00 * c00 + s01 * c01 + s02 * c02;
      double a0 = 0, a1 = 0, a2 = 0;
      if (!(std::abs(det) < 1e-30)) {
        const double c11 = s00 * s22 - s02 * s02, c12 = s01 * s02 - s00 * s12, c22 = s00 * s11 - s01 * s01;
        a0 = (c00 * k0 + c01 * k1 + c02 * k2) / det;
        a1 = (c01 * k0 + c11 * k1 + c12 * k2) / det;
        a2 = (c02 * k0 + c12 * k1 + c22 * k2) / det;
      }
      ar[i] = float(a0), ag[i] = float(a1), ab[i] = float(a2);
      bb[i] = float(mp - a0 * mr - a1 * mg - a2 * mb);
    }
  });
  mean.clear();
  const std::vector<float> mar = box_mean(ar, w, h, radius), mag = box_mean(ag, w, h, radius),
                           mab = box_mean(ab, w, h, radius), mbb = box_mean(bb, w, h, radius);
  std::vector<float> q = new_plane(n);
  for_rows(h, [&](size_t y) {
    for (size_t i = y * w; i < (y + 1) * w; ++i)
      q[i] = mar[i] * in[R][i] + mag[i] * in[G][i] + mab[i] * in[B][i] + mbb[i];
  });
  return q;
}

std::vector<float> guided_filter(std::span<const float> guide, std::span<const float> p, size_t width,
                                 size_t height, size_t radius, float epsilon) {
  const size_t n = width * height;
  if (n == 0) return {};
  QV_ASSERT(guide.size() >= n && p.size() >= n, "guided filter of a short plane");
  std::vector<float> ip(n), ii(n);
  for (size_t i = 0; i < n; ++i) ip[i] = guide[i] * p[i], ii[i] = guide[i] * guide[i];
  const std::vector<float> mi = box_mean(guide, width, height, radius), mp = box_mean(p, width, height, radius),
                           mip = box_mean(ip, width, height, radius), mii = box_mean(ii, width, height, radius);
  std::vector<float> a(n), b(n);
  for (size_t i = 0; i < n; ++i) {
    a[i] = (mip[i] - mi[i] * mp[i]) / (mii[i] - mi[i] * mi[i] + epsilon);
    b[i] = mp[i] - a[i] * mi[i];
  }
  const std::vector<float> ma = box_mean(a, width, height, radius), mb = box_mean(b, width, height, radius);
  std::vector<float> q(n);
  for (size_t i = 0; i < n; ++i) q[i] = ma[i] * guide[i] + mb[i];
  return q;
}

}  // namespace qv::algo
