// Span sums and the two blurs built on neighbourhood shapes: Shape Blur (a flat kernel of a chosen
// shape as spans over running row sums) and Smart Blur (the mean of the similar samples of a thinned
// disc, or the edges where direct neighbours differ).
#include "algo/span_kernels.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "algo/filter_kernels.hpp"
#include "algo/kernel_math_p.hpp"
#include "algo/lane_math_p.hpp"
#include "base/numeric.hpp"
#include "color/display_convert.hpp"

namespace qv::algo {

// Each row holds width + 1 entries per channel, so the sum of columns a to b - 1 is entry b minus
// entry a, with no special case at column 0. A row of 1, 2, 3 is stored as 0, 1, 3, 6, and columns
// 1 to 2 give 6 - 1 = 5.
RowPrefixSums build_row_prefix_sums(std::span<const float> samples, uint32_t width, uint32_t height,
                                    uint32_t channels) {
  RowPrefixSums out;
  out.width = width;
  out.height = height;
  out.channels = channels;
  const size_t row = (static_cast<size_t>(width) + 1) * channels;
  out.table.assign(row * height, 0.0);
  // Too few samples leave a table of the full size filled with zeros, so the span functions can
  // still index it and get zero sums.
  if (static_cast<size_t>(width) * height * channels > samples.size()) return out;
  for (uint32_t y = 0; y < height; ++y) {
    double* t = out.table.data() + y * row;
    const float* s = samples.data() + static_cast<size_t>(y) * width * channels;
    for (uint32_t x = 0; x < width; ++x)
      for (uint32_t c = 0; c < channels; ++c)
        t[(x + 1) * channels + c] = t[x * channels + c] + static_cast<double>(s[x * channels + c]);
  }
  return out;
}

// Channels past the eighth are ignored, and entries of mean beyond the channel count keep their
// old values. The kernel's area must not be zero, which the builders here ensure by falling back
// to a single pixel.
void sum_kernel_spans(const RowPrefixSums& sums, const SpanKernel& kernel, int64_t x, int64_t y,
                      std::array<double, 8>& mean) {
  // Channels past the eighth are ignored, and entries of mean beyond the channel count keep their
  // old values.
  const size_t ch = std::min<size_t>(sums.channels, mean.size());
  std::fill_n(mean.begin(), ch, 0.0);
  const size_t row = (static_cast<size_t>(sums.width) + 1) * sums.channels;
  const int64_t w = sums.width;
  for (const KernelSpan& s : kernel.spans) {
    const int64_t r = y + s.dy;
    if (r < 0 || r >= sums.height) continue;
    // Both ends are clamped to 0..w, so a span wholly to one side of the raster gets a == b and
    // adds nothing. With w = 10, x = 9 and offsets -2..2, the entries are 7 and 10, which sums
    // columns 7 to 9.
    const int64_t a = std::clamp<int64_t>(x + s.left, 0, w);
    const int64_t b = std::clamp<int64_t>(x + s.right + 1, 0, w);
    const double* t = sums.table.data() + static_cast<size_t>(r) * row;
    for (size_t c = 0; c < ch; ++c) mean[c] += t[static_cast<size_t>(b) * sums.channels + c] -
                                               t[static_cast<size_t>(a) * sums.channels + c];
  }
  for (size_t c = 0; c < ch; ++c) mean[c] /= kernel.area;
}

// The row is split into three runs: left pixels with clamped spans, middle pixels where no
// clamping is needed, and right pixels with clamped spans. The outer runs call sum_kernel_spans,
// and the middle run is handed to the lane routine in one go.
void sum_kernel_spans_row(const RowPrefixSums& sums, const SpanKernel& kernel, int64_t x0, int64_t x1,
                          int64_t y, SpanRowSums& out) {
  const size_t ch = sums.channels;
  const size_t count = x1 > x0 ? static_cast<size_t>(x1 - x0) : 0;
  out.means.resize(count * ch);
  // With more than 8 channels the means are sized but not computed, so callers must rule that case
  // out beforehand.
  if (count == 0 || ch == 0 || ch > 8) return;
  const int64_t w = sums.width;
  const size_t row = (static_cast<size_t>(w) + 1) * ch;
  // Columns at which no span on a row inside the raster is clamped: x + left >= 0, x + right + 1 <= w.
  int64_t lo_x = x0, hi_x = x1;
  // Skipped rows must not narrow the range, as they add nothing to any pixel. With w = 10 and a
  // span of -2..2, lo_x becomes 2 and hi_x becomes 8: at x = 7 the upper entry is 7 + 2 + 1 = 10,
  // the last one in the row.
  for (const KernelSpan& s : kernel.spans) {
    const int64_t r = y + s.dy;
    if (r < 0 || r >= sums.height) continue;
    lo_x = std::max(lo_x, -int64_t{s.left});
    hi_x = std::min(hi_x, w - s.right);
  }
  std::array<double, 8> mean{};
  const auto one = [&](int64_t x) {
    sum_kernel_spans(sums, kernel, x, y, mean);
    std::copy_n(mean.begin(), ch,
                out.means.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(x - x0) * ch));
  };
  // The end is capped at x1 because lo_x can pass it when the kernel reaches further left than the
  // requested pixels allow.
  for (int64_t x = x0; x < std::min(lo_x, x1); ++x) one(x);
  if (lo_x < hi_x) {
    // Each span's two running-sum entries for the first of these pixels; the sums then run along the row.
    out.hi.clear();
    out.lo.clear();
    // The row test has to match the one used for lo_x and hi_x, otherwise a pointer could start
    // outside its row. Both lists are filled in span order, so entry i of each belongs to the same
    // span and the sums add up in the order of the per-pixel call.
    for (const KernelSpan& s : kernel.spans) {
      const int64_t r = y + s.dy;
      if (r < 0 || r >= sums.height) continue;
      const double* t = sums.table.data() + static_cast<size_t>(r) * row;
      out.hi.push_back(t + static_cast<size_t>(lo_x + s.right + 1) * ch);
      out.lo.push_back(t + static_cast<size_t>(lo_x + s.left) * ch);
    }
    double* m = out.means.data() + static_cast<size_t>(lo_x - x0) * ch;
    // The length is in doubles, not pixels: the channels are interleaved, so stepping every
    // pointer by one moves to the next channel and then to the next pixel.
    const size_t n = static_cast<size_t>(hi_x - lo_x) * ch;
    detail::lanes_span_differences(m, out.hi.data(), out.lo.data(), out.hi.size(), n, kernel.area);
  }
  // Starting at the largest of the three bounds avoids doing a pixel twice when the middle run is
  // empty. For w = 3 and a span of -2..2, lo_x is 2 and hi_x is 1: the first loop does columns 0
  // and 1, and this one does column 2.
  for (int64_t x = std::max({hi_x, lo_x, x0}); x < x1; ++x) one(x);
}

