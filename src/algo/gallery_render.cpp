// The gallery renderer's frame (tile in, effects, tile out), the shared routines of its effects and
// the chain's reach.
#include "algo/gallery_render.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "algo/gallery_kinds_p.hpp"
#include "base/fault.hpp"
#include "color/display_convert.hpp"
#include "color/luma.hpp"
#include "raster/box_blur.hpp"
#include "raster/vector_level.hpp"

namespace qv::algo {

namespace {

// floor or trunc of a float as an i32, saturated at the type's ends; NaN gives 0.
int32_t saturate_i32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}
int32_t floor_i32(float v) { return saturate_i32(std::floor(static_cast<double>(v))); }

float positive_mod(float v, float m) {
  float r = std::fmod(v, m);
  if (r < 0.0f) r += m;
  return r;
}

}  // namespace

float gallery_luma(const float* p) { return color::luma(p[0], p[1], p[2]); }

uint32_t gallery_radius(float v) {
  return static_cast<uint32_t>(std::fmin(std::fmax(std::trunc(v), 0.0f), 1e6f));
}

float gallery_hash_word(int32_t ix, int32_t iy, uint32_t word) {
  const uint32_t k = (static_cast<uint32_t>(ix) * 0x8DA6B343u) ^ (static_cast<uint32_t>(iy) * 0xD8163841u) ^ word;
  return hash01(k);
}

float lattice_hash(int32_t ix, int32_t iy, uint32_t seed) {
  return gallery_hash_word(ix, iy, seed * 0x9E3779B9u);
}

float value_noise(float x, float y, uint32_t seed) {
  const int32_t ix = floor_i32(x), iy = floor_i32(y);
  const float fx = x - static_cast<float>(ix), fy = y - static_cast<float>(iy);
  const float sx = fx * fx * (3.0f - 2.0f * fx), sy = fy * fy * (3.0f - 2.0f * fy);
  // The +1 neighbours wrap like the hash's own arithmetic.
  const int32_t jx = static_cast<int32_t>(static_cast<uint32_t>(ix) + 1u);
  const int32_t jy = static_cast<int32_t>(static_cast<uint32_t>(iy) + 1u);
  const float h00 = lattice_hash(ix, iy, seed), h10 = lattice_hash(jx, iy, seed);
  const float h01 = lattice_hash(ix, jy, seed), h11 = lattice_hash(jx, jy, seed);
  const float a = h00 + (h10 - h00) * sx;
  const float b = h01 + (h11 - h01) * sx;
  return a + (b - a) * sy;
}

float fractal_noise(float x, float y, uint32_t seed) {
  return 0.57f * value_noise(x, y, seed) + 0.29f * value_noise(2.03f * x, 2.03f * y, seed ^ 0x51u) +
         0.14f * value_noise(4.1f * x, 4.1f * y, seed ^ 0xA3u);
}

float stroke_noise(int32_t x, int32_t y, int32_t slope, float length, float width, uint32_t seed) {
  const float fx = static_cast<float>(x), fy = static_cast<float>(y), s = static_cast<float>(slope);
  const float g = std::max(std::sqrt(1.0f + s * s), 1e-6f);
  const float along = (fx + s * fy) / g / std::max(length, 0.5f);
  const float across = (fy - s * fx) / g / std::max(width, 0.3f);
  return value_noise(along, across, seed);
}

CellNoise cell_noise(float x, float y, float cell, uint32_t seed) {
  CellPoints points;
  return cell_noise(x, y, cell, seed, points);
}

CellNoise cell_noise(float x, float y, float cell, uint32_t seed, CellPoints& points) {
  const int32_t cx = floor_i32(x / cell), cy = floor_i32(y / cell);
  if (!points.valid || points.cx != cx || points.cy != cy || points.seed != seed ||
      std::bit_cast<uint32_t>(points.cell) != std::bit_cast<uint32_t>(cell)) {
    for (int dj = -1; dj <= 1; ++dj) {
      const uint32_t j = static_cast<uint32_t>(cy) + static_cast<uint32_t>(dj);
      for (int di = -1; di <= 1; ++di) {
        const uint32_t i = static_cast<uint32_t>(cx) + static_cast<uint32_t>(di);
        const uint32_t k = (i * 0x8DA6B343u) ^ (j * 0xD8163841u) ^ (seed * 0x9E3779B9u);
        const float hx = hash01(k ^ 0xBA25B255u), hy = hash01(k ^ 0x85406574u);
        points.at[static_cast<size_t>((dj + 1) * 3 + di + 1)] = {
            (static_cast<float>(static_cast<int32_t>(i)) + 0.1f + 0.8f * hx) * cell,
            (static_cast<float>(static_cast<int32_t>(j)) + 0.1f + 0.8f * hy) * cell};
      }
    }
    points.cx = cx, points.cy = cy, points.seed = seed, points.cell = cell, points.valid = true;
  }
  CellNoise out;
  out.f1 = out.f2 = std::numeric_limits<float>::max();
  for (const std::array<float, 2>& q : points.at) {
    const float px = q[0], py = q[1];
    const float d = std::sqrt((px - x) * (px - x) + (py - y) * (py - y));
    if (d < out.f1) {
      out.f2 = out.f1;
      out.f1 = d;
      out.nearest = {px, py};
    } else if (d < out.f2) {
      out.f2 = d;
    }
  }
  return out;
}

