// Patch-based inpainting, the tiled texture fill and the proximity match.
#include "algo/inpaint.hpp"

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for_each.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <bit>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "algo/exact_remainder_p.hpp"
#include "algo/poisson.hpp"
#include "algo/rank_select_p.hpp"
#include "base/fault.hpp"
#include "base/hash.hpp"
#include "raster/vector_level.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qv::algo {

namespace {

constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ull;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr size_t kParallelPixels = 16384;
// A vote of fewer weighted samples than this runs on the calling thread.
constexpr size_t kParallelVoteSamples = 1 << 18;

uint64_t draw(uint64_t& state) {
  const uint64_t r = base::splitmix64(state);
  state += kGolden;
  return r;
}

struct HoleBox {
  size_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool any = false;
};
void grow(HoleBox& b, size_t x, size_t y) {
  if (!b.any) {
    b = {x, y, x + 1, y + 1, true};
    return;
  }
  b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
  b.x1 = std::max(b.x1, x + 1), b.y1 = std::max(b.y1, y + 1);
}

HoleBox hole_box(size_t w, size_t h, std::span<const uint8_t> mask) {
  HoleBox b;
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x)
      if (mask[y * w + x] == 1) grow(b, x, y);
  return b;
}

void merge(HoleBox& into, const HoleBox& b) {
  if (!b.any) return;
  if (!into.any) {
    into = b;
    return;
  }
  into.x0 = std::min(into.x0, b.x0), into.y0 = std::min(into.y0, b.y0);
  into.x1 = std::max(into.x1, b.x1), into.y1 = std::max(into.y1, b.y1);
}

// hole_box of the mask, the box of all its non-zero bytes, and the mask as 0 or 1, in one pass that
// skips the rows without a hole a word at a time; a large mask's rows are scanned as tasks.
HoleBox scan_mask(size_t w, size_t h, std::span<const uint8_t> mask, HoleBox& nonzero,
                  std::vector<uint8_t>& out) {
  struct Boxes {
    HoleBox ones, nonzero;
  };
  out.assign(w * h, 0);
  auto scan_rows = [&](size_t y0, size_t y1, Boxes& boxes) {
    for (size_t y = y0; y < y1; ++y) {
      const uint8_t* row = mask.data() + y * w;
      uint64_t any = 0;
      size_t x = 0;
      for (; x + 8 <= w; x += 8) {
        uint64_t word;
        std::memcpy(&word, row + x, 8);
        any |= word;
      }
      for (; x < w; ++x) any |= row[x];
      if (any == 0) continue;
      for (x = 0; x < w; ++x) {
        if (row[x] == 0) continue;
        out[y * w + x] = 1;
        grow(boxes.nonzero, x, y);
        if (row[x] == 1) grow(boxes.ones, x, y);
      }
    }
  };
  Boxes all;
  if (w * h < 4 * kParallelPixels) {
    scan_rows(0, h, all);
  } else {
    all = tbb::parallel_reduce(
        tbb::blocked_range<size_t>(0, h, 16), Boxes{},
        [&](const tbb::blocked_range<size_t>& rows, Boxes boxes) {
          scan_rows(rows.begin(), rows.end(), boxes);
          return boxes;
        },
        [](Boxes a, const Boxes& b) {
          merge(a.ones, b.ones), merge(a.nonzero, b.nonzero);
          return a;
        });
  }
  nonzero = all.nonzero;
  return all.ones;
}

struct Match {
  int32_t x = 0, y = 0;
  friend bool operator==(const Match&, const Match&) = default;
};

struct PatchMatchState {
  std::vector<float> image;
  std::vector<uint8_t> hole, target, source;
  std::vector<size_t> source_row;  // sources in the rows before each row (height + 1 entries)
  std::vector<Match> nnf;
  std::vector<float> dist;
  size_t width = 0, height = 0, channels = 0;
  int32_t r = 1;
  const std::function<bool()>* cancelled = nullptr;
  // The bounded search (see search_target): on when the level's samples keep every sum finite.
  bool bounded = false;
  std::vector<uint32_t> targets;  // target pixel indices in raster order
  std::vector<uint32_t> target_row;  // where each row's targets start in `targets` (height + 1 entries)
  std::vector<uint32_t> holes;    // hole pixel indices in raster order
  HoleBox box;                    // of `hole`
  // Per row of `box`, the running counts along the row of the hole pixels the last vote changed (box
  // width + 1 entries a row); empty before a vote.
  std::vector<uint32_t> changed;
  // Per band, the nanoseconds the blocks of its last search pass took (0 before its first), which set
  // how its next pass is cut.
  std::vector<uint64_t> band_work;
  // How long a row of a band's pass spins waiting for the row above it before it is put aside.
  int64_t row_wait_ns = kRowWaitNs;

  bool cancel() const { return *cancelled && (*cancelled)(); }
  float distance(int32_t x, int32_t y, int32_t sx, int32_t sy, float cap) const {
    return patch_distance(image, width, height, channels, r, x, y, sx, sy, cap);
  }
  bool is_source(int64_t x, int64_t y) const {
    return x >= 0 && y >= 0 && x < int64_t(width) && y < int64_t(height) &&
           source[size_t(y) * width + size_t(x)] == 1;
  }
};

// The propagation candidates of target (x, y) in the band of rows first .. last - 1, scanning in
// direction d: the match of the pixel before it in its row and in its column, each moved by d.
template <typename Try>
void propagate(const PatchMatchState& st, size_t x, size_t y, size_t first, size_t last, int32_t d,
               Try& try_candidate) {
  const size_t w = st.width;
  const int64_t hx = int64_t(x) - d;
  if (hx >= 0 && hx < int64_t(w)) {
    const Match n = st.nnf[y * w + size_t(hx)];
    try_candidate({n.x + d, n.y});
  }
  const int64_t vy = int64_t(y) - d;
  if (vy >= int64_t(first) && vy < int64_t(last)) {
    const Match n = st.nnf[size_t(vy) * w + x];
    try_candidate({n.x, n.y + d});
  }
}

void patchmatch_band(PatchMatchState& st, size_t band, uint64_t pass, uint64_t seed, bool reverse,
                     int32_t radius) {
  if (st.cancel()) return;
  uint64_t s = (pass << 40) ^ (uint64_t(band) * 0x2545F4914F6CDD1Dull) ^ seed ^ kGolden;
  const size_t w = st.width;
  const size_t first = band * 16, last = std::min(first + 16, st.height);
  const int32_t d = reverse ? -1 : 1;
  for (size_t k = 0; k < last - first; ++k) {
    const size_t y = reverse ? last - 1 - k : first + k;
    for (size_t j = 0; j < w; ++j) {
      const size_t x = reverse ? w - 1 - j : j;
      const size_t i = y * w + x;
      if (!st.target[i]) continue;
      Match best = st.nnf[i];
      float dd = st.dist[i];
      const auto xi = int32_t(x), yi = int32_t(y);
      auto try_candidate = [&](Match c) {
        if (!st.is_source(c.x, c.y) || c == best) return;
        const float v = st.distance(xi, yi, c.x, c.y, dd);
        if (dd > v) best = c, dd = v;
      };
      propagate(st, x, y, first, last, d, try_candidate);
      for (int64_t rr = radius; rr > 0; rr /= 2) {
        const uint64_t span = uint64_t(2 * rr + 1);
        const int64_t dx = int64_t(draw(s) % span) - rr, dy = int64_t(draw(s) % span) - rr;
        const int64_t cx = int64_t(best.x) + dx, cy = int64_t(best.y) + dy;
        if ((dx == 0 && dy == 0) || !st.is_source(cx, cy)) continue;
        const float v = st.distance(xi, yi, int32_t(cx), int32_t(cy), dd);
        if (v < dd) best = {int32_t(cx), int32_t(cy)}, dd = v;
      }
      st.nnf[i] = best;
      st.dist[i] = dd;
    }
  }
}

void search_pass(PatchMatchState& st, uint64_t pass, uint64_t seed, bool reverse, int32_t radius) {
  const size_t bands = (st.height + 15) / 16;
  if (st.width * st.height < kParallelPixels) {
    for (size_t b = 0; b < bands; ++b) patchmatch_band(st, b, pass, seed, reverse, radius);
  } else {
    tbb::parallel_for(size_t{0}, bands,
                      [&](size_t b) { patchmatch_band(st, b, pass, seed, reverse, radius); });
  }
}

using RowVotes = std::vector<std::pair<size_t, std::vector<float>>>;

RowVotes vote_row(const PatchMatchState& st, float sigma2, size_t y) {
  RowVotes out;
  if (st.cancel()) return out;
  const size_t w = st.width, ch = st.channels;
  const int32_t r = st.r;
  std::vector<float> sum(ch);
  for (size_t x = 0; x < w; ++x) {
    if (!st.hole[y * w + x]) continue;
    std::fill(sum.begin(), sum.end(), 0.0f);
    float total = 0;
    for (int32_t oy = -r; oy <= r; ++oy)
      for (int32_t ox = -r; ox <= r; ++ox) {
        const int64_t qx = int64_t(x) + ox, qy = int64_t(y) + oy;
        if (qx < 0 || qy < 0 || qx >= int64_t(w) || qy >= int64_t(st.height)) continue;
        const size_t q = size_t(qy) * w + size_t(qx);
        if (!st.target[q] || !std::isfinite(st.dist[q])) continue;
        const Match m = st.nnf[q];
        const int64_t sx = int64_t(m.x) - ox, sy = int64_t(m.y) - oy;
        if (sx < 0 || sy < 0 || sx >= int64_t(w) || sy >= int64_t(st.height)) continue;
        const float wgt = std::max(std::exp(-st.dist[q] / (2.0f * sigma2)), 1e-8f);
        const float* p = st.image.data() + (size_t(sy) * w + size_t(sx)) * ch;
        for (size_t c = 0; c < ch; ++c) sum[c] += wgt * p[c];
        total += wgt;
      }
    if (total > 0) {
      for (float& v : sum) v /= total;
      out.emplace_back(x, sum);
    }
  }
  return out;
}

void vote_step(PatchMatchState& st, float sigma2) {
  std::vector<RowVotes> rows(st.height);
  if (st.width * st.height < kParallelPixels) {
    for (size_t y = 0; y < st.height; ++y) rows[y] = vote_row(st, sigma2, y);
  } else {
    tbb::parallel_for(size_t{0}, st.height, [&](size_t y) { rows[y] = vote_row(st, sigma2, y); });
  }
  for (size_t y = 0; y < st.height; ++y)
    for (const auto& [x, colour] : rows[y])
      std::copy(colour.begin(), colour.end(),
                st.image.begin() + std::ptrdiff_t((y * st.width + x) * st.channels));
}

// The bounded search. A candidate's distance is the in-order f32 sum S of its squared sample
// differences, judged against the best so far: it wins when S <= the budget of the best distance and
// S / count rounds below it (the row-by-row early exit of patch_distance only ever answers +inf for a
// sum over the budget, since partial sums of non-negative terms never fall). Every term is computed
// exactly as patch_distance does; only their sum is taken in vector lanes, whose result lies within
// 2 n u of the in-order sum (n terms, u the f32 unit roundoff, no overflow). Where that interval cannot
// decide a comparison, both sides are summed in order, so every decision, tie and stored distance is
// the plain search's. The in-order sum of an accepted candidate is only needed for the pixel's stored
// distance, and is taken once when the pixel is done.
constexpr float kBoundedMagnitude = 1e15f;  // |sample| below this keeps 2 x 10^30 x n far from overflow

struct Clip {
  size_t row0 = 0, rows = 0;  // first patch row (0 .. 2r) and how many lie in the image
  size_t col0 = 0, len = 0;   // first patch column and the samples a row adds
  size_t count = 0;           // samples added in all
};

Clip clip_patch(const PatchMatchState& st, int32_t x, int32_t y) {
  const int64_t r = st.r;
  const int64_t ry0 = std::max<int64_t>(-r, -int64_t(y)),
                ry1 = std::min<int64_t>(r, int64_t(st.height) - 1 - y);
  const int64_t rx0 = std::max<int64_t>(-r, -int64_t(x)),
                rx1 = std::min<int64_t>(r, int64_t(st.width) - 1 - x);
  Clip c;
  c.row0 = size_t(ry0 + r), c.rows = size_t(ry1 - ry0 + 1);
  c.col0 = size_t(rx0 + r), c.len = size_t(rx1 - rx0 + 1) * st.channels;
  c.count = c.rows * c.len;
  return c;
}

const float* patch_start(const PatchMatchState& st, const Clip& c, int32_t x, int32_t y) {
  const size_t px = size_t(int64_t(x) - st.r + int64_t(c.col0)),
               py = size_t(int64_t(y) - st.r + int64_t(c.row0));
  return st.image.data() + (py * st.width + px) * st.channels;
}

// The in-order sum, term for term and add for add the one patch_distance makes.
float ordered_sum(const float* a, const float* b, size_t len, size_t rows, size_t stride) {
  float sum = 0;
  for (size_t k = 0; k < rows; ++k, a += stride, b += stride)
    for (size_t j = 0; j < len; ++j) {
      const float dv = a[j] - b[j];
      sum += dv * dv;
    }
  return sum;
}

// ordered_sum of eight patch pairs of one shape at once: eight independent chains of adds keep the
// adder busy where one chain waits on each add.
void ordered_sums_x8(const float* const* a, const float* const* b, size_t len, size_t rows, size_t stride,
                     float* out) {
  float s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0, s7 = 0;
  for (size_t k = 0; k < rows; ++k) {
    const size_t o = k * stride;
    for (size_t j = o; j < o + len; ++j) {
      const float d0 = a[0][j] - b[0][j], d1 = a[1][j] - b[1][j], d2 = a[2][j] - b[2][j],
                  d3 = a[3][j] - b[3][j];
      const float d4 = a[4][j] - b[4][j], d5 = a[5][j] - b[5][j], d6 = a[6][j] - b[6][j],
                  d7 = a[7][j] - b[7][j];
      s0 += d0 * d0, s1 += d1 * d1, s2 += d2 * d2, s3 += d3 * d3;
      s4 += d4 * d4, s5 += d5 * d5, s6 += d6 * d6, s7 += d7 * d7;
    }
  }
  out[0] = s0, out[1] = s1, out[2] = s2, out[3] = s3, out[4] = s4, out[5] = s5, out[6] = s6, out[7] = s7;
}

