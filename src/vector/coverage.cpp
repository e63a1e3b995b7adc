// Scanline coverage of a flattened path. Each row is cut into strips where boundaries start, end or
// cross; inside a strip the boundaries keep their left-to-right order, so which side of each is
// covered follows from the fill rule and the combine operations, and the exact area of every
// straight piece is a trapezoid accumulated as deltas into a cell row. One prefix sum per row turns
// the deltas into coverage.
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <numeric>
#include <type_traits>

#include "base/fault.hpp"
#include "base/numeric.hpp"
#include "raster/vector_level.hpp"
#include "vector/coverage.hpp"
#include "vector/total_order.hpp"

namespace qv::vector {

namespace {

constexpr int kMaxSplitDepth = 24;
// Crossing splits per strip level. Real paths need one per pair of edges that cross inside the
// strip; the bound only keeps degenerate input from looping for ever on rounding noise.
constexpr int kMaxSplitsPerLevel = 1 << 16;
constexpr int64_t kBandRows = 32;
// Area (pixel units) by which two neighbouring boundaries may be out of order in a strip before it is
// cut at their crossing. It lies far below what an f32 coverage value resolves and far above the
// rounding of boundaries that meet at a vertex.
constexpr double kNegligibleArea = 1e-10;
// A cut closer than this to either end of a strip is moved (see split_height and cut_run).
constexpr double kMinSplitStep = 1e-9;
// Rows with more chains than this start each strip's crossings from the previous strip's order.
constexpr size_t kCarriedOrder = 32;
// Least gap (relative to 1 + |x|) between the x ranges of two groups of chains in a row; far above
// the rounding of x at a shared vertex.
constexpr double kGroupGap = 1e-6;
// Per-edge flags of paths with more edges than this are not kept for the thread's next pass.
constexpr size_t kKeptFlags = size_t{1} << 20;
// Rows with fewer chains are evaluated as one group: sorting and grouping cost more than they save.
constexpr size_t kGroupedChains = 6;
constexpr int kBlockShift = 4;  // cells are tracked in blocks of 16 so untouched runs are filled, not summed

// Insertion sort that gives up once it has moved more than `budget` entries in all; returns whether
// the list is sorted.
template <typename T, typename Less>
bool insertion_sort_within(std::vector<T>& v, Less less, size_t budget) {
  for (size_t i = 1; i < v.size(); ++i) {
    if (!less(v[i], v[i - 1])) continue;
    T x = v[i];
    size_t j = i;
    do {
      v[j] = v[j - 1];
      --j;
    } while (j > 0 && less(x, v[j - 1]));
    v[j] = x;
    if (i - j >= budget) return false;
    budget -= i - j;
  }
  return true;
}

// The lists sorted per strip and per row are short (a handful of crossings, a few break heights) and
// often already in order; past 32 entries a general sort takes over.
template <typename T, typename Less>
void insertion_sort(std::vector<T>& v, Less less) {
  if (v.size() > 32 || !insertion_sort_within(v, less, SIZE_MAX)) std::sort(v.begin(), v.end(), less);
}

// Insertion sort for lists that arrive nearly in order. Once it has moved more entries than such a
// list needs, a general sort finishes the job, so no order costs much more than that sort would.
template <typename T, typename Less>
void sort_nearly_sorted(std::vector<T>& v, Less less) {
  if (!insertion_sort_within(v, less, 4 * v.size())) std::sort(v.begin(), v.end(), less);
}

// Height at which two boundaries whose x difference goes from d0 at y0 to d1 at y1 cross. A split
// too close to the strip [a, b]'s ends is replaced by its middle, so splitting always makes progress.
double split_height(double y0, double y1, double d0, double d1, double a, double b) {
  const double s = std::abs(d0 - d1) > 1e-15 ? d0 / (d0 - d1) : 0.5;
  const double split = y0 + (y1 - y0) * std::clamp(s, 0.0, 1.0);
  return split > a + kMinSplitStep && split < b - kMinSplitStep ? split : (a + b) / 2;
}
double split_height(double a, double b, double d0, double d1) { return split_height(a, b, d0, d1, a, b); }

#if defined(__x86_64__)
// Long 8-bit runs (a large fill's inside) in 32-byte stores, aligned but for the ends; n >= 32.
[[gnu::target("avx2")]] void fill_bytes_avx2(uint8_t* p, size_t n, uint8_t v) {
  const __m256i v32 = _mm256_set1_epi8(static_cast<char>(v));
  uint8_t* const end = p + n;
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v32);
  uint8_t* q = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 32) & ~uintptr_t{31});
  for (; q + 128 <= end; q += 128) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(q), v32);
    _mm256_store_si256(reinterpret_cast<__m256i*>(q + 32), v32);
    _mm256_store_si256(reinterpret_cast<__m256i*>(q + 64), v32);
    _mm256_store_si256(reinterpret_cast<__m256i*>(q + 96), v32);
  }
  for (; q + 32 <= end; q += 32) _mm256_store_si256(reinterpret_cast<__m256i*>(q), v32);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(end - 32), v32);
}

#endif

// Scratch lists reused by the rows of every coverage call a thread makes: thousands of small fills
// (glyphs, brush dabs) would otherwise spend a good part of their time allocating them. A run never
// starts another on its thread, but should one borrow while the slot is busy it gets its own.
template <typename T>
class Borrowed {
 public:
  Borrowed() {
    Slot& s = slot();
    if (!s.busy) {
      s.busy = true;
      value_ = &s.value;
    } else {
      own_ = std::make_unique<T>();
      value_ = own_.get();
    }
  }
  ~Borrowed() {
    if (!own_) slot().busy = false;
  }
  Borrowed(const Borrowed&) = delete;
  Borrowed& operator=(const Borrowed&) = delete;
  T& get() { return *value_; }

 private:
  struct Slot {
    T value;
    bool busy = false;
  };
  static Slot& slot() {
    thread_local Slot s;
    return s;
  }
  T* value_ = nullptr;
  std::unique_ptr<T> own_;
};

struct RowScratch {
  std::vector<float> cells;
  std::vector<uint8_t> touched;
  std::vector<int32_t> winding;
  std::vector<uint8_t> inside;
  std::vector<uint32_t> active;
  std::vector<double> breaks;
};

// One band's accumulation row and active edge list; the FlattenedPath itself is shared read-only.
// Subclasses decide how a row is cut into strips and which edge pieces get which sign.
template <typename Derived>
class RowRasterizerBase {
  Borrowed<RowScratch> scratch_;  // first: the references below point into it

 public:
  RowRasterizerBase(const FlattenedPath& path, const Rect& rect)
      : p_(path),
        active_(scratch_.get().active),
        breaks_(scratch_.get().breaks),
        winding_(scratch_.get().winding),
        x0_(rect.x0),
        width_(rect.width()),
        cells_(scratch_.get().cells),
        touched_(scratch_.get().touched),
        inside_(scratch_.get().inside) {
    cells_.assign(static_cast<size_t>(width_) + 1, 0.0f);
    touched_.assign((static_cast<size_t>(width_) >> kBlockShift) + 1, 0);
    winding_.assign(path.operands.size(), 0);
    inside_.assign(path.operands.size(), 0);
  }

