// Pixelate kernels beyond Mosaic: cells of a jittered grid (Crystallize, Pointillize), screened ink
// dots (Color Halftone), and the small fixed neighbourhoods of Facet, Fragment and Mezzotint. Every
// pattern is keyed on absolute pixel or cell coordinates, so results do not depend on the tiling.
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
constexpr uint32_t kSeedSpread = detail::kSpreadSeed;
constexpr size_t kMaxChannels = detail::kMaxPixelChannels;

uint32_t cell_key(int64_t i, int64_t j, uint32_t seed) {
  return static_cast<uint32_t>(i) * kK1 ^ static_cast<uint32_t>(j) * kK2 ^ seed * kSeedSpread;
}

// floor(v) as a cell index; NaN and far values saturate instead of overflowing.
int64_t floor_index(double v) {
  if (!(v == v)) return 0;
  return static_cast<int64_t>(std::clamp(std::floor(v), -4e18, 4e18));
}

const float* pixel_at(const SourceRegion& in, int64_t x, int64_t y) {
  const int64_t at = region_index(in, x, y);
  return at < 0 ? nullptr : in.samples.data() + at;
}

raster::PixelFormat float_format(raster::ColorMode mode, bool has_alpha) {
  return {mode, raster::SampleType::F32, has_alpha};
}

// A colour given as RGBA in the channel values of the mode, alpha appended when the surface has one.
std::array<float, kMaxChannels> mode_color(const color::Rgba& rgba, raster::ColorMode mode, bool has_alpha) {
  const color::PixelSamples s = color::rgba_to_pixel(float_format(mode, has_alpha), rgba);
  std::array<float, kMaxChannels> out{};
  for (size_t c = 0; c < s.count && c < kMaxChannels; ++c) out[c] = s.values[c];
  return out;
}

// Sums of a cell: colour weighted by alpha when the surface has one, alpha summed plainly.
struct CellSum {
  std::array<double, kMaxChannels> sum{};
  uint64_t count = 0;

  void add(const float* s, size_t ch, bool alpha) {
    const double a = alpha ? s[ch - 1] : 1.0;
    for (size_t c = 0; c < ch; ++c) sum[c] += (alpha && c + 1 < ch) ? s[c] * a : s[c];
    ++count;
  }
  void mean_into(float* px, size_t ch, bool alpha) const {
    const double n = static_cast<double>(count);
    const double a = alpha ? sum[ch - 1] / n : 1.0;
    for (size_t c = 0; c < ch; ++c) {
      const double v = sum[c] / n;
      if (alpha && c + 1 < ch)
        px[c] = a > 1e-7 ? static_cast<float>(v / a) : 0.0f;
      else
        px[c] = static_cast<float>(v);
    }
  }
};

// The cell whose feature point is nearest (px, py) among the nine around cell (ci, cj), rows then
// columns, the first of equals winning; point(i, j) gives a cell's feature point.
template <class Point>
CellIndex nearest_of_nine(float px, float py, int64_t ci, int64_t cj, const Point& point) {
  CellIndex best{ci, cj};
  float best_d = INFINITY;
  for (int64_t j = cj - 1; j <= cj + 1; ++j) {
    for (int64_t i = ci - 1; i <= ci + 1; ++i) {
      const std::array<float, 2> q = point(i, j);
      const float dx = px - q[0], dy = py - q[1];
      const float d = dx * dx + dy * dy;
      if (d < best_d) {
        best_d = d;
        best = {i, j};
      }
    }
  }
  return best;
}

}  // namespace

std::array<float, 2> jittered_feature_point(const CellIndex& cell, float b, uint32_t seed, int32_t x0,
                                            int32_t y0) {
  const uint32_t key = cell_key(cell.i, cell.j, seed);
  return {static_cast<float>(x0) + b * (static_cast<float>(cell.i) + 0.1f + 0.8f * hash01(key ^ 0xba25b255u)),
          static_cast<float>(y0) + b * (static_cast<float>(cell.j) + 0.1f + 0.8f * hash01(key ^ 0x85406574u))};
}

CellIndex nearest_jittered_cell(int32_t x, int32_t y, float b, uint32_t seed, int32_t x0, int32_t y0) {
  const float px = static_cast<float>(x) + 0.5f;
  const float py = static_cast<float>(y) + 0.5f;
  const int64_t ci = floor_index((static_cast<double>(px) - x0) / b);
  const int64_t cj = floor_index((static_cast<double>(py) - y0) / b);
  return nearest_of_nine(px, py, ci, cj, [&](int64_t i, int64_t j) {
    return jittered_feature_point({i, j}, b, seed, x0, y0);
  });
}

