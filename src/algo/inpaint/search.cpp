// The inpainter's patch search: patch distances, the plain search, and the bounded search (its lane sums,
// the judging of candidates, a band's blocks) with the distance refresh.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "algo/inpaint/search_p.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qv::algo::inpaint {

namespace {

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

// The bounded search. A candidate's distance is the in-order f32 sum S of its squared sample
// differences, judged against the best so far: it wins when S <= the budget of the best distance and
// S / count rounds below it (the row-by-row early exit of patch_distance only ever answers +inf for a
// sum over the budget, since partial sums of non-negative terms never fall). Every term is computed
// exactly as patch_distance does; only their sum is taken in vector lanes, whose result lies within
// 2 n u of the in-order sum (n terms, u the f32 unit roundoff, no overflow). Where that interval cannot
// decide a comparison, both sides are summed in order, so every decision, tie and stored distance is
// the plain search's. The in-order sum of an accepted candidate is only needed for the pixel's stored
// distance, and is taken once when the pixel is done.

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

// The lane sums of the bounded search, one set for each vector level. `row` is one patch row's sum;
// `rows` goes on from `start` over further rows and answers +inf as soon as a partial sum exceeds
// `reject` (a partial sum passing a level that already rejects the candidate). The rows of a sum may be
// added in any grouping, as the bound on its error holds for every one.
struct ScalarLanes {
  static constexpr OrderedSums ordered = ordered_sums_scalar;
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
  static constexpr OrderedSums ordered = ordered_sums_avx2;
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
  // Four chains of adds (any grouping keeps a lane sum inside its bound): a row of a 13-sample patch of
  // four channels (52 samples) is seven vectors, which two chains added in 16 cycles a row, each fused
  // add waiting on the one before; four take half that.
  struct Sums {
    __m256 s[4];
  };
  [[gnu::target("avx2,fma")]] static Sums zero_sums(float start) {
    const __m256 z = _mm256_setzero_ps();
    return {{_mm256_setr_ps(start, 0, 0, 0, 0, 0, 0, 0), z, z, z}};
  }
  [[gnu::target("avx2,fma")]] static void add8(__m256& acc, const float* a, const float* b) {
    const __m256 d = _mm256_sub_ps(_mm256_loadu_ps(a), _mm256_loadu_ps(b));
    acc = _mm256_fmadd_ps(d, d, acc);
  }
  // Step k of a row goes to the chains 2 (k % 2) and 2 (k % 2) + 1.
  [[gnu::target("avx2,fma")]] static void step(Sums& acc, size_t k, const float* a, const float* b) {
    add8(acc.s[2 * (k % 2)], a, b);
    add8(acc.s[2 * (k % 2) + 1], a + 8, b + 8);
  }
  template <size_t Steps>
  [[gnu::target("avx2,fma")]] static void add_row(Sums& acc, const float* a, const float* b, size_t len,
                                                  __m256i tail) {
    size_t j = 0, k = 0;
    if constexpr (Steps == kLoopSteps) {
      for (; j + 16 <= len; j += 16, ++k) step(acc, k, a + j, b + j);
    } else {
#pragma GCC unroll 4
      for (; k < Steps; ++k, j += 16) step(acc, k, a + j, b + j);
    }
    // The last vectors go to the chains the steps used least.
    if (len & 8) {
      add8(acc.s[2 * (k % 2)], a + j, b + j);
      j += 8;
    }
    if (len & 7) {
      const __m256 d = _mm256_sub_ps(_mm256_maskload_ps(a + j, tail), _mm256_maskload_ps(b + j, tail));
      acc.s[2 * (k % 2) + 1] = _mm256_fmadd_ps(d, d, acc.s[2 * (k % 2) + 1]);
    }
  }
  [[gnu::target("avx2,fma")]] static float total(const Sums& acc) {
    return total(_mm256_add_ps(_mm256_add_ps(acc.s[0], acc.s[1]), _mm256_add_ps(acc.s[2], acc.s[3])));
  }
  static size_t steps_of(size_t len) { return std::min(len / 16, kLoopSteps); }
  template <size_t Steps>
  [[gnu::target("avx2,fma")]] static float row_of(const float* a, const float* b, size_t len) {
    Sums acc = zero_sums(0.0f);
    add_row<Steps>(acc, a, b, len, tail_mask(len));
    return total(acc);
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
    Sums acc = zero_sums(start);
    for (size_t k = 0; k < rows; ++k, a += stride, b += stride) {
      add_row<Steps>(acc, a, b, len, tail);
      if (total(acc) > reject) return kInf;
    }
    return total(acc);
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

// The in-order sums of the targets of a block whose best was taken on its lane sum's interval, for
// their stored distances. One sum is a chain of a patch's adds, each waiting on the one before; the
// sums of one shape run as the lanes of one chain. Nothing in a pass reads another target's distance,
// so they are stored when the batch fills or changes shape, and when the block ends.
template <typename Lanes>
struct ExactDistances {
  PatchMatchState& st;
  const float* a[kOrderedBatch];
  const float* b[kOrderedBatch];
  size_t at[kOrderedBatch];
  size_t n = 0;
  Clip shape;

  explicit ExactDistances(PatchMatchState& s) : st(s) {}
  void add(const Clip& c, const float* target, const float* source, size_t i) {
    if (n > 0 && (c.rows != shape.rows || c.len != shape.len)) flush();
    shape = c, a[n] = target, b[n] = source, at[n] = i;
    if (++n == kOrderedBatch) flush();
  }
  void flush() {
    if (n == 0) return;
    float sums[kOrderedBatch];
    Lanes::ordered(a, b, n, shape.len, shape.rows, st.width * st.channels, sums);
    for (size_t k = 0; k < n; ++k) st.dist[at[k]] = sums[k] / float(shape.count);
    n = 0;
  }
};

// One target's propagation and random search in the band of rows first .. last - 1, with its step
// offsets drawn; a best taken on its interval leaves its distance to `exact`.
template <typename Lanes>
void search_target(PatchMatchState& st, size_t i, size_t first, size_t last, bool reverse,
                   const SearchSteps& search, const StepOffsets& off, ExactDistances<Lanes>& exact) {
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
  st.nnf[i] = jd.best;
  if (jd.exact) {
    st.dist[i] = jd.lo;
  } else {
    exact.add(clip, jd.a, jd.at(jd.best), i);
  }
}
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
  ExactDistances<Lanes> exact(st);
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
    search_target<Lanes>(st, st.targets[at], b.first, b.last, reverse, steps, off[j % 2], exact);
  }
  exact.flush();
}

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

}  // namespace

