// Both model answers share one upsampler: a grid of cells laid over the document from an origin at a
// fixed number of pixels a cell, its positive box widened by a cell, and a gain and offset that take the
// interpolated value to coverage. Sampling positions are computed once per column and once per row.
#include "algo/segment/ai_masks.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "algo/segment/mask_components.hpp"

namespace qv::algo {

namespace {

struct ModelGrid {
  std::span<const float> cells;
  size_t stride = 0;            // values a grid row
  uint32_t cols = 0, rows = 0;  // the valid part
  int64_t origin_x = 0, origin_y = 0;
  // A cell is span / per document pixels on each axis, kept as integers so box edges land exactly.
  int64_t span_x = 1, span_y = 1, per = 1;
  float threshold = 0;         // cells above it open the box
  float gain = 1, offset = 0;  // coverage = clamp(v * gain + offset, 0, 1)
  int64_t end_pad = 0;         // pixels added past the widened box's last cell
};

// One axis's sample: the lower cell and the weight of the next one.
struct AxisSample {
  uint32_t lo = 0, hi = 0;
  float t = 0;
};
std::vector<AxisSample> axis_samples(int64_t from, int64_t to, int64_t origin, int64_t span, int64_t per,
                                     uint32_t count) {
  std::vector<AxisSample> out(size_t(to - from));
  for (int64_t p = from; p < to; ++p) {
    const double g = std::max((double(p - origin) + 0.5) * double(per) / double(span) - 0.5, 0.0);
    const double f = std::floor(g);
    const uint32_t last = count - 1;
    const uint32_t lo = f >= double(last) ? last : uint32_t(f);
    out[size_t(p - from)] = {lo, std::min(lo + 1, last), float(g - f)};
  }
  return out;
}

std::optional<RegionMask> upsample_grid(const ModelGrid& g, const geom::Rect& rect) {
  if (rect.empty() || g.cols == 0 || g.rows == 0) return std::nullopt;
  uint32_t c0 = g.cols, c1 = 0, r0 = g.rows, r1 = 0;
  for (uint32_t y = 0; y < g.rows; ++y) {
    const float* row = g.cells.data() + size_t(y) * g.stride;
    for (uint32_t x = 0; x < g.cols; ++x)
      if (row[x] > g.threshold) {  // NaN never opens the box
        c0 = std::min(c0, x);
        c1 = std::max(c1, x);
        r0 = std::min(r0, y);
        r1 = y;
      }
  }
  if (c0 > c1) return std::nullopt;
  // Cell edges in document pixels, rounded down (spans and counts are far below 2^31).
  const auto edge = [&](int64_t origin, int64_t span, uint32_t index) {
    return origin + int64_t(index) * span / g.per;
  };
  const int64_t X0 = std::max<int64_t>(rect.x0, edge(g.origin_x, g.span_x, c0 ? c0 - 1 : 0));
  const int64_t Y0 = std::max<int64_t>(rect.y0, edge(g.origin_y, g.span_y, r0 ? r0 - 1 : 0));
  const int64_t X1 =
      std::min<int64_t>(rect.x1, edge(g.origin_x, g.span_x, std::min(g.cols, c1 + 2)) + g.end_pad);
  const int64_t Y1 =
      std::min<int64_t>(rect.y1, edge(g.origin_y, g.span_y, std::min(g.rows, r1 + 2)) + g.end_pad);
  if (X1 <= X0 || Y1 <= Y0) return std::nullopt;
  const std::vector<AxisSample> xs = axis_samples(X0, X1, g.origin_x, g.span_x, g.per, g.cols);
  const std::vector<AxisSample> ys = axis_samples(Y0, Y1, g.origin_y, g.span_y, g.per, g.rows);
  const size_t width = size_t(X1 - X0), height = size_t(Y1 - Y0);
  RegionMask out;
  out.rect = {int32_t(X0), int32_t(Y0), int32_t(X1), int32_t(Y1)};
  out.coverage.resize(width * height);
  // Per row: the two grid rows blended once over the columns the box reaches, then each pixel blends
  // two neighbours of that row. Coverage is rounded half up through a double (exact for floats), which
  // is std::round for these non-negative values without a library call per pixel.
  const uint32_t col_lo = xs.front().lo, col_hi = xs.back().hi;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, height, 16), [&](const tbb::blocked_range<size_t>& band) {
    std::vector<float> blended(size_t(col_hi) + 1);
    for (size_t y = band.begin(); y < band.end(); ++y) {
      const AxisSample sy = ys[y];
      const float* top = g.cells.data() + size_t(sy.lo) * g.stride;
      const float* bottom = g.cells.data() + size_t(sy.hi) * g.stride;
      for (uint32_t c = col_lo; c <= col_hi; ++c) blended[c] = top[c] + (bottom[c] - top[c]) * sy.t;
      uint8_t* dst = out.coverage.data() + y * width;
      for (size_t x = 0; x < width; ++x) {
        const AxisSample sx = xs[x];
        const float a = blended[sx.lo];
        const float v = (a + (blended[sx.hi] - a) * sx.t) * g.gain + g.offset;
        const float c = v > 0.0f ? std::min(v, 1.0f) : 0.0f;  // NaN reads as empty
        dst[x] = uint8_t(double(c * 255.0f) + 0.5);
      }
    }
  });
  return trim_mask(std::move(out));
}

}  // namespace

std::optional<RegionMask> prompt_logits_to_mask(std::span<const float> logits, uint64_t scale, uint32_t w,
                                                uint32_t h, const geom::Rect& rect) {
  constexpr size_t kCells = size_t(kPromptLogitSide) * kPromptLogitSide;
  if (logits.size() < kCells || scale == 0) return std::nullopt;
  ModelGrid g;
  g.cells = logits.first(kCells);
  g.stride = kPromptLogitSide;
  g.cols = std::clamp<uint32_t>(uint32_t((uint64_t(w) + 3) / 4), 1, kPromptLogitSide);
  g.rows = std::clamp<uint32_t>(uint32_t((uint64_t(h) + 3) / 4), 1, kPromptLogitSide);
  if (scale > (uint64_t(1) << 28)) return std::nullopt;  // no document is that much larger than its model
  g.span_x = g.span_y = int64_t(4 * scale);
  g.threshold = 0;
  g.gain = 0.5f;
  g.offset = 0.5f;
  return upsample_grid(g, rect);
}

std::optional<RegionMask> subject_probabilities_to_mask(std::span<const float> probabilities, uint32_t n,
                                                        const geom::Rect& rect) {
  if (n == 0 || probabilities.size() / n < n || rect.empty()) return std::nullopt;
  ModelGrid g;
  g.cells = probabilities.first(size_t(n) * n);
  g.stride = n;
  g.cols = g.rows = n;
  g.origin_x = rect.x0;
  g.origin_y = rect.y0;
  g.span_x = rect.width();
  g.span_y = rect.height();
  g.per = n;
  g.threshold = 0.02f;
  g.end_pad = 1;
  return upsample_grid(g, rect);
}

}  // namespace qv::algo
