// Shift and blur of effect maps.
#include "compose/fx_map.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>

#include "base/numeric.hpp"
#include "compose/records.hpp"

namespace qv::compose {

Map::Map(size_t w, size_t h, float fill) : width(w), height(h) {
  prefault_plane(values, w * h);
  values.assign(w * h, fill);
}

Map::Map(const Map& other) : width(other.width), height(other.height) {
  prefault_plane(values, other.values.size());
  values.assign(other.values.begin(), other.values.end());
}

Map& Map::operator=(const Map& other) {
  if (this != &other) *this = Map(other);
  return *this;
}

Map shifted(const Map& map, float dx, float dy, float outside) {
  Map out(map.width, map.height);
  const float flx = std::floor(dx), fly = std::floor(dy);
  const int64_t ix = base::saturate_cast<int64_t>(flx);
  const int64_t iy = base::saturate_cast<int64_t>(fly);
  const float fx = std::isfinite(dx) ? dx - flx : 0.0f;
  const float fy = std::isfinite(dy) ? dy - fly : 0.0f;
  const int64_t W = static_cast<int64_t>(map.width), H = static_cast<int64_t>(map.height);
  auto S = [&](int64_t u, int64_t v) -> float {
    // Offsets saturate at the i64 limits, so u and v cannot wrap for any map that fits in memory.
    if (u < 0 || v < 0 || u >= W || v >= H) return outside;
    return map.values[static_cast<size_t>(v * W + u)];
  };
  auto sub = [](int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_sub_overflow(a, b, &r)) return b > 0 ? INT64_MIN : INT64_MAX;
    return r;
  };
  auto rows = [&](int64_t y0, int64_t y1) {
    for (int64_t y = y0; y < y1; ++y) {
      const int64_t sy = sub(y, iy);
      float* o = out.values.data() + static_cast<size_t>(y * W);
      if (fx == 0.0f && fy == 0.0f) {
        // Whole-pixel offsets (the shadows and the satin): the bilinear terms of weight 0 would only
        // add 0, so a row is the source row moved, with `outside` where it falls off.
        if (sy < 0 || sy >= H) {
          std::fill_n(o, W, outside);
          continue;
        }
        const int64_t k = std::clamp<int64_t>(ix, -W, W);
        const int64_t x0 = std::max<int64_t>(k, 0), x1 = std::min<int64_t>(W + k, W);
        std::fill_n(o, x0, outside);
        std::copy_n(map.values.data() + static_cast<size_t>(sy * W + (x0 - k)), x1 - x0, o + x0);
        std::fill(o + x1, o + W, outside);
        continue;
      }
      const int64_t sy1 = sub(sy, 1);
      for (int64_t x = 0; x < W; ++x) {
        const int64_t sx = sub(x, ix), sx1 = sub(sx, 1);
        o[x] = (1.0f - fy) * ((1.0f - fx) * S(sx, sy) + fx * S(sx1, sy)) +
               fy * ((1.0f - fx) * S(sx, sy1) + fx * S(sx1, sy1));
      }
    }
  };
  // Rows are independent; big maps split them over the pool.
  if (map.values.size() < 65536) {
    rows(0, H);
  } else {
    tbb::this_task_arena::isolate([&] {
      tbb::parallel_for(tbb::blocked_range<int64_t>(0, H, 16),
                        [&](const tbb::blocked_range<int64_t>& r) { rows(r.begin(), r.end()); });
    });
  }
  return out;
}

