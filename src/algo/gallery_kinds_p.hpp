// The gallery's effects, one function per kind, each editing the working image in place; the renderer
// dispatches to them by kind and never calls them on an empty image.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "algo/gallery_render.hpp"

namespace qv::algo {

// std::round without the library call: halves away from zero, the sign of zero kept, NaN, infinities
// and values past 2^23 (all whole already) as they are.
inline float gallery_round(float v) {
  if (!(std::fabs(v) < 8388608.0f)) return v;
  float t = static_cast<float>(static_cast<int32_t>(v));
  const float d = v - t;  // exact: t and v share their sign and |t| <= |v| < |t| + 1
  if (d >= 0.5f) t += 1.0f;
  else if (d <= -0.5f) t -= 1.0f;
  return std::copysign(t, v);
}

// t^2 (3 - 2t), the smooth ramp of 0..1 the effects share.
inline float smoothstep(float t) { return t * t * (3.0f - 2.0f * t); }

// Calls fn(x, y, p) for every pixel in row-major order, with (x, y) its document position and p its RGB.
template <class Fn>
void for_each_gallery_pixel(GalleryImage& image, Fn&& fn) {
  for (uint32_t row = 0; row < image.height; ++row) {
    const int32_t y = static_cast<int32_t>(int64_t{image.y0} + row);
    float* p = image.pixels.data() + size_t{row} * image.width * 3;
    for (uint32_t col = 0; col < image.width; ++col, p += 3) fn(static_cast<int32_t>(int64_t{image.x0} + col), y, p);
  }
}

// A lattice hash value keyed by a fixed word instead of a seed's multiple.
float gallery_hash_word(int32_t ix, int32_t iy, uint32_t word);

void render_colored_pencil(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_cutout(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_dry_brush(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_fresco(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_film_grain(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_neon_glow(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_paint_daubs(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_palette_knife(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_plastic_wrap(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_poster_edges(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_rough_pastels(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_smudge_stick(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_sponge(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_underpainting(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_watercolor(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_accented_edges(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_angled_strokes(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_crosshatch(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_dark_strokes(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_ink_outlines(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_spatter(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_sprayed_strokes(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_sumi_e(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_diffuse_glow(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_glass(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_ocean_ripple(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_bas_relief(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_chalk_charcoal(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_charcoal(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_chrome(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_conte_crayon(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_graphic_pen(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_halftone_pattern(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_note_paper(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_photocopy(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_plaster(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_reticulation(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_stamp(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_torn_edges(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_water_paper(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_glowing_edges(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_craquelure(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_grain(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_mosaic_tiles(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_patchwork(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_stained_glass(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
void render_texturizer(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);

// The (dx, dy) step of a strokeDirection option: "vertical" (0, 1), "leftDiagonal" (1, 1), "horizontal"
// (1, 0), anything else the rising diagonal (1, -1).
std::array<int32_t, 2> gallery_stroke_step(std::string_view direction);

// Every pixel replaced by the unaltered image sampled at its centre moved by up to `amplitude` pixels on
// each axis, the two offsets smooth value noise of cell size `cell` with their own seeds.
void gallery_noise_displace(GalleryImage& image, float amplitude, float cell, uint32_t seed_x, uint32_t seed_y);

// The luma of one RGB triple.
float gallery_luma(const float* p);
// trunc(v) as a radius, NaN and negatives reading as 0.
uint32_t gallery_radius(float v);

}  // namespace qv::algo
