// Selection coverage read, combined, grown and shrunk by exact Euclidean distance, bordered, smoothed
// and feathered, and coverage stored as grey surfaces.
#include "algo/coverage.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "base/fault.hpp"
#include "base/memory.hpp"
#include "base/uninit_buffer.hpp"
#include "base/numeric.hpp"
#include "algo/blur_plan.hpp"
#include "raster/box_blur.hpp"

namespace qv::algo {

namespace {

constexpr float kFar = 1e20f;

// The lower envelope of the parabolas (q - p)^2 + f(p), f32 throughout with the squares of positions
// formed exactly before conversion; v and z are scratch.
void envelope_1d(const float* f, size_t n, float* d, std::vector<size_t>& v, std::vector<float>& z) {
  if (n == 0) return;
  v.resize(n);
  z.resize(n + 1);
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const auto square = [](size_t q) { return static_cast<float>(uint64_t{q} * q); };
  const auto meet = [&](size_t q, size_t p) {
    return ((f[q] + square(q)) - (f[p] + square(p))) / (2.0f * static_cast<float>(q - p));
  };
  size_t k = 0;
  v[0] = 0;
  z[0] = -kInf;
  z[1] = kInf;
  for (size_t q = 1; q < n; ++q) {
    float s = meet(q, v[k]);
    while (k > 0 && s <= z[k]) s = meet(q, v[--k]);
    if (s <= z[k]) {  // only with k = 0: the new parabola lies below every earlier one
      v[0] = q;
      z[0] = -kInf;
      z[1] = kInf;
      continue;
    }
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = kInf;
  }
  k = 0;
  for (size_t q = 0; q < n; ++q) {
    while (z[k + 1] < static_cast<float>(q)) ++k;
    const size_t off = q > v[k] ? q - v[k] : v[k] - q;
    d[q] = square(off) + f[v[k]];
  }
}

}  // namespace

std::vector<float> distance_transform_1d(std::span<const float> f) {
  std::vector<float> d(f.size());
  std::vector<size_t> v;
  std::vector<float> z;
  envelope_1d(f.data(), f.size(), d.data(), v, z);
  return d;
}

std::vector<float> distance_transform(std::span<const uint8_t> mask, uint32_t width, uint32_t height) {
  const size_t n = size_t{width} * height;
  QV_ASSERT(mask.size() >= n, "mask shorter than its rectangle");
  std::vector<float> g;
  base::prefault_plane(g, n);
  g.resize(n);
  if (n == 0) return g;
  // Columns: for marked-or-not samples the envelope is the squared distance to the nearest marked
  // pixel of the column (exact in f32 as the envelope's own squares are), so two scans give it.
  // Swept row by row over blocks of columns, so each step reads and writes contiguous memory.
  tbb::parallel_for(tbb::blocked_range<uint32_t>(0, width, 256), [&](const tbb::blocked_range<uint32_t>& cols) {
    const size_t x0 = cols.begin(), bw = cols.end() - cols.begin();
    std::vector<float> run(bw, kFar);
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t* m = mask.data() + size_t{y} * width + x0;
      float* row = g.data() + size_t{y} * width + x0;
      for (size_t i = 0; i < bw; ++i) {
        run[i] = m[i] ? 0.0f : (run[i] >= kFar ? kFar : run[i] + 1.0f);
        row[i] = run[i];
      }
    }
    std::fill(run.begin(), run.end(), kFar);
    for (uint32_t y = height; y-- > 0;) {
      const uint8_t* m = mask.data() + size_t{y} * width + x0;
      float* row = g.data() + size_t{y} * width + x0;
      for (size_t i = 0; i < bw; ++i) {
        run[i] = m[i] ? 0.0f : (run[i] >= kFar ? kFar : run[i] + 1.0f);
        const float t = std::min(row[i], run[i]);
        row[i] = t >= kFar ? kFar : t * t;
      }
    }
  });
  // Rows: the envelope over the column distances, then the root. Rows wholly marked or wholly far
  // from any marked pixel come out as they went in.
  tbb::parallel_for(tbb::blocked_range<uint32_t>(0, height, 16), [&](const tbb::blocked_range<uint32_t>& rows) {
    std::vector<float> d(width);
    std::vector<size_t> v;
    std::vector<float> z;
    for (uint32_t y = rows.begin(); y < rows.end(); ++y) {
      float* row = g.data() + size_t{y} * width;
      const bool zero = std::all_of(row, row + width, [](float e) { return e == 0.0f; });
      const bool far = !zero && std::all_of(row, row + width, [](float e) { return e == kFar; });
      if (!zero && !far) {
        envelope_1d(row, width, d.data(), v, z);
        std::copy(d.begin(), d.end(), row);
      }
      for (uint32_t x = 0; x < width; ++x) row[x] = std::sqrt(row[x]);
    }
  });
  return g;
}

