// Scanline coverage of a flattened path. Each row is cut into strips at edge end points and edge
// crossings; inside a strip every edge is one straight piece spanning the strip, so its exact area is
// a trapezoid accumulated as deltas into a cell row, and one prefix sum turns the deltas into coverage.
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <new>

#include "base/fault.hpp"
#include "base/numeric.hpp"
#include "vector/coverage.hpp"
#include "vector/total_order.hpp"

namespace qv::vector {

namespace {

constexpr int kMaxSplitDepth = 24;
// Crossing splits per strip level. Real paths need one per pair of edges that cross inside the
// strip; the bound only keeps degenerate input from looping for ever on rounding noise.
constexpr int kMaxSplitsPerLevel = 1 << 16;
constexpr int64_t kBandRows = 32;
constexpr int kBlockShift = 6;  // cells are tracked in blocks of 64 so untouched runs are filled, not summed

struct Crossing {
  double xa, xb;
  int64_t key;  // total-order key of the midpoint x
  uint32_t edge;
};

// The lists sorted per strip and per row are short (a handful of crossings, a few break heights) and
// often already in order; past 32 entries a general sort takes over.
template <typename T, typename Less>
void insertion_sort(std::vector<T>& v, Less less) {
  if (v.size() > 32) {
    std::sort(v.begin(), v.end(), less);
    return;
  }
  for (size_t i = 1; i < v.size(); ++i) {
    if (!less(v[i], v[i - 1])) continue;
    T x = v[i];
    size_t j = i;
    do {
      v[j] = v[j - 1];
      --j;
    } while (j > 0 && less(x, v[j - 1]));
    v[j] = x;
  }
}

// Everything one band needs of its own; the FlattenedPath itself is shared read-only.
class RowRasterizer {
 public:
  RowRasterizer(const FlattenedPath& path, const Rect& rect)
      : p_(path), x0_(rect.x0), width_(rect.width()) {
    cells_.assign(static_cast<size_t>(width_) + 1, 0.0f);
    touched_.assign((static_cast<size_t>(width_) >> kBlockShift) + 1, 0);
    winding_.assign(path.operands.size(), 0);
    inside_.assign(path.operands.size(), 0);
  }

  void run(int32_t y0, int32_t y1, float* out) {
    const auto& edges = p_.edges;
    // Edges before the first one starting at or below y0 may still reach into the rows; the active
    // list always holds edges in index order so that ties sort the same however rows are banded.
    size_t next = static_cast<size_t>(
        std::partition_point(edges.begin(), edges.end(),
                             [&](const PathEdge& e) { return e.y_top < static_cast<double>(y0); }) -
        edges.begin());
    active_.clear();
    for (size_t i = 0; i < next; ++i)
      if (edges[i].y_bottom > y0) active_.push_back(static_cast<uint32_t>(i));

    const size_t w = static_cast<size_t>(width_);
    for (int64_t y = y0; y < y1; ++y, out += w) {
      const double top = static_cast<double>(y), bottom = top + 1;
      std::erase_if(active_, [&](uint32_t i) { return edges[i].y_bottom <= top; });
      for (; next < edges.size() && edges[next].y_top < bottom; ++next)
        if (edges[next].y_bottom > top) active_.push_back(static_cast<uint32_t>(next));
      if (active_.empty()) {
        std::fill(out, out + w, p_.inverted ? 1.0f : 0.0f);
        continue;
      }
      breaks_.clear();
      breaks_.push_back(top);
      breaks_.push_back(bottom);
      for (uint32_t i : active_) {
        const PathEdge& e = edges[i];
        if (e.y_top > top && e.y_top < bottom) breaks_.push_back(e.y_top);
        if (e.y_bottom > top && e.y_bottom < bottom) breaks_.push_back(e.y_bottom);
      }
      insertion_sort(breaks_, std::less<double>());
      breaks_.erase(std::unique(breaks_.begin(), breaks_.end()), breaks_.end());
      bucket_edges(top, bottom);
      for (size_t k = 0; k + 1 < breaks_.size(); ++k) {
        strip_edges_ = std::span<const uint32_t>(bucket_.data() + bucket_start_[k],
                                                 bucket_start_[k + 1] - bucket_start_[k]);
        accumulate_strip(breaks_[k], breaks_[k + 1], 0);
      }
      finish_row(out);
    }
  }

