// Selection coverage read, combined, grown and shrunk by exact Euclidean distance, bordered, smoothed
// and feathered, and coverage stored as grey surfaces.
#include "algo/coverage.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "base/fault.hpp"
#include "base/numeric.hpp"
#include "raster/box_blur.hpp"

namespace qv::algo {

namespace {

constexpr float kFar = 1e20f;

// Squared distance along one line to the nearest entry of `f` below kFar, each entry adding its own
// squared offset (the lower envelope of parabolas).
void distance_1d(const float* f, size_t n, float* out, std::vector<size_t>& v, std::vector<double>& z) {
  v.resize(n);
  z.resize(n + 1);
  size_t first = 0;
  while (first < n && f[first] >= kFar) ++first;
  if (first == n) {
    std::fill(out, out + n, kFar);
    return;
  }
  const auto meet = [&](size_t q, size_t p) {
    return ((f[q] + double(q) * q) - (f[p] + double(p) * p)) / (2.0 * (double(q) - double(p)));
  };
  size_t k = 0;
  v[0] = first;
  z[0] = -std::numeric_limits<double>::infinity();
  z[1] = std::numeric_limits<double>::infinity();
  for (size_t q = first + 1; q < n; ++q) {
    if (f[q] >= kFar) continue;
    double s = meet(q, v[k]);
    while (s <= z[k]) s = meet(q, v[--k]);  // z[0] is -inf: k never goes below 0
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = std::numeric_limits<double>::infinity();
  }
  k = 0;
  for (size_t q = 0; q < n; ++q) {
    while (z[k + 1] < double(q)) ++k;
    const double d = double(q) - double(v[k]);
    out[q] = static_cast<float>(std::min<double>(d * d + f[v[k]], kFar));
  }
}

}  // namespace

std::vector<float> expand_mask(std::span<const float> coverage, uint32_t width, uint32_t height, float radius) {
  const size_t n = size_t{width} * height;
  QV_ASSERT(coverage.size() >= n, "coverage shorter than its rectangle");
  std::vector<float> out(coverage.begin(), coverage.begin() + static_cast<std::ptrdiff_t>(n));
  if (n == 0) return out;
  const float r = std::isfinite(radius) ? std::max(0.0f, radius) : 0.0f;
  // Columns first: the vertical distance to the nearest covered pixel (capped at kFar).
  std::vector<float> g(n);
  tbb::parallel_for(tbb::blocked_range<uint32_t>(0, width, 64), [&](const tbb::blocked_range<uint32_t>& cols) {
    for (uint32_t x = cols.begin(); x < cols.end(); ++x) {
      float last = kFar;
      for (uint32_t y = 0; y < height; ++y) {
        const size_t i = size_t{y} * width + x;
        last = coverage[i] >= 0.5f ? 0.0f : (last >= kFar ? kFar : last + 1);
        g[i] = last;
      }
      last = kFar;
      for (uint32_t y = height; y-- > 0;) {
        const size_t i = size_t{y} * width + x;
        last = coverage[i] >= 0.5f ? 0.0f : (last >= kFar ? kFar : last + 1);
        g[i] = std::min(g[i], last);
      }
    }
  });
  // Then along rows. A row covered throughout is fully selected at once; a row with no covered pixel
  // within reach of any of its columns grows nothing.
  tbb::parallel_for(tbb::blocked_range<uint32_t>(0, height, 16), [&](const tbb::blocked_range<uint32_t>& rows) {
    std::vector<float> f(width), d(width);
    std::vector<size_t> v;
    std::vector<double> z;
    for (uint32_t y = rows.begin(); y < rows.end(); ++y) {
      const size_t row = size_t{y} * width;
      if (std::all_of(g.begin() + row, g.begin() + row + width, [](float e) { return e == 0.0f; })) {
        std::fill(out.begin() + row, out.begin() + row + width, 1.0f);
        continue;
      }
      if (std::all_of(g.begin() + row, g.begin() + row + width, [&](float e) { return e > r + 1; })) continue;
      for (uint32_t x = 0; x < width; ++x) f[x] = g[row + x] >= kFar ? kFar : g[row + x] * g[row + x];
      distance_1d(f.data(), width, d.data(), v, z);
      for (uint32_t x = 0; x < width; ++x) {
        const float grown = std::clamp(r + 1.0f - std::sqrt(d[x]), 0.0f, 1.0f);
        out[row + x] = std::max(out[row + x], grown);
      }
    }
  });
  return out;
}

std::vector<float> border_mask(std::span<const float> coverage, uint32_t width, uint32_t height, float radius) {
  const float half = radius * 0.5f;
  std::vector<float> a = expand_mask(coverage, width, height, half);
  const std::vector<float> b = contract_mask(coverage, width, height, half);
  for (size_t i = 0; i < a.size(); ++i) {
    const float d = a[i] - b[i];
    a[i] = d > 0.0f ? d : 0.0f;  // NaN gives 0
  }
  return a;
}

std::vector<float> contract_mask(std::span<const float> coverage, uint32_t width, uint32_t height, float radius) {
  const size_t n = size_t{width} * height;
  QV_ASSERT(coverage.size() >= n, "coverage shorter than its rectangle");
  std::vector<float> inverse(n);
  for (size_t i = 0; i < n; ++i) inverse[i] = 1.0f - coverage[i];
  std::vector<float> out = expand_mask(inverse, width, height, radius);
  for (float& v : out) v = 1.0f - v;
  return out;
}

namespace {

float contrast_curve(float v) {
  return std::clamp((v - 0.5f) * 4.0f + 0.5f, 0.0f, 1.0f);
}

// The bounding box of the non-zero values (NaN counts as non-zero), empty when none; rows in parallel.
geom::Rect nonzero_bounds(std::span<const float> v, uint32_t width, uint32_t height) {
  struct Row {
    uint32_t x0, x1;
  };
  std::vector<Row> rows(height, Row{width, 0});
  tbb::parallel_for(tbb::blocked_range<uint32_t>(0, height, 64), [&](const tbb::blocked_range<uint32_t>& r) {
    for (uint32_t y = r.begin(); y < r.end(); ++y) {
      const float* row = v.data() + size_t{y} * width;
      uint32_t a = 0;
      while (a < width && row[a] == 0.0f) ++a;
      if (a == width) continue;
      uint32_t b = width;
      while (row[b - 1] == 0.0f) --b;
      rows[y] = {a, b};
    }
  });
  geom::Rect box{};
  bool any = false;
  for (uint32_t y = 0; y < height; ++y) {
    if (rows[y].x0 >= rows[y].x1) continue;
    const geom::Rect line{int32_t(rows[y].x0), int32_t(y), int32_t(rows[y].x1), int32_t(y + 1)};
    box = any ? geom::rect_union(box, line) : line;
    any = true;
  }
  return box;
}

geom::Rect grown_within(const geom::Rect& r, int64_t by, uint32_t width, uint32_t height) {
  return geom::rect_intersect(geom::rect_grown(r, by), geom::Rect{0, 0, int32_t(width), int32_t(height)});
}

double feather_sigma(float radius) {
  if (std::isnan(radius) || radius == -std::numeric_limits<float>::infinity()) return 0.0;
  if (std::isinf(radius)) return 100000.0;
  return std::min(static_cast<double>(std::max(radius, 0.0f)) * 0.5, 100000.0);
}

// Exact taps up to this half width; beyond it three box passes stand for the Gaussian.
constexpr uint32_t kMaxDirectHalf = 12;

uint32_t direct_half(double sigma) {
  return static_cast<uint32_t>(std::ceil(3.0 * sigma));
}

std::vector<float> gaussian_taps(double sigma, uint32_t m) {
  std::vector<double> w(2 * m + 1);
  double sum = 0;
  for (uint32_t i = 0; i <= 2 * m; ++i) {
    const double d = double(i) - m;
    w[i] = std::exp(-d * d / (2.0 * sigma * sigma));
    sum += w[i];
  }
  std::vector<float> taps(w.size());
  for (size_t i = 0; i < w.size(); ++i) taps[i] = static_cast<float>(w[i] / sum);
  return taps;
}

// Filters `lines` lines of `n` samples (line i at base + i * line_step, samples `step` apart) with the
// taps, samples beyond the ends counting as 0.
void convolve_lines(float* base, size_t lines, size_t line_step, size_t n, size_t step,
                    const std::vector<float>& taps) {
  const int64_t m = int64_t(taps.size() / 2);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, lines, 16), [&](const tbb::blocked_range<size_t>& r) {
    std::vector<float> in(n + 2 * size_t(m), 0.0f);
    for (size_t l = r.begin(); l < r.end(); ++l) {
      float* line = base + l * line_step;
      for (size_t i = 0; i < n; ++i) in[i + size_t(m)] = line[i * step];
      for (size_t i = 0; i < n; ++i) {
        float acc = 0.0f;
        const float* p = in.data() + i;
        for (size_t t = 0; t < taps.size(); ++t) acc += taps[t] * p[t];
        line[i * step] = acc;
      }
    }
  });
}

