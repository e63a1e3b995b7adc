// Separable resampling by per-axis weight tables, tile by output tile, and cropping to a rectangle.
#include "algo/resample.hpp"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "algo/filter_driver.hpp"
#include "algo/filter_kinds.hpp"
#include "base/numeric.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::algo {

using raster::SharedTile;
using raster::Surface;
using raster::TileKey;

namespace {

std::atomic<int> g_scalar_scopes{0};

// False while a ScalarResampleScope lives: the plain loops run instead of the vector ones.
bool vector_passes() {
  return g_scalar_scopes.load(std::memory_order_relaxed) == 0;
}

double kernel_radius(ResampleMethod m) {
  switch (m) {
    case ResampleMethod::Nearest:
      return 0.5;
    case ResampleMethod::Bilinear:
      return 1.0;
    case ResampleMethod::Bicubic:
      return 2.0;
    default:
      return 3.0;
  }
}

double sinc(double x) {
  if (x == 0.0) return 1.0;
  const double p = std::numbers::pi * x;
  return std::sin(p) / p;
}

double kernel_weight(ResampleMethod m, double t) {
  const double a = std::fabs(t);
  switch (m) {
    case ResampleMethod::Nearest:
      // Half-open, so a source pixel exactly between two outputs goes to one of them only.
      return t >= -0.5 && t < 0.5 ? 1.0 : 0.0;
    case ResampleMethod::Bilinear:
      return a < 1.0 ? 1.0 - a : 0.0;
    case ResampleMethod::Bicubic: {
      constexpr double A = -0.5;
      if (a < 1.0) return ((A + 2.0) * a - (A + 3.0)) * a * a + 1.0;
      if (a < 2.0) return ((A * a - 5.0 * A) * a + 8.0 * A) * a - 4.0 * A;
      return 0.0;
    }
    default:
      return a < 3.0 ? sinc(t) * sinc(t / 3.0) : 0.0;
  }
}

// One axis: for each output index, the first source index and `taps` weights (zero past `count`).
struct AxisWeights {
  int32_t out0 = 0, out1 = 0;
  int32_t taps = 0;
  std::vector<int32_t> start, count;
  std::vector<float> weights;
};

int32_t clamp_i32(double v) {
  if (!(v == v)) return 0;
  return static_cast<int32_t>(std::clamp(v, double{INT32_MIN}, double{INT32_MAX}));
}

// Output range of the source range [in0, in1) at scale s.
std::pair<int32_t, int32_t> scaled_range(int32_t in0, int32_t in1, double s) {
  return {clamp_i32(std::floor(in0 * s)), clamp_i32(std::ceil(in1 * s))};
}

int32_t tap_count(ResampleMethod m, double s) {
  const double r = kernel_radius(m) / std::min(1.0, s);
  return static_cast<int32_t>(std::min(std::ceil(2.0 * r) + 2.0, double{INT32_MAX}));
}

AxisWeights axis_weights(int32_t in0, int32_t in1, double s, ResampleMethod m) {
  AxisWeights w;
  std::tie(w.out0, w.out1) = scaled_range(in0, in1, s);
  const double f = std::min(1.0, s);
  const double radius = kernel_radius(m) / f;
  w.taps = tap_count(m, s);
  const size_t n = static_cast<size_t>(std::max<int64_t>(int64_t{w.out1} - w.out0, 0));
  w.start.resize(n);
  w.count.resize(n);
  w.weights.assign(n * static_cast<size_t>(w.taps), 0.0f);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 1024), [&](const auto& range) {
    std::vector<double> sums(static_cast<size_t>(w.taps));
    for (size_t i = range.begin(); i != range.end(); ++i) {
      const double c = (static_cast<double>(w.out0) + static_cast<double>(i) + 0.5) / s - 0.5;
      const int64_t lo = static_cast<int64_t>(std::ceil(c - radius));
      const int64_t hi = static_cast<int64_t>(std::floor(c + radius));
      // Reads past the source range repeat its edge pixels: their weights land on the edge index.
      const int64_t first = std::clamp<int64_t>(lo, in0, in1 - 1);
      const int64_t last = std::clamp<int64_t>(hi, in0, in1 - 1);
      std::fill(sums.begin(), sums.end(), 0.0);
      double total = 0;
      for (int64_t j = lo; j <= hi; ++j) {
        const double wt = kernel_weight(m, (static_cast<double>(j) - c) * f);
        const int64_t at = std::clamp<int64_t>(j, in0, in1 - 1) - first;
        sums[static_cast<size_t>(at)] += wt;
        total += wt;
      }
      const double norm = std::fabs(total) > 1e-12 ? 1.0 / total : 1.0;
      w.start[i] = static_cast<int32_t>(first);
      w.count[i] = static_cast<int32_t>(last - first + 1);
      float* out = w.weights.data() + i * static_cast<size_t>(w.taps);
      for (int64_t k = 0; k <= last - first; ++k)
        out[k] = static_cast<float>(sums[static_cast<size_t>(k)] * norm);
    }
  });
  return w;
}

// The source span the outputs [o0, o1) of an axis read.
std::pair<int32_t, int32_t> source_span(const AxisWeights& w, int32_t o0, int32_t o1) {
  int32_t lo = INT32_MAX, hi = INT32_MIN;
  for (int32_t o = o0; o < o1; ++o) {
    const size_t i = static_cast<size_t>(int64_t{o} - w.out0);
    lo = std::min(lo, w.start[i]);
    hi = std::max(hi, w.start[i] + w.count[i]);
  }
  return {lo, hi};
}

// What an output tile becomes without being computed: the default pixel (its footprint holds no
// tile), or a share of the one uniform source tile its whole footprint lies in.
struct Shortcut {
  bool is_default = false;
  const SharedTile* share = nullptr;
};

// The plan of one resize: weight tables, the output bounds and how each output tile is made.
struct ResizePlan {
  geom::Rect source, out;
  AxisWeights xw, yw;
  // For the two-pixel pass: per output column i and tap k, w[i][k] four times then w[i+1][k] four
  // times, so one load gives both pixels' weights. Empty when that pass is not used.
  std::vector<float> x_pairs;
  // For pairs whose second pixel starts two source pixels after the first (a halving): per column i
  // and step k = 0..taps, w[i][k] four times then w[i+1][k-1] four times (0 past either end), so that
  // one load of the source pixels at start + k feeds both.
  std::vector<float> x_halving;
  std::vector<TileKey> keys;
  std::vector<Shortcut> shortcuts;
  // Per key: the key whose computed tile it repeats (itself when it is computed, or when it takes
  // a shortcut).
  std::vector<size_t> origin;
};

