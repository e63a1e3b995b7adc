// Stylize kernels that move colours about rather than compute new ones (Diffuse, Wind, Tiles) and the
// level contour of Trace Contour. Randomness is keyed on absolute pixel, row or tile coordinates and
// the seed, so the picture does not depend on how the image was cut into tiles.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "algo/filter_kernels.hpp"
#include "algo/kernel_math_p.hpp"
#include "color/display_convert.hpp"

namespace qv::algo {

namespace {

using detail::region_index;

constexpr uint32_t kK1 = detail::kSpreadX;
constexpr uint32_t kK2 = detail::kSpreadY;
constexpr uint32_t kG = detail::kSpreadSeed;
constexpr size_t kMaxChannels = detail::kMaxPixelChannels;

float luma_of(raster::ColorMode mode, bool has_alpha, const std::array<float, kMaxChannels>& p, size_t ch) {
  return pixel_luma(mode, has_alpha, {p.data(), ch});
}

// The tile is stored row by row with ch interleaved samples per pixel. The offset is formed in 64
// bits and not range-checked, so x and y must lie inside tile.
float* pixel_in(Samples& out, const geom::Rect& tile, size_t ch, int32_t x, int32_t y) {
  return out.data() + ((int64_t{y} - tile.y0) * tile.width() + (int64_t{x} - tile.x0)) * static_cast<int64_t>(ch);
}

}  // namespace

// Works on a copy of the tile and reads neighbours from the untouched input, so a pixel changed
// earlier never feeds a later one. Anisotropic averages with the neighbour closest in luma; the
// other modes copy one random neighbour or leave the pixel alone.
Samples apply_diffuse(const SourceRegion& in, const geom::Rect& tile, raster::ColorMode mode, bool has_alpha,
                      DiffuseMode diffuse, uint32_t seed) {
  Samples out = crop_region(in, tile);
  const size_t ch = in.channels;
  // The per-pixel arrays hold kMaxChannels samples, so wider pixels are returned as cropped.
  if (out.empty() || ch == 0 || ch > kMaxChannels) return out;
  const bool alpha = has_alpha && ch > 1;
  const uint32_t s = seed * kG;
  // Listed in order round the pixel, so a random start followed by wrapping steps visits all eight
  // once.
  constexpr std::array<std::array<int32_t, 2>, 8> kRing{
      {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}}};
  for (int32_t y = tile.y0; y < tile.y1; ++y) {
    for (int32_t x = tile.x0; x < tile.x1; ++x) {
      float* px = pixel_in(out, tile, ch, x, y);
      const auto p = detail::pixel_samples(in, x, y);
      const uint32_t ux = static_cast<uint32_t>(x) * kK1, uy = static_cast<uint32_t>(y) * kK2;
      if (diffuse == DiffuseMode::Anisotropic) {
        const float l0 = luma_of(mode, has_alpha, p, ch);
        // Picks the first neighbour tried: a hash of 0.6 gives 4.8, cut to 4, which is the one at
        // {-1, 0}.
        const uint32_t start = static_cast<uint32_t>(hash01(ux ^ (s ^ 0x6150195du) ^ uy) * 8.0f);
        std::array<float, kMaxChannels> best{};
        float best_d = INFINITY;
        bool have = false;
        for (uint32_t k = 0; k < 8; ++k) {
          const auto& o = kRing[(start + k) % 8];
          const auto q = detail::pixel_samples(in, int64_t{x} + o[0], int64_t{y} + o[1]);
          const float d = std::fabs(luma_of(mode, has_alpha, q, ch) - l0);
          // The strict comparison lets the first of equally close neighbours win, so in flat areas
          // the random start decides. The flag accepts the first neighbour whatever its distance,
          // even NaN.
          if (!have || d < best_d) {
            have = true;
            best_d = d;
            best = q;
          }
        }
        for (size_t c = 0; c < ch; ++c) px[c] = (p[c] + best[c]) / 2.0f;
        continue;
      }
      const uint32_t v = ux ^ s ^ uy;
      // Scaling by 3 and truncating gives 0, 1 or 2, and the read below subtracts 1. A hash of 0.5
      // gives 1, hence no shift on that axis.
      const int32_t dy = static_cast<int32_t>(hash01(v ^ 0x9635663eu) * 3.0f);
      const int32_t dx = static_cast<int32_t>(hash01(v ^ 0xcb1ab31fu) * 3.0f);
      const auto q = detail::pixel_samples(in, int64_t{x} + dx - 1, int64_t{y} + dy - 1);
      // In the darken and lighten modes a fully transparent neighbour must not replace a visible
      // pixel, whatever colour it carries. Normal still copies it, alpha included.
      if (alpha && q[ch - 1] <= 0.0f && diffuse != DiffuseMode::Normal && p[ch - 1] > 0.0f) continue;
      bool take = diffuse == DiffuseMode::Normal;
      if (diffuse == DiffuseMode::DarkenOnly) take = luma_of(mode, has_alpha, q, ch) < luma_of(mode, has_alpha, p, ch);
      if (diffuse == DiffuseMode::LightenOnly)
        take = luma_of(mode, has_alpha, q, ch) > luma_of(mode, has_alpha, p, ch);
      if (take)
        for (size_t c = 0; c < ch; ++c) px[c] = q[c];
    }
  }
  return out;
}

