/*
 * Converts colours between RGB and HSL and prints a document's spot channels as inks onto white.
 * The two conversions share their conventions, hue in turns and the rest in 0..1, so they have to
 * change together. The backdrop does not use them: it blends one channel after another into the
 * same buffer, which makes channel order matter.
 */
#include "compose/hsl.hpp"

#include <algorithm>
#include <cmath>

#include "base/numeric.hpp"
#include "color/color.hpp"
#include "raster/surface.hpp"

namespace qv::compose {

Hsl rgb_to_hsl(float r, float g, float b) {
  const float mx = std::max(std::max(r, g), b);
  const float mn = std::min(std::min(r, g), b);
  const float l = (mx + mn) / 2.0f;
  const float d = mx - mn;
  if (std::fabs(d) < 1e-7f) return {0.0f, 0.0f, l};
  const float s = l > 0.5f ? d / (2.0f - mx - mn) : d / (mx + mn);
  float h;
  if (mx == r) {
    // Hues on the magenta side of red come out negative and move up a full circle: (1, 0, 0.5)
    // gives −0.5, then 5.5, and 5.5 / 6 is about 0.917.
    h = std::fmod((g - b) / d, 6.0f);
    if (h < 0.0f) h += 6.0f;
  } else if (mx == g) {
    h = (b - r) / d + 2.0f;
  } else {
    h = (r - g) / d + 4.0f;
  }
  return {h / 6.0f, s, l};
}

std::array<float, 3> hsl_to_rgb(float h, float s, float l) {
  if (s <= 0.0f) return {l, l, l};
  const float q = l < 0.5f ? (1.0f + s) * l : l + s - l * s;
  const float p = 2.0f * l - q;
  auto channel = [&](float t) {
    t = std::fmod(t, 1.0f);
    if (t < 0.0f) t += 1.0f;
    if (t < 1.0f / 6.0f) return p + (q - p) * 6.0f * t;
    if (t < 0.5f) return q;
    if (t < 2.0f / 3.0f) return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
    return p;
  };
  return {channel(h + 1.0f / 3.0f), channel(h), channel(h - 1.0f / 3.0f)};
}

PixelPlane multichannel_backdrop(const doc::Document& document, const geom::Rect& rect) {
  const size_t count = static_cast<size_t>(rect.area());
  PixelPlane out(count * 4, 1.0f);
  std::vector<float> samples;
  for (const doc::Channel& ch : document.channels) {
    if (!ch.spot) continue;
    const geom::Rect bounds = raster::surface_content_bounds(ch.surface);
    if (geom::rect_intersect(bounds, rect).empty()) continue;
    const color::Rgb ink = color::color_to_rgb(ch.spot->color);
    const float o = std::clamp(ch.spot->solidity, 0.0f, 1.0f);
    if (!raster::read_region_into(ch.surface, rect, samples)) continue;
    const size_t spp = raster::samples_per_pixel(ch.surface.format);
    if (spp == 0) continue;
    const size_t n = std::min(samples.size() / spp, count);
    for (size_t i = 0; i < n; ++i) {
      const float d = std::clamp(samples[i * spp], 0.0f, 1.0f);
      // Skips NaN samples as well as empty ones.
      if (!(d > 0.0f)) continue;
      const float e = o * d;
      float* p = out.data() + i * 4;
      // At full coverage, solidity 0 multiplies what is below by the ink and solidity 1 replaces
      // it with the ink.
      for (int k = 0; k < 3; ++k) p[k] = e * ink[k] + (1.0f - e) * p[k] * ((1.0f - d) + d * ink[k]);
    }
  }
  return out;
}

}  // namespace qv::compose