// Appends the raw bytes of `v` to a signature.
template <typename T>
void append_bytes(std::string& sig, const T& v) {
  sig.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// A signature of everything an output range [o0, o1) of one tile's row or column reads on its axis:
// where it lies in its tile, where its source span lies in the source tiles, and every weight row
// relative to the span. Equal signatures read alike.
std::string axis_signature(const AxisWeights& w, int32_t o0, int32_t o1, int32_t tile_origin) {
  const auto [lo, hi] = source_span(w, o0, o1);
  std::string sig;
  append_bytes(sig, o0 - tile_origin);
  append_bytes(sig, o1 - tile_origin);
  append_bytes(sig, lo & (raster::kTileSize - 1));
  append_bytes(sig, int64_t{hi} - lo);
  for (int32_t o = o0; o < o1; ++o) {
    const size_t i = static_cast<size_t>(int64_t{o} - w.out0);
    append_bytes(sig, w.start[i] - lo);
    append_bytes(sig, w.count[i]);
    sig.append(reinterpret_cast<const char*>(w.weights.data() + i * static_cast<size_t>(w.taps)),
               static_cast<size_t>(w.count[i]) * sizeof(float));
  }
  return sig;
}

// Keys whose footprints hold the same source tiles in the same places and read them through the same
// weights give the same tile: a long edge of a canvas of repeated tiles is computed once per shape.
void group_alike_tiles(const Surface& surface, ResizePlan& p, bool repeated_tiles) {
  p.origin.resize(p.keys.size());
  // Without a tile under two keys, two footprints never hold the same tiles in the same places.
  if (!repeated_tiles) {
    for (size_t i = 0; i < p.keys.size(); ++i) p.origin[i] = i;
    return;
  }
  std::unordered_map<std::string, uint32_t> column_class, row_class;
  std::unordered_map<std::string, size_t> first_with;
  auto class_of = [](std::unordered_map<std::string, uint32_t>& classes, std::string sig) {
    return classes.try_emplace(std::move(sig), static_cast<uint32_t>(classes.size())).first->second;
  };
  std::unordered_map<int32_t, uint32_t> columns, rows;
  for (size_t i = 0; i < p.keys.size(); ++i) {
    p.origin[i] = i;
    if (p.shortcuts[i].is_default || p.shortcuts[i].share) continue;
    const geom::Rect area = raster::tile_area(p.keys[i]);
    const geom::Rect part = geom::rect_intersect(area, p.out);
    auto cx = columns.find(p.keys[i].tx);
    if (cx == columns.end())
      cx = columns
               .emplace(p.keys[i].tx, class_of(column_class, axis_signature(p.xw, part.x0, part.x1, area.x0)))
               .first;
    auto cy = rows.find(p.keys[i].ty);
    if (cy == rows.end())
      cy = rows.emplace(p.keys[i].ty, class_of(row_class, axis_signature(p.yw, part.y0, part.y1, area.y0)))
               .first;
    const auto [sx0, sx1] = source_span(p.xw, part.x0, part.x1);
    const auto [sy0, sy1] = source_span(p.yw, part.y0, part.y1);
    const TileKey a = raster::tile_key_of(sx0, sy0), b = raster::tile_key_of(sx1 - 1, sy1 - 1);
    std::string sig;
    append_bytes(sig, cx->second);
    append_bytes(sig, cy->second);
    for (int32_t tx = a.tx; tx <= b.tx; ++tx)
      for (int32_t ty = a.ty; ty <= b.ty; ++ty) {
        auto it = surface.tiles.find({tx, ty});
        append_bytes(sig, it == surface.tiles.end() ? nullptr : it->second.get());
      }
    p.origin[i] = first_with.try_emplace(std::move(sig), i).first->second;
  }
}

class UniformCache {
 public:
  UniformCache(const Surface& s) : bpp_(raster::bytes_per_pixel(s.format)) {
    for (const auto& [key, tile] : s.tiles) index_.try_emplace(tile.get(), index_.size());
    state_ = std::make_unique<std::atomic<int8_t>[]>(index_.size());
    for (size_t i = 0; i < index_.size(); ++i) state_[i].store(-1, std::memory_order_relaxed);
  }
  // Each distinct tile is scanned at most a few times (a race only repeats the same answer).
  bool uniform(const SharedTile& tile) const {
    std::atomic<int8_t>& st = state_[index_.at(tile.get())];
    int8_t v = st.load(std::memory_order_relaxed);
    if (v < 0) {
      v = raster::tile_is_uniform(tile, bpp_) ? 1 : 0;
      st.store(v, std::memory_order_relaxed);
    }
    return v == 1;
  }
  size_t distinct() const { return index_.size(); }

 private:
  size_t bpp_;
  std::unordered_map<const raster::Tile*, size_t> index_;
  std::unique_ptr<std::atomic<int8_t>[]> state_;
};

// The area a resize samples: the content bounds and the domain around them; empty without content.
geom::Rect sampled_area(const Surface& surface, const geom::Rect& domain) {
  const geom::Rect content = raster::surface_content_bounds(surface);
  return content.empty() ? content : geom::rect_union(content, domain);
}

ResizePlan plan_resize(const Surface& surface, double sx, double sy, ResampleMethod m,
                       const geom::Rect& domain) {
  ResizePlan p;
  p.source = sampled_area(surface, domain);
  if (p.source.empty()) return p;
  p.xw = axis_weights(p.source.x0, p.source.x1, sx, m);
  p.yw = axis_weights(p.source.y0, p.source.y1, sy, m);
  p.out = {p.xw.out0, p.yw.out0, p.xw.out1, p.yw.out1};
  p.keys = raster::tile_keys_of(p.out);
  p.shortcuts.resize(p.keys.size());
  const UniformCache uniform(surface);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, p.keys.size(), 64), [&](const auto& range) {
    for (size_t i = range.begin(); i != range.end(); ++i) {
      const geom::Rect area = raster::tile_area(p.keys[i]);
      const geom::Rect part = geom::rect_intersect(area, p.out);
      const auto [sx0, sx1] = source_span(p.xw, part.x0, part.x1);
      const auto [sy0, sy1] = source_span(p.yw, part.y0, part.y1);
      const TileKey a = raster::tile_key_of(sx0, sy0), b = raster::tile_key_of(sx1 - 1, sy1 - 1);
      const SharedTile* only = nullptr;
      bool missing = false, mixed = false;
      for (int32_t tx = a.tx; tx <= b.tx && !mixed; ++tx)
        for (int32_t ty = a.ty; ty <= b.ty; ++ty) {
          auto it = surface.tiles.find({tx, ty});
          if (it == surface.tiles.end()) {
            missing = true;
          } else if (!only) {
            only = &it->second;
          } else if (it->second.get() != only->get()) {
            mixed = true;
            break;
          }
          if (missing && only) {
            mixed = true;
            break;
          }
        }
      if (mixed) continue;
      if (!only) {
        p.shortcuts[i].is_default = true;
      } else if (part == area && uniform.uniform(*only)) {
        p.shortcuts[i].share = only;
      }
    }
  });
  group_alike_tiles(surface, p, uniform.distinct() < surface.tiles.size());
  return p;
}