namespace {

// A radius that keeps n + 4r within size_t for any line; wider boxes than this are all border anyway.
constexpr int64_t kMaxBoxRadius = int64_t{1} << 28;

struct BoxParams {
  double c;  // box width
  int64_t r;
  double m;  // weight of the two end taps
};

BoxParams box_params(float size) {
  const float c = std::isnan(size) ? 1.0f : std::max(size, 1.0f);
  const float h = 0.5f * c;
  const int64_t r = std::clamp<int64_t>(base::saturate_cast<int64_t>(std::ceil(h - 0.5f)), 0, kMaxBoxRadius);
  const float m = std::clamp(h - static_cast<float>(r) + 0.5f, 0.0f, 1.0f);
  return {static_cast<double>(c), r, static_cast<double>(m)};
}

// The running-sum box; `Checked` reads 0 outside src, otherwise every read is known to be in range.
template <bool Checked>
void box_pass(const double* src, int64_t len, int64_t start, double* dst, size_t n, const BoxParams& p) {
  auto a = [&](int64_t k) -> double {
    if constexpr (Checked) {
      if (k < 0 || k >= len) return 0.0;
    }
    return src[k];
  };
  const int64_t r = p.r;
  if (r == 0) {
    for (size_t i = 0; i < n; ++i) dst[i] = a(start + static_cast<int64_t>(i));
    return;
  }
  double S = 0.0;
  for (int64_t k = start - r + 1; k <= start + r - 1; ++k) S += a(k);
  for (size_t i = 0; i < n; ++i) {
    const int64_t j = start + static_cast<int64_t>(i);
    dst[i] = (S + p.m * (a(j - r) + a(j + r))) / p.c;
    S += a(j + r);
    S -= a(j - r + 1);
  }
}

}  // namespace

int64_t blur_box_radius(float size) {
  return box_params(size).r;
}

BlurKernel blur_kernel(float size) {
  const BoxParams p = box_params(size);
  const float h = 0.5f * static_cast<float>(p.c);
  std::vector<double> box(static_cast<size_t>(2 * p.r + 1));
  double sum = 0.0;
  for (int64_t i = -p.r; i <= p.r; ++i) {
    const double lo = std::max<double>(static_cast<double>(i) - 0.5, -h);
    const double hi = std::min<double>(static_cast<double>(i) + 0.5, h);
    const double w = std::max(0.0, hi - lo);
    box[static_cast<size_t>(i + p.r)] = w;
    sum += w;
  }
  for (double& w : box) w /= sum;
  BlurKernel k;
  k.radius = 2 * p.r;
  k.weights.assign(box.size() * 2 - 1, 0.0);
  for (size_t i = 0; i < box.size(); ++i)
    for (size_t j = 0; j < box.size(); ++j) k.weights[i + j] += box[i] * box[j];
  return k;
}

void box_filter_row(std::span<const double> src, int64_t start, std::span<double> dst, size_t n, float size) {
  n = std::min(n, dst.size());
  box_pass<true>(src.data(), static_cast<int64_t>(src.size()), start, dst.data(), n, box_params(size));
}