GalleryRgb sample_nearest(const GalleryImage& image, int32_t x, int32_t y) {
  const int64_t c = std::clamp<int64_t>(int64_t{x} - image.x0, 0, int64_t{image.width} - 1);
  const int64_t r = std::clamp<int64_t>(int64_t{y} - image.y0, 0, int64_t{image.height} - 1);
  const float* p = image.pixels.data() + (static_cast<size_t>(r) * image.width + static_cast<size_t>(c)) * 3;
  return {p[0], p[1], p[2]};
}

namespace {

GallerySpan needed_span(int32_t origin, uint32_t size, int32_t need0, int32_t need1) {
  const int64_t first = std::clamp<int64_t>(int64_t{need0} - origin, 0, size);
  const int64_t last = std::clamp<int64_t>(int64_t{need1} - origin, first, size);
  return {static_cast<uint32_t>(first), static_cast<uint32_t>(last)};
}

}  // namespace

GallerySpan gallery_needed_cols(const GalleryImage& image) {
  return needed_span(image.x0, image.width, image.need_x0, image.need_x1);
}
GallerySpan gallery_needed_rows(const GalleryImage& image) {
  return needed_span(image.y0, image.height, image.need_y0, image.need_y1);
}


namespace {

// The pixel index and weight of one bilinear axis. The split into whole pixel and fraction is taken at
// document positions, not tile-relative ones, so it rounds the same way in every tile; a position before
// the first or past the last pixel centre holds that pixel.
struct Tap {
  uint32_t i0 = 0, i1 = 0;
  float f = 0;
};
Tap bilinear_tap(float v, int32_t origin, uint32_t size) {
  const float p = v - 0.5f;
  const double whole = std::floor(static_cast<double>(p));
  const double first = origin, last = static_cast<double>(origin) + size - 1;
  if (!(whole >= first)) return {};  // NaN too
  if (whole >= last) return {size - 1, size - 1, 0.0f};
  const uint32_t i0 = static_cast<uint32_t>(whole - first);
  return {i0, std::min(i0 + 1, size - 1), p - static_cast<float>(whole)};
}

}  // namespace

GalleryRgb sample_bilinear(const GalleryImage& image, float x, float y) {
  const Tap tx = bilinear_tap(x, image.x0, image.width), ty = bilinear_tap(y, image.y0, image.height);
  const auto at = [&](uint32_t i, uint32_t j) { return image.pixels.data() + (size_t{j} * image.width + i) * 3; };
  const float *a = at(tx.i0, ty.i0), *b = at(tx.i1, ty.i0), *c = at(tx.i0, ty.i1), *d = at(tx.i1, ty.i1);
  GalleryRgb out{};
  for (int k = 0; k < 3; ++k) {
    const float top = a[k] + (b[k] - a[k]) * tx.f;
    const float bottom = c[k] + (d[k] - c[k]) * tx.f;
    out[k] = top + (bottom - top) * ty.f;
  }
  return out;
}

std::vector<float> luma_plane(std::span<const float> pixels) {
  std::vector<float> plane(pixels.size() / 3);
  for (size_t i = 0; i < plane.size(); ++i)
    plane[i] = color::luma(pixels[i * 3], pixels[i * 3 + 1], pixels[i * 3 + 2]);
  return plane;
}