namespace {

// The grown value of a pixel whose squared distance to the nearest seed is `d2`.
inline float grown_value(float r, float d2, float value) {
  const float grown = std::clamp(r + 1.0f - std::sqrt(d2), 0.0f, 1.0f);
  return grown > value ? grown : value;
}

// The hot loops of expand_bounded, vectorised although the build's -O2 cost model would leave them
// scalar; they only take minima of small exact integers, so the lanes give the scalar bits.
#if defined(__GNUC__) && !defined(__clang__)
#define QV_EXPAND_VECTORIZE __attribute__((optimize("tree-vectorize", "vect-cost-model=dynamic")))
#else
#define QV_EXPAND_VECTORIZE
#endif

// One row of a column run: 0 on a seed, else one further, held at `cap`.
QV_EXPAND_VECTORIZE void column_step(const uint8_t* __restrict seeds, float* __restrict run, int64_t n, float cap) {
  for (int64_t i = 0; i < n; ++i) {
    const float next = run[i] + 1.0f;
    run[i] = seeds[i] ? 0.0f : (next < cap ? next : cap);
  }
}

// acc[x] = min over |dx| <= reach of dx^2 + mid[x + dx].
QV_EXPAND_VECTORIZE void window_minimum(const float* __restrict mid, float* __restrict acc, int64_t n,
                                        int64_t reach) {
  for (int64_t x = 0; x < n; ++x) acc[x] = mid[x];
  for (int64_t dx = 1; dx <= reach; ++dx) {
    const float sq = static_cast<float>(dx * dx);
    const float* __restrict left = mid - dx;
    const float* __restrict right = mid + dx;
    for (int64_t x = 0; x < n; ++x) {
      const float m = (right[x] < left[x] ? right[x] : left[x]) + sq;
      acc[x] = m < acc[x] ? m : acc[x];
    }
  }
}

// grown_value over a row, four at a time: the square root and the comparisons are IEEE operations,
// so each lane has the scalar form's bits (a NaN value is kept, as grown > NaN is false).
void grow_row(float r, const float* d2, const float* value, float* out, int64_t n) {
  const __m128 top = _mm_set1_ps(r + 1.0f), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  int64_t x = 0;
  for (; x + 4 <= n; x += 4) {
    const __m128 v = _mm_loadu_ps(value + x);
    // r + 1 - d is finite here, where max and min agree with std::clamp.
    const __m128 g = _mm_min_ps(_mm_max_ps(_mm_sub_ps(top, _mm_sqrt_ps(_mm_loadu_ps(d2 + x))), zero), one);
    const __m128 take = _mm_cmpgt_ps(g, v);
    _mm_storeu_ps(out + x, _mm_or_ps(_mm_and_ps(take, g), _mm_andnot_ps(take, v)));
  }
  for (; x < n; ++x) out[x] = grown_value(r, d2[x], value[x]);
}

// Past this reach the window minimum of expand_bounded costs more per pixel than the full transform.
constexpr uint32_t kBoundedReach = 96;
constexpr uint32_t kExpandTileRows = 64, kExpandTileColumns = 1024;

// expand_mask for a radius whose growth ends within `reach` pixels (r + 1 <= reach): a seed at
// distance reach or more grows nothing, so each tile needs only the seeds within reach - 1 of it.
// Column distances are counted over that window alone and capped (a capped value stands for "reach or
// more"), then each row takes the minimum of dx^2 + column^2 over |dx| < reach. Below the reach every
// squared distance is the exact integer the full transform gives; at or past it both give no growth.
// The tiles are independent and each is written once, so the result needs no whole-plane scratch.
void expand_bounded(std::span<const float> coverage, uint32_t width, uint32_t height, float r, uint32_t reach,
                    float* out) {
  const int64_t W = int64_t{reach} - 1;  // farthest offset that can still grow a pixel
  const int64_t rows_of_tiles = (int64_t{height} + kExpandTileRows - 1) / kExpandTileRows;
  const int64_t columns_of_tiles = (int64_t{width} + kExpandTileColumns - 1) / kExpandTileColumns;
  const float cap = static_cast<float>(reach);
  tbb::parallel_for(int64_t{0}, rows_of_tiles * columns_of_tiles, [&](int64_t t) {
    const int64_t y0 = (t / columns_of_tiles) * kExpandTileRows;
    const int64_t x0 = (t % columns_of_tiles) * kExpandTileColumns;
    const int64_t y1 = std::min<int64_t>(y0 + kExpandTileRows, height);
    const int64_t x1 = std::min<int64_t>(x0 + kExpandTileColumns, width);
    const int64_t tw = x1 - x0, th = y1 - y0;
    const int64_t cw = tw + 2 * W;  // window columns x0 - W .. x1 + W, those outside the image unseeded
    const int64_t wy0 = std::max<int64_t>(y0 - W, 0), wy1 = std::min<int64_t>(y1 + W, height);
    const int64_t ix0 = std::max<int64_t>(x0 - W, 0), ix1 = std::min<int64_t>(x1 + W, width);
    thread_local std::vector<uint8_t> seeds;
    thread_local std::vector<float> column, run, acc;
    seeds.assign(static_cast<size_t>((wy1 - wy0) * cw), 0);
    column.resize(static_cast<size_t>(th * cw));
    run.assign(static_cast<size_t>(cw), cap);
    acc.resize(static_cast<size_t>(tw));
    for (int64_t y = wy0; y < wy1; ++y) {
      const float* c = coverage.data() + y * width;
      uint8_t* s = seeds.data() + (y - wy0) * cw + (ix0 - (x0 - W));
      for (int64_t x = ix0; x < ix1; ++x) s[x - ix0] = c[x] >= 0.5f ? 1 : 0;
    }
    // Columns, down then up; a run at the cap stays there.
    for (int64_t y = wy0; y < wy1; ++y) {
      column_step(seeds.data() + (y - wy0) * cw, run.data(), cw, cap);
      if (y >= y0 && y < y1) std::copy(run.begin(), run.end(), column.begin() + (y - y0) * cw);
    }
    std::fill(run.begin(), run.end(), cap);
    for (int64_t y = wy1; y-- > wy0;) {
      column_step(seeds.data() + (y - wy0) * cw, run.data(), cw, cap);
      if (y >= y0 && y < y1) {
        float* col = column.data() + (y - y0) * cw;
        for (int64_t i = 0; i < cw; ++i) {
          const float m = std::min(col[i], run[i]);
          col[i] = m >= cap ? kFar : m * m;
        }
      }
    }
    // Rows: the nearest seed within the window's reach.
    for (int64_t y = y0; y < y1; ++y) {
      const float* col = column.data() + (y - y0) * cw;
      const float* c = coverage.data() + y * width + x0;
      float* o = out + y * width + x0;
      const bool far = std::all_of(col, col + cw, [](float e) { return e == kFar; });
      if (far) {
        for (int64_t x = 0; x < tw; ++x) o[x] = grown_value(r, kFar, c[x]);
        continue;
      }
      window_minimum(col + W, acc.data(), tw, W);
      grow_row(r, acc.data(), c, o, tw);
    }
  });
}

}  // namespace