 private:
  // Strip k of the row (between breaks k and k+1) is crossed exactly by the edges whose clipped y range
  // covers it: every edge end inside the row is a break, so an edge spans a run of whole strips.
  // Bucketing once per row replaces testing every active edge against every strip.
  void bucket_edges(double top, double bottom) {
    const size_t strips = breaks_.size() - 1;
    bucket_start_.assign(strips + 1, 0);
    ranges_.clear();
    auto index_of = [&](double y) {
      return static_cast<uint32_t>(std::lower_bound(breaks_.begin(), breaks_.end(), y) - breaks_.begin());
    };
    for (uint32_t i : active_) {
      const PathEdge& e = p_.edges[i];
      const uint32_t k0 = index_of(std::max(e.y_top, top)), k1 = index_of(std::min(e.y_bottom, bottom));
      ranges_.push_back({k0, k1});
      for (uint32_t k = k0; k < k1; ++k) ++bucket_start_[k + 1];
    }
    for (size_t k = 0; k < strips; ++k) bucket_start_[k + 1] += bucket_start_[k];
    bucket_.resize(bucket_start_[strips]);
    fill_pos_.assign(bucket_start_.begin(), bucket_start_.end() - 1);
    // Active edges are in index order, so each strip's list is too.
    for (size_t j = 0; j < active_.size(); ++j)
      for (uint32_t k = ranges_[j].first; k < ranges_[j].second; ++k) bucket_[fill_pos_[k]++] = active_[j];
  }

  void gather(double a, double b) {
    crossings_.clear();
    for (uint32_t i : strip_edges_) {
      const PathEdge& e = p_.edges[i];
      const double xa = e.x_top + (a - e.y_top) * e.dxdy - static_cast<double>(x0_);
      const double xb = e.x_top + (b - e.y_top) * e.dxdy - static_cast<double>(x0_);
      crossings_.push_back({xa, xb, total_order_key((xa + xb) / 2), i});
    }
    insertion_sort(crossings_, [](const Crossing& l, const Crossing& r) {
      return l.key != r.key ? l.key < r.key : l.edge < r.edge;
    });
  }

  void accumulate_strip(double a, double b, int depth) {
    for (int splits = 0;; ++splits) {
      const double h = b - a;
      if (h <= 1e-12) return;
      gather(a, b);
      if (crossings_.empty()) {
        if (p_.inverted) add_cell(0, h);
        return;
      }
      if (depth >= kMaxSplitDepth || splits >= kMaxSplitsPerLevel) break;
      // Two edges that swap order inside the strip cross there: split the strip at the crossing so
      // every piece has its edges in a fixed left-to-right order.
      size_t k = 0;
      for (; k + 1 < crossings_.size(); ++k) {
        const Crossing& l = crossings_[k];
        const Crossing& r = crossings_[k + 1];
        if (l.xa > r.xa + 1e-9 || l.xb > r.xb + 1e-9) break;
      }
      if (k + 1 >= crossings_.size()) break;
      const double d0 = crossings_[k].xa - crossings_[k + 1].xa;
      const double d1 = crossings_[k].xb - crossings_[k + 1].xb;
      const double s = std::abs(d0 - d1) > 1e-15 ? d0 / (d0 - d1) : 0.5;
      double split = a + h * std::clamp(s, 0.0, 1.0);
      if (!(split > a + 1e-9 && split < b - 1e-9)) split = (a + b) / 2;
      accumulate_strip(a, split, depth + 1);
      a = split;
    }
    evaluate_spans(b - a);
  }

  void evaluate_spans(double h) {
    const bool inv = p_.inverted;
    bool state = inv;
    if (inv) add_cell(0, h);
    const size_t nops = p_.operands.size();
    if (nops == 1) {
      const bool even_odd = p_.operands[0].fill_rule == 1;
      int32_t w = 0;
      for (const Crossing& c : crossings_) {
        w += p_.edges[c.edge].winding;
        const bool covered = (even_odd ? (w & 1) != 0 : w != 0) != inv;
        if (covered != state) {
          add_edge_area(c.xa, c.xb, h, covered ? 1.0 : -1.0);
          state = covered;
        }
      }
      return;
    }
    std::fill(winding_.begin(), winding_.end(), 0);
    std::fill(inside_.begin(), inside_.end(), 0);
    int inside_count = 0;
    for (const Crossing& c : crossings_) {
      const PathEdge& e = p_.edges[c.edge];
      int32_t& w = winding_[e.operand];
      w += e.winding;
      const uint8_t now = p_.operands[e.operand].fill_rule == 1 ? (w & 1) != 0 : w != 0;
      inside_count += static_cast<int>(now) - static_cast<int>(inside_[e.operand]);
      inside_[e.operand] = now;
      bool r;
      if (p_.all_combine) {
        r = inside_count > 0;
      } else {
        r = inside_[0] != 0;
        for (size_t g = 1; g < nops; ++g) {
          const bool in = inside_[g] != 0;
          switch (p_.operands[g].op) {
            case 1: r = r && !in; break;
            case 2: r = r && in; break;
            case 3: r = r != in; break;
            default: r = r || in; break;
          }
        }
      }
      const bool covered = r != inv;
      if (covered != state) {
        add_edge_area(c.xa, c.xb, h, covered ? 1.0 : -1.0);
        state = covered;
      }
    }
  }