namespace {

// Per-thread line buffers, reused from line to line: the widened f64 line and the first pass.
struct LineScratch {
  std::vector<double> a, b, c;
};
thread_local LineScratch t_scratch;

// A line of n values with a box radius r > n, blurred in O(n) scratch and time whatever r is. The first
// pass over the line widened by r zeros each side is then a rising edge of n values, a flat run of
// 2r - n values that each hold the whole line's sum, and a falling edge of n values; every window of the
// second pass covers all of the flat run, so the run enters as its length times its value instead of
// being laid out (which for the widest effect blurs would be gigabytes per line). Reads all of `src`
// before writing `dst`, so the two may be the same line.
void blur_wide_line(const BoxParams& p, const float* src, size_t src_step, size_t n, float* dst, size_t dst_step) {
  thread_local std::vector<double> t;
  t.resize(3 * n + 2);
  double* a = t.data();
  double* P = a + n;          // P[k] = a[0] + ... + a[k - 1]
  double* suf = P + n + 1;    // suf[i] = L[i] + ... + L[n - 1]
  P[0] = 0.0;
  for (size_t k = 0; k < n; ++k) {
    a[k] = static_cast<double>(src[k * src_step]);
    P[k + 1] = P[k] + a[k];
  }
  const double T = P[n];
  // The rising edge at first-pass position u - r, and the falling edge at v + r.
  auto L = [&](size_t u) { return (P[u] + p.m * a[u]) / p.c; };
  auto R = [&](size_t v) { return (T - P[v + 1] + p.m * a[v]) / p.c; };
  suf[n] = 0.0;
  for (size_t i = n; i-- > 0;) suf[i] = suf[i + 1] + L(i);
  const double run = static_cast<double>(2 * p.r - static_cast<int64_t>(n)) * (T / p.c);
  double rising = 0.0;  // R[0] + ... + R[i - 1]
  for (size_t i = 0; i < n; ++i) {
    const double Ri = R(i);
    dst[i * dst_step] = static_cast<float>((suf[i + 1] + run + rising + p.m * (L(i) + Ri)) / p.c);
    rising += Ri;
  }
}

// Whether a line of n values takes the wide path above: only radii beyond the line, so every blur that
// fits its line keeps the widened-line passes below.
bool wide_for(const BoxParams& p, size_t n) {
  return static_cast<uint64_t>(p.r) > n;
}

void blur_line_with(const BoxParams& p, std::span<const float> src, std::span<float> dst) {
  const size_t n = src.size();
  if (wide_for(p, n)) {
    if (dst.size() >= n) {
      blur_wide_line(p, src.data(), 1, n, dst.data(), 1);
    } else {
      thread_local std::vector<float> out;
      out.resize(n);
      blur_wide_line(p, src.data(), 1, n, out.data(), 1);
      std::copy_n(out.begin(), dst.size(), dst.begin());
    }
    return;
  }
  const size_t r = static_cast<size_t>(p.r);
  LineScratch& s = t_scratch;
  // The line padded by 2r zeros each side, so neither pass needs a bounds test: the first pass centres
  // on -r .. n + r - 1 and reads r beyond that.
  s.a.assign(n + 4 * r, 0.0);
  for (size_t i = 0; i < n; ++i) s.a[2 * r + i] = static_cast<double>(src[i]);
  s.b.resize(n + 2 * r);
  s.c.resize(n);
  const double* base = s.a.data() + 2 * r;
  box_pass<false>(base, static_cast<int64_t>(n), -static_cast<int64_t>(r), s.b.data(), n + 2 * r, p);
  box_pass<false>(s.b.data(), static_cast<int64_t>(n + 2 * r), static_cast<int64_t>(r), s.c.data(), n, p);
  const size_t m = std::min(n, dst.size());
  for (size_t i = 0; i < m; ++i) dst[i] = static_cast<float>(s.c[i]);
}

}  // namespace

void blur_line(float size, std::span<const float> src, std::span<float> dst) {
  blur_line_with(box_params(size), src, dst);
}

void blur_lines(std::span<const float> src, std::span<float> dst, size_t n, float size) {
  if (n == 0) return;
  const size_t lines = std::min((src.size() + n - 1) / n, (dst.size() + n - 1) / n);
  const BoxParams p = box_params(size);
  auto run = [&](size_t l0, size_t l1) {
    for (size_t l = l0; l < l1; ++l) {
      const size_t off = l * n;
      const auto s = src.subspan(off, std::min(n, src.size() - off));
      const auto d = dst.subspan(off, std::min(n, dst.size() - off));
      blur_line_with(p, s, d);
    }
  };
  // Small maps are not worth the hand-off. Large ones run on the shared pool rather than threads of
  // their own, because many layers may be blurring at once; each line is independent, so the split
  // cannot change a value.
  if (src.size() < 65536) {
    run(0, lines);
    return;
  }
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, lines, 8),
                      [&](const tbb::blocked_range<size_t>& br) { run(br.begin(), br.end()); });
  });
}