std::vector<float> expand_mask(std::span<const float> coverage, uint32_t width, uint32_t height, float radius) {
  const size_t n = size_t{width} * height;
  QV_ASSERT(coverage.size() >= n, "coverage shorter than its rectangle");
  const float r = std::isfinite(radius) ? std::max(0.0f, radius) : 0.0f;
  // r + 1 rounded up: every distance at or past it grows nothing (sqrt of a square is exact).
  const float reach = std::ceil(r + 1.0f);
  if (reach <= static_cast<float>(kBoundedReach) && n > 0) {
    std::vector<float> out;
    base::prefault_plane(out, n);
    out.resize(n);
    expand_bounded(coverage, width, height, r, static_cast<uint32_t>(reach), out.data());
    return out;
  }
  return expand_mask_by_transform(coverage, width, height, r);
}

std::vector<float> expand_mask_by_transform(std::span<const float> coverage, uint32_t width, uint32_t height,
                                            float radius) {
  const size_t n = size_t{width} * height;
  QV_ASSERT(coverage.size() >= n, "coverage shorter than its rectangle");
  const float r = std::isfinite(radius) ? std::max(0.0f, radius) : 0.0f;
  std::vector<uint8_t> seeds;
  base::prefault_plane(seeds, n);
  seeds.resize(n);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 1 << 16), [&](const tbb::blocked_range<size_t>& b) {
    for (size_t i = b.begin(); i < b.end(); ++i) seeds[i] = coverage[i] >= 0.5f ? 1 : 0;
  });
  // The distances' plane becomes the result in place: no value ever decreases.
  std::vector<float> out = distance_transform(seeds, width, height);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 1 << 16), [&](const tbb::blocked_range<size_t>& b) {
    for (size_t i = b.begin(); i < b.end(); ++i) {
      const float grown = std::clamp(r + 1.0f - out[i], 0.0f, 1.0f);
      out[i] = grown > coverage[i] ? grown : coverage[i];
    }
  });
  return out;
}

