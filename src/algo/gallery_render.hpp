// The filter gallery's renderer: one tile of a layer turned into an RGB working image, the chain of
// artistic effects run over it in order, and the result written back in the document's mode with every
// alpha kept. Beside it, the routines the effects share: sampling, grey planes, gradients, smoothing,
// noises keyed to document positions (so tiles join without seams) and procedural textures.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "algo/filter_region.hpp"
#include "algo/gallery_effects.hpp"
#include "base/uninit_buffer.hpp"

namespace qv::algo {

// RGB working image over the document rectangle x0..x1, y0..y1: pixel (col, row) is at document position
// (x0 + col, y0 + row). Values are not clamped while effects run; only the write-back clamps.
struct GalleryImage {
  std::vector<float> pixels;  // width x height RGB triples, row-major
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  uint32_t width = 0, height = 0;
  // The document rectangle whose pixels are read after the effect that runs: an effect that works pixel by
  // pixel may leave the others as they are. The renderer sets it to the tile's target grown by the
  // reach of the effects still to run; by default every pixel is needed.
  int32_t need_x0 = std::numeric_limits<int32_t>::min(), need_y0 = std::numeric_limits<int32_t>::min();
  int32_t need_x1 = std::numeric_limits<int32_t>::max(), need_y1 = std::numeric_limits<int32_t>::max();
};

// The columns [first, last) and rows [first, last) of the image inside its needed rectangle.
struct GallerySpan {
  uint32_t first = 0, last = 0;
};
GallerySpan gallery_needed_cols(const GalleryImage& image);
GallerySpan gallery_needed_rows(const GalleryImage& image);

using GalleryRgb = std::array<float, 3>;

// The samples of `target` in the tile's layout after the effects ran over the tile. An empty tile or an
// empty chain gives the tile's own samples of `target` (0 outside the tile).
std::vector<float> render_gallery(std::span<const GalleryEffect> effects, const SourceRegion& tile,
                                  const geom::Rect& target, const FilterContext& context);
// Runs one effect over the image in place. A kind whose effect this build does not hold is a caller
// fault: ask gallery_effect_available first.
void render_gallery_effect(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context);
// Whether render_gallery_effect can run the kind.
bool gallery_effect_available(size_t kind);

// Sampling at document positions, clamped into the image (which must not be empty); bilinear has pixel
// centres at +0.5.
GalleryRgb sample_nearest(const GalleryImage& image, int32_t x, int32_t y);
GalleryRgb sample_bilinear(const GalleryImage& image, float x, float y);

// Planes: one f32 per pixel, row-major. Gradients are Sobel / 8 with borders repeated.
std::vector<float> luma_plane(std::span<const float> pixels);
std::pair<base::UninitVector<float>, base::UninitVector<float>> sobel_gradients(std::span<const float> plane,
                                                                                uint32_t width, uint32_t height);
base::UninitVector<float> gradient_magnitude(std::span<const float> plane, uint32_t width, uint32_t height);

// v + (v - gaussian(v, sigma)) x amount per channel; nothing for amount <= 0.
void unsharp_image(GalleryImage& image, float sigma, float amount);
// Each pixel takes the mean colour of the least varied (in luma) of the four windows of offset
// ceil(size / 2) around it.
void kuwahara_image(GalleryImage& image, uint32_t size);
// Box means of `radius` along the lines of step (dx, dy) (not (0, 0)) of an interleaved buffer, the
// ends of each line repeated, sums in double precision.
void directional_box_blur(std::span<float> buffer, uint32_t channels, uint32_t width, uint32_t height, int32_t dx,
                          int32_t dy, uint32_t radius);

// Noises in [0, 1) that depend only on position and seed.
float lattice_hash(int32_t ix, int32_t iy, uint32_t seed);
float value_noise(float x, float y, uint32_t seed);
float fractal_noise(float x, float y, uint32_t seed);
// Value noise stretched along the line of `slope` (y grows downwards: -1 rises, 1 falls, 0 runs along rows).
float stroke_noise(int32_t x, int32_t y, int32_t slope, float length, float width, uint32_t seed);
struct CellNoise {
  float f1 = 0, f2 = 0;                 // distances to the nearest and second-nearest feature point
  std::array<float, 2> nearest{0, 0};  // the nearest feature point
};
CellNoise cell_noise(float x, float y, float cell, uint32_t seed);
// The nine feature points around the last cell asked for, so that neighbouring pixels in one cell do
// not hash them again; the answers are those of cell_noise without it.
struct CellPoints {
  std::array<std::array<float, 2>, 9> at{};
  int32_t cx = 0, cy = 0;
  uint32_t seed = 0;
  float cell = 0;
  bool valid = false;
};
CellNoise cell_noise(float x, float y, float cell, uint32_t seed, CellPoints& points);

// Light and texture relief. Unknown light names light from the top; unknown textures are flat (0.5).
std::array<float, 2> light_direction(std::string_view name);
float weave_height(float x, float y, float cell, float mix);
float texture_height(std::string_view name, float x, float y, float scale);
void texturize_image(GalleryImage& image, std::string_view texture, float scaling, float relief,
                     std::string_view light, bool invert);

// Two of Grain's per-pixel kinds: "contrasty" stretches the colour by 1 + 2t around 0.5 and adds fine
// hash grain; "vertical" adds value-noise streaks 25 pixels long down the columns.
GalleryRgb contrasty_grain_pixel(const GalleryRgb& c, float t, int32_t x, int32_t y);
GalleryRgb vertical_grain_pixel(const GalleryRgb& c, int32_t x, int32_t y, float t);

// The gallery chain's reach: the sum of its effects' reaches, 0 for an empty chain.
int32_t gallery_reach(std::span<const GalleryEffect> effects);

}  // namespace qv::algo
