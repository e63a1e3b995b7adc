// Window means and guided filters. Each pass splits its rows (or its column strips) over the pool;
// every output value has one fixed order of summation, so results do not depend on the threads.
#include "algo/matting/guided_filter.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "algo/pixel_rows_p.hpp"
#include "base/fault.hpp"
#include "base/memory.hpp"
#include "base/uninit_buffer.hpp"
#include "raster/vector_level.hpp"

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
  return box_mean_part(plane, width, height, radius, channels, BoxPart{0, 0, width, height});
}

std::vector<float> box_mean_part(std::span<const float> plane, size_t width, size_t height, size_t radius,
                                 size_t channels, const BoxPart& part) {
  const size_t stride = width * channels;
  QV_ASSERT(part.x0 + part.width <= width && part.y0 + part.height <= height, "box mean part outside its plane");
  if (stride * height == 0 || part.width == 0 || part.height == 0) return {};
  QV_ASSERT(plane.size() >= stride * height, "box mean of a short plane");
  const size_t r = radius;
  // Every sum starts at the plane's first row and column, as for the whole plane: the rows above the
  // part and the columns left of it are summed but not divided or stored.
  const size_t rows_used = std::min(height, part.y0 + part.height + r);
  const size_t x_end = std::min(width, part.x0 + part.width + r);
  const size_t pstride = part.width * channels;
  std::vector<float> rows = new_plane(pstride * rows_used), out = new_plane(pstride * part.height);
  for_rows(rows_used, [&](size_t y) {
    std::vector<double> prefix(x_end + 1);
    for (size_t c = 0; c < channels; ++c) {
      const float* src = plane.data() + y * stride + c;
      prefix[0] = 0;
      for (size_t x = 0; x < x_end; ++x) prefix[x + 1] = prefix[x] + double(src[x * channels]);
      float* dst = rows.data() + y * pstride + c;
      for (size_t x = part.x0; x < part.x0 + part.width; ++x) {
        const size_t lo = x > r ? x - r : 0, hi = std::min(x + r + 1, width);
        dst[(x - part.x0) * channels] = float((prefix[hi] - prefix[lo]) / double(hi - lo));
      }
    }
  });
  const size_t strips = (pstride + kStrip - 1) / kStrip;
  tbb::parallel_for(size_t(0), strips, [&](size_t s) {
    const size_t i0 = s * kStrip, cols = std::min(kStrip, pstride - i0);
    // The column prefix sums at the window's two ends, each advanced one row at a time in the same
    // order a stored prefix table would be filled, so the values are those of the table.
    double hi_sum[kStrip] = {}, lo_sum[kStrip] = {};
    size_t hi_row = 0, lo_row = 0;
    for (size_t y = part.y0; y < part.y0 + part.height; ++y) {
      const size_t lo = y > r ? y - r : 0, hi = std::min(y + r + 1, height);
      for (; hi_row < hi; ++hi_row) {
        const float* src = rows.data() + hi_row * pstride + i0;
        for (size_t i = 0; i < cols; ++i) hi_sum[i] += double(src[i]);
      }
      for (; lo_row < lo; ++lo_row) {
        const float* src = rows.data() + lo_row * pstride + i0;
        for (size_t i = 0; i < cols; ++i) lo_sum[i] += double(src[i]);
      }
      const double count = double(hi - lo);
      float* dst = out.data() + (y - part.y0) * pstride + i0;
      for (size_t i = 0; i < cols; ++i) dst[i] = float((hi_sum[i] - lo_sum[i]) / count);
    }
  });
  return out;
}