// One box pass of radius r along each row of a w x h plane, `src` to `dst`, rows in parallel.
void box_rows(const std::vector<float>& src, std::vector<float>& dst, size_t w, size_t h, uint32_t r,
              raster::BoxSum sum) {
  tbb::parallel_for(tbb::blocked_range<size_t>(0, h, 16), [&](const tbb::blocked_range<size_t>& b) {
    std::vector<const float*> in(b.size());
    std::vector<float*> out(b.size());
    for (size_t i = 0; i < b.size(); ++i) {
      in[i] = src.data() + (b.begin() + i) * w;
      out[i] = dst.data() + (b.begin() + i) * w;
    }
    raster::box_mean_lines(in.data(), out.data(), b.size(), int64_t(w), 1, r, sum);
  });
}

// Three box passes along rows then columns of a w x h plane whose border (at least the passes' total
// reach wide) is zero, so the repeated edge samples are zeros too.
void box_cascade(std::vector<float>& plane, size_t w, size_t h, const std::array<uint32_t, 3>& radii) {
  std::vector<float> other(plane.size());
  for (uint32_t r : radii) {
    if (r == 0) continue;
    box_rows(plane, other, w, h, r, raster::BoxSum::F32Scaled);
    plane.swap(other);
  }
  // Columns: a strip of 64 columns is one line of 64-sample "pixels" whose rows are w apart; the box
  // kernel wants contiguous lines, so the strip is gathered first.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, (w + 63) / 64), [&](const tbb::blocked_range<size_t>& b) {
    std::vector<float> a, c;
    for (size_t s = b.begin(); s < b.end(); ++s) {
      const size_t x0 = s * 64, n = std::min<size_t>(64, w - x0);
      a.resize(n * h);
      c.resize(n * h);
      for (size_t y = 0; y < h; ++y) std::copy_n(plane.data() + y * w + x0, n, a.data() + y * n);
      for (uint32_t r : radii) {
        if (r == 0) continue;
        const float* src = a.data();
        float* dst = c.data();
        raster::box_mean_lines(&src, &dst, 1, int64_t(h), uint32_t(n), r, raster::BoxSum::F32Scaled);
        a.swap(c);
      }
      for (size_t y = 0; y < h; ++y) std::copy_n(a.data() + y * n, n, plane.data() + y * w + x0);
    }
  });
}

}  // namespace

