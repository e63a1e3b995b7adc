#include "algo/photo_util.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "algo/box_rings_p.hpp"
#include "algo/pixel_rows_p.hpp"
#include "algo/running_extreme_p.hpp"
#include "base/fault.hpp"
#include "base/numeric.hpp"
#include "base/uninit_buffer.hpp"
#include "raster/box_blur.hpp"

namespace qv::algo {
namespace {

float hash_unit(uint32_t k) {
  k ^= k >> 16;
  k *= 0x7FEB352Du;
  k ^= k >> 15;
  k *= 0x846CA68Bu;
  return static_cast<float>((k >> 8) ^ (k >> 24)) * 0x1p-24f;
}

float smooth(float u) {
  return u * u * (3.0f - 2.0f * u);
}

float nan_min(float a, float b) {
  return std::isnan(a) ? b : std::isnan(b) ? a : (b < a ? b : a);
}

}  // namespace

float mosaic_tile_distance(float a, float x, float y) {
  const float fx = x / a * 0.7f, fy = y / a * 0.7f;
  const int32_t ix = base::saturate_cast<int32_t>(std::floor(fx)),
                iy = base::saturate_cast<int32_t>(std::floor(fy));
  const float sx = smooth(fx - static_cast<float>(ix)), sy = smooth(fy - static_cast<float>(iy));
  const uint32_t ux = static_cast<uint32_t>(ix), uy = static_cast<uint32_t>(iy);
  const uint32_t hx0 = ux * 0x8DA6B343u, hx1 = (ux + 1) * 0x8DA6B343u;
  const uint32_t hy0 = uy * 0xD8163841u, hy1 = (uy + 1) * 0xD8163841u;
  auto noise = [&](uint32_t t) {
    const float h00 = hash_unit(hx0 ^ hy0 ^ t), h10 = hash_unit(hx1 ^ hy0 ^ t);
    const float h01 = hash_unit(hx0 ^ hy1 ^ t), h11 = hash_unit(hx1 ^ hy1 ^ t);
    const float top = h00 + (h10 - h00) * sx, bottom = h01 + (h11 - h01) * sx;
    return top + (bottom - top) * sy;
  };
  const float xd = x + a * (noise(0x95E414B5u) - 0.5f) * 0.3f;
  const float yd = y + a * (noise(0x341B8E6Eu) - 0.5f) * 0.3f;
  float rx = std::fmod(xd, a), ry = std::fmod(yd, a);
  if (rx < 0) rx += std::fabs(a);
  if (ry < 0) ry += std::fabs(a);
  return nan_min(nan_min(rx, a - rx), nan_min(ry, a - ry));
}

}  // namespace qv::algo

namespace qv::algo {

namespace {

// box_mean_plane of W x H samples into `out`, every sample written. The guided filter's means go
// straight into planes that are not zeroed first: zeroing a returned plane runs on one thread, and the
// filter made ten of them.
void box_mean_into(const float* src, float* out, uint64_t W, uint64_t H, uint32_t r) {
  if (W == 0 || H == 0) return;
  if (r == 0) {
    std::copy_n(src, W * H, out);
    return;
  }
  base::UninitVector<float> rows(W * H);
  raster::box_mean_plane_rows(src, rows.data(), W, H, r, raster::BoxSum::F64Divided);
  raster::box_mean_plane_columns(rows.data(), out, W, H, r, raster::BoxSum::F64DividedNarrowStep);
}

// The element-wise steps of the guided filter: the products, a and b from the four means, A I + B.
QV_VECTORIZE_LOOPS void product_row(const float* a, const float* b, float* __restrict o, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i) o[i] = a[i] * b[i];
}
QV_VECTORIZE_LOOPS void coefficient_row(const float* mI, const float* mp, const float* mIp, const float* mII,
                                       float* __restrict a, float* __restrict b, uint64_t n, float eps) {
  for (uint64_t i = 0; i < n; ++i) {
    a[i] = (mIp[i] - mp[i] * mI[i]) / (mII[i] - mI[i] * mI[i] + eps);
    b[i] = mp[i] - a[i] * mI[i];
  }
}
QV_VECTORIZE_LOOPS void output_row(const float* A, const float* B, const float* g, float* __restrict q, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i) q[i] = A[i] * g[i] + B[i];
}

