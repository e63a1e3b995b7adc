// The trap spreads each ink with a separable square maximum: along the rows, then down the columns,
// each pass over a padded copy so that the windows clip at the canvas edges. Short windows fold their
// rows directly; longer ones take the block prefix and suffix extremes, three picks per value, so a
// wide trap costs no more than a narrow one.
#include "algo/trap_inks.hpp"

#include <algorithm>
#include <cstddef>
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
  detail::running_extreme_rows(s.in.data(), rows + 2 * pad, lanes, window, s.out.data(), s.pre, s.suf, MaxPick{});
}

}  // namespace

void trap_inks(std::span<float> samples, uint32_t width, uint32_t height, uint32_t channels, uint32_t trap_width) {
  const size_t w = width, h = height, ch = channels;
  if (ch < kInks || w == 0 || h == 0 || trap_width == 0 || samples.size() / ch / w < h) return;
  // A window reaching past both edges from every pixel covers the whole row or column already.
  const size_t rx = std::min<size_t>(trap_width, w), ry = std::min<size_t>(trap_width, h);
  float* const px = samples.data();
  std::vector<float> across(w * h * kInks);  // the inks' maxima along the rows, four per pixel
  tbb::enumerable_thread_specific<Scratch> scratch;

  const size_t bands = (h + kBandRows - 1) / kBandRows;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, bands), [&](const tbb::blocked_range<size_t>& range) {
    Scratch& s = scratch.local();
    for (size_t b = range.begin(); b != range.end(); ++b) {
      const size_t y0 = b * kBandRows, rows = std::min(kBandRows, h - y0), lanes = rows * kInks;
      // Columns become rows: row x holds the inks of column x for each row of the band.
      float* in = padded_rows(s.in, w, lanes, rx);
      for (size_t r = 0; r < rows; ++r) {
        const float* src = px + (y0 + r) * w * ch;
        for (size_t x = 0; x < w; ++x)
          for (size_t c = 0; c < kInks; ++c) in[x * lanes + r * kInks + c] = src[x * ch + c];
      }
      window_maximum(s, w, lanes, rx);
      for (size_t r = 0; r < rows; ++r) {
        float* dst = across.data() + (y0 + r) * w * kInks;
        for (size_t x = 0; x < w; ++x)
          for (size_t c = 0; c < kInks; ++c) dst[x * kInks + c] = s.out[x * lanes + r * kInks + c];
      }
    }
  });

  const size_t strips = (w + kStripPixels - 1) / kStripPixels;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, strips), [&](const tbb::blocked_range<size_t>& range) {
    Scratch& s = scratch.local();
    for (size_t strip = range.begin(); strip != range.end(); ++strip) {
      const size_t x0 = strip * kStripPixels, cols = std::min(kStripPixels, w - x0), lanes = cols * kInks;
      float* in = padded_rows(s.in, h, lanes, ry);
      for (size_t y = 0; y < h; ++y) std::copy_n(across.data() + (y * w + x0) * kInks, lanes, in + y * lanes);
      window_maximum(s, h, lanes, ry);
      for (size_t y = 0; y < h; ++y) {
        const float* spread = s.out.data() + y * lanes;
        float* row = px + (y * w + x0) * ch;
        for (size_t i = 0; i < cols; ++i) {
          float* p = row + i * ch;
          const bool inked = (p[0] > kTrapInkThreshold) | (p[1] > kTrapInkThreshold) |
                             (p[2] > kTrapInkThreshold) | (p[3] > kTrapInkThreshold);
          if (!inked) continue;
          for (size_t c = 0; c < kInks; ++c) p[c] = std::max(p[c], spread[i * kInks + c]);
        }
      }
    }
  });
}

}  // namespace qv::algo