  // T is float (coverage as it is) or uint8_t (coverage quantised as by to_a8).
  template <typename T>
  void run(int32_t y0, int32_t y1, T* out) {
    const auto& edges = p_.edges;
    work_ = {};
    // Edges before the first one starting at or below y0 may still reach into the rows; the active
    // list always holds edges in index order so that ties sort the same however rows are banded.
    size_t next = static_cast<size_t>(
        std::partition_point(edges.begin(), edges.end(),
                             [&](const PathEdge& e) { return e.y_top < static_cast<double>(y0); }) -
        edges.begin());
    active_.clear();
    for (size_t i = 0; i < next; ++i)
      if (edges[i].y_bottom > y0) activate(static_cast<uint32_t>(i));

    const size_t w = static_cast<size_t>(width_);
    for (int64_t y = y0; y < y1; ++y, out += w) {
      const double top = static_cast<double>(y), bottom = top + 1;
      std::erase_if(active_, [&](uint32_t i) { return edges[i].y_bottom <= top; });
      for (; next < edges.size() && edges[next].y_top < bottom; ++next)
        if (edges[next].y_bottom > top) activate(static_cast<uint32_t>(next));
      if (active_.empty()) {
        fill_run(out, w, out_value<T>(p_.inverted ? 1.0f : 0.0f));
        continue;
      }
      const uint64_t strips_before = work_.strips;
      static_cast<Derived*>(this)->accumulate_row(top, bottom);
      ++work_.rows;
      work_.max_row_strips = std::max(work_.max_row_strips, work_.strips - strips_before);
      finish_row(out);
    }
#if defined(__SSE2__)
    if (stream_) _mm_sfence();  // streamed stores are weakly ordered: publish them before returning
#endif
  }

 protected:
  void activate(uint32_t e) {
    active_.push_back(e);
    static_cast<Derived*>(this)->activated(e);
  }

  // Covered state after adding `winding` to `operand`'s count, for paths with several operands.
  bool covered_after(uint32_t operand, int32_t winding) {
    int32_t& w = winding_[operand];
    w += winding;
    const uint8_t now = inside_for(operand, w);
    inside_count_ += static_cast<int>(now) - static_cast<int>(inside_[operand]);
    inside_[operand] = now;
    return covered_now();
  }

  uint8_t inside_for(size_t operand, int32_t w) const {
    return p_.operands[operand].fill_rule == 1 ? (w & 1) != 0 : w != 0;
  }

  // Covered state for the operand counts as they stand.
  bool covered_now() const {
    bool r;
    if (p_.all_combine) {
      r = inside_count_ > 0;
    } else {
      r = inside_[0] != 0;
      for (size_t g = 1; g < p_.operands.size(); ++g) {
        const bool in = inside_[g] != 0;
        switch (p_.operands[g].op) {
          case 1: r = r && !in; break;
          case 2: r = r && in; break;
          case 3: r = r != in; break;
          default: r = r || in; break;
        }
      }
    }
    return r != p_.inverted;
  }

  // One strip [a, b] of a row: crossings gathered, split where two boundaries cross (recursively,
  // to a bounded depth and count), then the spans evaluated left to right.
  void accumulate_strip(double a, double b, int depth) {
    auto& self = *static_cast<Derived*>(this);
    for (int splits = 0;; ++splits) {
      const double h = b - a;
      if (h <= 1e-12) return;
      ++work_.strips;
      self.gather(a, b);
      if (!self.has_crossings()) {
        if (p_.inverted && lead_) add_cell(0, h);
        return;
      }
      if (depth >= kMaxSplitDepth || splits >= kMaxSplitsPerLevel) break;
      const double split = self.find_split(a, b);
      if (std::isnan(split)) break;
      accumulate_strip(a, split, depth + 1);
      a = split;
    }
    self.evaluate_spans(a, b);
  }

  void reset_operands() {
    std::fill(winding_.begin(), winding_.end(), 0);
    std::fill(inside_.begin(), inside_.end(), 0);
    inside_count_ = 0;
  }

  // Operand counts set to `counts` (one per operand).
  void load_operands(std::span<const int32_t> counts) {
    inside_count_ = 0;
    for (size_t g = 0; g < counts.size(); ++g) {
      winding_[g] = counts[g];
      inside_[g] = inside_for(g, counts[g]);
      inside_count_ += inside_[g];
    }
  }

  void add_cell(size_t c, double v) {
    cells_[c] += static_cast<float>(v);
    touched_[c >> kBlockShift] = 1;
  }

  // Area of the strip right of one straight edge piece, as deltas: the prefix sum of a row turns
  // them into the covered fraction of each pixel.
  void add_edge_area(double xa, double xb, double h, double sigma) {
    // Garbage geometry (overflowing slopes) must neither poison the row nor index from a NaN.
    if (!std::isfinite(xa) || !std::isfinite(xb)) return;
    double lo = std::min(xa, xb), hi = std::max(xa, xb);
    const double span = hi - lo;
    const double w = static_cast<double>(width_);
    if (lo < 0) {
      // A vertical piece left of the rect covers the whole row right of it. Stopping here also
      // keeps one that straddles 0 within rounding from being counted a second time below.
      if (span <= 1e-12) {
        add_cell(0, sigma * h);
        return;
      }
      add_cell(0, sigma * (std::min(hi, 0.0) - lo) * h / span);
      if (hi <= 0) return;
      lo = 0;
    }
    if (lo >= w) return;
    // From here 0 <= lo < width, so truncation is floor (and much cheaper than a libm call).
    if (span <= 1e-12) {
      const auto c = static_cast<size_t>(lo);
      const double f = lo - static_cast<double>(c);
      add_cell(c, sigma * h * (1 - f));
      add_cell(c + 1, sigma * h * f);
      return;
    }
    hi = std::min(hi, w);
    const double k = h / span;
    // The rows by pointers held here: a flag store may alias anything, so the compiler would
    // otherwise load both lists' addresses again for every cell.
    float* const cells = cells_.data();
    uint8_t* const touched = touched_.data();
    for (double x = lo; x < hi;) {
      const auto c = static_cast<size_t>(x);
      const double fc = static_cast<double>(c);
      const double x2 = std::min(fc + 1, hi);
      const double part = (x2 - x) * k;
      const double mid = (x + x2) / 2 - fc;
      cells[c] += static_cast<float>(sigma * part * (1 - mid));
      cells[c + 1] += static_cast<float>(sigma * part * mid);
      touched[c >> kBlockShift] = 1;
      touched[(c + 1) >> kBlockShift] = 1;
      x = x2;
    }
  }

  double edge_x(const PathEdge& e, double y) const { return e.x_top + (y - e.y_top) * e.dxdy - x0_; }

  const FlattenedPath& p_;
  std::vector<uint32_t>& active_;
  std::vector<double>& breaks_;
  // Whether the pieces being evaluated start at the row's left end, where an inverted path's
  // coverage begins; pieces further right carry on from the running sum instead.
  bool lead_ = true;
  std::vector<int32_t>& winding_;

