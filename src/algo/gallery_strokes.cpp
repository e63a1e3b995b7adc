// The gallery's brush-stroke effects: Accented Edges, Angled Strokes, Crosshatch, Dark Strokes, Ink
// Outlines, Spatter, Sprayed Strokes and Sumi-e. Strokes are box means along lines of pixels; the
// positional noise is keyed to document coordinates so tiles join without seams.
#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "algo/gallery_kinds_p.hpp"

namespace qv::algo {

namespace {

// The two diagonal smears of Angled Strokes and Crosshatch: the image's pixels along the rising
// diagonal, the returned copy along the falling one.
std::vector<float> diagonal_smears(GalleryImage& image, uint32_t radius) {
  std::vector<float> falling = image.pixels;
  directional_box_blur(falling, 3, image.width, image.height, 1, 1, radius);
  directional_box_blur(image.pixels, 3, image.width, image.height, 1, -1, radius);
  return falling;
}

}  // namespace

std::array<int32_t, 2> gallery_stroke_step(std::string_view direction) {
  if (direction == "vertical") return {0, 1};
  if (direction == "leftDiagonal") return {1, 1};
  if (direction == "horizontal") return {1, 0};
  return {1, -1};
}

// Edges of the smoothed luma, widened by a blur, lightened towards white or darkened towards black.
void render_accented_edges(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  std::vector<float> luma = luma_plane(image.pixels);
  gaussian_blur_plane(luma, image.width, image.height, 1, 0.3f * effect_param(effect, "smoothness") + 0.4f);
  base::UninitVector<float> edges = gradient_magnitude(luma, image.width, image.height);
  gaussian_blur_plane(edges, image.width, image.height, 1, 0.5f * effect_param(effect, "edgeWidth"));
  const float b = effect_param(effect, "edgeBrightness") / 50.0f;
  for (size_t i = 0; i < edges.size(); ++i) {
    const float e = std::clamp(6.0f * edges[i], 0.0f, 1.0f);
    float* p = image.pixels.data() + i * 3;
    for (int k = 0; k < 3; ++k)
      p[k] = b >= 0.5f ? p[k] + 2.0f * (b - 0.5f) * e * (1.0f - p[k]) : p[k] * (1.0f - 2.0f * e * (0.5f - b));
  }
}

// Dark pixels take strokes along the falling diagonal, light ones along the rising one.
void render_angled_strokes(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  const uint32_t radius = gallery_radius(effect_param(effect, "strokeLength") / 3.0f);
  const std::vector<float> luma = luma_plane(image.pixels);
  const std::vector<float> falling = diagonal_smears(image, radius);
  const float t = 1.0f - effect_param(effect, "directionBalance") / 100.0f;
  const float hi = t + 0.15f, lo = t - 0.15f;
  for (size_t i = 0; i < luma.size(); ++i) {
    const float s = smoothstep(std::clamp((luma[i] - lo) / (hi - lo), 0.0f, 1.0f));
    float* p = image.pixels.data() + i * 3;
    const float* d = falling.data() + i * 3;
    for (int k = 0; k < 3; ++k) p[k] = d[k] + s * (p[k] - d[k]);
  }
  unsharp_image(image, 1.0f, 1.5f * effect_param(effect, "sharpness") / 10.0f);
}

// Noise spread along both diagonals and the two smears averaged.
void render_crosshatch(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  const uint32_t radius = gallery_radius(effect_param(effect, "strokeLength") / 3.0f);
  const float amplitude = effect_param(effect, "strength") * 0.12f;
  for (uint32_t row = 0; row < image.height; ++row) {
    const int32_t y = static_cast<int32_t>(int64_t{image.y0} + row);
    for (uint32_t col = 0; col < image.width; ++col) {
      const int32_t x = static_cast<int32_t>(int64_t{image.x0} + col);
      const float n = amplitude * (lattice_hash(x, y, 81) - 0.5f);
      float* p = image.pixels.data() + (size_t{row} * image.width + col) * 3;
      for (int k = 0; k < 3; ++k) p[k] += n;
    }
  }
  const std::vector<float> falling = diagonal_smears(image, radius);
  for (size_t i = 0; i < falling.size(); ++i) image.pixels[i] = falling[i] + 0.5f * (image.pixels[i] - falling[i]);
  unsharp_image(image, 1.0f, 3.0f * effect_param(effect, "sharpness") / 20.0f);
}

// Long light strokes on one diagonal in light areas, short dark ones on the other in dark areas.
void render_dark_strokes(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  const std::vector<float> luma = luma_plane(image.pixels);
  std::vector<float> dark_strokes = image.pixels;
  directional_box_blur(dark_strokes, 3, image.width, image.height, 1, 1, 3);
  directional_box_blur(image.pixels, 3, image.width, image.height, 1, -1, 8);
  const float t = (effect_param(effect, "balance") / 10.0f) * 0.5f + 0.25f;
  const float lo = t - 0.1f, hi = t + 0.1f;
  const float kd = (effect_param(effect, "blackIntensity") / 10.0f) * -0.85f + 1.0f;
  const float kw = effect_param(effect, "whiteIntensity") / 10.0f;
  for (size_t i = 0; i < luma.size(); ++i) {
    const float w = smoothstep(std::clamp((luma[i] - lo) / (hi - lo), 0.0f, 1.0f));
    float* p = image.pixels.data() + i * 3;
    const float* d = dark_strokes.data() + i * 3;
    for (int k = 0; k < 3; ++k) {
      const float dark = kd * d[k], light = p[k] + 0.5f * (kw * (1.0f - p[k]));
      p[k] = dark + (light - dark) * w;
    }
  }
}

// Strokes along the falling diagonal, inked along edges and in shadows, lifted in highlights.
void render_ink_outlines(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  const std::vector<float> luma = luma_plane(image.pixels);
  const base::UninitVector<float> edges = gradient_magnitude(luma, image.width, image.height);
  directional_box_blur(image.pixels, 3, image.width, image.height, 1, 1,
                       gallery_radius(effect_param(effect, "strokeLength") * 0.5f));
  const float d = effect_param(effect, "darkIntensity") / 50.0f, l = effect_param(effect, "lightIntensity") / 50.0f;
  for (size_t i = 0; i < luma.size(); ++i) {
    const float ink = 1.0f - std::clamp(1.5f * (d * std::clamp(5.0f * edges[i], 0.0f, 1.0f)), 0.0f, 1.0f);
    const float q = luma[i] - 0.5f;
    const float s = smoothstep(std::clamp(-2.0f * q, 0.0f, 1.0f)), h = smoothstep(std::clamp(2.0f * q, 0.0f, 1.0f));
    const float shade = 1.0f - 0.8f * (d * s), lift = l * h;
    float* p = image.pixels.data() + i * 3;
    for (int k = 0; k < 3; ++k) p[k] = ((p[k] + lift * (1.0f - p[k])) * shade) * ink;
  }
}

void render_spatter(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  gallery_noise_displace(image, effect_param(effect, "sprayRadius"), effect_param(effect, "smoothness") * 0.25f + 0.6f, 91, 92);
}

void render_sprayed_strokes(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  gallery_noise_displace(image, effect_param(effect, "sprayRadius"), 1.2f, 91, 92);
  const auto [dx, dy] = gallery_stroke_step(effect_choice(effect, "strokeDirection"));
  directional_box_blur(image.pixels, 3, image.width, image.height, dx, dy,
                       gallery_radius(effect_param(effect, "strokeLength") * 0.5f));
}

// Blurred, smeared strokes with more contrast, inked heavily in the dark areas.
void render_sumi_e(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  const float width = effect_param(effect, "strokeWidth");
  gaussian_blur_plane(image.pixels, image.width, image.height, 3, 0.2f * width);
  directional_box_blur(image.pixels, 3, image.width, image.height, 1, 1, gallery_radius(width * 0.5f));
  const float exponent = 1.0f - (effect_param(effect, "strokePressure") / 15.0f) * 0.5f;
  const float contrast = effect_param(effect, "contrast");
  const float gain = contrast / 40.0f + 1.0f, strength = contrast / 40.0f + 0.5f;
  const size_t count = size_t{image.width} * image.height;
  for (size_t i = 0; i < count; ++i) {
    float* p = image.pixels.data() + i * 3;
    const float m = std::clamp((gallery_luma(p) - 0.65f) / -0.49999997f, 0.0f, 1.0f);
    const float ink = 1.0f + (std::pow(smoothstep(m), exponent) * -0.9f) * strength;
    for (int k = 0; k < 3; ++k) p[k] = std::clamp(gain * (p[k] - 0.5f) + 0.5f, 0.0f, 1.0f) * ink;
  }
}

}  // namespace qv::algo
