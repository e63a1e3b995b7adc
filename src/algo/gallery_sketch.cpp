// The gallery's sketch effects drawn in the foreground and background colours: Bas Relief, Chalk &
// Charcoal, Charcoal, Chrome (grey only), Conté Crayon, Graphic Pen, Halftone Pattern, Note Paper, Photocopy,
// Plaster, Reticulation, Stamp, Torn Edges and Water Paper.
#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "algo/gallery_kinds_p.hpp"

namespace qv::algo {

namespace {

// p = from + (to - from) t per channel.
void mix_into(float* p, const std::array<float, 4>& from, const std::array<float, 4>& to, float t) {
  // Only the first three components of each colour are used; the fourth is ignored. A t of 0 gives
  // from and 1 gives to. The function does not clamp t, so callers pass a value already held to
  // 0..1 when the result must stay between the two colours.
  for (int k = 0; k < 3; ++k) p[k] = from[k] + (to[k] - from[k]) * t;
}

}  // namespace

// A relief lit from one side: the colour mix follows the luma, pushed by the blurred slope along the light.
void render_bas_relief(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  const float detail = effect_param(effect, "detail");
  const std::vector<float> plain = luma_plane(image.pixels);
  std::vector<float> blurred = plain;
  // Lower detail widens the blur, and a detail of 15 adds nothing. With smoothness 2, detail 15
  // gives 1.3 and detail 5 gives 2.5, so fine texture fades from the slopes. The unblurred copy in
  // plain still supplies the tone.
  gaussian_blur_plane(blurred, image.width, image.height, 1,
                      effect_param(effect, "smoothness") * 0.5f + 0.3f + (15.0f - detail) * 0.12f);
  const auto [gx, gy] = sobel_gradients(blurred, image.width, image.height);
  const auto [lx, ly] = light_direction(effect_choice(effect, "light"));
  const float gain = detail * 0.4f + 3.0f;
  for (size_t i = 0; i < plain.size(); ++i) {
    // Where the slope is zero, t runs only from 0.25 for black to 0.75 for white, which leaves a
    // quarter of the range at each end for the relief. A positive product of light and slope pulls
    // t toward the foreground, a negative one toward the background.
    const float t = std::clamp((0.25f + 0.5f * plain[i]) - gain * (lx * gx[i] + ly * gy[i]), 0.0f, 1.0f);
    mix_into(image.pixels.data() + i * 3, effect.foreground, effect.background, t);
  }
}

// Charcoal strokes on the falling diagonal in dark areas, chalk on the rising one in light areas, over
// the tone half way between the two colours.
void render_chalk_charcoal(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  // The slider becomes a gain on darkness: area 0 gives 0.4 and area 20 gives 1.6. The chalk gain
  // follows the same scale but multiplies the luma instead.
  const float charcoal = (effect_param(effect, "charcoalArea") / 20.0f) * 1.2f + 0.4f;
  const float chalk = (effect_param(effect, "chalkArea") / 20.0f) * 1.2f + 0.4f;
  const float pressure = (effect_param(effect, "strokePressure") / 5.0f) * 0.4f + 0.6f;
  const auto& fg = effect.foreground;
  const auto& bg = effect.background;
  std::array<float, 4> mid{};
  for (int k = 0; k < 3; ++k) mid[k] = fg[k] + (bg[k] - fg[k]) * 0.5f;
  // A soft threshold that is 0 up to 0.4 and 1 from 0.75. For example, 0.575 lands half way, since
  // (0.575 - 0.4) / 0.35 is 0.5.
  const auto band = [](float v) { return smoothstep(std::clamp(((v - 0.15f) - 0.25f) / 0.35000002f, 0.0f, 1.0f)); };
  for_each_gallery_pixel(image, [&](int32_t x, int32_t y, float* p) {
    const float l = gallery_luma(p);
    // The slopes 1 and -1 put the two stroke sets on opposite diagonals, and the separate seeds
    // 121 and 122 keep their patterns from following each other.
    const float s1 = stroke_noise(x, y, 1, 9.0f, 0.9f, 121), s2 = stroke_noise(x, y, -1, 9.0f, 0.9f, 122);
    const float sc = band((1.0f - l) * charcoal + (s1 - 0.5f) * pressure);
    const float sk = band(l * chalk + (s2 - 0.5f) * pressure);
    // Chalk covers only what the charcoal leaves free. Where sc is 1 the weight a is 0 and the
    // pixel is pure foreground, however strong the chalk stroke is.
    const float a = (1.0f - sc) * sk;
    for (int k = 0; k < 3; ++k) {
      const float c1 = mid[k] + (fg[k] - mid[k]) * sc;
      p[k] = c1 + (bg[k] - c1) * a;
    }
  });
}

// Foreground strokes on the falling diagonal over background paper, thicker where dark, edges traced.
void render_charcoal(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  std::vector<float> luma = luma_plane(image.pixels);
  gaussian_blur_plane(luma, image.width, image.height, 1, 1.0f);
  const base::UninitVector<float> edges = gradient_magnitude(luma, image.width, image.height);
  const float thickness = effect_param(effect, "charcoalThickness");
  const float length = thickness * 3.0f + 8.0f, width = thickness * 0.5f + 0.6f;
  const float kd = effect_param(effect, "detail") / 5.0f;
  // A balance of 50 centres the threshold at 0.5, so the ramp runs from 0.3 to 0.7. A higher
  // balance lowers the centre, so lighter areas also receive strokes.
  const float centre = 1.0f - effect_param(effect, "lightDarkBalance") / 100.0f;
  const float lo = centre - 0.2f, hi = centre + 0.2f;
  for (uint32_t row = 0; row < image.height; ++row) {
    // The sum is widened to 64 bits because adding an unsigned row to a signed origin directly
    // could wrap for negative origins. The result is a document position, so the strokes do not
    // restart at the image's own corner.
    const int32_t y = static_cast<int32_t>(int64_t{image.y0} + row);
    for (uint32_t col = 0; col < image.width; ++col) {
      const int32_t x = static_cast<int32_t>(int64_t{image.x0} + col);
      const size_t i = size_t{row} * image.width + col;
      const float s = stroke_noise(x, y, 1, length, width, 131);
      // Darkness is shifted by noise centred on 0.5. With balance 50, a luma of 0.5 and s at 0.5
      // give v = 0.5 and w = 0.5, while a stronger s moves the same grey toward full foreground.
      const float v = (1.0f - luma[i]) + (s - 0.5f) * 0.6f;
      const float w = smoothstep(std::clamp((v - lo) / (hi - lo), 0.0f, 1.0f));
      const float e = std::clamp((kd * edges[i]) * 6.0f, 0.0f, 1.0f);
      // The edge weight is added to the stroke weight, so outlines also appear in light areas
      // where w is 0. The sum can pass 1 and has to be clamped before mixing.
      mix_into(image.pixels.data() + i * 3, effect.background, effect.foreground, std::clamp(w + e, 0.0f, 1.0f));
    }
  }
}

// Grey bands of polished metal following the blurred luma and its edges.
void render_chrome(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  std::vector<float> luma = luma_plane(image.pixels);
  gaussian_blur_plane(luma, image.width, image.height, 1, (effect_param(effect, "smoothness") / 10.0f) * 4.0f + 1.0f);
  const base::UninitVector<float> edges = gradient_magnitude(luma, image.width, image.height);
  const float frequency = (effect_param(effect, "detail") / 10.0f) * 3.0f + 2.5f;
  for (size_t i = 0; i < luma.size(); ++i) {
    // The argument is 2 pi times the bracketed sum, so frequency counts the full light and dark
    // cycles between luma 0 and 1. Detail 10 gives 5.5 cycles. An edge value of 0.1 moves the
    // phase by 0.6 of a cycle, which bends the bands around outlines.
    const float v = 0.5f + 0.5f * std::sin(3.1415927f * ((frequency * luma[i] + 6.0f * edges[i]) * 2.0f));
    // Stretching 0.05..0.95 to the full range flattens the crests and troughs of the sine into
    // solid white and black.
    const float grey = smoothstep(std::clamp((v - 0.05f) / 0.9f, 0.0f, 1.0f));
    float* p = image.pixels.data() + i * 3;
    // The same grey goes to all three channels; the effect's foreground and background colours are
    // not used here.
    p[0] = p[1] = p[2] = grey;
  }
}

// Crayon strokes in the foreground colour where dark and the background colour where light, over the
// mid tone, then shaded by a paper texture.
void render_conte_crayon(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  const float a = effect_param(effect, "foregroundLevel") / 15.0f, c = effect_param(effect, "backgroundLevel") / 15.0f;
  const auto& fg = effect.foreground;
  const auto& bg = effect.background;
  for_each_gallery_pixel(image, [&](int32_t x, int32_t y, float* p) {
    const float l = gallery_luma(p);
    const float n = (stroke_noise(x, y, -1, 7.0f, 1.0f, 141) - 0.5f) * 0.5f;
    // Foreground begins below luma 0.6 and background above 0.4, so both can act in between. At
    // luma 0.3 with level 15 and no noise, f is 0.6 * 1.4 = 0.84 and g is 0. The noise is added to
    // f and subtracted from g, so a streak that strengthens one crayon weakens the other.
    const float f = std::clamp(((0.6f - l) * 2.0f) * a * 1.4f + n, 0.0f, 1.0f);
    const float g = std::clamp(((l - 0.4f) * 2.0f) * c * 1.4f - n, 0.0f, 1.0f);
    for (int k = 0; k < 3; ++k) {
      const float mid = fg[k] + (bg[k] - fg[k]) * 0.5f;
      const float c1 = mid + (fg[k] - mid) * f;
      // The background crayon is weighted by 1 - f, so it fills only what the foreground crayon
      // left uncovered.
      p[k] = c1 + (bg[k] - c1) * ((1.0f - f) * g);
    }
  });
  // The texture has to come last because it shades the finished crayon colours. Run earlier, it
  // would alter the luma that decides where the strokes go.
  texturize_image(image, effect_choice(effect, "texture"), effect_param(effect, "scaling"), effect_param(effect, "relief"),
                  effect_choice(effect, "light"), effect_param(effect, "invert") != 0.0f);
}

// Ink where the luma, jittered by noise smeared along the strokes, falls below the threshold.
void render_graphic_pen(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  const std::vector<float> luma = luma_plane(image.pixels);
  std::vector<float> noise(luma.size());
  // One independent value per pixel, keyed to its document position. It is still without direction
  // here; the directional blur below turns it into strokes.
  for (uint32_t row = 0; row < image.height; ++row)
    for (uint32_t col = 0; col < image.width; ++col)
      noise[size_t{row} * image.width + col] = lattice_hash(static_cast<int32_t>(int64_t{image.x0} + col),
                                                            static_cast<int32_t>(int64_t{image.y0} + row), 151);
  const uint32_t radius = gallery_radius(effect_param(effect, "strokeLength") * 0.5f);
  const auto [dx, dy] = gallery_stroke_step(effect_choice(effect, "strokeDirection"));
  // Averaging 2 * radius + 1 values along the step draws the noise out into streaks, but it also
  // pulls the values toward 0.5, the more so the longer the stroke.
  directional_box_blur(noise, 1, image.width, image.height, dx, dy, radius);
  // The spread of a mean of 2r + 1 uniform values.
  const float spread = 0.2887f / std::sqrt(static_cast<float>(2 * radius + 1));
  const float t = effect_param(effect, "lightDarkBalance") / 100.0f;
  const float lo = t - 0.04f, hi = t + 0.04f;
  for (size_t i = 0; i < luma.size(); ++i) {
    // Dividing by the spread undoes that loss of contrast, so the jitter is equally strong at each
    // stroke length. With radius 4 the spread is 0.2887 / 3, about 0.096, and a noise value of
    // 0.596 therefore adds about 0.16 to the luma.
    const float v = 0.16f * ((noise[i] - 0.5f) / spread) + luma[i];
    // The divisor lo - hi is negative on purpose: it turns the ramp round, so w is 0 above hi and
    // 1 below lo, giving ink in the dark.
    const float w = smoothstep(std::clamp((v - hi) / (lo - hi), 0.0f, 1.0f));
    mix_into(image.pixels.data() + i * 3, effect.background, effect.foreground, w);
  }
}

// A screen of dots, rings about the filtered area's centre, or lines, growing with the darkness.
void render_halftone_pattern(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context) {
  std::vector<float> luma = luma_plane(image.pixels);
  const float size = effect_param(effect, "size");
  gaussian_blur_plane(luma, image.width, image.height, 1, size * 0.3f + 0.5f);
  // Size 1 gives a period of 5 pixels. The inverse serves as the half width of the soft edge in
  // ramp.
  const float period = size * 2.0f + 3.0f, inverse = 1.0f / period;
  const float gain = (effect_param(effect, "contrast") / 50.0f) * 3.0f + 1.0f;
  // The centre comes from the filtered area and not from this image's own rectangle, so rings
  // drawn in separate tiles share one centre. The 64-bit sum cannot overflow for large
  // coordinates.
  const float cx = static_cast<float>(int64_t{context.bounds.x0} + context.bounds.x1) * 0.5f;
  const float cy = static_cast<float>(int64_t{context.bounds.y0} + context.bounds.y1) * 0.5f;
  const std::string_view type = effect_choice(effect, "patternType");
  const bool line = type == "line", circle = type == "circle";
  const auto frac = [](float v) { return v - std::floor(v); };
  // Falls from 1 at r - band to 0 at r + band. The distances passed in change by at most about 2 /
  // period per pixel along an axis, and with band = 1 / period the soft edge is about one pixel
  // wide.
  const auto ramp = [](float d, float r, float band) {
    return smoothstep(std::clamp((d - (r + band)) / ((r - band) - (r + band)), 0.0f, 1.0f));
  };
  for (uint32_t row = 0; row < image.height; ++row) {
    const float yc = static_cast<float>(int64_t{image.y0} + row) + 0.5f;
    for (uint32_t col = 0; col < image.width; ++col) {
      const float xc = static_cast<float>(int64_t{image.x0} + col) + 0.5f;
      const size_t i = size_t{row} * image.width + col;
      // Contrast is applied to the darkness around 0.5. With contrast 50 the gain is 4, so a
      // darkness of 0.6 becomes 0.9 and one of 0.3 becomes 0.
      const float m = std::clamp(gain * ((1.0f - luma[i]) - 0.5f) + 0.5f, 0.0f, 1.0f);
      float w;
      if (line) {
        // Only yc enters, so the lines are horizontal. The distance is 0 at the middle of a period
        // and 1 at its ends, which makes m roughly the inked share of each period.
        w = ramp(std::fabs(frac(yc / period) - 0.5f) * 2.0f, m, inverse);
      } else if (circle) {
        const float d = std::sqrt((xc - cx) * (xc - cx) + (yc - cy) * (yc - cy));
        w = ramp(std::fabs(frac(d / period) - 0.5f) * 2.0f, m, inverse);
      } else {
        const float fx = frac(xc / period) - 0.5f, fy = frac(yc / period) - 0.5f;
        // The square root makes the dot's area, not its radius, grow in step with the darkness. At
        // m = 1 the radius is 1.15 on a scale where the cell's side lies at 1 and its corner at
        // about 1.41, so neighbouring dots merge.
        w = ramp(std::sqrt(fx * fx + fy * fy) * 2.0f, std::sqrt(m) * 1.15f, inverse);
      }
      mix_into(image.pixels.data() + i * 3, effect.background, effect.foreground, w);
    }
  }
}

// Two tones split at a luma threshold, the boundary embossed and lit from the top left, with paper grain.
void render_note_paper(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  std::vector<float> mask = luma_plane(image.pixels);
  gaussian_blur_plane(mask, image.width, image.height, 1, 1.0f);
  const float b = effect_param(effect, "imageBalance") / 50.0f;
  const float lo = b - 0.05f, hi = b + 0.05f;
  // The luma becomes a nearly two-valued mask. An imageBalance of 25 puts the split at 0.5 with a
  // ramp from 0.45 to 0.55; 0 later takes the foreground and 1 the background.
  for (float& m : mask) m = smoothstep(std::clamp((m - lo) / (hi - lo), 0.0f, 1.0f));
  // This second blur spreads the steep step of the mask over several pixels, so the gradients
  // below describe a rounded ridge instead of a hard line.
  gaussian_blur_plane(mask, image.width, image.height, 1, 1.2f);
  const auto [gx, gy] = sobel_gradients(mask, image.width, image.height);
  const float grain = effect_param(effect, "graininess") / 20.0f;
  const float ka = (effect_param(effect, "relief") / 25.0f) * -6.0f;
  const auto& fg = effect.foreground;
  const auto& bg = effect.background;
  for (uint32_t row = 0; row < image.height; ++row) {
    const int32_t y = static_cast<int32_t>(int64_t{image.y0} + row);
    for (uint32_t col = 0; col < image.width; ++col) {
      const int32_t x = static_cast<int32_t>(int64_t{image.x0} + col);
      const size_t i = size_t{row} * image.width + col;
      const float g = ((lattice_hash(x, y, 161) - 0.5f) * grain) * 0.3f;
      const float nx = ka * gx[i], ny = ka * gy[i];
      // The cosine between the surface normal (nx, ny, 1) and a light at (-0.707, -0.707, 1),
      // whose length is 1.414. Dividing by 0.707, the cosine of a flat surface, makes flat paper
      // exactly neutral with a shade of about 1; slopes turned from the light fall toward 0.
      const float shade = std::clamp(((1.0f + (-0.70710677f * ny + -0.70710677f * nx)) /
                                      (std::sqrt(ny * ny + nx * nx + 1.0f) * 1.4142135f)) / 0.70710677f,
                                     0.0f, 2.0f);
      float* p = image.pixels.data() + i * 3;
      // The grain is the same for all channels, so it changes brightness and not hue. It is added
      // before shading, and the result is not clamped here.
      for (int k = 0; k < 3; ++k) p[k] = ((fg[k] + (bg[k] - fg[k]) * mask[i]) + g) * shade;
    }
  }
}

// Ink where a pixel is darker than its blurred surroundings, and in the deep shadows.
void render_photocopy(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  const std::vector<float> luma = luma_plane(image.pixels);
  std::vector<float> blurred = luma;
  gaussian_blur_plane(blurred, image.width, image.height, 1, effect_param(effect, "detail") * 0.5f + 1.0f);
  const float a = effect_param(effect, "darkness") / 50.0f, k = a * 8.0f + 1.0f;
  for (size_t i = 0; i < luma.size(); ++i) {
    // Pixels lighter than their surroundings give a negative difference and clamp to 0. With
    // darkness 50, k is 9 and a difference of about 0.0067 already gives full ink; with darkness 0
    // it takes 0.06.
    const float d1 = std::clamp((k * (blurred[i] - luma[i])) / 0.06f, 0.0f, 1.0f);
    // The shadow term starts at luma 0.35 and is full at 0.05. It is scaled by a below, so with
    // darkness 0 only local contrast leaves ink.
    const float d0 = std::clamp((luma[i] - 0.35f) / -0.29999998f, 0.0f, 1.0f);
    const float t = std::clamp(smoothstep(d1) + (smoothstep(d0) * a) * 1.5f, 0.0f, 1.0f);
    mix_into(image.pixels.data() + i * 3, effect.background, effect.foreground, t);
  }
}

// Dark areas raised as a moulded surface lit from one side, tinted part way toward the foreground.
void render_plaster(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  std::vector<float> mask = luma_plane(image.pixels);
  gaussian_blur_plane(mask, image.width, image.height, 1, effect_param(effect, "smoothness") * 0.8f + 0.5f);
  const float b = effect_param(effect, "imageBalance") / 50.0f;
  // The negative divisor inverts the mask, so dark areas become high ground near 1. With
  // imageBalance 25, a luma of 0.45 gives (0.45 - 0.6) / -0.2 = 0.75 before smoothstep.
  for (float& m : mask) m = smoothstep(std::clamp((m - (b + 0.1f)) / ((b - 0.1f) - (b + 0.1f)), 0.0f, 1.0f));
  gaussian_blur_plane(mask, image.width, image.height, 1, 1.5f);
  const auto [gx, gy] = sobel_gradients(mask, image.width, image.height);
  const auto [lx, ly] = light_direction(effect_choice(effect, "light"));
  // s is the length of the light vector with a height of 1, and is equals the cosine that light
  // makes with a flat surface. Dividing by it below keeps flat areas at shade 1 for each light
  // direction.
  const float s = std::sqrt(lx * lx + ly * ly + 1.0f), is = 1.0f / s;
  for (size_t i = 0; i < mask.size(); ++i) {
    const float nx = -6.0f * gx[i], ny = -6.0f * gy[i];
    const float shade =
        std::clamp(((1.0f + (lx * nx + ly * ny)) / (s * std::sqrt(1.0f + (nx * nx + ny * ny)))) / is, 0.0f, 2.0f);
    float* p = image.pixels.data() + i * 3;
    // The factor 0.6 keeps even the highest ground short of the full foreground colour. The tint
    // must be written before the loop below, which multiplies it by the shade.
    mix_into(p, effect.background, effect.foreground, 0.6f * mask[i]);
    for (int k = 0; k < 3; ++k) p[k] *= shade;
  }
}

// Grain and clumps push dark places to the dark tone and light places to the light tone.
void render_reticulation(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  const float amp = (effect_param(effect, "density") / 50.0f) * 1.2f + 0.4f;
  std::array<float, 4> dark{}, light{};
  // The dark tone lies 0.3 to 1.0 of the way to the foreground as its level goes from 0 to 50, and
  // the light tone 0 to 0.6. Both are fixed for the whole image, so they are mixed once ahead of
  // the pixel loop.
  mix_into(dark.data(), effect.background, effect.foreground, (effect_param(effect, "foregroundLevel") / 50.0f) * 0.7f + 0.3f);
  mix_into(light.data(), effect.background, effect.foreground, (effect_param(effect, "backgroundLevel") / 50.0f) * 0.6f);
  const float band = 0.55f - 0.45f;
  for_each_gallery_pixel(image, [&](int32_t x, int32_t y, float* p) {
    // Half the noise changes at each pixel and half varies smoothly over about 1.8 pixels, which
    // gives grain and clumps together. Subtracting 0.5 centres the sum, so it pushes both ways.
    const float n = 0.5f * lattice_hash(x, y, 171) +
                    0.5f * value_noise(static_cast<float>(x) / 1.8f, static_cast<float>(y) / 1.8f, 172) - 0.5f;
    const float v = (1.0f - gallery_luma(p)) + amp * n;
    mix_into(p, light, dark, smoothstep(std::clamp((v - 0.45f) / band, 0.0f, 1.0f)));
  });
}

// The foreground colour where the blurred luma lies below the threshold, the background above.
void render_stamp(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  std::vector<float> luma = luma_plane(image.pixels);
  gaussian_blur_plane(luma, image.width, image.height, 1, effect_param(effect, "smoothness") * 0.3f + 0.3f);
  const float b = effect_param(effect, "lightDarkBalance") / 50.0f;
  const float hi = b + 0.02f, lo = b - 0.02f;
  // Luma above hi keeps the background and below lo takes the foreground. The band is only 0.04
  // wide, so the blur, rather than this ramp, shapes the rounded outlines.
  for (size_t i = 0; i < luma.size(); ++i)
    mix_into(image.pixels.data() + i * 3, effect.background, effect.foreground,
             smoothstep(std::clamp((luma[i] - hi) / (lo - hi), 0.0f, 1.0f)));
}

// Two colours split at a luma threshold, the border torn by noise.
void render_torn_edges(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  std::vector<float> luma = luma_plane(image.pixels);
  gaussian_blur_plane(luma, image.width, image.height, 1, 1.0f);
  const float b = effect_param(effect, "imageBalance") / 50.0f;
  // Smoothness 1 gives the full jitter of 0.35 and smoothness 16 would give none.
  const float jitter = ((16.0f - effect_param(effect, "smoothness")) / 15.0f) * 0.35f;
  // Higher contrast narrows the ramp: 1 gives a half width of 0.25 and 25 gives 0.01.
  const float half = 0.25f / effect_param(effect, "contrast");
  const float lo = b - half, hi = b + half;
  for (uint32_t row = 0; row < image.height; ++row) {
    const float y = static_cast<float>(int64_t{image.y0} + row);
    for (uint32_t col = 0; col < image.width; ++col) {
      const float x = static_cast<float>(int64_t{image.x0} + col);
      const size_t i = size_t{row} * image.width + col;
      // The noise moves the luma before the threshold, so it shows only where the luma is already
      // near b. Halving the coordinates doubles the size of the tears.
      const float v = luma[i] + jitter * (fractal_noise(0.5f * x, 0.5f * y, 181) - 0.5f);
      mix_into(image.pixels.data() + i * 3, effect.background, effect.foreground,
               smoothstep(std::clamp((v - hi) / (lo - hi), 0.0f, 1.0f)));
    }
  }
}

// A soft box blur, paper fibres along rows and columns, and a contrast and brightness mapping.
void render_water_paper(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  const float fiber = effect_param(effect, "fiberLength");
  const uint32_t radius = gallery_radius(fiber / 6.0f);
  // A pass along the rows followed by one along the columns amounts to a square box blur. The
  // second pass works on the result of the first.
  directional_box_blur(image.pixels, 3, image.width, image.height, 1, 0, radius);
  directional_box_blur(image.pixels, 3, image.width, image.height, 0, 1, radius);
  // The floor of 0.5 keeps the divisions below away from zero when the fibre length is 0.
  const float scale = std::max(fiber, 0.5f);
  const float offset = (effect_param(effect, "brightness") / 100.0f - 0.5f) * 0.8f;
  const float contrast = (effect_param(effect, "contrast") / 100.0f) * 1.6f + 0.2f;
  for (uint32_t row = 0; row < image.height; ++row) {
    const float y = static_cast<float>(int64_t{image.y0} + row);
    for (uint32_t col = 0; col < image.width; ++col) {
      const float x = static_cast<float>(int64_t{image.x0} + col);
      // Dividing one coordinate by scale stretches the noise along that axis: the first call gives
      // fibres along rows, the second along columns. Taking the larger value lets the stronger
      // fibre win where they cross.
      const float f = 0.85f + 0.25f * std::max(value_noise(x / scale, y, 191), value_noise(y / scale, -x, 192));
      float* p = image.pixels.data() + (size_t{row} * image.width + col) * 3;
      // Contrast turns around 0.5, and brightness then shifts the result. With brightness 50 and
      // contrast 50 the offset is 0 and the factor 1, leaving just the fibre factor f.
      for (int k = 0; k < 3; ++k) p[k] = (f * p[k] - 0.5f) * contrast + 0.5f + offset;
    }
  }
}

}  // namespace qv::algo