namespace {

// Columns 1 up to width - 1, eight at a time while eight fit; the sums and products run in the scalar
// loop's order with no fused steps, so every value has its bits. Answers the first column left over.
__attribute__((target("avx2"))) uint32_t sobel_middle_avx2(const float* up, const float* mid, const float* down,
                                                            uint32_t width, float* gx, float* gy) {
  const __m256 two = _mm256_set1_ps(2.0f), eighth = _mm256_set1_ps(0.125f);
  uint32_t x = 1;
  for (; x + 9 <= width; x += 8) {
    const __m256 ul = _mm256_loadu_ps(up + x - 1), uc = _mm256_loadu_ps(up + x), ur = _mm256_loadu_ps(up + x + 1);
    const __m256 ml = _mm256_loadu_ps(mid + x - 1), mr = _mm256_loadu_ps(mid + x + 1);
    const __m256 dl = _mm256_loadu_ps(down + x - 1), dc = _mm256_loadu_ps(down + x), dr = _mm256_loadu_ps(down + x + 1);
    const __m256 right = _mm256_add_ps(_mm256_add_ps(ur, _mm256_mul_ps(two, mr)), dr);
    const __m256 left = _mm256_add_ps(_mm256_add_ps(ul, _mm256_mul_ps(two, ml)), dl);
    _mm256_storeu_ps(gx + x, _mm256_mul_ps(_mm256_sub_ps(right, left), eighth));
    const __m256 below = _mm256_add_ps(_mm256_add_ps(dl, _mm256_mul_ps(two, dc)), dr);
    const __m256 above = _mm256_add_ps(_mm256_add_ps(ul, _mm256_mul_ps(two, uc)), ur);
    _mm256_storeu_ps(gy + x, _mm256_mul_ps(_mm256_sub_ps(below, above), eighth));
  }
  return x;
}

// One row of both gradients: the two end columns repeat their edge, the columns between need no test,
// so the compiler vectorises them; every value is the same expression as at the ends.
void sobel_row(const float* __restrict up, const float* __restrict mid, const float* __restrict down, uint32_t width,
               float* __restrict gx, float* __restrict gy) {
  const auto at = [&](uint32_t x, uint32_t l, uint32_t r) {
    gx[x] = ((up[r] + 2.0f * mid[r] + down[r]) - (up[l] + 2.0f * mid[l] + down[l])) * 0.125f;
    gy[x] = ((down[l] + 2.0f * down[x] + down[r]) - (up[l] + 2.0f * up[x] + up[r])) * 0.125f;
  };
  if (width == 1) {
    at(0, 0, 0);
    return;
  }
  at(0, 0, 1);
  uint32_t x = 1;
  if (raster::best_vector_level() >= raster::VectorLevel::Avx2) x = sobel_middle_avx2(up, mid, down, width, gx, gy);
  for (; x + 1 < width; ++x) {
    gx[x] = ((up[x + 1] + 2.0f * mid[x + 1] + down[x + 1]) - (up[x - 1] + 2.0f * mid[x - 1] + down[x - 1])) * 0.125f;
    gy[x] = ((down[x - 1] + 2.0f * down[x] + down[x + 1]) - (up[x - 1] + 2.0f * up[x] + up[x + 1])) * 0.125f;
  }
  at(width - 1, width - 2, width - 1);
}

// Row y of both gradients, from the rows above and below it, repeated at the plane's top and bottom.
void sobel_plane_row(const float* plane, uint32_t width, uint32_t height, uint32_t y, float* gx, float* gy) {
  const float* up = plane + size_t{y == 0 ? 0 : y - 1} * width;
  const float* mid = plane + size_t{y} * width;
  const float* down = plane + size_t{y + 1 < height ? y + 1 : height - 1} * width;
  sobel_row(up, mid, down, width, gx, gy);
}

}  // namespace

std::pair<base::UninitVector<float>, base::UninitVector<float>> sobel_gradients(std::span<const float> plane,
                                                                                uint32_t width, uint32_t height) {
  const size_t count = size_t{width} * height;
  // Every value is written below, so the planes are not zeroed first: at 8192^2 the zeroing and the
  // 4 KiB faults it takes cost twice the stencil, which then faults the planes' huge pages itself.
  base::UninitVector<float> gx(count), gy(count);
  if (count == 0) return {std::move(gx), std::move(gy)};
  if (plane.size() < count) {
    std::fill(gx.begin(), gx.end(), 0.0f), std::fill(gy.begin(), gy.end(), 0.0f);
    return {std::move(gx), std::move(gy)};
  }
  tbb::parallel_for(tbb::blocked_range<uint32_t>(0, height, 16), [&](const tbb::blocked_range<uint32_t>& rows) {
    for (uint32_t y = rows.begin(); y != rows.end(); ++y)
      sobel_plane_row(plane.data(), width, height, y, gx.data() + size_t{y} * width, gy.data() + size_t{y} * width);
  });
  return {std::move(gx), std::move(gy)};
}

base::UninitVector<float> gradient_magnitude(std::span<const float> plane, uint32_t width, uint32_t height) {
  const size_t count = size_t{width} * height;
  base::UninitVector<float> out(count);
  if (count == 0) return out;
  if (plane.size() < count) {
    std::fill(out.begin(), out.end(), 0.0f);
    return out;
  }
  // A band's two gradient rows stay in a buffer of its own and only the magnitude is written out: no
  // gradient planes, and no pass over them on one thread.
  tbb::parallel_for(tbb::blocked_range<uint32_t>(0, height, 16), [&](const tbb::blocked_range<uint32_t>& rows) {
    std::vector<float> g(2 * size_t{width});
    float* gx = g.data();
    float* gy = g.data() + width;
    for (uint32_t y = rows.begin(); y != rows.end(); ++y) {
      sobel_plane_row(plane.data(), width, height, y, gx, gy);
      float* m = out.data() + size_t{y} * width;
      for (uint32_t x = 0; x < width; ++x) m[x] = std::sqrt(gx[x] * gx[x] + gy[x] * gy[x]);
    }
  });
  return out;
}

