// Box means of planes in blocks of rows, on the pool, for filters that chain several of them: each
// row's pass along x goes into a ring of rows as a block needs it, and column walks over strips of the
// row take their windows from the ring, so nothing between a filter's source and its result is ever a
// whole plane (which on a large image costs more in fresh pages and memory traffic than the means).
// Each row's pass is the whole row's and each column's walk the whole column's, each in its one order,
// so the values are those of the plane passes (raster::box_mean_lines along the rows, then down the
// columns) bit for bit, whatever the thread count.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/uninit_buffer.hpp"
#include "raster/box_blur.hpp"

namespace qv::algo::detail {

inline constexpr uint64_t kRingBlockRows = 256;
// Samples a column walk's strip spans: narrow enough that a large image gives every thread strips.
inline constexpr uint64_t kRingStripSamples = 128;

// Rows of `width` samples, row y at slot y % rows; rows a multiple of kRingBlockRows, so no group of
// eight rows starting at a multiple of eight wraps around the end.
class RowRing {
 public:
  RowRing(uint64_t width, uint64_t rows) : width_(width), rows_(rows), data_(width * rows) {}
  float* row(uint64_t y) { return data_.data() + (y % rows_) * width_; }

 private:
  uint64_t width_, rows_;
  base::UninitVector<float> data_;
};

// Ring rows for radius r: what a walk still reads (r rows above its row) and what is made ahead of it
// before it moves (2r + 1 rows below, a block of rows, the rest of an eight-row group, and at the end
// the r + 1 rows a walk's last move takes in at once).
inline uint64_t ring_rows(uint32_t r) {
  const uint64_t need = kRingBlockRows + 3 * uint64_t{r} + 16;
  return (need + kRingBlockRows - 1) / kRingBlockRows * kRingBlockRows;
}

// The row passes (`sum`, `channels` interleaved samples a pixel, `pixels` a row) of rows [first, end)
// of each ring's source into its ring, in groups of at most eight rows that never cross a multiple of
// eight, on the pool. source(q, y0, count, scratch) gives the first of `count` consecutive source rows
// of ring q, made into `scratch` where they are not stored.
template <class Source>
void ring_row_passes(uint64_t first, uint64_t end, uint64_t pixels, uint32_t channels, uint32_t r,
                     raster::BoxSum sum, std::span<RowRing> rings, const Source& source) {
  if (end <= first) return;
  const size_t planes = rings.size();
  const uint64_t row = pixels * channels, g0 = first / 8, groups = (end + 7) / 8 - g0;
  tbb::parallel_for(tbb::blocked_range<uint64_t>(0, groups * planes), [&](const tbb::blocked_range<uint64_t>& tasks) {
    base::UninitVector<float> scratch;
    for (uint64_t t = tasks.begin(); t < tasks.end(); ++t) {
      const size_t q = static_cast<size_t>(t % planes);
      const uint64_t y0 = std::max(first, (g0 + t / planes) * 8), y1 = std::min(end, (g0 + t / planes + 1) * 8);
      const float* in = source(q, y0, y1 - y0, scratch);
      float* out = rings[q].row(y0);
      if (channels == 1) {
        raster::box_mean_plane_rows(in, out, pixels, y1 - y0, r, sum);
        continue;
      }
      const float* from[8];
      float* to[8];
      for (uint64_t i = 0; i < y1 - y0; ++i) from[i] = in + i * row, to[i] = out + i * row;
      raster::box_mean_lines(from, to, y1 - y0, static_cast<int64_t>(pixels), channels, r, sum);
    }
  });
}

// Column walks (`sum`) of rings of `width` samples a row over strips of the row, all strips moved down
// together.
class StripWalks {
 public:
  StripWalks(uint64_t width, uint64_t height, uint32_t r, size_t planes, raster::BoxSum sum)
      : W_(width), H_(height), r_(r), planes_(planes) {
    for (uint64_t x0 = 0; x0 < width; x0 += kRingStripSamples)
      for (size_t q = 0; q < planes; ++q) walks_.emplace_back(sum, r, std::min(kRingStripSamples, width - x0));
  }
  uint64_t next() const { return next_; }
  // The first row whose walk needs a source row beyond the first `made` rows (all rows once made is H).
  uint64_t reachable(uint64_t made) const {
    return made >= H_ ? H_ : (made > uint64_t{r_} + 1 ? made - r_ - 1 : 0);
  }
  // Moves every walk down to row `end`, strips side by side on the pool: emit(y0, y1, x0, n, means)
  // takes the means of rows y0 .. y1 - 1 over samples x0 .. x0 + n - 1, ring q's at means[q], n apart;
  // or, with `direct` (one ring), the means go straight into that W x H plane and nothing is emitted.
  template <class Emit>
  void advance(uint64_t end, std::span<RowRing> rings, const Emit& emit, float* direct = nullptr) {
    if (end <= next_) return;
    const uint64_t strips = (W_ + kRingStripSamples - 1) / kRingStripSamples;
    const auto clamped = [this](int64_t y) {
      return static_cast<uint64_t>(std::clamp<int64_t>(y, 0, static_cast<int64_t>(H_) - 1));
    };
    tbb::parallel_for(uint64_t{0}, strips, [&](uint64_t s) {
      const uint64_t x0 = s * kRingStripSamples, n = std::min(kRingStripSamples, W_ - x0);
      base::UninitVector<float> buffer(direct ? 0 : planes_ * kRingBlockRows * n);
      std::array<float*, 4> means{};
      for (size_t q = 0; q < planes_ && !direct; ++q) means[q] = buffer.data() + q * kRingBlockRows * n;
      std::vector<const float*> window;
      for (uint64_t y0 = next_; y0 < end; y0 += kRingBlockRows) {
        const uint64_t y1 = std::min(end, y0 + kRingBlockRows);
        for (size_t q = 0; q < planes_; ++q) {
          raster::BoxColumnWalk& walk = walks_[s * planes_ + q];
          for (uint64_t y = y0; y < y1; ++y) {
            if (y == 0) {
              window.clear();
              for (int64_t j = -int64_t{r_}; j <= int64_t{r_}; ++j) window.push_back(rings[q].row(clamped(j)) + x0);
              walk.start(window.data());
            }
            const auto yi = static_cast<int64_t>(y);
            walk.step(rings[q].row(clamped(yi + r_ + 1)) + x0, rings[q].row(clamped(yi - r_)) + x0,
                      direct ? direct + y * W_ + x0 : means[q] + (y - y0) * n);
          }
        }
        if (!direct) emit(y0, y1, x0, n, means);
      }
    });
    next_ = end;
  }

