// Rank kernels: Median and Dust & Scratches over the integer disc, Minimum and Maximum over a square or
// a disc, and Offset.
//
// The median is exact in the IEEE total order of f32. Each channel's samples around the tile are first
// replaced by their rank among the distinct values present (a radix sort of order-preserving keys), so
// the neighbourhood can be held as a histogram of ranks (a band holding only exact 8-bit values, k / 255,
// skips the sort: its 8-bit codes serve as the ranks): the window walks the tile in a snake, each
// step moving one column or row of the disc out and one in, and the median bin is tracked from the
// previous one instead of being selected from scratch. The cost per sample grows with the radius, not
// with its square.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include <emmintrin.h>

#include "algo/filter_kernels.hpp"
#include "algo/kernel_math_p.hpp"
#include "algo/result_buffers_p.hpp"
#include "algo/running_extreme_p.hpp"

namespace qv::algo {
namespace {

using detail::region_index;

// The largest radius a rank kernel works with; the parser stops at 500, this only keeps sizes finite.
constexpr int32_t kMaxRankRadius = 1 << 14;

// Copies channel `channel` of every pixel of `rect` into `plane` (row-major), `outside` where the pixel
// lies outside the region.
template <class T, class Fn>
void extract_plane(const SourceRegion& in, const geom::Rect& rect, uint32_t channel, T outside, Fn convert,
                   std::vector<T>& plane) {
  plane.assign(static_cast<size_t>(rect.area()), outside);
  const int32_t x0 = std::max(rect.x0, in.rect.x0), x1 = std::min(rect.x1, in.rect.x1);
  const int32_t y0 = std::max(rect.y0, in.rect.y0), y1 = std::min(rect.y1, in.rect.y1);
  if (x0 >= x1 || y0 >= y1 || !detail::readable(in)) return;
  const int64_t w = rect.width();
  const size_t ch = in.channels;
  for (int32_t y = y0; y < y1; ++y) {
    const float* src = in.samples.data() + region_index(in, x0, y) + channel;
    T* dst = plane.data() + (y - rect.y0) * w + (x0 - rect.x0);
    for (int32_t x = x0; x < x1; ++x, src += ch) *dst++ = convert(*src);
  }
}

// ---- Median ---------------------------------------------------------------------------------------

// Keys whose unsigned order is the IEEE total order of the floats (-0 below +0, NaNs at the ends).
uint32_t order_key(float v) {
  const uint32_t b = std::bit_cast<uint32_t>(v);
  return (b & 0x80000000u) ? ~b : (b | 0x80000000u);
}

float key_value(uint32_t k) {
  return std::bit_cast<float>((k & 0x80000000u) ? (k & 0x7fffffffu) : ~k);
}

// Replaces every key of `keys` by its rank among the distinct keys and fills `values` with the distinct
// keys in ascending order. An LSD radix sort of (key, index) pairs; byte passes on which every key
// agrees are skipped, which for 8- and 16-bit data leaves one or two passes.
void rank_keys(std::vector<uint32_t>& keys, std::vector<uint32_t>& values, std::vector<uint64_t>& pairs,
               std::vector<uint64_t>& scratch) {
  const size_t n = keys.size();
  pairs.resize(n);
  scratch.resize(n);
  std::array<std::array<uint32_t, 256>, 4> counts{};
  for (size_t i = 0; i < n; ++i) {
    const uint32_t k = keys[i];
    pairs[i] = (uint64_t{k} << 32) | i;
    ++counts[0][k & 0xff];
    ++counts[1][(k >> 8) & 0xff];
    ++counts[2][(k >> 16) & 0xff];
    ++counts[3][k >> 24];
  }
  for (int pass = 0; pass < 4; ++pass) {
    auto& c = counts[pass];
    if (n == 0 || c[(keys[0] >> (8 * pass)) & 0xff] == n) continue;
    uint32_t sum = 0;
    for (auto& v : c) {
      const uint32_t t = v;
      v = sum;
      sum += t;
    }
    const int shift = 32 + 8 * pass;
    for (size_t i = 0; i < n; ++i) scratch[c[(pairs[i] >> shift) & 0xff]++] = pairs[i];
    pairs.swap(scratch);
  }
  values.clear();
  uint32_t rank = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t k = static_cast<uint32_t>(pairs[i] >> 32);
    if (values.empty() || values.back() != k) {
      rank = static_cast<uint32_t>(values.size());
      values.push_back(k);
    }
    keys[static_cast<uint32_t>(pairs[i])] = rank;
  }
}

// A multiset of ranks with the position of its element of rank `k` kept up to date. With `Grouped`,
// bins are also counted by 16 so that a long move of the median skips whole groups; few distinct values
// (8-bit data) move the median a few bins at most and do without.
//
// Each bin is counted in kBanks separate counters (side by side), and consecutive updates of a step go
// to different banks: on smooth images most of them hit the same few bins, and one counter would chain
// every increment behind the store of the one before. A bin's count is the sum of its banks.
template <bool Grouped>
class RankHistogram {
 public:
  static constexpr uint32_t kGroup = 16;
  static constexpr uint32_t kBanks = 4;