void unsharp_image(GalleryImage& image, float sigma, float amount) {
  if (!(amount > 0.0f)) return;
  std::vector<float> blurred = image.pixels;
  gaussian_blur_plane(blurred, image.width, image.height, 3, sigma);
  for (size_t i = 0; i < blurred.size(); ++i) image.pixels[i] += (image.pixels[i] - blurred[i]) * amount;
}

void kuwahara_image(GalleryImage& image, uint32_t size) {
  const uint32_t w = image.width, h = image.height;
  if (w == 0 || h == 0) return;
  const uint32_t r = std::max<uint32_t>(1, size - size / 2);
  const size_t count = size_t{w} * h;
  std::vector<float> means(count * 5);
  for (size_t i = 0; i < count; ++i) {
    const float* p = image.pixels.data() + i * 3;
    const float l = color::luma(p[0], p[1], p[2]);
    float* m = means.data() + i * 5;
    m[0] = p[0], m[1] = p[1], m[2] = p[2], m[3] = l, m[4] = l * l;
  }
  box_mean_interleaved(means, w, h, 5, r);
  const int64_t ri = r;
  tbb::parallel_for(tbb::blocked_range<uint32_t>(0, h, 16), [&](const tbb::blocked_range<uint32_t>& band) {
    for (uint32_t y = band.begin(); y != band.end(); ++y) {
      // The windows above and below, rows clamped once per row; columns clamp only near the ends.
      const float* above = means.data() + static_cast<size_t>(std::clamp<int64_t>(y - ri, 0, h - 1)) * w * 5;
      const float* below = means.data() + static_cast<size_t>(std::clamp<int64_t>(y + ri, 0, h - 1)) * w * 5;
      float* p = image.pixels.data() + size_t{y} * w * 3;
      for (uint32_t x = 0; x < w; ++x, p += 3) {
        const size_t left = static_cast<size_t>(std::clamp<int64_t>(x - ri, 0, w - 1)) * 5;
        const size_t right = static_cast<size_t>(std::clamp<int64_t>(x + ri, 0, w - 1)) * 5;
        const float* windows[4] = {above + left, above + right, below + left, below + right};
        float best = std::numeric_limits<float>::max();
        const float* pick = nullptr;
        for (const float* m : windows) {
          const float variance = m[4] - m[3] * m[3];
          if (variance < best) {
            best = variance;
            pick = m;
          }
        }
        if (pick) {
          p[0] = pick[0], p[1] = pick[1], p[2] = pick[2];
        } else {
          p[0] = p[1] = p[2] = 0.0f;
        }
      }
    }
  });
}

void directional_box_blur(std::span<float> buffer, uint32_t channels, uint32_t width, uint32_t height, int32_t dx,
                          int32_t dy, uint32_t radius) {
  if (radius == 0 || channels == 0 || width == 0 || height == 0 || (dx == 0 && dy == 0)) return;
  if (buffer.size() < size_t{width} * height * channels) return;
  const auto inside = [&](int64_t c, int64_t r) { return c >= 0 && r >= 0 && c < width && r < height; };
  const double scale = 1.0 / (2.0 * radius + 1.0);
  const int64_t rr = radius;
  // Every pixel lies on exactly one line, so lines are blurred apart, those starting in a band of rows
  // on one worker. Each channel's sums run in the order of the plain running sum (first window, then one
  // add of the entering value less the leaving one per step), so the result does not depend on the split
  // or on the channels being stepped together; only the ends clamp their reads.
  tbb::parallel_for(tbb::blocked_range<int64_t>(0, height, 8), [&](const tbb::blocked_range<int64_t>& band) {
    std::vector<float> line;
    std::vector<double> sums(channels);
    for (int64_t r0 = band.begin(); r0 != band.end(); ++r0) {
      for (int64_t c0 = 0; c0 < width; ++c0) {
        if (inside(c0 - dx, r0 - dy)) continue;
        line.clear();
        if (dx == 1 && dy == 0) {
          const float* p = buffer.data() + static_cast<size_t>(r0) * width * channels;
          line.assign(p, p + size_t{width} * channels);
        } else {
          for (int64_t c = c0, r = r0; inside(c, r); c += dx, r += dy) {
            const float* p = buffer.data() + (static_cast<size_t>(r) * width + static_cast<size_t>(c)) * channels;
            line.insert(line.end(), p, p + channels);
          }
        }
        const int64_t n = static_cast<int64_t>(line.size() / channels);
        const float* v = line.data();
        const auto s = [&](int64_t k, uint32_t ch) {
          return double{v[static_cast<size_t>(std::clamp<int64_t>(k, 0, n - 1)) * channels + ch]};
        };
        for (uint32_t ch = 0; ch < channels; ++ch) {
          // The first window: the first value for -r..0, the line up to r, the last value past the end.
          double sum = static_cast<double>(rr + 1) * s(0, ch);
          for (int64_t k = 1; k <= std::min(rr, n - 1); ++k) sum += s(k, ch);
          if (rr > n - 1) sum += static_cast<double>(rr - (n - 1)) * s(n - 1, ch);
          sums[ch] = sum;
        }
        // Steps whose entering and leaving values both lie on the line read them without clamping.
        const int64_t plain_first = rr, plain_last = n - rr - 2;
        const auto out_at = [&](int64_t j) {
          return buffer.data() + (static_cast<size_t>(r0 + j * dy) * width + static_cast<size_t>(c0 + j * dx)) * channels;
        };
        for (int64_t j = 0; j < n; ++j) {
          float* out = out_at(j);
          if (j >= plain_first && j <= plain_last) {
            const float* enter = v + static_cast<size_t>(j + rr + 1) * channels;
            const float* leave = v + static_cast<size_t>(j - rr) * channels;
            for (uint32_t ch = 0; ch < channels; ++ch) {
              out[ch] = static_cast<float>(sums[ch] * scale);
              sums[ch] += double{enter[ch]} - double{leave[ch]};
            }
          } else {
            for (uint32_t ch = 0; ch < channels; ++ch) {
              out[ch] = static_cast<float>(sums[ch] * scale);
              sums[ch] += s(j + rr + 1, ch) - s(j - rr, ch);
            }
          }
        }
      }
    }
  });
}