std::vector<float> border_mask(std::span<const float> coverage, uint32_t width, uint32_t height, float radius) {
  const float half = radius * 0.5f;
  std::vector<float> a = expand_mask(coverage, width, height, half);
  const std::vector<float> b = contract_mask(coverage, width, height, half);
  for (size_t i = 0; i < a.size(); ++i) {
    const float d = a[i] - b[i];
    a[i] = d > 0.0f ? d : 0.0f;  // NaN gives 0
  }
  return a;
}

std::vector<float> contract_mask(std::span<const float> coverage, uint32_t width, uint32_t height, float radius) {
  const size_t n = size_t{width} * height;
  QV_ASSERT(coverage.size() >= n, "coverage shorter than its rectangle");
  // Both flips run on the pool: on one thread they cost more than the expand between them.
  base::UninitVector<float> inverse(n);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 1 << 16), [&](const tbb::blocked_range<size_t>& b) {
    for (size_t i = b.begin(); i < b.end(); ++i) inverse[i] = 1.0f - coverage[i];
  });
  std::vector<float> out = expand_mask(inverse, width, height, radius);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 1 << 16), [&](const tbb::blocked_range<size_t>& b) {
    for (size_t i = b.begin(); i < b.end(); ++i) out[i] = 1.0f - out[i];
  });
  return out;
}

