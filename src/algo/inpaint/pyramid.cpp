// The inpainter's pyramid: the mask scanned once, each coarser level's means, the summed-area table of a
// mask, and a level's target and source maps.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>
#include <tbb/partitioner.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "algo/inpaint/pyramid_p.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qv::algo::inpaint {

namespace {

// The box is half-open, so one pixel at (3, 5) gives x 3..4 and y 5..6. The first pixel has to
// replace the box outright: taking minima against the coordinates of a box that holds nothing yet
// would mix meaningless values into it.
void grow(HoleBox& b, size_t x, size_t y) {
  if (!b.any) {
    b = {x, y, x + 1, y + 1, true};
    return;
  }
  b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
  b.x1 = std::max(b.x1, x + 1), b.y1 = std::max(b.y1, y + 1);
}

// An empty box on either side is passed over by its flag, not its coordinates. The result is the
// same in whichever order boxes are joined, which lets scan_mask combine its tasks' boxes freely.
void merge(HoleBox& into, const HoleBox& b) {
  if (!b.any) return;
  if (!into.any) {
    into = b;
    return;
  }
  into.x0 = std::min(into.x0, b.x0), into.y0 = std::min(into.y0, b.y0);
  into.x1 = std::max(into.x1, b.x1), into.y1 = std::max(into.y1, b.y1);
}

}  // namespace

// Counts bytes equal to exactly 1, so another non-zero value does not widen the box. With no such
// byte the result keeps `any` false, which callers test before using the coordinates.
HoleBox hole_box(size_t w, size_t h, std::span<const uint8_t> mask) {
  HoleBox b;
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x)
      if (mask[y * w + x] == 1) grow(b, x, y);
  return b;
}

// The two boxes differ when the mask holds values above 1: a byte of 255 becomes 1 in `out` and
// widens `nonzero`, but leaves the returned box alone.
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
        // The copy into a word avoids an unaligned read, as a row may start at any address. A row
        // of 20 pixels is read as two words and then four single bytes.
        uint64_t word;
        std::memcpy(&word, row + x, 8);
        any |= word;
      }
      for (; x < w; ++x) any |= row[x];
      // `out` was zeroed beforehand, so a row without a hole is already right.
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
    // Tasks write separate rows of `out` and carry their boxes by value, so nothing needs a lock.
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

// `next` must be at most half the finer size, rounded up, or the subtractions that find the last
// row and column would wrap. Its samples and mask must come zeroed, because a coarse pixel without
// known children gets no sample written and one without hole children gets no mask byte.
void take_means(const Level& last, std::span<const float> last_pixels, size_t channels, Level& next) {
  // Rows of the coarser level depend only on two rows of the finer one.
  std::atomic<bool> unbounded = false;
  auto pyr_body = [&](const tbb::blocked_range<size_t>& rows) {
    bool bad = false;  // NaN fails every comparison, so it is out of range too
    for (size_t Y = rows.begin(); Y != rows.end(); ++Y) {
      // An odd size leaves one fine row for the last coarse one: with last.h = 5, Y = 2 starts at
      // row 4 and ny is 1.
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
          // Each pair of mask bytes is read as one 16-bit value, so a zero here means that all
          // four children are known. Otherwise the general path below takes the pixel.
          if ((top | bottom) == 0) {
            const float* a = last_pixels.data() + i * 4;
            const float* c = a + last.w * 4;
            // Starting from zero mirrors the scalar sum to the last bit: four samples of -0 give
            // +0 both ways.
            __m128 sum = _mm_add_ps(_mm_setzero_ps(), _mm_loadu_ps(a));
            sum = _mm_add_ps(sum, _mm_loadu_ps(a + 4));
            sum = _mm_add_ps(sum, _mm_loadu_ps(c));
            sum = _mm_add_ps(sum, _mm_loadu_ps(c + 4));
            const __m128 mean = _mm_div_ps(sum, _mm_set1_ps(4.0f));
            _mm_storeu_ps(next.pixels.data() + (Y * next.w + X) * 4, mean);
            const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), mean);
            // Clearing the sign bit gave the magnitude. A NaN lane compares false and leaves its
            // bit unset, so the pattern is not 0xF and the level counts as unbounded.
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
            // One hole child marks the coarse pixel as hole, yet its known children still give it
            // a mean. With known samples 0.2 and 0.4 and two hole children it holds 0.3 and is
            // masked.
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
    // Tasks store nothing but true, so a band within range cannot erase what another band found.
    if (bad) unbounded = true;
  };
  tbb::parallel_for(tbb::blocked_range<size_t>(0, next.h, 4), pyr_body);
  next.bounded = !unbounded;
}