std::array<float, 2> light_direction(std::string_view name) {
  constexpr float d = 0.70710677f;
  if (name == "left") return {-1.0f, 0.0f};
  if (name == "right") return {1.0f, 0.0f};
  if (name == "bottom") return {0.0f, 1.0f};
  if (name == "topLeft") return {-d, -d};
  if (name == "topRight") return {d, -d};
  if (name == "bottomLeft") return {-d, d};
  if (name == "bottomRight") return {d, d};
  return {0.0f, -1.0f};
}

float weave_height(float x, float y, float cell, float mix) {
  const int64_t parity = int64_t{floor_i32(x / cell)} + floor_i32(y / cell);
  const float t = (parity % 2 != 0) ? x : y;
  const float m = positive_mod(t, cell);
  const float s = std::sin(3.14159265f * m / cell);
  return (1.0f - mix) * s + mix * value_noise(x / (0.7f * cell), y / (2.0f * cell), 97);
}

float texture_height(std::string_view name, float x, float y, float scale) {
  const float u = x / scale, v = y / scale;
  if (name == "brick") {
    const float shift = (floor_i32(v / 12.0f) % 2 != 0) ? 12.0f : 0.0f;
    const float bx = positive_mod(u + shift, 24.0f), by = positive_mod(v, 12.0f);
    const float d = std::min({by, 12.0f - by, bx, 24.0f - bx});
    const float e = std::clamp((d - 0.6f) / 1.6f, 0.0f, 1.0f);
    return smoothstep(e) * (0.85f + 0.15f * value_noise(u / 3.0f, v / 3.0f, 91));
  }
  if (name == "burlap") return weave_height(u, v, 7.0f, 0.35f);
  if (name == "canvas") return weave_height(u, v, 3.5f, 0.18f);
  if (name == "blocks") {
    const float fx = positive_mod(u, 18.0f) / 18.0f, fy = positive_mod(v, 18.0f) / 18.0f;
    return std::min(1.0f, 4.0f * std::min({fx, 1.0f - fx, fy, 1.0f - fy}));
  }
  if (name == "frosted") return fractal_noise(u / 2.5f, v / 2.5f, 95);
  if (name == "tinyLens") {
    const float cx = 2.0f * (positive_mod(u, 12.0f) / 12.0f - 0.5f);
    const float cy = 2.0f * (positive_mod(v, 12.0f) / 12.0f - 0.5f);
    return std::sqrt(std::max(0.0f, 1.0f - cx * cx - cy * cy));
  }
  if (name == "sandstone")
    return 0.7f * fractal_noise(u / 7.0f, v / 7.0f, 93) +
           0.3f * lattice_hash(saturate_i32(std::trunc(u)), saturate_i32(std::trunc(v)), 94);
  return 0.5f;
}