// ordered_sum of up to kOrderedBatch patch pairs of one shape.
constexpr size_t kOrderedBatch = 16;
using OrderedSums = void (*)(const float* const* a, const float* const* b, size_t n, size_t len, size_t rows,
                             size_t stride, float* out);

void ordered_sums_scalar(const float* const* a, const float* const* b, size_t n, size_t len, size_t rows,
                         size_t stride, float* out) {
  size_t k = 0;
  for (; k + 8 <= n; k += 8) ordered_sums_x8(a + k, b + k, len, rows, stride, out + k);
  for (; k < n; ++k) out[k] = ordered_sum(a[k], b[k], len, rows, stride);
}

#if defined(__x86_64__)
// Each lane of the AVX2 batch is one pair's chain of adds: eight pairs' differences are taken a block of
// columns at a time, turned so a vector holds one column of eight pairs, and squared and added column by
// column, which is each pair's in-order sum. Two groups of eight keep two chains in flight.
// The loops over the eight pairs are written out: left as loops over arrays they stay in memory at -O2.
[[gnu::target("avx2"), gnu::always_inline]] inline void add_square(__m256& s, __m256 c) {
  s = _mm256_add_ps(s, _mm256_mul_ps(c, c));
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256 diff8(const float* const* a, const float* const* b,
                                                                int q, size_t j) {
  return _mm256_sub_ps(_mm256_loadu_ps(a[q] + j), _mm256_loadu_ps(b[q] + j));
}

[[gnu::target("avx2"), gnu::always_inline]] inline void add_block8(__m256& s, const float* const* a,
                                                                  const float* const* b, size_t j) {
  const __m256 r0 = diff8(a, b, 0, j), r1 = diff8(a, b, 1, j), r2 = diff8(a, b, 2, j), r3 = diff8(a, b, 3, j);
  const __m256 r4 = diff8(a, b, 4, j), r5 = diff8(a, b, 5, j), r6 = diff8(a, b, 6, j), r7 = diff8(a, b, 7, j);
  const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
  const __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
  const __m256 t4 = _mm256_unpacklo_ps(r4, r5), t5 = _mm256_unpackhi_ps(r4, r5);
  const __m256 t6 = _mm256_unpacklo_ps(r6, r7), t7 = _mm256_unpackhi_ps(r6, r7);
  const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
  const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
  const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
  const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
  add_square(s, _mm256_permute2f128_ps(u0, u4, 0x20));
  add_square(s, _mm256_permute2f128_ps(u1, u5, 0x20));
  add_square(s, _mm256_permute2f128_ps(u2, u6, 0x20));
  add_square(s, _mm256_permute2f128_ps(u3, u7, 0x20));
  add_square(s, _mm256_permute2f128_ps(u0, u4, 0x31));
  add_square(s, _mm256_permute2f128_ps(u1, u5, 0x31));
  add_square(s, _mm256_permute2f128_ps(u2, u6, 0x31));
  add_square(s, _mm256_permute2f128_ps(u3, u7, 0x31));
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256 diff4x2(const float* const* a, const float* const* b,
                                                                 int q, size_t j) {
  const __m128 lo = _mm_sub_ps(_mm_loadu_ps(a[q] + j), _mm_loadu_ps(b[q] + j));
  const __m128 hi = _mm_sub_ps(_mm_loadu_ps(a[q + 4] + j), _mm_loadu_ps(b[q + 4] + j));
  return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
}

// Four columns: pairs q and q + 4 share a vector, halves turned at once.
[[gnu::target("avx2"), gnu::always_inline]] inline void add_block4(__m256& s, const float* const* a,
                                                                  const float* const* b, size_t j) {
  const __m256 r0 = diff4x2(a, b, 0, j), r1 = diff4x2(a, b, 1, j), r2 = diff4x2(a, b, 2, j),
               r3 = diff4x2(a, b, 3, j);
  const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
  const __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
  add_square(s, _mm256_shuffle_ps(t0, t2, 0x44));
  add_square(s, _mm256_shuffle_ps(t0, t2, 0xEE));
  add_square(s, _mm256_shuffle_ps(t1, t3, 0x44));
  add_square(s, _mm256_shuffle_ps(t1, t3, 0xEE));
}

[[gnu::target("avx2"), gnu::always_inline]] inline void add_column(__m256& s, const float* const* a,
                                                                  const float* const* b, size_t j) {
  add_square(s, _mm256_sub_ps(_mm256_setr_ps(a[0][j], a[1][j], a[2][j], a[3][j], a[4][j], a[5][j], a[6][j], a[7][j]),
                              _mm256_setr_ps(b[0][j], b[1][j], b[2][j], b[3][j], b[4][j], b[5][j], b[6][j], b[7][j])));
}

[[gnu::target("avx2")]] void ordered_sums_avx2(const float* const* a_in, const float* const* b_in, size_t n,
                                               size_t len, size_t rows, size_t stride, float* out) {
  // Lanes past n repeat the first pair; their sums are dropped.
  const float* a[kOrderedBatch];
  const float* b[kOrderedBatch];
  for (size_t k = 0; k < kOrderedBatch; ++k) a[k] = a_in[k < n ? k : 0], b[k] = b_in[k < n ? k : 0];
  __m256 s0 = _mm256_setzero_ps(), s1 = s0;
  const bool two = n > 8;
  for (size_t k = 0; k < rows; ++k) {
    const size_t o = k * stride, end = o + len;
    size_t j = o;
    for (; j + 8 <= end; j += 8) {
      add_block8(s0, a, b, j);
      if (two) add_block8(s1, a + 8, b + 8, j);
    }
    if (j + 4 <= end) {
      add_block4(s0, a, b, j);
      if (two) add_block4(s1, a + 8, b + 8, j);
      j += 4;
    }
    for (; j < end; ++j) {
      add_column(s0, a, b, j);
      if (two) add_column(s1, a + 8, b + 8, j);
    }
  }
  alignas(32) float t[kOrderedBatch];
  _mm256_store_ps(t, s0), _mm256_store_ps(t + 8, s1);
  std::copy_n(t, n, out);
}
#endif

OrderedSums pick_ordered_sums(raster::VectorLevel level) {
#if defined(__x86_64__)
  if (std::min(level, raster::best_vector_level()) >= raster::VectorLevel::Avx2) return ordered_sums_avx2;
#endif
  return ordered_sums_scalar;
}

// The lane sums of the bounded search, one set for each vector level. `row` is one patch row's sum;
// `rows` goes on from `start` over further rows and answers +inf as soon as a partial sum exceeds
// `reject` (a partial sum passing a level that already rejects the candidate). The rows of a sum may be
// added in any grouping, as the bound on its error holds for every one.
struct ScalarLanes {
  static float row(const float* a, const float* b, size_t len) {
    float acc[4] = {0, 0, 0, 0};
    for (size_t j = 0; j < len; ++j) {
      const float dv = a[j] - b[j];
      acc[j & 3] += dv * dv;
    }
    return (acc[0] + acc[1]) + (acc[2] + acc[3]);
  }
  static float rows(const float* a, const float* b, size_t len, size_t rows, size_t stride, float start,
                    float reject) {
    float sum = start;
    for (size_t k = 0; k < rows; ++k, a += stride, b += stride) {
      sum += row(a, b, len);
      if (sum > reject) return kInf;
    }
    return sum;
  }
};

#if defined(__x86_64__)
// Reached only inlined into the AVX2 search (see search_block_avx2). The squares are fused into their
// adds: one rounding a term instead of two keeps a lane sum inside the same bound on its error, and the
// in-order sums that decide a distance never pass through here.
struct Avx2Lanes {
  [[gnu::target("avx2,fma")]] static __m256i tail_mask(size_t len) {
    alignas(32) static constexpr int32_t kMask[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kMask + 8 - len % 8));
  }
  [[gnu::target("avx2,fma")]] static float total(__m256 v) {
    const __m128 q = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    const __m128 h = _mm_add_ps(q, _mm_movehl_ps(q, q));
    return _mm_cvtss_f32(_mm_add_ss(h, _mm_shuffle_ps(h, h, 1)));
  }
  // A patch row's 16-sample steps: a count known to the compiler (up to kFixedSteps) leaves no loop
  // to run in the row, as the rows of a patch are short; longer rows take the loop.
  static constexpr size_t kFixedSteps = 4, kLoopSteps = kFixedSteps + 1;
  [[gnu::target("avx2,fma")]] static void step(__m256& acc0, __m256& acc1, const float* a, const float* b) {
    const __m256 d0 = _mm256_sub_ps(_mm256_loadu_ps(a), _mm256_loadu_ps(b));
    const __m256 d1 = _mm256_sub_ps(_mm256_loadu_ps(a + 8), _mm256_loadu_ps(b + 8));
    acc0 = _mm256_fmadd_ps(d0, d0, acc0);
    acc1 = _mm256_fmadd_ps(d1, d1, acc1);
  }
  template <size_t Steps>
  [[gnu::target("avx2,fma")]] static void add_row(__m256& acc0, __m256& acc1, const float* a,
                                                  const float* b, size_t len, __m256i tail) {
    size_t j = 0;
    if constexpr (Steps == kLoopSteps) {
      for (; j + 16 <= len; j += 16) step(acc0, acc1, a + j, b + j);
    } else {
#pragma GCC unroll 4
      for (size_t k = 0; k < Steps; ++k, j += 16) step(acc0, acc1, a + j, b + j);
    }
    if (len & 8) {
      const __m256 d = _mm256_sub_ps(_mm256_loadu_ps(a + j), _mm256_loadu_ps(b + j));
      acc0 = _mm256_fmadd_ps(d, d, acc0);
      j += 8;
    }
    if (len & 7) {
      const __m256 d = _mm256_sub_ps(_mm256_maskload_ps(a + j, tail), _mm256_maskload_ps(b + j, tail));
      acc1 = _mm256_fmadd_ps(d, d, acc1);
    }
  }
  static size_t steps_of(size_t len) { return std::min(len / 16, kLoopSteps); }
  template <size_t Steps>
  [[gnu::target("avx2,fma")]] static float row_of(const float* a, const float* b, size_t len) {
    __m256 acc0 = _mm256_setzero_ps(), acc1 = acc0;
    add_row<Steps>(acc0, acc1, a, b, len, tail_mask(len));
    return total(_mm256_add_ps(acc0, acc1));
  }
  [[gnu::target("avx2,fma")]] static float row(const float* a, const float* b, size_t len) {
    switch (steps_of(len)) {
      case 0: return row_of<0>(a, b, len);
      case 1: return row_of<1>(a, b, len);
      case 2: return row_of<2>(a, b, len);
      case 3: return row_of<3>(a, b, len);
      case 4: return row_of<4>(a, b, len);
      default: return row_of<kLoopSteps>(a, b, len);
    }
  }
  template <size_t Steps>
  [[gnu::target("avx2,fma")]] static float rows_of(const float* a, const float* b, size_t len, size_t rows,
                                                   size_t stride, float start, float reject) {
    const __m256i tail = tail_mask(len);
    __m256 acc0 = _mm256_setr_ps(start, 0, 0, 0, 0, 0, 0, 0), acc1 = _mm256_setzero_ps();
    for (size_t k = 0; k < rows; ++k, a += stride, b += stride) {
      add_row<Steps>(acc0, acc1, a, b, len, tail);
      if (total(_mm256_add_ps(acc0, acc1)) > reject) return kInf;
    }
    return total(_mm256_add_ps(acc0, acc1));
  }
  [[gnu::target("avx2,fma")]] static float rows(const float* a, const float* b, size_t len, size_t rows,
                                                size_t stride, float start, float reject) {
    switch (steps_of(len)) {
      case 0: return rows_of<0>(a, b, len, rows, stride, start, reject);
      case 1: return rows_of<1>(a, b, len, rows, stride, start, reject);
      case 2: return rows_of<2>(a, b, len, rows, stride, start, reject);
      case 3: return rows_of<3>(a, b, len, rows, stride, start, reject);
      case 4: return rows_of<4>(a, b, len, rows, stride, start, reject);
      default: return rows_of<kLoopSteps>(a, b, len, rows, stride, start, reject);
    }
  }
};
#endif

// The least float above which a partial sum s has s x lo_factor > reject: rounded up, so the test only
// rejects what the bound rejects.
float reject_above(double reject, double lo_factor) {
  const double q = reject / lo_factor;
  if (!(q < double(std::numeric_limits<float>::max()))) return kInf;
  return std::nextafter(float(q), kInf);
}

// Samples that keep every bounded sum finite: finite and below kBoundedMagnitude. The voting step only
// forms weighted means, so a level that starts inside the range stays inside it.
bool bounded_samples(std::span<const float> image) {
  std::atomic<bool> out = false;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, image.size(), 1 << 16),
                    [&](const tbb::blocked_range<size_t>& r) {
                      bool bad = false;  // NaN fails every comparison, so it is out of range too
                      for (size_t i = r.begin(); i != r.end(); ++i)
                        bad |= !(std::fabs(image[i]) < kBoundedMagnitude);
                      if (bad) out = true;
                    });
  return !out;
}

float budget_of(const PatchMatchState& st, float cap) {
  const float side = float(2 * st.r + 1);
  return side * side * float(st.channels) * cap;
}

// The best match of one pixel while its candidates are judged: either its distance exactly, or an
// interval that holds it. A candidate comes with the lane sum of its first patch row, taken ahead of
// the judging so that the sums of several candidates overlap; most candidates are rejected by it.
template <typename Lanes>
struct Judge {
  const PatchMatchState& st;
  Clip clip;
  const float* a;     // the target patch
  double count, eps;  // samples, and the relative half-width of a lane sum's interval
  size_t stride;      // of a patch row, in samples
  Match best;
  float lo = 0, hi = 0;  // the best distance lies in [lo, hi]; lo == hi once exact
  bool exact = true;
  float reject = 0;  // a partial lane sum above this rejects a candidate

