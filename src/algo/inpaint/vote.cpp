// The inpainter's vote: the plain vote by rows, the bounded search's vote (its sums turned around, by
// target rows, one set for each vector level) and the weights' sigma.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "algo/inpaint/vote_p.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qv::algo::inpaint {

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

namespace {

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

}  // namespace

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

VoteSums pick_vote_sums(raster::VectorLevel level) {
#if defined(__x86_64__)
  if (std::min(level, raster::best_vector_level()) >= raster::VectorLevel::Avx2) return vote_sums_avx2;
#endif
  return vote_sums_scalar;
}

VoteJob::VoteJob(PatchMatchState& st, float sigma2, std::vector<float>& weight, VoteSums sums)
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

bool VoteJob::run() {
  if (hy0_ == hy1_) return !st_.cancel();
  if (pooled())
    tbb::parallel_for(tbb::blocked_range<int64_t>(hy0_, hy1_, 1),
                      [&](const tbb::blocked_range<int64_t>& rg) { rows(rg.begin(), rg.end()); });
  else
    rows(hy0_, hy1_);
  return !stop_;
}

bool VoteJob::weigh(size_t ty, float* wgt, uint32_t* src) const {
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

}  // namespace qv::algo::inpaint