std::optional<MaskBounds> mask_bounds(std::span<const float> values, size_t width, size_t height) {
  if (width == 0 || height == 0 || values.size() / width < height) return std::nullopt;
  struct Row {
    size_t x0, x1;
  };
  std::vector<Row> rows(height, Row{width, 0});
  tbb::parallel_for(tbb::blocked_range<size_t>(0, height, 64), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t y = r.begin(); y < r.end(); ++y) {
      const float* row = values.data() + y * width;
      size_t a = 0;
      while (a < width && row[a] == 0.0f) ++a;  // -0 is 0; NaN is not
      if (a == width) continue;
      size_t b = width;
      while (row[b - 1] == 0.0f) --b;
      rows[y] = {a, b};
    }
  });
  std::optional<MaskBounds> box;
  for (size_t y = 0; y < height; ++y) {
    if (rows[y].x0 >= rows[y].x1) continue;
    if (!box) box = MaskBounds{rows[y].x0, rows[y].x1, y, y + 1};
    box->x0 = std::min(box->x0, rows[y].x0);
    box->x1 = std::max(box->x1, rows[y].x1);
    box->y1 = y + 1;
  }
  return box;
}

namespace {

float contrast_curve(float v) {
  return std::clamp((v - 0.5f) * 4.0f + 0.5f, 0.0f, 1.0f);
}

// The bounds grown by `by` on every side, within the image.
MaskBounds grown_within(const MaskBounds& b, size_t by, size_t width, size_t height) {
  return {b.x0 > by ? b.x0 - by : 0, b.x1 + std::min(by, width - b.x1), b.y0 > by ? b.y0 - by : 0,
          b.y1 + std::min(by, height - b.y1)};
}

float feather_sigma(float radius) {
  if (std::isnan(radius) || radius == -std::numeric_limits<float>::infinity()) return 0.0f;
  if (std::isinf(radius)) return 100000.0f;
  return std::max(radius, 0.0f) * 0.5f;
}

// ceil(3 s) for s <= 1e5: always small enough for size_t.
size_t feather_radius(float sigma) {
  return static_cast<size_t>(std::ceil(3.0 * double(std::min(sigma, 100000.0f))));
}

// The strips of the grown box filtered by `column` on the task pool and written into a width x height
// plane, each value through `finish`.
template <class Column, class Finish>
std::vector<float> write_strips(const BlurSource& source, const MaskBounds& g, size_t width, size_t height,
                                const Column& column, const Finish& finish) {
  const size_t gw = g.x1 - g.x0;
  // Large planes are faulted in on the pool first; the zero fill then runs over resident memory.
  std::vector<float> out;
  base::prefault_plane(out, width * height);
  out.resize(width * height, 0.0f);
  tbb::parallel_for(size_t{0}, (gw + 63) / 64, [&](size_t s) {
    const auto strip = column(source, gw, s);
    const size_t n = std::min<size_t>(64, gw - s * 64);
    for (size_t y = 0; y < source.height; ++y) {
      float* dst = out.data() + (g.y0 + y) * width + g.x0 + s * 64;
      const float* src = strip.data() + y * n;
      for (size_t c = 0; c < n; ++c) dst[c] = finish(src[c]);
    }
  });
  return out;
}

}  // namespace

uint32_t feather_reach(float radius) {
  const float sigma = feather_sigma(radius);
  if (sigma < 0.1f) return 0;
  return static_cast<uint32_t>(std::min<size_t>(feather_radius(sigma), UINT32_MAX));
}