  Judge(const PatchMatchState& s, const Clip& c, const float* target, Match m, float d)
      : st(s),
        clip(c),
        a(target),
        count(double(c.count)),
        eps(4.0 * double(c.count) * 0x1p-24),
        stride(s.width * s.channels),
        best(m),
        lo(d),
        hi(d) {
    set_reject();
  }
  const float* at(Match m) const { return patch_start(st, clip, m.x, m.y); }
  float first_row(Match m) const { return Lanes::row(a, at(m), clip.len); }
  void set_reject() {
    reject = reject_above(std::min(double(budget_of(st, hi)), double(hi) * count), 1.0 - eps);
  }
  bool same_patch(const float* p, const float* q) const {
    for (size_t k = 0; k < clip.rows; ++k)
      if (std::memcmp(p + k * stride, q + k * stride, clip.len * sizeof(float)) != 0) return false;
    return true;
  }
  float ordered(Match m) const { return ordered_sum(a, at(m), clip.len, clip.rows, stride); }
  void make_exact() {
    if (exact) return;
    lo = hi = ordered(best) / float(clip.count);
    exact = true;
    set_reject();
  }
  // Nothing beats a distance of exactly 0: ties keep the best. Converged texture matches reach it
  // for about half of the candidates, which would otherwise sum every row to find the tie.
  bool zero() const { return exact && hi == 0; }
  // The plain search's answer to "does c beat the best?", and c taken as the best when it does; `row0`
  // is first_row(c).
  bool offer(Match c, float row0) {
    if (zero() || row0 > reject) return false;
    const float lane_s =
        clip.rows > 1 ? Lanes::rows(a + stride, at(c) + stride, clip.len, clip.rows - 1, stride, row0, reject)
                      : row0;
    if (lane_s == kInf) return false;
    // A lane sum is 0 only when every term is, as the in-order sum then is too: the distance is exact.
    if (lane_s == 0 && hi > 0) {
      best = c, exact = true, lo = hi = 0;
      set_reject();
      return true;
    }
    const double s_lo = double(lane_s) * (1.0 - eps), s_hi = double(lane_s) * (1.0 + eps);
    if (s_lo > double(budget_of(st, hi)) || s_lo >= double(hi) * count) return false;
    if (s_hi <= double(budget_of(st, lo)) && s_hi < double(std::nextafter(lo, -kInf)) * count) {
      best = c, exact = false;
      lo = std::nextafter(float(s_lo / count), -kInf);
      hi = std::nextafter(float(s_hi / count), kInf);
      set_reject();
      return true;
    }
    make_exact();
    // A source patch equal sample for sample to the best's has the best's sum, so it cannot beat it
    // (ties keep the best): this settles flat and repeating texture without an in-order sum.
    if (same_patch(at(c), at(best))) return false;
    const float s = ordered(c);
    const float v = s > budget_of(st, hi) ? kInf : s / float(clip.count);
    if (!(v < hi)) return false;
    best = c, lo = hi = v;
    set_reject();
    return true;
  }
};

// Where a band's random stream stands before the target at `ordinal` in a pass's scan: every target
// draws two values per step of the radius, so the stream can be entered at any target.
uint64_t band_stream(size_t band, uint64_t pass, uint64_t seed, uint64_t ordinal, size_t steps) {
  const uint64_t s = (pass << 40) ^ (uint64_t(band) * 0x2545F4914F6CDD1Dull) ^ seed ^ kGolden;
  return s + ordinal * 2 * uint64_t(steps) * kGolden;
}

// The random search's steps: radius, radius / 2, .. 1, each drawing offsets in [-rr, rr].
struct SearchSteps {
  struct Step {
    int64_t rr;
    detail::ExactRemainder span;  // by 2 rr + 1
  };
  std::vector<Step> steps;
  explicit SearchSteps(int32_t radius) {
    for (int64_t rr = radius; rr > 0; rr /= 2)
      steps.push_back({rr, detail::ExactRemainder(uint64_t(2 * rr + 1))});
  }
};

// The offsets of a target's random steps, drawn from its place `s` in the band's stream. The steps do
// not depend on the matches, so all are drawn first and their remainders overlap. Radius halves to 0 in
// at most 31 steps; plain arrays, as a Match array would be zeroed first.
struct StepOffsets {
  int64_t x[32], y[32];
};

void draw_offsets(const SearchSteps& search, uint64_t s, StepOffsets& out) {
  for (size_t k = 0; k < search.steps.size(); ++k) {
    const SearchSteps::Step& step = search.steps[k];
    const uint64_t z1 = draw(s), z2 = draw(s);
    out.x[k] = int64_t(step.span(z1)) - step.rr, out.y[k] = int64_t(step.span(z2)) - step.rr;
  }
}

inline void prefetch_bytes(const float* p, size_t n) {
#if defined(__GNUC__)
  const auto* b = reinterpret_cast<const char*>(p);
  for (size_t o = 0; o < n; o += 64) __builtin_prefetch(b + o);
  __builtin_prefetch(b + n - 1);
#else
  (void)p, (void)n;
#endif
}

// Asks for the first patch rows of target i's step candidates around its match as it stands, and of
// the candidate from the row before it (whose match is final), while the target before it is judged:
// a candidate's first row is mostly a cache miss on a large level, and most candidates are rejected on
// it. The match may still move before the target's turn, which only wastes the requests.
void prefetch_candidates(const PatchMatchState& st, size_t i, size_t first, size_t last, int32_t d,
                         const SearchSteps& search, const StepOffsets& off) {
  const size_t w = st.width;
  const size_t y = i / w, x = i - y * w;
  const Clip clip = clip_patch(st, int32_t(x), int32_t(y));
  const size_t bytes = clip.len * sizeof(float);
  const Match best = st.nnf[i];
  for (size_t k = 0; k < search.steps.size(); ++k) {
    const int64_t cx = int64_t(best.x) + off.x[k], cy = int64_t(best.y) + off.y[k];
    if (st.is_source(cx, cy)) prefetch_bytes(patch_start(st, clip, int32_t(cx), int32_t(cy)), bytes);
  }
  const int64_t vy = int64_t(y) - d;
  if (vy >= int64_t(first) && vy < int64_t(last)) {
    const Match n = st.nnf[size_t(vy) * w + x];
    if (st.is_source(n.x, int64_t(n.y) + d)) prefetch_bytes(patch_start(st, clip, n.x, n.y + d), bytes);
  }
}

// One target's propagation and random search in the band of rows first .. last - 1, with its step
// offsets drawn.
template <typename Lanes>
void search_target(PatchMatchState& st, size_t i, size_t first, size_t last, bool reverse,
                   const SearchSteps& search, const StepOffsets& off) {
  const size_t w = st.width;
  const int32_t d = reverse ? -1 : 1;
  // A distance of 0 cannot be beaten; the stream is entered by ordinal, so its draws may be skipped.
  if (st.dist[i] == 0) return;
  const size_t y = i / w, x = i - y * w;
  const auto xi = int32_t(x), yi = int32_t(y);
  const Clip clip = clip_patch(st, xi, yi);
  Judge<Lanes> jd(st, clip, patch_start(st, clip, xi, yi), st.nnf[i], st.dist[i]);
  // The propagation candidates do not depend on the best, so their first rows are summed together.
  Match near[2];
  size_t nears = 0;
  auto add_near = [&](Match c) {
    if (st.is_source(c.x, c.y)) near[nears++] = c;
  };
  propagate(st, x, y, first, last, d, add_near);
  float near_row[2];
  for (size_t k = 0; k < nears; ++k) near_row[k] = jd.first_row(near[k]);
  for (size_t k = 0; k < nears; ++k)
    if (!(near[k] == jd.best)) jd.offer(near[k], near_row[k]);
  const int64_t* step_x = off.x;
  const int64_t* step_y = off.y;
  const size_t steps = search.steps.size();
  // Each step's candidate is the best so far moved by the step, and the best rarely moves: the
  // candidates of all steps left are taken from the best as it stands and their first rows summed
  // together, taken anew from the step after one that moves it.
  int32_t cand_x[32], cand_y[32];
  float cand_row[32];
  for (size_t from = 0; from < steps && !jd.zero();) {
    uint32_t valid = 0;
    for (size_t k = from; k < steps; ++k) {
      const int64_t dx = step_x[k], dy = step_y[k];
      const int64_t cx = int64_t(jd.best.x) + dx, cy = int64_t(jd.best.y) + dy;
      if ((dx == 0 && dy == 0) || !st.is_source(cx, cy)) continue;
      cand_x[k] = int32_t(cx), cand_y[k] = int32_t(cy);
      valid |= 1u << k;
    }
    for (uint32_t v = valid; v != 0; v &= v - 1) {
      const auto k = size_t(std::countr_zero(v));
      cand_row[k] = jd.first_row({cand_x[k], cand_y[k]});
    }
    // Candidates whose first row already passes the level are dropped at once.
    uint32_t open = 0;
    for (uint32_t v = valid; v != 0; v &= v - 1) {
      const auto k = size_t(std::countr_zero(v));
      open |= uint32_t(!(cand_row[k] > jd.reject)) << k;
    }
    from = steps;
    for (; open != 0; open &= open - 1) {
      const auto k = size_t(std::countr_zero(open));
      if (jd.offer({cand_x[k], cand_y[k]}, cand_row[k])) {
        from = k + 1;
        break;
      }
    }
  }
  // Nothing in a pass reads another target's distance, only its match.
  jd.make_exact();
  st.nnf[i] = jd.best;
  st.dist[i] = jd.lo;
}

// A band's scan cut into blocks of one row by a run of columns. In one pass a target reads only its
// own match and distance and the matches of the targets before it in its row and its column (the scan
// runs only within the band), and it enters the band's stream at its own place, so a block may run as
// soon as the block before it in its row and the one before it in its column are done: any order that
// keeps those waits (a wavefront) gives the row-by-row scan's result, whatever the blocks' width.
constexpr size_t kBlockColumns = 2;  // the narrowest blocks, for a pass of unknown cost

struct BandScan {
  size_t band = 0, first = 0, last = 0;  // rows first .. last - 1
  size_t x0 = 0, x1 = 0;                 // the columns of its targets
  size_t columns = kBlockColumns;        // a block's run of columns in this pass
  size_t chunks = 0;                     // runs of `columns` columns
  uint64_t pass = 0;                     // the pass its blocks are in
  std::unique_ptr<std::atomic<uint8_t>[]> waits;    // per row: what its start waits for, not yet done
  std::unique_ptr<std::atomic<uint32_t>[]> done;    // per row: its blocks done in this pass
  std::unique_ptr<std::atomic<uint32_t>[]> parked;  // per row: the mark of the block it was put aside at, or 0
  std::unique_ptr<std::atomic<uint64_t>> work;      // nanoseconds spent in this pass's blocks

  size_t rows() const { return last - first; }
  // Runs beyond the band's rows shorten its wavefront little and add waits.
  size_t most_chunks() const { return std::min((x1 - x0 + kBlockColumns - 1) / kBlockColumns, rows()); }
  void cut(size_t n) {
    columns = (x1 - x0 + n - 1) / n;
    chunks = (x1 - x0 + columns - 1) / columns;
  }
  // A row starts once the row before it has started (its blocks then wait on that row's, block by
  // block) or, in a pass of one block a row, once that row is done.
  void arm() {
    for (size_t k = 0; k < rows(); ++k) {
      waits[k].store(uint8_t(k > 0), std::memory_order_relaxed);
      done[k].store(0, std::memory_order_relaxed);
      parked[k].store(0, std::memory_order_relaxed);
    }
  }
};

// Block (k, c) of the band's pass: the pass's k-th row and c-th run of columns, both in scan order.
template <typename Lanes>
void search_block(PatchMatchState& st, const BandScan& b, uint64_t seed, const SearchSteps& steps, size_t k,
                  size_t c) {
  const bool reverse = b.pass % 2 == 1;
  const size_t w = st.width;
  const size_t y = reverse ? b.last - 1 - k : b.first + k;
  const size_t g = reverse ? b.chunks - 1 - c : c;
  const size_t xa = b.x0 + g * b.columns, xb = std::min(xa + b.columns, b.x1);
  const uint32_t* row = st.targets.data();
  const uint32_t* from =
      std::lower_bound(row + st.target_row[y], row + st.target_row[y + 1], uint32_t(y * w + xa));
  const uint32_t* to = std::lower_bound(from, row + st.target_row[y + 1], uint32_t(y * w + xb));
  const size_t band_begin = st.target_row[b.first], band_end = st.target_row[b.last];
  const auto n = size_t(to - from);
  const int32_t d = reverse ? -1 : 1;
  auto at_of = [&](size_t j) { return reverse ? size_t(to - row) - 1 - j : size_t(from - row) + j; };
  // A target at distance 0 returns before its draws, so none are made for it.
  auto offsets_of = [&](size_t at, StepOffsets& off) {
    if (st.dist[st.targets[at]] == 0) return;
    const uint64_t ordinal = reverse ? band_end - 1 - at : at - band_begin;
    draw_offsets(steps, band_stream(b.band, b.pass, seed, ordinal, steps.steps.size()), off);
  };
  StepOffsets off[2];
  if (n > 0) offsets_of(at_of(0), off[0]);
  for (size_t j = 0; j < n; ++j) {
    const size_t at = at_of(j);
    if (j + 1 < n) {
      const size_t next = at_of(j + 1);
      offsets_of(next, off[(j + 1) % 2]);
      if (st.dist[st.targets[next]] != 0)
        prefetch_candidates(st, st.targets[next], b.first, b.last, d, steps, off[(j + 1) % 2]);
    }
    search_target<Lanes>(st, st.targets[at], b.first, b.last, reverse, steps, off[j % 2]);
  }
}

using SearchBlock = void (*)(PatchMatchState& st, const BandScan& b, uint64_t seed, const SearchSteps& steps,
                             size_t k, size_t c);

void search_block_scalar(PatchMatchState& st, const BandScan& b, uint64_t seed, const SearchSteps& steps,
                         size_t k, size_t c) {
  search_block<ScalarLanes>(st, b, seed, steps, k, c);
}

#if defined(__x86_64__)
// The whole block in one AVX2 function: every call down to the lane sums is inlined into it, so a
// candidate's first row costs no call and the sums of several candidates overlap.
[[gnu::target("avx2,fma"), gnu::flatten]] void search_block_avx2(PatchMatchState& st, const BandScan& b,
                                                                 uint64_t seed, const SearchSteps& steps,
                                                                 size_t k, size_t c) {
  search_block<Avx2Lanes>(st, b, seed, steps, k, c);
}
#endif

// The lane sums at the widest level up to `level` (AVX-512 machines run the AVX2 sums: a patch row is
// a few vectors either way).
SearchBlock pick_search_block(raster::VectorLevel level) {
#if defined(__x86_64__)
  if (std::min(level, raster::best_vector_level()) >= raster::VectorLevel::Avx2) return search_block_avx2;
#endif
  return search_block_scalar;
}

