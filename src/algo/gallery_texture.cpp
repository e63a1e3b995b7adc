// The gallery's Stylize and Texture effects: Glowing Edges, Craquelure, Grain, Mosaic Tiles, Patchwork,
// Stained Glass and Texturizer. Cracks, grain, grout and cells depend only on document positions (and the
// filtered area), so tiles join without seams.
#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "algo/gallery_kinds_p.hpp"
#include "algo/photo_util.hpp"

namespace qv::algo {

// Edges of each channel, widened and brightened; flat areas turn black.
void render_glowing_edges(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  // Smoothing comes before the gradients so that fine noise does not light up as edges.
  gaussian_blur_plane(image.pixels, image.width, image.height, 3, effect_param(effect, "smoothness") * 0.25f + 0.3f);
  const size_t count = size_t{image.width} * image.height;
  std::vector<float> edges(count * 3, 0.0f), plane(count);
  for (int k = 0; k < 3; ++k) {
    // The gradient works on a single plane, so each channel is copied out and its edges are
    // interleaved again in a separate buffer. The image stays untouched until the final loop.
    for (size_t i = 0; i < count; ++i) plane[i] = image.pixels[i * 3 + static_cast<size_t>(k)];
    const base::UninitVector<float> g = gradient_magnitude(plane, image.width, image.height);
    for (size_t i = 0; i < count; ++i) edges[i * 3 + static_cast<size_t>(k)] = g[i];
  }
  // Blurring the edge map widens the lines but lowers their peaks; the gain below, at least 2 for
  // a brightness of 0 or more, lifts them again.
  gaussian_blur_plane(edges, image.width, image.height, 3, effect_param(effect, "edgeWidth") * 0.4f);
  const float gain = effect_param(effect, "edgeBrightness") * 1.2f + 2.0f;
  for (size_t i = 0; i < edges.size(); ++i) image.pixels[i] = std::clamp(gain * edges[i], 0.0f, 1.0f);
}

// A surface of cells whose borders are grooves, lit from the upper left and darkened in the cracks.
void render_craquelure(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  const float cell = effect_param(effect, "crackSpacing") * 1.3f + 1.0f;
  const float depth = effect_param(effect, "crackDepth") / 10.0f;
  const float width = 0.8f * depth + 0.8f;
  const float brightness = (effect_param(effect, "crackBrightness") / 10.0f) * 0.5f + 0.55f;
  const auto crack = [&](float x, float y) {
    // A difference of 0 gives a full crack of 1, and one of width or more gives 0. Greater depth
    // also raises width, so deeper cracks are broader.
    const CellNoise c = cell_noise(x, y, cell, 201);
    return 1.0f - smoothstep(std::clamp((c.f2 - c.f1) / width, 0.0f, 1.0f));
  };
  for (uint32_t row = 0; row < image.height; ++row) {
    const float y = static_cast<float>(int64_t{image.y0} + row);
    for (uint32_t col = 0; col < image.width; ++col) {
      const float x = static_cast<float>(int64_t{image.x0} + col);
      // The neighbours to the right and below are computed from their positions rather than read
      // from pixels, so the slope needs no margin around the image and does not depend on the loop
      // order.
      const float h0 = crack(x, y), h1 = crack(x + 1.0f, y), h2 = crack(x, y + 1.0f);
      const float nx = 2.0f * depth * (h1 - h0), ny = 2.0f * depth * (h2 - h0);
      // Equal crack values give nx = ny = 0 and a shade of about 1, since 1 / 1.414 / 0.707 is 1.
      // The slope on one side of a groove brightens and the other darkens, within 0 to 2.
      const float shade = std::clamp(
          (1.0f - 0.70710677f * nx - 0.70710677f * ny) / (std::sqrt(1.0f + nx * nx + ny * ny) * 1.4142135f) / 0.70710677f,
          0.0f, 2.0f);
      // Outside the cracks and on level ground only the brightness acts; crackBrightness 9 gives
      // exactly 1.0. In the middle of a crack with depth 10 another 60 percent is taken away.
      const float factor = brightness * (1.0f - 0.6f * depth * h0) * shade;
      float* p = image.pixels.data() + (size_t{row} * image.width + col) * 3;
      for (int k = 0; k < 3; ++k) p[k] = p[k] * factor;
    }
  }
}

GalleryRgb contrasty_grain_pixel(const GalleryRgb& c, float t, int32_t x, int32_t y) {
  const float u = gallery_hash_word(x, y, 0x4BD39F07u);
  GalleryRgb out{};
  for (int k = 0; k < 3; ++k) out[k] = (c[k] - 0.5f) * (1.0f + 2.0f * t) + 0.5f + 0.5f * t * (u - 0.5f);
  return out;
}

// Dividing y by 25 stretches the noise into vertical streaks about 25 pixels long and one wide,
// equal in all channels. Note the argument order: t comes last here but second in
// contrasty_grain_pixel.
GalleryRgb vertical_grain_pixel(const GalleryRgb& c, int32_t x, int32_t y, float t) {
  const float n = value_noise(static_cast<float>(x), static_cast<float>(y) / 25.0f, 217);
  return {c[0] + t * (n - 0.5f), c[1] + t * (n - 0.5f), c[2] + t * (n - 0.5f)};
}

namespace {

enum class GrainKind : uint8_t { Regular, Soft, Sprinkles, Clumped, Contrasty, Enlarged, Stippled, Horizontal, Vertical, Speckle };

// Names must match exactly, including case. Regular has no table entry: it is the result for its
// own name and for any other text the table lacks.
GrainKind grain_kind(std::string_view text) {
  constexpr std::pair<std::string_view, GrainKind> kKinds[] = {
      {"soft", GrainKind::Soft},         {"sprinkles", GrainKind::Sprinkles}, {"clumped", GrainKind::Clumped},
      {"contrasty", GrainKind::Contrasty}, {"enlarged", GrainKind::Enlarged}, {"stippled", GrainKind::Stippled},
      {"horizontal", GrainKind::Horizontal}, {"vertical", GrainKind::Vertical}, {"speckle", GrainKind::Speckle},
  };
  for (const auto& [name, kind] : kKinds)
    if (text == name) return kind;
  return GrainKind::Regular;
}

GalleryRgb mix(const GalleryRgb& a, const std::array<float, 4>& b, float t) {
  return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

}  // namespace

// One of ten kinds of film grain, then a contrast around mid grey.
void render_grain(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  const float t = effect_param(effect, "intensity") / 100.0f;
  // The factor is 1 at contrast 50, so the colours then keep their contrast; 0 gives 0.5 and 100
  // gives 1.5.
  const float q = effect_param(effect, "contrast") / 100.0f + 0.5f;
  const GrainKind kind = grain_kind(effect_choice(effect, "grainType"));
  const auto& fg = effect.foreground;
  const auto& bg = effect.background;
  for (uint32_t row = 0; row < image.height; ++row) {
    const int32_t y = static_cast<int32_t>(int64_t{image.y0} + row);
    const float fy = static_cast<float>(y);
    for (uint32_t col = 0; col < image.width; ++col) {
      const int32_t x = static_cast<int32_t>(int64_t{image.x0} + col);
      const float fx = static_cast<float>(x);
      float* p = image.pixels.data() + (size_t{row} * image.width + col) * 3;
      const GalleryRgb c{p[0], p[1], p[2]};
      // Starting from the unchanged colour matters for Sprinkles and Speckle, which skip many
      // pixels; those still pass through the contrast step at the end.
      GalleryRgb g = c;
      switch (kind) {
        case GrainKind::Regular:
        case GrainKind::Soft: {
          const float a = kind == GrainKind::Regular ? 0.8f : 0.4f;
          // Three separate hashes, one per channel, make this grain coloured, whereas kinds with a
          // single shared n only change the brightness.
          const float n[3] = {lattice_hash(x, y, 211), gallery_hash_word(x, y, 0xACA3E064u),
                              gallery_hash_word(x, y, 0xF18C3545u)};
          for (int k = 0; k < 3; ++k) g[k] = c[k] + a * t * (n[k] - 0.5f);
          break;
        }
        case GrainKind::Sprinkles:
          // The threshold rises with intensity up to 0.15 at 100. A chosen pixel is replaced
          // outright by the background colour, not blended.
          if (gallery_hash_word(x, y, 0x06E94A26u) < 0.15f * t) g = {bg[0], bg[1], bg[2]};
          break;
        case GrainKind::Clumped: {
          const float n = value_noise(0.5f * fx, 0.5f * fy, 212);
          for (int k = 0; k < 3; ++k) g[k] = c[k] + 1.2f * t * (n - 0.5f);
          break;
        }
        case GrainKind::Contrasty: g = contrasty_grain_pixel(c, t, x, y); break;
        case GrainKind::Enlarged:
          // Each channel has its own seed, 213 to 215, so the blotches are coloured. Dividing the
          // position by 3 makes them about three pixels wide.
          for (int k = 0; k < 3; ++k)
            g[k] = c[k] + t * (value_noise(fx / 3.0f, fy / 3.0f, 213 + static_cast<uint32_t>(k)) - 0.5f);
          break;
        case GrainKind::Stippled: {
          const float u = gallery_hash_word(x, y, 0x903C2CE0u);
          // Comparing the luma with a per-pixel threshold works as a dither: lighter pixels go to
          // the background colour more often, darker ones to the foreground. The blend runs from
          // 0.3 at intensity 0 to 1.0 at 100.
          g = mix(c, gallery_luma(p) > u ? bg : fg, 0.7f * t + 0.3f);
          break;
        }
        case GrainKind::Horizontal: {
          const float n = value_noise(fx / 25.0f, fy, 216);
          for (int k = 0; k < 3; ++k) g[k] = c[k] + t * (n - 0.5f);
          break;
        }
        case GrainKind::Vertical: g = vertical_grain_pixel(c, x, y, t); break;
        case GrainKind::Speckle:
          if (gallery_hash_word(x, y, 0xA51961C1u) < 0.1f * t) g = mix(c, fg, 0.85f);
          break;
      }
      for (int k = 0; k < 3; ++k) p[k] = (g[k] - 0.5f) * q + 0.5f;
    }
  }
}

namespace {

// NaN is the only value that differs from itself, and it becomes 0. Clamping comes before the cast
// because converting an out-of-range double to an integer is undefined. The cast drops the
// fraction toward zero, so callers that need the lower integer apply floor first.
int32_t to_i32(double v) {
  if (!(v == v)) return 0;
  return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// fmod keeps the sign of v, so negative document positions need m added: -1 with m = 4 gives 3.
// The modulus must be positive.
float positive_mod(float v, float m) {
  const float r = std::fmod(v, m);
  return r < 0.0f ? r + m : r;
}

}  // namespace

// Tiles along a wandering grid, bevelled, with grout of the image's luma lifted toward white.
void render_mosaic_tiles(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  const float pitch = effect_param(effect, "tileSize");
  const float half = effect_param(effect, "groutWidth") * 0.5f;
  // The grout fades out over one pixel. With groutWidth 2, a distance of 0.7 or less is pure grout
  // and one of 1.7 or more is pure tile.
  const float lo = half - 0.3f, hi = half + 0.7f;
  const float lift = (effect_param(effect, "lightenGrout") / 10.0f) * 0.45f;
  for (uint32_t row = 0; row < image.height; ++row) {
    const float py = static_cast<float>(int64_t{image.y0} + row) + 0.5f;
    for (uint32_t col = 0; col < image.width; ++col) {
      const float px = static_cast<float>(int64_t{image.x0} + col) + 0.5f;
      const float m = smoothstep(std::clamp((mosaic_tile_distance(pitch, px, py) - hi) / (lo - hi), 0.0f, 1.0f));
      // The bevel rises over 2.5 pixels from the grout line. Comparing its height up-left and
      // down-right of the pixel gives the slope: inside a tile both are 1 and the shade is 1,
      // while near the borders it varies between 0.65 and 1.35.
      const float sa = smoothstep(std::clamp((mosaic_tile_distance(pitch, px - 1, py - 1) - half) / 2.5f, 0.0f, 1.0f));
      const float sb = smoothstep(std::clamp((mosaic_tile_distance(pitch, px + 1, py + 1) - half) / 2.5f, 0.0f, 1.0f));
      const float shade = 1.0f + 0.35f * (sa - sb);
      float* p = image.pixels.data() + (size_t{row} * image.width + col) * 3;
      // The grout is worked out before the loop overwrites p, because it needs the luma of the
      // original pixel. White with lightenGrout 10 gives 0.5 + 0.45 = 0.95.
      const float grout = std::clamp(0.5f * gallery_luma(p) + lift, 0.0f, 1.0f);
      for (int k = 0; k < 3; ++k) {
        const float tile = p[k] * shade;
        p[k] = tile + (grout - tile) * m;
      }
    }
  }
}

// Squares of the colour at their centre, each raised to a random height with bevelled edges.
void render_patchwork(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  // The loop writes into image while still sampling square centres, some of them already
  // overwritten, so the colours have to be read from an untouched copy.
  const GalleryImage source = image;
  const float side = effect_param(effect, "squareSize") * 1.5f + 3.0f;
  const float relief = effect_param(effect, "relief") / 25.0f;
  // The height of a square comes from a hash of its column and row, so all its pixels agree on it.
  // It drops to 0 at the border over 1.5 pixels, and positive_mod keeps this right for negative
  // positions.
  const auto bevel = [&](float x, float y) {
    const float a = positive_mod(x, side), b = positive_mod(y, side);
    const float e = std::min({a, side - a, b, side - b});
    const float h = lattice_hash(to_i32(std::floor(x / side)), to_i32(std::floor(y / side)), 231);
    return h * smoothstep(std::clamp(e / 1.5f, 0.0f, 1.0f));
  };
  for (uint32_t row = 0; row < image.height; ++row) {
    const float py = static_cast<float>(int64_t{image.y0} + row) + 0.5f;
    for (uint32_t col = 0; col < image.width; ++col) {
      const float px = static_cast<float>(int64_t{image.x0} + col) + 0.5f;
      // Each pixel of a square computes the same centre and so gets the same colour. With side 6,
      // px = 13.5 falls in column 2 with its centre at 15, and px = -0.5 falls in column -1 with
      // its centre at -3.
      const GalleryRgb q = sample_nearest(source, to_i32((std::floor(px / side) + 0.5f) * side),
                                          to_i32((std::floor(py / side) + 0.5f) * side));
      // Away from the borders both samples have the same height, so r is 1 and the colour stays
      // flat. Only the edges are lightened or darkened, more strongly where neighbouring heights
      // differ.
      const float r = 1.0f + 1.5f * relief * (bevel(px - 1, py - 1) - bevel(px + 1, py + 1));
      float* p = image.pixels.data() + (size_t{row} * image.width + col) * 3;
      for (int k = 0; k < 3; ++k) p[k] = q[k] * r;
    }
  }
}

// Cells of the colour at their feature point, leaded in the foreground colour and lit from the centre of
// the filtered area.
void render_stained_glass(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context) {
  // The sampled points may lie in pixels the loop has already rewritten, so the colours come from
  // this copy.
  const GalleryImage source = image;
  const float cell = effect_param(effect, "cellSize") * 1.6f + 1.0f;
  const float half = effect_param(effect, "borderThickness") * 0.5f;
  const float lo = half - 0.4f, hi = half + 0.6f;
  const float light = (effect_param(effect, "lightIntensity") / 10.0f) * 0.6f;
  const geom::Rect& b = context.bounds;
  // The subtraction is done in 64 bits and reversed bounds count as 0. The radius below is held to
  // at least 1, so an empty area causes no division by zero.
  const float w = static_cast<float>(std::max<int64_t>(int64_t{b.x1} - b.x0, 0));
  const float h = static_cast<float>(std::max<int64_t>(int64_t{b.y1} - b.y0, 0));
  const float radius = std::max(std::max(w, h) * 0.5f, 1.0f);
  const float cx = static_cast<float>(int64_t{b.x0} + b.x1) * 0.5f, cy = static_cast<float>(int64_t{b.y0} + b.y1) * 0.5f;
  const auto& lead = effect.foreground;
  // Only the needed rows and columns are drawn; pixels outside them keep their input values but
  // can still be sampled through source.
  const GallerySpan rows = gallery_needed_rows(image), cols = gallery_needed_cols(image);
  CellPoints points;
  for (uint32_t row = rows.first; row < rows.last; ++row) {
    const float py = static_cast<float>(int64_t{image.y0} + row) + 0.5f;
    for (uint32_t col = cols.first; col < cols.last; ++col) {
      const float px = static_cast<float>(int64_t{image.x0} + col) + 0.5f;
      const CellNoise c = cell_noise(px, py, cell, 241, points);
      // With borderThickness 4 the ramp runs from 1.6, full lead, to 2.6, no lead, so a halved
      // difference of 2.1 gives 0.5.
      const float m = smoothstep(std::clamp(((c.f2 - c.f1) * 0.5f - hi) / (lo - hi), 0.0f, 1.0f));
      const GalleryRgb g = sample_nearest(source, to_i32(c.nearest[0]), to_i32(c.nearest[1]));
      const float dist = std::sqrt((px - cx) * (px - cx) + (py - cy) * (py - cy));
      // The light is strongest at the centre and gone at radius. With lightIntensity 10 the factor
      // is 1.6 at the centre, 1.3 half way out and 1 from the radius onward.
      const float lit = 1.0f + light * (1.0f - std::min(dist / radius, 1.0f));
      float* p = image.pixels.data() + (size_t{row} * image.width + col) * 3;
      // The light multiplies only the glass colour; the lead is mixed in afterwards and keeps its
      // plain foreground colour.
      for (int k = 0; k < 3; ++k) p[k] = g[k] * lit + (lead[k] - g[k] * lit) * m;
    }
  }
}

// Passes its settings straight to texturize_image, the same helper that finishes Conté Crayon, so
// a change there affects both effects.
void render_texturizer(const GalleryEffect& effect, GalleryImage& image, const FilterContext&) {
  // A NaN flag counts as set, like any value other than 0.
  texturize_image(image, effect_choice(effect, "texture"), effect_param(effect, "scaling"), effect_param(effect, "relief"),
                  effect_choice(effect, "light"), !(effect_param(effect, "invert") == 0.0f));
}

}  // namespace qv::algo