std::vector<float> feather_mask(std::span<const float> coverage, uint32_t width, uint32_t height, float radius) {
  const float sigma = feather_sigma(radius);
  const auto n = base::checked_mul(uint64_t{width}, uint64_t{height});
  if (sigma < 0.1f || !n || *n == 0 || *n != coverage.size())
    return std::vector<float>(coverage.begin(), coverage.end());
  const auto box = mask_bounds(coverage, width, height);
  if (!box) return std::vector<float>(coverage.begin(), coverage.end());
  const float s = std::min(sigma, 100000.0f);
  const size_t reach = feather_radius(s);
  const MaskBounds g = grown_within(*box, reach, width, height);
  const size_t gw = g.x1 - g.x0, gh = g.y1 - g.y0, rows = box->y1 - box->y0;
  const BlurPlan across = build_blur_plan(double(s), reach, gw);
  const BlurPlan down = build_blur_plan(double(s), reach, gh);
  // Rows: only those of the bounds hold anything; each is filtered over the grown columns. The
  // rows' plane is written in full, so it skips the zero fill and reuses a freed block of its size.
  base::UninitVector<float> tmp(rows * gw);
  tbb::parallel_for(size_t{0}, rows, [&](size_t i) {
    LineSet line;
    line.base = coverage.data() + (box->y0 + i) * width + g.x0;
    line.step = 1;
    line.count = gw;
    line.length = gw;
    filter_lines(across, line, tmp.data() + i * gw);
  });
  const BlurSource source{tmp, gw, rows, box->y0 - g.y0, gh};
  return write_strips(
      source, g, width, height,
      [&](const BlurSource& src, size_t w, size_t strip) {
        // Every value of the strip is written, so it takes a reused buffer without a zero fill.
        base::UninitVector<float> buf(std::min<size_t>(64, w - strip * 64) * src.height);
        blur_strip_columns_into(down, src, w, strip, buf);
        return buf;
      },
      [](float v) { return std::abs(v) < 1e-7f ? 0.0f : v; });
}

std::vector<float> smooth_mask(std::span<const float> coverage, uint32_t width, uint32_t height, float radius) {
  uint64_t r = 0;
  constexpr double kCap = 16777216.0;
  if (std::isinf(radius) && radius > 0)
    r = uint64_t(kCap);
  else if (std::isfinite(radius))
    r = uint64_t(std::min(std::round(double(std::max(radius, 0.0f))), kCap));
  const auto n = base::checked_mul(uint64_t{width}, uint64_t{height});
  if (!n || *n == 0 || *n != coverage.size()) {
    std::vector<float> out(coverage.size());
    for (size_t i = 0; i < out.size(); ++i) out[i] = contrast_curve(coverage[i]);
    return out;
  }
  const auto box = mask_bounds(coverage, width, height);
  if (!box) return std::vector<float>(coverage.size(), 0.0f);
  const MaskBounds g = grown_within(*box, size_t(r) + 1, width, height);
  const size_t gw = g.x1 - g.x0, gh = g.y1 - g.y0, rows = box->y1 - box->y0;
  // Rows of the bounds over the grown columns, their end samples repeated: inside the image the
  // ends lie outside the bounds and are 0, so only a row reaching the image's edge repeats a value.
  base::UninitVector<float> tmp(rows * gw);
  const auto rr = static_cast<uint32_t>(r);
  tbb::parallel_for(size_t{0}, rows, [&](size_t i) {
    const float* src = coverage.data() + (box->y0 + i) * width + g.x0;
    float* dst = tmp.data() + i * gw;
    raster::box_mean_lines(&src, &dst, 1, int64_t(gw), 1, rr, raster::BoxSum::F64Scaled);
  });
  const BlurSource source{tmp, gw, rows, box->y0 - g.y0, gh};
  return write_strips(
      source, g, width, height,
      [&](const BlurSource& src, size_t w, size_t strip) { return box_blur_strip_columns(src, r, w, strip); },
      contrast_curve);
}

uint8_t coverage_to_byte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