// The vote turned around: rather than each hole pixel gathering the patches that cover it, each target
// adds its weighted source patch into the hole's sums, one patch row at a time. Targets are taken in
// raster order, so every hole pixel receives its terms in vote_row's order (covering patches by row,
// then by column) and the sums are vote_row's bits, while a patch row becomes one contiguous run of
// products to add.
//
// acc[j] += wgt * src[j] for j < n x ch, the product rounded before its add as vote_row rounds it, and
// total[k] += wgt for the n pixels.
struct ScalarVote {
  static void run(float* acc, float* total, const float* src, size_t n, size_t ch, float wgt) {
    for (size_t j = 0; j < n * ch; ++j) acc[j] += wgt * src[j];
    for (size_t k = 0; k < n; ++k) total[k] += wgt;
  }
};

#if defined(__x86_64__)
// Reached only inlined into vote_sums_avx2.
struct Avx2Vote {
  [[gnu::target("avx2")]] static void run(float* acc, float* total, const float* src, size_t n, size_t ch,
                                          float wgt) {
    const __m256 k = _mm256_set1_ps(wgt);
    const size_t len = n * ch;
    size_t j = 0;
    for (; j + 8 <= len; j += 8)
      _mm256_storeu_ps(acc + j,
                       _mm256_add_ps(_mm256_loadu_ps(acc + j), _mm256_mul_ps(k, _mm256_loadu_ps(src + j))));
    if (j + 4 <= len) {
      const __m128 k4 = _mm256_castps256_ps128(k);
      _mm_storeu_ps(acc + j, _mm_add_ps(_mm_loadu_ps(acc + j), _mm_mul_ps(k4, _mm_loadu_ps(src + j))));
      j += 4;
    }
    for (; j < len; ++j) acc[j] += wgt * src[j];
    j = 0;
    for (; j + 8 <= n; j += 8) _mm256_storeu_ps(total + j, _mm256_add_ps(_mm256_loadu_ps(total + j), k));
    if (j + 4 <= n) {
      _mm_storeu_ps(total + j, _mm_add_ps(_mm_loadu_ps(total + j), _mm256_castps256_ps128(k)));
      j += 4;
    }
    for (; j < n; ++j) total[j] += wgt;
  }
};
#endif

// The sums of hole row y over the hole box's columns hx0 .. hx1 - 1 (and on to `cols`, a multiple of 8,
// whose sums are dropped), from the targets of rows ty0 .. ty1 - 1 (those whose patches reach row y).
// A target row's weights and matches (as their first sample's index) are laid out by column from
// hx0 - r, cols + 2r places a row: a place without a target has weight 0 and names a source pixel, whose
// patch holds no hole pixel. `gathered` when every match of those rows lies r or more pixels inside the
// image.
struct VoteSpan {
  int64_t y, hx0, hx1;
  size_t ty0, ty1, cols;
  const float* const* row_weight;
  const uint32_t* const* row_source;
  bool gathered;
};

template <typename Vote>
void vote_sums(const PatchMatchState& st, const VoteSpan& v, float* acc, float* total) {
  const size_t w = st.width, h = st.height, ch = st.channels;
  const int64_t r = st.r, y = v.y, hx0 = v.hx0, hx1 = v.hx1;
  for (size_t ty = v.ty0; ty < v.ty1; ++ty) {
    const float* row_weight = v.row_weight[ty - v.ty0];
    const int64_t qy = int64_t(ty), oy = qy - y;
    for (size_t k = st.target_row[ty]; k != st.target_row[ty + 1]; ++k) {
      const uint32_t q = st.targets[k];
      const int64_t qx = int64_t(q - ty * w);
      const float wgt = row_weight[qx - hx0 + r];
      if (wgt == 0.0f) continue;
      const Match m = st.nnf[q];
      // The source row m - o must lie in the image.
      if (int64_t(m.y) - oy < 0 || int64_t(m.y) - oy >= int64_t(h)) continue;
      // Covered pixel q - o takes source pixel m - o; both stay in their ranges for o in [lo, hi].
      const int64_t lo = std::max({-r, qx - hx1 + 1, int64_t(m.x) - int64_t(w) + 1});
      const int64_t hi = std::min({r, qx - hx0, int64_t(m.x)});
      if (lo > hi) continue;
      const size_t at = size_t(qx - hi - hx0);
      const size_t from_src = (size_t(int64_t(m.y) - oy) * w + size_t(int64_t(m.x) - hi)) * ch;
      Vote::run(acc + at * ch, total + at, st.image.data() + from_src, size_t(hi - lo + 1), ch, wgt);
    }
  }
}

using VoteSums = void (*)(const PatchMatchState& st, const VoteSpan& v, float* acc, float* total);

void vote_sums_scalar(const PatchMatchState& st, const VoteSpan& v, float* acc, float* total) {
  vote_sums<ScalarVote>(st, v, acc, total);
}

#if defined(__x86_64__)
// The vote terms of a pair of four-channel pixels: weights k (the first pixel's in the low half) times
// the samples from at[0] and at[1] on from `image`.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 vote_pair4(const float* image, const uint32_t* at,
                                                                     __m256 k) {
  uint64_t two;
  std::memcpy(&two, at, sizeof two);
  const __m128 s0 = _mm_loadu_ps(image + uint32_t(two)), s1 = _mm_loadu_ps(image + (two >> 32));
  return _mm256_mul_ps(k, _mm256_insertf128_ps(_mm256_castps128_ps256(s0), s1, 1));
}

// vote_sums of four channels, eight pixels at a time with their sums held in registers: for each
// target row, then each column offset o of the covering patches, a pixel adds the term of the target o
// columns to its right. A pixel receives its terms in vote_sums's order (by target row, then by
// column), and the sums are vote_sums's bits; but where vote_sums's next target, one pixel over, read
// the sums its neighbour had just stored half a vector off, which a store cannot forward, no sum here
// waits on memory. A place without a target adds weight 0 times a finite sample (the bounded search's
// samples are all finite), which leaves a sum as it is: a sum starts at +0 and never becomes -0.
[[gnu::target("avx2"), gnu::always_inline]] inline void vote_columns4(const PatchMatchState& st,
                                                                      const VoteSpan& v, float* acc,
                                                                      float* total) {
  const int64_t r = st.r, w = int64_t(st.width);
  const __m256i p0 = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1),
                p1 = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
  const __m256i p2 = _mm256_setr_epi32(4, 4, 4, 4, 5, 5, 5, 5),
                p3 = _mm256_setr_epi32(6, 6, 6, 6, 7, 7, 7, 7);
  const uint8_t* hole = st.hole.data() + size_t(v.y) * st.width + size_t(v.hx0);
  const auto bw = size_t(v.hx1 - v.hx0);
  for (size_t j = 0; j < v.cols; j += 8) {
    // Only hole pixels' sums are kept (a disc's box is a fifth outside it).
    uint8_t any = 0;
    for (size_t x = j; x < std::min(j + 8, bw); ++x) any |= hole[x];
    if (!any) continue;
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0, t = a0;
    for (size_t ty = v.ty0; ty < v.ty1; ++ty) {
      if (st.target_row[ty] == st.target_row[ty + 1]) continue;
      const int64_t oy = int64_t(ty) - v.y;
      // Pixel hx0 + j takes the target at place j + o + r, and from it the source pixel m - (o, oy).
      const float* wgt = v.row_weight[ty - v.ty0] + j;
      const uint32_t* at = v.row_source[ty - v.ty0] + j;
      for (int64_t o = -r; o <= r; ++o, ++wgt, ++at) {
        // Every sample read lies in the image (see weigh), though `image` alone may not: it is formed
        // as an address, not by pointer arithmetic beyond the samples.
        const auto* image =
            reinterpret_cast<const float*>(reinterpret_cast<uintptr_t>(st.image.data()) -
                                           uintptr_t((oy * w + o) * 4 * int64_t(sizeof(float))));
        const __m256 k = _mm256_loadu_ps(wgt);
        a0 = _mm256_add_ps(a0, vote_pair4(image, at, _mm256_permutevar8x32_ps(k, p0)));
        a1 = _mm256_add_ps(a1, vote_pair4(image, at + 2, _mm256_permutevar8x32_ps(k, p1)));
        a2 = _mm256_add_ps(a2, vote_pair4(image, at + 4, _mm256_permutevar8x32_ps(k, p2)));
        a3 = _mm256_add_ps(a3, vote_pair4(image, at + 6, _mm256_permutevar8x32_ps(k, p3)));
        t = _mm256_add_ps(t, k);
      }
    }
    _mm256_storeu_ps(acc + j * 4, a0), _mm256_storeu_ps(acc + j * 4 + 8, a1);
    _mm256_storeu_ps(acc + j * 4 + 16, a2), _mm256_storeu_ps(acc + j * 4 + 24, a3);
    _mm256_storeu_ps(total + j, t);
  }
}

[[gnu::target("avx2"), gnu::flatten]] void vote_sums_avx2(const PatchMatchState& st, const VoteSpan& v,
                                                          float* acc, float* total) {
  if (st.channels == 4 && v.gathered) {
    vote_columns4(st, v, acc, total);
  } else {
    vote_sums<Avx2Vote>(st, v, acc, total);
  }
}
#endif

VoteSums pick_vote_sums(raster::VectorLevel level) {
#if defined(__x86_64__)
  if (std::min(level, raster::best_vector_level()) >= raster::VectorLevel::Avx2) return vote_sums_avx2;
#endif
  return vote_sums_scalar;
}

// Asks for the cache line at p to be written (read for ownership), where a plain prefetch would fetch
// it shared and the store would ask again. An x86-64 processor without the instruction takes it as a
// no-op.
inline void prefetch_for_write(const char* p) {
#if defined(__x86_64__)
  asm volatile("prefetchw %0" ::"m"(*p));
#else
  __builtin_prefetch(p, 1);
#endif
}

// vote_step with each covering patch's weight worked out once rather than once per pixel it covers.
// Each hole row is summed and written on its own: the vote reads only source patches, which hold no
// hole pixel, and writes only hole pixels, so a row written early is never read by another row's sums.
class VoteJob {
 public:
  VoteJob(PatchMatchState& st, float sigma2, std::vector<float>& weight, VoteSums sums)
      : st_(st), sigma2_(sigma2), weight_(weight), sums_(sums) {
    if (st.holes.empty()) return;
    const size_t w = st.width;
    const int64_t r = st.r;
    // The sums of a row cover the holes' bounding box.
    hy0_ = st.holes.front() / w, hy1_ = st.holes.back() / w + 1;
    hx0_ = int64_t(st.box.x0), hx1_ = int64_t(st.box.x1);
    cols_ = (size_t(hx1_ - hx0_) + 7) & ~size_t{7};
    place_ = cols_ + size_t(2 * r);
    // Targets lie within r rows of a hole.
    ty0_ = size_t(std::max<int64_t>(hy0_ - r, 0));
    const auto ty1 = size_t(std::min<int64_t>(hy1_ + r, int64_t(st.height)));
    weight.resize((ty1 - ty0_) * place_);
    source_.resize(weight.size());
    weighed_ = std::make_unique<std::atomic<uint8_t>[]>(ty1 - ty0_);
    inside_ = std::make_unique<uint8_t[]>(ty1 - ty0_);
    for (size_t y = ty0_; y < ty1; ++y) weighed_[y - ty0_].store(kUnweighed, std::memory_order_relaxed);
    // A place without a target names the first source pixel: its patch, all it is read at, holds no hole
    // pixel that a row could be writing.
    const auto first_source = std::find(st.source.begin(), st.source.end(), uint8_t{1});
    has_source_ = first_source != st.source.end();
    if (has_source_) empty_source_ = uint32_t(size_t(first_source - st.source.begin()) * st.channels);
    st.changed.assign(size_t((hy1_ - hy0_) * (hx1_ - hx0_ + 1)), 0);
  }
  int64_t first_row() const { return hy0_; }
  int64_t end_row() const { return hy1_; }
  bool stopped() const { return stop_; }
  // A small vote lasts less than waking the pool's threads and handing out its pieces.
  bool pooled() const {
    const size_t side = size_t(2 * st_.r + 1);
    return st_.targets.size() * side * side * st_.channels >= kParallelVoteSamples;
  }
  // Sums and writes hole rows y0 .. y1 - 1, and their prefix counts of changed pixels.
  void rows(int64_t y0, int64_t y1);
  // Every row; false when cancelled.
  bool run() {
    if (hy0_ == hy1_) return !st_.cancel();
    if (pooled())
      tbb::parallel_for(tbb::blocked_range<int64_t>(hy0_, hy1_, 1),
                        [&](const tbb::blocked_range<int64_t>& rg) { rows(rg.begin(), rg.end()); });
    else
      rows(hy0_, hy1_);
    return !stop_;
  }

 private:
  // A target row's weights are worked out by the first row that needs them, so that no pass over all
  // targets has to end before the sums start; a row that finds them being worked out elsewhere works
  // out its own copy (the same values) rather than wait.
  enum : uint8_t { kUnweighed, kWeighing, kWeighed };
  // Target row ty's weights and sources (as the index of their first sample) by place (see VoteSpan);
  // whether every match lies r or more pixels inside the image, and its samples' indices fit in 32 bits.
  bool weigh(size_t ty, float* wgt, uint32_t* src) const {
    const PatchMatchState& st = st_;
    const size_t w = st.width, h = st.height;
    const int64_t r = st.r;
    std::fill_n(wgt, place_, 0.0f);
    std::fill_n(src, place_, empty_source_);
    bool inside = has_source_ && st.image.size() <= UINT32_MAX;
    for (size_t k = st.target_row[ty]; k != st.target_row[ty + 1]; ++k) {
      const uint32_t q = st.targets[k];
      const size_t at = size_t(int64_t(q - ty * w) - hx0_ + r);
      const float dq = st.dist[q];
      wgt[at] = std::isfinite(dq) ? std::max(std::exp(-dq / (2.0f * sigma2_)), 1e-8f) : 0.0f;
      const Match m = st.nnf[q];
      if (m.x >= r && m.y >= r && int64_t(m.x) + r < int64_t(w) && int64_t(m.y) + r < int64_t(h))
        src[at] = uint32_t((size_t(m.y) * w + size_t(m.x)) * st.channels);
      else
        inside = false;
    }
    return inside;
  }

