// The gallery's artistic effects: Colored Pencil, Cutout, Dry Brush, Film Grain, Fresco, Neon Glow, Paint
// Daubs, Palette Knife, Plastic Wrap, Poster Edges, Rough Pastels, Smudge Stick, Sponge, Underpainting and
// Watercolor.
#include <algorithm>
#include <cmath>

#include "algo/gallery_kinds_p.hpp"
#include "algo/segment/rgb_image.hpp"

namespace qv::algo {

namespace {

float quantise(float v, float steps) {
  return gallery_round(std::clamp(v, 0.0f, 1.0f) * steps) / steps;
}

// floor(v) + 1 as a Kuwahara size, NaN and negatives reading as 0.
uint32_t kuwahara_size_of(float v) {
  return static_cast<uint32_t>(std::fmin(std::fmax(std::floor(v), 0.0f), 1e6f)) + 1;
}

// Dry Brush and Fresco: flat patches, sharpened, mildly posterised with grain; Fresco then adds contrast
// and darkens the edges.
void brush_patches(const GalleryEffect& effect, GalleryImage& image, bool fresco) {
  kuwahara_image(image, kuwahara_size_of(effect_param(effect, "brushSize")));
  unsharp_image(image, 1.0f, fresco ? 0.9f : 0.5f);
  base::UninitVector<float> edges;
  if (fresco) edges = gradient_magnitude(luma_plane(image.pixels), image.width, image.height);
  const float steps = std::max(effect_param(effect, "brushDetail") + 2.0f, 1.0f);
  const float amplitude = 0.05f * (effect_param(effect, "texture") - 1.0f) + 0.02f;
  const GallerySpan rows = gallery_needed_rows(image), cols = gallery_needed_cols(image);
  for (uint32_t row = rows.first; row < rows.last; ++row) {
    const int32_t y = static_cast<int32_t>(int64_t{image.y0} + row);
    for (uint32_t col = cols.first; col < cols.last; ++col) {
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

// Film Grain's and Smudge Stick's highlight lift: above the area's threshold, pixels move towards white
// along a smooth ramp.
struct HighlightLift {
  bool active = false;
  float threshold = 1, ramp = 0.02f, gain = 1;

  explicit HighlightLift(const GalleryEffect& effect) {
    const float area = effect_param(effect, "highlightArea");
    active = area > 0.0f;
    threshold = 1.0f - 0.75f * area / 20.0f;
    ramp = 1.02f - threshold;
    gain = 1.0f - 0.6f * effect_param(effect, "intensity") / 10.0f;
  }
  void apply(float* p, float luma) const {
    if (!active) return;
    const float k = smoothstep(std::clamp((luma - threshold) / ramp, 0.0f, 1.0f)) * gain;
    for (int c = 0; c < 3; ++c) p[c] += k * (1.0f - p[c]);
  }
};

}  // namespace

// Strokes along both diagonals, denser where the image is dark or has edges, over paper tinted from the
// background colour.
void render_colored_pencil(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  const std::vector<float> luma = luma_plane(image.pixels);
  const base::UninitVector<float> edges = gradient_magnitude(luma, image.width, image.height);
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
      const float h = smoothstep(t) * s2;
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
  const GallerySpan rows = gallery_needed_rows(image), cols = gallery_needed_cols(image);
  for (uint32_t row = rows.first; row < rows.last; ++row) {
    float* p = image.pixels.data() + (size_t{row} * image.width + cols.first) * 3;
    for (uint32_t col = cols.first; col < cols.last; ++col, p += 3) {
      const float l = std::max(gallery_luma(p), 0.0001f);
      const float ratio = gallery_round(std::min(l, 1.0f) * luma_steps) / luma_steps / l;
      for (int k = 0; k < 3; ++k) p[k] = quantise(p[k] * ratio, colour_steps);
    }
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
  const HighlightLift lift(effect);
  for_each_gallery_pixel(image, [&](int32_t x, int32_t y, float* p) {
    const float l = gallery_luma(p);
    const float n = 0.5f * gain * (lattice_hash(x, y, 31) - 0.5f) * (0.3f + 2.8f * l * (1.0f - l));
    for (int k = 0; k < 3; ++k) p[k] += n;
    lift.apply(p, l);
  });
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
  base::UninitVector<float> edges;
  if (sparkle) edges = gradient_magnitude(luma_plane(image.pixels), image.width, image.height);
  for (uint32_t row = 0; row < image.height; ++row) {
    const int32_t y = static_cast<int32_t>(int64_t{image.y0} + row);
    for (uint32_t col = 0; col < image.width; ++col) {
      const int32_t x = static_cast<int32_t>(int64_t{image.x0} + col);
      const size_t i = size_t{row} * image.width + col;
      float* p = image.pixels.data() + i * 3;
      if (sparkle) {
        const float u = std::clamp((lattice_hash(x, y, 42) - 0.75f) / 0.19999999f, 0.0f, 1.0f);
        const float add = 0.8f * std::clamp(4.0f * edges[i], 0.0f, 1.0f) * smoothstep(u);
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

// The smoothed luma as a height field: a glossy highlight and a rim light on its slopes over the
// darkened image.
void render_plastic_wrap(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  std::vector<float> luma = luma_plane(image.pixels);
  const float sigma = 0.5f * effect_param(effect, "smoothness") + 0.5f + 0.2f * (15.0f - effect_param(effect, "detail"));
  gaussian_blur_plane(luma, image.width, image.height, 1, sigma);
  const auto [gx, gy] = sobel_gradients(luma, image.width, image.height);
  const float strength = effect_param(effect, "highlightStrength") / 20.0f;
  for (size_t i = 0; i < luma.size(); ++i) {
    const float nx = -14.0f * gx[i], ny = -14.0f * gy[i];
    const float len = std::max(std::sqrt(1.0f + nx * nx + ny * ny), 1e-9f);
    const float dot = (nx * -0.18686022f + ny * -0.2699092f + 0.9445805f) / len;
    const float spec = std::pow(std::max(dot, 0.0f), 30.0f);
    const float rim = 1.0f - 1.0f / len;
    const float a = smoothstep(std::clamp((rim - 0.01f) / 0.11f, 0.0f, 1.0f));
    const float b = smoothstep(std::clamp((rim - 0.25f) / 0.35000002f, 0.0f, 1.0f));
    const float highlight = 1.3f * strength * (a * spec + 0.25f * b);
    float* p = image.pixels.data() + i * 3;
    for (int k = 0; k < 3; ++k) p[k] = 0.88f * p[k] + highlight;
  }
}

// Posterisation with dark outlines where the smoothed luma has strong edges.
void render_poster_edges(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  std::vector<float> luma = luma_plane(image.pixels);
  gaussian_blur_plane(luma, image.width, image.height, 1, 0.6f * effect_param(effect, "edgeThickness") + 0.6f);
  const base::UninitVector<float> edges = gradient_magnitude(luma, image.width, image.height);
  const float e = effect_param(effect, "edgeIntensity") / 10.0f;
  const float steps = std::max(effect_param(effect, "posterization") + 1.0f, 1.0f);
  for (size_t i = 0; i < edges.size(); ++i) {
    const float t = smoothstep(std::clamp((edges[i] * (3.0f * e + 1.0f) - 0.015f) / 0.044999998f, 0.0f, 1.0f));
    const float f = 1.0f - t * (0.45f * e + 0.55f);
    float* p = image.pixels.data() + i * 3;
    for (int k = 0; k < 3; ++k) p[k] = f * quantise(p[k], steps);
  }
}

// Colours smeared along the rising diagonal with stroke noise, then relief lighting from a texture.
void render_rough_pastels(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  const float stroke = effect_param(effect, "strokeLength");
  const std::vector<float> original = image.pixels;
  directional_box_blur(image.pixels, 3, image.width, image.height, 1, -1,
                       gallery_radius(0.5f * stroke));
  const float mix = 0.5f * effect_param(effect, "strokeDetail") / 20.0f;
  const float length = 0.8f * stroke + 3.0f;
  for (uint32_t row = 0; row < image.height; ++row) {
    const int32_t y = static_cast<int32_t>(int64_t{image.y0} + row);
    for (uint32_t col = 0; col < image.width; ++col) {
      const int32_t x = static_cast<int32_t>(int64_t{image.x0} + col);
      const size_t i = (size_t{row} * image.width + col) * 3;
      const float n = stroke_noise(x, y, -1, length, 1.1f, 51);
      for (int k = 0; k < 3; ++k) {
        float& c = image.pixels[i + k];
        c = c + mix * (original[i + k] - c) + 0.3f * (n - 0.5f);
      }
    }
  }
  texturize_image(image, effect_choice(effect, "texture"), effect_param(effect, "scaling"),
                  effect_param(effect, "relief"), effect_choice(effect, "light"), effect_param(effect, "invert") != 0.0f);
}

// Colours smeared along the falling diagonal, shadows darkened, highlights optionally lifted.
void render_smudge_stick(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  directional_box_blur(image.pixels, 3, image.width, image.height, 1, 1,
                       gallery_radius(1.5f * effect_param(effect, "strokeLength")));
  const HighlightLift lift(effect);
  const size_t count = size_t{image.width} * image.height;
  for (size_t i = 0; i < count; ++i) {
    float* p = image.pixels.data() + i * 3;
    const float l = gallery_luma(p);
    for (int k = 0; k < 3; ++k) p[k] *= 0.7f + 0.3f * l;
    lift.apply(p, l);
  }
}

// Smoothing, more contrast, and dark blotches where thresholded noise is high.
void render_sponge(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  kuwahara_image(image, kuwahara_size_of(effect_param(effect, "brushSize")));
  const float d = effect_param(effect, "definition") / 25.0f;
  const float contrast = 1.0f + 0.6f * d;
  const float q = 0.5f * effect_param(effect, "smoothness") + 1.5f;
  for (uint32_t row = 0; row < image.height; ++row) {
    const float y = static_cast<float>(int64_t{image.y0} + row);
    for (uint32_t col = 0; col < image.width; ++col) {
      const float x = static_cast<float>(int64_t{image.x0} + col);
      const float n = fractal_noise(x / q, y / q, 61);
      const float blotch = smoothstep(std::clamp((n - 0.58f) / 0.17000002f, 0.0f, 1.0f));
      const float dark = 1.0f - 0.4f * d * blotch;
      float* p = image.pixels.data() + (size_t{row} * image.width + col) * 3;
      for (int k = 0; k < 3; ++k) p[k] = std::clamp(0.5f + contrast * (p[k] - 0.5f), 0.0f, 1.0f) * dark;
    }
  }
}

// A strong blur mixed back with the sharp image, more saturation, then relief lighting from a texture.
void render_underpainting(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  const std::vector<float> original = image.pixels;
  gaussian_blur_plane(image.pixels, image.width, image.height, 3, 0.4f * effect_param(effect, "brushSize") + 0.5f);
  const size_t count = size_t{image.width} * image.height;
  for (size_t i = 0; i < count; ++i) {
    float* p = image.pixels.data() + i * 3;
    const float* o = original.data() + i * 3;
    for (int k = 0; k < 3; ++k) p[k] = o[k] + 0.8f * (p[k] - o[k]);
    const float l = gallery_luma(p);
    for (int k = 0; k < 3; ++k) p[k] = l + 1.15f * (p[k] - l);
  }
  const float coverage = 1.5f * effect_param(effect, "textureCoverage") / 40.0f + 0.5f;
  texturize_image(image, effect_choice(effect, "texture"), effect_param(effect, "scaling"),
                  effect_param(effect, "relief") * coverage, effect_choice(effect, "light"),
                  effect_param(effect, "invert") != 0.0f);
}

// Washes with darker pigment along their edges, paper grain, more saturation and deeper shadows.
void render_watercolor(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  kuwahara_image(image, kuwahara_size_of((15.0f - effect_param(effect, "brushDetail")) / 2.5f));
  const base::UninitVector<float> edges = gradient_magnitude(luma_plane(image.pixels), image.width, image.height);
  const float t = effect_param(effect, "shadowIntensity") / 10.0f;
  const float gamma = 0.6f * t + 1.1f, edge_gain = 8.0f * t + 3.0f;
  const float amplitude = 0.04f * (effect_param(effect, "texture") - 1.0f);
  // Without texture the grain is a zero of either sign; after the sum and the clamp below, the power
  // gives the same value for both zeros unless gamma is an odd whole number, so the noise need not be
  // drawn.
  const bool noiseless = amplitude == 0.0f && std::fabs(std::fmod(gamma, 2.0f)) != 1.0f;
  const GallerySpan rows = gallery_needed_rows(image), cols = gallery_needed_cols(image);
  for (uint32_t row = rows.first; row < rows.last; ++row) {
    const float y = static_cast<float>(int64_t{image.y0} + row);
    for (uint32_t col = cols.first; col < cols.last; ++col) {
      const float x = static_cast<float>(int64_t{image.x0} + col);
      const size_t i = size_t{row} * image.width + col;
      const float grain = noiseless ? 0.0f : amplitude * (fractal_noise(x / 3.0f, y / 3.0f, 71) - 0.5f);
      const float dark = 1.0f - 0.6f * std::clamp(edge_gain * edges[i], 0.0f, 1.0f);
      float* p = image.pixels.data() + i * 3;
      const float l = gallery_luma(p);
      for (int k = 0; k < 3; ++k) p[k] = std::pow(std::clamp(grain + dark * (l + 1.2f * (p[k] - l)), 0.0f, 1.0f), gamma);
    }
  }
}

}  // namespace qv::algo