void texturize_image(GalleryImage& image, std::string_view texture, float scaling, float relief,
                     std::string_view light, bool invert) {
  if (!(relief > 0.0f)) return;
  const float scale = std::min(std::max(scaling / 100.0f, 0.5f), 2.0f);
  const float k = relief / 50.0f * -3.0f;
  const float sign = invert ? -1.0f : 1.0f;
  // Plain names rather than a structured binding: the lambda below captures them, which C++20 allows
  // of bindings but clang 14 does not yet.
  const auto light_xy = light_direction(light);
  const float lx = std::get<0>(light_xy), ly = std::get<1>(light_xy);
  const auto height = [&](float a, float b) { return texture_height(texture, a, b, scale); };
  const GallerySpan rows = gallery_needed_rows(image), cols = gallery_needed_cols(image);
  if (rows.first >= rows.last || cols.first >= cols.last) return;
  const auto shade_pixel = [&](uint32_t row, uint32_t col, float left, float right, float up, float down) {
    const float hx = (right - left) / 2.0f * sign * k;
    const float hy = (down - up) / 2.0f * sign * k;
    const float shade = std::clamp((1.0f + lx * hx + ly * hy) / std::sqrt(1.0f + hx * hx + hy * hy), 0.0f, 2.0f);
    float* p = image.pixels.data() + (size_t{row} * image.width + col) * 3;
    p[0] *= shade, p[1] *= shade, p[2] *= shade;
  };
  // Heights at whole positions, one row of them per image row plus the rows and columns either side,
  // each read by its four neighbours: one texture lookup per pixel instead of four. Positions a step
  // apart are v + 1 and v - 1 exactly while every position in reach is below 2^24 in size.
  const int64_t first_x = int64_t{image.x0} + cols.first - 1, last_x = int64_t{image.x0} + cols.last;
  const int64_t first_y = int64_t{image.y0} + rows.first - 1, last_y = int64_t{image.y0} + rows.last;
  constexpr int64_t kExact = int64_t{1} << 24;
  if (first_x > -kExact && last_x < kExact && first_y > -kExact && last_y < kExact) {
    const size_t n = static_cast<size_t>(last_x - first_x + 1);
    std::vector<float> lines(3 * n);
    float *up = lines.data(), *here = up + n, *down = here + n;
    const auto fill = [&](float* line, int64_t y) {
      for (size_t i = 0; i < n; ++i)
        line[i] = height(static_cast<float>(first_x + static_cast<int64_t>(i)), static_cast<float>(y));
    };
    fill(up, first_y);
    fill(here, first_y + 1);
    for (uint32_t row = rows.first; row < rows.last; ++row) {
      fill(down, int64_t{image.y0} + row + 1);
      for (uint32_t col = cols.first; col < cols.last; ++col) {
        const size_t i = col - cols.first + 1;
        shade_pixel(row, col, here[i - 1], here[i + 1], up[i], down[i]);
      }
      float* spare = up;
      up = here, here = down, down = spare;
    }
    return;
  }
  for (uint32_t row = rows.first; row < rows.last; ++row) {
    const float y = static_cast<float>(int64_t{image.y0} + row);
    for (uint32_t col = cols.first; col < cols.last; ++col) {
      const float x = static_cast<float>(int64_t{image.x0} + col);
      shade_pixel(row, col, height(x - 1, y), height(x + 1, y), height(x, y - 1), height(x, y + 1));
    }
  }
}

namespace {

using EffectFn = void (*)(const GalleryEffect&, GalleryImage&, const FilterContext&);

// The effects by kind; none where this build does not hold the effect.
constexpr std::array<EffectFn, kGalleryEffectCount> kEffects = {
    render_colored_pencil, render_cutout,    render_dry_brush,  render_film_grain,    render_fresco,
    render_neon_glow,      render_paint_daubs, render_palette_knife, render_plastic_wrap, render_poster_edges,
    render_rough_pastels,  render_smudge_stick, render_sponge,        render_underpainting, render_watercolor,
    render_accented_edges, render_angled_strokes, render_crosshatch,  render_dark_strokes,  render_ink_outlines,
    render_spatter,        render_sprayed_strokes, render_sumi_e,     render_diffuse_glow,  render_glass,
    render_ocean_ripple,   render_bas_relief,  render_chalk_charcoal, render_charcoal,     render_chrome,
    render_conte_crayon,   render_graphic_pen, render_halftone_pattern, render_note_paper, render_photocopy,
    render_plaster,        render_reticulation, render_stamp,        render_torn_edges,   render_water_paper,
    render_glowing_edges,  render_craquelure,  render_grain,        render_mosaic_tiles, render_patchwork,
    render_stained_glass,  render_texturizer,
};

}  // namespace

bool gallery_effect_available(size_t kind) {
  return kind < kEffects.size() && kEffects[kind] != nullptr;
}