  PatchMatchState& st_;
  float sigma2_;
  std::vector<float>& weight_;  // by target row from ty0_, place_ a row
  std::vector<uint32_t> source_;
  VoteSums sums_;
  std::unique_ptr<std::atomic<uint8_t>[]> weighed_;
  std::unique_ptr<uint8_t[]> inside_;  // weigh's answer, once weighed
  int64_t hy0_ = 0, hy1_ = 0, hx0_ = 0, hx1_ = 0;
  size_t ty0_ = 0, cols_ = 0, place_ = 0;
  uint32_t empty_source_ = 0;
  bool has_source_ = false;
  std::atomic<bool> stop_ = false;
};

void VoteJob::rows(int64_t y0, int64_t y1) {
  PatchMatchState& st = st_;
  if (st.cancel()) stop_ = true;
  if (stop_) return;
  const size_t w = st.width, h = st.height, ch = st.channels;
  const int64_t bw = hx1_ - hx0_, r = st.r;
  const size_t side = size_t(2 * r + 1);
  std::vector<float> acc(cols_ * ch), total(cols_);
  // Weights and sources of rows being worked out elsewhere.
  std::vector<float> own_weight;
  std::vector<uint32_t> own_source;
  std::vector<const float*> row_weight(side);
  std::vector<const uint32_t*> row_source(side);
  std::vector<uint8_t> row_changed(static_cast<size_t>(bw));
  float v[16];
  for (int64_t y = y0; y != y1; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    std::fill(total.begin(), total.end(), 0.0f);
    std::fill(row_changed.begin(), row_changed.end(), uint8_t{0});
    // The other threads' searches read the row's hole pixels: each line is asked for now to be written,
    // so that it arrives while the sums are taken rather than one by one under the stores.
    const auto* from = reinterpret_cast<const char*>(st.image.data() + (size_t(y) * w + size_t(hx0_)) * ch);
    const auto* to = reinterpret_cast<const char*>(st.image.data() + (size_t(y) * w + size_t(hx1_)) * ch);
    for (const char* p = from; p < to; p += 64) prefetch_for_write(p);
    prefetch_for_write(to - 1);
    // The targets whose patches reach row y, in raster order: covering patches by row, then by column,
    // as vote_row takes them.
    const auto ty0 = size_t(std::max<int64_t>(y - r, 0));
    const auto ty1 = size_t(std::min<int64_t>(y + r + 1, int64_t(h)));
    bool gathered = true;
    for (size_t ty = ty0; ty < ty1; ++ty) {
      const size_t i = ty - ty0_, at = i * place_;
      uint8_t state = weighed_[i].load(std::memory_order_acquire);
      if (state == kUnweighed &&
          weighed_[i].compare_exchange_strong(state, kWeighing, std::memory_order_acq_rel)) {
        inside_[i] = weigh(ty, weight_.data() + at, source_.data() + at);
        weighed_[i].store(kWeighed, std::memory_order_release);
        state = kWeighed;
      }
      if (state == kWeighed) {
        row_weight[ty - ty0] = weight_.data() + at, row_source[ty - ty0] = source_.data() + at;
        gathered &= inside_[i] != 0;
      } else {
        own_weight.resize(side * place_), own_source.resize(side * place_);
        float* mine = own_weight.data() + (ty - ty0) * place_;
        uint32_t* mine_source = own_source.data() + (ty - ty0) * place_;
        gathered &= weigh(ty, mine, mine_source);
        row_weight[ty - ty0] = mine, row_source[ty - ty0] = mine_source;
      }
    }
    sums_(st, VoteSpan{y, hx0_, hx1_, ty0, ty1, cols_, row_weight.data(), row_source.data(), gathered},
          acc.data(), total.data());
    const auto first = std::lower_bound(st.holes.begin(), st.holes.end(), uint32_t(uint64_t(y) * w));
    const auto end = uint32_t(uint64_t(y + 1) * w);
    for (auto it = first; it != st.holes.end() && *it < end; ++it) {
      const size_t at = size_t(int64_t(*it - uint64_t(y) * w) - hx0_);
      const float t = total[at];
      if (!(t > 0)) continue;
      float* px = st.image.data() + size_t(*it) * ch;
      for (size_t c0 = 0; c0 < ch; c0 += 16) {
        const size_t m = std::min<size_t>(16, ch - c0);
        for (size_t c = 0; c < m; ++c) v[c] = acc[at * ch + c0 + c] / t;
        bool differs = false;
        for (size_t c = 0; c < m; ++c)
          differs |= std::bit_cast<uint32_t>(v[c]) != std::bit_cast<uint32_t>(px[c0 + c]);
        row_changed[at] |= uint8_t(differs);
        std::copy_n(v, m, px + c0);
      }
    }
    uint32_t* prefix = st.changed.data() + size_t((y - hy0_) * (bw + 1));
    for (size_t x = 0; x < size_t(bw); ++x) prefix[x + 1] = prefix[x] + row_changed[x];
  }
}

bool vote_step_bounded(PatchMatchState& st, float sigma2, std::vector<float>& weight, VoteSums sums) {
  VoteJob job(st, sigma2, weight, sums);
  return job.run();
}

// Whether the last vote changed a pixel of the patch centred on (x, y).
bool changed_near(const PatchMatchState& st, int64_t x, int64_t y) {
  const int64_t bw = int64_t(st.box.x1 - st.box.x0), r = st.r;
  const int64_t c0 = std::clamp<int64_t>(x - r - int64_t(st.box.x0), 0, bw);
  const int64_t c1 = std::clamp<int64_t>(x + r + 1 - int64_t(st.box.x0), 0, bw);
  const int64_t y0 = std::max<int64_t>(y - r, int64_t(st.box.y0));
  const int64_t y1 = std::min<int64_t>(y + r + 1, int64_t(st.box.y1));
  for (int64_t yy = y0; yy < y1; ++yy) {
    const uint32_t* prefix = st.changed.data() + size_t((yy - int64_t(st.box.y0)) * (bw + 1));
    if (prefix[c1] != prefix[c0]) return true;
  }
  return false;
}

// The distances of targets begin .. end - 1 (places in the target list) to their matches with no cap,
// as patch_distance gives them.
void refresh_targets(PatchMatchState& st, OrderedSums sums_of, size_t begin, size_t end) {
  const size_t stride = st.width * st.channels;
  const float* a[kOrderedBatch];
  const float* b[kOrderedBatch];
  size_t at[kOrderedBatch];
  size_t n = 0;
  Clip shape;
  float sums[kOrderedBatch];
  auto flush = [&] {
    if (n == 0) return;
    sums_of(a, b, n, shape.len, shape.rows, stride, sums);
    for (size_t k = 0; k < n; ++k) st.dist[at[k]] = sums[k] / float(shape.count);
    n = 0;
  };
  // Targets are in raster order: the row goes on from the first one's rather than by a division each.
  const size_t w = st.width;
  size_t row = begin != end ? st.targets[begin] / w : 0;
  for (size_t k = begin; k != end; ++k) {
    const size_t i = st.targets[k];
    while (i >= (row + 1) * w) ++row;
    const auto x = int32_t(i - row * w), y = int32_t(row);
    // Only hole pixels change between two refreshes, and the search leaves every target's distance
    // exact for its match: with no changed pixel in its patch, the distance stands.
    if (!st.changed.empty() && !changed_near(st, x, y)) continue;
    const Clip c = clip_patch(st, x, y);
    if (n > 0 && (c.rows != shape.rows || c.len != shape.len)) flush();
    const Match m = st.nnf[i];
    shape = c, a[n] = patch_start(st, c, x, y), b[n] = patch_start(st, c, m.x, m.y), at[n] = i;
    if (++n == kOrderedBatch) flush();
  }
  flush();
}

// Every target's distance refreshed; false when cancelled.
bool refresh_bounded(PatchMatchState& st, OrderedSums sums_of) {
  std::atomic<bool> stop = false;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, st.targets.size(), 64),
                    [&](const tbb::blocked_range<size_t>& rg) {
                      if (st.cancel()) stop = true;
                      if (!stop) refresh_targets(st, sums_of, rg.begin(), rg.end());
                    });
  return !stop;
}

inline void cpu_pause() {
#if defined(__x86_64__)
  _mm_pause();
#endif
}

// The runs of columns a band's pass is cut into, at most `most`, from what its last pass took in its
// blocks (0: not known, as for a level's first pass, which is its dearest). A thread taking over a
// block costs about as much as a cheap block (a converged one rejects most candidates at their first
// row): a cheap pass runs whole on one thread, a dearer one in as many runs as weigh the wavefront's
// length against its hand-offs.
size_t band_chunks(uint64_t work_ns, size_t most) {
  constexpr uint64_t kOneThread = 30'000;  // below this a pass runs on one thread
  constexpr double kHandOff = 1'000;       // about what a hand-off costs
  if (work_ns == 0) return most;
  if (work_ns < kOneThread) return 1;
  // A pass of n runs takes about (rows + n - 1) (work / (rows n) + hand-off), least near n = sqrt(work
  // / hand-off).
  return std::clamp<size_t>(size_t(std::sqrt(double(work_ns) / kHandOff)), std::min<size_t>(2, most), most);
}

// The iteration's distance refresh, then passes first_pass .. first_pass + passes - 1 of its search, odd
// passes reversed, after the last iteration's vote when one is given; false when cancelled.
bool search_passes_bounded(PatchMatchState& st, SearchBlock search_block, OrderedSums refresh,
                           uint64_t first_pass, size_t passes, uint64_t seed, int32_t radius,
                           VoteJob* vote = nullptr) {
  // Bands neither read nor write each other's rows and draw from their own streams, so they run at once
  // and each goes on to its next pass when its own last one is done; within a band, the blocks run as
  // a wavefront. The band's last block waits, through the others, on every block of its pass, so it
  // starts the next pass. A target's search reads only its own distance, so a row's first block of the
  // first pass waits also for the refresh of its row, and no longer than that: the band's first rows
  // are searched while its later ones, and other bands, are still refreshed.
  const size_t w = st.width;
  const SearchSteps steps(radius);
  const uint64_t end_pass = first_pass + passes;
  std::vector<BandScan> scans;
  const size_t bands = (st.height + 15) / 16;
  if (st.band_work.size() < bands) st.band_work.resize(bands, 0);
  for (size_t band = 0; band < bands; ++band) {
    BandScan b;
    b.band = band, b.first = band * 16, b.last = std::min(b.first + 16, st.height), b.pass = first_pass;
    if (st.target_row[b.last] == st.target_row[b.first]) continue;
    b.x0 = w, b.x1 = 0;
    for (size_t y = b.first; y < b.last; ++y)
      if (st.target_row[y + 1] > st.target_row[y]) {
        b.x0 = std::min<size_t>(b.x0, st.targets[st.target_row[y]] - y * w);
        b.x1 = std::max<size_t>(b.x1, st.targets[st.target_row[y + 1] - 1] - y * w + 1);
      }
    b.cut(band_chunks(st.band_work[band], b.most_chunks()));
    scans.push_back(std::move(b));
  }
  const bool small = st.targets.size() * passes < 512;
  if (vote && (passes == 0 || scans.empty() || small || !vote->pooled())) {
    if (!vote->run()) return false;
    vote = nullptr;
  }
  if (passes == 0 || scans.empty()) return refresh_bounded(st, refresh);
  // A search too small to share runs in scan order here.
  if (small) {
    for (size_t y = 0; y < st.height; y += 32) {
      if (st.cancel()) return false;
      refresh_targets(st, refresh, st.target_row[y], st.target_row[std::min(y + 32, st.height)]);
    }
    for (BandScan& b : scans)
      for (b.cut(1); b.pass < end_pass; ++b.pass) {
        if (st.cancel()) return true;
        for (size_t k = 0; k < b.rows(); ++k)
          for (size_t c = 0; c < b.chunks; ++c) search_block(st, b, seed, steps, k, c);
      }
    return true;
  }
  // An item is row k of a band's pass from its first block (c = 0) or, put aside, from block
  // c - kResumed; (c = kRefreshRow) the refresh of the band's row k; or (c = kVoteRow) the vote of the
  // hole box's row k. The vote of a row reads the matches and distances of the targets up to r rows
  // away and writes the hole pixels of its row, which the patches of the targets up to r rows away
  // hold; a band's refresh starts once the votes of all those rows are done.
  struct Block {
    uint32_t scan, k, c;
  };
  constexpr uint32_t kRefreshRow = std::numeric_limits<uint32_t>::max(), kVoteRow = kRefreshRow - 1;
  constexpr uint32_t kResumed = 1u << 30;
  std::vector<Block> starts;
  const auto voting = std::make_unique<std::atomic<uint32_t>[]>(scans.size());
  const int64_t r = st.r;
  // The vote rows a band waits for: [first - r, last + r) within the vote's rows.
  auto near_band = [&](const BandScan& b, int64_t y) {
    return y + r >= int64_t(b.first) && y < int64_t(b.last) + r;
  };
  // The rows refreshed: those with targets, and the first in scan order, whose refresh starts the
  // band's first block when it has none.
  auto refreshed = [&](const BandScan& b, size_t y) {
    return st.target_row[y + 1] > st.target_row[y] || y == (b.pass % 2 == 1 ? b.last - 1 : b.first);
  };
  auto add_refresh = [&](size_t s, auto&& add) {
    const BandScan& b = scans[s];
    for (size_t y = b.first; y < b.last; ++y)
      if (refreshed(b, y)) add(Block{uint32_t(s), uint32_t(y - b.first), kRefreshRow});
  };
  if (vote)
    for (int64_t y = vote->first_row(); y < vote->end_row(); ++y)
      starts.push_back({0, uint32_t(y - vote->first_row()), kVoteRow});
  for (size_t s = 0; s < scans.size(); ++s) {
    BandScan& b = scans[s];
    b.waits = std::make_unique<std::atomic<uint8_t>[]>(b.rows());
    b.done = std::make_unique<std::atomic<uint32_t>[]>(b.rows());
    b.parked = std::make_unique<std::atomic<uint32_t>[]>(b.rows());
    b.work = std::make_unique<std::atomic<uint64_t>>(0);
    b.arm();
    for (size_t k = 0; k < b.rows(); ++k) {
      const size_t y = b.pass % 2 == 1 ? b.last - 1 - k : b.first + k;
      if (refreshed(b, y)) b.waits[k].fetch_add(1, std::memory_order_relaxed);
    }
    uint32_t votes = 0;
    if (vote)
      for (int64_t y = vote->first_row(); y < vote->end_row(); ++y) votes += near_band(b, y);
    voting[s].store(votes, std::memory_order_relaxed);
    if (votes == 0) add_refresh(s, [&](Block blk) { starts.push_back(blk); });
  }
  std::atomic<bool> stop = false;
  tbb::parallel_for_each(starts.begin(), starts.end(), [&](Block blk, tbb::feeder<Block>& feed) {
    if (blk.c == kVoteRow) {
      const int64_t y = vote->first_row() + int64_t(blk.k);
      vote->rows(y, y + 1);
      for (size_t s = 0; s < scans.size(); ++s)
        if (near_band(scans[s], y) && voting[s].fetch_sub(1, std::memory_order_acq_rel) == 1)
          add_refresh(s, [&](Block next) { feed.add(next); });
      return;
    }
    BandScan& b = scans[blk.scan];
    const size_t rows = b.rows();
    uint32_t k = blk.k, from = blk.c & ~kResumed;
    bool resumed = (blk.c & kResumed) != 0;
    if (blk.c == kRefreshRow) {
      if (st.cancel()) stop = true;
      const size_t y = b.first + blk.k;
      if (!stop) refresh_targets(st, refresh, st.target_row[y], st.target_row[y + 1]);
      if (stop) return;
      // The row refreshed may start, once the row before it has.
      k = uint32_t(b.pass % 2 == 1 ? b.last - 1 - y : y - b.first), from = 0, resumed = false;
      if (b.waits[k].fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    }
    auto ready = [&](size_t row) { return b.waits[row].fetch_sub(1, std::memory_order_acq_rel) == 1; };
    using Clock = std::chrono::steady_clock;
    auto spent = [](Clock::time_point t0) {
      return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count());
    };
    // Whether block c of row k may run: the block above it is done, or done within a short spin (the
    // row above is running). Otherwise row k is put aside, and the row above goes on with it as a task
    // when that block is done: a thread of the row above may have lost its processor, and spinning
    // on would only burn this one's. Either side finds the other's mark (both are sequentially
    // consistent), and the exchange on `parked` gives the row to exactly one of them. A mark names the
    // pass too: a thread of the row above may look for one after its last block, when the band may
    // already be in its next pass and the row below put aside there at the same block.
    uint32_t pass_mark = 0;
    auto mark_of = [&](uint32_t c) { return pass_mark | (c + 1); };
    auto above_done = [&](uint32_t c) {
      const auto t0 = Clock::now();
      for (unsigned spins = 1; b.done[k - 1].load(std::memory_order_acquire) <= c; ++spins) {
        if (spins % 32 == 0 && int64_t(spent(t0)) > st.row_wait_ns) {
          b.parked[k].store(mark_of(c));
          if (b.done[k - 1].load() <= c) return false;
          uint32_t mark = mark_of(c);
          return b.parked[k].compare_exchange_strong(mark, 0);
        }
        cpu_pause();
      }
      return true;
    };
    // Row k of the band's pass from block `from`. A row of several blocks lets the next row start at
    // once, and each of its blocks waits for the block above it as above_done says, where handing a
    // block to another thread as a task waits for a thread to take it, about as long as a block takes.
    // A row of one block runs the rows after it here.
    for (;;) {
      const size_t chunks = b.chunks;
      pass_mark = uint32_t(b.pass % 0x8000) << 16;  // blocks number at most a band's 16 rows
      if (chunks > 1) {
        if (!resumed && k + 1 < rows && ready(k + 1)) feed.add({blk.scan, k + 1, 0});
        for (uint32_t c = from; c < chunks; ++c) {
          if (k > 0 && !above_done(c)) return;
          if (st.cancel()) stop = true;
          if (stop) return;
          const auto t0 = Clock::now();
          search_block(st, b, seed, steps, k, c);
          b.work->fetch_add(spent(t0), std::memory_order_relaxed);
          b.done[k].store(c + 1);
          if (k + 1 < rows && b.parked[k + 1].load() == mark_of(c)) {
            uint32_t mark = mark_of(c);
            if (b.parked[k + 1].compare_exchange_strong(mark, 0)) feed.add({blk.scan, k + 1, kResumed | c});
          }
        }
        if (k + 1 < rows) return;
      } else {
        if (st.cancel()) stop = true;
        if (stop) return;
        const auto t0 = Clock::now();
        search_block(st, b, seed, steps, k, 0);
        b.work->fetch_add(spent(t0), std::memory_order_relaxed);
        if (k + 1 < rows) {
          if (!ready(k + 1)) return;
          ++k;
          continue;
        }
      }
      // The band's last row is done, and with it every block of the pass: the next pass starts here.
      st.band_work[b.band] = b.work->exchange(0, std::memory_order_relaxed);
      if (++b.pass == end_pass) return;
      b.cut(band_chunks(st.band_work[b.band], b.most_chunks()));
      b.arm();
      k = 0, from = 0, resumed = false;
    }
  });
  return !stop && !(vote && vote->stopped());
}