// Stagger shifts whole runs of a row sideways. The other methods let edges upwind throw fading
// streaks over the pixel, of which the strongest is blended in. Rows are independent of one
// another.
Samples apply_wind(const SourceRegion& in, const geom::Rect& tile, raster::ColorMode mode, bool has_alpha,
                   WindMethod method, bool from_right, uint32_t seed) {
  Samples out = crop_region(in, tile);
  const size_t ch = in.channels;
  if (out.empty() || ch == 0 || ch > kMaxChannels) return out;
  const uint32_t s = seed * kG;
  // The direction the wind blows along x; subtracting multiples of it from x walks upwind, to the
  // right when from_right is set.
  const int64_t w = from_right ? -1 : 1;
  const int32_t longest = method == WindMethod::Blast ? 40 : (method == WindMethod::Stagger ? 12 : 16);
  // Luma steps of 1/8 for Blast and 1/4 otherwise already give full strength, as the product is
  // capped at 1 below.
  const float gain = method == WindMethod::Blast ? 8.0f : 4.0f;
  for (int32_t y = tile.y0; y < tile.y1; ++y) {
    const uint32_t yk = static_cast<uint32_t>(y) * kK2;
    if (method == WindMethod::Stagger) {
      // The row is cut into runs of k pixels with a random phase o, so run boundaries do not line
      // up between rows.
      const int64_t k = static_cast<int64_t>(hash01(s ^ yk ^ 0x8746aff7u) * 32.0f) + 8;
      const int64_t o = static_cast<int64_t>(static_cast<float>(k) * hash01(s ^ yk ^ 0xdfc7d055u));
      for (int32_t x = tile.x0; x < tile.x1; ++x) {
        // Flooring keeps runs the same length across zero, where truncation would join two. With k
        // = 10, o = 3 and w = 1, x = 6 is in run 0, x = 7 in run 1 and x = -4 in run -1.
        const int64_t seg = detail::floor_div(o + x * w, k);
        const float h = hash01(yk ^ (s ^ 0x1d7c1635u) ^ static_cast<uint32_t>(seg) * kK1);
        // Squaring favours short shifts: a hash of 0.5 moves the run by 3 pixels, not 6.
        const int64_t shift = static_cast<int64_t>(h * h * 12.0f);
        const auto src = detail::pixel_samples(in, int64_t{x} - shift * w, y);
        float* px = pixel_in(out, tile, ch, x, y);
        for (size_t c = 0; c < ch; ++c) px[c] = src[c];
      }
      continue;
    }
    for (int32_t x = tile.x0; x < tile.x1; ++x) {
      float best = 0.0f;
      int64_t src = x;
      for (int32_t k = 1; k <= longest; ++k) {
        const int64_t d = int64_t{x} - w * k;
        // Keyed on the source pixel d, not on x, so all pixels under one streak agree on its
        // length, also across tiles.
        const float h = hash01(yk ^ (s ^ 0xe896c954u) ^ static_cast<uint32_t>(d) * kK1);
        const float len = std::max(h * h * static_cast<float>(longest), 1.0f);
        if (!(len >= static_cast<float>(k))) continue;
        const float la = luma_of(mode, has_alpha, detail::pixel_samples(in, d, y), ch);
        const float lb = luma_of(mode, has_alpha, detail::pixel_samples(in, d - w, y), ch);
        // Fades with distance and grows with the luma step at d. The + 1 keeps the last pixel of a
        // streak above zero: len = 4, k = 2 and a step of 0.1 at gain 4 give 0.6 * 0.4 = 0.24.
        const float strength =
            (1.0f - static_cast<float>(k) / (len + 1.0f)) * std::min(std::fabs(la - lb) * gain, 1.0f);
        // Streaks do not add up; the strongest wins, and the nearer one on a tie.
        if (strength > best) {
          best = strength;
          src = d;
        }
      }
      if (!(best > 0.0f)) continue;
      const auto r = detail::pixel_samples(in, src, y);
      float* px = pixel_in(out, tile, ch, x, y);
      for (size_t c = 0; c < ch; ++c) px[c] = px[c] + (r[c] - px[c]) * best;
    }
  }
  return out;
}