bool valid_scale(double s) {
  return std::isfinite(s) && s > 0;
}

// Per-thread buffers of the tile kernel, reused across tiles.
struct Scratch {
  std::vector<float> src, rows, out;
};

// out[j] = the sum over k of w[k] · first[k · stride + j], added in k order for every j: the same
// sums in every variant below, whatever the vector width.
void weighted_rows(float* out, const float* first, size_t stride, const float* w, int32_t n, size_t len) {
  size_t j = 0;
#if defined(__SSE2__)
  for (; vector_passes() && j + 4 <= len; j += 4) {
    __m128 acc = _mm_setzero_ps();
    for (int32_t k = 0; k < n; ++k)
      acc = _mm_add_ps(
          acc, _mm_mul_ps(_mm_set1_ps(w[k]), _mm_loadu_ps(first + static_cast<size_t>(k) * stride + j)));
    _mm_storeu_ps(out + j, acc);
  }
#endif
  for (; j < len; ++j) {
    float acc = 0;
    for (int32_t k = 0; k < n; ++k) acc += w[k] * first[static_cast<size_t>(k) * stride + j];
    out[j] = acc;
  }
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void weighted_rows_avx2(float* out, const float* first, size_t stride, const float* w,
                                                int32_t n, size_t len) {
  size_t j = 0;
  // Four independent sums at a time, so the additions of one do not wait on the last.
  for (; j + 32 <= len; j += 32) {
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    for (int32_t k = 0; k < n; ++k) {
      const __m256 wk = _mm256_set1_ps(w[k]);
      const float* row = first + static_cast<size_t>(k) * stride + j;
      a0 = _mm256_add_ps(a0, _mm256_mul_ps(wk, _mm256_loadu_ps(row)));
      a1 = _mm256_add_ps(a1, _mm256_mul_ps(wk, _mm256_loadu_ps(row + 8)));
      a2 = _mm256_add_ps(a2, _mm256_mul_ps(wk, _mm256_loadu_ps(row + 16)));
      a3 = _mm256_add_ps(a3, _mm256_mul_ps(wk, _mm256_loadu_ps(row + 24)));
    }
    _mm256_storeu_ps(out + j, a0);
    _mm256_storeu_ps(out + j + 8, a1);
    _mm256_storeu_ps(out + j + 16, a2);
    _mm256_storeu_ps(out + j + 24, a3);
  }
  for (; j + 8 <= len; j += 8) {
    __m256 acc = _mm256_setzero_ps();
    for (int32_t k = 0; k < n; ++k)
      acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_set1_ps(w[k]),
                                             _mm256_loadu_ps(first + static_cast<size_t>(k) * stride + j)));
    _mm256_storeu_ps(out + j, acc);
  }
  if (j < len) weighted_rows(out + j, first + j, stride, w, n, len - j);
}