// The guided filter for r > 0 through rings of rows (box_rings_p.hpp): the means of I, p, I p and I I
// (two of them when the guide is the source, whose products and means are the same), the coefficients
// a and b of each row as its means are made, their own means the same way, and each output row
// A I + B, in the arithmetic of guided_coefficients and box_mean_of.
void guided_banded(const float* I, const float* p, float* out, uint64_t W, uint64_t H, uint32_t r, float eps) {
  const bool self = I == p;
  detail::ChainedMeans chain;
  chain.pixels = W, chain.height = H, chain.radius = r;
  chain.rows = raster::BoxSum::F64Divided, chain.columns = raster::BoxSum::F64DividedNarrowStep;
  chain.first_planes = self ? 2 : 4, chain.second_planes = 2;
  detail::chained_ring_means(
      chain,
      // Plane q's source rows: I and I I for the guide as its own source; else I, p, I p and I I.
      [&](size_t q, uint64_t y0, uint64_t count, base::UninitVector<float>& scratch) -> const float* {
        const size_t kind = self ? (q == 0 ? 0 : 3) : q;
        if (kind == 0) return I + y0 * W;
        if (kind == 1) return p + y0 * W;
        scratch.resize(count * W);
        product_row(I + y0 * W, (kind == 2 ? p : I) + y0 * W, scratch.data(), count * W);
        return scratch.data();
      },
      [&](uint64_t y0, uint64_t y1, uint64_t x0, uint64_t n, const std::array<float*, 4>& m, const auto& coefficient) {
        const float* mI = m[0];
        const float* mp = self ? m[0] : m[1];
        const float* mIp = self ? m[1] : m[2];
        const float* mII = self ? m[1] : m[3];
        for (uint64_t y = y0; y < y1; ++y) {
          const uint64_t o = (y - y0) * n;
          coefficient_row(mI + o, mp + o, mIp + o, mII + o, coefficient(0, y) + x0, coefficient(1, y) + x0, n, eps);
        }
      },
      [&](uint64_t y0, uint64_t y1, uint64_t x0, uint64_t n, const std::array<float*, 4>& m) {
        for (uint64_t y = y0; y < y1; ++y) {
          const uint64_t o = (y - y0) * n;
          output_row(m[0] + o, m[1] + o, I + y * W + x0, out + y * W + x0, n);
        }
      });
}

base::UninitVector<float> box_mean_of(const float* src, uint64_t W, uint64_t H, uint32_t r) {
  base::UninitVector<float> out(W * H);
  box_mean_into(src, out.data(), W, H, r);
  return out;
}

}  // namespace

base::UninitVector<float> box_mean_plane(std::span<const float> src, uint64_t W, uint64_t H, uint32_t r) {
  if (W == 0 || H == 0 || r == 0) return base::UninitVector<float>(src.begin(), src.end());
  base::UninitVector<float> out(W * H);
  detail::ring_box_mean(src.data(), out.data(), W, H, r, raster::BoxSum::F64Divided,
                        raster::BoxSum::F64DividedNarrowStep);
  return out;
}

base::UninitVector<float> gaussian_three_box(std::span<const float> src, uint64_t W, uint64_t H, float sigma) {
  if (!(sigma >= 0.3f)) return base::UninitVector<float>(src.begin(), src.end());
  base::UninitVector<float> p(src.begin(), src.end());
  for (const uint32_t r : raster::gaussian_box_radii(sigma)) p = box_mean_plane(p, W, H, r);
  return p;
}