namespace {

// The prefix sums of C rows of `width` samples side by side (row c at src + c * width, its sums at
// prefix + c * (width + 1)), each still added left to right: C chains of additions run at once instead
// of one after another.
template <size_t C>
void prefix_rows(const float* src, double* prefix, size_t width) {
  for (size_t c = 0; c < C; ++c) prefix[c * (width + 1)] = 0;
  for (size_t x = 0; x < width; ++x)
    for (size_t c = 0; c < C; ++c) {
      double* p = prefix + c * (width + 1);
      p[x + 1] = p[x] + double(src[c * width + x]);
    }
}

// The window means of one row from its prefix sums: the window count divides, as at the ends.
QV_VECTORIZE_LOOPS void row_means(const double* prefix, float* dst, size_t width, size_t r) {
  const size_t lo_end = std::min(r, width), hi_start = std::max(lo_end, width > r ? width - r : 0);
  for (size_t x = 0; x < lo_end; ++x) {
    const size_t hi = std::min(x + r + 1, width);
    dst[x] = float((prefix[hi] - prefix[0]) / double(hi));
  }
  const double count = double(2 * r + 1);
  for (size_t x = lo_end; x < hi_start; ++x) dst[x] = float((prefix[x + r + 1] - prefix[x - r]) / count);
  for (size_t x = hi_start; x < width; ++x) {
    const size_t lo = x > r ? x - r : 0, hi = std::min(x + r + 1, width);
    dst[x] = float((prefix[hi] - prefix[lo]) / double(hi - lo));
  }
}

// A strip's column sums take one more row in, and its means come from the sums at the window's ends.
QV_VECTORIZE_LOOPS void add_row(double* __restrict sum, const float* __restrict src, size_t n) {
  for (size_t i = 0; i < n; ++i) sum[i] += double(src[i]);
}
QV_VECTORIZE_LOOPS void strip_means(const double* __restrict hi, const double* __restrict lo, float* __restrict out,
                                    size_t n, double count) {
  for (size_t i = 0; i < n; ++i) out[i] = float((hi[i] - lo[i]) / count);
}

// Window means of C planes that are never stored whole, with the same arithmetic as box_mean on each:
// load(y, row) writes row y of every plane (plane c at row + c * width), and the column pass hands each
// strip's means of row y to finish(y, x0, cols, means), plane c's at means + c * kStrip. The row pass
// goes a block of rows at a time into a ring (row y at slot y % rows, its C planes side by side), and
// the column strips move down to the last row whose window the ring holds, each sum still taking its
// rows in order from the top, so even the row pass's planes are never held whole.
template <size_t C, class Load, class Finish>
void fused_box_means(size_t width, size_t height, size_t r, const Load& load, const Finish& finish) {
  constexpr size_t kBlock = 256;
  const size_t ring_rows = (kBlock + 2 * r + 16 + kBlock - 1) / kBlock * kBlock;
  const size_t span = C * width;
  base::UninitVector<float> ring(span * std::min(ring_rows, height));
  const auto ring_row = [&](size_t y) { return ring.data() + (y % ring_rows) * span; };
  struct Strip {
    std::vector<double> hi_sum, lo_sum;
    size_t hi_row = 0, lo_row = 0;
  };
  const size_t strips = (width + kStrip - 1) / kStrip;
  std::vector<Strip> walks(strips, Strip{std::vector<double>(C * kStrip, 0.0), std::vector<double>(C * kStrip, 0.0)});
  size_t made = 0, next = 0;
  while (next < height) {
    const size_t to = std::min(height, made + kBlock);
    tbb::parallel_for(tbb::blocked_range<size_t>(made, to, 4), [&](const tbb::blocked_range<size_t>& band) {
      std::vector<float> row(C * width);
      std::vector<double> prefix(C * (width + 1));
      for (size_t y = band.begin(); y < band.end(); ++y) {
        load(y, row.data());
        prefix_rows<C>(row.data(), prefix.data(), width);
        float* out = ring_row(y);
        for (size_t c = 0; c < C; ++c) row_means(prefix.data() + c * (width + 1), out + c * width, width, r);
      }
    });
    made = to;
    // Output row y takes in rows up to y + r.
    const size_t end = made == height ? height : (made > r ? made - r : 0);
    tbb::parallel_for(size_t(0), strips, [&](size_t s) {
      const size_t x0 = s * kStrip, cols = std::min(kStrip, width - x0);
      Strip& w = walks[s];
      std::vector<float> means(C * kStrip);
      for (size_t y = next; y < end; ++y) {
        const size_t lo = y > r ? y - r : 0, hi = std::min(y + r + 1, height);
        for (; w.hi_row < hi; ++w.hi_row)
          for (size_t c = 0; c < C; ++c) add_row(w.hi_sum.data() + c * kStrip, ring_row(w.hi_row) + c * width + x0, cols);
        for (; w.lo_row < lo; ++w.lo_row)
          for (size_t c = 0; c < C; ++c) add_row(w.lo_sum.data() + c * kStrip, ring_row(w.lo_row) + c * width + x0, cols);
        const double count = double(hi - lo);
        for (size_t c = 0; c < C; ++c)
          strip_means(w.hi_sum.data() + c * kStrip, w.lo_sum.data() + c * kStrip, means.data() + c * kStrip, cols,
                      count);
        finish(y, x0, cols, means.data());
      }
    });
    next = end;
  }
}

}  // namespace