std::vector<float> transpose_map(std::span<const float> values, size_t width, size_t height) {
  std::vector<float> out(width * height);
  constexpr size_t B = 32;
  for (size_t y0 = 0; y0 < height; y0 += B) {
    const size_t y1 = std::min(height, y0 + B);
    for (size_t x0 = 0; x0 < width; x0 += B) {
      const size_t x1 = std::min(width, x0 + B);
      for (size_t y = y0; y < y1; ++y)
        for (size_t x = x0; x < x1; ++x) out[x * height + y] = values[y * width + x];
    }
  }
  return out;
}

namespace {

// Columns per work item of the column pass: wide enough that every row read is a run of cache lines,
// narrow enough that the strip's first-pass lines stay in cache.
constexpr size_t kStrip = 16;

struct StripScratch {
  std::vector<double> b;
};
thread_local StripScratch t_strip;

// The column pass of the blur over columns x0 .. x0 + sw - 1 of a W × H raster, in place. It is
// blur_line run down each column, with the same f64 operations in the same order per column, so the
// result equals transposing, blurring the rows and transposing back, bit for bit; the strip only
// saves the two transposes and lets the rows of the strip be read and written as runs.
QV_FX_VECTORIZE void blur_column_strip(float* data, size_t W, size_t H, size_t x0, size_t sw,
                                       const BoxParams& p) {
  const int64_t r = p.r;
  const int64_t n = static_cast<int64_t>(H);
  const size_t nb = H + 2 * static_cast<size_t>(r);
  std::vector<double>& b = t_strip.b;
  b.resize(nb * sw);
  double S[kStrip], t[kStrip];
  auto a = [&](int64_t k, size_t c) -> double {
    return k < 0 || k >= n ? 0.0 : static_cast<double>(data[static_cast<size_t>(k) * W + x0 + c]);
  };
  // First pass: boxes centred on -r .. H + r - 1 (the column widened by r zeros each side).
  for (size_t c = 0; c < sw; ++c) S[c] = 0.0;
  for (int64_t k = -2 * r + 1; k <= -1; ++k)
    for (size_t c = 0; c < sw; ++c) S[c] += a(k, c);
  for (size_t i = 0; i < nb; ++i) {
    const int64_t j = -r + static_cast<int64_t>(i);
    double* bi = b.data() + i * sw;
    // Rows of a column strip lie a whole raster row apart, where the hardware prefetcher does not
    // follow; ask for the row the window reaches a few steps ahead.
    if (const int64_t ahead = j + r + 8; ahead >= 0 && ahead < n) {
      const float* row = data + static_cast<size_t>(ahead) * W + x0;
      __builtin_prefetch(row);
      __builtin_prefetch(row + sw - 1);
    }
    if (j - r - 1 >= 0 && j + r + 1 < n) {
      // Every read inside the column: no bounds tests across the row.
      const float* lo = data + static_cast<size_t>(j - r) * W + x0;
      const float* hi = data + static_cast<size_t>(j + r) * W + x0;
      const float* next = data + static_cast<size_t>(j - r + 1) * W + x0;
      for (size_t c = 0; c < sw; ++c) {
        const double h = static_cast<double>(hi[c]);
        bi[c] = (S[c] + p.m * (static_cast<double>(lo[c]) + h)) / p.c;
        t[c] = S[c] + h;
        S[c] = t[c] - static_cast<double>(next[c]);
      }
    } else {
      for (size_t c = 0; c < sw; ++c) {
        bi[c] = (S[c] + p.m * (a(j - r, c) + a(j + r, c))) / p.c;
        S[c] += a(j + r, c);
        S[c] -= a(j - r + 1, c);
      }
    }
  }
  // Second pass: back onto rows 0 .. H - 1; every read lies inside b.
  for (size_t c = 0; c < sw; ++c) S[c] = 0.0;
  for (int64_t k = 1; k <= 2 * r - 1; ++k)
    for (size_t c = 0; c < sw; ++c) S[c] += b[static_cast<size_t>(k) * sw + c];
  for (size_t i = 0; i < H; ++i) {
    const double* lo = b.data() + i * sw;
    const double* hi = b.data() + (i + 2 * static_cast<size_t>(r)) * sw;
    const double* next = b.data() + (i + 1) * sw;
    float* out = data + i * W + x0;
    for (size_t c = 0; c < sw; ++c) {
      out[c] = static_cast<float>((S[c] + p.m * (lo[c] + hi[c])) / p.c);
      S[c] += hi[c];
      S[c] -= next[c];
    }
  }
}

}  // namespace

