/*
 * Moves a rectangle of pixels through a projective matrix by inverse mapping. The entry point
 * inverts the matrix, sizes the destination from the mapped corners and cuts it into tile pieces,
 * which are then sampled in parallel. Each task reads its own window of the shared source and
 * fills its own result slot, so the tasks need no locks. The finished pieces are written into the
 * output afterwards, one after another, on the calling thread.
 */
#include "algo/warp_surface.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "base/numeric.hpp"
#include "color/display_convert.hpp"

namespace qv::algo {

// The comparison is case-sensitive, unlike the parsers in warp_options.cpp: "Bilinear" with a
// capital falls through to Bicubic.
ResampleMethod parse_resample_method(std::string_view name) {
  if (name == "nearest" || name == "nearestNeighbor") return ResampleMethod::Nearest;
  if (name == "bilinear") return ResampleMethod::Bilinear;
  return ResampleMethod::Bicubic;
}

std::vector<geom::Rect> tile_pieces(const geom::Rect& rect) {
  std::vector<geom::Rect> out;
  if (rect.empty()) return out;
  // The right and bottom edges are exclusive, so the last tile comes from x1 - 1: a rectangle
  // ending at 256 stays in tile 0. The shift rounds negative coordinates down, which puts x = -1
  // in tile -1. The 64-bit type keeps the tile ends computed below from overflowing near the int32
  // limits.
  const int64_t tx0 = rect.x0 >> raster::kTileShift, tx1 = (int64_t{rect.x1} - 1) >> raster::kTileShift;
  const int64_t ty0 = rect.y0 >> raster::kTileShift, ty1 = (int64_t{rect.y1} - 1) >> raster::kTileShift;
  for (int64_t ty = ty0; ty <= ty1; ++ty)
    for (int64_t tx = tx0; tx <= tx1; ++tx) {
      // Each tile is trimmed to the rectangle: x from 100 to 600 gives 100..256, 256..512 and
      // 512..600.
      const int64_t x0 = std::max<int64_t>(tx << raster::kTileShift, rect.x0);
      const int64_t x1 = std::min<int64_t>((tx + 1) << raster::kTileShift, rect.x1);
      const int64_t y0 = std::max<int64_t>(ty << raster::kTileShift, rect.y0);
      const int64_t y1 = std::min<int64_t>((ty + 1) << raster::kTileShift, rect.y1);
      if (x0 < x1 && y0 < y1)
        out.push_back({static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
                       static_cast<int32_t>(y1)});
    }
  return out;
}

namespace {

constexpr double kLimit = 1048576.0;

int32_t saturate(double v) {
  return base::saturate_cast<int32_t>(v);
}

// Catmull-Rom weights of the four taps around a fraction t.
inline void cubic_weights(double t, double w[4]) {
  // The four weights add up to 1. At t = 0 they are 0, 1, 0, 0, so a position on a sample returns
  // that sample; at t = 0.5 they are -0.0625, 0.5625, 0.5625, -0.0625. The negative outer weights
  // let a sum leave the range 0..1, hence the clamps in project_piece.
  const double t2 = t * t, t3 = t2 * t;
  w[0] = -t3 / 2 + t2 - t / 2;
  w[1] = 3 * t3 / 2 - 5 * t2 / 2 + 1;
  w[2] = -3 * t3 / 2 + 2 * t2 + t / 2;
  w[3] = t3 / 2 - t2 / 2;
}

// One sampled piece: its place in the destination and its straight samples, row by row with alpha
// last.
struct PieceOutput {
  geom::Rect rect;
  std::vector<float> values;
};

// The source window a piece reads: premultiplied samples, C per pixel.
struct Window {
  geom::Rect rect;
  std::vector<float> values;
  size_t channels = 0;