 private:
  template <typename T>
  void finish_row(T* out) {
    const size_t w = static_cast<size_t>(width_);
    double s = 0;
    // Held here, as in add_edge_area: the byte stores would make every access load them again.
    uint8_t* const touched = touched_.data();
    const size_t blocks = touched_.size();
    for (size_t b = 0; b < blocks; ++b) {
      const size_t i0 = b << kBlockShift;
      if (i0 >= w) break;
      const size_t i1 = std::min(i0 + (size_t{1} << kBlockShift), w);
      if (!touched[b]) {
        // All deltas here are zero, so the running sum and its clamped value do not change; extend
        // the run over every following untouched block.
        const size_t e = next_touched(b + 1, (w + (size_t{1} << kBlockShift) - 1) >> kBlockShift);
        fill_run(out + i0, std::min(e << kBlockShift, w) - i0, out_value<T>(clamp01(s)));
        b = e - 1;
        continue;
      }
      touched[b] = 0;
      if constexpr (std::is_same_v<T, float>) {
        if (stream_) {
          // Plain stores here would each wait for their line to be read from memory first, which on
          // a large output costs more than all the streamed runs around them.
          alignas(16) float vals[size_t{1} << kBlockShift];
          s = prefix_cells(i0, i1, s, vals);
          stream_copy(out + i0, vals, i1 - i0);
          continue;
        }
      }
      s = prefix_cells(i0, i1, s, out + i0);
    }
    // The cell past the row end only ever receives the right half of the last column's deltas.
    cells_[w] = 0.0f;
    touched[blocks - 1] = 0;
  }

  // The first touched block in [b, end), or end. Most of a row's blocks are untouched; they are
  // skipped sixteen flags at a time (eight without SSE2).
  size_t next_touched(size_t b, size_t end) const {
    const uint8_t* t = touched_.data();
#if defined(__SSE2__)
    for (; b + 16 <= end; b += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + b));
      const int zero = _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()));
      if (zero != 0xffff) return b + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(~zero)));
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
      for (; b + 8 <= end; b += 8) {
        uint64_t v;
        std::memcpy(&v, t + b, 8);
        if (v != 0) return b + static_cast<size_t>(std::countr_zero(v)) / 8;
      }
    }
    while (b < end && t[b] == 0) ++b;
    return b;
  }

  static float clamp01(double s) { return s > 0 ? static_cast<float>(std::min(s, 1.0)) : 0.0f; }

  template <typename T>
  static T out_value(float v) {
    if constexpr (std::is_same_v<T, float>)
      return v;
    else
      return to_a8(v);
  }

  // Running sum of cells [i0, i1) from s into out[0 .. i1 - i0), the cells cleared; returns the sum. A
  // touched block holds a few boundaries among zero cells: four zeros in a row leave the sum as it
  // is, so they are written without the chain of dependent additions.
  template <typename T>
  double prefix_cells(size_t i0, size_t i1, double s, T* out) {
    float* const cells = cells_.data();
    size_t i = i0;
#if defined(__SSE2__)
    T now = out_value<T>(clamp01(s));  // the value for s as it stands
    for (; i + 4 <= i1; i += 4) {
      const __m128 v = _mm_loadu_ps(cells + i);
      if (_mm_movemask_ps(_mm_cmpneq_ps(v, _mm_setzero_ps())) == 0) {
        if constexpr (std::is_same_v<T, float>)
          _mm_storeu_ps(out + (i - i0), _mm_set1_ps(now));
        else
          std::memset(out + (i - i0), now, 4);
        continue;
      }
      alignas(16) float c[4];
      _mm_store_ps(c, v);
      _mm_storeu_ps(cells + i, _mm_setzero_ps());
      if constexpr (std::is_same_v<T, uint8_t>) {
        // The sums stay one dependent chain; clamp01 and to_a8 of all four follow in vectors,
        // without the branches of the scalar clamp. max(s, 0) gives 0 for NaN as clamp01 does.
        // The sums are paired in registers: storing them and loading them back as pairs stalls on
        // store forwarding, which measured as the costliest step of a boundary block.
        const double s0 = s + static_cast<double>(c[0]);
        const double s1 = s0 + static_cast<double>(c[1]);
        const double s2 = s1 + static_cast<double>(c[2]);
        const double s3 = s2 + static_cast<double>(c[3]);
        s = s3;
        const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0);
        const __m128d lo = _mm_min_pd(_mm_max_pd(_mm_unpacklo_pd(_mm_set_sd(s0), _mm_set_sd(s1)), zero), one);
        const __m128d hi = _mm_min_pd(_mm_max_pd(_mm_unpacklo_pd(_mm_set_sd(s2), _mm_set_sd(s3)), zero), one);
        const __m128 f = _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
        const __m128i q = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(f, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
        const __m128i b = _mm_packus_epi16(_mm_packs_epi32(q, q), _mm_setzero_si128());
        const auto word = static_cast<uint32_t>(_mm_cvtsi128_si32(b));
        std::memcpy(out + (i - i0), &word, 4);
        now = static_cast<uint8_t>(word >> 24);
      } else {
        for (size_t k = 0; k < 4; ++k) {
          s += c[k];
          out[i - i0 + k] = now = out_value<T>(clamp01(s));
        }
      }
    }
#endif
    for (; i < i1; ++i) {
      s += cells[i];
      cells[i] = 0.0f;
      out[i - i0] = out_value<T>(clamp01(s));
    }
    return s;
  }

  // Runs of one value are most of a large fill's output. Rows of buffers far larger than the caches
  // are streamed past them, which also spares reading the lines before writing them.
  void fill_run(float* p, size_t n, float v) const {
#if defined(__SSE2__)
    const __m128 v4 = _mm_set1_ps(v);
    while (n > 0 && (reinterpret_cast<uintptr_t>(p) & 15) != 0) *p++ = v, --n;
    if (stream_) {
      for (; n >= 8; n -= 8, p += 8) {
        _mm_stream_ps(p, v4);
        _mm_stream_ps(p + 4, v4);
      }
    } else {
      for (; n >= 8; n -= 8, p += 8) {
        _mm_store_ps(p, v4);
        _mm_store_ps(p + 4, v4);
      }
    }
#endif
    std::fill(p, p + n, v);
  }

  static void fill_run(uint8_t* p, size_t n, uint8_t v) {
    static const raster::VectorLevel level = raster::best_vector_level();
    detail::fill_a8_run(p, n, v, level);
  }

  static void stream_copy(float* p, const float* src, size_t n) {
#if defined(__SSE2__)
    while (n > 0 && (reinterpret_cast<uintptr_t>(p) & 15) != 0) *p++ = *src++, --n;
    for (; n >= 4; n -= 4, p += 4, src += 4) _mm_stream_ps(p, _mm_loadu_ps(src));
#endif
    std::copy(src, src + n, p);
  }

 public:
  // Streams the long runs (for outputs far larger than the caches); the caller fences afterwards.
  void set_streaming(bool on) { stream_ = on; }
  const detail::RasterWork& work() const { return work_; }

 protected:
  detail::RasterWork work_;

 private:
  bool stream_ = false;
  double x0_;
  int64_t width_;
  std::vector<float>& cells_;
  std::vector<uint8_t>& touched_;
  std::vector<uint8_t>& inside_;
  int inside_count_ = 0;
};