void search_pass(PatchMatchState& st, uint64_t pass, uint64_t seed, bool reverse, int32_t radius) {
  const size_t bands = (st.height + 15) / 16;
  if (st.width * st.height < kParallelPixels) {
    for (size_t b = 0; b < bands; ++b) patchmatch_band(st, b, pass, seed, reverse, radius);
  } else {
    tbb::parallel_for(size_t{0}, bands,
                      [&](size_t b) { patchmatch_band(st, b, pass, seed, reverse, radius); });
  }
}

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

OrderedSums pick_ordered_sums(raster::VectorLevel level) {
#if defined(__x86_64__)
  if (std::min(level, raster::best_vector_level()) >= raster::VectorLevel::Avx2) return ordered_sums_avx2;
#endif
  return ordered_sums_scalar;
}

SearchBlock pick_search_block(raster::VectorLevel level) {
#if defined(__x86_64__)
  if (std::min(level, raster::best_vector_level()) >= raster::VectorLevel::Avx2) return search_block_avx2;
#endif
  return search_block_scalar;
}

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

bool refresh_bounded(PatchMatchState& st, OrderedSums sums_of) {
  std::atomic<bool> stop = false;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, st.targets.size(), 64),
                    [&](const tbb::blocked_range<size_t>& rg) {
                      if (st.cancel()) stop = true;
                      if (!stop) refresh_targets(st, sums_of, rg.begin(), rg.end());
                    });
  return !stop;
}

}  // namespace qv::algo::inpaint

namespace qv::algo {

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
    if (sum > budget) return inpaint::kInf;
  }
  return count == 0 ? inpaint::kInf : sum / float(count);
}

}  // namespace qv::algo
