// The gallery's artistic effects: Colored Pencil, Cutout, Dry Brush, Film Grain, Fresco, Neon Glow, Paint
// Daubs and Palette Knife.
#include <algorithm>
#include <cmath>

#include "algo/gallery_kinds_p.hpp"
#include "algo/segment/rgb_image.hpp"

namespace qv::algo {

namespace {

float quantise(float v, float steps) {
  return std::round(std::clamp(v, 0.0f, 1.0f) * steps) / steps;
}

// Dry Brush and Fresco: flat patches, sharpened, mildly posterised with grain; Fresco then adds contrast
// and darkens the edges.
void brush_patches(const GalleryEffect& effect, GalleryImage& image, bool fresco) {
  const float brush = effect_param(effect, "brushSize");
  kuwahara_image(image, static_cast<uint32_t>(std::fmin(std::fmax(std::floor(brush), 0.0f), 1e6f)) + 1);
  unsharp_image(image, 1.0f, fresco ? 0.9f : 0.5f);
  std::vector<float> edges;
  if (fresco) edges = gradient_magnitude(luma_plane(image.pixels), image.width, image.height);
  const float steps = std::max(effect_param(effect, "brushDetail") + 2.0f, 1.0f);
  const float amplitude = 0.05f * (effect_param(effect, "texture") - 1.0f) + 0.02f;
  for (uint32_t row = 0; row < image.height; ++row) {
    const int32_t y = static_cast<int32_t>(int64_t{image.y0} + row);
    for (uint32_t col = 0; col < image.width; ++col) {
      const int32_t x = static_cast<int32_t>(int64_t{image.x0} + col);
      const size_t i = size_t{row} * image.width + col;
      const float grain = amplitude * (lattice_hash(x, y, 21) - 0.5f);
      float* p = image.pixels.data() + i * 3;
      for (int k = 0; k < 3; ++k) p[k] = 0.6f * quantise(p[k], steps) + 0.4f * p[k] + grain;
      if (!fresco) continue;
      const float darken = 1.0f - 0.6f * std::clamp(2.5f * edges[i], 0.0f, 1.0f);
      for (int k = 0; k < 3; ++k)
        p[k] = std::pow(std::clamp((p[k] - 0.5f) * 1.3f + 0.45f, 0.0f, 1.0f), 1.15f) * darken;
    }
  }
}

}  // namespace

// Strokes along both diagonals, denser where the image is dark or has edges, over paper tinted from the
// background colour.
void render_colored_pencil(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  const std::vector<float> luma = luma_plane(image.pixels);
  const std::vector<float> edges = gradient_magnitude(luma, image.width, image.height);
  const float width = effect_param(effect, "pencilWidth");
  const float length = 3.0f * width + 5.0f, thickness = 0.45f * width + 0.5f;
  const float gain = effect_param(effect, "strokePressure") / 15.0f + 0.55f;
  const float tint = 0.7f + 0.3f * effect_param(effect, "paperBrightness") / 50.0f;
  const float paper[3] = {effect.background[0] * tint, effect.background[1] * tint, effect.background[2] * tint};
  for (uint32_t row = 0; row < image.height; ++row) {
    const int32_t y = static_cast<int32_t>(int64_t{image.y0} + row);
    for (uint32_t col = 0; col < image.width; ++col) {
      const int32_t x = static_cast<int32_t>(int64_t{image.x0} + col);
      const size_t i = size_t{row} * image.width + col;
      const float l = luma[i];
      const float d0 = gain * (1.0f - l) + 3.0f * edges[i];
      const float s1 = stroke_noise(x, y, 1, length, thickness, 11);
      const float s2 = stroke_noise(x, y, -1, length, thickness, 12);
      // The second direction only shows below luma 0.7 and is at full strength below 0.2.
      const float t = std::clamp(2.0f * (1.0f - l - 0.3f), 0.0f, 1.0f);
      const float h = t * t * (3.0f - 2.0f * t) * s2;
      const float m = std::isnan(h) ? s1 : std::max(s1, h);
      const float d = std::clamp(d0 - 0.8f * (1.0f - m) + 0.25f, 0.0f, 1.0f);
      float* p = image.pixels.data() + i * 3;
      for (int k = 0; k < 3; ++k) p[k] = paper[k] + (0.88f * p[k] - paper[k]) * d;
    }
  }
}

// A blur, then posterisation that keeps hue: luma in coarse steps, each channel in finer ones.
void render_cutout(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  const float levels = std::round(effect_param(effect, "numberOfLevels"));
  const float luma_steps = std::max(levels - 1.0f, 1.0f), colour_steps = std::max(2.0f * levels - 1.0f, 1.0f);
  const float sigma = (1.1f - 0.3f * effect_param(effect, "edgeFidelity")) * effect_param(effect, "edgeSimplicity") + 0.5f;
  gaussian_blur_plane(image.pixels, image.width, image.height, 3, sigma);
  const size_t count = size_t{image.width} * image.height;
  for (size_t i = 0; i < count; ++i) {
    float* p = image.pixels.data() + i * 3;
    const float l = std::max(0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2], 0.0001f);
    const float ratio = std::round(std::min(l, 1.0f) * luma_steps) / luma_steps / l;
    for (int k = 0; k < 3; ++k) p[k] = quantise(p[k] * ratio, colour_steps);
  }
}