namespace {

// Lanes per strip for lines of `length`: a strip keeps (length + 2r) first-pass values per lane, so
// very wide blurs take fewer lanes and a thread's scratch stays near what one line needs.
size_t strip_lanes(size_t length, const BoxParams& p) {
  const size_t per_lane = (length + 2 * static_cast<size_t>(p.r)) * sizeof(double);
  return std::clamp<size_t>((size_t{4} << 20) / per_lane, 1, kStrip);
}

// Rows y0 .. y0 + n - 1 of a W-wide raster blurred in place: they are turned into the columns of a
// scratch block, blurred there by the column kernel (the steps of blur_line, lane by lane) and turned
// back, so that the rows' running sums advance side by side instead of one after another.
void blur_row_block(float* data, size_t W, size_t y0, size_t n, const BoxParams& p) {
  thread_local std::vector<float> t;
  t.resize(W * n);
  for (size_t x = 0; x < W; ++x)
    for (size_t l = 0; l < n; ++l) t[x * n + l] = data[(y0 + l) * W + x];
  blur_column_strip(t.data(), n, W, 0, n, p);
  for (size_t l = 0; l < n; ++l)
    for (size_t x = 0; x < W; ++x) data[(y0 + l) * W + x] = t[x * n + l];
}

// body(i0, i1) over items 0 .. count - 1; large rasters split the items over the pool.
template <typename F>
void for_items(size_t count, size_t values, F&& body) {
  if (values < 65536) {
    body(size_t{0}, count);
    return;
  }
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, count, 1),
                      [&](const tbb::blocked_range<size_t>& br) { body(br.begin(), br.end()); });
  });
}

}  // namespace

void blur(Map& map, float size) {
  if (blur_box_radius(size) == 0 || map.width == 0 || map.height == 0) return;
  // The rows, then the columns, both in place and a strip of lines at a time. Every line goes through
  // the same f64 steps as blur_line, so the result is that of blur_lines over the rows and over the
  // columns of the transposed map.
  const BoxParams p = box_params(size);
  const size_t W = map.width, H = map.height;
  float* data = map.values.data();
  // A radius beyond the lines' length takes the wide-line path, whose scratch is bounded by the map.
  if (wide_for(p, W)) {
    for_items(H, map.values.size(), [&](size_t y0, size_t y1) {
      for (size_t y = y0; y < y1; ++y) blur_wide_line(p, data + y * W, 1, W, data + y * W, 1);
    });
  } else {
    const size_t rows = strip_lanes(W, p);
    for_items((H + rows - 1) / rows, map.values.size(), [&](size_t b0, size_t b1) {
      for (size_t b = b0; b < b1; ++b) blur_row_block(data, W, b * rows, std::min(rows, H - b * rows), p);
    });
  }
  if (wide_for(p, H)) {
    for_items(W, map.values.size(), [&](size_t x0, size_t x1) {
      for (size_t x = x0; x < x1; ++x) blur_wide_line(p, data + x, W, H, data + x, W);
    });
  } else {
    const size_t cols = strip_lanes(H, p);
    for_items((W + cols - 1) / cols, map.values.size(), [&](size_t s0, size_t s1) {
      for (size_t s = s0; s < s1; ++s) blur_column_strip(data, W, H, s * cols, std::min(cols, W - s * cols), p);
    });
  }
}

}  // namespace qv::compose