uint32_t feather_reach(float radius) {
  const double sigma = feather_sigma(radius);
  if (sigma < 0.1) return 0;
  const uint32_t m = direct_half(sigma);
  if (m <= kMaxDirectHalf) return m;
  const auto r = raster::gaussian_box_radii(static_cast<float>(sigma));
  return r[0] + r[1] + r[2];
}

std::vector<float> feather_mask(std::span<const float> coverage, uint32_t width, uint32_t height, float radius) {
  std::vector<float> out(coverage.begin(), coverage.end());
  const double sigma = feather_sigma(radius);
  const auto n = base::checked_mul(uint64_t{width}, uint64_t{height});
  if (sigma < 0.1 || !n || *n == 0 || *n != coverage.size()) return out;
  const geom::Rect box = nonzero_bounds(coverage, width, height);
  if (box.empty()) return out;
  const uint32_t reach = feather_reach(radius);
  // The work plane: the box grown by the reach on every side, zeros beyond the image, so whatever the
  // passes carry past the image edge is lost as unselected pixels would take it.
  const geom::Rect inside = grown_within(box, reach, width, height);
  const geom::Rect work = geom::rect_grown(inside, reach + 1);
  const size_t ww = size_t(work.width()), wh = size_t(work.height());
  if (!base::buffer_bytes(uint64_t{ww} * wh, sizeof(float))) return out;
  std::vector<float> plane(ww * wh, 0.0f);
  tbb::parallel_for(int64_t{box.y0}, int64_t{box.y1}, [&](int64_t y) {
    std::copy_n(coverage.data() + size_t(y) * width + size_t(box.x0), size_t(box.width()),
                plane.data() + size_t(y - work.y0) * ww + size_t(box.x0 - work.x0));
  });
  const uint32_t m = direct_half(sigma);
  if (m <= kMaxDirectHalf) {
    const std::vector<float> taps = gaussian_taps(sigma, m);
    convolve_lines(plane.data(), wh, ww, ww, 1, taps);
    convolve_lines(plane.data(), ww, 1, wh, ww, taps);
  } else {
    box_cascade(plane, ww, wh, raster::gaussian_box_radii(static_cast<float>(sigma)));
  }
  tbb::parallel_for(int64_t{inside.y0}, int64_t{inside.y1}, [&](int64_t y) {
    const float* src = plane.data() + size_t(y - work.y0) * ww + size_t(inside.x0 - work.x0);
    float* dst = out.data() + size_t(y) * width + size_t(inside.x0);
    for (int64_t x = 0; x < inside.width(); ++x) dst[x] = std::abs(src[x]) < 1e-7f ? 0.0f : src[x];
  });
  return out;
}