void render_dry_brush(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  brush_patches(effect, image, false);
}

void render_fresco(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  brush_patches(effect, image, true);
}

// Grain weighted towards the mid-tones, and optionally the highlights lifted towards white.
void render_film_grain(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  const float gain = effect_param(effect, "grain") / 20.0f;
  const float area = effect_param(effect, "highlightArea");
  const float threshold = 1.0f - 0.75f * area / 20.0f, ramp = 1.02f - threshold;
  const float lift = 1.0f - 0.6f * effect_param(effect, "intensity") / 10.0f;
  for (uint32_t row = 0; row < image.height; ++row) {
    const int32_t y = static_cast<int32_t>(int64_t{image.y0} + row);
    for (uint32_t col = 0; col < image.width; ++col) {
      const int32_t x = static_cast<int32_t>(int64_t{image.x0} + col);
      float* p = image.pixels.data() + (size_t{row} * image.width + col) * 3;
      const float l = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
      const float n = 0.5f * gain * (lattice_hash(x, y, 31) - 0.5f) * (0.3f + 2.8f * l * (1.0f - l));
      for (int k = 0; k < 3; ++k) p[k] += n;
      if (!(area > 0.0f)) continue;
      const float u = std::clamp((l - threshold) / ramp, 0.0f, 1.0f);
      const float w = u * u * (3.0f - 2.0f * u) * lift;
      for (int k = 0; k < 3; ++k) p[k] += w * (1.0f - p[k]);
    }
  }
}

// A duotone of the foreground and background by luma with the glow colour screened over where the
// blurred image is bright (dark, for a negative size).
void render_neon_glow(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  const std::vector<float> luma = luma_plane(image.pixels);
  const float size = effect_param(effect, "glowSize");
  std::vector<float> glow = size >= 0.0f ? luma : inverted_plane(luma);
  gaussian_blur_plane(glow, image.width, image.height, 1, 0.6f * std::fabs(size) + 0.5f);
  const float brightness = effect_param(effect, "glowBrightness") / 50.0f;
  const auto& fg = effect.foreground;
  const auto& bg = effect.background;
  const auto& gc = effect.glow;
  for (size_t i = 0; i < luma.size(); ++i) {
    float* p = image.pixels.data() + i * 3;
    const float v = 2.0f * brightness * std::clamp(1.2f * glow[i], 0.0f, 1.0f);
    for (int k = 0; k < 3; ++k) {
      const float base = fg[k] + (bg[k] - fg[k]) * luma[i];
      const float a = std::clamp(gc[k] * v, 0.0f, 1.0f);
      p[k] = 1.0f - (1.0f - base) * (1.0f - a);
    }
  }
}

// Flat patches, then sharpened or blurred by brush type; the rough and sparkle brushes add texture.
void render_paint_daubs(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  kuwahara_image(image, paint_daubs_radius(effect));
  const float sharpness = effect_param(effect, "sharpness") / 40.0f;
  const std::string_view type = effect_choice(effect, "brushType");
  if (type == "wideSharp") return unsharp_image(image, 1.5f, 4.0f * sharpness);
  if (type == "wideBlurry") return gaussian_blur_plane(image.pixels, image.width, image.height, 3, 1.5f);
  unsharp_image(image, 1.2f, 2.5f * sharpness);
  const bool dark = type == "darkRough", light = type == "lightRough", sparkle = type == "sparkle";
  if (!dark && !light && !sparkle) return;
  std::vector<float> edges;
  if (sparkle) edges = gradient_magnitude(luma_plane(image.pixels), image.width, image.height);
  for (uint32_t row = 0; row < image.height; ++row) {
    const int32_t y = static_cast<int32_t>(int64_t{image.y0} + row);
    for (uint32_t col = 0; col < image.width; ++col) {
      const int32_t x = static_cast<int32_t>(int64_t{image.x0} + col);
      const size_t i = size_t{row} * image.width + col;
      float* p = image.pixels.data() + i * 3;
      if (sparkle) {
        const float u = std::clamp((lattice_hash(x, y, 42) - 0.75f) / 0.19999999f, 0.0f, 1.0f);
        const float add = 0.8f * std::clamp(4.0f * edges[i], 0.0f, 1.0f) * (u * u * (3.0f - 2.0f * u));
        for (int k = 0; k < 3; ++k) p[k] += add;
        continue;
      }
      const float r = std::max(fractal_noise(0.5f * static_cast<float>(x), 0.5f * static_cast<float>(y), 41) - 0.5f, 0.0f);
      for (int k = 0; k < 3; ++k) p[k] = dark ? p[k] * (1.0f - 0.7f * r) : p[k] + 0.35f * r;
    }
  }
}

// Flat patches, half-strength posterisation and an optional soft blur.
void render_palette_knife(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  const float size = std::fmin(std::fmax(effect_param(effect, "strokeSize") / 3.0f, 1.0f), 1e6f);
  kuwahara_image(image, static_cast<uint32_t>(size));
  const float steps = std::max(3.0f * effect_param(effect, "strokeDetail") + 1.0f, 1.0f);
  for (float& v : image.pixels) v = 0.5f * quantise(v, steps) + 0.5f * v;
  gaussian_blur_plane(image.pixels, image.width, image.height, 3, 0.5f * effect_param(effect, "softness"));
}

}  // namespace qv::algo
