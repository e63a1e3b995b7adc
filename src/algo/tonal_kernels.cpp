// Per-sample tonal kernels: Solarize and Invert fold or complement the stored channel values in every
// colour mode, Desaturate writes each pixel's grey through display RGB.
#include <cstddef>

#include "algo/filter_kernels.hpp"
#include "algo/kernel_math_p.hpp"
#include "color/display_convert.hpp"
#include "color/luma.hpp"

namespace qv::algo {
namespace {

// Applies `fn` to every colour sample of the cropped tile; alpha (the last channel) stays.
template <class Fn>
Samples map_colour_samples(const SourceRegion& in, const geom::Rect& tile, bool has_alpha, Fn fn) {
  Samples out = crop_region(in, tile);
  const size_t ch = in.channels;
  if (ch == 0) return out;
  const size_t colour = has_alpha ? ch - 1 : ch;
  const size_t pixels = out.size() / ch;
  float* p = out.data();
  if (colour == ch) {
    for (size_t i = 0; i < pixels * ch; ++i) p[i] = fn(p[i]);
  } else {
    for (size_t i = 0; i < pixels; ++i, p += ch)
      for (size_t c = 0; c < colour; ++c) p[c] = fn(p[c]);
  }
  return out;
}

}  // namespace

Samples apply_solarize(const SourceRegion& in, const geom::Rect& tile, bool has_alpha) {
  return map_colour_samples(in, tile, has_alpha, [](float v) { return v > 0.5f ? 1.0f - v : v; });
}

Samples apply_invert(const SourceRegion& in, const geom::Rect& tile, bool has_alpha) {
  return map_colour_samples(in, tile, has_alpha, [](float v) { return 1.0f - v; });
}

Samples apply_desaturate(const SourceRegion& in, const geom::Rect& tile, raster::ColorMode mode,
                         bool has_alpha) {
  Samples out = crop_region(in, tile);
  const size_t ch = in.channels;
  const raster::PixelFormat format{mode, raster::SampleType::F32, has_alpha};
  if (ch == 0 || ch < raster::samples_per_pixel(format)) return out;
  const size_t pixels = out.size() / ch;
  float* p = out.data();
  if (detail::rgb_family(mode)) {
    // Display RGB is the stored RGB here, so the grey is written straight back.
    for (size_t i = 0; i < pixels; ++i, p += ch) {
      const float g = color::luma(p[0], p[1], p[2]);
      p[0] = p[1] = p[2] = g;
    }
    return out;
  }
  for (size_t i = 0; i < pixels; ++i, p += ch) {
    const color::Rgba rgba = color::pixel_to_rgba(format, {p, ch});
    const float g = color::luma(rgba[0], rgba[1], rgba[2]);
    const color::PixelSamples grey = color::rgba_to_pixel(format, {g, g, g, has_alpha ? p[ch - 1] : 1.0f});
    for (size_t c = 0; c < grey.count && c < ch; ++c) p[c] = grey.values[c];
  }
  return out;
}

}  // namespace qv::algo