  RankHistogram(size_t distinct, uint32_t k)
      : bins_(distinct * kBanks, 0), groups_(Grouped ? distinct / kGroup + 1 : 0, 0), k_(k) {}

  void add(uint32_t r) {
    ++bins_[r * kBanks];
    if constexpr (Grouped) ++groups_[r / kGroup];
    below_ += r < median_;
  }

  // One step of the window: for every i, the rank at centre[leave[i]] goes out and the one at
  // centre[enter[i]] comes in. The running count stays in a register for the whole step.
  void slide(const uint32_t* centre, const int64_t* leave, const int64_t* enter, size_t n) {
    uint32_t* bins = bins_.data();
    uint32_t* groups = groups_.data();
    const uint32_t m = median_;
    uint32_t below = below_;
    for (size_t i = 0; i < n; ++i) {
      const uint32_t bank = 2 * static_cast<uint32_t>(i & 1);
      const uint32_t out = centre[leave[i]];
      --bins[out * kBanks + bank];
      if constexpr (Grouped) --groups[out / kGroup];
      below -= out < m;
      const uint32_t in = centre[enter[i]];
      ++bins[in * kBanks + bank + 1];
      if constexpr (Grouped) ++groups[in / kGroup];
      below += in < m;
    }
    below_ = below;
  }

  // The bin holding the element of rank k, once the multiset holds more than k elements.
  uint32_t median() {
    const uint32_t* groups = groups_.data();
    uint32_t m = median_, below = below_;
    while (below > k_) {
      if (Grouped && m % kGroup == 0 && m >= kGroup && below - groups[m / kGroup - 1] > k_) {
        below -= groups[m / kGroup - 1];
        m -= kGroup;
      } else {
        --m;
        below -= count(m);
      }
    }
    while (below + count(m) <= k_) {
      if (Grouped && m % kGroup == 0 && below + groups[m / kGroup] <= k_) {
        below += groups[m / kGroup];
        m += kGroup;
      } else {
        below += count(m);
        ++m;
      }
    }
    median_ = m;
    below_ = below;
    return m;
  }

 private:
  // Banks only ever add up to a true count, though one alone may wrap below zero.
  uint32_t count(uint32_t m) const {
    const uint32_t* b = bins_.data() + m * kBanks;
    return b[0] + b[1] + b[2] + b[3];
  }

  std::vector<uint32_t> bins_;
  std::vector<uint32_t> groups_;
  uint32_t k_;
  uint32_t median_ = 0;
  uint32_t below_ = 0;  // elements in bins below median_
};

// Half-widths of the integer disc dx^2 + dy^2 <= r (r + 1), one per row offset -r..r; the disc is
// symmetric, so they are also the half-heights of its columns.
std::vector<int32_t> integer_disc_half_widths(int32_t r) {
  std::vector<int32_t> g(2 * static_cast<size_t>(r) + 1);
  const int64_t limit = int64_t{r} * (r + 1);
  for (int32_t dy = -r; dy <= r; ++dy) {
    int64_t h = static_cast<int64_t>(std::sqrt(static_cast<double>(limit - int64_t{dy} * dy)));
    while (h * h + int64_t{dy} * dy > limit) --h;
    while ((h + 1) * (h + 1) + int64_t{dy} * dy <= limit) ++h;
    g[dy + r] = static_cast<int32_t>(h);
  }
  return g;
}

// Grid offsets, from the window centre, of what leaves and enters the disc on a step right, left or
// down, for a grid `gw` samples wide.
struct DiscMoves {
  std::vector<int64_t> right_leave, right_enter, left_leave, left_enter, down_leave, down_enter;