namespace {

// The feature points of a block of cells made once, and nearest_jittered_cell's search over them: the
// same candidates in the same order with the same arithmetic, so the same cell for every pixel. Pixels
// whose candidates fall outside the block take the search itself.
class JitteredCells {
 public:
  JitteredCells(int64_t i0, int64_t i1, int64_t j0, int64_t j1, float b, uint32_t seed, int32_t x0,
                int32_t y0)
      : i0_(i0), i1_(i1), j0_(j0), j1_(j1), cols_(i1 - i0 + 1), b_(b), seed_(seed), x0_(x0), y0_(y0) {
    points_.resize(static_cast<size_t>(cols_ * (j1 - j0 + 1)));
    for (int64_t j = j0; j <= j1; ++j)
      for (int64_t i = i0; i <= i1; ++i)
        points_[index(i, j)] = jittered_feature_point({i, j}, b, seed, x0, y0);
  }

  // The cell row or column of a pixel's centre before the search looks at its neighbours.
  int64_t column_of(int32_t x) const {
    return floor_index((static_cast<double>(static_cast<float>(x) + 0.5f) - x0_) / b_);
  }
  int64_t row_of(int32_t y) const {
    return floor_index((static_cast<double>(static_cast<float>(y) + 0.5f) - y0_) / b_);
  }

  // The nearest cell of pixel (x, y), whose centre lies in cell (ci, cj).
  CellIndex nearest(int32_t x, int32_t y, int64_t ci, int64_t cj) const {
    if (ci - 1 < i0_ || ci + 1 > i1_ || cj - 1 < j0_ || cj + 1 > j1_)
      return nearest_jittered_cell(x, y, b_, seed_, x0_, y0_);
    return nearest_of_nine(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, ci, cj,
                           [&](int64_t i, int64_t j) { return points_[index(i, j)]; });
  }

 private:
  size_t index(int64_t i, int64_t j) const { return static_cast<size_t>((j - j0_) * cols_ + (i - i0_)); }

  int64_t i0_, i1_, j0_, j1_, cols_;
  float b_;
  uint32_t seed_;
  int32_t x0_, y0_;
  std::vector<std::array<float, 2>> points_;
};

}  // namespace