// The straightforward form: a strip between every two consecutive edge ends, the crossings of each
// strip sorted afresh, one trapezoid per edge and strip.
class StripRasterizer : public RowRasterizerBase<StripRasterizer> {
 public:
  using RowRasterizerBase::RowRasterizerBase;

  void accumulate_row(double top, double bottom) {
    const auto& edges = p_.edges;
    breaks_.clear();
    breaks_.push_back(top);
    breaks_.push_back(bottom);
    for (uint32_t i : active_) {
      const PathEdge& e = edges[i];
      if (e.y_top > top && e.y_top < bottom) breaks_.push_back(e.y_top);
      if (e.y_bottom > top && e.y_bottom < bottom) breaks_.push_back(e.y_bottom);
    }
    std::sort(breaks_.begin(), breaks_.end());
    breaks_.erase(std::unique(breaks_.begin(), breaks_.end()), breaks_.end());
    for (size_t k = 0; k + 1 < breaks_.size(); ++k) accumulate_strip(breaks_[k], breaks_[k + 1], 0);
  }

 private:
  struct Crossing {
    double xa, xb;
    int64_t key;  // total-order key of the midpoint x
    uint32_t edge;
  };

  void gather(double a, double b) {
    const double m = (a + b) / 2;
    crossings_.clear();
    for (uint32_t i : active_) {
      const PathEdge& e = p_.edges[i];
      if (!(e.y_top <= m && m <= e.y_bottom)) continue;
      const double xa = edge_x(e, a), xb = edge_x(e, b);
      crossings_.push_back({xa, xb, total_order_key((xa + xb) / 2), i});
    }
    std::sort(crossings_.begin(), crossings_.end(), [](const Crossing& l, const Crossing& r) {
      return l.key != r.key ? l.key < r.key : l.edge < r.edge;
    });
  }

  friend class RowRasterizerBase<StripRasterizer>;

  static void activated(uint32_t) {}

  bool has_crossings() const { return !crossings_.empty(); }

  // Two edges that swap order inside the strip cross there: the strip is split at the crossing so
  // every piece has its edges in a fixed left-to-right order. NaN: no pair crosses.
  double find_split(double a, double b) const {
    for (size_t k = 0; k + 1 < crossings_.size(); ++k) {
      const Crossing& l = crossings_[k];
      const Crossing& r = crossings_[k + 1];
      if (l.xa > r.xa + 1e-9 || l.xb > r.xb + 1e-9) return split_height(a, b, l.xa - r.xa, l.xb - r.xb);
    }
    return std::numeric_limits<double>::quiet_NaN();
  }

  void evaluate_spans(double a, double b) {
    const double h = b - a;
    bool state = p_.inverted;
    if (state) add_cell(0, h);
    reset_operands();
    for (const Crossing& c : crossings_) {
      const PathEdge& e = p_.edges[c.edge];
      const bool covered = covered_after(e.operand, e.winding);
      if (covered != state) {
        add_edge_area(c.xa, c.xb, h, covered ? 1.0 : -1.0);
        state = covered;
      }
    }
  }

  std::vector<Crossing> crossings_;
};

// The fast form. Inside a row, edges that continue one another (links) form monotone chains, and a
// chain is one boundary: the row is cut only where a chain starts or ends and where two chains cross,
// instead of at every end of every short edge of a flattened curve. Within a strip the chains keep
// their left-to-right order (checked at the strip's ends and at every joint of both neighbours, where
// the piecewise-linear difference of two chains can change sign), so each chain's edge pieces take
// one sign. Chains far apart in x are cut apart too: each group of neighbouring chains has its own
// strips (see accumulate_row). The areas equal those of the strip form up to rounding.
class ChainRasterizer : public RowRasterizerBase<ChainRasterizer> {
 public:
  ChainRasterizer(const FlattenedPath& path, const Rect& rect)
      : RowRasterizerBase(path, rect), linked_(path.links.size() == path.edges.size()) {
    if (!linked_) return;
    // Each pass marks with its own number, so the marks of earlier passes (a band of a large path
    // among hundreds) never need clearing; when the numbers wrap, all are cleared once.
    Scratch& s = scratch_.get();
    if (++s.pass == 0) {
      std::fill(continued_.begin(), continued_.end(), 0);
      s.pass = 1;
    }
    pass_ = s.pass;
    if (continued_.size() < path.edges.size()) continued_.resize(path.edges.size(), 0);
  }
  ~ChainRasterizer() {
    if (continued_.size() > kKeptFlags) std::vector<uint32_t>().swap(continued_);
  }
  ChainRasterizer(const ChainRasterizer&) = delete;
  ChainRasterizer& operator=(const ChainRasterizer&) = delete;

  // The chains of a row fall into groups whose x ranges over the row are apart: a boundary of one
  // group never meets one of another, so each group is cut into strips at its own chain ends and
  // crossings only, and the winding between groups is the same at every height of the row. A row
  // crossing a stroke in a dozen places then evaluates a dozen small groups, not every chain at
  // every join anywhere in the row.
  void accumulate_row(double top, double bottom) {
    build_chains(top, bottom);
    const uint32_t n = chain_count_;
    if (n > kCarriedOrder) placed_.assign(n, 0);
    const bool single = p_.operands.size() == 1;
    carry_w_ = 0;
    if (!single) carry_.assign(p_.operands.size(), 0);
    lead_ = true;
    if (n < kGroupedChains || !form_groups()) {
      if (all_.size() < n) {
        const auto had = static_cast<uint32_t>(all_.size());
        all_.resize(n);
        std::iota(all_.begin() + had, all_.end(), had);
      }
      accumulate_group(top, bottom, std::span<const uint32_t>(all_).first(n));
      return;
    }
    size_t g0 = 0;
    for (size_t gi = 0; gi < group_ends_.size();) {
      // A horizontal edge (the rasteriser keeps none) may join chain ends of two groups across the
      // gap between them, and the winding in the gap then changes at its height. Such groups are
      // evaluated as one: groups are merged rightwards until their chain ends balance.
      ends_.clear();
      size_t g1 = g0;
      do {
        const size_t next = group_ends_[gi++];
        if (gi < group_ends_.size())  // the ends are looked at only before another group
          for (size_t k = g1; k < next; ++k) add_ends(chains_[grouped_[k]], top, bottom);
        g1 = next;
      } while (gi < group_ends_.size() && !ends_balance());
      evaluated_ = false;
      accumulate_group(top, bottom, std::span<const uint32_t>(grouped_).subspan(g0, g1 - g0));
      // The winding right of the group, where the next one starts. Every evaluated piece ends with
      // the same counts (the group's chain ends balance), so the last one speaks for all.
      if (evaluated_) {
        carry_w_ = end_w_;
        if (!single) std::copy(winding_.begin(), winding_.end(), carry_.begin());
      }
      lead_ = false;
      g0 = g1;
    }
  }