// Two four-sample pixels at once, one in each half. Taps past a pixel's count carry weight 0 and
// read pixels that exist in the row, so the sums equal the one-pixel loop's while the samples are
// finite (integer formats only).
[[gnu::target("avx2")]] void across_pairs_avx2(float* out, const float* in, size_t in_pixels,
                                               const AxisWeights& xw, const std::vector<float>& pairs,
                                               const std::vector<float>& halving, size_t first_index,
                                               size_t count, int32_t sx0) {
  const size_t taps = static_cast<size_t>(xw.taps);
  size_t x = 0;
  // Four pairs at a time, each with its own sum, so the additions of one do not wait on the last.
  for (; x + 8 <= count; x += 8) {
    const size_t i = first_index + x;
    size_t lo[4], hi[4];
    int32_t n = 0;
    for (size_t q = 0; q < 8; ++q) n = std::max(n, xw.count[i + q]);
    bool inside = true;
    for (size_t q = 0; q < 4; ++q) {
      lo[q] = static_cast<size_t>(xw.start[i + 2 * q] - sx0);
      hi[q] = static_cast<size_t>(xw.start[i + 2 * q + 1] - sx0);
      inside = inside && lo[q] + static_cast<size_t>(n) <= in_pixels &&
               hi[q] + static_cast<size_t>(n) <= in_pixels;
    }
    if (!inside) break;
    const float* w = pairs.data() + i * taps * 8;
    const size_t pair_stride = 2 * taps * 8;
    __m256 a[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
    size_t k = 0;
    // Halving: the load of the two source pixels at lo + k holds tap k of the first pixel and tap
    // k - 1 of the second, whose weight rows are laid out shifted by one for it. Each half adds its
    // taps in order, with zero weights (of finite samples) before and after, which change no sum.
    if (hi[0] == lo[0] + 2 && hi[1] == lo[1] + 2 && hi[2] == lo[2] + 2 && hi[3] == lo[3] + 2) {
      const float* ws = halving.data() + i * (taps + 1) * 8;
      const size_t halving_stride = 2 * (taps + 1) * 8;
      // The last step reads up to lo + n + 1 = hi + n - 1, inside the row.
      for (; k <= static_cast<size_t>(n); ++k)
#pragma GCC unroll 4
        for (size_t q = 0; q < 4; ++q)
          a[q] = _mm256_add_ps(a[q], _mm256_mul_ps(_mm256_loadu_ps(ws + q * halving_stride + k * 8),
                                                   _mm256_loadu_ps(in + (lo[q] + k) * 4)));
    }
    for (; k < static_cast<size_t>(n); ++k)
#pragma GCC unroll 4
      for (size_t q = 0; q < 4; ++q) {
        const __m256 pv = _mm256_loadu2_m128(in + (hi[q] + k) * 4, in + (lo[q] + k) * 4);
        a[q] = _mm256_add_ps(a[q], _mm256_mul_ps(_mm256_loadu_ps(w + q * pair_stride + k * 8), pv));
      }
    for (size_t q = 0; q < 4; ++q) _mm256_storeu_ps(out + (x + 2 * q) * 4, a[q]);
  }
  for (; x + 2 <= count; x += 2) {
    const size_t i = first_index + x;
    const size_t s0 = static_cast<size_t>(xw.start[i] - sx0), s1 = static_cast<size_t>(xw.start[i + 1] - sx0);
    const size_t n = static_cast<size_t>(std::max(xw.count[i], xw.count[i + 1]));
    if (s0 + n > in_pixels || s1 + n > in_pixels) break;
    const float* w = pairs.data() + i * taps * 8;
    __m256 acc = _mm256_setzero_ps();
    for (size_t k = 0; k < n; ++k) {
      const __m256 pv = _mm256_loadu2_m128(in + (s1 + k) * 4, in + (s0 + k) * 4);
      acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_loadu_ps(w + k * 8), pv));
    }
    _mm256_storeu_ps(out + x * 4, acc);
  }
  for (; x < count; ++x) {
    const size_t i = first_index + x;
    const float* w = xw.weights.data() + i * taps;
    const float* px = in + static_cast<size_t>(xw.start[i] - sx0) * 4;
    __m128 acc = _mm_setzero_ps();
    for (int32_t k = 0; k < xw.count[i]; ++k)
      acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(w[k]), _mm_loadu_ps(px + static_cast<size_t>(k) * 4)));
    _mm_storeu_ps(out + x * 4, acc);
  }
}

// Four-sample 8- or 16-bit pixels decoded as decode_run does (level / 255 or / 65535, a division) and
// premultiplied as the scalar loop does (colour times alpha): the same floats, two pixels a step.
[[gnu::target("avx2")]] void decode_premultiplied_avx2(raster::SampleType st, const uint8_t* in, float* out,
                                                       size_t pixels) {
  const bool wide = st == raster::SampleType::U16;
  const __m256 d = _mm256_set1_ps(wide ? 65535.0f : 255.0f);
  size_t i = 0;
  for (; i + 2 <= pixels; i += 2) {
    const __m256i q =
        wide ? _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i * 8)))
             : _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i * 4)));
    const __m256 v = _mm256_div_ps(_mm256_cvtepi32_ps(q), d);
    const __m256 a = _mm256_permute_ps(v, 0xFF);
    _mm256_storeu_ps(out + i * 4, _mm256_blend_ps(_mm256_mul_ps(v, a), v, 0x88));
  }
  if (i < pixels) {
    raster::decode_run(st, in + i * (wide ? 8 : 4), out + i * 4, 4);
    for (size_t c = 0; c < 3; ++c) out[i * 4 + c] *= out[i * 4 + 3];
  }
}

bool have_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes && vector_passes();
}
#endif

// Rows of a footprint `row_bytes` wide read at once, of its `rows`: all of a footprint of up to 4 MiB (every
// part of an ordinary resize), else a band of that size, one row at least.
constexpr size_t kFootprintBandBytes = size_t{4} << 20;
size_t footprint_band_rows(size_t row_bytes, size_t rows) {
  return std::clamp<size_t>(kFootprintBandBytes / std::max<size_t>(row_bytes, 1), 1,
                            std::max<size_t>(rows, 1));
}