namespace {

// Steps 1 and 2 of the guided filter: the per-sample a and b.
void guided_coefficients(std::span<const float> I, std::span<const float> p, uint64_t W, uint64_t H,
                         uint32_t r, float eps, base::UninitVector<float>& a, base::UninitVector<float>& b) {
  const uint64_t n = W * H;
  base::UninitVector<float> Ip(n), II(n);
  for_each_index(n, [&](uint64_t i) {
    Ip[i] = I[i] * p[i];
    II[i] = I[i] * I[i];
  });
  const auto mI = box_mean_of(I.data(), W, H, r), mp = box_mean_of(p.data(), W, H, r);
  const auto mIp = box_mean_of(Ip.data(), W, H, r), mII = box_mean_of(II.data(), W, H, r);
  a = base::UninitVector<float>(n);
  b = base::UninitVector<float>(n);
  for_each_index(n, [&](uint64_t i) {
    a[i] = (mIp[i] - mp[i] * mI[i]) / (mII[i] - mI[i] * mI[i] + eps);
    b[i] = mp[i] - a[i] * mI[i];
  });
}

std::vector<float> downsample_mean(std::span<const float> src, uint64_t W, uint64_t H, uint64_t f,
                                   uint64_t w, uint64_t h) {
  // One output row per task; within a cell the samples are still added row by row, left to right.
  std::vector<float> out = new_plane(w * h);
  tbb::parallel_for(tbb::blocked_range<uint64_t>(0, h), [&](const tbb::blocked_range<uint64_t>& range) {
    std::vector<double> sum(w);
    std::vector<uint32_t> count(w);
    for (uint64_t cy = range.begin(); cy != range.end(); ++cy) {
      std::fill(sum.begin(), sum.end(), 0.0);
      std::fill(count.begin(), count.end(), 0u);
      for (uint64_t y = cy * f; y < std::min(H, (cy + 1) * f); ++y)
        for (uint64_t x = 0; x < W; ++x) {
          sum[x / f] += src[y * W + x];
          ++count[x / f];
        }
      for (uint64_t cx = 0; cx < w; ++cx)
        out[cy * w + cx] = static_cast<float>(sum[cx] / std::max<uint32_t>(count[cx], 1));
    }
  });
  return out;
}

}  // namespace

base::UninitVector<float> guided_filter(std::span<const float> guide, std::span<const float> src, uint64_t W,
                                        uint64_t H, uint32_t r, float eps) {
  if (r > 0 && W > 0 && H > 0) {
    base::UninitVector<float> out(W * H);
    guided_banded(guide.data(), src.data(), out.data(), W, H, r, eps);
    return out;
  }
  base::UninitVector<float> a, b;
  guided_coefficients(guide, src, W, H, r, eps, a, b);
  const auto A = box_mean_of(a.data(), W, H, r), B = box_mean_of(b.data(), W, H, r);
  base::UninitVector<float> out(W * H);
  for_each_index(W * H, [&](uint64_t i) { out[i] = A[i] * guide[i] + B[i]; });
  return out;
}

base::UninitVector<float> fast_guided_filter(std::span<const float> guide, std::span<const float> src, uint64_t W,
                                             uint64_t H, uint32_t r, float eps) {
  if (r < 16) return guided_filter(guide, src, W, H, r, eps);
  const uint64_t f = r < 64 ? r / 8 : 8;
  const uint64_t w = (W + f - 1) / f, h = (H + f - 1) / f;
  const uint32_t rs = std::max<uint32_t>(1, static_cast<uint32_t>(r / f));
  const auto gs = downsample_mean(guide, W, H, f, w, h), ss = downsample_mean(src, W, H, f, w, h);
  base::UninitVector<float> a, b;
  guided_coefficients(gs, ss, w, h, rs, eps, a, b);
  const auto A = box_mean_of(a.data(), w, h, rs), B = box_mean_of(b.data(), w, h, rs);
  base::UninitVector<float> out(W * H);
  const float ff = static_cast<float>(f);
  tbb::parallel_for(tbb::blocked_range<uint64_t>(0, H), [&](const tbb::blocked_range<uint64_t>& range) {
    for (uint64_t y = range.begin(); y != range.end(); ++y) {
      const float py =
          std::clamp((static_cast<float>(y) + 0.5f) / ff - 0.5f, 0.0f, static_cast<float>(h - 1));
      const uint64_t y0 = static_cast<uint64_t>(py), y1 = std::min(y0 + 1, h - 1);
      const float fy = py - static_cast<float>(y0);
      for (uint64_t x = 0; x < W; ++x) {
        const float px =
            std::clamp((static_cast<float>(x) + 0.5f) / ff - 0.5f, 0.0f, static_cast<float>(w - 1));
        const uint64_t x0 = static_cast<uint64_t>(px), x1 = std::min(x0 + 1, w - 1);
        const float fx = px - static_cast<float>(x0);
        auto bilinear = [&](const base::UninitVector<float>& m) {
          const float top = m[y0 * w + x0] + (m[y0 * w + x1] - m[y0 * w + x0]) * fx;
          const float bottom = m[y1 * w + x0] + (m[y1 * w + x1] - m[y1 * w + x0]) * fx;
          return top + (bottom - top) * fy;
        };
        out[y * W + x] = bilinear(A) * guide[y * W + x] + bilinear(B);
      }
    }
  });
  return out;
}