 private:
  struct Chain {
    uint32_t first = 0, count = 0;  // range of chain_edges_
    mutable uint32_t below = 0;     // where first_below last stopped
    double top = 0, bottom = 0;     // its extent inside the row
    double xmin = 0, xmax = 0;      // its x range inside the row (set where a row may be grouped)
    int32_t winding = 0;
    uint32_t operand = 0;
  };

  void accumulate_group(double top, double bottom, std::span<const uint32_t> group) {
    if (group.size() == 1) return accumulate_lone(group[0], top, bottom);
    if (group.size() == 2 && accumulate_pair(group[0], group[1], top, bottom)) return;
    crossings_.clear();
    carried_ = group.size() > kCarriedOrder;
    breaks_.clear();
    breaks_.push_back(top);
    breaks_.push_back(bottom);
    for (const uint32_t ci : group) {
      const Chain& c = chains_[ci];
      if (c.top > top) breaks_.push_back(c.top);
      if (c.bottom < bottom) breaks_.push_back(c.bottom);
    }
    insertion_sort(breaks_, std::less<double>());
    breaks_.erase(std::unique(breaks_.begin(), breaks_.end()), breaks_.end());
    for (size_t k = 0; k + 1 < breaks_.size(); ++k) {
      const double a = breaks_[k], b = breaks_[k + 1];
      strip_chains_.clear();
      for (const uint32_t ci : group)
        if (chains_[ci].top <= a && chains_[ci].bottom >= b) strip_chains_.push_back(ci);
      accumulate_strip(a, b, 0);
    }
  }

  // grouped_: the chains ordered by their least x; group_ends_: where each group ends in it. Ranges
  // closer than a small gap join one group: chains that meet at a vertex may miss each other there
  // by rounding, and a group boundary through a vertex would see the winding change along it.
  // The ranges come with the chains (build_chains). False (and no groups) where some chain's range
  // is not finite.
  bool form_groups() {
    const uint32_t n = chain_count_;
    if (!ranges_finite_) return false;
    grouped_.resize(n);
    group_ends_.clear();
    // One integer per chain sorts several times faster than (x, chain) pairs: the order key of the
    // least x in the high bits, the chain in the low ones. Chains whose x differs only in the bits
    // given up (a few dozen ulps) may come in either order. That cannot join what is apart or part
    // what touches, as ranges split only where they lie a gap far larger than that apart; and the
    // order inside a group never matters, as its crossings are sorted by a total order.
    const int shift = std::bit_width(n);
    order_.clear();
    for (uint32_t ci = 0; ci < n; ++ci) {
      const auto x = static_cast<uint64_t>(total_order_key(chains_[ci].xmin)) ^ (uint64_t{1} << 63);
      order_.push_back((x >> shift << shift) | ci);
    }
    std::sort(order_.begin(), order_.end());
    const uint64_t chain_bits = (uint64_t{1} << shift) - 1;
    double reach = chains_[order_[0] & chain_bits].xmax;
    grouped_[0] = static_cast<uint32_t>(order_[0] & chain_bits);
    for (uint32_t k = 1; k < n; ++k) {
      grouped_[k] = static_cast<uint32_t>(order_[k] & chain_bits);
      const Chain& c = chains_[grouped_[k]];
      if (c.xmin - reach > kGroupGap * (1 + std::abs(reach))) group_ends_.push_back(k);
      reach = std::max(reach, c.xmax);
    }
    group_ends_.push_back(n);
    return true;
  }

  // Winding added where a chain starts inside the row and removed where one ends, per operand.
  struct ChainEnd {
    double y;
    uint32_t operand;
    int32_t winding;
  };

  void add_ends(const Chain& c, double top, double bottom) {
    if (c.top > top) ends_.push_back({c.top, c.operand, c.winding});
    if (c.bottom < bottom) ends_.push_back({c.bottom, c.operand, -c.winding});
  }

  // Whether the chain ends gathered cancel at every height and for every operand: then the winding
  // right of the chains is the same at every height of the row.
  bool ends_balance() {
    if (ends_.empty()) return true;
    insertion_sort(ends_, [](const ChainEnd& l, const ChainEnd& r) {
      return l.y != r.y ? l.y < r.y : l.operand < r.operand;
    });
    int32_t sum = 0;
    for (size_t k = 0; k < ends_.size(); ++k) {
      sum += ends_[k].winding;
      const bool last = k + 1 == ends_.size() || ends_[k + 1].y != ends_[k].y ||
                        ends_[k + 1].operand != ends_[k].operand;
      if (last && sum != 0) return false;
      if (last) sum = 0;
    }
    return true;
  }

  // A group of one chain: nothing crosses it, so its pieces need neither gathering nor splitting.
  // The same pieces and sums as the general form, which this only shortens.
  void accumulate_lone(uint32_t ci, double top, double bottom) {
    const Chain& c = chains_[ci];
    uncrossed_strip(top, c.top);
    if (c.bottom - c.top > 1e-12) {
      ++work_.strips;
      const PathEdge& e = p_.edges[chain_edges(c)[0]];
      if (p_.operands.size() != 1) {
        // Only the chain and, for a chain of one edge, its ends are read when spans are evaluated.
        crossings_.assign(1, Crossing{edge_x(e, c.top), edge_x(e, c.bottom), 0, 0, 0, ci, 0});
        evaluate_spans(c.top, c.bottom);
      } else {
        // evaluate_spans for one crossing and one operand, without the crossing list: most groups
        // of a stroke's rows are one side of the stroke alone.
        const bool even_odd = p_.operands[0].fill_rule == 1;
        const auto covered = [&](int32_t w) { return (even_odd ? (w & 1) != 0 : w != 0) != p_.inverted; };
        const double h = c.bottom - c.top;
        const bool before = covered(carry_w_);
        if (before && lead_) add_cell(0, h);
        evaluated_ = true;
        end_w_ = carry_w_ + c.winding;
        if (covered(end_w_) != before) {
          const double sigma = before ? -1.0 : 1.0;
          if (c.count == 1)
            add_edge_area(edge_x(e, c.top), edge_x(e, c.bottom), h, sigma);
          else
            add_chain_area(c, c.top, c.bottom, sigma);
        }
      }
    }
    uncrossed_strip(c.bottom, bottom);
  }

  // The commonest groups: two boundaries over the same heights of the row (through the whole row,
  // or meeting at a vertex inside it) that keep their order there, checked as the general form
  // checks the one strip they share. The row is then that strip and the uncrossed ones above and
  // below it, and the pieces are evaluated straight away; the strips, crossings and checks are
  // those the general form takes, so are the sums. False (nothing added) for any other pair, which
  // the general form takes: the checks only read the chains where the general form reads them first.
  bool accumulate_pair(uint32_t c0, uint32_t c1, double top, double bottom) {
    const double t = chains_[c0].top, b = chains_[c0].bottom;
    if (chains_[c1].top != t || chains_[c1].bottom != b) return false;
    crossings_.clear();
    crossings_.push_back(crossing(c0, t, b));
    crossings_.push_back(crossing(c1, t, b));
    const Crossing &l = crossings_[0], &r = crossings_[1];
    if (r.key != l.key ? r.key < l.key : r.lead_edge < l.lead_edge) std::swap(crossings_[0], crossings_[1]);
    const Crossing &lc = crossings_[0], &rc = crossings_[1];
    // Ranges that overlap by more than a touch may still keep their order: the joints tell.
    if (lc.xmax > rc.xmin && (lc.xmax - rc.xmin) * (b - t) > kNegligibleArea / 2 &&
        !std::isnan(misorder_split(chains_[lc.chain], chains_[rc.chain], t, b, lc.xa - rc.xa, lc.xb - rc.xb)))
      return false;
    uncrossed_strip(top, t);
    if (b - t > 1e-12) {
      ++work_.strips;
      evaluate_spans(t, b);
    }
    uncrossed_strip(b, bottom);
    return true;
  }

