// Extrude (blocks or pyramids rising from a grid laid on the bounds) and the pieces the relief kernels
// share: the texture height of a pixel, a block's average colour and height, and block shading.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "algo/filter_kernels.hpp"
#include "algo/kernel_math_p.hpp"
#include "color/display_convert.hpp"

namespace qv::algo {

namespace {

// Bounds the fixed per-pixel arrays below. apply_extrude and apply_oil_paint hand back the plain
// crop when a region has more channels than this, so their array indexing by channel stays in
// range.
constexpr size_t kMaxChannels = detail::kMaxPixelChannels;
// The block cache is searched linearly, so it is kept short; once this many entries are held, the
// oldest one makes room for the next.
constexpr size_t kCacheSize = 64;

}  // namespace

// Reads the pixel at x, y, with both coordinates clamped into the bounds so that neighbours past
// the edge repeat the edge pixel. If the bounds are empty or the region is unreadable, the samples
// stay zero. The chosen channel becomes the height, and the result is mirrored about 0.5 when
// white is low.
float texture_height(int32_t x, int32_t y, const SourceRegion& in, const FilterContext& ctx, TextureChannel channel,
                     bool white_is_high) {
  const geom::Rect& b = ctx.bounds;
  std::array<float, kMaxChannels> p{};
  if (!b.empty() && detail::readable(in))
    p = detail::pixel_samples(in, std::clamp(x, b.x0, b.x1 - 1), std::clamp(y, b.y0, b.y1 - 1));
  // At least 1, so the alpha read at p[ch - 1] has a valid index even for a region with no
  // channels.
  const size_t ch = std::max<size_t>(std::min<size_t>(in.channels, kMaxChannels), 1);
  const raster::PixelFormat format{ctx.mode, raster::SampleType::F32, ctx.has_alpha};
  float g = 0.0f;
  switch (channel) {
    case TextureChannel::None:
      g = 0.0f;
      break;
    case TextureChannel::Red:
    case TextureChannel::Green:
    case TextureChannel::Blue: {
      // Relies on Red, Green and Blue having the consecutive values 1, 2 and 3, which become the
      // colour indices 0, 1 and 2.
      const size_t k = static_cast<size_t>(channel) - 1;
      if (ctx.mode == raster::ColorMode::Rgb)
        g = p[k];
      else
        g = color::pixel_to_rgba(format, {p.data(), std::max(ch, raster::samples_per_pixel(format))})[k];
      break;
    }
    case TextureChannel::Alpha:
      g = ctx.has_alpha ? p[ch - 1] : 1.0f;
      break;
    case TextureChannel::Luminance:
      // The span is widened to the sample count the format expects. Channels the region lacks then
      // read as the zeros p was filled with.
      g = pixel_luma(ctx.mode, ctx.has_alpha, {p.data(), std::max(ch, raster::samples_per_pixel(format))});
      break;
  }
  // The flip also applies to the fixed values: None gives 0 when white is high and 1 when it is
  // low.
  return white_is_high ? g : 1.0f - g;
}

// Finds or computes the average colour and height of grid block (i, j), counted from the top left
// of the bounds. The returned reference points into the cache, and a later call may erase or
// append entries, so callers copy the result before asking for another block.
const BlockInfo& extrude_block_info(int64_t i, int64_t j, const SourceRegion& in, const FilterContext& ctx,
                                    int32_t side, bool level_based, uint32_t seed, std::vector<BlockInfo>& cache) {
  // The key is the block index alone. One cache must therefore serve a single combination of
  // region, context, side and seed.
  for (const BlockInfo& e : cache)
    if (e.i == i && e.j == j) return e;
  const geom::Rect& b = ctx.bounds;
  const size_t ch = std::min<size_t>(in.channels, kMaxChannels);
  const bool alpha = ctx.has_alpha && ch > 1;
  // A block crossing the edge of the bounds is averaged over its inside part. With side 10 and
  // bounds starting at 0 and ending at 25, block 2 covers x 20 to 24.
  const int64_t bx0 = std::max<int64_t>(b.x0 + i * side, b.x0), bx1 = std::min<int64_t>(b.x0 + (i + 1) * side, b.x1);
  const int64_t by0 = std::max<int64_t>(b.y0 + j * side, b.y0), by1 = std::min<int64_t>(b.y0 + (j + 1) * side, b.y1);
  // Large blocks are sampled on a coarser grid to limit the work: side 80 steps by 10 and reads 8
  // x 8 pixels, while sides up to 15 step by 1 and read each pixel.
  const int64_t step = std::max(side / 8, 1);
  std::array<double, kMaxChannels> sum{};
  uint64_t n = 0;
  for (int64_t y = by0; y < by1; y += step)
    for (int64_t x = bx0; x < bx1; x += step) {
      const auto p = detail::pixel_samples(in, x, y);
      const double a = alpha ? p[ch - 1] : 1.0;
      // Colour is summed weighted by alpha, alpha itself is summed plainly, so transparent pixels
      // do not tint the average.
      for (size_t c = 0; c < ch; ++c) sum[c] += (alpha && c + 1 < ch) ? p[c] * a : p[c];
      ++n;
    }
  BlockInfo info{i, j, {}, 0.0f};
  if (n > 0) {
    for (size_t c = 0; c < ch; ++c) sum[c] /= static_cast<double>(n);
    const double a = alpha ? sum[ch - 1] : 1.0;
    // Dividing by the mean alpha undoes the weighting. One opaque pixel of value 1 and one fully
    // transparent pixel give a mean colour of 0.5 and a mean alpha of 0.5, hence 1. With almost no
    // alpha the colour is set to 0 instead of dividing by a near-zero number.
    for (size_t c = 0; c < ch; ++c)
      info.color[c] = static_cast<float>((alpha && c + 1 < ch) ? (a > 1e-7 ? sum[c] / a : 0.0) : sum[c]);
  }
  if (level_based) {
    const raster::PixelFormat format{ctx.mode, raster::SampleType::F32, ctx.has_alpha};
    info.w = std::clamp(pixel_luma(ctx.mode, ctx.has_alpha,
                                   {info.color.data(), std::max(std::max<size_t>(ch, 1), raster::samples_per_pixel(format))}),
                        0.0f, 1.0f);
  } else {
    // The random height depends on the block index and the seed alone, so tiles computed
    // separately agree on the height of a block they share. Negative indices wrap to unsigned
    // values, which is well defined.
    info.w = hash01(static_cast<uint32_t>(i) * 0x8da6b343u ^ static_cast<uint32_t>(j) * 0xd8163841u ^
                    seed * 0x9e3779b9u ^ 0xa930b18bu);
  }
  // Erasing the front drops the entry inserted first, not the one used least recently, and shifts
  // the others, which invalidates references handed out earlier.
  if (cache.size() >= kCacheSize) cache.erase(cache.begin());
  cache.push_back(info);
  return cache.back();
}

// Multiplies brightness by f and leaves alpha as it is. CMYK holds ink, so its complement is
// scaled instead: with f = 0.5 an RGB value of 0.8 becomes 0.4, while a CMYK value of 0.2 becomes
// 1 - 0.8 x 0.5 = 0.6, darker in both cases.
std::array<float, 8> shade_block_color(const std::array<float, 8>& color, float f, raster::ColorMode mode,
                                       bool has_alpha, size_t channels) {
  std::array<float, 8> out = color;
  const size_t colour = has_alpha && channels > 1 ? channels - 1 : channels;
  for (size_t c = 0; c < colour && c < out.size(); ++c)
    out[c] = mode == raster::ColorMode::Cmyk ? std::clamp(1.0f - (1.0f - color[c]) * f, 0.0f, 1.0f)
                                             : std::clamp(color[c] * f, 0.0f, 1.0f);
  return out;
}

// Starts from a copy of the source, so pixels that no block covers, or that lie in a skipped
// incomplete block, keep their original values. Pyramids are shaded directly from the pixel's own
// block. Blocks take two passes: a sweep that records the winning block and face per pixel in
// `choice`, then a loop that paints from those records.
Samples apply_extrude(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx,
                      const ExtrudeParams& extrude) {
  Samples out = crop_region(in, tile);
  const size_t ch = in.channels;
  const geom::Rect& b = ctx.bounds;
  if (out.empty() || ch == 0 || ch > kMaxChannels || b.empty() || !detail::readable(in)) return out;
  // The self-comparison catches NaN, which counts as the smallest size, 2. Rounding makes the
  // block side a whole number of pixels, at least 2, so the divisions by J are valid.
  const int32_t J = static_cast<int32_t>(std::round(std::clamp(extrude.size == extrude.size ? extrude.size : 2.0f, 2.0f, 255.0f)));
  const double cx = (static_cast<double>(b.x0) + b.x1) / 2, cy = (static_cast<double>(b.y0) + b.y1) / 2;
  // Half the diagonal of the bounds, the distance from centre to corner. The floor of 1 keeps it
  // usable as a divisor for tiny bounds.
  const double hd = std::max(std::hypot(static_cast<double>(b.width()), static_cast<double>(b.height())) * 0.5, 1.0);
  const float depth = extrude.depth == extrude.depth ? extrude.depth : 0.0f;
  // D is the shift in pixels of a full-height block whose centre lies hd away from the middle.
  // Depth 100 gives D = 25, and a block half as far out with height 0.5 shifts by 25 x 0.5 x 0.5 =
  // 6.25 pixels.
  const double D = std::clamp(depth, 0.0f, 255.0f) * 0.25;
  const double P = std::clamp(depth, 1.0f, 255.0f);
  const double h = J / 2.0;
  // True when the block's square sticks out of the bounds on some side; such blocks are skipped if
  // the caller asked for them to be masked.
  const auto incomplete = [&](int64_t i, int64_t j) {
    const int64_t l = b.x0 + i * J, t = b.y0 + j * J;
    return l < b.x0 || t < b.y0 || l + J > b.x1 || t + J > b.y1;
  };
  std::vector<BlockInfo> cache;
  cache.reserve(kCacheSize);
  const int64_t tw = tile.width();
  // How many blocks away a column may start and still be considered for a pixel. With D = 25 and J
  // = 10 this is 3 + 1 = 4.
  const int64_t reach = static_cast<int64_t>(std::ceil(D / J)) + 1;
  // Blocks: each pixel shows the tallest block whose extruded column passes through it, the first in
  // row order among equals, from the blocks within `reach` of its own. Rather than test every such
  // block at every pixel, each block of the tile's neighbourhood is computed once and swept over the
  // pixels its column can reach.
  struct Choice {
    // Index into `infos`, or -1 while no block covers the pixel.
    int64_t block = -1;
    // Index into kShade: 0 is the front, 1 and 2 the sides facing right and left, 3 and 4 the
    // sides facing down and up.
    int face = 0;
  };
  // The choice grid covers the tile's part within the bounds, row by row. The sweep and the
  // painting loop must index it from this same rectangle.
  geom::Rect inside = geom::rect_intersect(tile, b);
  if (inside.empty()) inside = {};
  std::vector<Choice> choice(static_cast<size_t>(inside.area()));
  std::vector<BlockInfo> infos;
  // Solves |p - a x t| <= h for t between 0 and 1, where a is the front's shift along one axis and
  // p the pixel's offset from the block centre. With a = 10, p = 2 and h = 5 the range is 0 to
  // 0.7. An axis with practically no shift would divide by zero, so there the pixel is covered for
  // the whole range or not at all.
  const auto interval = [h](double a, double p, double& lo, double& hi) {
    if (std::fabs(a) < 0.000001) {
      lo = 0, hi = 1;
      return h >= std::fabs(p);
    }
    const double t1 = (p - h) / a, t2 = (p + h) / a;
    lo = std::max(std::min(t1, t2), 0.0);
    hi = std::min(std::max(t1, t2), 1.0);
    return lo <= hi;
  };
  if (!extrude.pyramids && !inside.empty()) {
    // Block indices of the tile's first and last pixel, widened by `reach`. The floor division
    // keeps rounding downward for negative offsets.
    const int64_t i0 = detail::floor_div(int64_t{inside.x0} - b.x0, J) - reach;
    const int64_t i1 = detail::floor_div(int64_t{inside.x1} - 1 - b.x0, J) + reach;
    const int64_t j0 = detail::floor_div(int64_t{inside.y0} - b.y0, J) - reach;
    const int64_t j1 = detail::floor_div(int64_t{inside.y1} - 1 - b.y0, J) + reach;
    for (int64_t bj = j0; bj <= j1; ++bj) {
      for (int64_t bi = i0; bi <= i1; ++bi) {
        const int64_t L = b.x0 + bi * J, T = b.y0 + bj * J;
        // Blocks wholly outside the bounds have no pixels to average, so they raise no column.
        if (L + J <= b.x0 || L >= b.x1 || T + J <= b.y0 || T >= b.y1) continue;
        if (extrude.mask_incomplete_blocks && incomplete(bi, bj)) continue;
        // Copied by value, because the next call may move the cache entries.
        const BlockInfo info = extrude_block_info(bi, bj, in, ctx, J, extrude.level_based, extrude.seed, cache);
        // Shift of the front face relative to the base, pointing away from the centre of the
        // bounds and growing with both distance and height.
        const double ax = (L + h - cx) * D * info.w / hd, ay = (T + h - cy) * D * info.w / hd;
        // Pixel centres the column can reach: its square swept from t = 0 to t = 1.
        const double lx = L + std::min(ax, 0.0), hx = L + J + std::max(ax, 0.0);
        const double ly = T + std::min(ay, 0.0), hy = T + J + std::max(ay, 0.0);
        // A slightly generous box around the swept square; the interval test below decides
        // exactly. The offsets of 0.5 account for pixel centres lying at x + 0.5, and px1 is
        // exclusive.
        const int64_t px0 = std::max<int64_t>(inside.x0, static_cast<int64_t>(std::floor(lx - 0.5)));
        const int64_t px1 = std::min<int64_t>(inside.x1, static_cast<int64_t>(std::ceil(hx + 0.5)));
        const int64_t py0 = std::max<int64_t>(inside.y0, static_cast<int64_t>(std::floor(ly - 0.5)));
        const int64_t py1 = std::min<int64_t>(inside.y1, static_cast<int64_t>(std::ceil(hy + 0.5)));
        bool stored = false;
        for (int64_t y = py0; y < py1; ++y) {
          const int64_t pj = detail::floor_div(y - b.y0, J);
          // `reach` is measured from the pixel's own block here, not from the tile. Without this
          // test the candidates, and so the picture, could depend on how it is cut into tiles.
          if (bj < pj - reach || bj > pj + reach) continue;
          for (int64_t x = px0; x < px1; ++x) {
            const int64_t pi = detail::floor_div(x - b.x0, J);
            if (bi < pi - reach || bi > pi + reach) continue;
            Choice& c = choice[static_cast<size_t>((y - inside.y0) * inside.width() + (x - inside.x0))];
            // Testing the height first skips the geometry for blocks that cannot win. Because
            // equal heights are rejected too, the earlier block in row order stays.
            if (c.block >= 0 && infos[static_cast<size_t>(c.block)].w >= info.w) continue;
            double xlo = 0, xhi = 0, ylo = 0, yhi = 0;
            if (!interval(ax, (x + 0.5) - (L + h), xlo, xhi) || !interval(ay, (y + 0.5) - (T + h), ylo, yhi)) continue;
            // The ranges of t for x and y must overlap, since the moving square has to cover the
            // pixel on both axes at the same t.
            if (std::max(xlo, ylo) > std::min(xhi, yhi)) continue;
            // A block enters `infos` on its first winning pixel and further pixels share that
            // entry. A taller block may later take these pixels over, which leaves the entry in
            // place and the indices valid.
            if (!stored) {
              infos.push_back(info);
              stored = true;
            }
            c.block = static_cast<int64_t>(infos.size()) - 1;
            // The largest t at which the square still covers the pixel, which is the visible,
            // topmost point of the column there.
            const double hi = std::min(xhi, yhi);
            // Reaching t = 1 means the front is seen. Otherwise the axis whose range ends first
            // names the side wall: with ax = 10, xhi = 0.7 and yhi = 1 the square moves off to the
            // right before the top, so the wall is face 1.
            c.face = hi >= 1.0 ? 0 : (yhi > xhi ? (ax > 0 ? 1 : 2) : (ay > 0 ? 3 : 4));
          }
        }
      }
    }
  }
  for (int32_t y = std::max(tile.y0, b.y0); y < std::min(tile.y1, b.y1); ++y) {
    if (extrude.pyramids) cache.clear();  // the blocks of one pixel row at a time keep lookups short
    for (int32_t x = std::max(tile.x0, b.x0); x < std::min(tile.x1, b.x1); ++x) {
      float* px = out.data() + ((int64_t{y} - tile.y0) * tw + (int64_t{x} - tile.x0)) * ch;
      const int64_t i = detail::floor_div(int64_t{x} - b.x0, J), j = detail::floor_div(int64_t{y} - b.y0, J);
      const double fx = x + 0.5, fy = y + 0.5;
      if (extrude.pyramids) {
        if (extrude.mask_incomplete_blocks && incomplete(i, j)) continue;
        const BlockInfo info = extrude_block_info(i, j, in, ctx, J, extrude.level_based, extrude.seed, cache);
        // Horizontal part of the face normal, against a vertical part of h: taller pyramids, or a
        // greater depth, give steeper faces.
        const double X = info.w * P / 255.0 * J;
        const double dx = fx - (b.x0 + i * J + h), dy = fy - (b.y0 + j * J + h);
        double l = 0, m = 0;
        // The block's diagonals split it into four triangular faces, and the larger offset from
        // the centre tells which one the pixel is on.
        if (std::fabs(dx) >= std::fabs(dy))
          l = std::signbit(dx) ? -X : X;
        else
          m = std::signbit(dy) ? -X : X;
        // Dot product of the unit face normal with the light direction (-0.5, -0.5, 0.7071), which
        // comes from the upper left, mapped to 0.35 and up. With J = 10 and X = 10 the left face
        // gives 8.54 / 11.18 = 0.763 and f = 1.04; the right face turns away from the light and
        // gets 0.35.
        const double f = std::max((h * 0.70710677 - 0.5 * l - 0.5 * m) / std::sqrt(h * h + l * l + m * m), 0.0) * 0.9 + 0.35;
        const auto c = shade_block_color(info.color, static_cast<float>(f), ctx.mode, ctx.has_alpha, ch);
        std::copy_n(c.begin(), ch, px);
        continue;
      }
      const Choice& c = choice[static_cast<size_t>((int64_t{y} - inside.y0) * inside.width() + (int64_t{x} - inside.x0))];
      if (c.block < 0) continue;
      const BlockInfo& best = infos[static_cast<size_t>(c.block)];
      static constexpr std::array<float, 5> kShade{1.0f, 0.85f, 0.55f, 0.95f, 0.45f};
      // Walls take the block's average colour, darkened according to their direction. The front
      // does so too when solid faces are requested, at factor 1; otherwise it shows the source
      // picture.
      if (c.face != 0 || extrude.solid_front_faces) {
        const auto col = shade_block_color(best.color, kShade[static_cast<size_t>(c.face)], ctx.mode, ctx.has_alpha, ch);
        std::copy_n(col.begin(), ch, px);
        continue;
      }
      const int64_t L = b.x0 + best.i * J, T = b.y0 + best.j * J;
      const double s = D * best.w / hd;
      // Undoes the front's shift to find which source pixel was carried to this position.
      const double sx = fx - (L + h - cx) * s, sy = fy - (T + h - cy) * s;
      // Converting an out-of-range double to an integer is undefined, hence the inner clamp. The
      // outer one keeps rounding at the front's border from picking a pixel of the neighbouring
      // block.
      const int64_t qx = std::clamp(static_cast<int64_t>(std::floor(std::clamp(sx, -4e18, 4e18))), L, L + J - 1);
      const int64_t qy = std::clamp(static_cast<int64_t>(std::floor(std::clamp(sy, -4e18, 4e18))), T, T + J - 1);
      const auto src = detail::pixel_samples(in, qx, qy);
      std::copy_n(src.begin(), ch, px);
    }
  }
  return out;
}

namespace {

// The floor on the length turns a zero vector into zeros instead of a division by zero.
std::array<double, 3> normalised(double x, double y, double z) {
  const double l = std::max(std::sqrt(x * x + y * y + z * z), 1e-9);
  return {x / l, y / l, z / l};
}

double dot3(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

}  // namespace

// Lights each pixel separately: a surface normal is taken from the texture's slope, the lights add
// up into a diffuse factor and a highlight, and the result is (source x diffuse + highlight) x
// exposure. Heights are read from `in`, not from the output being overwritten, so the order of
// pixels does not matter.
Samples apply_lighting_effects(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx,
                               const LightingParams& lighting) {
  Samples out = crop_region(in, tile);
  const size_t ch = in.channels;
  const raster::PixelFormat format{ctx.mode, raster::SampleType::F32, ctx.has_alpha};
  // The conversions below need a full pixel of the mode's format; with fewer channels the crop is
  // returned unlit.
  if (out.empty() || ch < raster::samples_per_pixel(format)) return out;
  const geom::Rect& b = ctx.bounds;
  const double w = static_cast<double>(std::max<int64_t>(b.width(), 0));
  const double h = static_cast<double>(std::max<int64_t>(b.height(), 0));
  // The shorter side of the bounds, at least 1, is the unit for light height, point radius and
  // bump strength, so these scale with the picture.
  const double L = std::max(std::min(w, h), 1.0);
  const double gl = (std::clamp(lighting.gloss, -100.0f, 100.0f) + 100.0) / 200.0;
  const double mt = (std::clamp(lighting.metallic, -100.0f, 100.0f) + 100.0) / 200.0;
  // Exposure 50 doubles the result, 100 quadruples it and -50 halves it.
  const double E = std::exp2(std::clamp(lighting.exposure, -100.0f, 100.0f) / 50.0);
  // The light present without lamps, from -0.5 to 0.5. A negative value works against the lamps.
  const double amb = std::clamp(lighting.ambience, -100.0f, 100.0f) / 100.0 * 0.5;
  const double hh = std::clamp(lighting.height, 0.0f, 100.0f) / 100.0;
  // Gloss sharpens and strengthens the highlight together: the exponent runs from 2 to 256 and the
  // strength from 0 to 0.7.
  const double shininess = std::exp2(7.0 * gl + 1.0), ks = 0.7 * gl, kb = 0.06 * hh * L;
  // Without relief the normal stays (0, 0, 1), which saves four texture reads per pixel.
  const bool bump = lighting.texture != TextureChannel::None && kb != 0.0;
  constexpr double kDeg = 0.017453292519943295;
  const auto height = [&](int32_t x, int32_t y) {
    return static_cast<double>(texture_height(x, y, in, ctx, lighting.texture, lighting.white_is_high));
  };
  float* o = out.data();
  for (int32_t y = tile.y0; y < tile.y1; ++y) {
    for (int32_t x = tile.x0; x < tile.x1; ++x, o += ch) {
      const double px = x + 0.5, py = y + 0.5;
      std::array<double, 3> n{0, 0, 1};
      if (bump) {
        // Central difference over two pixels, hence the halving. The checks against the integer
        // limits avoid signed overflow in x + 1 and x - 1.
        const double gx = (height(x == INT32_MAX ? x : x + 1, y) - height(x == INT32_MIN ? x : x - 1, y)) / 2;
        const double gy = (height(x, y == INT32_MAX ? y : y + 1) - height(x, y == INT32_MIN ? y : y - 1)) / 2;
        // The normal leans away from rising ground: a height growing to the right tilts it to the
        // left.
        n = normalised(-kb * gx, -kb * gy, 1.0);
      }
      // `out` began as the crop, so o still holds the source pixel until the last line of this
      // iteration writes it.
      const color::Rgba src = color::pixel_to_rgba(format, {o, ch});
      std::array<double, 3> diffuse{amb, amb, amb}, spec{0, 0, 0};
      for (const Light& light : lighting.lights) {
        const double lx = b.x0 + light.x * w, ly = b.y0 + light.y * h, lz = light.z * L;
        double a = 1.0;
        std::array<double, 3> dir{};
        if (light.kind == LightKind::Infinite) {
          const double az = light.angle * kDeg, el = std::clamp(light.elevation, 0.0f, 90.0f) * kDeg;
          // Image y grows downward, so the sine is negated to make angles run counterclockwise: 90
          // degrees at elevation 0 gives (0, -1, 0), towards the top.
          dir = normalised(std::cos(az) * std::cos(el), -std::sin(az) * std::cos(el), std::sin(el));
        } else {
          const double vx = lx - px, vy = ly - py;
          dir = normalised(vx, vy, lz);
          if (light.kind == LightKind::Point) {
            // The falloff uses the distance within the picture plane and ignores the light's
            // height. It reaches 0 at the radius, and half way out k = 0.5 gives a = 0.25.
            const double r = std::max(light.radius * L, 1.0);
            const double k = std::clamp(1.0 - std::hypot(vx, vy) / r, 0.0, 1.0);
            a = k * k;
          } else {
            // Points from the lamp to its target on the picture plane. `dir` runs from the pixel
            // to the lamp, which is why the cosine below is negated.
            const std::array<double, 3> axis =
                normalised(light.target_x * w + b.x0 - lx, light.target_y * h + b.y0 - ly, -lz);
            const double c = -dot3(axis, dir);
            const double cone = std::clamp(light.cone, 1.0f, 89.0f);
            const double cos_cone = std::cos(cone * kDeg);
            // Cosine of the fully lit inner cone. The small addition keeps it above cos_cone even
            // at hotspot 100, so the division below has a nonzero divisor.
            const double inner = std::max(std::cos(std::clamp(light.hotspot, 0.0f, 100.0f) / 100.0 * cone * kDeg),
                                          cos_cone + 0.0001);
            if (inner > cos_cone) {
              // Smooth ramp from the cone's edge to the hotspot. With cone 40 and hotspot 50, a
              // pixel 30 degrees off the axis gets s = (0.866 - 0.766) / (0.940 - 0.766) = 0.576
              // and a = 0.61.
              const double s = std::clamp((c - cos_cone) / (inner - cos_cone), 0.0, 1.0);
              a = (3.0 - 2.0 * s) * s * s;
            } else {
              a = c >= inner ? 1.0 : 0.0;
            }
          }
        }
        // Written as a negation so that a NaN falloff is skipped along with unlit pixels.
        if (!(a > 0.0)) continue;
        // Intensity 50 is full strength 1. A negative one takes diffuse light away but adds no
        // highlight, because the highlight uses max(I, 0).
        const double I = std::clamp(light.intensity, -100.0f, 100.0f) / 50.0 * a;
        const double d = std::max(dot3(n, dir), 0.0) * I;
        // Halfway between the direction to the light and a viewer straight above, (0, 0, 1).
        const std::array<double, 3> half = normalised(dir[0], dir[1], dir[2] + 1.0);
        const double s = std::max(I, 0.0) * ks * std::pow(std::max(dot3(n, half), 0.0), shininess);
        for (size_t c = 0; c < 3; ++c) {
          diffuse[c] += d * light.color[c];
          // At metallic -100 the highlight has the light's colour, at 100 the pixel's own, and
          // values between are a blend.
          spec[c] += s * (light.color[c] * (1.0 - mt) + src[c] * mt);
        }
      }
      color::Rgba res = src;
      // Negative light can push the sum below zero, so it stops at 0; no upper limit is applied at
      // this point. Alpha travels through unchanged in the copy of src.
      for (size_t c = 0; c < 3; ++c) res[c] = static_cast<float>(std::max((src[c] * diffuse[c] + spec[c]) * E, 0.0));
      const color::PixelSamples back = color::rgba_to_pixel(format, res);
      for (size_t c = 0; c < ch && c < back.count; ++c) o[c] = back.values[c];
    }
  }
  return out;
}

namespace {

// Noise from 0 up to but not including 1 for a plane position. Keeping the top 24 bits makes the
// conversion to float exact, so the result cannot round up to 1.
float oil_hash(int64_t x, int64_t y) {
  const uint32_t v = static_cast<uint32_t>(y) * 0xD8163841u ^ static_cast<uint32_t>(x) * 0x8DA6B343u ^ 0x5467AD99u;
  return static_cast<float>(hash_noise_u32(v) >> 8) * (1.0f / 16777216.0f);
}

// A stroke offset as the walk uses it: NaN counts as no offset, and far values stop at 1e9 so that
// every offset converts to 64 bits exactly.
float bounded_offset(float v) {
  return v == v ? std::clamp(v, -1e9f, 1e9f) : 0.0f;
}

// std::round and std::floor of a bounded offset, as integers: truncation and one correction give the
// library's results without its call (a float's distance from its truncation is exact).
int64_t round_offset(float v) {
  // For example 2.5 truncates to 2 with a remainder of 0.5 and becomes 3, and -2.5 becomes -3:
  // halves go away from zero. The argument must already be bounded, or the conversion could
  // overflow.
  int64_t t = static_cast<int64_t>(v);
  const float d = v - static_cast<float>(t);
  if (d >= 0.5f)
    ++t;
  else if (d <= -0.5f)
    --t;
  return t;
}
int64_t floor_offset(float v) {
  // Truncation goes towards zero, so negative fractions need one step down: -0.3 truncates to 0
  // and becomes -1.
  const int64_t t = static_cast<int64_t>(v);
  return static_cast<float>(t) > v ? t - 1 : t;
}

// Planes of one oil paint tile, kept per worker: a tile's smoothing, tensor and flow planes come to a
// few megabytes, and fresh ones for every tile fault in their pages on all workers at once. A worker
// waiting inside a tile's blur on the pool may be handed another tile, which then takes planes of its
// own while the kept ones are busy.
struct OilScratch {
  // The vectors keep their size and contents between tiles, so a user must write each element
  // before reading it.
  std::vector<float> smooth, lum, tensor, flow, stroke, bristle, relief;
  bool busy = false;
};

// Lends out the thread's kept planes, or a private set when a tile further up the same call stack
// holds them. Keep it as a local variable for as long as the planes are in use: the destructor
// marks them free, and a later tile may then overwrite them.
class OilScratchLease {
 public:
  OilScratchLease() {
    // One instance per thread, so the busy flag needs no lock.
    thread_local OilScratch kept;
    if (kept.busy) {
      planes_ = &own_.emplace();
    } else {
      planes_ = &kept;
      kept.busy = true;
    }
  }
  ~OilScratchLease() { planes_->busy = false; }
  OilScratchLease(const OilScratchLease&) = delete;
  OilScratchLease& operator=(const OilScratchLease&) = delete;
  OilScratch& planes() { return *planes_; }