// Works backwards: for each pixel it looks for the displaced tile covering it and reads the source
// at the undisplaced position. Pixels under no tile are gaps and take the fill. The grid starts at
// the corner of ctx.bounds, so it does not depend on the tile being rendered.
Samples apply_tiles(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx, int32_t count,
                    float max_offset, TilesFill fill, const color::Rgba& foreground,
                    const color::Rgba& background, uint32_t seed) {
  Samples out = crop_region(in, tile);
  const size_t ch = in.channels;
  const geom::Rect& b = ctx.bounds;
  if (out.empty() || ch == 0 || ch > kMaxChannels || b.empty()) return out;
  const bool alpha = ctx.has_alpha && ch > 1;
  const raster::PixelFormat format{ctx.mode, raster::SampleType::F32, alpha};
  const color::PixelSamples fg = color::rgba_to_pixel(format, foreground);
  const color::PixelSamples bg = color::rgba_to_pixel(format, background);
  const uint32_t s = seed * kG;
  const double bw = std::max<int64_t>(b.width(), 0), bh = std::max<int64_t>(b.height(), 0);
  // The count divides the shorter side: 1000 x 600 with count 10 gives tiles of 60 pixels. The
  // floor of 1 keeps the divisions below valid.
  const double side = std::max(std::min(bw, bh) / std::max(count, 1), 1.0);
  // Capped at 99 % of a side, so a tile never moves a full cell. The 3 x 3 cell search below
  // relies on this; a larger reach would need a wider one.
  const double reach = std::clamp(static_cast<double>(max_offset), 0.0, 99.0) / 100.0 * side;
  const geom::Rect inside = geom::rect_intersect(tile, b);
  for (int32_t y = inside.y0; y < inside.y1; ++y) {
    for (int32_t x = inside.x0; x < inside.x1; ++x) {
      // Pixel centres are tested, measured from the corner of the bounds.
      const double px = static_cast<double>(int64_t{x} - b.x0) + 0.5, py = static_cast<double>(int64_t{y} - b.y0) + 0.5;
      const int64_t ci = static_cast<int64_t>(std::floor(px / side)), cj = static_cast<int64_t>(std::floor(py / side));
      bool found = false;
      double ox = 0, oy = 0;
      // Later candidates lie lower down or further right, on top of earlier ones.
      for (int64_t j = cj - 1; j <= cj + 1; ++j) {
        for (int64_t i = ci - 1; i <= ci + 1; ++i) {
          // Skips cells that start outside the bounds. A last column or row that is cut short
          // still counts: at width 1000 and side 60, column 16 starts at 960 and is kept.
          if (i < 0 || j < 0 || static_cast<double>(i) * side >= bw || static_cast<double>(j) * side >= bh) continue;
          const uint32_t key = static_cast<uint32_t>(j) * kK2 ^ s ^ static_cast<uint32_t>(i) * kK1;
          // Maps the hash to -reach..reach: 0.75 with a reach of 6 gives 3.
          const double dx = (2.0 * hash01(key ^ 0x983bb0c1u) - 1.0) * reach;
          const double dy = (2.0 * hash01(key ^ 0x635663e0u) - 1.0) * reach;
          const double rx = px - dx - static_cast<double>(i) * side;
          const double ry = py - dy - static_cast<double>(j) * side;
          if (rx >= 0 && rx < side && ry >= 0 && ry < side) {
            // No early exit, since a later match must overwrite this one to lie on top.
            found = true;
            ox = dx;
            oy = dy;
          }
        }
      }
      float* dst = pixel_in(out, tile, ch, x, y);
      if (found) {
        // Undoes the shift and takes the pixel holding that point: x = 100 with ox = 2.7 reads 97.
        // A source beyond the bounds repeats their edge pixel.
        const int64_t sx = std::clamp(static_cast<int64_t>(std::floor(x + 0.5 - ox)), int64_t{b.x0}, int64_t{b.x1} - 1);
        const int64_t sy = std::clamp(static_cast<int64_t>(std::floor(y + 0.5 - oy)), int64_t{b.y0}, int64_t{b.y1} - 1);
        const auto src = detail::pixel_samples(in, sx, sy);
        for (size_t c = 0; c < ch; ++c) dst[c] = src[c];
        continue;
      }
      switch (fill) {
        case TilesFill::Background:
          for (size_t c = 0; c < ch && c < bg.count; ++c) dst[c] = bg.values[c];
          break;
        case TilesFill::Foreground:
          for (size_t c = 0; c < ch && c < fg.count; ++c) dst[c] = fg.values[c];
          break;
        case TilesFill::Inverse:
          // Inverts the pixel's own colour in place and leaves alpha alone.
          for (size_t c = 0; c < (alpha ? ch - 1 : ch); ++c) dst[c] = 1.0f - dst[c];
          break;
        case TilesFill::Unaltered:
          break;
      }
    }
  }
  return out;
}

