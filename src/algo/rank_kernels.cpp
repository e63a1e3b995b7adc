// Rank kernels: Median and Dust & Scratches over the integer disc, Minimum and Maximum over a square or
// a disc, and Offset.
//
// The median is exact in the IEEE total order of f32. Each channel's samples around the tile are first
// replaced by their rank among the distinct values present (a radix sort of order-preserving keys), so
// the neighbourhood can be held as a histogram of ranks: the window walks the tile in a snake, each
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

#include "algo/filter_kernels.hpp"
#include "algo/kernel_math_p.hpp"

namespace qv::algo {
namespace {

using detail::region_index;

// The largest radius a rank kernel works with; the parser stops at 500, this only keeps sizes finite.
constexpr int32_t kMaxRankRadius = 1 << 14;

geom::Rect grown(const geom::Rect& r, int32_t g) {
  return {r.x0 - g, r.y0 - g, r.x1 + g, r.y1 + g};
}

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

// A multiset of ranks with the position of its element of rank `k` kept up to date. Bins are grouped by
// 64 so that a long move of the median skips whole groups.
class RankHistogram {
 public:
  RankHistogram(size_t distinct, uint32_t k) : bins_(distinct, 0), groups_((distinct >> 6) + 1, 0), k_(k) {}

  void add(uint32_t r) {
    ++bins_[r];
    ++groups_[r >> 6];
    below_ += r < median_;
  }
  void remove(uint32_t r) {
    --bins_[r];
    --groups_[r >> 6];
    below_ -= r < median_;
  }

  // The bin holding the element of rank k, once the multiset holds more than k elements.
  uint32_t median() {
    while (below_ > k_) {
      if ((median_ & 63) == 0 && median_ >= 64 && below_ - groups_[(median_ >> 6) - 1] > k_) {
        below_ -= groups_[(median_ >> 6) - 1];
        median_ -= 64;
      } else {
        --median_;
        below_ -= bins_[median_];
      }
    }
    while (below_ + bins_[median_] <= k_) {
      if ((median_ & 63) == 0 && below_ + groups_[median_ >> 6] <= k_) {
        below_ += groups_[median_ >> 6];
        median_ += 64;
      } else {
        below_ += bins_[median_];
        ++median_;
      }
    }
    return median_;
  }

 private:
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