  DiscMoves(const std::vector<int32_t>& half, int32_t r, int64_t gw) {
    for (int32_t d = -r; d <= r; ++d) {
      const int64_t h = half[d + r];
      right_leave.push_back(d * gw - h);
      right_enter.push_back(d * gw + h + 1);
      left_leave.push_back(d * gw + h);
      left_enter.push_back(d * gw - h - 1);
      down_leave.push_back(-h * gw + d);
      down_enter.push_back((h + 1) * gw + d);
    }
  }
};

// The order keys of the 256 values an 8-bit layer arrives as, code / 255.
const std::array<uint32_t, 256>& code8_keys() {
  static const std::array<uint32_t, 256> keys = [] {
    std::array<uint32_t, 256> k{};
    for (uint32_t i = 0; i < 256; ++i) k[i] = order_key(static_cast<float>(i) / 255.0f);
    return k;
  }();
  return keys;
}

// Replaces every key of `keys` by its 8-bit code when each one is exactly code / 255 (so -0 and any
// value between codes refuse) and fills `values` with all 256 code keys. The histogram then indexes
// codes straight away, without the sort that ranks the distinct values; empty bins cost the median
// nothing, as it moves a few bins per step on such data. Leaves `keys` unchanged and returns false
// otherwise.
bool code8_ranks(std::vector<uint32_t>& keys, std::vector<uint32_t>& values) {
  const std::array<uint32_t, 256>& table = code8_keys();
  const uint32_t lo = table[0], hi = table[255];
  for (const uint32_t k : keys) {
    if (k < lo || k > hi) return false;
    const float v = key_value(k);
    if (table[static_cast<uint32_t>(v * 255.0f + 0.5f)] != k) return false;
  }
  for (uint32_t& k : keys) k = static_cast<uint32_t>(key_value(k) * 255.0f + 0.5f);
  values.assign(table.begin(), table.end());
  return true;
}

// Up to this many distinct values a band's histogram goes without bin groups.
constexpr size_t kUngroupedBins = 1024;

// One band of one channel: its ranks (a grid `gw` wide with the disc's reach around the band), the
// distinct values they index, and where the results go.
struct MedianWalk {
  const std::vector<uint32_t>& ranks;
  const std::vector<uint32_t>& values;
  const std::vector<int32_t>& half;
  const DiscMoves& moves;
  int64_t gw, tw, rows;
  size_t ch;
  int32_t r;
  uint32_t k;
  bool dust;
  float t;
};

// Walks the window centre over the band in a snake, right along even rows and left along odd ones,
// starting at the band's first pixel (grid position r, r): `hist` takes the disc there and then
// slides over `grid` one step at a time, and emit(cx, cy) runs at every position.
template <class Hist, class Emit>
void snake(const MedianWalk& w, const uint32_t* grid, Hist& hist, Emit&& emit) {
  const int32_t r = w.r;
  int64_t cx = r, cy = r;
  for (int32_t dy = -r; dy <= r; ++dy) {
    const int32_t h = w.half[dy + r];
    for (int32_t dx = -h; dx <= h; ++dx) hist.add(grid[(cy + dy) * w.gw + cx + dx]);
  }
  const DiscMoves& m = w.moves;
  for (int64_t row = 0; row < w.rows; ++row) {
    if (row > 0) {  // one row down: each column of the disc loses its top and gains a new bottom
      hist.slide(grid + cy * w.gw + cx, m.down_leave.data(), m.down_enter.data(), m.down_leave.size());
      ++cy;
    }
    emit(cx, cy);
    const bool right = (row & 1) == 0;
    const int64_t* leave = right ? m.right_leave.data() : m.left_leave.data();
    const int64_t* enter = right ? m.right_enter.data() : m.left_enter.data();
    const size_t n = m.right_leave.size();
    for (int64_t i = 1; i < w.tw; ++i) {
      hist.slide(grid + cy * w.gw + cx, leave, enter, n);
      cx += right ? 1 : -1;
      emit(cx, cy);
    }
  }
}

// One channel of the band, each result written at out[(row * tw + column) * ch].
template <bool Grouped>
void walk_band(const MedianWalk& w, float* out) {
  RankHistogram<Grouped> hist(w.values.size(), w.k);
  const uint32_t* ranks = w.ranks.data();
  snake(w, ranks, hist, [&](int64_t cx, int64_t cy) {
    const float med = key_value(w.values[hist.median()]);
    float v = med;
    if (w.dust) {
      const float own = key_value(w.values[ranks[cy * w.gw + cx]]);
      if (w.t >= std::fabs(own - med)) v = own;
    }
    out[((cy - w.r) * w.tw + (cx - w.r)) * w.ch] = v;
  });
}

// Up to four channels of a band at once when every sample is an exact 8-bit value: the codes of a
// pixel are packed into one word (channel c in byte c), so one load per disc offset serves every
// channel, and the channels' histograms (256 bins, each counted in banks as in RankHistogram) are
// updated side by side, their chains of counter updates independent of one another.
constexpr uint32_t kPackedChannels = 4;

// The codes of channels 0 .. ch - 1 of every pixel of `rect`, packed as above, 0 outside the region.
// False when some sample is not exactly code / 255 (-0, NaN and values between codes refuse).
bool extract_codes(const SourceRegion& in, const geom::Rect& rect, std::vector<uint32_t>& plane) {
  plane.assign(static_cast<size_t>(rect.area()), 0);
  const int32_t x0 = std::max(rect.x0, in.rect.x0), x1 = std::min(rect.x1, in.rect.x1);
  const int32_t y0 = std::max(rect.y0, in.rect.y0), y1 = std::min(rect.y1, in.rect.y1);
  if (x0 >= x1 || y0 >= y1 || !detail::readable(in)) return true;
  const std::array<uint32_t, 256>& keys = code8_keys();
  const int64_t w = rect.width();
  const size_t ch = in.channels;
  for (int32_t y = y0; y < y1; ++y) {
    const float* src = in.samples.data() + region_index(in, x0, y);
    uint32_t* dst = plane.data() + (y - rect.y0) * w + (x0 - rect.x0);
    if (ch == 4) {  // one pixel per SSE2 step: its code is exact when code / 255 gives back its bits
      const __m128 scale = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
      const __m128i top = _mm_set1_epi32(255);
      __m128i bad = _mm_setzero_si128();
      for (int32_t x = x0; x < x1; ++x, src += 4) {
        const __m128 v = _mm_loadu_ps(src);
        const __m128i code = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, scale), half));
        const __m128 back = _mm_div_ps(_mm_cvtepi32_ps(code), scale);
        const __m128i range = _mm_or_si128(_mm_cmpgt_epi32(code, top), _mm_cmplt_epi32(code, _mm_setzero_si128()));
        const __m128i differ = _mm_xor_si128(_mm_castps_si128(back), _mm_castps_si128(v));
        bad = _mm_or_si128(bad, _mm_or_si128(range, differ));
        const __m128i words = _mm_packs_epi32(code, code);
        *dst++ = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
      }
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(bad, _mm_setzero_si128())) != 0xffff) return false;
      continue;
    }
    for (int32_t x = x0; x < x1; ++x, src += ch) {
      uint32_t word = 0;
      for (size_t c = 0; c < ch; ++c) {
        const float v = src[c];
        if (!(v >= 0.0f && v <= 1.0f)) return false;
        const uint32_t code = static_cast<uint32_t>(v * 255.0f + 0.5f);
        if (keys[code] != order_key(v)) return false;
        word |= code << (8 * c);
      }
      *dst++ = word;
    }
  }
  return true;
}