void render_gallery_effect(const GalleryEffect& effect, GalleryImage& image, const FilterContext& context) {
  if (!gallery_effect_available(effect.kind))
    base::raise_fault("the gallery effect " + std::to_string(effect.kind) + " is not available");
  if (image.width == 0 || image.height == 0) return;
  kEffects[effect.kind](effect, image, context);
}

std::vector<float> render_gallery(std::span<const GalleryEffect> effects, const SourceRegion& tile,
                                  const geom::Rect& target, const FilterContext& context) {
  std::vector<float> out = crop_region(tile, target);
  const int64_t tw = tile.rect.width(), th = tile.rect.height();
  if (tw < 1 || th < 1 || effects.empty() || tile.channels == 0) return out;
  const uint32_t n = tile.channels;
  const color::PixelFormat format{context.mode, raster::SampleType::F32, context.has_alpha};
  GalleryImage image;
  image.x0 = tile.rect.x0, image.y0 = tile.rect.y0, image.x1 = tile.rect.x1, image.y1 = tile.rect.y1;
  image.width = static_cast<uint32_t>(tw), image.height = static_cast<uint32_t>(th);
  image.pixels.assign(size_t{image.width} * image.height * 3, 0.0f);
  const size_t complete = std::min(tile.samples.size() / n, size_t{image.width} * image.height);
  // Modes whose three colour channels are the working RGB (pixel_to_rgba and rgba_to_pixel copy them)
  // skip the per-pixel conversions both ways.
  const bool rgb_mode = (context.mode == raster::ColorMode::Rgb || context.mode == raster::ColorMode::Indexed ||
                         context.mode == raster::ColorMode::Multichannel) &&
                        raster::channel_count(context.mode) == 3 && n >= 3;
  if (rgb_mode) {
    const float* s = tile.samples.data();
    float* d = image.pixels.data();
    for (size_t i = 0; i < complete; ++i, s += n, d += 3) d[0] = s[0], d[1] = s[1], d[2] = s[2];
  } else {
    for (size_t i = 0; i < complete; ++i) {
      const color::Rgba c = color::pixel_to_rgba(format, std::span<const float>(tile.samples.data() + i * n, n));
      image.pixels[i * 3] = c[0], image.pixels[i * 3 + 1] = c[1], image.pixels[i * 3 + 2] = c[2];
    }
  }
  // Pixels outside the target are not read back, so the effects may leave them as they are.
  image.need_x0 = target.x0, image.need_y0 = target.y0, image.need_x1 = target.x1, image.need_y1 = target.y1;
  for (size_t k = 0; k < effects.size(); ++k) {
    // Later effects read this one's result up to their reach around the target.
    const int64_t later = gallery_reach(effects.subspan(k + 1));
    image.need_x0 = static_cast<int32_t>(std::max<int64_t>(int64_t{target.x0} - later, image.x0));
    image.need_y0 = static_cast<int32_t>(std::max<int64_t>(int64_t{target.y0} - later, image.y0));
    image.need_x1 = static_cast<int32_t>(std::min<int64_t>(int64_t{target.x1} + later, image.x1));
    image.need_y1 = static_cast<int32_t>(std::min<int64_t>(int64_t{target.y1} + later, image.y1));
    render_gallery_effect(effects[k], image, context);
  }

  const int64_t w = target.width(), h = target.height();
  if (w < 1 || h < 1) return out;
  const auto clamp01 = [](float v) { return std::fmin(std::fmax(v, 0.0f), 1.0f); };
  for (int64_t row = 0; row < h; ++row) {
    const int64_t r = std::clamp<int64_t>(int64_t{target.y0} + row - image.y0, 0, int64_t{image.height} - 1);
    const float* line = image.pixels.data() + static_cast<size_t>(r) * image.width * 3;
    float* px = out.data() + static_cast<size_t>(row * w) * n;
    for (int64_t col = 0; col < w; ++col, px += n) {
      const int64_t c = std::clamp<int64_t>(int64_t{target.x0} + col - image.x0, 0, int64_t{image.width} - 1);
      const float* v = line + static_cast<size_t>(c) * 3;
      if (rgb_mode) {
        px[0] = clamp01(v[0]), px[1] = clamp01(v[1]), px[2] = clamp01(v[2]);
        continue;
      }
      const float a = context.has_alpha ? px[n - 1] : 1.0f;
      const color::Rgba rgba{clamp01(v[0]), clamp01(v[1]), clamp01(v[2]), a};
      const color::PixelSamples s = color::rgba_to_pixel(format, rgba);
      std::copy_n(s.values.begin(), std::min<size_t>(n, s.count), px);
      if (context.has_alpha) px[n - 1] = a;
    }
  }
  return out;
}

// ---- reach ----