template <size_t N>
void resample_tile(const Surface& surface, const ResizePlan& p, const geom::Rect& part, Scratch& s,
                   std::span<uint8_t> tile_bytes, const geom::Rect& area) {
  const raster::PixelFormat fmt = surface.format;
  const bool alpha = fmt.alpha;
  // Plain names, not structured bindings: the band reader below captures them in a lambda.
  const std::pair<int32_t, int32_t> xs = source_span(p.xw, part.x0, part.x1);
  const std::pair<int32_t, int32_t> ys = source_span(p.yw, part.y0, part.y1);
  const int32_t sx0 = xs.first, sx1 = xs.second, sy0 = ys.first, sy1 = ys.second;
  const geom::Rect src{sx0, sy0, sx1, sy1};
  const bool vectors = vector_passes();
  // The footprint is read in its stored form a band of rows at a time, and each row is decoded (and
  // premultiplied) just before it is filtered: one output pixel of a strong reduction reads thousands of
  // rows, which held whole would be a copy of the layer per worker.
  const size_t sw = static_cast<size_t>(src.width()), sh = static_cast<size_t>(src.height());
  const size_t row_bytes = sw * raster::bytes_per_pixel(fmt);
  const size_t band_rows = footprint_band_rows(row_bytes, sh);
  std::vector<uint8_t> band;
  size_t band_first = 0;
  auto raw_row = [&](size_t r) {
    if (band.empty() || r >= band_first + band_rows) {
      band_first = r;
      const int32_t y0 = static_cast<int32_t>(sy0 + static_cast<int64_t>(r));
      const int32_t y1 = static_cast<int32_t>(sy0 + static_cast<int64_t>(std::min(sh, r + band_rows)));
      auto read = raster::read_region_raw(surface, {sx0, y0, sx1, y1});
      if (!read) throw std::bad_alloc();
      band = std::move(*read);
    }
    return band.data() + (r - band_first) * row_bytes;
  };
  s.src.resize(sw * N);
#if defined(__x86_64__)
  const bool fused = N == 4 && alpha && fmt.sample != raster::SampleType::F32 && have_avx2();
#endif
  auto decode_row = [&](size_t r) {
#if defined(__x86_64__)
    if (fused) return decode_premultiplied_avx2(fmt.sample, raw_row(r), s.src.data(), sw);
#endif
    raster::decode_run(fmt.sample, raw_row(r), s.src.data(), sw * N);
    if (!alpha) return;
    size_t i = 0;
#if defined(__SSE2__)
    if constexpr (N == 4) {
      const __m128 colour = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
      for (; vectors && i < sw; ++i) {
        float* px = s.src.data() + i * 4;
        const __m128 v = _mm_loadu_ps(px);
        const __m128 a = _mm_shuffle_ps(v, v, 0xFF);
        // Colour lanes times alpha, the alpha lane as it was.
        _mm_storeu_ps(px, _mm_or_ps(_mm_and_ps(colour, _mm_mul_ps(v, a)), _mm_andnot_ps(colour, v)));
      }
    }
#endif
    for (; i < sw; ++i) {
      float* px = s.src.data() + i * N;
      for (size_t c = 0; c + 1 < N; ++c) px[c] *= px[N - 1];
    }
  };
#if defined(__x86_64__)
  const bool avx2 = have_avx2();
#endif

  // Across: every source row of the footprint to the tile's columns.
  const size_t tw = static_cast<size_t>(part.width()), th = static_cast<size_t>(part.height());
  const size_t row_len = tw * N;
  s.rows.resize(sh * row_len);
  const size_t xtaps = static_cast<size_t>(p.xw.taps);
  const size_t first_x = static_cast<size_t>(int64_t{part.x0} - p.xw.out0);
  for (size_t r = 0; r < sh; ++r) {
    decode_row(r);
    const float* in = s.src.data();
    float* out = s.rows.data() + r * row_len;
#if defined(__x86_64__)
    if constexpr (N == 4) {
      if (!p.x_pairs.empty()) {
        across_pairs_avx2(out, in, sw, p.xw, p.x_pairs, p.x_halving, first_x, tw, sx0);
        continue;
      }
    }
#endif
    size_t x0 = 0;
#if defined(__SSE2__)
    // Four-sample pixels four at a time, each summing only its own taps in order: the taps all four
    // have run together, so the additions of one do not wait on another's.
    if (N == 4 && vectors)
      for (; x0 + 4 <= tw; x0 += 4) {
        const float* w[4];
        const float* px[4];
        int32_t n[4];
        __m128 a[4];
        for (size_t q = 0; q < 4; ++q) {
          const size_t i = first_x + x0 + q;
          w[q] = p.xw.weights.data() + i * xtaps;
          px[q] = in + static_cast<size_t>(p.xw.start[i] - sx0) * 4;
          n[q] = p.xw.count[i];
          a[q] = _mm_setzero_ps();
        }
        const int32_t common = std::min(std::min(n[0], n[1]), std::min(n[2], n[3]));
        for (int32_t k = 0; k < common; ++k)
          for (size_t q = 0; q < 4; ++q)
            a[q] = _mm_add_ps(
                a[q], _mm_mul_ps(_mm_set1_ps(w[q][k]), _mm_loadu_ps(px[q] + static_cast<size_t>(k) * 4)));
        for (size_t q = 0; q < 4; ++q) {
          for (int32_t k = common; k < n[q]; ++k)
            a[q] = _mm_add_ps(
                a[q], _mm_mul_ps(_mm_set1_ps(w[q][k]), _mm_loadu_ps(px[q] + static_cast<size_t>(k) * 4)));
          _mm_storeu_ps(out + (x0 + q) * 4, a[q]);
        }
      }
#endif
    for (size_t x = x0; x < tw; ++x) {
      const size_t i = first_x + x;
      const float* w = p.xw.weights.data() + i * xtaps;
      const float* px = in + static_cast<size_t>(p.xw.start[i] - sx0) * N;
      const int32_t n = p.xw.count[i];
#if defined(__SSE2__)
      // Four samples a pixel: one lane each, added in the scalar loop's order, so the same sums.
      if (N == 4 && vectors) {
        __m128 acc = _mm_setzero_ps();
        for (int32_t k = 0; k < n; ++k)
          acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(w[k]), _mm_loadu_ps(px + static_cast<size_t>(k) * 4)));
        _mm_storeu_ps(out + x * 4, acc);
        continue;
      }
#endif
      float acc[N] = {};
      for (int32_t k = 0; k < n; ++k)
        for (size_t c = 0; c < N; ++c) acc[c] += w[k] * px[static_cast<size_t>(k) * N + c];
      for (size_t c = 0; c < N; ++c) out[x * N + c] = acc[c];
    }
  }

  // Down: the tile's rows from the filtered source rows.
  s.out.resize(th * row_len);
  const size_t ytaps = static_cast<size_t>(p.yw.taps);
  for (size_t y = 0; y < th; ++y) {
    const size_t i = static_cast<size_t>(int64_t{part.y0} + static_cast<int64_t>(y) - p.yw.out0);
    const float* w = p.yw.weights.data() + i * ytaps;
    const float* first = s.rows.data() + static_cast<size_t>(p.yw.start[i] - sy0) * row_len;
    float* out = s.out.data() + y * row_len;
#if defined(__x86_64__)
    if (avx2)
      weighted_rows_avx2(out, first, row_len, w, p.yw.count[i], row_len);
    else
#endif
      weighted_rows(out, first, row_len, w, p.yw.count[i], row_len);
    if (!alpha) continue;
    size_t x = 0;
#if defined(__SSE2__)
    // Integer samples are never NaN, where min and max would differ from std::clamp.
    if constexpr (N == 4) {
      if (vectors && fmt.sample != raster::SampleType::F32) {
        const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
        const __m128 colour = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
        for (; x < tw; ++x) {
          float* px = out + x * 4;
          const __m128 v = _mm_loadu_ps(px);
          const __m128 a = _mm_min_ps(_mm_max_ps(_mm_shuffle_ps(v, v, 0xFF), zero), one);
          const __m128 inv = _mm_and_ps(_mm_cmpgt_ps(a, zero), _mm_div_ps(one, a));
          _mm_storeu_ps(px, _mm_or_ps(_mm_and_ps(colour, _mm_mul_ps(v, inv)), _mm_andnot_ps(colour, a)));
        }
      }
    }
#endif
    for (; x < tw; ++x) {
      float* px = out + x * N;
      const float a = std::clamp(px[N - 1], 0.0f, 1.0f);
      px[N - 1] = a;
      const float inv = a > 0 ? 1.0f / a : 0.0f;
      for (size_t c = 0; c + 1 < N; ++c) px[c] *= inv;
    }
  }
  raster::encode_tile_part(fmt, tile_bytes, area, part, s.out.data(), row_len);
}