  // A null result means the position lies outside the window; the caller then adds nothing, which
  // equals a transparent pixel.
  const float* at(int64_t x, int64_t y) const {
    if (x < rect.x0 || y < rect.y0 || x >= rect.x1 || y >= rect.y1) return nullptr;
    return values.data() + ((y - rect.y0) * rect.width() + (x - rect.x0)) * channels;
  }
};

// The taps of an n x n block that lies wholly inside the window, in the same order and with the same
// products as the tap-by-tap path, without its bounds tests.
template <size_t C>
void add_block(const float* base, size_t stride, const double* wx, const double* wy, int n, double* acc) {
  for (int b = 0; b < n; ++b) {
    // The stride counts floats per window row, not bytes or pixels.
    const float* p = base + static_cast<size_t>(b) * stride;
    for (int a = 0; a < n; ++a, p += C) {
      const double w = wx[a] * wy[b];
      // A zero weight is skipped rather than multiplied, because zero times an infinite or NaN
      // sample would turn the whole sum into NaN.
      if (w == 0) continue;
      for (size_t k = 0; k < C; ++k) acc[k] += w * p[k];
    }
  }
}

// Picks a version with the channel count (alpha included) fixed at compile time for 2, 4 and 5;
// other counts take the general loop, which adds the same products in the same order.
void add_block_any(size_t c, const float* base, size_t stride, const double* wx, const double* wy, int n, double* acc) {
  switch (c) {
    case 2:
      return add_block<2>(base, stride, wx, wy, n, acc);
    case 4:
      return add_block<4>(base, stride, wx, wy, n, acc);
    case 5:
      return add_block<5>(base, stride, wx, wy, n, acc);
    default:
      for (int b = 0; b < n; ++b)
        for (int a = 0; a < n; ++a) {
          const double w = wx[a] * wy[b];
          if (w == 0) continue;
          const float* p = base + static_cast<size_t>(b) * stride + static_cast<size_t>(a) * c;
          for (size_t k = 0; k < c; ++k) acc[k] += w * p[k];
        }
  }
}

// Samples one destination piece, or gives nullopt when no pixel of it receives alpha. The source
// must have alpha as its last channel, since the premultiplying and the final division both read
// it there.
std::optional<PieceOutput> project_piece(const raster::Surface& source, const geom::Rect& source_rect,
                                         const geom::Matrix3& inverse, ResampleMethod method,
                                         const geom::Rect& piece) {
  const size_t c = raster::samples_per_pixel(source.format);
  double bx0 = INFINITY, by0 = INFINITY, bx1 = -INFINITY, by1 = -INFINITY;
  for (const geom::Point corner : {geom::Point{double(piece.x0), double(piece.y0)}, geom::Point{double(piece.x1), double(piece.y0)},
                                   geom::Point{double(piece.x0), double(piece.y1)}, geom::Point{double(piece.x1), double(piece.y1)}}) {
    const geom::Point s = geom::apply_matrix3(inverse, corner);
    if (!std::isnan(s.x)) bx0 = std::min(bx0, s.x), bx1 = std::max(bx1, s.x);
    if (!std::isnan(s.y)) by0 = std::min(by0, s.y), by1 = std::max(by1, s.y);
  }
  // The bounds start inverted, so if no corner gave a number for one axis they are still inverted
  // here and the piece is dropped.
  if (!(bx0 <= bx1) || !(by0 <= by1)) return std::nullopt;
  Window win;
  win.channels = c;
  // The margin covers the widest filter. With bx0 = 10.2 the lowest u is 9.7, whose first bicubic
  // tap is column 8, and the window starts at 7. The intersection keeps pixels outside source_rect
  // from being read at all.
  win.rect = geom::rect_intersect({saturate(std::floor(bx0) - 3), saturate(std::floor(by0) - 3),
                                   saturate(std::ceil(bx1) + 3), saturate(std::ceil(by1) + 3)},
                                  source_rect);
  if (win.rect.empty() || !raster::has_tiles_in_rect(source, win.rect)) return std::nullopt;
  auto read = raster::read_region(source, win.rect);
  if (!read) return std::nullopt;
  win.values = std::move(*read);
  // Colours are multiplied by alpha before filtering, so the hidden colour of a transparent pixel
  // cannot bleed into its neighbours as a fringe.
  for (size_t i = 0; i < win.values.size(); i += c)
    for (size_t k = 0; k + 1 < c; ++k) win.values[i + k] *= win.values[i + c - 1];

  PieceOutput out{piece, std::vector<float>(static_cast<size_t>(piece.area()) * c, 0.0f)};
  bool written = false;
  // The accumulator has room for eight channels, alpha included; a format with more would overrun
  // it.
  double acc[8];
  const double rx0 = source_rect.x0, ry0 = source_rect.y0, rx1 = source_rect.x1, ry1 = source_rect.y1;
  const auto add = [&](int64_t x, int64_t y, double w) {
    if (w == 0) return;
    if (const float* p = win.at(x, y))
      for (size_t k = 0; k < c; ++k) acc[k] += w * p[k];
  };
  // The output offset advances in the loop header, so the continue statements below still move on
  // to the next pixel's slot.
  size_t o = 0;
  for (int32_t y = piece.y0; y < piece.y1; ++y)
    for (int32_t x = piece.x0; x < piece.x1; ++x, o += c) {
      // Pixel centres lie at half coordinates, while u and v count from sample centres. Under the
      // identity, x = 3 maps to 3.5 and u is 3.0, which hits sample 3 with fraction 0.
      const geom::Point s = geom::apply_matrix3(inverse, {x + 0.5, y + 0.5});
      const double u = s.x - 0.5, v = s.y - 0.5;
      // The tests are negated so that a NaN position is skipped too; they also bound u and v
      // before the casts to integers below.
      if (!(u >= rx0 - 1) || !(v >= ry0 - 1) || !(u <= rx1) || !(v <= ry1)) continue;
      std::fill(acc, acc + c, 0.0);
      if (method == ResampleMethod::Nearest) {
        add(static_cast<int64_t>(std::floor(u + 0.5)), static_cast<int64_t>(std::floor(v + 0.5)), 1.0);
      } else {
        // Bilinear: two taps a side from column i, row j; bicubic: four from i - 1, j - 1.
        const bool cubic = method == ResampleMethod::Bicubic;
        const int n = cubic ? 4 : 2;
        const double fi = std::floor(u), fj = std::floor(v);
        const auto i = static_cast<int64_t>(fi) - (cubic ? 1 : 0), j = static_cast<int64_t>(fj) - (cubic ? 1 : 0);
        double wx[4], wy[4];
        if (cubic) {
          cubic_weights(u - fi, wx);
          cubic_weights(v - fj, wy);
        } else {
          wx[0] = 1 - (u - fi), wx[1] = u - fi, wy[0] = 1 - (v - fj), wy[1] = v - fj;
        }
        // i + n is the exclusive end of the taps. Passing this test also guarantees that win.at(i,
        // j) is not null.
        if (i >= win.rect.x0 && j >= win.rect.y0 && i + n <= win.rect.x1 && j + n <= win.rect.y1) {
          add_block_any(c, win.at(i, j), static_cast<size_t>(win.rect.width()) * c, wx, wy, n, acc);
        } else {
          // Taps outside the window are dropped without rescaling the remaining weights, so alpha
          // fades at the border: a bilinear position half a pixel outside the left edge of an
          // opaque source gets alpha 0.5.
          for (int b = 0; b < n; ++b)
            for (int a = 0; a < n; ++a) add(i + a, j + b, wx[a] * wy[b]);
        }
      }
      const double alpha = std::clamp(acc[c - 1], 0.0, 1.0);
      // The negated test also skips a NaN alpha. Skipped pixels keep the zeros the piece was
      // filled with.
      if (!(alpha > 0)) continue;
      // Dividing undoes the premultiplication: a half-covered pixel of colour 0.8 accumulates 0.4
      // with alpha 0.5 and comes back as 0.8.
      for (size_t k = 0; k + 1 < c; ++k) out.values[o + k] = static_cast<float>(std::clamp(acc[k] / alpha, 0.0, 1.0));
      out.values[o + c - 1] = static_cast<float>(alpha);
      written = true;
    }
  if (!written) return std::nullopt;
  return out;
}

}  // namespace

raster::Surface warp_surface_projective(const raster::Surface& source, const geom::Rect& source_rect,
                                        const geom::Matrix3& forward, ResampleMethod method) {
  const raster::PixelFormat with_alpha{source.format.mode, source.format.sample, true};
  raster::Surface out = raster::new_surface(with_alpha);
  if (source_rect.empty()) return out;
  const std::optional<geom::Matrix3> inverse = geom::invert_matrix3(forward);
  if (!inverse) return out;
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const geom::Point corner :
       {geom::Point{double(source_rect.x0), double(source_rect.y0)}, geom::Point{double(source_rect.x1), double(source_rect.y0)},
        geom::Point{double(source_rect.x1), double(source_rect.y1)}, geom::Point{double(source_rect.x0), double(source_rect.y1)}}) {
    const geom::Point d = geom::apply_matrix3(forward, corner);
    if (!std::isfinite(d.x) || !std::isfinite(d.y)) return out;
    x0 = std::min(x0, d.x), x1 = std::max(x1, d.x), y0 = std::min(y0, d.y), y1 = std::max(y1, d.y);
  }
  // Both ends are confined to +-2^20, so a rectangle thrown beyond that on one side comes out empty.
  const auto confine = [](double v) { return static_cast<int32_t>(std::clamp(v, -kLimit, kLimit)); };
  // The extra pixel on each side leaves room for the faded border, which reaches past the mapped
  // edge.
  const geom::Rect dest{confine(std::floor(x0)) - 1, confine(std::floor(y0)) - 1, confine(std::ceil(x1)) + 1,
                        confine(std::ceil(y1)) + 1};
  // Sampling works on straight samples with alpha; a source without alpha gains an opaque one.
  const raster::Surface prepared =
      source.format.alpha ? source : color::convert_surface_format(source, with_alpha);
  const std::vector<geom::Rect> pieces = tile_pieces(dest);
  std::vector<std::optional<PieceOutput>> results(pieces.size());
  tbb::parallel_for(size_t{0}, pieces.size(), [&](size_t i) {
    results[i] = project_piece(prepared, source_rect, *inverse, method, pieces[i]);
  });
  // The pieces do not overlap and each lies within one tile, so the order of the writes does not
  // affect the pixels.
  for (const auto& r : results)
    if (r) (void)raster::write_region(out, r->rect, r->values);
  raster::drop_default_tiles(out);
  return out;
}

}  // namespace qv::algo