std::vector<float> guided_filter_rgb(const RgbImage& guide, std::span<const float> p, size_t radius,
                                     float epsilon) {
  const size_t w = size_t(guide.width), h = size_t(guide.height), n = w * h;
  if (n == 0) return {};
  QV_ASSERT(p.size() >= n && guide.pixels.size() >= n, "guided filter of a short plane");
  // The means of the three guide channels, p, the three cross products and the six pair products,
  // each product formed as its row is read; the coefficients come straight from each strip's means.
  enum { R, G, B, P, RP, GP, BP, RR, RG, RB, GG, GB, BB, kPlanes };
  base::UninitVector<float> coef(4 * n);  // a for red, green, blue, then b, plane after plane
  fused_box_means<kPlanes>(
      w, h, radius,
      [&](size_t y, float* row) {
        for (size_t x = 0; x < w; ++x) {
          const Rgb& c = guide.pixels[y * w + x];
          const float v = p[y * w + x];
          const float values[kPlanes] = {c[0],        c[1],        c[2],        v,           c[0] * v,
                                         c[1] * v,    c[2] * v,    c[0] * c[0], c[0] * c[1], c[0] * c[2],
                                         c[1] * c[1], c[1] * c[2], c[2] * c[2]};
          for (size_t k = 0; k < kPlanes; ++k) row[k * w + x] = values[k];
        }
      },
      [&](size_t y, size_t x0, size_t cols, const float* m) {
        const auto at = [&](int k, size_t i) { return m[size_t(k) * kStrip + i]; };
        for (size_t i = 0; i < cols; ++i) {
          const double mr = at(R, i), mg = at(G, i), mb = at(B, i), mp = at(P, i);
          const double e = double(epsilon);
          const double s00 = double(at(RR, i)) - mr * mr + e, s01 = double(at(RG, i)) - mr * mg,
                       s02 = double(at(RB, i)) - mr * mb, s11 = double(at(GG, i)) - mg * mg + e,
                       s12 = double(at(GB, i)) - mg * mb, s22 = double(at(BB, i)) - mb * mb + e;
          const double k0 = double(at(RP, i)) - mr * mp, k1 = double(at(GP, i)) - mg * mp,
                       k2 = double(at(BP, i)) - mb * mp;
          const double c00 = s11 * s22 - s12 * s12, c01 = s02 * s12 - s01 * s22, c02 = s01 * s12 - s02 * s11;
          const double det = s00 * c00 + s01 * c01 + s02 * c02;
          double a0 = 0, a1 = 0, a2 = 0;
          if (!(std::abs(det) < 1e-30)) {
            const double c11 = s00 * s22 - s02 * s02, c12 = s01 * s02 - s00 * s12, c22 = s00 * s11 - s01 * s01;
            a0 = (c00 * k0 + c01 * k1 + c02 * k2) / det;
            a1 = (c01 * k0 + c11 * k1 + c12 * k2) / det;
            a2 = (c02 * k0 + c12 * k1 + c22 * k2) / det;
          }
          const size_t at_pixel = y * w + x0 + i;
          coef[at_pixel] = float(a0), coef[n + at_pixel] = float(a1), coef[2 * n + at_pixel] = float(a2);
          coef[3 * n + at_pixel] = float(mp - a0 * mr - a1 * mg - a2 * mb);
        }
      });
  // The coefficients' means, and the output from each strip's means and the guide.
  std::vector<float> q = new_plane(n);
  fused_box_means<4>(
      w, h, radius, [&](size_t y, float* row) {
        for (size_t k = 0; k < 4; ++k) std::copy_n(coef.data() + k * n + y * w, w, row + k * w);
      },
      [&](size_t y, size_t x0, size_t cols, const float* m) {
        for (size_t i = 0; i < cols; ++i) {
          const Rgb& c = guide.pixels[y * w + x0 + i];
          q[y * w + x0 + i] = m[i] * c[0] + m[kStrip + i] * c[1] + m[2 * kStrip + i] * c[2] + m[3 * kStrip + i];
        }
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