// Rows are first marked and counted independently, then the counts become row offsets, and last
// the lists are filled at those offsets. `near` must enclose the whole hole, and `hole` must hold
// 0 or 1, since its bytes are summed as counts.
void map_level(LevelMaps& m, size_t w, size_t h, std::span<const uint8_t> hole, const HoleBox& near,
               int32_t r, bool lists, const std::function<bool()>& cancelled) {
  const size_t bw = near.x1 - near.x0, bh = near.y1 - near.y0;
  std::vector<uint8_t> box_mask(bw * bh);
  for (size_t y = 0; y < bh; ++y)
    std::copy_n(hole.data() + (near.y0 + y) * w + near.x0, bw, box_mask.data() + y * bw);
  const std::vector<uint32_t> table = mask_integral(bw, bh, box_mask);
  const auto ur = size_t(r);
  // Taking the smaller of the two before subtracting keeps the unsigned value from wrapping:
  // near.x0 = 2 with r = 3 gives 0.
  const size_t tx0 = m.tx0 = near.any ? near.x0 - std::min(near.x0, ur) : 0;
  const size_t tx1 = m.tx1 = near.any ? std::min(near.x1 + ur, w) : 0;
  const size_t ty0 = m.ty0 = near.any ? near.y0 - std::min(near.y0, ur) : 0;
  const size_t ty1 = m.ty1 = near.any ? std::min(near.y1 + ur, h) : 0;
  // A source centre needs r pixels on both sides. With w = 10 and r = 3 the columns are 3 to 6, so
  // sx1 is 7.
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
          // Coordinates relative to the hole's box can be negative or past its end for targets
          // around it; mask_box_count clamps them.
          const auto bx = int32_t(int64_t(x) - int64_t(near.x0)), by = int32_t(int64_t(y) - int64_t(near.y0));
          if (mask_box_count(table, bw, bh, bx - r, by - r, bx + r + 1, by + r + 1) == 0) continue;
          const size_t i = y * w + x;
          m.target[i] = 1;
          ++targets, holes += hole[i];
          // A patch touching the hole cannot serve as a source, so the mark set for the whole row
          // above is withdrawn and the row's count kept in step.
          if (m.source[i]) m.source[i] = 0, --row_sources;
        }
      // The count goes one slot further on, leaving slot 0 at zero for the running sum.
      m.source_row[y + 1] = row_sources;
      row_targets[y] = targets, row_holes[y] = holes;
    }
  };
  std::atomic<bool> stop_maps = false;
  auto map_band = [&](const tbb::blocked_range<size_t>& rows) {
    // The hook is asked once per band, and bands that start after the flag is set do no work.
    if (cancelled && cancelled()) stop_maps = true;
    if (!stop_maps) map_rows(rows.begin(), rows.end());
  };
  if (w * h < kParallelPixels) {
    for (size_t y = 0; y < h && !stop_maps; y += 32) map_band({y, std::min(y + 32, h)});
  } else {
    // The simple partitioner splits down to bands of at most 32 rows, which keeps the cancellation
    // checks frequent.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, h, 32), map_band, tbb::simple_partitioner());
  }
  // The maps may be partly filled here and the counts are not yet summed, so a caller must look at
  // `cancelled` before using them.
  if (stop_maps) {
    m.cancelled = true;
    return;
  }
  // Counts become starts: rows with 3 and 5 sources turn 0, 3, 5 into 0, 3, 8. The last entry is
  // the total.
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
        // Each row writes to its own slice, so tasks do not collide and both lists come out in
        // row-major order however the rows are scheduled.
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

}  // namespace qv::algo::inpaint

namespace qv::algo {

// Entry (x, y) sums the bytes above and to the left of that corner. The extra zero row and column
// spare lookups a special case at the edges. The mask 1 0 / 1 1 gives the rows 0 0 0, 0 1 1 and 0
// 2 3.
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

// Adds two opposite corners and subtracts the other two. For the mask 1 0 / 1 1, the right column
// is 0 + 3 - 0 - 2 = 1. A box that is empty, reversed or wholly outside counts 0.
uint32_t mask_box_count(std::span<const uint32_t> table, size_t width, size_t height, int32_t x0, int32_t y0,
                        int32_t x1, int32_t y1) {
  auto cx = [&](int32_t v) { return size_t(std::clamp<int64_t>(v, 0, int64_t(width))); };
  auto cy = [&](int32_t v) { return size_t(std::clamp<int64_t>(v, 0, int64_t(height))); };
  const size_t a = cx(x0), b = cx(x1), c = cy(y0), d = cy(y1);
  if (a >= b || c >= d) return 0;
  const size_t s = width + 1;
  return table[c * s + a] + table[d * s + b] - table[c * s + b] - table[d * s + a];
}

}  // namespace qv::algo