namespace {

// Terms are formed in 64 bits so that no parameter, however large, overflows them; the chain's sum wraps
// in 32 bits.

// ceil and trunc saturated to the i32 range (NaN gives 0), widened.
int64_t ceil_i32(float v) { return saturate_i32(std::ceil(static_cast<double>(v))); }
int64_t trunc_i32(float v) { return saturate_i32(std::trunc(static_cast<double>(v))); }

// The radii of the three boxes behind a Gaussian of sigma s, summed.
int64_t box_reach(float s) {
  const std::array<uint32_t, 3> radii = raster::gaussian_box_radii(s);
  return int64_t{radii[0]} + radii[1] + radii[2];
}
int64_t g1(float s) { return s < 0.3f ? 0 : box_reach(s) + 1; }
int64_t g3(float s) { return s < 0.3f ? 2 : box_reach(s) + 3; }
// The Kuwahara window offset of size n.
int64_t kuwahara_offset(int64_t n) { return std::max<int64_t>(1, n - n / 2); }
// K(trunc(v) + 1) with negative v read as 0.
int64_t kuwahara_of(float v) { return kuwahara_offset(std::max<int64_t>(trunc_i32(v), 0) + 1); }

int64_t effect_reach(const GalleryEffect& e) {
  const auto p = [&](std::string_view name) { return effect_param(e, name); };
  switch (e.kind) {
    case 0: case 38: return 2;
    case 1: return g1((1.1f - 0.3f * p("edgeFidelity")) * p("edgeSimplicity") + 0.5f);
    case 2: case 4: return 2 * kuwahara_of(p("brushSize")) + 5;
    case 5: return g1(0.6f * std::fabs(p("glowSize")) + 0.5f);
    case 6: return 2 * kuwahara_offset(paint_daubs_radius(e)) + 6;
    case 7: return 2 * kuwahara_offset(trunc_i32(std::max(p("strokeSize") / 3.0f, 1.0f))) + 1 + g1(0.5f * p("softness"));
    case 8: return g3(0.5f * p("smoothness") + 0.5f + 0.2f * (15.0f - p("detail")));
    case 9: return g3(0.6f * p("edgeThickness") + 0.6f);
    case 10: case 31: return trunc_i32(0.5f * p("strokeLength")) + 2;
    case 11: return trunc_i32(1.5f * p("strokeLength")) + 2;
    case 12: return 2 * kuwahara_of(p("brushSize")) + 1;
    case 13: return g1(0.4f * p("brushSize") + 0.5f);
    case 14: return 2 * kuwahara_of(std::max((15.0f - p("brushDetail")) / 2.5f, 0.0f)) + 3;
    case 15: return g3(0.3f * p("smoothness") + 0.4f) + g1(0.5f * p("edgeWidth"));
    case 16: case 17: return trunc_i32(p("strokeLength") / 3.0f) + 4;
    case 18: return 9;
    case 19: return trunc_i32(0.5f * p("strokeLength")) + 3;
    case 20: return ceil_i32(p("sprayRadius")) + 2;
    case 21: return ceil_i32(p("sprayRadius")) + trunc_i32(0.5f * p("strokeLength")) + 3;
    case 22: return g3(0.2f * p("strokeWidth")) + trunc_i32(0.5f * p("strokeWidth"));
    case 24: return ceil_i32(2.0f * p("distortion")) + 2;
    case 25: return ceil_i32(0.9f * p("rippleMagnitude")) + 2;
    case 26: return g3(0.5f * p("smoothness") + 0.3f + 0.12f * (15.0f - p("detail")));
    case 28: return 4;
    case 29: return g3(0.4f * p("smoothness") + 1.0f);
    case 32: return g1(0.3f * p("size") + 0.5f);
    case 33: return 7;
    case 34: return g1(0.5f * p("detail") + 1.0f);
    case 35: return g1(0.8f * p("smoothness") + 0.5f) + 6;
    case 37: return g1(0.3f * p("smoothness") + 0.3f);
    case 39: return 2 * trunc_i32(p("fiberLength") / 6.0f) + 2;
    case 40: return g3(0.25f * p("smoothness") + 0.3f) + g1(0.4f * p("edgeWidth"));
    case 44: return ceil_i32(1.5f * p("squareSize") + 3.0f) + 2;
    case 45: return ceil_i32((1.6f * p("cellSize") + 1.0f) * 2.5f) + 2;
    // Film Grain, Diffuse Glow, Chalk & Charcoal, Conté Crayon, Reticulation, Craquelure, Grain, Mosaic
    // Tiles and Texturizer work pixel by pixel at document positions.
    default: return 0;
  }
}

}  // namespace

int32_t gallery_reach(std::span<const GalleryEffect> effects) {
  uint32_t sum = 0;
  for (const GalleryEffect& e : effects)
    sum += static_cast<uint32_t>(std::clamp<int64_t>(effect_reach(e), 0, std::numeric_limits<int32_t>::max()));
  return static_cast<int32_t>(sum);
}

}  // namespace qv::algo
