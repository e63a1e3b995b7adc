// The trap spreads each ink with a separable square maximum: down the columns, then along the rows,
// each pass in place over a padded copy so that the windows clip at the canvas edges. Short windows fold their
// rows directly; longer ones take the block prefix and suffix extremes a block at a time, three picks
// per value, so a wide trap costs no more than a narrow one.
#include "algo/trap_inks.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <memory>
#include <vector>

#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include "algo/running_extreme_p.hpp"

namespace qv::algo {
namespace {

using detail::MaxPick;

constexpr size_t kInks = 4;
constexpr size_t kBandRows = 8;       // rows of one task of the pass along the rows
constexpr size_t kStripPixels = 16;   // columns of one task of the pass down the columns
constexpr size_t kDirectWindow = 5;   // windows up to this length fold their rows one by one
constexpr size_t kDirectStripPixels = 64;  // columns of one task of the short pass down the columns

struct Scratch {
  std::vector<float> in, out, pre, suf;
};

// Makes room for `rows` rows of `lanes` values with `pad` rows of the smallest float at each end and
// returns where the unpadded rows start.
float* padded_rows(std::vector<float>& buffer, size_t rows, size_t lanes, size_t pad) {
  buffer.resize((rows + 2 * pad) * lanes);
  std::fill_n(buffer.begin(), pad * lanes, MaxPick::start);
  std::fill_n(buffer.end() - static_cast<std::ptrdiff_t>(pad * lanes), pad * lanes, MaxPick::start);
  return buffer.data() + pad * lanes;
}

// out row k = the maximum of padded rows k .. k + window - 1, for the `rows` unpadded rows.
void window_maximum(Scratch& s, size_t rows, size_t lanes, size_t pad) {
  const size_t window = 2 * pad + 1;
  s.out.resize(rows * lanes);
  if (window <= kDirectWindow) {
    for (size_t k = 0; k < rows; ++k) {
      float* d = s.out.data() + k * lanes;
      std::copy_n(s.in.data() + k * lanes, lanes, d);
      for (size_t j = 1; j < window; ++j) detail::lanes_fold(d, s.in.data() + (k + j) * lanes, lanes, MaxPick{});
    }
    return;
  }
  detail::running_extreme_rows_streamed(s.in.data(), rows + 2 * pad, lanes, window, s.out.data(), s.suf, s.pre,
                                       MaxPick{});
}

}  // namespace

void trap_inks(std::span<float> samples, uint32_t width, uint32_t height, uint32_t channels, uint32_t trap_width) {
  const size_t w = width, h = height, ch = channels;
  if (ch < kInks || w == 0 || h == 0 || trap_width == 0 || samples.size() / ch / w < h) return;
  // A window reaching past both edges from every pixel covers the whole row or column already.
  const size_t rx = std::min<size_t>(trap_width, w - 1), ry = std::min<size_t>(trap_width, h - 1);
  float* const px = samples.data();

  // Both passes write in place, so what the result needs of the original is set aside first: an inked
  // pixel ends as the full square maximum (its own value is part of the window), a pixel without ink
  // as it was, which is all zero inks nearly always and otherwise kept in a short list.
  enum : uint8_t { kInked, kBlank, kKept };
  std::unique_ptr<uint8_t[]> state(new uint8_t[w * h]);
  struct KeptInks {
    size_t pixel;
    std::array<float, kInks> inks;
  };
  tbb::enumerable_thread_specific<std::vector<KeptInks>> kept;
  tbb::enumerable_thread_specific<Scratch> scratch;

  // Down the columns, one strip of columns per task. Short windows stream each strip's rows once,
  // keeping the original rows the window still needs in a ring of `2 * ry + 1` rows, and write each
  // row's maximum in place as soon as the row below the window is read; longer windows copy the strip.
  const bool direct_columns = 2 * ry + 1 <= kDirectWindow;
  const size_t strip_pixels = direct_columns ? kDirectStripPixels : kStripPixels;
  const size_t strips = (w + strip_pixels - 1) / strip_pixels;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, strips), [&](const tbb::blocked_range<size_t>& range) {
    Scratch& s = scratch.local();
    std::vector<KeptInks>& keep = kept.local();
    for (size_t strip = range.begin(); strip != range.end(); ++strip) {
      const size_t x0 = strip * strip_pixels, cols = std::min(strip_pixels, w - x0), lanes = cols * kInks;
      const size_t ring = 2 * ry + 1;
      float* in = direct_columns ? (s.in.resize(ring * lanes), s.in.data()) : padded_rows(s.in, h, lanes, ry);
      // Row y's inks into the strip's copy (its ring slot on the short path), its state noted.
      const auto read_row = [&](size_t y) {
        const size_t first = y * w + x0;
        float* row = in + (direct_columns ? y % ring : y) * lanes;
        for (size_t i = 0; i < cols; ++i) {
          const float* p = px + (first + i) * ch;
          std::copy_n(p, kInks, row + i * kInks);
          const bool inked = (p[0] > kTrapInkThreshold) | (p[1] > kTrapInkThreshold) |
                             (p[2] > kTrapInkThreshold) | (p[3] > kTrapInkThreshold);
          uint8_t& st = state[first + i];
          if (inked) {
            st = kInked;
          } else if (std::bit_cast<uint32_t>(p[0]) == 0 && std::bit_cast<uint32_t>(p[1]) == 0 &&
                     std::bit_cast<uint32_t>(p[2]) == 0 && std::bit_cast<uint32_t>(p[3]) == 0) {
            st = kBlank;
          } else {
            st = kKept;
            keep.push_back({first + i, {p[0], p[1], p[2], p[3]}});
          }
        }
      };
      const auto write_row = [&](size_t y, const float* row) {
        for (size_t i = 0; i < cols; ++i) std::copy_n(row + i * kInks, kInks, px + (y * w + x0 + i) * ch);
      };
      if (direct_columns) {
        // The fold of the padded copy, rows outside the canvas being rows of the smallest float.
        s.pre.assign(lanes, MaxPick::start);
        s.out.resize(lanes);
        const auto row_at = [&](ptrdiff_t y) {
          return y < 0 || y >= ptrdiff_t(h) ? s.pre.data() : in + size_t(y) % ring * lanes;
        };
        for (size_t y = 0; y < std::min(h, ry); ++y) read_row(y);
        for (size_t y = 0; y < h; ++y) {
          if (y + ry < h) read_row(y + ry);
          const ptrdiff_t top = ptrdiff_t(y) - ptrdiff_t(ry);
          std::copy_n(row_at(top), lanes, s.out.data());
          for (size_t j = 1; j < ring; ++j) detail::lanes_fold(s.out.data(), row_at(top + ptrdiff_t(j)), lanes, MaxPick{});
          write_row(y, s.out.data());
        }
        continue;
      }
      for (size_t y = 0; y < h; ++y) read_row(y);
      window_maximum(s, h, lanes, ry);
      for (size_t y = 0; y < h; ++y) write_row(y, s.out.data() + y * lanes);
    }
  });

  // Along the rows, a band of rows per task: columns become rows, row x holding the inks of column x for
  // each row of the band.
  if (2 * rx + 1 <= kDirectWindow) {
    // Short windows, one row at a time: in the row's inks padded by `rx` pixels of the smallest float at
    // each end, ink k of pixel x folds the values 4 * j floats on for j < 2 * rx + 1, so the whole row
    // folds as shifted copies of itself.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, h), [&](const tbb::blocked_range<size_t>& range) {
      Scratch& s = scratch.local();
      for (size_t y = range.begin(); y != range.end(); ++y) {
        float* line = padded_rows(s.in, w, kInks, rx);
        float* row = px + y * w * ch;
        for (size_t x = 0; x < w; ++x) std::copy_n(row + x * ch, kInks, line + x * kInks);
        s.out.resize(w * kInks);
        const float* first = line - rx * kInks;
        std::copy_n(first, w * kInks, s.out.data());
        for (size_t j = 1; j < 2 * rx + 1; ++j) detail::lanes_fold(s.out.data(), first + j * kInks, w * kInks, MaxPick{});
        const uint8_t* st = state.get() + y * w;
        for (size_t x = 0; x < w; ++x) {
          if (st[x] == kInked)
            std::copy_n(s.out.data() + x * kInks, kInks, row + x * ch);
          else if (st[x] == kBlank)
            std::fill_n(row + x * ch, kInks, 0.0f);
        }
      }
    });
  } else {
  const size_t bands = (h + kBandRows - 1) / kBandRows;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, bands), [&](const tbb::blocked_range<size_t>& range) {
    Scratch& s = scratch.local();
    for (size_t b = range.begin(); b != range.end(); ++b) {
      const size_t y0 = b * kBandRows, rows = std::min(kBandRows, h - y0), lanes = rows * kInks;
      float* in = padded_rows(s.in, w, lanes, rx);
      for (size_t r = 0; r < rows; ++r) {
        const float* src = px + (y0 + r) * w * ch;
        for (size_t x = 0; x < w; ++x) std::copy_n(src + x * ch, kInks, in + x * lanes + r * kInks);
      }
      window_maximum(s, w, lanes, rx);
      for (size_t r = 0; r < rows; ++r) {
        float* dst = px + (y0 + r) * w * ch;
        const uint8_t* st = state.get() + (y0 + r) * w;
        for (size_t x = 0; x < w; ++x) {
          if (st[x] == kInked)
            std::copy_n(s.out.data() + x * lanes + r * kInks, kInks, dst + x * ch);
          else if (st[x] == kBlank)
            std::fill_n(dst + x * ch, kInks, 0.0f);
        }
      }
    }
  });
  }

  for (const std::vector<KeptInks>& list : kept)
    for (const KeptInks& k : list) std::copy_n(k.inks.data(), kInks, px + k.pixel * ch);
}

}  // namespace qv::algo