std::vector<float> smooth_mask(std::span<const float> coverage, uint32_t width, uint32_t height, float radius) {
  uint64_t r = 0;
  constexpr double kCap = 16777216.0;
  if (std::isinf(radius) && radius > 0)
    r = uint64_t(kCap);
  else if (std::isfinite(radius))
    r = uint64_t(std::min(std::round(double(std::max(radius, 0.0f))), kCap));
  const auto n = base::checked_mul(uint64_t{width}, uint64_t{height});
  if (!n || *n == 0 || *n != coverage.size()) {
    std::vector<float> out(coverage.size());
    for (size_t i = 0; i < out.size(); ++i) out[i] = contrast_curve(coverage[i]);
    return out;
  }
  std::vector<float> out(coverage.size(), 0.0f);
  const geom::Rect box = nonzero_bounds(coverage, width, height);
  if (box.empty()) return out;
  const geom::Rect g = grown_within(box, int64_t(r) + 1, width, height);
  const size_t gw = size_t(g.width()), gh = size_t(g.height());
  // The box of the image with its edge samples repeated: columns beyond the grown box and inside the
  // image are zero, as are rows, so reading the grown plane with edge repetition only differs from the
  // whole image where the grown box meets the image's edge, which is where repetition is wanted.
  std::vector<float> plane(gw * gh);
  tbb::parallel_for(size_t{0}, gh, [&](size_t y) {
    std::copy_n(coverage.data() + (size_t(g.y0) + y) * width + size_t(g.x0), gw, plane.data() + y * gw);
  });
  if (r > 0) {
    const uint32_t rr = uint32_t(std::min<uint64_t>(r, UINT32_MAX));
    std::vector<float> other(plane.size());
    box_rows(plane, other, gw, gh, rr, raster::BoxSum::F64Scaled);
    const float* src = other.data();
    float* dst = plane.data();
    // Columns: the whole plane is one line whose "pixels" are its rows.
    raster::box_mean_lines(&src, &dst, 1, int64_t(gh), uint32_t(gw), rr, raster::BoxSum::F64Scaled);
  }
  tbb::parallel_for(size_t{0}, gh, [&](size_t y) {
    float* d = out.data() + (size_t(g.y0) + y) * width + size_t(g.x0);
    for (size_t x = 0; x < gw; ++x) d[x] = contrast_curve(plane[y * gw + x]);
  });
  return out;
}