// The most pixels one step of the disc moves out (and in) for the packed walk: its per-byte counts
// must stay below 256.
constexpr int32_t kMaxPackedSpan = 255;

template <uint32_t C>
class PackedHistograms {
 public:
  // Two banks, one for what leaves and one for what enters: the channels already give independent
  // chains, and fewer banks keep the median's bin sums short.
  static constexpr uint32_t kBanks = 2;

  // Each channel's 256 bins sit between two empty ones, so that the median's branch-free steps may
  // read the bin below code 0.
  static constexpr uint32_t kStride = 258;

  explicit PackedHistograms(uint32_t k) : bins_(size_t{C} * kStride * kBanks, 0), k_(k) {}

  void add(uint32_t word) {
    for (uint32_t c = 0; c < C; ++c) {
      const uint32_t v = (word >> (8 * c)) & 0xff;
      ++bins_[(c * kStride + 1 + v) * kBanks];
      below_[c] += v < median_[c];
    }
  }

  // One step, as RankHistogram::slide. Whether each code lies at or above its channel's median is
  // found for the four bytes of a word at once in an SSE2 register and counted per byte; a step moves
  // at most kMaxPackedSpan pixels out and in, so the byte counts never wrap.
  void slide(const uint32_t* centre, const int64_t* leave, const int64_t* enter, size_t n) {
    uint32_t* bins = bins_.data();
    uint32_t packed = 0;
    for (uint32_t c = 0; c < C; ++c) packed |= median_[c] << (8 * c);
    const __m128i med = _mm_cvtsi32_si128(static_cast<int32_t>(packed));
    __m128i went = _mm_setzero_si128(), came = _mm_setzero_si128();  // per byte: counts at or above
    for (size_t i = 0; i < n; ++i) {
      const uint32_t out = centre[leave[i]], in = centre[enter[i]];
#pragma GCC unroll 4
      for (uint32_t c = 0; c < C; ++c) {
        --bins[(c * kStride + 1 + ((out >> (8 * c)) & 0xff)) * kBanks];
        ++bins[(c * kStride + 1 + ((in >> (8 * c)) & 0xff)) * kBanks + 1];
      }
      const __m128i o = _mm_cvtsi32_si128(static_cast<int32_t>(out));
      const __m128i e = _mm_cvtsi32_si128(static_cast<int32_t>(in));
      went = _mm_sub_epi8(went, _mm_cmpeq_epi8(_mm_max_epu8(o, med), o));
      came = _mm_sub_epi8(came, _mm_cmpeq_epi8(_mm_max_epu8(e, med), e));
    }
    // Codes below the median that entered less those that left: n - came less n - went.
    const uint32_t gone = static_cast<uint32_t>(_mm_cvtsi128_si32(went));
    const uint32_t come = static_cast<uint32_t>(_mm_cvtsi128_si32(came));
    for (uint32_t c = 0; c < C; ++c) below_[c] += ((gone >> (8 * c)) & 0xff) - ((come >> (8 * c)) & 0xff);
  }