// Output ranges of an axis cut so that each reads at most `max_span` source pixels (a single output
// index may read more), which bounds the buffers of a tile however far it shrinks. Rows are cut
// shorter than columns so that a band's filtered rows stay in the core's cache.
constexpr int32_t kMaxColumnSpan = 1024;
constexpr int32_t kMaxRowSpan = 192;

std::vector<std::pair<int32_t, int32_t>> split_axis(const AxisWeights& w, int32_t o0, int32_t o1,
                                                    int32_t max_span) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (int32_t a = o0; a < o1;) {
    auto [lo, hi] = source_span(w, a, a + 1);
    int32_t b = a + 1;
    for (; b < o1; ++b) {
      const auto [l, h] = source_span(w, b, b + 1);
      if (int64_t{std::max(hi, h)} - std::min(lo, l) > max_span) break;
      lo = std::min(lo, l);
      hi = std::max(hi, h);
    }
    out.emplace_back(a, b);
    a = b;
  }
  return out;
}

using TileFn = void (*)(const Surface&, const ResizePlan&, const geom::Rect&, Scratch&, std::span<uint8_t>,
                        const geom::Rect&);

TileFn tile_fn(size_t samples) {
  switch (samples) {
    case 1:
      return resample_tile<1>;
    case 2:
      return resample_tile<2>;
    case 3:
      return resample_tile<3>;
    case 4:
      return resample_tile<4>;
    default:
      return resample_tile<5>;
  }
}

}  // namespace

ScalarResampleScope::ScalarResampleScope() {
  g_scalar_scopes.fetch_add(1, std::memory_order_relaxed);
}
ScalarResampleScope::~ScalarResampleScope() {
  g_scalar_scopes.fetch_sub(1, std::memory_order_relaxed);
}

uint64_t resize_surface_bytes(const Surface& surface, double sx, double sy, const geom::Rect& domain,
                              ResampleMethod method) {
  if (!valid_scale(sx) || !valid_scale(sy)) return 0;
  const geom::Rect source = sampled_area(surface, domain);
  if (source.empty()) return 0;
  const auto [ox0, ox1] = scaled_range(source.x0, source.x1, sx);
  const auto [oy0, oy1] = scaled_range(source.y0, source.y1, sy);
  // The weight tables, before anything that walks the output.
  const uint64_t tables = (static_cast<uint64_t>(std::max(int64_t{ox1} - ox0, int64_t{0})) *
                               static_cast<uint64_t>(tap_count(ResampleMethod::Lanczos, sx)) +
                           static_cast<uint64_t>(std::max(int64_t{oy1} - oy0, int64_t{0})) *
                               static_cast<uint64_t>(tap_count(ResampleMethod::Lanczos, sy))) *
                          (sizeof(float) + 1);
  const uint64_t tile_bytes = raster::tile_byte_size(surface.format);
  const geom::Rect out{ox0, oy0, ox1, oy1};
  const uint64_t key_count = (static_cast<uint64_t>(out.width()) + raster::kTileSize) / raster::kTileSize *
                             ((static_cast<uint64_t>(out.height()) + raster::kTileSize) / raster::kTileSize);
  // The sharpening after an enlargement may rewrite every tile of the result.
  const uint64_t sharpen =
      method == ResampleMethod::PreserveDetails && (sx > 1.0 || sy > 1.0) ? key_count * tile_bytes : 0;
  // Too many output tiles to even plan: report them all as new memory.
  if (key_count > raster::kMaxTileKeysPerCall || tables > (uint64_t{1} << 32))
    return tables + key_count * tile_bytes + sharpen;
  const ResizePlan p = plan_resize(surface, sx, sy, ResampleMethod::Lanczos, domain);
  uint64_t made = 0;
  for (size_t i = 0; i < p.keys.size(); ++i)
    if (!p.shortcuts[i].is_default && !p.shortcuts[i].share && p.origin[i] == i) ++made;
  return tables + made * tile_bytes + sharpen;
}

uint64_t resize_vector_table_bytes(const Surface& surface, double sx, double sy, const geom::Rect& domain) {
  if (!valid_scale(sx) || !valid_scale(sy)) return 0;
  if (raster::samples_per_pixel(surface.format) != 4 || surface.format.sample == raster::SampleType::F32) return 0;
  const geom::Rect source = sampled_area(surface, domain);
  if (source.empty()) return 0;
  const auto [ox0, ox1] = scaled_range(source.x0, source.x1, sx);
  const uint64_t columns = static_cast<uint64_t>(std::max(int64_t{ox1} - ox0, int64_t{0}));
  const uint64_t taps = static_cast<uint64_t>(tap_count(ResampleMethod::Lanczos, sx));
  // resize_surface makes the pairs only up to 64 MiB (the halving steps are a column longer each) and
  // otherwise runs without them; the method's taps may be fewer than these.
  if (columns <= 1) return 0;
  return std::min<uint64_t>(columns * (2 * taps + 1) * 8 * sizeof(float),
                            (uint64_t{128} << 20) + columns * 8 * sizeof(float));
}

