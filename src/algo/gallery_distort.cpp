// The gallery's distortions: Diffuse Glow, Glass and Ocean Ripple. Displacements and grain depend only
// on document positions, so neighbouring tiles agree wherever their margins cover the displacement.
#include <algorithm>
#include <cmath>
#include <string_view>

#include "algo/gallery_kinds_p.hpp"

namespace qv::algo {

// Both noise fields are read at the same cell position and differ only in their seed; with equal
// seeds the two offsets would match and pixels would slide along one diagonal. The cell size is a
// divisor, so it must not be zero.
void gallery_noise_displace(GalleryImage& image, float amplitude, float cell, uint32_t seed_x, uint32_t seed_y) {
  // Samples come from this copy, since pixels already moved would otherwise be read again by their
  // neighbours.
  const GalleryImage source = image;
  for (uint32_t row = 0; row < image.height; ++row) {
    const float y = static_cast<float>(int64_t{image.y0} + row);
    for (uint32_t col = 0; col < image.width; ++col) {
      const float x = static_cast<float>(int64_t{image.x0} + col);
      const float wx = value_noise(x / cell, y / cell, seed_x), wy = value_noise(x / cell, y / cell, seed_y);
      // Noise of 0.5 leaves a pixel in place and 0.75 moves it by half the amplitude. The added
      // 0.5 addresses the pixel centre, which the bilinear sampler subtracts again.
      const GalleryRgb c = sample_bilinear(source, x + 0.5f + ((wx - 0.5f) * 2.0f) * amplitude,
                                           y + 0.5f + ((wy - 0.5f) * 2.0f) * amplitude);
      std::copy(c.begin(), c.end(), image.pixels.begin() + static_cast<std::ptrdiff_t>((size_t{row} * image.width + col) * 3));
    }
  }
}

// Light areas glow in the background colour, with grain sprinkling extra glow where it is strong.
void render_diffuse_glow(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  const float grain = (effect_param(effect, "graininess") / 10.0f) * 0.3f;
  const float gain = effect_param(effect, "glowAmount") / 20.0f;
  const float centre = (effect_param(effect, "clearAmount") / 20.0f) * 0.7f + 0.2f;
  // The ramp is 0.4 wide whatever the setting, so the division below never meets zero. A
  // clearAmount of 15 gives centre 0.725 and a ramp from 0.425 to 0.825.
  const float lo = centre - 0.3f, hi = centre + 0.1f;
  const auto& glow = effect.background;
  for_each_gallery_pixel(image, [&](int32_t x, int32_t y, float* p) {
    const float w = smoothstep(std::clamp((gallery_luma(p) - lo) / (hi - lo), 0.0f, 1.0f));
    const float g = (w * gain) * 1.4f;
    const float n = lattice_hash(x, y, 101);
    // At the defaults a fully bright pixel has g = 0.7 and threshold 0.85 * 0.18 = 0.153: a hash
    // below that blends fully, any other by 0.7.
    const float a = std::clamp(n < (g + 0.15f) * grain ? g + 0.5f : g, 0.0f, 1.0f);
    for (int k = 0; k < 3; ++k) p[k] += (glow[k] - p[k]) * a;
  });
}

// The image seen through a textured pane: the texture's slope moves each sample, at most 2 x distortion.
void render_glass(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  const GalleryImage source = image;
  const float distortion = effect_param(effect, "distortion");
  // This limit must agree with the reach the renderer computes for this kind, ceil(2 * distortion)
  // + 2: distortion 5 moves a sample at most 10 pixels, within a reach of 12.
  const float bound = 2.0f * distortion;
  const float step = effect_param(effect, "smoothness") * 0.5f + 0.5f;
  const float scale = std::min(std::max(effect_param(effect, "scaling") / 100.0f, 0.5f), 2.0f);
  const float sign = effect_param(effect, "invert") != 0.0f ? -1.0f : 1.0f;
  // Looked up once before the loops, because each lookup parses the parameter text again.
  const std::string_view texture = effect_choice(effect, "texture");
  const auto height = [&](float a, float b) { return texture_height(texture, a, b, scale); };
  for (uint32_t row = 0; row < image.height; ++row) {
    const float y = static_cast<float>(int64_t{image.y0} + row);
    for (uint32_t col = 0; col < image.width; ++col) {
      const float x = static_cast<float>(int64_t{image.x0} + col);
      const float dx = std::clamp(((height(x + step, y) - height(x - step, y)) * sign) * distortion * 3.0f, -bound, bound);
      const float above = height(x, y - step);
      const float dy = std::clamp(((height(x, y + step) - above) * sign) * distortion * 3.0f, -bound, bound);
      const GalleryRgb c = sample_bilinear(source, (x + 0.5f) + dx, (y + 0.5f) + dy);
      std::copy(c.begin(), c.end(), image.pixels.begin() + static_cast<std::ptrdiff_t>((size_t{row} * image.width + col) * 3));
    }
  }
}

void render_ocean_ripple(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  // The 0.9 also appears in the reach for this kind, so both must change together: magnitude 9
  // moves samples up to 8.1 pixels against a reach of 11.
  gallery_noise_displace(image, effect_param(effect, "rippleMagnitude") * 0.9f,
                         effect_param(effect, "rippleSize") * 1.2f + 2.0f, 111, 112);
}

}  // namespace qv::algo