 private:
  std::optional<OilScratch> own_;
  OilScratch* planes_ = nullptr;
};

// The smoothed plane and flow field a tile's strokes walk over, in region coordinates.
struct OilField {
  const float* smooth = nullptr;
  const float* flow = nullptr;
  int64_t width = 0, height = 0;
  int64_t x0 = 0, y0 = 0;  // the region's plane position, which keys the bristle noise
  int steps = 0;
  float step = 0;
  const float* weights = nullptr;  // [k] for k = 1 .. steps
  float weight_sum = 0;
};

// Strokes through P neighbouring pixels of a row (region coordinates), written to stroke and bristle
// at index gi: the smoothed colour averaged along the flow both ways, each step a bilinear tap of weight
// 1 - k / (steps + 1), and the bristle noise at the rounded positions. A step of one stroke waits on the
// one before (its flow read, its sums), so P strokes advance side by side to keep the core busy; each
// pixel's arithmetic is the same in any lane. C is the channel count, so the sums stay in registers.
template <size_t C, size_t P>
void oil_stroke_lanes(const OilField& f, int64_t x, int64_t y, size_t gi, float* stroke, float* bristle) {
  const int64_t W = f.width, H = f.height;
  const float* smooth = f.smooth;
  // Offsets are split into a whole step and a fraction; positions past the region repeat its edge.
  const auto split = [](int64_t base, float offset, int64_t hi, float& frac) {
    const int64_t whole = floor_offset(offset);
    const int64_t p = base + whole;
    if (p >= 0 && p < hi) {
      frac = offset - static_cast<float>(whole);
      return p;
    }
    frac = 0.0f;
    return p < 0 ? int64_t{0} : hi;
  };
  std::array<std::array<float, C>, P> sum;
  std::array<float, P> nsum;
  // The start pixel enters once with weight 1, ahead of both directions.
  for (size_t l = 0; l < P; ++l) {
    const float* centre = smooth + static_cast<size_t>(y * W + x + static_cast<int64_t>(l)) * C;
    for (size_t c = 0; c < C; ++c) sum[l][c] = centre[c];
    nsum[l] = oil_hash(x + static_cast<int64_t>(l) + f.x0, y + f.y0);
  }
  for (const float sense : {1.0f, -1.0f}) {
    std::array<float, P> ox{}, oy{}, prevx{}, prevy{};
    // round(offset) after the last step: where the next step reads the flow and the noise is taken.
    std::array<int64_t, P> rx{}, ry{};
    for (int k = 1; k <= f.steps; ++k) {
      const float w = f.weights[k];
      // Unrolled, so each lane's sums live in registers rather than in a stack array.
#pragma GCC unroll 4
      for (size_t l = 0; l < P; ++l) {
        const int64_t px = x + static_cast<int64_t>(l);
        // The flow is read at the nearest pixel to the stroke's current position, held inside the
        // region. On the first step the offset is 0, so this is the start pixel itself.
        const int64_t fx = std::clamp<int64_t>(px + rx[l], 0, W - 1),
                      fy = std::clamp<int64_t>(y + ry[l], 0, H - 1);
        const float* d = f.flow + static_cast<size_t>(fy * W + fx) * 2;
        float dx = d[0], dy = d[1];
        // A flow vector and its opposite describe the same stroke direction. The first step picks
        // one by `sense`; later steps flip the vector when it points against the previous one, so
        // the stroke does not turn back on itself.
        if (k == 1) {
          dx *= sense, dy *= sense;
        } else if (dx * prevx[l] + dy * prevy[l] < 0) {
          dx = -dx, dy = -dy;
        }
        prevx[l] = dx, prevy[l] = dy;
        ox[l] += f.step * dx, oy[l] += f.step * dy;
        const float bx = bounded_offset(ox[l]), by = bounded_offset(oy[l]);
        float ax = 0, ay = 0;
        const int64_t x0 = split(px, bx, W - 1, ax), y0 = split(y, by, H - 1, ay);
        const int64_t x1 = std::min(x0 + 1, W - 1), y1 = std::min(y0 + 1, H - 1);
        // Bilinear weights summing to 1, in the order of the taps: upper left, upper right, lower
        // left, lower right.
        const float wt[4] = {(1 - ax) * (1 - ay), ax * (1 - ay), (1 - ax) * ay, ax * ay};
        const float* taps[4] = {
            smooth + static_cast<size_t>(y0 * W + x0) * C, smooth + static_cast<size_t>(y0 * W + x1) * C,
            smooth + static_cast<size_t>(y1 * W + x0) * C, smooth + static_cast<size_t>(y1 * W + x1) * C};
#pragma GCC unroll 4
        for (int t = 0; t < 4; ++t) {
          const float wk = w * wt[t];
          for (size_t c = 0; c < C; ++c) sum[l][c] += wk * taps[t][c];
        }
        // Kept for the next step's flow lookup as well. The noise below uses this position
        // unclamped, in plane coordinates, so it does not depend on where the region begins.
        rx[l] = round_offset(bx), ry[l] = round_offset(by);
        nsum[l] += w * oil_hash(px + rx[l] + f.x0, y + ry[l] + f.y0);
      }
    }
  }
  for (size_t l = 0; l < P; ++l) {
    for (size_t c = 0; c < C; ++c) stroke[(gi + l) * C + c] = sum[l][c] / f.weight_sum;
    // Subtracting 0.5 centres the averaged noise on zero, so bristles both raise and lower the
    // relief.
    bristle[gi + l] = nsum[l] / f.weight_sum - 0.5f;
  }
}

// The strokes of every pixel of `grown` (gw x gh from region position gx0, gy0), four at a time along
// each row.
template <size_t C>
void oil_strokes(const OilField& f, int64_t gx0, int64_t gy0, int64_t gw, int64_t gh, float* stroke,
                 float* bristle) {
  constexpr int64_t kLanes = 4;
  for (int64_t gy = 0; gy < gh; ++gy) {
    int64_t gx = 0;
    const size_t row = static_cast<size_t>(gy * gw);
    for (; gx + kLanes <= gw; gx += kLanes)
      oil_stroke_lanes<C, kLanes>(f, gx0 + gx, gy0 + gy, row + static_cast<size_t>(gx), stroke, bristle);
    // The pixels left over at the row's end go singly: a width of 10 takes two groups of four and
    // then two single strokes.
    for (; gx < gw; ++gx)
      oil_stroke_lanes<C, 1>(f, gx0 + gx, gy0 + gy, row + static_cast<size_t>(gx), stroke, bristle);
  }
}

// Turns the runtime channel count into a template argument. The fold tries 1, 2, 3 and so on, and
// `||` stops it after the match. A count outside the sequence would write nothing, so the caller
// checks it first.
template <size_t... Cs>
void oil_strokes_of(size_t channels, const OilField& f, int64_t gx0, int64_t gy0, int64_t gw, int64_t gh,
                    float* stroke, float* bristle, std::index_sequence<Cs...>) {
  (void)((channels == Cs + 1 ? (oil_strokes<Cs + 1>(f, gx0, gy0, gw, gh, stroke, bristle), true) : false) ||
         ...);
}

}  // namespace

// Smooths the premultiplied region, derives a flow field along its edges, averages colour along
// that flow into strokes and, if asked, lights the strokes as a relief. Each stage reads planes
// the previous one has completed, so their order is fixed.
Samples apply_oil_paint(const SourceRegion& in, const geom::Rect& tile, raster::ColorMode mode, bool has_alpha,
                        const OilPaintParams& oil) {
  const size_t C = in.channels;
  Samples out = crop_region(in, tile);
  if (out.empty() || C == 0 || C > kMaxChannels || !detail::readable(in) || in.rect.empty()) return out;
  const bool alpha = has_alpha && C > 1;
  // Number of colour channels, excluding alpha.
  const size_t K = alpha ? C - 1 : C;
  // NaN falls back to the lower limit, since std::clamp would pass it through.
  const auto clamp_or = [](float v, float lo, float hi) { return v == v ? std::clamp(v, lo, hi) : lo; };
  const int64_t W = in.rect.width(), H = in.rect.height();
  const uint32_t uw = static_cast<uint32_t>(W), uh = static_cast<uint32_t>(H);
  const size_t N = static_cast<size_t>(W * H);
  OilScratchLease lease;
  OilScratch& scratch = lease.planes();
  // The region premultiplied (a readable region covers its own rectangle sample for sample).
  std::vector<float>& smooth = scratch.smooth;
  smooth.assign(in.samples.begin(), in.samples.end());
  // Premultiplying keeps the colour of transparent pixels from bleeding into visible ones during
  // the blur and the strokes; it is undone when the pixel is written.
  if (alpha)
    for (size_t i = 0; i < smooth.size(); i += C) {
      const float a = smooth[i + C - 1];
      for (size_t c = 0; c + 1 < C; ++c) smooth[i + c] *= a;
    }
  gaussian_blur_anchored(smooth, uw, uh, static_cast<uint32_t>(C), clamp_or(oil.cleanliness, 0, 10) * 0.25f,
                         in.rect.x0, in.rect.y0);
  std::vector<float>& lum = scratch.lum;
  lum.resize(N);
  for (size_t i = 0; i < N; ++i) {
    float s = 0;
    for (size_t c = 0; c < K; ++c) s += smooth[i * C + c];
    lum[i] = s / static_cast<float>(K);
  }
  // The gradient leaves the region's outer ring at zero.
  std::vector<float>& tensor = scratch.tensor;
  tensor.assign(N * 3, 0.0f);
  const auto P = [&](int64_t x, int64_t y) { return lum[static_cast<size_t>(y * W + x)]; };
  if (W >= 3 && H >= 3)
    for (int64_t y = 1; y <= H - 2; ++y)
      for (int64_t x = 1; x <= W - 2; ++x) {
        // Sobel differences: the column to the right minus the one to the left, with the middle
        // row counted twice.
        const float gx = (P(x + 1, y - 1) + 2 * P(x + 1, y) + P(x + 1, y + 1)) - (P(x - 1, y - 1) + 2 * P(x - 1, y) + P(x - 1, y + 1));
        const float gy = (P(x - 1, y + 1) + 2 * P(x, y + 1) + P(x + 1, y + 1)) - (P(x - 1, y - 1) + 2 * P(x, y - 1) + P(x + 1, y - 1));
        float* t = tensor.data() + static_cast<size_t>(y * W + x) * 3;
        // Products of the gradient are smoothed instead of the gradient itself, because opposite
        // slopes on the two sides of a thin line would cancel out. Gradients (0, 1) and (0, -1)
        // both store (0, 0, 1).
        t[0] = gx * gx, t[1] = gx * gy, t[2] = gy * gy;
      }
  gaussian_blur_anchored(tensor, uw, uh, 3, clamp_or(oil.scale, 0.1f, 10) * 0.6f + 0.8f, in.rect.x0, in.rect.y0);
  std::vector<float>& flow = scratch.flow;
  flow.resize(N * 2);
  for (size_t i = 0; i < N; ++i) {
    const float E = tensor[i * 3], F = tensor[i * 3 + 1], G = tensor[i * 3 + 2];
    // l1 and l2 are the larger and smaller eigenvalues of the smoothed 2 x 2 tensor; their gap
    // tells how clearly one direction dominates.
    const float l1 = ((E + G) + std::sqrt((E - G) * (E - G) + 4 * F * F)) / 2;
    const float l2 = E + G - l1;
    const float U = std::sqrt(F * F + (l1 - E) * (l1 - E));
    // A fixed diagonal replaces directions too weak to normalise. The negated comparisons send NaN
    // here as well.
    if (!(U >= 1e-6f) || !(l1 - l2 >= 1e-6f)) {
      flow[i * 2] = 0.70710677f, flow[i * 2 + 1] = 0.70710677f;
    } else {
      // Unit vector across the dominant gradient, and so along the edge. For E = 0, F = 0, G = 1,
      // brightness changing vertically, l1 = 1 and U = 1 give (1, 0), a horizontal stroke.
      flow[i * 2] = (l1 - E) / U, flow[i * 2 + 1] = -F / U;
    }
  }
  // Stroke length to each side in pixels. Stylization 1 gives L = 3.5, a step of 1 and n = 4
  // steps, with weights 0.8, 0.6, 0.4 and 0.2. Long strokes take longer steps, not more of them.
  const float L = clamp_or(oil.stylization, 0.1f, 10) * 2 + 1.5f;
  const float h = std::max(L / 10, 1.0f);
  const int n = static_cast<int>(std::ceil(L / h));
  // Step weights and their total are the same for every pixel, summed in the walk's order.
  std::vector<float> weights(static_cast<size_t>(n) + 1, 0.0f);
  // The 1 stands for the start pixel. For n = 4 the total is 1 + 2 x 2 = 5.
  float wsum = 1.0f;
  for (int k = 1; k <= n; ++k)
    weights[static_cast<size_t>(k)] = 1.0f - static_cast<float>(k) / static_cast<float>(n + 1);
  for (int sense = 0; sense < 2; ++sense)
    for (int k = 1; k <= n; ++k) wsum += weights[static_cast<size_t>(k)];
  // One extra pixel around the tile gives the relief its neighbours at tile borders; it is clipped
  // where the region ends.
  geom::Rect grown = geom::rect_intersect(detail::grown(tile, 1, 1), in.rect);
  const int64_t gw = grown.width(), gh = grown.height();
  std::vector<float>& stroke = scratch.stroke;
  std::vector<float>& bristle = scratch.bristle;
  stroke.resize(static_cast<size_t>(gw * gh) * C);
  bristle.resize(static_cast<size_t>(gw * gh));
  // The stroke walks in offsets from its start pixel, so a step rounds the same wherever the region
  // starts.
  const OilField field{smooth.data(), flow.data(), W, H, in.rect.x0, in.rect.y0, n, h, weights.data(), wsum};
  oil_strokes_of(C, field, grown.x0 - in.rect.x0, grown.y0 - in.rect.y0, gw, gh, stroke.data(),
                 bristle.data(), std::make_index_sequence<kMaxChannels>{});
  const bool cmyk = mode == raster::ColorMode::Cmyk;
  const float d = clamp_or(oil.bristle_detail, 0, 10) / 10;
  const float theta = oil.angle * 0.017453292f;
  // Unit vector to the light at 45 degrees elevation, with y negated because rows run downward.
  const float lx = std::cos(theta) * 0.70710677f, ly = -std::sin(theta) * 0.70710677f, lz = 0.70710677f;
  // Length of the light vector plus the viewer (0, 0, 1); 2.9142137 is 1.7071068 squared.
  const float hn = std::sqrt(lx * lx + ly * ly + 2.9142137f);
  const float hx = lx / hn, hy = ly / hn, hz = 1.7071068f / hn;
  const float shine = clamp_or(oil.shine, 0, 10) / 10;
  // The relief height of every stroke pixel once, where the light reads four neighbours of each.
  std::vector<float>& relief = scratch.relief;
  if (oil.lighting) {
    relief.resize(static_cast<size_t>(gw * gh));
    for (size_t gi = 0; gi < relief.size(); ++gi) {
      float m = 0;
      for (size_t c = 0; c < K; ++c) m += stroke[gi * C + c];
      m /= static_cast<float>(K);
      // More ink means darker, so CMYK is inverted to let bright paint stand high as in the other
      // modes.
      if (cmyk) m = 1.0f - m;
      relief[gi] = 2 * m + 6 * d * bristle[gi];
    }
  }
  const auto height = [&](int64_t gx, int64_t gy) { return relief[static_cast<size_t>(gy * gw + gx)]; };
  // The highlight a level surface would show. Subtracting it below leaves flat paint without added
  // shine.
  const float flat_spec = std::pow(hz, 40.0f);
  const int64_t tw = tile.width();
  for (int32_t y = tile.y0; y < tile.y1; ++y)
    for (int32_t x = tile.x0; x < tile.x1; ++x) {
      float* o = out.data() + ((int64_t{y} - tile.y0) * tw + (int64_t{x} - tile.x0)) * C;
      // Pixels of the tile outside the region have no stroke and keep what the crop gave them.
      if (!grown.contains(x, y)) continue;
      const int64_t gx = int64_t{x} - grown.x0, gy = int64_t{y} - grown.y0;
      const size_t gi = static_cast<size_t>(gy * gw + gx);
      std::array<float, kMaxChannels> v{};
      for (size_t c = 0; c < C; ++c) v[c] = stroke[gi * C + c];
      if (alpha) {
        // The averaged alpha serves to undo the premultiplication. After that the source's own
        // alpha is put back, so painting does not change the layer's transparency.
        const float a = v[C - 1];
        for (size_t c = 0; c < K; ++c) v[c] = a > 1e-7f ? v[c] / a : 0.0f;
        const int64_t at = detail::region_index(in, x, y);
        v[C - 1] = at < 0 ? 0.0f : in.samples[static_cast<size_t>(at) + C - 1];
      }
      if (oil.lighting) {
        // At the border of the grown area the pixel's own height stands in for the missing
        // neighbour.
        const float hl = height(gx > 0 ? gx - 1 : gx, gy), hr = height(gx + 1 < gw ? gx + 1 : gx, gy);
        const float hu = height(gx, gy > 0 ? gy - 1 : gy), hd = height(gx, gy + 1 < gh ? gy + 1 : gy);
        const float nx = -0.5f * (hr - hl), ny = -0.5f * (hd - hu);
        const float nl = std::sqrt(nx * nx + ny * ny + 1);
        const float Nx = nx / nl, Ny = ny / nl, Nz = 1 / nl;
        const float spec =
            std::max(std::pow(std::max(Nx * hx + Ny * hy + Nz * hz, 0.0f), 40.0f) - flat_spec, 0.0f) * shine *
            0.8f;
        // Equals 1 on level ground, where the dot product is 0.7071, so only slopes brighten or
        // darken.
        const float diffuse = (Nx * lx + Ny * ly + Nz * lz - 0.70710677f) * 1.2f + 1;
        // In Lab only the first channel, lightness, is lit; scaling the other two would shift the
        // colour.
        const size_t lit = mode == raster::ColorMode::Lab ? std::min<size_t>(1, K) : K;
        for (size_t c = 0; c < lit; ++c)
          v[c] = cmyk ? 1.0f - ((1.0f - v[c]) * diffuse + spec) : v[c] * diffuse + spec;
      }
      std::copy_n(v.begin(), C, o);
    }
  return out;
}

}  // namespace qv::algo