// Treats each colour channel separately: a sample becomes 0 where it lies on the chosen side of
// the level and one of its four direct neighbours lies on the other, else 1. Alpha keeps its
// cropped value.
Samples apply_trace_contour(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx,
                            float level, bool upper) {
  Samples out = crop_region(in, tile);
  const size_t ch = in.channels;
  if (out.empty() || ch == 0) return out;
  const bool alpha = ctx.has_alpha && ch > 1;
  const size_t colour = alpha ? ch - 1 : ch;
  const bool cmyk = ctx.mode == raster::ColorMode::Cmyk;
  const float t = std::clamp(level, 0.0f, 255.0f) / 255.0f;
  // Neighbour reads are clamped to this area, so the border of the image does not itself count as
  // a crossing.
  geom::Rect area = geom::rect_intersect(in.rect, ctx.bounds);
  if (area.empty()) area = {};
  const auto above = [&](int64_t x, int64_t y, uint32_t c) {
    const int32_t cx = static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
    const int32_t cy = static_cast<int32_t>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX));
    float v = fetch_sample(in, cx, cy, c, EdgeMode::Clamp, area);
    // Ink runs opposite to light, so CMYK is flipped to compare brightness and flipped back on
    // writing.
    if (cmyk) v = 1.0f - v;
    // A sample equal to the level counts as below it.
    return t < v;
  };
  for (int32_t y = tile.y0; y < tile.y1; ++y) {
    for (int32_t x = tile.x0; x < tile.x1; ++x) {
      float* px = pixel_in(out, tile, ch, x, y);
      for (size_t c = 0; c < colour; ++c) {
        const uint32_t k = static_cast<uint32_t>(c);
        const bool side = above(x, y, k);
        float r = 1.0f;
        // Drawing from one side keeps the line from doubling. With t = 0.5 and neighbours 0.2 and
        // 0.8, upper marks the 0.8 pixel, otherwise the 0.2 one.
        if (side == upper) {
          if (above(int64_t{x} + 1, y, k) != side || above(int64_t{x} - 1, y, k) != side ||
              above(x, int64_t{y} + 1, k) != side || above(x, int64_t{y} - 1, k) != side)
            r = 0.0f;
        }
        px[c] = cmyk ? 1.0f - r : r;
      }
    }
  }
  return out;
}

}  // namespace qv::algo