uint64_t resize_working_bytes(raster::PixelFormat format, double sx, double sy, uint64_t width,
                              uint64_t height, uint64_t surfaces) {
  if (!valid_scale(sx) || !valid_scale(sy) || width == 0 || height == 0) return 0;
  const double spp = double(raster::samples_per_pixel(format)), bpp = double(raster::bytes_per_pixel(format));
  const double out_w = std::max(1.0, std::ceil(double(width) * sx)), out_h = std::max(1.0, std::ceil(double(height) * sy));
  // A part lies within one output tile.
  const double part_w = std::min<double>(raster::kTileSize, out_w),
               part_h = std::min<double>(raster::kTileSize, out_h);
  // split_axis keeps what a part reads within the span limits unless one output pixel alone reads more
  // (its kernel's taps), and reads past the source repeat its edge, so no footprint passes the source:
  // a part of a strong reduction reads a few hundred pixels each way, not the part's width / sx.
  const auto footprint = [](double part, double scale, double span_limit, double extent) {
    const double taps = tap_count(ResampleMethod::Lanczos, scale);
    return std::min({part / scale + taps, std::max(span_limit, taps), extent});
  };
  const double foot_w = footprint(part_w, sx, kMaxColumnSpan, double(width));
  const double foot_h = footprint(part_h, sy, kMaxRowSpan, double(height));
  const double band =
      double(footprint_band_rows(static_cast<size_t>(foot_w * bpp), static_cast<size_t>(foot_h)));
  // The stored band, one decoded row, the footprint's rows filtered across and the part's output rows.
  const double per_worker =
      band * foot_w * bpp + foot_w * spp * sizeof(float) + (foot_h + part_h) * part_w * spp * sizeof(float);
  // A task of the pool makes one output tile; the tiles of the surfaces resized at once are the most
  // that hold a footprint together.
  const auto tiles_across = [](double n) { return std::ceil((n - 1) / raster::kTileSize) + 1; };
  const double tiles = tiles_across(out_w) * tiles_across(out_h);
  const double workers = std::min<double>(std::max(1, tbb::this_task_arena::max_concurrency()),
                                          tiles * double(std::max<uint64_t>(surfaces, 1)));
  return per_worker * workers >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(per_worker * workers);
}

Surface resize_surface(const Surface& surface, double sx, double sy, ResampleMethod method,
                       const geom::Rect& domain) {
  if (!valid_scale(sx) || !valid_scale(sy)) return surface;
  Surface result;
  result.format = surface.format;
  result.default_pixel = surface.default_pixel;
  ResizePlan p = plan_resize(surface, sx, sy, method, domain);
  if (p.out.empty()) return result;

  const raster::PixelFormat fmt = surface.format;
  const size_t tile_size = raster::tile_byte_size(fmt);
#if defined(__x86_64__)
  const size_t columns = p.xw.start.size(), taps = static_cast<size_t>(p.xw.taps);
  if (raster::samples_per_pixel(fmt) == 4 && fmt.sample != raster::SampleType::F32 && have_avx2() &&
      columns > 1 && columns * taps * 8 * sizeof(float) <= (size_t{64} << 20)) {
    p.x_pairs.assign(columns * taps * 8, 0.0f);
    for (size_t i = 0; i + 1 < columns; ++i)
      for (size_t k = 0; k < taps; ++k)
        for (size_t c = 0; c < 8; ++c)
          p.x_pairs[(i * taps + k) * 8 + c] = p.xw.weights[(i + c / 4) * taps + k];
    p.x_halving.assign(columns * (taps + 1) * 8, 0.0f);
    for (size_t i = 0; i + 1 < columns; ++i)
      for (size_t k = 0; k <= taps; ++k)
        for (size_t c = 0; c < 4; ++c) {
          float* at = p.x_halving.data() + (i * (taps + 1) + k) * 8 + c;
          if (k < taps) at[0] = p.xw.weights[i * taps + k];
          if (k > 0) at[4] = p.xw.weights[(i + 1) * taps + k - 1];
        }
  }
#endif
  const TileFn fn = tile_fn(raster::samples_per_pixel(fmt));
  std::vector<SharedTile> made(p.keys.size());
  // Fresh tiles in one batch: one allocation per tile would contend on the address space's lock.
  {
    auto computed = [&](size_t i) {
      return !p.shortcuts[i].is_default && !p.shortcuts[i].share && p.origin[i] == i;
    };
    // A tile across the output's edge starts from the default pixel in a tile of its own: a slot of
    // the batch left unused would stay held as long as the rest of its block.
    auto whole = [&](size_t i) {
      const geom::Rect area = raster::tile_area(p.keys[i]);
      return geom::rect_intersect(area, p.out) == area;
    };
    size_t count = 0;
    for (size_t i = 0; i < p.keys.size(); ++i) count += computed(i) && whole(i);
    std::vector<SharedTile> batch = SharedTile::uninitialised_batch(tile_size, count);
    for (size_t i = 0, next = 0; i < p.keys.size(); ++i)
      if (computed(i) && whole(i)) made[i] = std::move(batch[next++]);
  }
  tbb::parallel_for(tbb::blocked_range<size_t>(0, p.keys.size(), 1), [&](const auto& range) {
    thread_local Scratch scratch;
    for (size_t i = range.begin(); i != range.end(); ++i) {
      const Shortcut& sc = p.shortcuts[i];
      if (sc.is_default) continue;
      if (sc.share) {
        made[i] = *sc.share;
        continue;
      }
      if (p.origin[i] != i) continue;
      const geom::Rect area = raster::tile_area(p.keys[i]);
      const geom::Rect part = geom::rect_intersect(area, p.out);
      SharedTile& tile = made[i];
      if (part != area) tile = raster::new_default_tile(surface);
      std::span<uint8_t> bytes = raster::unshare_tile(tile);
      const auto rows = split_axis(p.yw, part.y0, part.y1, kMaxRowSpan);
      for (const auto& [x0, x1] : split_axis(p.xw, part.x0, part.x1, kMaxColumnSpan))
        for (const auto& [y0, y1] : rows) fn(surface, p, {x0, y0, x1, y1}, scratch, bytes, area);
    }
  });
  for (size_t i = 0; i < p.keys.size(); ++i) {
    const SharedTile& tile = made[p.origin[i]];
    if (tile) result.tiles.emplace_hint(result.tiles.end(), p.keys[i], tile);
  }

  if (method == ResampleMethod::PreserveDetails && (sx > 1.0 || sy > 1.0)) {
    FilterSpec spec{filters::UnsharpMask{30.0f, static_cast<float>(0.6 * std::max(sx, sy)), 0.0f}};
    result = apply_filter_to_surface(result, spec, p.out, p.out, nullptr,
                                     filter_tile_edge(filter_reach(spec)), p.out);
  }
  return result;
}