  void add_cell(size_t c, double v) {
    cells_[c] += static_cast<float>(v);
    touched_[c >> kBlockShift] = 1;
  }

  // Area of the strip right of one edge piece, as deltas: the prefix sum of a row turns them into
  // the covered fraction of each pixel.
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
      const double fc = static_cast<double>(c);
      const double f = lo - fc;
      add_cell(c, sigma * h * (1 - f));
      add_cell(c + 1, sigma * h * f);
      return;
    }
    hi = std::min(hi, w);
    const double k = h / span;
    for (double x = lo; x < hi;) {
      const auto c = static_cast<size_t>(x);
      const double fc = static_cast<double>(c);
      const double x2 = std::min(fc + 1, hi);
      const double part = (x2 - x) * k;
      const double mid = (x + x2) / 2 - fc;
      add_cell(c, sigma * part * (1 - mid));
      add_cell(c + 1, sigma * part * mid);
      x = x2;
    }
  }

  void finish_row(float* out) {
    const size_t w = static_cast<size_t>(width_);
    double s = 0;
    for (size_t b = 0; b < touched_.size(); ++b) {
      const size_t i0 = b << kBlockShift;
      if (i0 >= w) break;
      const size_t i1 = std::min(i0 + (size_t{1} << kBlockShift), w);
      if (!touched_[b]) {
        // All deltas here are zero, so the running sum and its clamped value do not change.
        std::fill(out + i0, out + i1, clamp01(s));
        continue;
      }
      touched_[b] = 0;
      for (size_t i = i0; i < i1; ++i) {
        s += cells_[i];
        cells_[i] = 0.0f;
        out[i] = clamp01(s);
      }
    }
    // The cell past the row end only ever receives the right half of the last column's deltas.
    cells_[w] = 0.0f;
    touched_.back() = 0;
  }

  static float clamp01(double s) { return s > 0 ? static_cast<float>(std::min(s, 1.0)) : 0.0f; }

  const FlattenedPath& p_;
  int32_t x0_;
  int64_t width_;
  std::vector<float> cells_;
  std::vector<uint8_t> touched_;
  std::vector<uint32_t> active_;
  std::vector<double> breaks_;
  std::vector<Crossing> crossings_;
  std::vector<uint32_t> bucket_;        // edges of each strip of the current row, strip after strip
  std::vector<uint32_t> bucket_start_;  // strip k's edges are bucket_[bucket_start_[k] .. [k + 1])
  std::vector<uint32_t> fill_pos_;
  std::vector<std::pair<uint32_t, uint32_t>> ranges_;
  std::span<const uint32_t> strip_edges_;
  std::vector<int32_t> winding_;
  std::vector<uint8_t> inside_;
};

size_t coverage_size(const Rect& rect) {
  const auto bytes = base::buffer_bytes(rect.area(), sizeof(float));
  if (!bytes) throw std::bad_alloc();
  return static_cast<size_t>(rect.area());
}

}  // namespace

void rasterize_rows(const FlattenedPath& path, const Rect& rect, std::span<float> out) {
  QV_ASSERT(out.size() == rect.area(), "coverage length mismatch");
  if (rect.empty()) return;
  RowRasterizer(path, rect).run(rect.y0, rect.y1, out.data());
}

void flattened_coverage_into(const FlattenedPath& path, const Rect& rect, std::span<float> out) {
  QV_ASSERT(out.size() == rect.area(), "coverage length mismatch");
  if (rect.empty()) return;
  const int64_t height = rect.height();
  if (height < kBandRows + 1 || rect.area() <= 65536) {
    RowRasterizer(path, rect).run(rect.y0, rect.y1, out.data());
    return;
  }
  const int64_t bands = (height + kBandRows - 1) / kBandRows;
  const size_t width = static_cast<size_t>(rect.width());
  tbb::parallel_for(int64_t{0}, bands, [&](int64_t band) {
    const int64_t r0 = band * kBandRows;
    const int64_t r1 = std::min(r0 + kBandRows, height);
    RowRasterizer(path, rect).run(static_cast<int32_t>(rect.y0 + r0), static_cast<int32_t>(rect.y0 + r1),
                                  out.data() + static_cast<size_t>(r0) * width);
  });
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