  const geom::Rect window = grown(tile, r);
  const int64_t gw = window.width();
  const int64_t tw = tile.width(), th = tile.height();
  const size_t ch = in.channels;
  std::vector<uint32_t> ranks, values;
  std::vector<uint64_t> pairs, scratch;
  for (uint32_t c = 0; c < in.channels; ++c) {
    extract_plane(in, window, c, order_key(0.0f), order_key, ranks);
    rank_keys(ranks, values, pairs, scratch);
    RankHistogram hist(values.size(), k);
    // Grid position of the window centre, starting at the tile's first pixel.
    int64_t cx = r, cy = r;
    auto at = [&](int64_t x, int64_t y) { return ranks[y * gw + x]; };
    for (int32_t dy = -r; dy <= r; ++dy) {
      const int32_t h = g[dy + r];
      for (int32_t dx = -h; dx <= h; ++dx) hist.add(at(cx + dx, cy + dy));
    }
    auto emit = [&] {
      const float med = key_value(values[hist.median()]);
      float v = med;
      if (dust) {
        const float own = key_value(values[at(cx, cy)]);
        if (t >= std::fabs(own - med)) v = own;
      }
      out[((cy - r) * tw + (cx - r)) * ch + c] = v;
    };
    for (int64_t row = 0; row < th; ++row) {
      if (row > 0) {  // one row down: each column of the disc loses its top and gains a new bottom
        for (int32_t dx = -r; dx <= r; ++dx) {
          const int32_t h = g[dx + r];
          hist.remove(at(cx + dx, cy - h));
          hist.add(at(cx + dx, cy + h + 1));
        }
        ++cy;
      }
      emit();
      const int64_t step = (row & 1) ? -1 : 1;
      for (int64_t i = 1; i < tw; ++i) {
        for (int32_t dy = -r; dy <= r; ++dy) {
          const int32_t h = g[dy + r];
          const int64_t y = cy + dy;
          hist.remove(at(cx - step * h, y));
          hist.add(at(cx + step * (h + 1), y));
        }
        cx += step;
        emit();
      }
    }
  }
  return out;
}

// ---- Minimum and maximum --------------------------------------------------------------------------

namespace {

constexpr float kFloatMax = 3.4028235e38f;

// The smaller (larger) of two samples, never a NaN over a number.
struct MinPick {
  static constexpr float start = kFloatMax;
  float operator()(float a, float b) const { return (b < a || a != a) ? b : a; }
};
struct MaxPick {
  static constexpr float start = -kFloatMax;
  float operator()(float a, float b) const { return (b > a || a != a) ? b : a; }
};

// Running extreme over windows of `w` consecutive values of `in` (n of them): out[k] covers in[k ..
// k + w - 1], for k = 0 .. n - w. Block prefix and suffix extremes, three comparisons per value.
template <class Pick>
void running_extreme(const float* in, size_t n, size_t w, float* out, std::vector<float>& pre,
                     std::vector<float>& suf, Pick pick) {
  if (n < w) return;
  if (w == 1) {
    std::copy_n(in, n, out);
    return;
  }
  pre.resize(n);
  suf.resize(n);
  for (size_t b = 0; b < n; b += w) {
    const size_t e = std::min(b + w, n);
    pre[b] = in[b];
    for (size_t i = b + 1; i < e; ++i) pre[i] = pick(pre[i - 1], in[i]);
    suf[e - 1] = in[e - 1];
    for (size_t i = e - 1; i-- > b;) suf[i] = pick(in[i], suf[i + 1]);
  }
  for (size_t i = 0; i + w <= n; ++i) out[i] = pick(suf[i], pre[i + w - 1]);
}

// The same over rows: `rows` rows of `width` values, out row k covers rows k .. k + w - 1.
template <class Pick>
void running_extreme_rows(const float* in, size_t rows, size_t width, size_t w, float* out,
                          std::vector<float>& pre, std::vector<float>& suf, Pick pick) {
  if (rows < w) return;
  pre.resize(rows * width);
  suf.resize(rows * width);
  for (size_t b = 0; b < rows; b += w) {
    const size_t e = std::min(b + w, rows);
    std::copy_n(in + b * width, width, pre.data() + b * width);
    for (size_t i = b + 1; i < e; ++i) {
      const float* p = pre.data() + (i - 1) * width;
      const float* s = in + i * width;
      float* d = pre.data() + i * width;
      for (size_t x = 0; x < width; ++x) d[x] = pick(p[x], s[x]);
    }
    std::copy_n(in + (e - 1) * width, width, suf.data() + (e - 1) * width);
    for (size_t i = e - 1; i-- > b;) {
      const float* s = in + i * width;
      const float* n = suf.data() + (i + 1) * width;
      float* d = suf.data() + i * width;
      for (size_t x = 0; x < width; ++x) d[x] = pick(s[x], n[x]);
    }
  }
  for (size_t k = 0; k + w <= rows; ++k) {
    const float* s = suf.data() + k * width;
    const float* p = pre.data() + (k + w - 1) * width;
    float* d = out + k * width;
    for (size_t x = 0; x < width; ++x) d[x] = pick(pick(Pick::start, s[x]), p[x]);
  }
}

template <class Pick>
Samples min_max_square(const SourceRegion& in, const geom::Rect& tile, int32_t r, Pick pick) {
  const size_t ch = in.channels;
  const size_t tw = static_cast<size_t>(tile.width()), th = static_cast<size_t>(tile.height());
  const size_t w = 2 * static_cast<size_t>(r) + 1;
  const geom::Rect window = grown(tile, r);
  const size_t gw = static_cast<size_t>(window.width()), gh = static_cast<size_t>(window.height());
  Samples out(tw * th * ch);
  std::vector<float> plane, across(gh * tw), down(th * tw), pre, suf;
  for (uint32_t c = 0; c < ch; ++c) {
    extract_plane(
        in, window, c, 0.0f, [](float v) { return v; }, plane);
    for (size_t y = 0; y < gh; ++y)
      running_extreme(plane.data() + y * gw, gw, w, across.data() + y * tw, pre, suf, pick);
    running_extreme_rows(across.data(), gh, tw, w, down.data(), pre, suf, pick);
    for (size_t i = 0; i < tw * th; ++i) out[i * ch + c] = down[i];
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
  const int32_t widest = half[0];
  const geom::Rect window{tile.x0 - widest, tile.y0 - big_r, tile.x1 + widest, tile.y1 + big_r};
  const size_t gw = static_cast<size_t>(window.width()), gh = static_cast<size_t>(window.height());
  Samples out(tw * th * ch);
  std::vector<float> plane, result(tw * th), row(tw), pre, suf;
  for (uint32_t c = 0; c < ch; ++c) {
    extract_plane(
        in, window, c, 0.0f, [](float v) { return v; }, plane);
    std::fill(result.begin(), result.end(), Pick::start);
    // Source row s feeds output rows s - i and s + i through the row of offset |i|; offsets of the same
    // half-width share one running pass.
    for (size_t s = 0; s < gh; ++s) {
      const int64_t sy = static_cast<int64_t>(s) - big_r;  // row index relative to the tile's first row
      int32_t done_g = -1;
      for (int32_t a = 0; a <= big_r; ++a) {
        const int64_t up = sy - a, dn = sy + a;
        const bool use_up = up >= 0 && up < static_cast<int64_t>(th);
        const bool use_dn = a != 0 && dn >= 0 && dn < static_cast<int64_t>(th);
        if (!use_up && !use_dn) continue;
        const int32_t g = half[a];
        if (g != done_g) {
          const float* src = plane.data() + s * gw + static_cast<size_t>(widest - g);
          running_extreme(src, tw + 2 * static_cast<size_t>(g), 2 * static_cast<size_t>(g) + 1, row.data(),
                          pre, suf, pick);
          done_g = g;
        }
        auto fold = [&](int64_t y) {
          float* d = result.data() + static_cast<size_t>(y) * tw;
          for (size_t x = 0; x < tw; ++x) d[x] = pick(d[x], row[x]);
        };
        if (use_up) fold(up);
        if (use_dn) fold(dn);
      }
    }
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