  // The code of channel c's element of rank k.
  uint32_t median(uint32_t c) {
    const uint32_t* bins = bins_.data() + (size_t{c} * kStride + 1) * kBanks;
    const auto count = [bins](uint32_t m) {
      const uint32_t* b = bins + static_cast<int64_t>(static_cast<int32_t>(m)) * kBanks;
      return b[0] + b[1];
    };
    uint32_t m = median_[c], below = below_[c];
    // The median mostly stays or moves a bin or two per step, in no predictable direction: two steps
    // without branches take those moves, and the loops below only the rare longer ones.
    for (int step = 0; step < 2; ++step) {
      const uint32_t lower = count(m - 1), here = count(m);
      const uint32_t down = below > k_ ? ~0u : 0u;  // never together with up
      const uint32_t up = below + here <= k_ ? ~0u : 0u;
      below = below - (lower & down) + (here & up);
      m = m + (up & 1u) - (down & 1u);
    }
    while (below > k_) below -= count(--m);
    while (below + count(m) <= k_) below += count(m++);
    median_[c] = m;
    below_[c] = below;
    return m;
  }

 private:
  std::vector<uint32_t> bins_;
  uint32_t k_;
  std::array<uint32_t, C> median_{};
  std::array<uint32_t, C> below_{};  // elements of each channel in bins below its median
};

// walk_band for C packed channels of codes, writing channel c's result at out[(row * tw + column) *
// ch + c].
template <uint32_t C>
void walk_band_codes(const MedianWalk& w, float* out) {
  PackedHistograms<C> hist(w.k);
  const uint32_t* codes = w.ranks.data();
  const auto& values = code8_keys();
  snake(w, codes, hist, [&](int64_t cx, int64_t cy) __attribute__((always_inline)) {
    float* o = out + ((cy - w.r) * w.tw + (cx - w.r)) * w.ch;
    const uint32_t own = codes[cy * w.gw + cx];
    for (uint32_t c = 0; c < C; ++c) {
      const float med = key_value(values[hist.median(c)]);
      float v = med;
      if (w.dust) {
        const float mine = key_value(values[(own >> (8 * c)) & 0xff]);
        if (w.t >= std::fabs(mine - med)) v = mine;
      }
      o[c] = v;
    }
  });
}

// Runs walk_band_codes for the region's channel count.
void walk_band_codes(const MedianWalk& w, float* out) {
  switch (w.ch) {
    case 1:
      return walk_band_codes<1>(w, out);
    case 2:
      return walk_band_codes<2>(w, out);
    case 3:
      return walk_band_codes<3>(w, out);
    default:
      return walk_band_codes<4>(w, out);
  }
}

}  // namespace