namespace {

// The tiles of `surface` that `rect` crops: those wholly inside are kept as they are; those across its
// edges keep the part inside, and keys holding one tile cut at the same place give the same tile (a
// filled canvas's edge), so each such pair is cut once: `origin` names the first of its pair.
struct CropPlan {
  std::vector<std::pair<TileKey, const SharedTile*>> kept, edge;
  std::vector<size_t> origin;
  size_t cuts = 0;
};

CropPlan plan_crop(const Surface& surface, const geom::Rect& rect) {
  CropPlan p;
  for (const auto& [key, tile] : surface.tiles) {
    const geom::Rect area = raster::tile_area(key);
    const geom::Rect part = geom::rect_intersect(area, rect);
    if (part.empty()) continue;
    if (part == area && area.width() == raster::kTileSize && area.height() == raster::kTileSize)
      p.kept.emplace_back(key, &tile);
    else
      p.edge.emplace_back(key, &tile);
  }
  struct Cut {
    const raster::Tile* tile;
    geom::Rect part;  // relative to the tile's corner
    bool operator==(const Cut&) const = default;
  };
  struct CutHash {
    size_t operator()(const Cut& c) const {
      size_t h = std::hash<const raster::Tile*>()(c.tile);
      for (int32_t v : {c.part.x0, c.part.y0, c.part.x1, c.part.y1})
        h = h * 1000003u ^ static_cast<size_t>(static_cast<uint32_t>(v));
      return h;
    }
  };
  std::unordered_map<Cut, size_t, CutHash> first_with;
  p.origin.resize(p.edge.size());
  for (size_t i = 0; i < p.edge.size(); ++i) {
    const geom::Rect area = raster::tile_area(p.edge[i].first);
    const geom::Rect part =
        geom::rect_translated(geom::rect_intersect(area, rect), -int64_t{area.x0}, -int64_t{area.y0});
    p.origin[i] = first_with.try_emplace(Cut{p.edge[i].second->get(), part}, i).first->second;
    if (p.origin[i] == i) ++p.cuts;
  }
  return p;
}

}  // namespace

uint64_t crop_surface_bytes(const Surface& surface, const geom::Rect& rect) {
  if (rect.empty()) return 0;
  const CropPlan p = plan_crop(surface, rect);
  return raster::tiles_and_keys_bytes(p.cuts, p.kept.size() + p.edge.size(), surface.format);
}

Surface crop_surface(const Surface& surface, const geom::Rect& rect) {
  Surface out;
  out.format = surface.format;
  out.default_pixel = surface.default_pixel;
  if (rect.empty()) return out;
  const size_t bpp = raster::bytes_per_pixel(surface.format);
  const size_t row = static_cast<size_t>(raster::kTileSize) * bpp;
  const CropPlan plan = plan_crop(surface, rect);
  for (const auto& [key, tile] : plan.kept) out.tiles.emplace_hint(out.tiles.end(), key, *tile);
  const auto& edge = plan.edge;
  const std::vector<size_t>& origin = plan.origin;
  std::vector<SharedTile> cut(edge.size());
  tbb::parallel_for(size_t{0}, edge.size(), [&](size_t i) {
    if (origin[i] != i) return;
    const geom::Rect area = raster::tile_area(edge[i].first);
    const geom::Rect part = geom::rect_intersect(area, rect);
    cut[i] = raster::new_default_tile(surface);
    std::span<uint8_t> bytes = raster::unshare_tile(cut[i]);
    const uint8_t* src = (*edge[i].second)->data();
    const size_t x = static_cast<size_t>(part.x0 - area.x0) * bpp,
                 len = static_cast<size_t>(part.width()) * bpp;
    for (int64_t y = part.y0 - area.y0; y < part.y1 - area.y0; ++y)
      std::memcpy(bytes.data() + static_cast<size_t>(y) * row + x, src + static_cast<size_t>(y) * row + x,
                  len);
  });
  for (size_t i = 0; i < edge.size(); ++i) out.tiles.insert_or_assign(edge[i].first, cut[origin[i]]);
  return out;
}

std::optional<double> projective_preshrink(const geom::Rect& rect, const geom::Matrix3& forward,
                                           raster::Interpolation method) {
  if (rect.empty() || method == raster::Interpolation::Nearest) return std::nullopt;
  const double cx = (double(rect.x0) + rect.x1) * 0.5, cy = (double(rect.y0) + rect.y1) * 0.5;
  const auto map = [&](double x, double y) {
    const double w = forward[6] * x + forward[7] * y + forward[8];
    return geom::Point{(forward[0] * x + forward[1] * y + forward[2]) / w,
                       (forward[3] * x + forward[4] * y + forward[5]) / w};
  };
  const geom::Point l = map(cx - 0.5, cy), r = map(cx + 0.5, cy), t = map(cx, cy - 0.5), b = map(cx, cy + 0.5);
  const double dxx = r.x - l.x, dxy = r.y - l.y, dyx = b.x - t.x, dyy = b.y - t.y;
  const double area = dxx * dyy - dxy * dyx;
  if (std::isnan(area) || area == 0) return std::nullopt;
  const double s = std::sqrt(std::abs(area));
  if (!(s < 0.5)) return std::nullopt;
  // A power of two at most 1 with s / H in (0.5, 1]: the projective pass then never reduces by more
  // than 2 around the centre, so its 4 x 4 kernels see every source pixel.
  return std::min(std::exp2(std::ceil(std::log2(s))), 1.0);
}

raster::Surface warp_surface_projective(const raster::Surface& source, const geom::Rect& rect,
                                        const geom::Matrix3& forward, raster::Interpolation method) {
  const auto h = projective_preshrink(rect, forward, method);
  if (!h || *h >= 1.0 || !(*h > 0)) return raster::warp_surface_projective(source, rect, forward, method);
  const double k = *h;
  const raster::Surface shrunk = resize_surface(source, k, k, ResampleMethod::Bicubic);
  geom::Matrix3 m = forward;
  for (int row = 0; row < 3; ++row) {
    m[row * 3] /= k;
    m[row * 3 + 1] /= k;
  }
  const geom::Rect small{base::saturate_cast<int32_t>(std::floor(rect.x0 * k)),
                         base::saturate_cast<int32_t>(std::floor(rect.y0 * k)),
                         base::saturate_cast<int32_t>(std::ceil(rect.x1 * k)),
                         base::saturate_cast<int32_t>(std::ceil(rect.y1 * k))};
  return raster::warp_surface_projective(shrunk, small, m, method);
}

}  // namespace qv::algo