 private:
  uint64_t W_, H_;
  uint32_t r_;
  size_t planes_;
  uint64_t next_ = 0;
  std::vector<raster::BoxColumnWalk> walks_;
};

// Two box means in a chain, as the guided filters take them. The first: of `first_planes` planes of
// `first_channels` interleaved samples a pixel, their rows from source(q, y0, count, scratch) as in
// ring_row_passes. coefficients(y0, y1, x0, n, means, middle) turns each strip's first means into the
// rows of `second_planes` planes of `second_channels` samples a pixel, middle(q, y) giving row y of
// plane q to write; the second: the means of those planes, handed to output(y0, y1, x0, n, means).
// Means come as StripWalks::advance gives them, x0 and n in samples of their planes' rows.
struct ChainedMeans {
  uint64_t pixels = 0, height = 0;
  uint32_t radius = 0;
  raster::BoxSum rows = raster::BoxSum::F64Scaled, columns = raster::BoxSum::F64Scaled;
  size_t first_planes = 1;
  uint32_t first_channels = 1;
  size_t second_planes = 1;
  uint32_t second_channels = 1;
};

template <class Source, class Coefficients, class Output>
void chained_ring_means(const ChainedMeans& c, const Source& source, const Coefficients& coefficients,
                        const Output& output) {
  const uint64_t R = ring_rows(c.radius), H = c.height;
  const uint64_t first_row = c.pixels * c.first_channels, second_row = c.pixels * c.second_channels;
  std::vector<RowRing> first, middle, second;
  for (size_t q = 0; q < c.first_planes; ++q) first.emplace_back(first_row, R);
  for (size_t q = 0; q < c.second_planes; ++q) middle.emplace_back(second_row, R), second.emplace_back(second_row, R);
  StripWalks means(first_row, H, c.radius, c.first_planes, c.columns);
  StripWalks second_means(second_row, H, c.radius, c.second_planes, c.columns);
  const auto middle_row = [&](size_t q, uint64_t y) { return middle[q].row(y); };
  for (uint64_t made = 0; second_means.next() < H;) {
    const uint64_t to = std::min(H, made + kRingBlockRows);
    ring_row_passes(made, to, c.pixels, c.first_channels, c.radius, c.rows, first, source);
    made = to;
    const uint64_t from = means.next();
    means.advance(means.reachable(made), first,
                  [&](uint64_t y0, uint64_t y1, uint64_t x0, uint64_t n, const std::array<float*, 4>& m) {
                    coefficients(y0, y1, x0, n, m, middle_row);
                  });
    ring_row_passes(from, means.next(), c.pixels, c.second_channels, c.radius, c.rows, second,
                    [&](size_t q, uint64_t y0, uint64_t, base::UninitVector<float>&) -> const float* {
                      return middle[q].row(y0);
                    });
    second_means.advance(second_means.reachable(means.next()), second, output);
  }
}

// The box means of one plane, a row pass (`rows`) then a column pass (`columns`), through a ring:
// `out` gets every sample. r must be above 0.
inline void ring_box_mean(const float* src, float* out, uint64_t width, uint64_t height, uint32_t r,
                          raster::BoxSum rows, raster::BoxSum columns) {
  std::vector<RowRing> rings;
  rings.emplace_back(width, ring_rows(r));
  StripWalks walks(width, height, r, 1, columns);
  for (uint64_t made = 0; walks.next() < height;) {
    const uint64_t to = std::min(height, made + kRingBlockRows);
    ring_row_passes(made, to, width, 1, r, rows, rings,
                    [&](size_t, uint64_t y0, uint64_t, base::UninitVector<float>&) { return src + y0 * width; });
    made = to;
    walks.advance(walks.reachable(made), rings,
                  [](uint64_t, uint64_t, uint64_t, uint64_t, const std::array<float*, 4>&) {}, out);
  }
}

}  // namespace qv::algo::detail