uint8_t coverage_to_byte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

std::vector<float> mask_region_f32(const raster::Surface* surface, const geom::Rect& rect) {
  if (rect.empty() || !base::buffer_bytes(rect.area(), sizeof(float))) return {};
  const size_t n = static_cast<size_t>(rect.area());
  if (!surface) return std::vector<float>(n, 0.0f);
  const raster::PixelFormat grey{raster::ColorMode::Grayscale, raster::SampleType::U8, false};
  if (surface->format == grey) {
    // The common case straight from the tile bytes through a table.
    std::array<float, 256> table;
    for (int i = 0; i < 256; ++i) table[size_t(i)] = raster::decode_u8(uint8_t(i));
    const std::vector<float> def = raster::default_pixel_values(*surface);
    const float d = def.empty() ? 0.0f : def.front();
    std::vector<float> out(n);
    const size_t w = size_t(rect.width());
    tbb::parallel_for(tbb::blocked_range<int32_t>(rect.y0, rect.y1, 32), [&](const tbb::blocked_range<int32_t>& rows) {
      for (int32_t y = rows.begin(); y < rows.end(); ++y) {
        float* row = out.data() + size_t(y - rect.y0) * w;
        for (int64_t x = rect.x0; x < rect.x1;) {
          const raster::TileKey key = raster::tile_key_of(int32_t(x), y);
          const geom::Rect area = raster::tile_area(key);
          const int64_t end = std::min<int64_t>(rect.x1, area.x1);
          auto it = surface->tiles.find(key);
          float* dst = row + (x - rect.x0);
          if (it == surface->tiles.end()) {
            std::fill(dst, dst + (end - x), d);
          } else {
            const uint8_t* src = it->second->data() + size_t(y - area.y0) * raster::kTileSize +
                                 size_t(x - area.x0);
            for (int64_t i = 0; i < end - x; ++i) dst[i] = table[src[i]];
          }
          x = end;
        }
      }
    });
    return out;
  }
  auto values = raster::read_region_parallel(*surface, rect);
  if (!values) return {};
  const size_t spp = raster::samples_per_pixel(surface->format);
  if (spp == 1) return std::move(*values);
  std::vector<float> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = (*values)[i * spp];
  return out;
}

std::optional<raster::Surface> combine_selection(const raster::Surface* existing, std::span<const float> coverage,
                                                 const geom::Rect& rect, SelectionMode mode) {
  if (rect.empty() || !base::buffer_bytes(rect.area(), 1)) return std::nullopt;
  const size_t n = static_cast<size_t>(rect.area());
  const size_t w = static_cast<size_t>(rect.width());
  std::vector<float> old;
  if (mode != SelectionMode::Replace) old = mask_region_f32(existing, rect);
  std::vector<uint8_t> bytes(n);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, size_t(rect.height()), 32), [&](const tbb::blocked_range<size_t>& rows) {
    for (size_t y = rows.begin(); y < rows.end(); ++y)
      for (size_t i = y * w; i < (y + 1) * w; ++i) {
        const uint8_t nb = coverage_to_byte(i < coverage.size() ? coverage[i] : 0.0f);
        if (mode == SelectionMode::Replace) {
          bytes[i] = nb;
          continue;
        }
        const float o = i < old.size() ? old[i] : 0.0f;
        const float nv = float(nb) / 255.0f;
        switch (mode) {
          case SelectionMode::Add:
            bytes[i] = coverage_to_byte(std::max(o, nv));
            break;
          case SelectionMode::Subtract:
            bytes[i] = coverage_to_byte(std::max(o - nv, 0.0f));
            break;
          default:
            bytes[i] = coverage_to_byte(std::min(o, nv));
            break;
        }
      }
  });
  raster::Surface out = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  auto wr = raster::write_region_raw(out, rect, bytes);
  if (!wr) return std::nullopt;
  raster::drop_default_tiles(out);
  if (out.tiles.empty() && raster::default_pixel_values(out).front() <= 0.0f) return std::nullopt;
  return out;
}