namespace {

// m[i] = the least of m[i] and v[i]; m never holds a NaN and a NaN in v never compares below.
inline void least_into(float* m, const float* v, uint64_t n) {
  detail::lanes_fold(m, v, n, detail::MinPick{});
}

// One row of the horizontal minimum. Every pixel takes its window's samples from the left, as the
// edges do, so equal samples of either sign keep the leftmost. Where the whole window lies in the row
// the minima come by doubling: after each pass a sample holds the first least of the next `span`
// samples, and two such spans, overlapping, cover a window. The pick keeps the first of equal samples
// and a sample met twice changes nothing, so the result is the plain scan's bit for bit, in about
// log2(2r + 1) passes instead of 2r + 1. `a`, `b` and `largest` are scratch.
void row_minimum(const float* __restrict in, float* __restrict out, uint64_t W, uint64_t r,
                 std::vector<float>& a, std::vector<float>& b, std::vector<float>& largest) {
  auto edge = [&](uint64_t x) {
    float m = std::numeric_limits<float>::max();
    for (uint64_t k = x >= r ? x - r : 0; k <= std::min(W - 1, x + r); ++k) m = in[k] < m ? in[k] : m;
    out[x] = m;
  };
  if (W <= 2 * r) {
    for (uint64_t x = 0; x < W; ++x) edge(x);
    return;
  }
  for (uint64_t x = 0; x < r; ++x) edge(x);
  const uint64_t n = W - 2 * r, window = 2 * r + 1;
  a.resize(W);
  b.resize(W);
  const float* cur = in;
  uint64_t span = 1;
  while (2 * span <= window) {
    float* next = cur == a.data() ? b.data() : a.data();
    detail::lanes_pick(next, cur, cur + span, W - 2 * span + 1, detail::MinPick{});
    cur = next;
    span *= 2;
  }
  detail::lanes_pick(out + r, cur, cur + (window - span), n, detail::MinPick{});
  // The plain scan starts from the largest float, which a window of NaN or infinity keeps: the pick of
  // a sample and the largest float is the largest float for those, else the sample.
  if (largest.size() < n) largest.assign(W, std::numeric_limits<float>::max());
  detail::lanes_fold(out + r, largest.data(), n, detail::MinPick{});
  for (uint64_t x = W - r; x < W; ++x) edge(x);
}

}  // namespace

