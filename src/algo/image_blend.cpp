// Focus-stack and panorama masks, tone gains, and Laplacian pyramid blending.
#include "algo/image_blend.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "base/fault.hpp"
#include "raster/box_blur.hpp"

namespace qv::algo {

namespace {

struct Level {
  uint32_t w = 0, h = 0;
  Plane v;
};

// Half size (rounded up), each pixel the mean of its 2 x 2 block, the last row or column repeated.
Level reduce(const Level& in, uint32_t ch) {
  Level out{(in.w + 1) / 2, (in.h + 1) / 2, {}};
  out.v.resize(size_t{out.w} * out.h * ch);
  tbb::parallel_for(uint32_t{0}, out.h, [&](uint32_t y) {
    const uint32_t y0 = std::min(2 * y, in.h - 1), y1 = std::min(2 * y + 1, in.h - 1);
    for (uint32_t x = 0; x < out.w; ++x) {
      const uint32_t x0 = std::min(2 * x, in.w - 1), x1 = std::min(2 * x + 1, in.w - 1);
      for (uint32_t c = 0; c < ch; ++c) {
        auto at = [&](uint32_t xx, uint32_t yy) { return in.v[(size_t{yy} * in.w + xx) * ch + c]; };
        out.v[(size_t{y} * out.w + x) * ch + c] = (at(x0, y0) + at(x1, y0) + at(x0, y1) + at(x1, y1)) * 0.25f;
      }
    }
  });
  return out;
}

// Back to w x h by bilinear interpolation between the coarse pixel centres.
Plane expand(const Level& in, uint32_t w, uint32_t h, uint32_t ch) {
  Plane out(size_t{w} * h * ch);
  tbb::parallel_for(uint32_t{0}, h, [&](uint32_t y) {
    const float sy = std::clamp((static_cast<float>(y) + 0.5f) / 2.0f - 0.5f, 0.0f, static_cast<float>(in.h - 1));
    const uint32_t y0 = static_cast<uint32_t>(sy), y1 = std::min(y0 + 1, in.h - 1);
    const float ty = sy - static_cast<float>(y0);
    for (uint32_t x = 0; x < w; ++x) {
      const float sx = std::clamp((static_cast<float>(x) + 0.5f) / 2.0f - 0.5f, 0.0f, static_cast<float>(in.w - 1));
      const uint32_t x0 = static_cast<uint32_t>(sx), x1 = std::min(x0 + 1, in.w - 1);
      const float tx = sx - static_cast<float>(x0);
      for (uint32_t c = 0; c < ch; ++c) {
        auto at = [&](uint32_t xx, uint32_t yy) { return in.v[(size_t{yy} * in.w + xx) * ch + c]; };
        const float top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * tx;
        const float bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * tx;
        out[(size_t{y} * w + x) * ch + c] = top + (bottom - top) * ty;
      }
    }
  });
  return out;
}

std::vector<Level> gaussian_pyramid(Level base, uint32_t ch, uint32_t levels) {
  std::vector<Level> p;
  p.push_back(std::move(base));
  while (p.size() < levels) p.push_back(reduce(p.back(), ch));
  return p;
}

}  // namespace

uint32_t blend_levels(uint32_t width, uint32_t height) {
  uint32_t m = std::min(width, height);
  if (m < 9) return 1;
  uint32_t levels = 2;
  while (m >= 18 && levels < 10) {
    m /= 2;
    ++levels;
  }
  return levels;
}

std::vector<Plane> stack_blend_masks(uint32_t width, uint32_t height, std::span<const Plane> luminance,
                                     std::span<const Plane> alpha) {
  const size_t n = size_t{width} * height;
  std::vector<Plane> detail(luminance.size(), Plane(n, 0.0f));
  for (size_t k = 0; k < luminance.size(); ++k) {
    const Plane& l = luminance[k];
    QV_ASSERT(l.size() >= n && alpha[k].size() >= n, "a plane shorter than its rectangle");
    Plane lap(n);
    tbb::parallel_for(uint32_t{0}, height, [&](uint32_t y) {
      for (uint32_t x = 0; x < width; ++x) {
        auto at = [&](int64_t xx, int64_t yy) {
          xx = std::clamp<int64_t>(xx, 0, width - 1);
          yy = std::clamp<int64_t>(yy, 0, height - 1);
          return l[size_t(yy) * width + size_t(xx)];
        };
        lap[size_t{y} * width + x] =
            std::abs(4 * at(x, y) - at(int64_t{x} - 1, y) - at(int64_t{x} + 1, y) - at(x, int64_t{y} - 1) - at(x, int64_t{y} + 1));
      }
    });
    // The detail around each pixel: a 5 x 5 mean, rows then columns.
    Plane tmp(n);
    for (uint32_t y = 0; y < height; ++y) {
      const float* src = lap.data() + size_t{y} * width;
      float* dst = tmp.data() + size_t{y} * width;
      raster::box_mean_lines(&src, &dst, 1, width, 1, 2, raster::BoxSum::F32Scaled);
    }
    const float* src = tmp.data();
    float* dst = detail[k].data();
    raster::box_mean_lines(&src, &dst, 1, height, width, 2, raster::BoxSum::F32Scaled);
  }
  std::vector<Plane> masks(luminance.size(), Plane(n, 0.0f));
  tbb::parallel_for(size_t{0}, n, [&](size_t i) {
    size_t best = masks.size();
    for (size_t k = 0; k < masks.size(); ++k)
      if (alpha[k][i] > 0.0f && (best == masks.size() || detail[k][i] > detail[best][i])) best = k;
    if (best < masks.size()) masks[best][i] = 1.0f;
  });
  return masks;
}

std::vector<Plane> nearest_centre_masks(uint32_t width, uint32_t height, std::span<const Plane> alpha,
                                        std::span<const std::array<double, 2>> centres) {
  const size_t n = size_t{width} * height;
  std::vector<Plane> masks(alpha.size(), Plane(n, 0.0f));
  tbb::parallel_for(uint32_t{0}, height, [&](uint32_t y) {
    for (uint32_t x = 0; x < width; ++x) {
      const size_t i = size_t{y} * width + x;
      size_t best = masks.size();
      double best_d = 0;
      for (size_t k = 0; k < masks.size(); ++k) {
        if (!(alpha[k][i] > 0.0f)) continue;
        const double dx = x + 0.5 - centres[k][0], dy = y + 0.5 - centres[k][1];
        const double d = dx * dx + dy * dy;
        if (best == masks.size() || d < best_d) best = k, best_d = d;
      }
      if (best < masks.size()) masks[best][i] = 1.0f;
    }
  });
  return masks;
}

Plane pyramid_blend(uint32_t width, uint32_t height, uint32_t channels, std::span<const Plane> images,
                    std::span<const Plane> masks, uint32_t levels) {
  const size_t n = size_t{width} * height;
  levels = std::max(levels, 1u);
  if (n == 0 || images.empty()) return Plane(n * channels, 0.0f);
  // The masks' pyramids and their sum per level, for the normalised weights.
  std::vector<std::vector<Level>> mask_pyramids;
  std::vector<Plane> totals;
  for (const Plane& m : masks) {
    mask_pyramids.push_back(gaussian_pyramid({width, height, m}, 1, levels));
    const auto& p = mask_pyramids.back();
    if (totals.empty())
      for (const Level& l : p) totals.push_back(Plane(l.v.size(), 0.0f));
    for (size_t i = 0; i < p.size(); ++i)
      for (size_t j = 0; j < p[i].v.size(); ++j) totals[i][j] += p[i].v[j];
  }
  // Each image's Laplacian bands, weighted, summed into the result's bands.
  std::vector<Level> out;
  for (size_t k = 0; k < images.size() && k < masks.size(); ++k) {
    std::vector<Level> g = gaussian_pyramid({width, height, images[k]}, channels, levels);
    if (out.empty())
      for (const Level& l : g) out.push_back({l.w, l.h, Plane(l.v.size(), 0.0f)});
    for (size_t i = 0; i < g.size(); ++i) {
      Plane band = g[i].v;
      if (i + 1 < g.size()) {
        const Plane up = expand(g[i + 1], g[i].w, g[i].h, channels);
        for (size_t j = 0; j < band.size(); ++j) band[j] -= up[j];
      }
      const Plane& m = mask_pyramids[k][i].v;
      const Plane& t = totals[i];
      tbb::parallel_for(size_t{0}, m.size(), [&](size_t p) {
        if (!(t[p] > 0.0f)) return;
        const float w = m[p] / t[p];
        for (uint32_t c = 0; c < channels; ++c) out[i].v[p * channels + c] += w * band[p * channels + c];
      });
    }
  }
  // Collapse from the coarsest band down.
  Level img = out.back();
  for (size_t i = out.size() - 1; i-- > 0;) {
    Plane up = expand(img, out[i].w, out[i].h, channels);
    for (size_t j = 0; j < up.size(); ++j) up[j] += out[i].v[j];
    img = {out[i].w, out[i].h, std::move(up)};
  }
  for (size_t p = 0; p < n; ++p)
    if (!(totals[0][p] > 0.0f)) std::fill_n(img.v.begin() + static_cast<std::ptrdiff_t>(p * channels), channels, 0.0f);
  return std::move(img.v);
}

}  // namespace qv::algo