std::optional<raster::Surface> apply_mask_to_selection(const raster::Surface* existing,
                                                       const std::optional<RegionMask>& mask, SelectionMode mode) {
  static const RegionMask kEmpty{};
  const RegionMask& m = mask ? *mask : kEmpty;
  const bool valid = !m.rect.empty() && m.coverage.size() == m.rect.area();
  const auto nonempty = [](raster::Surface s) -> std::optional<raster::Surface> {
    raster::drop_default_tiles(s);
    if (raster::surface_content_bounds(s).empty()) return std::nullopt;
    return s;
  };
  if (mode == SelectionMode::Replace || (mode == SelectionMode::Add && !existing)) {
    if (!valid || std::all_of(m.coverage.begin(), m.coverage.end(), [](uint8_t b) { return b == 0; }))
      return std::nullopt;
    return nonempty(mask_to_selection_surface(m));
  }
  if (!existing) return std::nullopt;
  std::vector<uint8_t> e;
  if (valid) {
    const std::vector<float> f = mask_region_f32(existing, m.rect);
    e.resize(f.size());
    for (size_t i = 0; i < f.size(); ++i)
      e[i] = static_cast<uint8_t>(std::clamp(std::round(std::clamp(f[i], 0.0f, 1.0f) * 255.0f), 0.0f, 255.0f));
  }
  const size_t n = std::min(e.size(), m.coverage.size());
  if (mode == SelectionMode::Intersect) {
    if (!valid) return std::nullopt;
    std::vector<uint8_t> r(m.coverage.size(), 0);
    for (size_t i = 0; i < n; ++i) r[i] = std::min(e[i], m.coverage[i]);
    return nonempty(mask_to_selection_surface(RegionMask{m.rect, std::move(r)}));
  }
  raster::Surface copy = *existing;
  if (valid) {
    std::vector<float> v(m.coverage.size(), 0.0f);
    for (size_t i = 0; i < n; ++i) {
      const int b = mode == SelectionMode::Add ? std::max(e[i], m.coverage[i])
                                               : std::max(int(e[i]) - int(m.coverage[i]), 0);
      v[i] = float(b) / 255.0f;
    }
    if (raster::samples_per_pixel(copy.format) != 1) {
      // A selection is single-channel; anything else is read as its first channel in the grey form.
      raster::Surface grey = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
      const geom::Rect all = raster::surface_content_bounds(copy);
      const std::vector<float> f = mask_region_f32(&copy, all);
      if (!all.empty() && !raster::write_region_parallel(grey, all, f)) return std::nullopt;
      copy = std::move(grey);
    }
    if (!raster::write_region(copy, m.rect, v)) return std::nullopt;
  }
  return nonempty(std::move(copy));
}

raster::Surface coverage_to_mask_surface(std::span<const float> values, const geom::Rect& rect) {
  raster::Surface s = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  if (rect.empty()) return s;
  QV_ASSERT(values.size() >= rect.area(), "coverage shorter than its rectangle");
  auto w = raster::write_region_parallel(s, rect, values.first(static_cast<size_t>(rect.area())));
  QV_ASSERT(w.has_value(), "a coverage rectangle could not be stored");
  raster::drop_default_tiles(s);
  return s;
}

raster::Surface mask_to_selection_surface(const RegionMask& region) {
  raster::Surface s = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  if (region.rect.empty() || region.coverage.size() != region.rect.area()) return s;
  auto w = raster::write_region_raw(s, region.rect, region.coverage);
  QV_ASSERT(w.has_value(), "a coverage rectangle could not be stored");
  raster::drop_default_tiles(s);
  return s;
}

}  // namespace qv::algo