Samples apply_median(const SourceRegion& in, const geom::Rect& tile, float radius, bool dust,
                     float threshold) {
  const int32_t r = std::min(detail::round_to_i32(std::max(radius, 0.0f)), kMaxRankRadius);
  if (r <= 0 || tile.empty() || in.channels == 0) return crop_region(in, tile);
  Samples out(detail::tile_sample_count(tile, in.channels));
  const std::vector<int32_t> g = integer_disc_half_widths(r);
  uint32_t count = 0;
  for (int32_t h : g) count += 2 * static_cast<uint32_t>(h) + 1;
  const uint32_t k = count / 2;
  const float t = threshold / 255.0f;

  // The tile is walked in bands of rows, each ranked on its own: fewer distinct values per band keep
  // the histogram small and the median's moves short on continuous (16-bit, float) data.
  const int32_t band = std::max<int32_t>(32, 4 * r);
  const int64_t gw = tile.width() + 2 * int64_t{r};
  const int64_t tw = tile.width();
  const size_t ch = in.channels;
  const DiscMoves moves(g, r, gw);
  std::vector<uint32_t> ranks, values;
  std::vector<uint64_t> pairs, scratch;
  const bool packable = in.channels <= kPackedChannels && 2 * r + 1 <= kMaxPackedSpan;
  // Codes need no ranking, so exact 8-bit values go in bands of many rows (a driver's tile in one):
  // their margins are read once and the walk seldom restarts. A long band with other values falls
  // back to short ones, each finding out for itself.
  const int32_t code_band = std::max<int32_t>(512, 4 * r);
  for (int32_t c0 = tile.y0; c0 < tile.y1;) {
    const int32_t c1 = static_cast<int32_t>(std::min<int64_t>(int64_t{c0} + code_band, tile.y1));
    if (packable && extract_codes(in, {tile.x0 - r, c0 - r, tile.x1 + r, c1 + r}, ranks)) {
      const MedianWalk walk{ranks, values, g, moves, gw, tw, c1 - c0, ch, r, k, dust, t};
      walk_band_codes(walk, out.data() + (c0 - tile.y0) * tw * ch);
      c0 = c1;
      continue;
    }
    for (int32_t y0 = c0; y0 < c1; y0 = static_cast<int32_t>(std::min<int64_t>(int64_t{y0} + band, c1))) {
      const int32_t y1 = static_cast<int32_t>(std::min<int64_t>(int64_t{y0} + band, c1));
      const geom::Rect window{tile.x0 - r, y0 - r, tile.x1 + r, y1 + r};
      if (packable && extract_codes(in, window, ranks)) {
        const MedianWalk walk{ranks, values, g, moves, gw, tw, y1 - y0, ch, r, k, dust, t};
        walk_band_codes(walk, out.data() + (y0 - tile.y0) * tw * ch);
        continue;
      }
      for (uint32_t c = 0; c < in.channels; ++c) {
        extract_plane(in, window, c, order_key(0.0f), order_key, ranks);
        if (!code8_ranks(ranks, values)) rank_keys(ranks, values, pairs, scratch);
        float* band_out = out.data() + (y0 - tile.y0) * tw * ch + c;
        const MedianWalk walk{ranks, values, g, moves, gw, tw, y1 - y0, ch, r, k, dust, t};
        if (values.size() > kUngroupedBins) {
          walk_band<true>(walk, band_out);
        } else {
          walk_band<false>(walk, band_out);
        }
      }
    }
    c0 = c1;
  }
  return out;
}

// ---- Minimum and maximum --------------------------------------------------------------------------