std::vector<float> mask_region_f32(const raster::Surface* surface, const geom::Rect& rect) {
  if (rect.empty() || !base::buffer_bytes(rect.area(), sizeof(float))) return {};
  const size_t n = static_cast<size_t>(rect.area());
  if (!surface) return std::vector<float>(n, 0.0f);
  const raster::PixelFormat grey{raster::ColorMode::Grayscale, raster::SampleType::U8, false};
  if (surface->format == grey) {
    // The common case straight from the tile bytes through a table.
    std::array<float, 256> table;
    for (int i = 0; i < 256; ++i) table[size_t(i)] = raster::decode_u8(uint8_t(i));
    const std::vector<float> def = raster::default_pixel_values(*surface);
    const float d = def.empty() ? 0.0f : def.front();
    std::vector<float> out(n);
    const size_t w = size_t(rect.width());
    tbb::parallel_for(tbb::blocked_range<int32_t>(rect.y0, rect.y1, 32), [&](const tbb::blocked_range<int32_t>& rows) {
      for (int32_t y = rows.begin(); y < rows.end(); ++y) {
        float* row = out.data() + size_t(y - rect.y0) * w;
        for (int64_t x = rect.x0; x < rect.x1;) {
          const raster::TileKey key = raster::tile_key_of(int32_t(x), y);
          const geom::Rect area = raster::tile_area(key);
          const int64_t end = std::min<int64_t>(rect.x1, area.x1);
          auto it = surface->tiles.find(key);
          float* dst = row + (x - rect.x0);
          if (it == surface->tiles.end()) {
            std::fill(dst, dst + (end - x), d);
          } else {
            const uint8_t* src = it->second->data() + size_t(y - area.y0) * raster::kTileSize +
                                 size_t(x - area.x0);
            for (int64_t i = 0; i < end - x; ++i) dst[i] = table[src[i]];
          }
          x = end;
        }
      }
    });
    return out;
  }
  auto values = raster::read_region_parallel(*surface, rect);
  if (!values) return {};
  const size_t spp = raster::samples_per_pixel(surface->format);
  if (spp == 1) return std::move(*values);
  std::vector<float> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = (*values)[i * spp];
  return out;
}

std::optional<raster::Surface> combine_selection(const raster::Surface* existing, std::span<const float> coverage,
                                                 const geom::Rect& rect, SelectionMode mode) {
  if (rect.empty() || !base::buffer_bytes(rect.area(), 1)) return std::nullopt;
  const size_t n = static_cast<size_t>(rect.area());
  const size_t w = static_cast<size_t>(rect.width());
  std::vector<float> old;
  if (mode != SelectionMode::Replace) old = mask_region_f32(existing, rect);
  std::vector<uint8_t> bytes(n);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, size_t(rect.height()), 32), [&](const tbb::blocked_range<size_t>& rows) {
    for (size_t y = rows.begin(); y < rows.end(); ++y)
      for (size_t i = y * w; i < (y + 1) * w; ++i) {
        const uint8_t nb = coverage_to_byte(i < coverage.size() ? coverage[i] : 0.0f);
        if (mode == SelectionMode::Replace) {
          bytes[i] = nb;
          continue;
        }
        const float o = i < old.size() ? old[i] : 0.0f;
        const float nv = float(nb) / 255.0f;
        switch (mode) {
          case SelectionMode::Add:
            bytes[i] = coverage_to_byte(std::max(o, nv));
            break;
          case SelectionMode::Subtract:
            bytes[i] = coverage_to_byte(std::max(o - nv, 0.0f));
            break;
          default:
            bytes[i] = coverage_to_byte(std::min(o, nv));
            break;
        }
      }
  });
  raster::Surface out = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  auto wr = raster::write_region_raw(out, rect, bytes);
  if (!wr) return std::nullopt;
  raster::drop_default_tiles(out);
  if (out.tiles.empty() && raster::default_pixel_values(out).front() <= 0.0f) return std::nullopt;
  return out;
}

std::vector<uint8_t> region_coverage_u8(const raster::Surface& surface, const geom::Rect& rect) {
  const std::vector<float> f = mask_region_f32(&surface, rect);
  std::vector<uint8_t> out(f.size());
  for (size_t i = 0; i < f.size(); ++i)
    out[i] = static_cast<uint8_t>(std::clamp(std::round(std::clamp(f[i], 0.0f, 1.0f) * 255.0f), 0.0f, 255.0f));
  return out;
}