  // A strip of a group that no chain of it crosses.
  void uncrossed_strip(double a, double b) {
    if (b - a <= 1e-12) return;
    ++work_.strips;
    if (p_.inverted && lead_) add_cell(0, b - a);
  }

  struct Crossing {
    double xa, xb;
    double xmin, xmax;  // x range over the strip
    int64_t key;
    uint32_t chain;
    uint32_t lead_edge;  // tie-break: first edge index of the chain
  };

  // The chains and their edge lists are written through pointers into lists that only grow, with
  // the counts in locals: as push_backs, every store of an index or a field might for all the
  // compiler knows alter the lists' own ends, which were then loaded and stored again for each one.
  // No edge belongs to two chains and every edge of a chain is active, so neither list outgrows the
  // active list.
  void build_chains(double top, double bottom) {
    const size_t active = active_.size();
    if (chains_.size() < active) chains_.resize(active);
    if (chain_edges_.size() < active) chain_edges_.resize(active);
    Chain* const chains = chains_.data();
    uint32_t* const ids = chain_edges_.data();
    uint32_t nc = 0, ne = 0;
    // Rows of fewer edges have fewer chains than are ever grouped, so they need no x ranges.
    const bool ranges = active >= kGroupedChains;
    bool finite = true;
    // Paths without links make every edge a chain of its own.
    const PathEdge* const edges = p_.edges.data();
    const uint32_t* const links = linked_ ? p_.links.data() : nullptr;
    const uint32_t* const continued = continued_.data();
    const uint32_t pass = pass_;
    auto continues_in_row = [&](uint32_t e) {
      return links && edges[e].y_bottom < bottom && links[e] != kNoEdge;
    };
    for (const uint32_t e : active_) {
      // An edge continuing another is no chain head where its top lies inside the row: the edge it
      // continues ends there, at the same height, so it is active and its chain takes this one in.
      if (links && continued[e] == pass && edges[e].y_top > top) continue;
      Chain& c = chains[nc++];
      c.first = ne;
      c.below = 0;
      c.top = std::max(edges[e].y_top, top);
      c.winding = edges[e].winding;
      c.operand = edges[e].operand;
      uint32_t cur = e;
      ids[ne++] = cur;
      if (!ranges) {
        // The bound only guards against links that break the rule above; the path's own never do.
        while (ne < active && continues_in_row(cur)) {
          cur = links[cur];
          ids[ne++] = cur;
        }
        c.bottom = std::min(edges[cur].y_bottom, bottom);
      } else {
        // The x range as form_groups wants it, from the edges while they are at hand: x at the top
        // and at the lower end of every edge within the row.
        double lo = edge_x(edges[cur], c.top), hi = lo;
        while (ne < active && continues_in_row(cur)) {
          const double x = edge_x(edges[cur], edges[cur].y_bottom);
          lo = std::min(lo, x), hi = std::max(hi, x);
          cur = links[cur];
          ids[ne++] = cur;
        }
        c.bottom = std::min(edges[cur].y_bottom, bottom);
        const double x = edge_x(edges[cur], c.bottom);
        c.xmin = std::min(lo, x), c.xmax = std::max(hi, x);
        finite &= std::isfinite(c.xmin + c.xmax);
      }
      c.count = ne - c.first;
    }
    chain_count_ = nc;
    ranges_finite_ = finite;
  }

  std::span<Chain> row_chains() { return {chains_.data(), chain_count_}; }

  // An edge's predecessor (the edge it continues) always starts higher, so it becomes active first
  // and marks its successor.
  void activated(uint32_t e) {
    if (linked_ && p_.links[e] != kNoEdge) continued_[p_.links[e]] = pass_;
  }

  std::span<const uint32_t> chain_edges(const Chain& c) const {
    return {chain_edges_.data() + c.first, c.count};
  }

  // Index into chain_edges(c) of the first edge reaching below height a. The heights asked for only
  // grow within a row (strips and their split pieces go top to bottom), so the walk resumes where
  // the last one stopped.
  uint32_t first_below(const Chain& c, double a) const {
    const auto ids = chain_edges(c);
    uint32_t i = c.below;
    while (i + 1 < ids.size() && p_.edges[ids[i]].y_bottom <= a) ++i;
    c.below = i;
    return i;
  }

  // The crossings of every chain spanning [a, b], in left-to-right order. Rows with many chains
  // rebuild the list in the order the previous strip (or split piece) ended in: chains keep it but
  // for the few that start there or cross, so the sort only moves those few, where sorting afresh
  // took a third of the time of rows crowded with crossing boundaries. The order is total (ties go
  // by lead edge), so where the sort starts from never changes the result.
  void gather(double a, double b) {
    const auto less = [](const Crossing& l, const Crossing& r) {
      return l.key != r.key ? l.key < r.key : l.lead_edge < r.lead_edge;
    };
    if (!carried_) {
      crossings_.clear();
      for (uint32_t ci : strip_chains_) crossings_.push_back(crossing(ci, a, b));
      insertion_sort(crossings_, less);
      return;
    }
    size_t n = 0;
    for (size_t k = 0; k < crossings_.size(); ++k) {
      const uint32_t ci = crossings_[k].chain;
      if (chains_[ci].top > a || chains_[ci].bottom < b) continue;  // not in this strip
      crossings_[n++] = crossing(ci, a, b);
      placed_[ci] = 1;
    }
    crossings_.resize(n);
    for (uint32_t ci : strip_chains_)
      if (!placed_[ci]) crossings_.push_back(crossing(ci, a, b));
    for (const Crossing& c : crossings_) placed_[c.chain] = 0;
    sort_nearly_sorted(crossings_, less);
  }

  // x at both strip ends and the x range over the strip (joints included) of chain `ci`.
  Crossing crossing(uint32_t ci, double a, double b) const {
    const Chain& c = chains_[ci];
    const auto ids = chain_edges(c);
    uint32_t i = first_below(c, a);
    const double xa = edge_x(p_.edges[ids[i]], a);
    double lo = xa, hi = xa;
    while (i + 1 < ids.size() && p_.edges[ids[i]].y_bottom < b) {
      const double xj = edge_x(p_.edges[ids[i]], p_.edges[ids[i]].y_bottom);
      lo = std::min(lo, xj), hi = std::max(hi, xj);
      ++i;
    }
    const double xb = edge_x(p_.edges[ids[i]], b);
    lo = std::min(lo, xb), hi = std::max(hi, xb);
    return {xa, xb, lo, hi, total_order_key((xa + xb) / 2), ci, ids[0]};
  }