namespace {

using detail::lanes_fold;
using detail::MaxPick;
using detail::MinPick;
using detail::running_extreme_rows;
using detail::transpose;

// Both shapes work on columns as rows: the plane is transposed so that every running pass and every
// fold is a lane loop over a whole row.
template <class Pick>
Samples min_max_square(const SourceRegion& in, const geom::Rect& tile, int32_t r, Pick pick) {
  const size_t ch = in.channels;
  const size_t tw = static_cast<size_t>(tile.width()), th = static_cast<size_t>(tile.height());
  const size_t w = 2 * static_cast<size_t>(r) + 1;
  const geom::Rect window = detail::grown(tile, r, r);
  const size_t gw = static_cast<size_t>(window.width()), gh = static_cast<size_t>(window.height());
  Samples out(tw * th * ch);
  std::vector<float> plane, turned, across_t(tw * gh), across, down(th * tw), pre, suf;
  for (uint32_t c = 0; c < ch; ++c) {
    extract_plane(
        in, window, c, 0.0f, [](float v) { return v; }, plane);
    transpose(plane.data(), gh, gw, turned);  // gw rows (columns of the window) of gh values
    running_extreme_rows(turned.data(), gw, gh, w, across_t.data(), pre, suf, pick);
    transpose(across_t.data(), tw, gh, across);  // gh rows of tw values
    running_extreme_rows(across.data(), gh, tw, w, down.data(), pre, suf, pick);
    for (size_t i = 0; i < tw * th; ++i) out[i * ch + c] = down[i];
  }
  return out;
}

// Discs up to this radius go row by row over the interleaved samples (min_max_round_rows); wider ones
// through planes of columns, whose running passes cost the same whatever the half-widths.
constexpr int32_t kRowDiscRadius = 16;

// The disc row by row, every channel in one lane loop: each window row's extremes over runs of 2^l
// pixels (a sparse table, one pick a sample a level) give any span of a disc row as two picks of one
// level, folded into the output row from the disc's top row down. The tables of the 2R + 1 window rows
// an output row reads sit in a ring that stays in cache, and nothing is extracted or transposed. The
// left of two equal spans' extremes and the upper row's are kept, as a plain scan keeps the first.
template <class Pick>
Samples min_max_round_rows(const SourceRegion& in, const geom::Rect& tile, const std::vector<int32_t>& half,
                           Pick pick) {
  const size_t ch = in.channels;
  const auto big_r = static_cast<int32_t>(half.size()) - 1;
  const auto widest = static_cast<size_t>(half[0]);
  const size_t tw = static_cast<size_t>(tile.width()), th = static_cast<size_t>(tile.height());
  const size_t gw = tw + 2 * widest, row = gw * ch;
  const size_t levels = static_cast<size_t>(std::bit_width(2 * widest + 1));
  const size_t span = 2 * static_cast<size_t>(big_r) + 1;
  std::vector<float> ring(span * levels * row);
  // The window's columns that the region holds; the others read 0, as outside the region.
  const int64_t wx0 = int64_t{tile.x0} - static_cast<int64_t>(widest);
  const int64_t rx0 = std::max<int64_t>(wx0, in.rect.x0);
  const int64_t rx1 = std::min<int64_t>(wx0 + static_cast<int64_t>(gw), in.rect.x1);
  const bool readable = detail::readable(in);
  // Window row k (image row tile.y0 - R + k) and its levels into its slot of the ring.
  const auto load = [&](size_t k) {
    float* t = ring.data() + (k % span) * levels * row;
    const int64_t y = int64_t{tile.y0} - big_r + static_cast<int64_t>(k);
    if (!readable || rx0 >= rx1 || y < in.rect.y0 || y >= in.rect.y1) {
      std::fill_n(t, row, 0.0f);
    } else {
      const size_t left = static_cast<size_t>(rx0 - wx0), inside = static_cast<size_t>(rx1 - rx0);
      std::fill_n(t, left * ch, 0.0f);
      std::copy_n(in.samples.data() + region_index(in, rx0, y),
                  inside * ch, t + left * ch);
      std::fill(t + (left + inside) * ch, t + row, 0.0f);
    }
    for (size_t l = 1; l < levels; ++l) {
      const size_t reach = size_t{1} << (l - 1);
      const float* below = t + (l - 1) * row;
      detail::lanes_pick(t + l * row, below, below + reach * ch, (gw - 2 * reach + 1) * ch, pick);
    }
  };
  // Every sample is written below, so a buffer handed back by the driver serves as it is.
  Samples out = detail::take_result_buffer(tw * th * ch);
  for (size_t k = 0; k + 1 < span; ++k) load(k);
  for (size_t j = 0; j < th; ++j) {
    load(j + span - 1);
    float* d = out.data() + j * tw * ch;
    std::fill_n(d, tw * ch, Pick::start);
    for (int32_t i = -big_r; i <= big_r; ++i) {
      const auto h = static_cast<size_t>(half[static_cast<size_t>(i < 0 ? -i : i)]);
      const size_t l = static_cast<size_t>(std::bit_width(2 * h + 1)) - 1, run = size_t{1} << l;
      const float* level = ring.data() + ((j + static_cast<size_t>(big_r + i)) % span) * levels * row + l * row;
      detail::lanes_fold_pair(d, level + (widest - h) * ch, level + (widest + h + 1 - run) * ch, tw * ch, pick);
    }
  }
  return out;
}

template <class Pick>
Samples min_max_round(const SourceRegion& in, const geom::Rect& tile, float c_radius, int32_t big_r,
                      Pick pick) {
  const size_t ch = in.channels;
  const size_t tw = static_cast<size_t>(tile.width()), th = static_cast<size_t>(tile.height());
  // Half-width of the disc's row at offset |i|; its shape follows the unrounded radius.
  std::vector<int32_t> half(static_cast<size_t>(big_r) + 1);
  const float c2 = c_radius * c_radius;
  for (int32_t i = 0; i <= big_r; ++i) {
    const float i2 = static_cast<float>(int64_t{i} * i);
    half[i] = static_cast<int32_t>(std::floor(std::sqrt(std::max(c2 - i2, 0.0f)) + 0.0001f));
  }
  if (big_r <= kRowDiscRadius) return min_max_round_rows(in, tile, half, pick);
  const int32_t widest = half[0];
  const geom::Rect window{tile.x0 - widest, tile.y0 - big_r, tile.x1 + widest, tile.y1 + big_r};
  const size_t gw = static_cast<size_t>(window.width()), gh = static_cast<size_t>(window.height());
  Samples out(tw * th * ch);
  std::vector<float> plane, turned, across_t(tw * gh), result_t(tw * th), result, pre, suf;
  for (uint32_t c = 0; c < ch; ++c) {
    extract_plane(
        in, window, c, 0.0f, [](float v) { return v; }, plane);
    transpose(plane.data(), gh, gw, turned);  // gw rows (columns of the window) of gh values
    std::fill(result_t.begin(), result_t.end(), Pick::start);
    // Row offsets from the disc's top and bottom inwards, so the half-width only grows; offsets of one
    // half-width share one running pass over the columns.
    int32_t done_g = -1;
    for (int32_t a = big_r; a >= 0; --a) {
      const int32_t g = half[a];
      if (g != done_g) {
        const size_t first = static_cast<size_t>(widest - g);
        running_extreme_rows(turned.data() + first * gh, tw + 2 * static_cast<size_t>(g), gh,
                             2 * static_cast<size_t>(g) + 1, across_t.data(), pre, suf, pick);
        done_g = g;
      }
      // Output row y reads window rows y + big_r - a and y + big_r + a.
      for (int32_t i : {-a, a}) {
        const size_t offset = static_cast<size_t>(big_r + i);
        for (size_t x = 0; x < tw; ++x)
          lanes_fold(result_t.data() + x * th, across_t.data() + x * gh + offset, th, pick);
        if (a == 0) break;
      }
    }
    transpose(result_t.data(), tw, th, result);
    for (size_t i = 0; i < tw * th; ++i) out[i * ch + c] = result[i];
  }
  return out;
}

}  // namespace