// The vote's sigma squared: the finite distance three quarters of the way up their sorted list, at least
// 1e-6, and 1 when none is finite. Only the value at that rank counts, so zeros, which a converged
// texture match reaches for about half of the targets, are counted rather than selected among.
// Distances are means of squares, never negative, so they rank as their bit patterns do.
struct SigmaScratch {
  std::vector<uint32_t> bits, bucket;
  size_t size = 0, zeros = 0;  // of `bits` in use; the zeros met

  float sigma2() {
    const size_t count = zeros + size;
    if (count == 0) return 1.0f;
    const size_t k = std::min(count - 1, 3 * count / 4);
    if (k < zeros) return 1e-6f;
    return std::max(detail::kth_smallest_nonnegative({bits.data(), size}, k - zeros, bucket), 1e-6f);
  }
};

// Adds distance d, as its bit pattern b, to `size` bits at `out` or to the zeros. With zeros half of the
// targets at random, a branch on the value would be mispredicted at every other distance: each one is
// written, and kept by the count's step, on integers.
inline void add_distance(uint32_t b, uint32_t* out, size_t& size, size_t& zeros) {
  const uint32_t magnitude = b & 0x7FFFFFFFu;
  out[size] = b;
  zeros += magnitude == 0;
  size += magnitude - 1 < 0x7F7FFFFFu;  // finite and not zero
}

template <typename Each>
float vote_sigma2(SigmaScratch& scratch, Each&& each) {
  scratch.size = 0, scratch.zeros = 0;
  each([&](float d) {
    if (scratch.size == scratch.bits.size()) scratch.bits.resize(2 * scratch.size + 64);
    add_distance(std::bit_cast<uint32_t>(d), scratch.bits.data(), scratch.size, scratch.zeros);
  });
  return scratch.sigma2();
}

// vote_sigma2 of the distances of the targets listed, which the search has just written from other
// threads: the rows ahead are fetched while this one is read.
float vote_sigma2(SigmaScratch& scratch, const std::vector<float>& dist, const std::vector<uint32_t>& targets) {
  const size_t n = targets.size();
  if (scratch.bits.size() < n) scratch.bits.resize(n);
  constexpr size_t kAhead = 64;
  const float* d = dist.data();
  const uint32_t* t = targets.data();
  uint32_t* out = scratch.bits.data();
  size_t size = 0, zeros = 0;
  for (size_t k = 0; k < n; ++k) {
    if (k + kAhead < n) __builtin_prefetch(d + t[k + kAhead]);
    add_distance(std::bit_cast<uint32_t>(d[t[k]]), out, size, zeros);
  }
  scratch.size = size, scratch.zeros = zeros;
  return scratch.sigma2();
}

struct Level {
  std::vector<float> pixels;
  std::vector<uint8_t> mask;
  size_t w = 0, h = 0;
  HoleBox box;  // of `mask`
  bool bounded = true;  // every known sample within the bounded search's range
};

// What a level's search needs of its hole alone: its target and source maps, the sources before each
// row, and on a bounded level the target and hole lists. A finer level's are made while the coarser
// levels run.
struct LevelMaps {
  std::vector<uint8_t> target, source;  // w x h zeros when given to map_level
  std::vector<size_t> source_row;
  std::vector<uint32_t> target_row, targets, holes;
  size_t tx0 = 0, tx1 = 0, ty0 = 0, ty1 = 0;  // the box of the targets
  bool cancelled = false;
};

// Targets lie within the hole's box grown by r, since a box that misses the hole counts nothing, so only
// that box is looked up, from a table of the hole's box alone (no hole pixel lies outside it); every
// other pixel far enough from the edges is a source.
template <typename Cancel>
void map_level(LevelMaps& m, size_t w, size_t h, std::span<const uint8_t> hole, const HoleBox& near, int32_t r,
               bool lists, const Cancel& cancel) {
  const size_t bw = near.x1 - near.x0, bh = near.y1 - near.y0;
  std::vector<uint8_t> box_mask(bw * bh);
  for (size_t y = 0; y < bh; ++y)
    std::copy_n(hole.data() + (near.y0 + y) * w + near.x0, bw, box_mask.data() + y * bw);
  const std::vector<uint32_t> table = mask_integral(bw, bh, box_mask);
  const auto ur = size_t(r);
  const size_t tx0 = m.tx0 = near.any ? near.x0 - std::min(near.x0, ur) : 0;
  const size_t tx1 = m.tx1 = near.any ? std::min(near.x1 + ur, w) : 0;
  const size_t ty0 = m.ty0 = near.any ? near.y0 - std::min(near.y0, ur) : 0;
  const size_t ty1 = m.ty1 = near.any ? std::min(near.y1 + ur, h) : 0;
  const size_t sx0 = ur, sx1 = w > ur ? w - ur : 0;  // the source columns of a row far from the edges
  // A row's maps depend only on the hole, so a large level maps its rows as tasks: each counts its
  // targets, hole pixels and sources, and the lists are filled in from the counts.
  std::vector<uint32_t> row_targets(h, 0), row_holes(h, 0);
  m.source_row.assign(h + 1, 0);
  auto map_rows = [&](size_t y0, size_t y1) {
    for (size_t y = y0; y < y1; ++y) {
      const bool inner = y >= ur && y + ur < h && sx0 < sx1;
      size_t row_sources = inner ? sx1 - sx0 : 0;
      if (inner) std::memset(m.source.data() + y * w + sx0, 1, sx1 - sx0);
      uint32_t targets = 0, holes = 0;
      if (y >= ty0 && y < ty1)
        for (size_t x = tx0; x < tx1; ++x) {
          const auto bx = int32_t(int64_t(x) - int64_t(near.x0)), by = int32_t(int64_t(y) - int64_t(near.y0));
          if (mask_box_count(table, bw, bh, bx - r, by - r, bx + r + 1, by + r + 1) == 0) continue;
          const size_t i = y * w + x;
          m.target[i] = 1;
          ++targets, holes += hole[i];
          if (m.source[i]) m.source[i] = 0, --row_sources;
        }
      m.source_row[y + 1] = row_sources;
      row_targets[y] = targets, row_holes[y] = holes;
    }
  };
  std::atomic<bool> stop_maps = false;
  auto map_band = [&](const tbb::blocked_range<size_t>& rows) {
    if (cancel()) stop_maps = true;
    if (!stop_maps) map_rows(rows.begin(), rows.end());
  };
  if (w * h < kParallelPixels) {
    for (size_t y = 0; y < h && !stop_maps; y += 32) map_band({y, std::min(y + 32, h)});
  } else {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, h, 32), map_band, tbb::simple_partitioner());
  }
  if (stop_maps) {
    m.cancelled = true;
    return;
  }
  for (size_t y = 0; y < h; ++y) m.source_row[y + 1] += m.source_row[y];
  if (lists) {
    std::vector<uint32_t> hole_row(h + 1, 0);
    m.target_row.assign(h + 1, 0);
    for (size_t y = 0; y < h; ++y) {
      m.target_row[y + 1] = m.target_row[y] + row_targets[y];
      hole_row[y + 1] = hole_row[y] + row_holes[y];
    }
    m.targets.resize(m.target_row[h]);
    m.holes.resize(hole_row[h]);
    auto list_rows = [&](size_t y0, size_t y1) {
      for (size_t y = y0; y < y1; ++y) {
        uint32_t* t = m.targets.data() + m.target_row[y];
        uint32_t* o = m.holes.data() + hole_row[y];
        for (size_t x = tx0; x < tx1; ++x) {
          const size_t i = y * w + x;
          if (!m.target[i]) continue;
          *t++ = uint32_t(i);
          if (hole[i]) *o++ = uint32_t(i);
        }
      }
    };
    if (w * h < kParallelPixels)
      list_rows(ty0, ty1);
    else
      tbb::parallel_for(tbb::blocked_range<size_t>(ty0, ty1, 8),
                        [&](const tbb::blocked_range<size_t>& rows) { list_rows(rows.begin(), rows.end()); });
  }
}

}  // namespace

std::vector<uint32_t> mask_integral(size_t width, size_t height, std::span<const uint8_t> mask) {
  std::vector<uint32_t> t((width + 1) * (height + 1), 0);
  for (size_t y = 0; y < height; ++y) {
    uint32_t row = 0;
    for (size_t x = 0; x < width; ++x) {
      row += mask[y * width + x];
      t[(y + 1) * (width + 1) + x + 1] = t[y * (width + 1) + x + 1] + row;
    }
  }
  return t;
}

uint32_t mask_box_count(std::span<const uint32_t> table, size_t width, size_t height, int32_t x0, int32_t y0,
                        int32_t x1, int32_t y1) {
  auto cx = [&](int32_t v) { return size_t(std::clamp<int64_t>(v, 0, int64_t(width))); };
  auto cy = [&](int32_t v) { return size_t(std::clamp<int64_t>(v, 0, int64_t(height))); };
  const size_t a = cx(x0), b = cx(x1), c = cy(y0), d = cy(y1);
  if (a >= b || c >= d) return 0;
  const size_t s = width + 1;
  return table[c * s + a] + table[d * s + b] - table[c * s + b] - table[d * s + a];
}