Samples apply_crystallize(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx,
                          float cell_size, uint32_t seed) {
  Samples out = crop_region(in, tile);
  const size_t ch = in.channels;
  const geom::Rect& bounds = ctx.bounds;
  if (out.empty() || ch == 0 || ch > kMaxChannels || !detail::readable(in) || bounds.empty()) return out;
  const bool alpha = ctx.has_alpha && ch > 1;
  const float b = std::max(cell_size, 2.0f);
  const int64_t cx0 = floor_index((static_cast<double>(tile.x0) - bounds.x0) / b) - 2;
  const int64_t cx1 = floor_index((static_cast<double>(tile.x1) - bounds.x0) / b) + 2;
  const int64_t cy0 = floor_index((static_cast<double>(tile.y0) - bounds.y0) / b) - 2;
  const int64_t cy1 = floor_index((static_cast<double>(tile.y1) - bounds.y0) / b) + 2;
  const int64_t cols = cx1 - cx0 + 1, rows = cy1 - cy0 + 1;
  // The parser keeps cells at least 3 pixels wide, so a tile of at most 2048 pixels spans few cells.
  if (cols <= 0 || rows <= 0 || cols * rows > (int64_t{1} << 24)) return out;
  std::vector<CellSum> cells(static_cast<size_t>(cols * rows));
  const auto cell_of = [&](const CellIndex& c) -> CellSum* {
    if (c.i < cx0 || c.i > cx1 || c.j < cy0 || c.j > cy1) return nullptr;
    return &cells[static_cast<size_t>((c.j - cy0) * cols + (c.i - cx0))];
  };
  const auto edge = [&](int64_t cell, int32_t origin, bool up) {
    const double v = static_cast<double>(origin) + (up ? std::ceil(static_cast<double>(cell) * b)
                                                       : std::floor(static_cast<double>(cell) * b));
    return static_cast<int32_t>(std::clamp(v, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
  };
  geom::Rect area{edge(cx0, bounds.x0, false), edge(cy0, bounds.y0, false), edge(cx1 + 1, bounds.x0, true),
                  edge(cy1 + 1, bounds.y0, true)};
  area = geom::rect_intersect(geom::rect_intersect(area, in.rect), bounds);
  const int64_t tw = tile.width();
  std::vector<CellIndex> remembered(static_cast<size_t>(tile.area()));
  std::vector<uint8_t> known(static_cast<size_t>(tile.area()), 0);
  // Every pixel of the area searches the cells around its own: one cell more on each side.
  const JitteredCells grid(cx0 - 1, cx1 + 1, cy0 - 1, cy1 + 1, b, seed, bounds.x0, bounds.y0);
  std::vector<int64_t> columns(static_cast<size_t>(std::max(area.width(), int64_t{0})));
  for (size_t k = 0; k < columns.size(); ++k) columns[k] = grid.column_of(area.x0 + static_cast<int32_t>(k));
  for (int32_t y = area.y0; y < area.y1; ++y) {
    const int64_t cj = grid.row_of(y);
    for (int32_t x = area.x0; x < area.x1; ++x) {
      const CellIndex c = grid.nearest(x, y, columns[static_cast<size_t>(x - area.x0)], cj);
      if (CellSum* s = cell_of(c)) s->add(pixel_at(in, x, y), ch, alpha);
      if (tile.contains(x, y)) {
        const size_t k = static_cast<size_t>((int64_t{y} - tile.y0) * tw + (int64_t{x} - tile.x0));
        remembered[k] = c;
        known[k] = 1;
      }
    }
  }
  // A cell's colour is the same for all its pixels: its mean once, then copied.
  std::vector<float> means(cells.size() * ch);
  for (size_t i = 0; i < cells.size(); ++i)
    if (cells[i].count > 0) cells[i].mean_into(means.data() + i * ch, ch, alpha);
  const geom::Rect inside = geom::rect_intersect(tile, bounds);
  for (int32_t y = inside.y0; y < inside.y1; ++y) {
    for (int32_t x = inside.x0; x < inside.x1; ++x) {
      const size_t k = static_cast<size_t>((int64_t{y} - tile.y0) * tw + (int64_t{x} - tile.x0));
      const CellIndex c = known[k] ? remembered[k] : nearest_jittered_cell(x, y, b, seed, bounds.x0, bounds.y0);
      const CellSum* s = cell_of(c);
      if (s && s->count > 0)
        std::copy_n(means.data() + static_cast<size_t>(s - cells.data()) * ch, ch, out.data() + k * ch);
    }
  }
  return out;
}

Samples apply_pointillize(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx,
                          float cell_size, uint32_t seed, const color::Rgba& background) {
  Samples out = crop_region(in, tile);
  const size_t ch = in.channels;
  if (out.empty() || ch == 0 || ch > kMaxChannels) return out;
  const bool alpha = ctx.has_alpha && ch > 1;
  const float b = std::max(cell_size, 2.0f);
  const std::array<float, kMaxChannels> bg = mode_color(background, ctx.mode, alpha);
  const bool cmyk = ctx.mode == raster::ColorMode::Cmyk;
  const size_t colour = alpha ? ch - 1 : ch;
  const int32_t x0 = ctx.bounds.x0, y0 = ctx.bounds.y0;
  const int64_t tw = tile.width();
  for (int32_t y = tile.y0; y < tile.y1; ++y) {
    for (int32_t x = tile.x0; x < tile.x1; ++x) {
      float* px = out.data() + ((int64_t{y} - tile.y0) * tw + (int64_t{x} - tile.x0)) * ch;
      const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
      const int64_t ci = floor_index((static_cast<double>(cx) - x0) / b);
      const int64_t cj = floor_index((static_cast<double>(cy) - y0) / b);
      bool found = false;
      float best_e = 0.0f;
      CellIndex win{};
      std::array<float, 2> win_q{};
      for (int64_t j = cj - 1; j <= cj + 1; ++j) {
        for (int64_t i = ci - 1; i <= ci + 1; ++i) {
          const std::array<float, 2> q = jittered_feature_point({i, j}, b, seed, x0, y0);
          const float r = (0.45f + 0.35f * hash01(cell_key(i, j, seed) ^ 0x505b1893u)) * b;
          const float e = r - std::hypot(cx - q[0], cy - q[1]);
          if (e > -0.5f && (!found || e > best_e)) {
            found = true;
            best_e = e;
            win = {i, j};
            win_q = q;
          }
        }
      }
      std::array<float, kMaxChannels> base = bg;
      if (alpha) base[ch - 1] = std::max(px[ch - 1], std::min(bg[ch - 1], 1.0f));
      if (!found) {
        for (size_t c = 0; c < ch; ++c) px[c] = base[c];
        continue;
      }
      std::array<float, kMaxChannels> dot{};
      if (const float* s = pixel_at(in, floor_index(win_q[0]), floor_index(win_q[1])))
        for (size_t c = 0; c < ch; ++c) dot[c] = s[c];
      float t = (hash01((seed * kSeedSpread ^ 0x7cc5e50fu) ^ static_cast<uint32_t>(win.i) * kK1 ^
                        static_cast<uint32_t>(win.j) * kK2) -
                 0.5f) *
                0.08f;
      if (cmyk) t = -t;
      for (size_t c = 0; c < colour; ++c) dot[c] = std::clamp(dot[c] + t, 0.0f, 1.0f);
      const float k = std::clamp(best_e + 0.5f, 0.0f, 1.0f);
      for (size_t c = 0; c < ch; ++c) px[c] = base[c] + (dot[c] - base[c]) * k;
    }
  }
  return out;
}

Samples apply_color_halftone(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx,
                             float max_radius, const std::array<float, 4>& angles) {
  Samples out = crop_region(in, tile);
  const size_t ch = in.channels;
  const raster::PixelFormat format = float_format(ctx.mode, ctx.has_alpha);
  if (out.empty() || ch == 0 || ch < raster::samples_per_pixel(format) || !detail::readable(in)) return out;
  const geom::Rect area = geom::rect_intersect(ctx.bounds, in.rect);
  if (area.empty()) return out;
  const bool lab = ctx.mode == raster::ColorMode::Lab;
  const bool cmyk = ctx.mode == raster::ColorMode::Cmyk;
  const bool alpha = ctx.has_alpha && ch > 1;
  const size_t colour = lab ? 3 : (alpha ? ch - 1 : ch);
  const float m = std::max(max_radius, 1.0f);
  const float cell = 1.4142135f * m;
  const float limit = m + 0.5f;
  const float q = 0.25f * cell;
  constexpr float kPi = 3.14159265f;
  // Channel k of the pixel at a clamped position (display RGB in Lab).
  const auto read = [&](double fx, double fy, size_t k) {
    const int64_t x = std::clamp<int64_t>(floor_index(fx), area.x0, int64_t{area.x1} - 1);
    const int64_t y = std::clamp<int64_t>(floor_index(fy), area.y0, int64_t{area.y1} - 1);
    const float* s = pixel_at(in, x, y);
    if (!lab) return s[k];
    return color::pixel_to_rgba(format, {s, ch})[k];
  };
  const int64_t tw = tile.width();
  for (int32_t y = tile.y0; y < tile.y1; ++y) {
    for (int32_t x = tile.x0; x < tile.x1; ++x) {
      float* px = out.data() + ((int64_t{y} - tile.y0) * tw + (int64_t{x} - tile.x0)) * ch;
      const float ppx = static_cast<float>(int64_t{x} - ctx.bounds.x0) + 0.5f;
      const float ppy = static_cast<float>(int64_t{y} - ctx.bounds.y0) + 0.5f;
      std::array<float, 3> lab_rgb{};
      for (size_t k = 0; k < colour; ++k) {
        const float theta = angles[std::min<size_t>(k, 3)] * 0.017453292f;
        const float s = std::sin(theta), c = std::cos(theta);
        const float u = ppx * c + ppy * s;
        const float v = ppy * c - ppx * s;
        const int64_t cu = floor_index(u / cell), cv = floor_index(v / cell);
        float coverage = 0.0f;
        for (int64_t j = cv - 1; j <= cv + 1; ++j) {
          for (int64_t i = cu - 1; i <= cu + 1; ++i) {
            const float U = (static_cast<float>(i) + 0.5f) * cell;
            const float V = (static_cast<float>(j) + 0.5f) * cell;
            const float d = std::sqrt((u - U) * (u - U) + (v - V) * (v - V));
            if (!(d < limit)) continue;
            const double ccx = static_cast<double>(ctx.bounds.x0) + (U * c - V * s);
            const double ccy = static_cast<double>(ctx.bounds.y0) + (U * s + V * c);
            const float avg = std::clamp((read(ccx, ccy, k) + read(ccx - q, ccy - q, k) + read(ccx + q, ccy - q, k) +
                                          read(ccx - q, ccy + q, k) + read(ccx + q, ccy + q, k)) /
                                             5.0f,
                                         0.0f, 1.0f);
            const float ink = cmyk ? avg : 1.0f - avg;
            const float r = ink <= 0.7853982f ? std::sqrt(ink / kPi) * cell
                                              : ((ink - 0.7853982f) / 0.21460181f * 0.20710677f + 0.5f) * cell;
            coverage = std::max(coverage, std::min(std::clamp(r - d + 0.5f, 0.0f, 1.0f), kPi * r * r));
          }
        }
        const float value = cmyk ? coverage : 1.0f - coverage;
        if (lab)
          lab_rgb[k] = value;
        else
          px[k] = value;
      }
      if (lab) {
        const float a = alpha ? px[ch - 1] : 1.0f;
        const color::PixelSamples back = color::rgba_to_pixel(format, {lab_rgb[0], lab_rgb[1], lab_rgb[2], a});
        for (size_t c = 0; c < ch && c < back.count; ++c) px[c] = back.values[c];
      }
    }
  }
  return out;
}

Samples apply_facet(const SourceRegion& in, const geom::Rect& tile, raster::ColorMode mode, bool has_alpha) {
  Samples out = crop_region(in, tile);
  const size_t ch = in.channels;
  if (out.empty() || ch == 0 || ch > kMaxChannels) return out;
  const std::array<float, kMaxChannels> zeros{};
  const float zero_luma = pixel_luma(mode, has_alpha, {zeros.data(), ch});
  const int64_t tw = tile.width();
  constexpr std::array<std::array<int32_t, 2>, 4> kCorners{{{-2, -2}, {0, -2}, {-2, 0}, {0, 0}}};
  for (int32_t y = tile.y0; y < tile.y1; ++y) {
    for (int32_t x = tile.x0; x < tile.x1; ++x) {
      std::array<float, kMaxChannels> best{};
      float best_var = INFINITY;
      bool have = false;
      for (const auto& corner : kCorners) {
        std::array<float, kMaxChannels> sum{};
        float sl = 0.0f, sl2 = 0.0f;
        for (int32_t j = 0; j < 3; ++j) {
          for (int32_t i = 0; i < 3; ++i) {
            const float* s = pixel_at(in, int64_t{x} + corner[0] + i, int64_t{y} + corner[1] + j);
            const float l = s ? pixel_luma(mode, has_alpha, {s, ch}) : zero_luma;
            if (s)
              for (size_t c = 0; c < ch; ++c) sum[c] += s[c];
            sl += l;
            sl2 += l * l;
          }
        }
        const float mean = sl / 9.0f;
        const float var = sl2 / 9.0f - mean * mean;
        if (!have || var < best_var) {
          have = true;
          best_var = var;
          best = sum;
        }
      }
      float* px = out.data() + ((int64_t{y} - tile.y0) * tw + (int64_t{x} - tile.x0)) * ch;
      for (size_t c = 0; c < ch; ++c) px[c] = best[c] / 9.0f;
    }
  }
  return out;
}

Samples apply_fragment(const SourceRegion& in, const geom::Rect& tile, bool has_alpha) {
  Samples out = crop_region(in, tile);
  const size_t ch = in.channels;
  if (out.empty() || ch == 0 || ch > kMaxChannels) return out;
  const bool alpha = has_alpha && ch > 1;
  const int64_t tw = tile.width();
  constexpr std::array<std::array<int32_t, 2>, 4> kCopies{{{-4, 0}, {4, 0}, {0, -4}, {0, 4}}};
  for (int32_t y = tile.y0; y < tile.y1; ++y) {
    for (int32_t x = tile.x0; x < tile.x1; ++x) {
      std::array<float, kMaxChannels> acc{};
      for (const auto& o : kCopies) {
        const float* s = pixel_at(in, int64_t{x} + o[0], int64_t{y} + o[1]);
        if (!s) continue;
        const float a = alpha ? s[ch - 1] : 1.0f;
        for (size_t c = 0; c < ch; ++c) acc[c] += 0.25f * ((alpha && c + 1 < ch) ? s[c] * a : s[c]);
      }
      float* px = out.data() + ((int64_t{y} - tile.y0) * tw + (int64_t{x} - tile.x0)) * ch;
      if (!alpha) {
        for (size_t c = 0; c < ch; ++c) px[c] = acc[c];
      } else {
        const float a = acc[ch - 1];
        for (size_t c = 0; c + 1 < ch; ++c) px[c] = a > 1e-7f ? acc[c] / a : 0.0f;
        px[ch - 1] = a;
      }
    }
  }
  return out;
}

float mezzotint_threshold(MezzotintType type, int32_t x, int32_t y, uint32_t channel, uint32_t seed) {
  const uint32_t c = channel * 0xcb1ab31fu;
  const uint32_t s = seed * kSeedSpread;
  const uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
  const auto div = [](int64_t a, int64_t n) { return static_cast<uint32_t>(detail::floor_div(a, n)); };
  const auto fine = [&] { return hash01(ux * kK1 ^ uy * kK2 ^ c ^ s); };
  const auto lines = [&](int64_t n) {
    const int64_t o = static_cast<int64_t>(hash01((c - 0x43d40328u) ^ uy * kK2 ^ s) * static_cast<float>(n));
    const uint32_t seg = div(int64_t{x} + o, n);
    return hash01(uy * kK2 ^ s ^ c ^ seg * kK1);
  };
  const auto strokes = [&](int64_t n) {
    const uint32_t diag = static_cast<uint32_t>(int64_t{x} - y);
    const int64_t o = static_cast<int64_t>(hash01((c - 0x54c903f2u) ^ diag * kK1 ^ s) * static_cast<float>(n));
    const uint32_t seg = div(int64_t{x} + y + o, n);
    return hash01((c + 0x9a41fb44u) ^ diag * kK2 ^ s ^ seg * kK1);
  };
  switch (type) {
    case MezzotintType::FineDots:
      return fine();
    case MezzotintType::MediumDots:
      return hash01(static_cast<uint32_t>(x >> 1) * kK1 ^ static_cast<uint32_t>(y >> 1) * kK2 ^ c ^ s);
    case MezzotintType::GrainyDots:
      return 0.5f * fine() + 0.5f * hash01(div(x, 3) * kK1 ^ div(y, 3) * kK2 ^ (c + 0x8dbae5d9u) ^ s);
    case MezzotintType::CoarseDots:
      return hash01(div(x, 3) * kK1 ^ div(y, 3) * kK2 ^ c ^ s);
    case MezzotintType::ShortLines:
      return lines(6);
    case MezzotintType::MediumLines:
      return lines(14);
    case MezzotintType::LongLines:
      return lines(32);
    case MezzotintType::ShortStrokes:
      return strokes(5);
    case MezzotintType::MediumStrokes:
      return strokes(10);
    case MezzotintType::LongStrokes:
      return strokes(20);
  }
  return fine();
}

Samples apply_mezzotint(const SourceRegion& in, const geom::Rect& tile, raster::ColorMode mode, bool has_alpha,
                        MezzotintType type, uint32_t seed) {
  Samples out = crop_region(in, tile);
  const size_t ch = in.channels;
  const raster::PixelFormat format = float_format(mode, has_alpha);
  if (out.empty() || ch == 0 || ch < raster::samples_per_pixel(format)) return out;
  const bool alpha = has_alpha && ch > 1;
  const size_t colour = alpha ? ch - 1 : ch;
  const int64_t tw = tile.width();
  for (int32_t y = tile.y0; y < tile.y1; ++y) {
    for (int32_t x = tile.x0; x < tile.x1; ++x) {
      float* px = out.data() + ((int64_t{y} - tile.y0) * tw + (int64_t{x} - tile.x0)) * ch;
      if (mode == raster::ColorMode::Lab) {
        const color::Rgba rgba = color::pixel_to_rgba(format, {px, ch});
        color::Rgb rgb{};
        for (uint32_t k = 0; k < 3; ++k) rgb[k] = mezzotint_threshold(type, x, y, k, seed) < rgba[k] ? 1.0f : 0.0f;
        const color::Lab lab = color::srgb_to_lab(rgb);
        px[0] = lab[0] / 100.0f;
        if (ch > 1) px[1] = (lab[1] + 128.0f) / 255.0f;
        if (ch > 2) px[2] = (lab[2] + 128.0f) / 255.0f;
        if (alpha) px[ch - 1] = rgba[3];
        continue;
      }
      for (size_t k = 0; k < colour; ++k)
        px[k] = mezzotint_threshold(type, x, y, static_cast<uint32_t>(k), seed) < px[k] ? 1.0f : 0.0f;
    }
  }
  return out;
}

}  // namespace qv::algo