Samples apply_min_max(const SourceRegion& in, const geom::Rect& tile, float radius, bool maximum,
                      bool roundness) {
  if (tile.empty() || in.channels == 0) return crop_region(in, tile);
  const float c = std::max(radius, 0.0f);
  if (roundness) {
    const int32_t big_r = std::min(detail::floor_to_i32(c), kMaxRankRadius);
    if (big_r <= 0) return crop_region(in, tile);
    const float cr = std::min(c, static_cast<float>(kMaxRankRadius));
    return maximum ? min_max_round(in, tile, cr, big_r, MaxPick{})
                   : min_max_round(in, tile, cr, big_r, MinPick{});
  }
  const int32_t r = std::min(detail::round_to_i32(c), kMaxRankRadius);
  if (r <= 0) return crop_region(in, tile);
  return maximum ? min_max_square(in, tile, r, MaxPick{}) : min_max_square(in, tile, r, MinPick{});
}

// ---- Offset ---------------------------------------------------------------------------------------

namespace {

constexpr int64_t kNoSource = std::numeric_limits<int64_t>::min();

// Where coordinate v reads from along one side of the bounds [lo, hi), or kNoSource for a zero sample.
int64_t edge_coordinate(int64_t v, int64_t lo, int64_t hi, EdgeMode edge) {
  if (v >= lo && v < hi) return v;
  switch (edge) {
    case EdgeMode::Transparent:
      return kNoSource;
    case EdgeMode::Clamp:
      // An empty side has no pixel to clamp to: such samples read as transparent.
      return hi > lo ? std::clamp(v, lo, hi - 1) : kNoSource;
    case EdgeMode::Wrap: {
      const int64_t w = hi - lo < 2 ? 1 : hi - lo;
      return lo + detail::floor_mod(v - lo, w);
    }
  }
  return kNoSource;
}

}  // namespace

Samples apply_offset(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx,
                     int32_t horizontal, int32_t vertical, UndefinedAreas undefined) {
  const size_t ch = in.channels;
  Samples out(detail::tile_sample_count(tile, in.channels), 0.0f);
  if (out.empty() || !detail::readable(in)) return out;
  const EdgeMode edge = static_cast<EdgeMode>(2 - std::min<int>(static_cast<int>(undefined), 2));
  const geom::Rect& b = ctx.bounds;
  const int64_t tw = tile.width();
  // Source column of every output column (or kNoSource), shared by all rows.
  std::vector<int64_t> columns(static_cast<size_t>(tw));
  for (int64_t i = 0; i < tw; ++i) {
    const int64_t sx = edge_coordinate(int64_t{tile.x0} + i - horizontal, b.x0, b.x1, edge);
    columns[i] = (sx == kNoSource || sx < in.rect.x0 || sx >= in.rect.x1) ? kNoSource : sx - in.rect.x0;
  }
  const int64_t rw = in.rect.width();
  float* o = out.data();
  for (int32_t y = tile.y0; y < tile.y1; ++y, o += tw * ch) {
    const int64_t sy = edge_coordinate(int64_t{y} - vertical, b.y0, b.y1, edge);
    if (sy == kNoSource || sy < in.rect.y0 || sy >= in.rect.y1) continue;
    const float* row = in.samples.data() + (sy - in.rect.y0) * rw * static_cast<int64_t>(ch);
    for (int64_t i = 0; i < tw; ++i) {
      if (columns[i] != kNoSource) std::copy_n(row + columns[i] * static_cast<int64_t>(ch), ch, o + i * ch);
    }
  }
  return out;
}

}  // namespace qv::algo