// The grid is anchored at -half_width, so it contains the centre only when the half-width is a
// multiple of the step. A half-width of 10 with step 3 visits -10, -7, -4, -1, 2, 5, 8 and passes
// over 0.
std::vector<std::array<int32_t, 2>> stepped_disc_offsets(float r, int32_t half_width, int32_t step) {
  std::vector<std::array<int32_t, 2>> out;
  const int64_t s = std::max(step, 1);
  const int64_t big = std::max<int64_t>(half_width, 0);
  const float limit = r * r + 0.5f;
  // 64-bit counters: the loops end cleanly at the largest 32-bit half-width.
  for (int64_t dy = -big; dy <= big; dy += s)
    for (int64_t dx = -big; dx <= big; dx += s)
      if (static_cast<float>(dx * dx + dy * dy) <= limit)
        out.push_back({static_cast<int32_t>(dx), static_cast<int32_t>(dy)});
  return out;
}

namespace {

// Even-odd test: a ray towards larger x flips the result at each edge it crosses, with j trailing
// i so that the last vertex joins the first. Comparing y < yi with y < yj rejects horizontal edges
// before the division and counts a vertex shared by two edges consistently.
bool polygon_contains(std::span<const std::array<float, 2>> v, float x, float y) {
  bool inside = false;
  for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
    const float xi = v[i][0], yi = v[i][1], xj = v[j][0], yj = v[j][1];
    if ((y < yi) != (y < yj) && x < (y - yi) * (xj - xi) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

// Outer points at distance 1 alternate with inner points at distance 0.42. Vertex order matters,
// since neighbouring entries form the edges; y grows downwards, so the first point is the top tip.
constexpr std::array<std::array<float, 2>, 10> kStar{{{0.0f, -1.0f},
                                                      {0.24687f, -0.339787f},
                                                      {0.951057f, -0.309017f},
                                                      {0.399444f, 0.129787f},
                                                      {0.587785f, 0.809017f},
                                                      {0.0f, 0.42f},
                                                      {-0.587785f, 0.809017f},
                                                      {-0.399444f, 0.129787f},
                                                      {-0.951057f, -0.309017f},
                                                      {-0.24687f, -0.339787f}}};

// The coordinates are offsets divided by the radius, with y pointing down.
bool shape_contains(ShapeKind shape, float x, float y) {
  switch (shape) {
    case ShapeKind::Ring: {
      const float d = x * x + y * y;
      // Squared distances are compared, so 0.36 stands for an inner radius of 0.6.
      return d >= 0.36f && d <= 1.0f;
    }
    case ShapeKind::Square:
      // The square is bounded only by the caller's loops, so it fills the whole grid: radius 2.5
      // rounds up to 3 and gives 7 by 7 pixels.
      return true;
    case ShapeKind::Diamond:
      return std::fabs(x) + std::fabs(y) <= 1.0f;
    case ShapeKind::Triangle:
      // The apex is at (0, -1) and the base at y = 0.75, where the allowed half-width is 1.75 /
      // 1.75 = 1.
      return y <= 0.75f && (y + 1.0f) / 1.75f >= std::fabs(x);
    case ShapeKind::Hexagon: {
      // The angle is folded into one 60 degree sector and measured from the sector's middle, where
      // the side is nearest at cos 30 = 0.8660254. At angle 0 the limit is 0.8660254 / cos 30 = 1,
      // which is a corner. fmod keeps the sign of its input, hence the correction for negative
      // angles.
      float a = std::fmod(std::atan2(y, x), 1.0471976f);
      if (a < 0.0f) a += 1.0471976f;
      return std::sqrt(x * x + y * y) <= 0.8660254f / std::cos(a - 0.5235988f);
    }
    case ShapeKind::Star:
      return polygon_contains(kStar, x, y);
    case ShapeKind::Heart: {
      // hy flips the vertical axis because the heart's equation has y pointing up while rows run
      // down.
      const float hx = 1.2f * x, hy = 0.15f - 1.2f * y;
      const float q = hx * hx + hy * hy - 1.0f;
      return q * q * q - hx * hx * hy * hy * hy <= 0.0f;
    }
    case ShapeKind::Cross:
      return std::fabs(y) <= 0.3f || std::fabs(x) <= 0.3f;
    case ShapeKind::Circle:
      break;
  }
  return x * x + y * y <= 1.0f;
}

SpanKernel single_pixel_kernel() {
  return {{{0, 0, 0}}, 1.0};
}

}  // namespace

// Each row is scanned for runs of inside columns, and a row may yield several spans. A circle of
// radius 1 gives spans of 1, 3 and 1 pixels and an area of 5; the middle row of a ring of radius 4
// gives -4..-3 and 3..4.
SpanKernel build_shape_kernel(float radius, ShapeKind shape) {
  const float r = std::fmax(radius, 0.0f);
  // The negated comparison also sends a NaN to the single pixel; fmax has already turned a NaN or
  // negative radius into 0.
  if (!(r >= 0.5f)) return single_pixel_kernel();
  // The parser keeps the radius within 1000; the bound only keeps a stray caller's kernel finite.
  const int32_t big = std::min(base::saturate_cast<int32_t>(std::ceil(r)), 100000);
  SpanKernel k;
  // A row may yield several spans. A circle of radius 1 gives rows of 1, 3 and 1 pixels and an
  // area of 5; the middle row of a ring of radius 4 gives the two spans -4..-3 and 3..4.
  for (int32_t dy = -big; dy <= big; ++dy) {
    int32_t run = INT32_MIN;
    // The extra column big + 1 always counts as outside, so a run that reaches the last column is
    // closed by the same code as any other. INT32_MIN marks that no run is open.
    for (int32_t dx = -big; dx <= big + 1; ++dx) {
      const bool in = dx <= big && shape_contains(shape, static_cast<float>(dx) / r, static_cast<float>(dy) / r);
      if (in && run == INT32_MIN) run = dx;
      if (!in && run != INT32_MIN) {
        k.spans.push_back({dy, run, dx - 1});
        k.area += dx - run;
        run = INT32_MIN;
      }
    }
  }
  if (k.spans.empty()) return single_pixel_kernel();
  return k;
}

Samples apply_shape_blur(const SourceRegion& in, const geom::Rect& tile, bool has_alpha, float radius,
                         ShapeKind shape) {
  const size_t ch = in.channels;
  Samples out(detail::tile_sample_count(tile, ch), 0.0f);
  if (out.empty() || ch == 0 || ch > 8 || !detail::readable(in)) return out;
  const SpanKernel kernel = build_shape_kernel(radius, shape);
  // Colours are averaged after weighting by alpha, so transparent pixels do not tint their
  // neighbours. The whole region is taken, not just the tile, because the spans reach beyond the
  // tile.
  const std::vector<float> work = crop_region_premultiplied(in, in.rect, has_alpha);
  const RowPrefixSums sums = build_row_prefix_sums(work, static_cast<uint32_t>(in.rect.width()),
                                                   static_cast<uint32_t>(in.rect.height()), in.channels);
  const bool alpha = has_alpha && ch > 1;
  std::array<double, 8> mean{};
  SpanRowSums row;
  float* o = out.data();
  for (int32_t y = tile.y0; y < tile.y1; ++y) {
    sum_kernel_spans_row(sums, kernel, int64_t{tile.x0} - in.rect.x0, int64_t{tile.x1} - in.rect.x0,
                         int64_t{y} - in.rect.y0, row);
    const double* m = row.means.data();
    for (int32_t x = tile.x0; x < tile.x1; ++x, o += ch, m += ch) {
      std::copy_n(m, ch, mean.begin());
      if (alpha) {
        // Dividing by the blurred alpha restores straight colour: a weighted mean of 0.4 at alpha
        // 0.5 gives 0.8. The border fade hits both values alike and cancels out here, so with
        // alpha only the opacity fades; without alpha the channel values themselves do.
        const double a = mean[ch - 1];
        for (size_t c = 0; c + 1 < ch; ++c) mean[c] = a > 1e-7 ? mean[c] / a : 0.0;
      }
      for (size_t c = 0; c < ch; ++c) o[c] = static_cast<float>(mean[c]);
    }
  }
  return out;
}

namespace {

// Smart Blur's mean of the similar samples over a tile, CH channels with or without alpha known at
// compile time so a pixel's sums stay in registers. Pixels whose whole disc lies in the region read
// their samples at fixed distances; the others go through the region lookup (outside counts as zero).
// Either way the samples are taken in the offsets' order, so every sum rounds the same.
template <size_t CH, bool Alpha>
void smart_blur_normal(const SourceRegion& in, const geom::Rect& tile,
                       std::span<const std::array<int32_t, 2>> offsets, int32_t big, float t, float* out) {
  constexpr size_t kColour = Alpha ? CH - 1 : CH;
  const std::array<float, CH> zeros{};
  const int64_t rw = in.rect.width();
  std::vector<ptrdiff_t> steps(offsets.size());
  for (size_t k = 0; k < offsets.size(); ++k)
    steps[k] = (static_cast<ptrdiff_t>(offsets[k][1]) * rw + offsets[k][0]) * static_cast<ptrdiff_t>(CH);
  // Columns whose disc stays inside the region's columns, for rows whose disc stays inside its rows.
  const int64_t inner_x0 = std::max<int64_t>(tile.x0, int64_t{in.rect.x0} + big);
  // The bound is exclusive: in a region of columns 0 to 9 with big = 3, columns 3 to 6 take the
  // direct path.
  const int64_t inner_x1 = std::min<int64_t>(tile.x1, int64_t{in.rect.x1} - big);
  float* o = out;
  for (int32_t y = tile.y0; y < tile.y1; ++y) {
    const bool rows_inside = int64_t{y} - big >= in.rect.y0 && int64_t{y} + big < in.rect.y1;
    for (int32_t x = tile.x0; x < tile.x1; ++x, o += CH) {
      std::array<float, CH> c;
      // The output must already hold the source tile: the centre is read from it here and
      // overwritten only after its own sums are done. Neighbours come from the region, so finished
      // pixels do not influence later ones.
      for (size_t j = 0; j < CH; ++j) c[j] = o[j];
      std::array<float, CH> sum{};
      uint32_t count = 0;
      // The channel loops are unrolled so that the centre and the sums stay in registers.
      const auto take = [&](const float* v) {
#pragma GCC unroll 8
        // Only colour is compared, in straight values; a sample whose alpha alone differs still
        // counts as similar. One channel beyond the threshold rejects the whole sample.
        for (size_t j = 0; j < kColour; ++j)
          if (std::fabs(v[j] - c[j]) > t) return;  // a NaN difference matches
        if constexpr (!Alpha) {
#pragma GCC unroll 8
          for (size_t j = 0; j < CH; ++j) sum[j] += v[j];
        } else {
          const float a = v[CH - 1];
#pragma GCC unroll 8
          for (size_t j = 0; j + 1 < CH; ++j) sum[j] += v[j] * a;
          sum[CH - 1] += a;
        }
        ++count;
      };
      if (rows_inside && x >= inner_x0 && x < inner_x1) {
        const float* centre = in.samples.data() + detail::region_index(in, x, y);
        for (const ptrdiff_t d : steps) take(centre + d);
      } else {
        for (const auto& d : offsets) {
          const int64_t at = detail::region_index(in, int64_t{x} + d[0], int64_t{y} + d[1]);
          take(at < 0 ? zeros.data() : in.samples.data() + at);
        }
      }
      // No similar sample was found, which can happen when the thinned grid skips the centre; the
      // pixel then keeps its source value.
      if (count == 0) continue;
      for (size_t j = 0; j < CH; ++j) sum[j] /= static_cast<float>(count);
      if constexpr (Alpha) {
        // The count cancels out of the colour, leaving sum(v * a) / sum(a), while alpha stays the
        // plain mean over the accepted samples.
        const float a = sum[CH - 1];
        for (size_t j = 0; j + 1 < CH; ++j) sum[j] = a > 1e-7f ? sum[j] / a : 0.0f;
      }
      for (size_t j = 0; j < CH; ++j) o[j] = sum[j];
    }
  }
}

// Turns the run-time channel count into a template argument: the fold tries Cs + 1 in turn and
// stops at the match, since its branch yields true. The (Cs > 0) argument avoids instantiating an
// alpha variant with no colour channel. A count outside the list does nothing.
template <size_t... Cs>
void smart_blur_normal_of(size_t ch, bool alpha, const SourceRegion& in, const geom::Rect& tile,
                          std::span<const std::array<int32_t, 2>> offsets, int32_t big, float t, float* out,
                          std::index_sequence<Cs...>) {
  (void)((ch == Cs + 1
              ? ((alpha && Cs > 0 ? smart_blur_normal<Cs + 1, (Cs > 0)>(in, tile, offsets, big, t, out)
                                  : smart_blur_normal<Cs + 1, false>(in, tile, offsets, big, t, out)),
                 true)
              : false) ||
         ...);
}

}  // namespace

Samples apply_smart_blur(const SourceRegion& in, const geom::Rect& tile, raster::ColorMode mode, bool has_alpha,
                         float radius, float threshold, SmartBlurQuality quality, SmartBlurMode edge_mode) {
  // The copy of the source serves both modes: it supplies the centre pixels and is the result
  // wherever nothing is written.
  Samples out = crop_region(in, tile);
  const size_t ch = in.channels;
  if (out.empty() || ch == 0 || ch > 8 || !detail::readable(in)) return out;
  // The threshold is given on a 0..255 scale and the samples on 0..1, so 25.5 becomes 0.1.
  const float t = std::min(std::max(threshold, 0.1f), 100.0f) / 255.0f;
  const bool alpha = has_alpha && ch > 1;
  if (edge_mode == SmartBlurMode::Normal) {
    const float u = std::min(std::max(radius, 0.1f), 100.0f);
    const int32_t big = static_cast<int32_t>(std::ceil(u));
    const int32_t n = quality == SmartBlurQuality::Low ? 4 : (quality == SmartBlurQuality::Medium ? 7 : 12);
    // Rounding up big / n limits the grid to 2n + 1 positions per axis however large the radius. A
    // radius of 30 gives step 8 at Low, 5 at Medium and 3 otherwise.
    int32_t step = (big + n - 1) / n;
    if (step < 2) step = 1;
    const std::vector<std::array<int32_t, 2>> offsets = stepped_disc_offsets(u, big, step);
    smart_blur_normal_of(ch, alpha, in, tile, offsets, big, t, out.data(), std::make_index_sequence<8>{});
    return out;
  }
  // The edge modes: white where a direct neighbour differs, and black elsewhere for edges only.
  const size_t colour = alpha ? ch - 1 : ch;
  const raster::PixelFormat format{mode, raster::SampleType::F32, has_alpha};
  const color::PixelSamples white = color::rgba_to_pixel(format, {1, 1, 1, 1});
  const color::PixelSamples black = color::rgba_to_pixel(format, {0, 0, 0, 1});
  const std::array<float, 8> zeros{};
  // Outside the region a neighbour reads as zeros, so a pixel on the region's border is marked as
  // an edge if its colour is further than t from zero.
  const auto neighbour = [&](int64_t x, int64_t y) -> const float* {
    const int64_t at = detail::region_index(in, x, y);
    return at < 0 ? zeros.data() : in.samples.data() + at;
  };
  const auto matches = [&](const float* v, const float* c) {
    for (size_t j = 0; j < colour; ++j)
      if (std::fabs(v[j] - c[j]) > t) return false;  // a NaN difference matches
    return true;
  };
  constexpr std::array<std::array<int32_t, 2>, 4> kDirect{{{1, 0}, {0, 1}, {-1, 0}, {0, -1}}};
  float* o = out.data();
  for (int32_t y = tile.y0; y < tile.y1; ++y) {
    for (int32_t x = tile.x0; x < tile.x1; ++x, o += ch) {
      std::array<float, 8> c{};
      std::copy_n(o, ch, c.begin());
      bool edge = false;
      // Neighbours are read from the source region, not from the output, so pixels already painted
      // white cannot create new edges.
      for (const auto& d : kDirect)
        if (!matches(neighbour(int64_t{x} + d[0], int64_t{y} + d[1]), c.data())) {
          edge = true;
          break;
        }
      if (edge) {
        // Alpha is left out of the write, so marked pixels keep their source opacity.
        for (size_t j = 0; j < colour && j < white.count; ++j) o[j] = white.values[j];
      } else if (edge_mode == SmartBlurMode::EdgeOnly) {
        for (size_t j = 0; j < colour && j < black.count; ++j) o[j] = black.values[j];
      }
    }
  }
  return out;
}

// Exactly one kernel is appended on every path, which lets the caller use the level as an index
// when it builds the levels in order. With a largest radius of 20, level 2 has radius 20 * 2 / 8 =
// 5.
void build_iris_kernel(const IrisShape& iris, uint32_t level, std::vector<SpanKernel>& out) {
  const float rho = static_cast<float>(level) * iris.largest_radius * 0.125f;
  if (!(rho >= 0.5f)) {
    out.push_back(single_pixel_kernel());
    return;
  }
  // The lens blur keeps the radius within 100; the bound only keeps a stray caller's kernel finite.
  const int32_t big = std::min(base::saturate_cast<int32_t>(std::round(rho)), 100000);
  const uint32_t n = std::max<uint32_t>(iris.blades, 1);
  constexpr float kPi = 3.14159265f;
  const float sector = 2.0f * kPi / static_cast<float>(n), half = kPi / static_cast<float>(n);
  const float c = std::cos(kPi / static_cast<float>(n));
  const float k = iris.curvature;
  SpanKernel kernel;
  for (int32_t t = -big; t <= big; ++t) {
    int32_t run = INT32_MIN;
    for (int32_t i = -big; i <= big + 1; ++i) {
      bool in = false;
      if (i <= big) {
        const float u = static_cast<float>(i) / rho, v = static_cast<float>(t) / rho;
        // The angle is taken from a corner that points straight up at rotation 0, then shifted by
        // half a sector so that beta is 0 at the middle of a side.
        float beta = std::fmod(std::atan2(v, u) - (iris.rotation - kPi / 2.0f), sector);
        if (beta < 0.0f) beta += sector;
        beta -= half;
        // This is the distance to the straight side: 1 at a corner and cos(pi / n) in the middle.
        // For six blades the middle is at 0.866, and a curvature of 0.5 moves it halfway to the
        // circle, to 0.933.
        const float edge = c / std::cos(beta);
        in = std::sqrt(u * u + v * v) <= edge + k * (1.0f - edge);
      }
      if (in && run == INT32_MIN) run = i;
      if (!in && run != INT32_MIN) {
        kernel.spans.push_back({t, run, i - 1});
        kernel.area += i - run;
        run = INT32_MIN;
      }
    }
  }
  out.push_back(kernel.spans.empty() ? single_pixel_kernel() : std::move(kernel));
}

Samples apply_lens_blur(const SourceRegion& in, const geom::Rect& tile, raster::ColorMode mode, bool has_alpha,
                        const LensBlurParams& lens) {
  const size_t ch = in.channels;
  Samples out(detail::tile_sample_count(tile, ch), 0.0f);
  if (out.empty() || ch == 0 || ch > 8 || !detail::readable(in)) return out;
  const bool alpha = has_alpha && ch > 1;
  const size_t colour = alpha ? ch - 1 : ch;
  // A NaN fails v == v and becomes the lower bound, as std::clamp would pass it through.
  const auto clamp_or = [](float v, float lo, float hi) { return v == v ? std::clamp(v, lo, hi) : lo; };
  const IrisShape iris{static_cast<uint32_t>(std::clamp(lens.blades, 3, 8)), lens.rotation * 0.017453292f,
                       clamp_or(lens.blade_curvature, 0, 100) / 100.0f, clamp_or(lens.radius, 0, 100)};
  const SourceRegion* depth = lens.depth.get();
  // Without a depth that varies by pixel every pixel takes the largest iris alone (level 8): only that
  // one is built, and its means come a row at a time.
  const bool per_pixel_depth = (lens.depth_source == LensDepthSource::Transparency && alpha) ||
                               (lens.depth_source == LensDepthSource::LayerMask && depth &&
                                depth->channels > 0 && detail::readable(*depth));
  // The eight empty kernels are placeholders that put the single built one at index 8, so the
  // level is the index in both cases. Their area is 0, so they must not be evaluated.
  std::vector<SpanKernel> kernels(per_pixel_depth ? 0 : 8);
  for (uint32_t a = per_pixel_depth ? 0 : 8; a <= 8; ++a) build_iris_kernel(iris, a, kernels);
  std::vector<float> work = crop_region_premultiplied(in, in.rect, has_alpha);
  const float gain_top = clamp_or(lens.brightness, 0, 100) / 100.0f * 4.0f;
  // Highlights are boosted before the running sums are built, so that the blur spreads the added
  // brightness over the iris.
  if (gain_top > 0.0f) {
    const float w = clamp_or(lens.threshold, 0, 255) / 255.0f;
    std::array<float, 8> straight{};
    for (size_t i = 0; i < work.size(); i += ch) {
      float* px = work.data() + i;
      const float a = alpha ? px[ch - 1] : 1.0f;
      // A fully transparent pixel has no colour to recover, and skipping it avoids the division by
      // its alpha.
      if (alpha && !(a > 0.0f)) continue;
      for (size_t c = 0; c < ch; ++c) straight[c] = (alpha && c + 1 < ch) ? px[c] / a : px[c];
      const float y = pixel_luma(mode, has_alpha, {straight.data(), ch});
      // A smooth ramp 0.02 wide above the threshold avoids a hard cut. With w = 0.5, luma 0.51 and
      // brightness 50, hs is 0.5, the ramp gives 0.5 and the gain is 0.5 * 2 + 1 = 2.
      const float hs = std::clamp((y - w) / ((w + 0.02f) - w), 0.0f, 1.0f);
      const float gain = (3.0f - 2.0f * hs) * hs * hs * gain_top + 1.0f;
      // In CMYK the distance to the full value a is divided instead: with a = 1 and gain 2, a
      // value of 0.4 becomes 0.7, so the boost approaches a without passing it.
      for (size_t c = 0; c < colour; ++c)
        px[c] = mode == raster::ColorMode::Cmyk ? a - (a - px[c]) / gain : px[c] * gain;
    }
  }
  const RowPrefixSums sums = build_row_prefix_sums(work, static_cast<uint32_t>(in.rect.width()),
                                                   static_cast<uint32_t>(in.rect.height()), in.channels);
  const float focal = clamp_or(lens.focal_distance, 0, 255) / 255.0f;
  const float noise = clamp_or(lens.noise, 0, 100) / 100.0f * 0.25f;
  static constexpr std::array<uint32_t, 8> kSalts{0xACDBF038u, 0x77F6A357u, 0x43115676u, 0x0E2C0995u,
                                                  0xD946BCB4u, 0xA4616FD3u, 0x6F7C22F2u, 0x3A96D611u};
  float* o = out.data();
  std::array<double, 8> m0{}, m1{};
  SpanRowSums row;
  for (int32_t y = tile.y0; y < tile.y1; ++y) {
    if (!per_pixel_depth)
      sum_kernel_spans_row(sums, kernels[8], int64_t{tile.x0} - in.rect.x0, int64_t{tile.x1} - in.rect.x0,
                           int64_t{y} - in.rect.y0, row);
    for (int32_t x = tile.x0; x < tile.x1; ++x, o += ch) {
      float K = 8.0f;
      const auto depth_level = [&](float d) {
        // The blur level grows with the distance from the focal depth: depth 0.75 with focus at
        // 0.5 gives level 2. From a distance of 1 on, and for a NaN, it is 8.
        const float dd = lens.invert ? 1.0f - d : d;
        const float v = std::fabs(dd - focal) * 8.0f;
        return v == v ? std::min(v, 8.0f) : 8.0f;
      };
      if (lens.depth_source == LensDepthSource::Transparency && alpha) {
        const int64_t at = detail::region_index(in, x, y);
        K = depth_level(at < 0 ? 0.0f : in.samples[static_cast<size_t>(at) + ch - 1]);
      } else if (lens.depth_source == LensDepthSource::LayerMask && depth && depth->channels > 0 &&
                 detail::readable(*depth)) {
        // The mask is looked up in its own rectangle with the same coordinates as the image, and
        // its first channel is the depth; outside it the depth is 0.
        const int64_t at = detail::region_index(*depth, x, y);
        K = depth_level(at < 0 ? 0.0f : depth->samples[static_cast<size_t>(at)]);
      }
      const uint32_t level = static_cast<uint32_t>(std::floor(K));
      const int64_t rx = int64_t{x} - in.rect.x0, ry = int64_t{y} - in.rect.y0;
      if (per_pixel_depth)
        sum_kernel_spans(sums, kernels[level], rx, ry, m0);
      else
        std::copy_n(row.means.data() + static_cast<size_t>(x - tile.x0) * ch, ch, m0.begin());
      // Fractional levels blend two neighbouring irises, so depth changes show no steps: K = 2.25
      // takes level 2 plus a quarter of the way to level 3. Level 8 has no successor. The blend
      // must precede the division by alpha, as both means are still weighted by it.
      if (level <= 7 && K - static_cast<float>(level) > 0.0001f) {
        sum_kernel_spans(sums, kernels[level + 1], rx, ry, m1);
        const double f = K - static_cast<float>(level);
        for (size_t c = 0; c < ch; ++c) m0[c] = m0[c] + (m1[c] - m0[c]) * f;
      }
      if (alpha) {
        const double a = m0[ch - 1];
        for (size_t c = 0; c + 1 < ch; ++c) m0[c] = a > 1e-7 ? m0[c] / a : 0.0;
      }
      for (size_t c = 0; c < ch; ++c) o[c] = static_cast<float>(m0[c]);
      // Noise is added to straight colour after the blur, so it stays sharp, and pixels without
      // opacity are left alone.
      if (noise > 0.0f && colour > 0 && (!alpha || o[ch - 1] > 0.0f)) {
        // The key depends on the pixel's own coordinates and the seed, not on the tile, so
        // neighbouring tiles continue the same pattern. Unsigned arithmetic makes the overflow
        // wrap.
        const uint32_t g = static_cast<uint32_t>(x) * 0x8DA6B343u ^ static_cast<uint32_t>(y) * 0xD8163841u ^
                           lens.seed * 0x9E3779B9u;
        for (size_t c = 0; c < std::min<size_t>(colour, 8); ++c) {
          if (!lens.gaussian) {
            const uint32_t salt = lens.monochromatic ? kSalts[0] : kSalts[c];
            o[c] += (hash01(g ^ salt) - 0.5f) * 2.0f * noise;
          } else {
            const uint32_t t = lens.monochromatic ? 0u : static_cast<uint32_t>(c) * 0x9635663Eu;
            // The two hashes feed a Box-Muller transform; the lower bound keeps log away from
            // zero. At full noise the standard deviation is 0.25 * 0.5 = 0.125.
            const float u1 = std::max(hash01(g ^ (t + 0xCE649B73u)), 1e-7f);
            const float u2 = hash01(g ^ (t + 0x997F4E92u));
            o[c] += std::sqrt(-2.0f * std::log(u1)) * std::cos(2.0f * 3.14159265f * u2) * noise * 0.5f;
          }
        }
      }
    }
  }
  return out;
}

}  // namespace qv::algo