float patch_distance(std::span<const float> image, size_t width, size_t height, size_t channels, int32_t r,
                     int32_t x, int32_t y, int32_t sx, int32_t sy, float cap) {
  const float side = float(2 * r + 1);
  const float budget = side * side * float(channels) * cap;
  float sum = 0;
  size_t count = 0;
  for (int32_t oy = -r; oy <= r; ++oy) {
    const int64_t ty = int64_t(y) + oy;
    if (ty >= 0 && ty < int64_t(height)) {
      const int64_t ssy = int64_t(sy) + oy;
      for (int32_t ox = -r; ox <= r; ++ox) {
        const int64_t tx = int64_t(x) + ox;
        if (tx < 0 || tx >= int64_t(width)) continue;
        const float* a = image.data() + (size_t(ty) * width + size_t(tx)) * channels;
        const float* b = image.data() + (size_t(ssy) * width + size_t(int64_t(sx) + ox)) * channels;
        for (size_t c = 0; c < channels; ++c) {
          const float dv = a[c] - b[c];
          sum += dv * dv;
        }
        count += channels;
      }
    }
    if (sum > budget) return kInf;
  }
  return count == 0 ? kInf : sum / float(count);
}

InpaintOutcome inpaint_multiscale(size_t width, size_t height, size_t channels, std::span<const float> pixels,
                                  std::span<const uint8_t> mask, const InpaintParams& params,
                                  const InpaintHooks& hooks) {
  return inpaint_multiscale(width, height, channels, pixels, mask, params, hooks, PatchSearch::Bounded,
                            raster::best_vector_level());
}

InpaintOutcome inpaint_multiscale(size_t width, size_t height, size_t channels, std::span<const float> pixels,
                                  std::span<const uint8_t> mask, const InpaintParams& params,
                                  const InpaintHooks& hooks, PatchSearch search, raster::VectorLevel level,
                                  int64_t row_wait_ns) {
  QV_ASSERT(pixels.size() == width * height * channels && mask.size() == width * height,
            "inpaint_multiscale: pixel or mask length does not match the size");
  auto cancel = [&] { return hooks.cancelled && hooks.cancelled(); };
  // Waits for a group's tasks when it goes, so that no return leaves one running.
  struct Waiter {
    tbb::task_group& group;
    ~Waiter() {
      try {
        group.wait();
      } catch (...) {  // a failure already met is reported where the work waits for the group
      }
    }
  };
  // A level's search buffers, made ahead of its turn.
  struct LevelBuffers {
    std::vector<float> image, dist;  // the image at the finest level only
    std::vector<Match> nnf;
    std::vector<uint8_t> target, source;
    void make(size_t count) {
      target.assign(count, 0), source.assign(count, 0);
      nnf.assign(count, Match{}), dist.assign(count, kInf);
    }
  };
  const int32_t r = int32_t(std::max<size_t>(params.patch_radius, 1));
  const size_t D = size_t(2 * r + 1);
  // The first coarser level's buffers, a quarter of the image's, cost a page fault per 4 KiB of fresh
  // memory: they are made while the mask is scanned, whenever the image is large enough to have that
  // level, and dropped when the hole turns out too small for it.
  const size_t first_w = width - width / 2, first_h = height - height / 2;
  const bool pooled = tbb::this_task_arena::max_concurrency() > 1 &&
                      tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism) > 1;
  const bool early_first = pooled && width / 2 >= 3 * D && height / 2 >= 3 * D;
  std::vector<float> first_pixels;
  std::vector<uint8_t> first_mask;
  LevelBuffers coarsest_made;  // made while the coarsest level's means are taken
  tbb::task_group early;
  const Waiter early_waiter{early};
  if (early_first)
    early.run([&first_pixels, &first_mask, count = first_w * first_h, channels] {
      first_pixels.assign(count * channels, 0.0f);
      first_mask.assign(count, 0);
    });
  std::vector<Level> levels(1);
  // Level 0's samples are the caller's own, read in place rather than copied.
  const HoleBox box = scan_mask(width, height, mask, levels[0].box, levels[0].mask);
  if (width == 0 || height == 0 || !box.any)
    return {InpaintStatus::Filled, std::vector<float>(pixels.begin(), pixels.end())};
  levels[0].w = width, levels[0].h = height;
  std::vector<size_t> extents{std::max(box.x1 - box.x0, box.y1 - box.y0)};
  for (;;) {
    if (cancel()) return {InpaintStatus::Cancelled, {}};
    if (extents.back() <= 2 * D) break;
    const Level& last = levels.back();
    const std::span<const float> last_pixels =
        levels.size() == 1 ? pixels : std::span<const float>(last.pixels);
    if (last.w / 2 < 3 * D || last.h / 2 < 3 * D) break;
    Level next;
    // A coarse pixel is a hole when any of the fine ones it averages is.
    next.box = {last.box.x0 / 2, last.box.y0 / 2, (last.box.x1 - 1) / 2 + 1, (last.box.y1 - 1) / 2 + 1, true};
    next.w = last.w - last.w / 2;
    next.h = last.h - last.h / 2;
    if (levels.size() == 1 && early_first) {
      early.wait();
      next.pixels = std::move(first_pixels), next.mask = std::move(first_mask);
    } else {
      next.pixels.assign(next.w * next.h * channels, 0.0f);
      next.mask.assign(next.w * next.h, 0);
    }
    // The level that ends the pyramid (by the tests above, one level on) has its search's buffers made
    // while its means are taken.
    const bool ends = (extents.back() + 1) / 2 <= 2 * D || next.w / 2 < 3 * D || next.h / 2 < 3 * D;
    if (ends && pooled) early.run([&coarsest_made, count = next.w * next.h] { coarsest_made.make(count); });
    // Rows of the coarser level depend only on two rows of the finer one.
    std::atomic<bool> unbounded = false;
    auto pyr_body = [&](const tbb::blocked_range<size_t>& rows) {
      bool bad = false;  // NaN fails every comparison, so it is out of range too
      for (size_t Y = rows.begin(); Y != rows.end(); ++Y) {
        const size_t y0 = 2 * Y, ny = std::min<size_t>(2, last.h - y0);
        for (size_t X = 0; X < next.w; ++X) {
          const size_t x0 = 2 * X, nx = std::min<size_t>(2, last.w - x0);
#if defined(__x86_64__)
          // Four known children of four samples, the common case: the same adds and division, four
          // samples at a time.
          if (channels == 4 && nx == 2 && ny == 2) {
            const size_t i = y0 * last.w + x0;
            uint16_t top, bottom;
            std::memcpy(&top, last.mask.data() + i, 2);
            std::memcpy(&bottom, last.mask.data() + i + last.w, 2);
            if ((top | bottom) == 0) {
              const float* a = last_pixels.data() + i * 4;
              const float* c = a + last.w * 4;
              __m128 sum = _mm_add_ps(_mm_setzero_ps(), _mm_loadu_ps(a));
              sum = _mm_add_ps(sum, _mm_loadu_ps(a + 4));
              sum = _mm_add_ps(sum, _mm_loadu_ps(c));
              sum = _mm_add_ps(sum, _mm_loadu_ps(c + 4));
              const __m128 mean = _mm_div_ps(sum, _mm_set1_ps(4.0f));
              _mm_storeu_ps(next.pixels.data() + (Y * next.w + X) * 4, mean);
              const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), mean);
              bad |= _mm_movemask_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(kBoundedMagnitude))) != 0xF;
              continue;
            }
          }
#endif
          // The known children, row by row.
          const float* kid[4];
          size_t cnt = 0;
          for (size_t dy = 0; dy < ny; ++dy)
            for (size_t dx = 0; dx < nx; ++dx) {
              const size_t i = (y0 + dy) * last.w + x0 + dx;
              if (last.mask[i])
                next.mask[Y * next.w + X] = 1;
              else
                kid[cnt++] = last_pixels.data() + i * channels;
            }
          if (cnt == 0) continue;
          float* out = next.pixels.data() + (Y * next.w + X) * channels;
          for (size_t c = 0; c < channels; ++c) {
            float sum = 0;
            for (size_t k = 0; k < cnt; ++k) sum += kid[k][c];
            out[c] = sum / float(cnt);
            bad |= !(std::fabs(out[c]) < kBoundedMagnitude);
          }
        }
      }
      if (bad) unbounded = true;
    };
    tbb::parallel_for(tbb::blocked_range<size_t>(0, next.h, 4), pyr_body);
    next.bounded = !unbounded;
    levels.push_back(std::move(next));
    extents.push_back((extents.back() + 1) / 2);
  }
  double total = 0;
  for (const Level& l : levels) total += double(l.w * l.h);
  total = std::max(total, 1.0);
  double done = 0;

  const size_t n = levels.size();
  std::vector<float> prev_image;
  std::vector<Match> prev_nnf;
  size_t pw = 0, ph = 0;
  bool prev_field = false;
  const std::function<bool()> cancelled = hooks.cancelled;
  const SearchBlock search_block = pick_search_block(level);
  const VoteSums vote_sums = pick_vote_sums(level);
  const OrderedSums ordered_sums = pick_ordered_sums(level);
  // The lane sums' error bound stays far below a unit in the last place of a distance's interval.
  const bool may_bound = search == PatchSearch::Bounded && 4.0 * double(D * D * channels) * 0x1p-24 < 0.01;
  std::vector<float> weight;
  SigmaScratch finite;
  // The finer levels' buffers are the largest, and fresh memory costs a page fault per 4 KiB (the
  // finest level's copy of the samples took longer than the coarsest level's search): they are made
  // while the coarsest level runs. The waiter is declared after them, so no return leaves a task
  // running.
  std::vector<LevelBuffers> made(n);
  std::vector<LevelMaps> ahead(n);
  tbb::task_group making;
  const Waiter waiter{making};
  if (n == 1) made[0].image.assign(pixels.begin(), pixels.end());
  // Level 0's samples are checked while the coarser levels run; the pyramid checked the coarser levels'
  // means as it made them.
  if (n > 1)
    making.run([&made, &levels, pixels] {
      made[0].image.assign(pixels.begin(), pixels.end());
      levels[0].bounded = bounded_samples(pixels);
    });
  for (size_t L = 0; L + 1 < n; ++L)
    making.run([&, L] {
      const Level& lv = levels[L];
      made[L].make(lv.w * lv.h);
      LevelMaps& maps = ahead[L];
      maps.target = std::move(made[L].target), maps.source = std::move(made[L].source);
      map_level(maps, lv.w, lv.h, lv.mask, lv.box, r, may_bound, cancel);
    });
  for (size_t L = n; L-- > 0;) {
    if (cancel()) return {InpaintStatus::Cancelled, {}};
    Level& lv = levels[L];  // taken apart: nothing reads a level after its turn
    const size_t w = lv.w, h = lv.h;
    PatchMatchState st;
    st.width = w, st.height = h, st.channels = channels, st.r = r, st.cancelled = &cancelled;
    st.row_wait_ns = row_wait_ns;
    LevelBuffers& buffers = L + 1 < n || n == 1 ? made[L] : coarsest_made;
    if (L + 1 < n) making.wait();
    if (L == n - 1 && n > 1) early.wait();
    const bool buffers_made = buffers.target.size() == w * h;
    if (L == 0)
      st.image = std::move(buffers.image);
    else
      st.image = std::move(lv.pixels);
    st.hole = std::move(lv.mask);
    const HoleBox near = lv.box;
    st.box = near;
    // The hole pixels' first values, the membrane seed at the coarsest level and the level before's at a
    // finer one, are set in a task while the maps and the initial matches, which read only the hole, are
    // made. A finer level's are checked for the bounded search's range as they are copied.
    std::atomic<bool> copied_in_range = true;
    tbb::task_group filling;  // declared after what its tasks write, so that no return leaves one running
    const Waiter fill_waiter{filling};
    if (L == n - 1) {
      filling.run(
          [&] { poisson_blend_in_place(uint32_t(w), uint32_t(h), uint32_t(channels), st.image, st.hole); });
    } else {
      // Each row's copy waits on memory more than it computes, so a large hole's rows are shared.
      auto copy_rows = [&](const tbb::blocked_range<size_t>& rows) {
        bool in_range = true;
        for (size_t y = rows.begin(); y != rows.end(); ++y)
          for (size_t x = near.x0; x < near.x1; ++x) {
            if (!st.hole[y * w + x]) continue;
            const size_t px = std::min(x / 2, pw - 1), py = std::min(y / 2, ph - 1);
            const float* from = prev_image.data() + (py * pw + px) * channels;
            float* to = st.image.data() + (y * w + x) * channels;
            if (channels == 4) {
              std::memcpy(to, from, 4 * sizeof(float));  // a fixed size copies without a call
            } else {
              std::copy_n(from, channels, to);
            }
            for (size_t c = 0; c < channels; ++c) in_range &= std::fabs(to[c]) < kBoundedMagnitude;
          }
        if (!in_range) copied_in_range.store(false, std::memory_order_relaxed);
      };
      filling.run([&near, copy_rows] {  // the lambda by value: this block ends before the task
        const tbb::blocked_range<size_t> rows(near.y0, near.y1, 8);
        if ((near.x1 - near.x0) * (near.y1 - near.y0) < kParallelPixels / 8) {
          copy_rows(rows);
        } else {
          tbb::parallel_for(rows, copy_rows);
        }
      });
    }
    LevelMaps& maps = ahead[L];
    if (L == n - 1) {
      if (buffers_made) {
        maps.target = std::move(buffers.target), maps.source = std::move(buffers.source);
      } else {
        maps.target.assign(w * h, 0), maps.source.assign(w * h, 0);
      }
      map_level(maps, w, h, st.hole, near, r, may_bound, cancel);
    }
    if (maps.cancelled) return {InpaintStatus::Cancelled, {}};
    st.target = std::move(maps.target), st.source = std::move(maps.source);
    st.source_row = std::move(maps.source_row), st.target_row = std::move(maps.target_row);
    st.targets = std::move(maps.targets), st.holes = std::move(maps.holes);
    const size_t tx0 = maps.tx0, tx1 = maps.tx1, ty0 = maps.ty0, ty1 = maps.ty1;
    const size_t sources = st.source_row[h];
    if (sources > 0) {
      uint64_t u = (uint64_t(L) << 20) ^ uint64_t(params.seed) ^ kGolden;
      if (L + 1 < n || buffers_made) {
        st.nnf = std::move(buffers.nnf), st.dist = std::move(buffers.dist);
      } else {
        st.nnf.assign(w * h, Match{});
        st.dist.assign(w * h, kInf);
      }
      // A target takes the upsampled match of the level before when that is a source here, else a random
      // source. The upsampled ones are set row by row in tasks on a large level; the random ones draw from
      // one stream in raster order, so they are set after, in order, on this thread.
      auto upsampled = [&](size_t x, size_t y) -> bool {
        if (!prev_field || x / 2 >= pw || y / 2 >= ph) return false;
        const Match p = prev_nnf[(y / 2) * pw + x / 2];
        const int64_t cx = 2 * int64_t(p.x), cy = 2 * int64_t(p.y);
        if (cx < 0 || cy < 0 || cx > INT32_MAX || cy > INT32_MAX) return false;
        const int64_t qx = cx + int64_t(x & 1), qy = cy + int64_t(y & 1);
        if (!st.is_source(qx, qy)) return false;
        st.nnf[y * w + x] = {int32_t(qx), int32_t(qy)};
        return true;
      };
      std::vector<uint8_t> row_unset(h, 0);
      std::atomic<bool> stop_field = false;
      auto upsample_rows = [&](const tbb::blocked_range<size_t>& rows) {
        if (cancel()) stop_field = true;
        if (stop_field) return;
        for (size_t y = rows.begin(); y != rows.end(); ++y)
          for (size_t x = tx0; x < tx1; ++x)
            if (st.target[y * w + x] && !upsampled(x, y)) row_unset[y] = 1;
      };
      if (w * h < kParallelPixels || !prev_field) {
        for (size_t y = ty0; y < ty1 && !stop_field; y += 32) upsample_rows({y, std::min(y + 32, ty1)});
      } else {
        tbb::parallel_for(tbb::blocked_range<size_t>(ty0, ty1, 32), upsample_rows, tbb::simple_partitioner());
      }
      if (stop_field) return {InpaintStatus::Cancelled, {}};
      // The k-th source in raster order, from a list made when the first target needs one (the coarsest
      // level and a level after a skipped one).
      std::vector<uint32_t> source_list;
      for (size_t y = ty0; y < ty1; ++y) {
        if (!row_unset[y]) continue;
        for (size_t x = tx0; x < tx1; ++x) {
          if (!st.target[y * w + x] || upsampled(x, y)) continue;
          if (source_list.empty()) {
            source_list.reserve(sources);
            for (size_t k = 0; k < w * h; ++k)
              if (st.source[k]) source_list.push_back(uint32_t(k));
          }
          const uint32_t at = source_list[draw(u) % sources];
          st.nnf[y * w + x] = {int32_t(at % w), int32_t(at / w)};
        }
      }
    }
    filling.wait();
    // A single level's samples are the caller's, checked here. Otherwise the pyramid checked the level's
    // known samples as it made them, and only the hole pixels are new: from the membrane fill at the
    // coarsest level (which leaves known pixels as they are), from the level before at a finer one.
    if (n == 1) {
      st.bounded = may_bound && bounded_samples(st.image);
    } else if (L != n - 1) {
      st.bounded = may_bound && lv.bounded && copied_in_range;
    } else {
      st.bounded = may_bound && lv.bounded;
      for (size_t k = 0; k < st.holes.size() && st.bounded; ++k)
        for (size_t c = 0; c < channels; ++c)
          st.bounded &= std::fabs(st.image[size_t(st.holes[k]) * channels + c]) < kBoundedMagnitude;
    }
    if (sources == 0) {
      if (L == 0) return {InpaintStatus::NoSource, {}};
      prev_image = std::move(st.image);
      prev_field = false;
      pw = w, ph = h;
      continue;
    }
    const bool coarsest = L == n - 1;
    const bool light = !coarsest && extents[L] > params.large_extent;
    size_t iterations = params.coarse_iterations, passes = params.passes;
    if (light) {
      iterations = 1, passes = 1;
    } else if (!coarsest) {
      const size_t shift = n - 1 - L;
      iterations =
          std::max(shift >= 64 ? size_t{0} : params.coarse_iterations >> shift, params.min_iterations);
    }
    const auto wide = int32_t(std::min<size_t>(std::max(w, h), INT32_MAX));
    const int32_t base_radius = std::min<int32_t>(wide, int32_t(4 * D));
    const uint64_t level_seed = uint64_t(L) * 1000 + uint64_t(params.seed);
    auto radius_of = [&](size_t t) { return light ? 2 : (coarsest || t == 0) ? wide : base_radius; };
    for (size_t t = 0; t < iterations; ++t) {
      if (!st.bounded) {
        for (size_t i = 0; i < w * h; ++i) {
          if (i % (32 * w) == 0 && cancel()) return {InpaintStatus::Cancelled, {}};
          if (!st.target[i]) continue;
          st.dist[i] = st.distance(int32_t(i % w), int32_t(i / w), st.nnf[i].x, st.nnf[i].y, kInf);
        }
      }
      const int32_t radius = radius_of(t);
      // An iteration after the first had its refresh and search run with the last vote.
      if (st.bounded && t == 0) {
        if (cancel()) return {InpaintStatus::Cancelled, {}};
        if (!search_passes_bounded(st, search_block, ordered_sums, uint64_t(t * passes), passes,
                                   level_seed + t, radius))
          return {InpaintStatus::Cancelled, {}};
      }
      for (size_t l = 0; l < passes && !st.bounded; ++l) {
        if (cancel()) return {InpaintStatus::Cancelled, {}};
        const uint64_t pass = uint64_t(t * passes + l);
        search_pass(st, pass, level_seed + t, pass % 2 == 1, radius);
      }
      if (cancel()) return {InpaintStatus::Cancelled, {}};
      float sigma2 = 1.0f;
      if (st.bounded) {
        sigma2 = vote_sigma2(finite, st.dist, st.targets);
      } else {
        sigma2 = vote_sigma2(finite, [&](auto&& add) {
          for (size_t i = 0; i < w * h; ++i)
            if (st.target[i] == 1) add(st.dist[i]);
        });
      }
      if (st.bounded && t + 1 < iterations) {
        // The next iteration's refresh and search of a band wait only for the votes of the rows near it.
        VoteJob vote(st, sigma2, weight, vote_sums);
        if (!search_passes_bounded(st, search_block, ordered_sums, uint64_t((t + 1) * passes), passes,
                                   level_seed + t + 1, radius_of(t + 1), &vote))
          return {InpaintStatus::Cancelled, {}};
      } else if (st.bounded) {
        if (!vote_step_bounded(st, sigma2, weight, vote_sums)) return {InpaintStatus::Cancelled, {}};
      } else {
        vote_step(st, sigma2);
      }
      if (cancel()) return {InpaintStatus::Cancelled, {}};
    }
    done += double(w * h);
    if (hooks.progress && std::isfinite(done / total)) hooks.progress(float(std::min(done / total, 1.0)));
    prev_image = std::move(st.image);
    prev_nnf = std::move(st.nnf);
    prev_field = true;
    pw = w, ph = h;
  }
  return {InpaintStatus::Filled, std::move(prev_image)};
}