base::UninitVector<float> min_filter_plane(std::span<const float> src, uint64_t W, uint64_t H, uint32_t r) {
  base::UninitVector<float> out(W * H);
  if (W == 0 || H == 0) return out;
  if (uint64_t{r} * 2 >= H) {
    // Windows taller than the plane: each output row's minimum runs down the columns for all x at once.
    base::UninitVector<float> mid(W * H);
    tbb::parallel_for(tbb::blocked_range<uint64_t>(0, H), [&](const tbb::blocked_range<uint64_t>& range) {
      std::vector<float> a, b, largest;
      for (uint64_t y = range.begin(); y != range.end(); ++y)
        row_minimum(src.data() + y * W, mid.data() + y * W, W, r, a, b, largest);
    });
    tbb::parallel_for(tbb::blocked_range<uint64_t>(0, H), [&](const tbb::blocked_range<uint64_t>& range) {
      for (uint64_t y = range.begin(); y != range.end(); ++y) {
        float* o = out.data() + y * W;
        std::fill_n(o, W, std::numeric_limits<float>::max());
        for (uint64_t k = y >= r ? y - r : 0; k <= std::min(H - 1, y + r); ++k)
          least_into(o, mid.data() + k * W, W);
      }
    });
    return out;
  }
  // The row minima (never NaN: a row window of NaN alone gives the largest float) go between r rows of
  // NaN above and below, which never win, so every column window is a full 2r + 1 rows holding at
  // least one real row; bands of output rows then take their windows' minima from block prefix and
  // suffix minima, three picks a sample whatever r. The pick keeps the first of equal samples and a
  // window's parts are met top first, so the result is the plain scan's bit for bit. Each band works
  // out the row minima it reads itself (2r rows twice over at its seams) into scratch that stays in
  // cache, rather than the whole plane's into a second plane.
  const uint64_t pad = r, window = 2 * uint64_t{r} + 1;
  const uint64_t band = std::max<uint64_t>(64, 4 * window);
  tbb::parallel_for(tbb::blocked_range<uint64_t>(0, H, band), [&](const tbb::blocked_range<uint64_t>& range) {
    std::vector<float> suf, pre, a, b, largest;
    base::UninitVector<float> mid;
    for (uint64_t top = range.begin(); top < range.end(); top += band) {
      const uint64_t bottom = std::min(top + band, range.end()), rows = bottom - top + 2 * pad;
      mid.resize(rows * W);
      for (uint64_t i = 0; i < rows; ++i) {
        float* to = mid.data() + i * W;
        if (top + i < pad || top + i - pad >= H)
          std::fill_n(to, W, std::numeric_limits<float>::quiet_NaN());
        else
          row_minimum(src.data() + (top + i - pad) * W, to, W, r, a, b, largest);
      }
      detail::running_extreme_rows_streamed(mid.data(), rows, W, window, out.data() + top * W, suf, pre,
                                            detail::MinPick{});
    }
  });
  return out;
}

float sharpen_edge_mask(std::span<const float> P, uint64_t W, uint64_t H, float t, uint64_t i) {
  const uint64_t y = i / W, x = i % W;
  const float gx = P[y * W + std::min(x + 1, W - 1)] - P[y * W + (x > 0 ? x - 1 : 0)];
  const float gy = P[std::min(y + 1, H - 1) * W + x] - P[(y > 0 ? y - 1 : 0) * W + x];
  const float g = std::hypot(gx, gy);
  const float u = std::clamp((g - 0.5f * t) / ((t + 0.0001f) - 0.5f * t), 0.0f, 1.0f);
  return u * u * (3 - 2 * u);
}

// Gaussian elimination for the photo merge's small systems.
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

NormalEquations new_normal_equations(size_t n) {
  return {std::vector<double>(n * n, 0.0), std::vector<double>(n, 0.0), n};
}

void add_zero_anchor(NormalEquations& equations, size_t i, double c) {
  QV_ASSERT(i < equations.n, "add_zero_anchor: unknown out of range");
  const double w = 0.25 * c;
  equations.matrix[i * equations.n + i] += w * c;
  equations.rhs[i] += 0.0 * w;
}

void add_normal_row(NormalEquations& equations, std::span<const NormalTerm> terms, double value,
                    double weight) {
  const size_t n = equations.n;
  for (const NormalTerm& s : terms) {
    QV_ASSERT(s.index < n, "add_normal_row: unknown out of range");
    const double ws = weight * s.coefficient;
    equations.rhs[s.index] += ws * value;
    for (const NormalTerm& t : terms) equations.matrix[s.index * n + t.index] += ws * t.coefficient;
  }
}

}  // namespace qv::algo
