// Stylize and pixelate kernels that read a pixel's near neighbourhood: Emboss (a grey relief from the
// luminance difference across the pixel), Find Edges (a Sobel magnitude per colour channel, dark edges
// on white) and Mosaic (square cells of their average colour, laid from the bounds origin).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "algo/filter_kernels.hpp"
#include "algo/kernel_math_p.hpp"
#include "color/display_convert.hpp"
#include "color/luma.hpp"

namespace qv::algo {
namespace {

using detail::region_index;

float rgb_luma(const color::Rgba& c) {
  return color::luma(c[0], c[1], c[2]);
}

// The pixel rows of `rect` clipped to the region: calls row(y, first x, last x + 1, samples of the first
// pixel) for every row part that lies inside the region.
template <class Fn>
void for_region_rows(const SourceRegion& in, const geom::Rect& rect, Fn row) {
  const int32_t x0 = std::max(rect.x0, in.rect.x0), x1 = std::min(rect.x1, in.rect.x1);
  const int32_t y0 = std::max(rect.y0, in.rect.y0), y1 = std::min(rect.y1, in.rect.y1);
  if (x0 >= x1 || y0 >= y1 || !detail::readable(in)) return;
  for (int32_t y = y0; y < y1; ++y) row(y, x0, x1, in.samples.data() + region_index(in, x0, y));
}

// Luminance of every pixel of `rect` (display RGB through the mode), a pixel outside the region
// counting as all zeros.
std::vector<float> luma_plane(const SourceRegion& in, const geom::Rect& rect, raster::ColorMode mode,
                              bool has_alpha) {
  const raster::PixelFormat format{mode, raster::SampleType::F32, has_alpha};
  const size_t ch = in.channels;
  const std::vector<float> zeros(std::max<size_t>(ch, 5), 0.0f);
  const float outside = rgb_luma(color::pixel_to_rgba(format, {zeros.data(), ch}));
  const int64_t w = rect.width();
  std::vector<float> plane(static_cast<size_t>(rect.area()), outside);
  const bool direct = detail::rgb_family(mode);
  for_region_rows(in, rect, [&](int32_t y, int32_t x0, int32_t x1, const float* src) {
    float* dst = plane.data() + (y - rect.y0) * w + (x0 - rect.x0);
    for (int32_t x = x0; x < x1; ++x, src += ch, ++dst) {
      if (direct) {
        *dst = color::luma(src[0], src[1], src[2]);
      } else {
        *dst = rgb_luma(color::pixel_to_rgba(format, {src, ch}));
      }
    }
  });
  return plane;
}

// One channel of every pixel of `rect`, 0 outside the region.
std::vector<float> channel_plane(const SourceRegion& in, const geom::Rect& rect, uint32_t channel) {
  const int64_t w = rect.width();
  const size_t ch = in.channels;
  std::vector<float> plane(static_cast<size_t>(rect.area()), 0.0f);
  for_region_rows(in, rect, [&](int32_t y, int32_t x0, int32_t x1, const float* src) {
    float* dst = plane.data() + (y - rect.y0) * w + (x0 - rect.x0);
    for (int32_t x = x0; x < x1; ++x, src += ch) *dst++ = src[channel];
  });
  return plane;
}

}  // namespace

Samples apply_emboss(const SourceRegion& in, const geom::Rect& tile, raster::ColorMode mode, bool has_alpha,
                     float angle, float height, float amount) {
  Samples out = crop_region(in, tile);
  const size_t ch = in.channels;
  const raster::PixelFormat format{mode, raster::SampleType::F32, has_alpha};
  if (out.empty() || ch < raster::samples_per_pixel(format)) return out;
  const float theta = angle * 0.017453292f;
  const float h = std::max(height, 1.0f);
  // The parser bounds the height to 100 pixels; the clamp only keeps the plane small for any caller.
  const int32_t dx = std::clamp(detail::round_to_i32(std::cos(theta) * h), -4096, 4096);
  const int32_t dy = std::clamp(detail::round_to_i32(-std::sin(theta) * h), -4096, 4096);
  const geom::Rect reach = detail::grown(tile, std::abs(dx), std::abs(dy));
  const std::vector<float> luma = luma_plane(in, reach, mode, has_alpha);
  const int64_t lw = reach.width();
  const float gain = amount / 100.0f;
  const bool direct = detail::rgb_family(mode);
  float* p = out.data();
  for (int32_t y = tile.y0; y < tile.y1; ++y) {
    const float* a_row = luma.data() + (y + dy - reach.y0) * lw + (tile.x0 + dx - reach.x0);
    const float* b_row = luma.data() + (y - dy - reach.y0) * lw + (tile.x0 - dx - reach.x0);
    for (int64_t i = 0; i < tile.width(); ++i, p += ch) {
      const float g = std::clamp((a_row[i] - b_row[i]) * gain + 0.5f, 0.0f, 1.0f);
      if (direct) {
        p[0] = p[1] = p[2] = g;
      } else {
        const color::PixelSamples grey =
            color::rgba_to_pixel(format, {g, g, g, has_alpha ? p[ch - 1] : 1.0f});
        std::copy_n(grey.values.begin(), std::min<size_t>(grey.count, ch), p);
      }
    }
  }
  return out;
}

Samples apply_find_edges(const SourceRegion& in, const geom::Rect& tile, bool has_alpha) {
  Samples out = crop_region(in, tile);
  const size_t ch = in.channels;
  if (out.empty() || ch == 0) return out;
  const uint32_t colour = has_alpha ? in.channels - 1 : in.channels;
  const geom::Rect reach = detail::grown(tile, 1, 1);
  const int64_t pw = reach.width(), tw = tile.width();
  for (uint32_t c = 0; c < colour; ++c) {
    const std::vector<float> plane = channel_plane(in, reach, c);
    for (int64_t j = 0; j < tile.height(); ++j) {
      const float* t = plane.data() + j * pw;  // row above the output row, starting one column left
      const float* m = t + pw;
      const float* b = m + pw;
      float* o = out.data() + j * tw * ch + c;
      for (int64_t i = 0; i < tw; ++i, o += ch) {
        const float gx = (t[i + 2] + 2.0f * m[i + 2] + b[i + 2]) - (t[i] + 2.0f * m[i] + b[i]);
        const float gy = (b[i] + 2.0f * b[i + 1] + b[i + 2]) - (t[i] + 2.0f * t[i + 1] + t[i + 2]);
        *o = std::clamp(1.0f - 0.25f * std::sqrt(gx * gx + gy * gy), 0.0f, 1.0f);
      }
    }
  }
  return out;
}

Samples apply_mosaic(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx,
                     float cell_size) {
  const size_t ch = in.channels;
  Samples out(detail::tile_sample_count(tile, in.channels), 0.0f);
  if (out.empty()) return out;
  const int64_t n = std::max<int64_t>(detail::round_to_i32(std::max(cell_size, 1.0f)), 1);
  const geom::Rect& b = ctx.bounds;
  const bool weighted = ctx.has_alpha && ch >= 2;
  const size_t colour = weighted ? ch - 1 : ch;
  std::vector<double> sum(ch);
  std::vector<float> cell_colour(ch);
  const int64_t tw = tile.width();

  // Cells are visited once each: the cell rows and columns the tile touches, every cell averaged over
  // its whole clipped area (not only the part inside the tile) so that tiles agree.
  const int64_t cy0 = detail::floor_div(int64_t{tile.y0} - b.y0, n);
  const int64_t cy1 = detail::floor_div(int64_t{tile.y1} - 1 - b.y0, n);
  const int64_t cx0 = detail::floor_div(int64_t{tile.x0} - b.x0, n);
  const int64_t cx1 = detail::floor_div(int64_t{tile.x1} - 1 - b.x0, n);
  for (int64_t cy = cy0; cy <= cy1; ++cy) {
    const int64_t ry0 = b.y0 + cy * n, ry1 = ry0 + n;
    const int64_t clip_y0 = std::max<int64_t>(ry0, b.y0), clip_y1 = std::min<int64_t>(ry1, b.y1);
    for (int64_t cx = cx0; cx <= cx1; ++cx) {
      const int64_t rx0 = b.x0 + cx * n, rx1 = rx0 + n;
      const int64_t clip_x0 = std::max<int64_t>(rx0, b.x0), clip_x1 = std::min<int64_t>(rx1, b.x1);
      // Pixels of a cell outside the bounds stay 0, as the output starts zeroed.
      if (clip_x0 >= clip_x1 || clip_y0 >= clip_y1) continue;
      std::fill(sum.begin(), sum.end(), 0.0);
      const int64_t sx0 = std::max<int64_t>(clip_x0, in.rect.x0),
                    sx1 = std::min<int64_t>(clip_x1, in.rect.x1);
      const int64_t sy0 = std::max<int64_t>(clip_y0, in.rect.y0),
                    sy1 = std::min<int64_t>(clip_y1, in.rect.y1);
      for (int64_t y = sy0; y < sy1 && sx0 < sx1 && detail::readable(in); ++y) {
        const float* s = in.samples.data() + region_index(in, sx0, y);
        for (int64_t x = sx0; x < sx1; ++x, s += ch) {
          if (weighted) {
            const double a = s[ch - 1];
            for (size_t c = 0; c < colour; ++c) sum[c] += double{s[c]} * a;
            sum[ch - 1] += a;
          } else {
            for (size_t c = 0; c < ch; ++c) sum[c] += s[c];
          }
        }
      }
      const double count = static_cast<double>((clip_x1 - clip_x0) * (clip_y1 - clip_y0));
      if (weighted) {
        const double alpha = sum[ch - 1] / count;
        for (size_t c = 0; c < colour; ++c)
          cell_colour[c] = alpha > 1e-7 ? static_cast<float>(sum[c] / count / alpha) : 0.0f;
        cell_colour[ch - 1] = static_cast<float>(alpha);
      } else {
        for (size_t c = 0; c < ch; ++c) cell_colour[c] = static_cast<float>(sum[c] / count);
      }
      // Fill the part of the clipped cell inside the tile.
      const int64_t fx0 = std::max<int64_t>(clip_x0, tile.x0), fx1 = std::min<int64_t>(clip_x1, tile.x1);
      const int64_t fy0 = std::max<int64_t>(clip_y0, tile.y0), fy1 = std::min<int64_t>(clip_y1, tile.y1);
      for (int64_t y = fy0; y < fy1; ++y) {
        float* o = out.data() + ((y - tile.y0) * tw + (fx0 - tile.x0)) * ch;
        for (int64_t x = fx0; x < fx1; ++x, o += ch) std::copy_n(cell_colour.data(), ch, o);
      }
    }
  }
  return out;
}

}  // namespace qv::algo