std::optional<std::vector<float>> content_aware_inpaint(size_t width, size_t height, size_t channels,
                                                        std::span<const float> pixels,
                                                        std::span<const uint8_t> mask,
                                                        const InpaintParams& params,
                                                        const InpaintHooks& hooks) {
  InpaintOutcome out = inpaint_multiscale(width, height, channels, pixels, mask, params, hooks);
  if (out.status != InpaintStatus::Filled) return std::nullopt;
  return std::move(out.pixels);
}

std::vector<float> inpaint_region(size_t width, size_t height, size_t channels, std::span<const float> pixels,
                                  std::span<const uint8_t> mask, size_t tile_size, size_t seed) {
  std::vector<float> out(pixels.begin(), pixels.end());
  const HoleBox box = width && height ? hole_box(width, height, mask) : HoleBox{};
  if (!box.any) return out;
  const int64_t s = tile_size < 5 ? 4 : int64_t(std::min<size_t>(tile_size, 1 << 20));
  const int64_t m = std::max<int64_t>(s / 3, 1);
  const std::vector<uint32_t> table = mask_integral(width, height, mask);
  auto count = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    auto c32 = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return mask_box_count(table, width, height, c32(x0), c32(y0), c32(x1), c32(y1));
  };
  std::vector<std::pair<uint32_t, uint32_t>> candidates;
  for (int64_t y = m; y < int64_t(height) - (s + m); ++y)
    for (int64_t x = m; x < int64_t(width) - (s + m); ++x)
      if (count(x - m, y - m, x + s + m, y + s + m) == 0) candidates.emplace_back(uint32_t(x), uint32_t(y));
  if (candidates.empty())
    return poisson_blend(uint32_t(width), uint32_t(height), uint32_t(channels), pixels, mask);
  uint64_t state = uint64_t(seed) ^ kGolden;
  std::vector<uint8_t> known(mask.size());
  for (size_t i = 0; i < mask.size(); ++i) known[i] = mask[i] ^ 1;
  for (int64_t ty = int64_t(box.y0); ty < int64_t(box.y1); ty += s)
    for (int64_t tx = int64_t(box.x0); tx < int64_t(box.x1); tx += s) {
      if (count(tx, ty, tx + s, ty + s) == 0) continue;
      std::pair<uint32_t, uint32_t> best = candidates.front();
      float best_d = kInf;
      for (int k = 0; k < 48; ++k) {
        const auto c = candidates[draw(state) % candidates.size()];
        double sum = 0;
        size_t cnt = 0;
        for (int64_t wy = std::max<int64_t>(ty - m, 0); wy < std::min<int64_t>(ty + s + m, int64_t(height));
             ++wy)
          for (int64_t wx = std::max<int64_t>(tx - m, 0); wx < std::min<int64_t>(tx + s + m, int64_t(width));
               ++wx) {
            if (known[size_t(wy) * width + size_t(wx)] != 1) continue;
            const float* a = out.data() + (size_t(wy) * width + size_t(wx)) * channels;
            const float* b =
                pixels.data() +
                (size_t(int64_t(c.second) + wy - ty) * width + size_t(int64_t(c.first) + wx - tx)) * channels;
            for (size_t ch = 0; ch < channels; ++ch) sum += double(a[ch] - b[ch]) * double(a[ch] - b[ch]);
            ++cnt;
          }
        const float d = cnt ? float(sum / double(cnt)) : 0.0f;
        if (d < best_d) best = c, best_d = d;
      }
      for (int64_t wy = std::max<int64_t>(ty - m, 0); wy < std::min<int64_t>(ty + s + m, int64_t(height));
           ++wy)
        for (int64_t wx = std::max<int64_t>(tx - m, 0); wx < std::min<int64_t>(tx + s + m, int64_t(width));
             ++wx) {
          const size_t i = size_t(wy) * width + size_t(wx);
          if (!mask[i]) continue;
          const float a = known[i] ? 0.5f : 1.0f;
          const float* src = pixels.data() + (size_t(int64_t(best.second) + wy - ty) * width +
                                              size_t(int64_t(best.first) + wx - tx)) *
                                                 channels;
          float* o = out.data() + i * channels;
          for (size_t ch = 0; ch < channels; ++ch) o[ch] += (src[ch] - o[ch]) * a;
          known[i] = 1;
        }
    }
  return out;
}

std::optional<std::pair<int32_t, int32_t>> find_proximity_offset(size_t width, size_t height, size_t channels,
                                                                 std::span<const float> pixels,
                                                                 std::span<const uint8_t> mask,
                                                                 size_t ring_radius, int32_t search_radius) {
  const HoleBox box = width && height ? hole_box(width, height, mask) : HoleBox{};
  if (!box.any) return std::nullopt;
  const int64_t r = int64_t(std::clamp<size_t>(ring_radius, 1, 1 << 20));
  const std::vector<uint32_t> table = mask_integral(width, height, mask);
  auto count = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    auto c32 = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return mask_box_count(table, width, height, c32(x0), c32(y0), c32(x1), c32(y1));
  };
  const int64_t x0 = int64_t(box.x0), y0 = int64_t(box.y0), x1 = int64_t(box.x1), y1 = int64_t(box.y1);
  std::vector<std::pair<int64_t, int64_t>> ring;
  for (int64_t y = std::max<int64_t>(y0 - r, 0); y < std::min<int64_t>(int64_t(height), y1 + r); ++y)
    for (int64_t x = std::max<int64_t>(x0 - r, 0); x < std::min<int64_t>(int64_t(width), x1 + r); ++x)
      if (mask[size_t(y) * width + size_t(x)] == 0 && count(x - r, y - r, x + r + 1, y + r + 1) != 0)
        ring.emplace_back(x, y);
  const size_t stride = std::max<size_t>(ring.size() / 2000, 1);
  std::vector<std::pair<int64_t, int64_t>> kept;
  for (size_t i = 0; i < ring.size(); i += stride) kept.push_back(ring[i]);
  const double p = double(std::max<size_t>(kept.size(), 1));
  const int64_t M = search_radius;
  if (M < -M) return std::nullopt;
  const int64_t e = std::max<int64_t>(M / 24, 1);
  const double q = double(std::max<int64_t>(M, 1));
  std::optional<std::pair<int32_t, int32_t>> best;
  double best_score = 0;
  auto consider = [&](int64_t dx, int64_t dy) {
    if (x0 - r + dx < 0 || y0 - r + dy < 0 || x1 + r + dx > int64_t(width) || y1 + r + dy > int64_t(height))
      return;
    if ((dx == 0 && dy == 0) || count(x0 - r + dx, y0 - r + dy, x1 + r + dx, y1 + r + dy) != 0) return;
    double sum = 0;
    for (const auto& [x, y] : kept) {
      const float* a = pixels.data() + (size_t(y) * width + size_t(x)) * channels;
      const float* b = pixels.data() + (size_t(y + dy) * width + size_t(x + dx)) * channels;
      for (size_t c = 0; c < channels; ++c) sum += double(a[c] - b[c]) * double(a[c] - b[c]);
    }
    const double score = (1.0 + 0.001 * std::sqrt(double(dx * dx + dy * dy)) / q) * (sum / p);
    if (!best || score < best_score) best = std::pair{int32_t(dx), int32_t(dy)}, best_score = score;
  };
  for (int64_t dy = -M; dy <= M; dy += e)
    for (int64_t dx = -M; dx <= M; dx += e) consider(dx, dy);
  if (M >= 48 && best) {
    const auto [bx, by] = *best;
    for (int64_t dy = by - e; dy <= by + e; ++dy)
      for (int64_t dx = bx - e; dx <= bx + e; ++dx) consider(dx, dy);
  }
  return best;
}

}  // namespace qv::algo