  // Where the strip must be cut so that neighbours keep their order in each piece, or NaN when every
  // neighbouring pair already does (up to a negligible area).
  double find_split(double a, double b) const {
    for (size_t k = 0; k + 1 < crossings_.size(); ++k) {
      const Crossing& lc = crossings_[k];
      const Crossing& rc = crossings_[k + 1];
      if (lc.xmax <= rc.xmin) continue;  // apart over the whole strip
      // No misordered run holds more area than the overlap of the two x ranges times the height;
      // with half the allowance to spare for rounding, pairs that merely touch (at a shared vertex,
      // say) need no walk along their joints.
      if ((lc.xmax - rc.xmin) * (b - a) <= kNegligibleArea / 2) continue;
      const double split =
          misorder_split(chains_[lc.chain], chains_[rc.chain], a, b, lc.xa - rc.xa, lc.xb - rc.xb);
      if (!std::isnan(split)) return split;
    }
    return std::numeric_limits<double>::quiet_NaN();
  }

  // The pair (l, r) is evaluated with l first, which is wrong wherever d(y) = x_l(y) - x_r(y) > 0.
  // Between the joints of both chains d is linear, so its positive runs and their areas are exact.
  // A run whose area is negligible is left alone: boundaries that meet at a shared vertex differ
  // there by rounding (more so when one is nearly horizontal), and cutting at such a touch only
  // produces slivers in which the same touch recurs. A run that matters is cut off at the first of
  // its ends that lies inside the strip, so each cut removes one real crossing.
  double misorder_split(const Chain& l, const Chain& r, double a, double b, double d_a, double d_b) const {
    const auto li = chain_edges(l), ri = chain_edges(r);
    uint32_t i = first_below(l, a), j = first_below(r, a);
    double y = a, d = d_a;
    double run_start = a, area = 0, peak_y = a, peak_d = 0;
    for (;;) {
      const PathEdge& el = p_.edges[li[i]];
      const PathEdge& er = p_.edges[ri[j]];
      const double next = std::min({el.y_bottom, er.y_bottom, b});
      const double dn = next >= b ? d_b : edge_x(el, next) - edge_x(er, next);
      const double h = next - y;
      if (d > 0 && dn > 0) {
        area += (d + dn) / 2 * h;
      } else if (d > 0) {  // the run ends inside this piece
        const double end = y + h * (d / (d - dn));
        area += d / 2 * (end - y);
        if (area > kNegligibleArea) return cut_run(run_start, end, peak_y, a, b);
        area = 0;
      } else if (dn > 0) {  // a run starts inside this piece
        run_start = y + h * (-d / (dn - d));
        area = dn / 2 * (next - run_start);
        peak_d = 0;
      }
      if (next >= b) break;
      if (dn > peak_d) peak_d = dn, peak_y = next;
      if (el.y_bottom <= next && i + 1 < li.size()) ++i;
      if (er.y_bottom <= next && j + 1 < ri.size()) ++j;
      y = next;
      d = dn;
    }
    // Non-finite geometry makes the area NaN, which is never more than negligible.
    return d_b > 0 && area > kNegligibleArea ? cut_run(run_start, b, peak_y, a, b)
                                             : std::numeric_limits<double>::quiet_NaN();
  }

  // Where to cut [a, b] for a misordered run [start, end]: at its start or end when that lies inside
  // the strip; a run spanning the strip (its ends touch) is cut at its widest joint, after which each
  // piece is ordered by its ends. The middle is the last resort, which still makes progress.
  static double cut_run(double start, double end, double peak_y, double a, double b) {
    for (const double y : {start, end, peak_y})
      if (y > a + kMinSplitStep && y < b - kMinSplitStep) return y;
    return (a + b) / 2;
  }

  friend class RowRasterizerBase<ChainRasterizer>;

  bool has_crossings() const { return !crossings_.empty(); }

  void evaluate_spans(double a, double b) {
    const double h = b - a;
    const bool single = p_.operands.size() == 1;
    const bool even_odd = single && p_.operands[0].fill_rule == 1;
    int32_t w = carry_w_;
    bool state;
    if (single) {
      state = (even_odd ? (w & 1) != 0 : w != 0) != p_.inverted;
    } else {
      load_operands(carry_);
      state = covered_now();
    }
    if (state && lead_) add_cell(0, h);
    evaluated_ = true;
    for (const Crossing& c : crossings_) {
      const Chain& ch = chains_[c.chain];
      bool covered;
      if (single) {
        w += ch.winding;
        covered = (even_odd ? (w & 1) != 0 : w != 0) != p_.inverted;
      } else {
        covered = covered_after(ch.operand, ch.winding);
      }
      if (covered == state) continue;
      const double sigma = covered ? 1.0 : -1.0;
      state = covered;
      if (ch.count == 1) {
        add_edge_area(c.xa, c.xb, h, sigma);
        continue;
      }
      add_chain_area(ch, a, b, sigma);
    }
    end_w_ = w;
  }

  // The area right of chain `ch` over [a, b], edge piece by edge piece, with sign sigma.
  void add_chain_area(const Chain& ch, double a, double b, double sigma) {
    const auto ids = chain_edges(ch);
    for (uint32_t i = first_below(ch, a); i < ids.size(); ++i) {
      const PathEdge& e = p_.edges[ids[i]];
      if (e.y_top >= b) break;
      const double lo = std::max(a, e.y_top), hi = std::min(b, e.y_bottom);
      if (hi > lo) add_edge_area(edge_x(e, lo), edge_x(e, hi), hi - lo, sigma);
    }
  }

  struct Scratch {
    std::vector<uint32_t> continued;  // per edge: the number of the last pass that marked it
    uint32_t pass = 0;
    std::vector<Chain> chains;
    std::vector<uint32_t> chain_edges;
    std::vector<uint32_t> strip_chains;
    std::vector<Crossing> crossings;
    std::vector<uint8_t> placed;
    std::vector<uint64_t> order;
    std::vector<ChainEnd> ends;
    std::vector<uint32_t> grouped;
    std::vector<uint32_t> all;
    std::vector<uint32_t> group_ends;
    std::vector<int32_t> carry;
  };