float RegionMaskValues::operator*() const {
  const int64_t x = xa_ + int64_t(i_ % width_), y = ya_ + int64_t(i_ / width_);
  const geom::Rect& r = mask_->rect;
  if (x < r.x0 || x >= r.x1 || y < r.y0 || y >= r.y1) return 0.0f;
  const size_t at = size_t(y - r.y0) * size_t(r.width()) + size_t(x - r.x0);
  return at < mask_->coverage.size() ? float(mask_->coverage[at]) / 255.0f : 0.0f;
}

std::optional<raster::Surface> apply_mask_to_selection(const raster::Surface* existing,
                                                       const std::optional<RegionMask>& mask, SelectionMode mode) {
  static const RegionMask kEmpty{};
  const RegionMask& m = mask ? *mask : kEmpty;
  const bool valid = !m.rect.empty() && m.coverage.size() == m.rect.area();
  const auto nonempty = [](raster::Surface s) -> std::optional<raster::Surface> {
    raster::drop_default_tiles(s);
    if (raster::surface_content_bounds(s).empty()) return std::nullopt;
    return s;
  };
  if (mode == SelectionMode::Replace || (mode == SelectionMode::Add && !existing)) {
    if (!valid || std::all_of(m.coverage.begin(), m.coverage.end(), [](uint8_t b) { return b == 0; }))
      return std::nullopt;
    return nonempty(mask_to_selection_surface(m));
  }
  if (!existing) return std::nullopt;
  const std::vector<uint8_t> e = valid ? region_coverage_u8(*existing, m.rect) : std::vector<uint8_t>{};
  const size_t n = std::min(e.size(), m.coverage.size());
  if (mode == SelectionMode::Intersect) {
    if (!valid) return std::nullopt;
    std::vector<uint8_t> r(m.coverage.size(), 0);
    for (size_t i = 0; i < n; ++i) r[i] = std::min(e[i], m.coverage[i]);
    return nonempty(mask_to_selection_surface(RegionMask{m.rect, std::move(r)}));
  }
  raster::Surface copy = *existing;
  if (valid) {
    std::vector<float> v(m.coverage.size(), 0.0f);
    for (size_t i = 0; i < n; ++i) {
      const int b = mode == SelectionMode::Add ? std::max(e[i], m.coverage[i])
                                               : std::max(int(e[i]) - int(m.coverage[i]), 0);
      v[i] = float(b) / 255.0f;
    }
    if (raster::samples_per_pixel(copy.format) != 1) {
      // A selection is single-channel; anything else is read as its first channel in the grey form.
      raster::Surface grey = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
      const geom::Rect all = raster::surface_content_bounds(copy);
      const std::vector<float> f = mask_region_f32(&copy, all);
      if (!all.empty() && !raster::write_region_parallel(grey, all, f)) return std::nullopt;
      copy = std::move(grey);
    }
    if (!raster::write_region(copy, m.rect, v)) return std::nullopt;
  }
  return nonempty(std::move(copy));
}

raster::Surface coverage_to_mask_surface(std::span<const float> values, const geom::Rect& rect) {
  raster::Surface s = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  if (rect.empty()) return s;
  QV_ASSERT(values.size() >= rect.area(), "coverage shorter than its rectangle");
  auto w = raster::write_region_parallel(s, rect, values.first(static_cast<size_t>(rect.area())));
  QV_ASSERT(w.has_value(), "a coverage rectangle could not be stored");
  raster::drop_default_tiles(s);
  return s;
}

raster::Surface mask_to_selection_surface(const RegionMask& region) {
  raster::Surface s = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  if (region.rect.empty() || region.coverage.size() != region.rect.area()) return s;
  auto w = raster::write_region_raw(s, region.rect, region.coverage);
  QV_ASSERT(w.has_value(), "a coverage rectangle could not be stored");
  raster::drop_default_tiles(s);
  return s;
}

}  // namespace qv::algo