  bool linked_;
  Borrowed<Scratch> scratch_;
  // Whether the edge continues another (is some edge's link), for the edges activated so far: the
  // edges marked with this pass's number.
  std::vector<uint32_t>& continued_ = scratch_.get().continued;
  uint32_t pass_ = 0;
  std::vector<Chain>& chains_ = scratch_.get().chains;  // the row's are the first chain_count_
  uint32_t chain_count_ = 0;
  bool ranges_finite_ = true;  // every chain's x range is finite (set with the ranges)
  std::vector<uint32_t>& chain_edges_ = scratch_.get().chain_edges;
  std::vector<uint32_t>& strip_chains_ = scratch_.get().strip_chains;
  std::vector<Crossing>& crossings_ = scratch_.get().crossings;  // also the order the last strip ended in
  std::vector<uint8_t>& placed_ = scratch_.get().placed;         // per chain, only while gathering
  std::vector<uint64_t>& order_ = scratch_.get().order;  // chains by least x (see form_groups)
  std::vector<ChainEnd>& ends_ = scratch_.get().ends;
  std::vector<uint32_t>& grouped_ = scratch_.get().grouped;
  std::vector<uint32_t>& all_ = scratch_.get().all;  // 0, 1, 2, ...: every chain as one group
  std::vector<uint32_t>& group_ends_ = scratch_.get().group_ends;
  std::vector<int32_t>& carry_ = scratch_.get().carry;  // operand counts left of the group (several operands)
  int32_t carry_w_ = 0;  // the count left of the group (one operand)
  int32_t end_w_ = 0;    // the count after the last piece evaluated (one operand)
  bool evaluated_ = false;
  bool carried_ = false;  // the group is large enough to start each strip from the last one's order
};

// Outputs this large are written past the caches.
constexpr uint64_t kStreamingPixels = uint64_t{4} << 20;

size_t coverage_size(const Rect& rect) {
  const auto bytes = base::buffer_bytes(rect.area(), sizeof(float));
  if (!bytes) throw std::bad_alloc();
  return static_cast<size_t>(rect.area());
}

}  // namespace

// 8-bit rows are a quarter of the bytes and written with plain stores: streamed runs meeting the
// plainly written boundary blocks in shared lines measured several times slower. Runs of a row's
// length are stored here in a vector loop: the library fill starts a string store for them, which
// measured slower than the stores it stands for. Long runs take 32-byte stores where the processor has
// them: on a cache-resident output they measured a tenth off a large fill.
void detail::fill_a8_run(uint8_t* p, size_t n, uint8_t v, raster::VectorLevel level) {
#if defined(__x86_64__)
  if (n >= 256 && level != raster::VectorLevel::Scalar) return fill_bytes_avx2(p, n, v);
#else
  (void)level;
#endif
#if defined(__SSE2__)
  const __m128i v16 = _mm_set1_epi8(static_cast<char>(v));
  for (; n >= 64; n -= 64, p += 64) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v16);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), v16);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), v16);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 48), v16);
  }
#endif
  std::memset(p, v, n);
}

void rasterize_rows(const FlattenedPath& path, const Rect& rect, std::span<float> out) {
  QV_ASSERT(out.size() == rect.area(), "coverage length mismatch");
  if (rect.empty()) return;
  ChainRasterizer r(path, rect);
  r.set_streaming(rect.area() >= kStreamingPixels);
  r.run(rect.y0, rect.y1, out.data());
}

void rasterize_rows_a8(const FlattenedPath& path, const Rect& rect, std::span<uint8_t> out) {
  QV_ASSERT(out.size() == rect.area(), "coverage length mismatch");
  if (rect.empty()) return;
  ChainRasterizer r(path, rect);
  r.run(rect.y0, rect.y1, out.data());
}

detail::RasterWork detail::rasterize_rows_work(const FlattenedPath& path, const Rect& rect,
                                               std::span<float> out) {
  QV_ASSERT(out.size() == rect.area(), "coverage length mismatch");
  if (rect.empty()) return {};
  ChainRasterizer r(path, rect);
  r.run(rect.y0, rect.y1, out.data());
  return r.work();
}

void detail::rasterize_rows_reference(const FlattenedPath& path, const Rect& rect, std::span<float> out) {
  QV_ASSERT(out.size() == rect.area(), "coverage length mismatch");
  if (rect.empty()) return;
  StripRasterizer(path, rect).run(rect.y0, rect.y1, out.data());
}

namespace {

template <typename T>
void coverage_into(const FlattenedPath& path, const Rect& rect, std::span<T> out) {
  QV_ASSERT(out.size() == rect.area(), "coverage length mismatch");
  if (rect.empty()) return;
  const int64_t height = rect.height();
  const bool stream = std::is_same_v<T, float> && rect.area() >= kStreamingPixels;
  // Bands pay off only on more than one thread; on one, each would only repeat the setup.
  if (height < kBandRows + 1 || rect.area() <= 65536 ||
      tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism) <= 1) {
    ChainRasterizer r(path, rect);
    r.set_streaming(stream);
    r.run(rect.y0, rect.y1, out.data());
    return;
  }
  const int64_t bands = (height + kBandRows - 1) / kBandRows;
  const size_t width = static_cast<size_t>(rect.width());
  tbb::parallel_for(int64_t{0}, bands, [&](int64_t band) {
    const int64_t r0 = band * kBandRows;
    const int64_t r1 = std::min(r0 + kBandRows, height);
    ChainRasterizer r(path, rect);
    r.set_streaming(stream);
    r.run(static_cast<int32_t>(rect.y0 + r0), static_cast<int32_t>(rect.y0 + r1),
          out.data() + static_cast<size_t>(r0) * width);
  });
}

}  // namespace

void flattened_coverage_into(const FlattenedPath& path, const Rect& rect, std::span<float> out) {
  coverage_into(path, rect, out);
}

void flattened_coverage_a8_into(const FlattenedPath& path, const Rect& rect, std::span<uint8_t> out) {
  coverage_into(path, rect, out);
}

CoverageBuffer flattened_coverage(const FlattenedPath& path, const Rect& rect) {
  CoverageBuffer out(coverage_size(rect));
  flattened_coverage_into(path, rect, out);
  return out;
}

CoverageBuffer path_coverage(const Path& path, const Rect& rect) {
  return flattened_coverage(flatten_path(path, kFlattenTolerance), rect);
}

MaskCoverageSource mask_coverage_source(const VectorMask& mask) {
  MaskCoverageSource src;
  if (!mask.enabled) {
    src.shape = MaskCoverageSource::Uniform{1.0f};
    return src;
  }
  const bool has_knot = std::any_of(mask.path.subpaths.begin(), mask.path.subpaths.end(),
                                    [](const Subpath& sp) { return !sp.knots.empty(); });
  if (has_knot)
    src.shape = flatten_path(mask.path, kFlattenTolerance);
  else
    src.shape = MaskCoverageSource::Uniform{mask.path.inverted ? 0.0f : 1.0f};
  src.apply_density = mask.density < 1.0f;
  src.density = std::max(mask.density, 0.0f);
  return src;
}

CoverageBuffer mask_source_coverage(const MaskCoverageSource& source, const Rect& rect) {
  CoverageBuffer out(coverage_size(rect));
  if (const auto* u = std::get_if<MaskCoverageSource::Uniform>(&source.shape))
    std::fill(out.begin(), out.end(), u->value);
  else
    flattened_coverage_into(std::get<FlattenedPath>(source.shape), rect, out);
  if (source.apply_density)
    for (float& c : out) c = 1.0f - (1.0f - c) * source.density;
  return out;
}

CoverageBuffer vector_mask_coverage(const VectorMask& mask, const Rect& rect) {
  return mask_source_coverage(mask_coverage_source(mask), rect);
}

}  // namespace qv::vector
