// Blurs along arcs and paths (Spin Blur, Path Blur) and the guided-filter noise reduction.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "algo/box_rings_p.hpp"
#include "algo/filter_kernels.hpp"
#include "algo/kernel_math_p.hpp"
#include "base/uninit_buffer.hpp"
#include "color/display_convert.hpp"

namespace qv::algo {

namespace {

// The three apply functions share one plan: copy the tile out of the source region, then overwrite
// just the pixels that change, so an early return hands back the copy. The two blurs go pixel by
// pixel: sample_count picks how many bilinear samples to add up along an arc or line, read from
// the source and not from the output, and finish_mean turns the sum into a mean. Noise reduction
// splits the whole region into brightness and colour-difference planes, smooths them through
// guided_filter_plane, and writes back the tile.
constexpr size_t kMaxChannels = 8;

// acc / n, colour divided back by the mean alpha (0 where it vanishes).
void finish_mean(std::array<float, kMaxChannels>& acc, size_t ch, bool alpha, uint32_t n) {
  for (size_t c = 0; c < ch; ++c) acc[c] /= static_cast<float>(n);
  if (!alpha) return;
  const float a = acc[ch - 1];
  // With mean colour 0.3 and mean alpha 0.5 the colour becomes 0.6. The small limit keeps a nearly
  // transparent mean from blowing up the quotient.
  for (size_t c = 0; c + 1 < ch; ++c) acc[c] = a > 0.0000001f ? acc[c] / a : 0.0f;
}

// Rounds up and keeps the count within 2 to 64, so 5.2 gives 6 and 900 gives 64. Callers divide by
// n - 1, which a count of 1 would make zero.
uint32_t sample_count(double v) {
  if (!(v == v)) return 2;
  return static_cast<uint32_t>(std::clamp(std::ceil(v), 2.0, 64.0));
}

}  // namespace

// Averages the source along an elliptical arc centred on the pixel, about the first pin whose
// ellipse holds it. Pin centres are fractions of the bounds' width and height, radii fractions of
// the shorter side, angles degrees.
Samples apply_spin_blur(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx,
                        const std::vector<SpinPin>& pins) {
  Samples out = crop_region(in, tile);
  const size_t ch = in.channels;
  if (out.empty() || ch == 0 || ch > kMaxChannels || pins.empty() || ctx.bounds.empty()) return out;
  const bool alpha = ctx.has_alpha && ch > 1;
  const geom::Rect& b = ctx.bounds;
  const float w = static_cast<float>(b.width()), h = static_cast<float>(b.height());
  const float S = std::max(std::min(w, h), 1.0f);
  float* o = out.data();
  for (int32_t y = tile.y0; y < tile.y1; ++y) {
    for (int32_t x = tile.x0; x < tile.x1; ++x, o += ch) {
      const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
      for (const SpinPin& pin : pins) {
        const float cx = static_cast<float>(b.x0) + pin.x * w, cy = static_cast<float>(b.y0) + pin.y * h;
        const float th = pin.angle * 0.017453292f;
        const float ct = std::cos(th), st = std::sin(th);
        const float dx = px - cx, dy = py - cy;
        const float rx = std::max(pin.radius_x, 0.001f), ry = std::max(pin.radius_y, 0.001f);
        // Turns the offset into the ellipse's axes and divides by the radii, so the ellipse
        // becomes a unit circle: q is 0 at the centre and 1 on the rim.
        const float u = (dx * ct + dy * st) / (rx * S), v = (dy * ct - dx * st) / (ry * S);
        const float q = std::sqrt(u * u + v * v);
        // The negated test also skips the pin when q is NaN.
        if (!(q < 1.0f)) continue;
        const float arc = std::clamp(pin.blur_angle, 0.0f, 360.0f) * 0.017453292f;
        // About one sample for every two pixels of arc: larger radius 0.25, q 0.5, S 810 and half
        // a radian make an arc of 50.6 pixels, so 25.3 rounds up to 26 samples.
        const uint32_t n = sample_count(static_cast<double>(std::max(pin.radius_x, pin.radius_y)) * q * S * arc * 0.5);
        std::array<float, kMaxChannels> acc{};
        for (uint32_t i = 0; i < n; ++i) {
          const float phi = (static_cast<float>(i) / static_cast<float>(n - 1) - 0.5f) * arc;
          const float cp = std::cos(phi), sp = std::sin(phi);
          const float a = (u * cp - v * sp) * pin.radius_x * S, bb = (u * sp + v * cp) * pin.radius_y * S;
          accumulate_bilinear(in, cx + a * ct - bb * st, cy + a * st + bb * ct, b, alpha, {acc.data(), ch});
        }
        finish_mean(acc, ch, alpha, n);
        // Fades the blur out towards the rim with a smoothstep: full up to q 0.85, half at 0.925
        // (s 0.5, m 0.5), none at 1, so the ellipse leaves no hard edge.
        const float s = std::clamp((q - 0.85f) / 0.15f, 0.0f, 1.0f);
        const float m = 1.0f - (3.0f - 2.0f * s) * s * s;
        for (size_t c = 0; c < ch; ++c) o[c] = o[c] + (acc[c] - o[c]) * m;
        break;  // the first pin that holds the pixel is the only one applied
      }
    }
  }
  return out;
}

// Averages the source along a straight line through each pixel; its direction and length are means
// over all segments, weighted by nearness. The average replaces the pixel outright, with no fade.
Samples apply_path_blur(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx,
                        const std::vector<BlurPath>& paths) {
  Samples out = crop_region(in, tile);
  const size_t ch = in.channels;
  if (out.empty() || ch == 0 || ch > kMaxChannels || ctx.bounds.empty()) return out;
  const bool alpha = ctx.has_alpha && ch > 1;
  const geom::Rect& b = ctx.bounds;
  const float w = static_cast<float>(b.width()), h = static_cast<float>(b.height());
  struct Segment {
    float ax, ay, bx, by, t0, t1, taper, speed;
  };
  std::vector<Segment> segments;
  for (const BlurPath& path : paths) {
    if (path.points.size() < 2) continue;
    std::vector<std::array<float, 2>> pts;
    for (const auto& p : path.points)
      pts.push_back({static_cast<float>(b.x0) + p[0] * w, static_cast<float>(b.y0) + p[1] * h});
    float total = 0.0f;
    for (size_t i = 1; i < pts.size(); ++i) total += std::hypot(pts[i][0] - pts[i - 1][0], pts[i][1] - pts[i - 1][1]);
    total = std::max(total, 0.001f);
    float before = 0.0f;
    for (size_t i = 1; i < pts.size(); ++i) {
      const float len = std::hypot(pts[i][0] - pts[i - 1][0], pts[i][1] - pts[i - 1][1]);
      // Pieces of 30 and 10 pixels get t 0 to 0.75 and 0.75 to 1. The sign of the speed is
      // dropped, as the samples run equally far both ways.
      segments.push_back({pts[i - 1][0], pts[i - 1][1], pts[i][0], pts[i][1], before / total, (before + len) / total,
                          std::clamp(path.taper, 0.0f, 100.0f) / 100.0f, std::fabs(path.speed)});
      before += len;
    }
  }
  if (segments.empty()) return out;
  float* o = out.data();
  for (int32_t y = tile.y0; y < tile.y1; ++y) {
    for (int32_t x = tile.x0; x < tile.x1; ++x, o += ch) {
      const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
      float wsum = 0.0f, lsum = 0.0f, ex = 0.0f, ey = 0.0f;
      for (const Segment& s : segments) {
        const float kx = s.bx - s.ax, ky = s.by - s.ay;
        const float l2 = std::max(kx * kx + ky * ky, 0.000001f);
        // The nearest point of the segment, as a fraction from a to b; the floor on l2 lets a
        // zero-length segment act as a point.
        const float m = std::clamp(((px - s.ax) * kx + (py - s.ay) * ky) / l2, 0.0f, 1.0f);
        const float rx = px - s.ax - m * kx, ry = py - s.ay - m * ky;
        const float wgt = 1.0f / (rx * rx + ry * ry + 1.0f);
        wsum += wgt;
        // Taper shortens the blur along the path: taper 0.5 and speed 40 at three quarters of the
        // way give (1 - 0.375) x 40 = 25 pixels.
        lsum += (1.0f - s.taper * (s.t0 + (s.t1 - s.t0) * m)) * s.speed * wgt;
        const float kl = std::sqrt(kx * kx + ky * ky);
        if (kl > 0.0f) {
          ex += wgt * kx / kl;
          ey += wgt * ky / kl;
        }
      }
      const float length = lsum / wsum;
      const float el = std::sqrt(ex * ex + ey * ey);
      // Leaves the copied pixel alone when the blur is under half a pixel, when opposing
      // directions cancel out, or when either value is NaN.
      if (!(length >= 0.5f) || !(el >= 0.000001f)) continue;
      const float dx = ex / el, dy = ey / el;
      // Keeps samples at most 1.5 pixels apart until the cap of 64: a length of 30 gives 20 steps,
      // so 21 samples.
      const uint32_t n = sample_count(std::ceil(static_cast<double>(length) / 1.5) + 1.0);
      std::array<float, kMaxChannels> acc{};
      for (uint32_t i = 0; i < n; ++i) {
        const float off = (static_cast<float>(i) / static_cast<float>(n - 1) - 0.5f) * length;
        accumulate_bilinear(in, px + off * dx, py + off * dy, b, alpha, {acc.data(), ch});
      }
      finish_mean(acc, ch, alpha, n);
      std::copy_n(acc.begin(), ch, o);
    }
  }
  return out;
}

namespace {

// a and b of `pixels` pixels from their interleaved means (I, p, I I, I p), interleaved (a, b).
void guided_plane_coefficients(const float* m, float* __restrict ab, size_t pixels, float eps) {
  for (size_t k = 0; k < pixels; ++k) {
    const float mi = m[k * 4], mp = m[k * 4 + 1], mii = m[k * 4 + 2], mip = m[k * 4 + 3];
    const float a = (mip - mi * mp) / (std::max(mii - mi * mi, 0.0f) + eps);
    ab[k * 2] = a;
    ab[k * 2 + 1] = mp - a * mi;
  }
}

// The guided filter of a whole w x h plane (r above 0) through rings of rows (box_rings_p.hpp), in the
// arithmetic of the plane passes below: the interleaved means of I, p, I I and I p, a and b of each row
// as its means are made, their means the same way, and each output row A I + B.
void guided_plane_rings(const float* I, const float* p, uint32_t w, uint32_t h, uint32_t r, float eps, float* q) {
  const uint64_t W = w;
  detail::ChainedMeans chain;
  chain.pixels = W, chain.height = h, chain.radius = r;
  // The first pass averages four values per pixel, the second the pairs (a, b).
  chain.first_channels = 4, chain.second_channels = 2;
  detail::chained_ring_means(
      chain,
      [&](size_t, uint64_t y0, uint64_t count, base::UninitVector<float>& scratch) -> const float* {
        scratch.resize(count * W * 4);
        for (uint64_t i = 0; i < count * W; ++i) {
          const float g = I[y0 * W + i], v = p[y0 * W + i];
          scratch[i * 4] = g, scratch[i * 4 + 1] = v, scratch[i * 4 + 2] = g * g, scratch[i * 4 + 3] = g * v;
        }
        return scratch.data();
      },
      // A strip of x0 .. x0 + n samples of quadruples is pixels x0 / 4 on, its pairs from sample x0 / 2.
      [&](uint64_t y0, uint64_t y1, uint64_t x0, uint64_t n, const std::array<float*, 4>& m, const auto& coefficient) {
        for (uint64_t y = y0; y < y1; ++y)
          guided_plane_coefficients(m[0] + (y - y0) * n, coefficient(0, y) + x0 / 2, n / 4, eps);
      },
      [&](uint64_t y0, uint64_t y1, uint64_t x0, uint64_t n, const std::array<float*, 4>& m) {
        for (uint64_t y = y0; y < y1; ++y) {
          const float* ab = m[0] + (y - y0) * n;
          const uint64_t first = y * W + x0 / 2;
          for (uint64_t k = 0; k < n / 2; ++k) q[first + k] = ab[k * 2] * I[first + k] + ab[k * 2 + 1];
        }
      });
}

}  // namespace

// Fits p as a times guide plus b in each window, averages a and b, and evaluates them at each
// pixel, so strong edges of the guide survive. The ring path and the plane path repeat the same
// formulas, and a change to one must go into both.
base::UninitVector<float> guided_filter_plane(std::span<const float> guide, std::span<const float> p, uint32_t w,
                                              uint32_t h, uint32_t r, float eps) {
  const size_t n = std::min({guide.size(), p.size(), static_cast<size_t>(w) * h});
  if (r > 0 && n == static_cast<size_t>(w) * h && 4 * n >= kParallelBlurSamples) {
    // A large plane whole: its means stream through rings instead of going out and back as planes.
    base::UninitVector<float> q(n);
    guided_plane_rings(guide.data(), p.data(), w, h, r, eps, q.data());
    return q;
  }
  // The element-wise steps go on the pool in blocks of rows (each value computed alone, so the split
  // changes nothing); the box means parallelise themselves on large planes.
  const auto each = [n](auto&& step) {
    constexpr size_t kBlock = size_t{1} << 16;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, n >= kParallelBlurSamples ? kBlock : std::max<size_t>(n, 1)),
                      [&](const tbb::blocked_range<size_t>& range) {
                        for (size_t i = range.begin(); i < range.end(); ++i) step(i);
                      });
  };
  // Written in full below: no zeroing first, which would take one thread as long as the steps take all.
  base::UninitVector<float> four(n * 4);
  each([&](size_t i) {
    four[i * 4] = guide[i];
    four[i * 4 + 1] = p[i];
    four[i * 4 + 2] = guide[i] * guide[i];
    four[i * 4 + 3] = guide[i] * p[i];
  });
  // Works in place: from here four holds window means, not products.
  box_mean_interleaved(four, w, h, 4, r);
  base::UninitVector<float> ab(n * 2);
  each([&](size_t i) {
    const float mi = four[i * 4], mp = four[i * 4 + 1], mii = four[i * 4 + 2], mip = four[i * 4 + 3];
    const float a = (mip - mi * mp) / (std::max(mii - mi * mi, 0.0f) + eps);
    ab[i * 2] = a;
    ab[i * 2 + 1] = mp - a * mi;
  });
  box_mean_interleaved(ab, w, h, 2, r);
  base::UninitVector<float> q(n);
  each([&](size_t i) { q[i] = ab[i * 2] * guide[i] + ab[i * 2 + 1]; });
  return q;
}

namespace {

uint32_t rounded_radius(float v, uint32_t most) {
  return static_cast<uint32_t>(std::min(std::round(std::clamp(v, 0.0f, static_cast<float>(most))), static_cast<float>(most)));
}

}  // namespace

// Filters the whole region, because neighbours outside the tile count. The order matters: block
// borders, then brightness, then colour guided by the smoothed brightness, then sharpening, each
// building on the Y left before it.
Samples apply_reduce_noise(const SourceRegion& in, const geom::Rect& tile, raster::ColorMode mode, bool has_alpha,
                           const ReduceNoiseParams& params) {
  Samples out = crop_region(in, tile);
  const size_t ch = in.channels;
  const raster::PixelFormat format{mode, raster::SampleType::F32, has_alpha};
  if (out.empty() || ch < raster::samples_per_pixel(format) || !detail::readable(in) || in.rect.empty()) return out;
  const float s = std::clamp(params.strength, 0.0f, 10.0f) / 10.0f;
  const float preserve = std::clamp(params.preserve_details, 0.0f, 100.0f);
  const float c = std::clamp(params.reduce_color_noise, 0.0f, 100.0f) / 100.0f;
  const float k = std::clamp(params.sharpen_details, 0.0f, 100.0f) / 100.0f;
  // NaN settings count as off.
  if (!(s > 0.0f) && !(c > 0.0f) && !(k > 0.0f) && !params.remove_jpeg_artifact) return out;
  const bool grey = mode == raster::ColorMode::Bitmap || mode == raster::ColorMode::Grayscale ||
                    mode == raster::ColorMode::Duotone;
  const bool lab = mode == raster::ColorMode::Lab;
  const bool rgb = mode == raster::ColorMode::Rgb;
  const uint32_t w = static_cast<uint32_t>(in.rect.width()), h = static_cast<uint32_t>(in.rect.height());
  const size_t n = static_cast<size_t>(w) * h;
  std::vector<float> Y(n), D1, D2;
  if (!grey) D1.resize(n), D2.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const float* px = in.samples.data() + i * ch;
    if (grey) {
      Y[i] = px[0];
    } else if (lab) {
      Y[i] = px[0], D1[i] = px[1], D2[i] = px[2];
    } else {
      float r = px[0], g = px[1], bl = px[2];
      if (!rgb) {
        const color::Rgba v = color::pixel_to_rgba(format, {px, ch});
        r = v[0], g = v[1], bl = v[2];
      }
      // The weights add up to 1, so a neutral pixel has both differences 0.
      Y[i] = 0.299f * r + 0.587f * g + 0.114f * bl;
      D1[i] = bl - Y[i];
      D2[i] = r - Y[i];
    }
  }
  if (params.remove_jpeg_artifact && w > 2 && h > 2) {
    // Neighbours are read from the copy so that pixels already softened do not feed later ones.
    const std::vector<float> copy = Y;
    for (uint32_t yy = 1; yy + 1 < h; ++yy)
      for (uint32_t xx = 1; xx + 1 < w; ++xx) {
        // Document coordinates fix the 8-pixel grid wherever the region starts; remainders 7 and 0
        // are the two sides of a block border.
        const int64_t ax = detail::floor_mod(int64_t{in.rect.x0} + xx, 8), ay = detail::floor_mod(int64_t{in.rect.y0} + yy, 8);
        if (!(ax == 0 || ax == 7 || ay == 0 || ay == 7)) continue;
        float sum = 0.0f;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) sum += copy[(yy + dy) * static_cast<size_t>(w) + xx + dx];
        const size_t i = yy * static_cast<size_t>(w) + xx;
        Y[i] = 0.5f * copy[i] + 0.5f * sum / 9.0f;
      }
  }
  if (s > 0.0f) {
    const uint32_t r = rounded_radius(s * 10.0f * 0.4f + 1.0f, 5);
    const float base = 0.05f * s + 0.004f;
    // The 1.05 keeps eps above 0 at full preservation, where it is 1/21 of its value at none.
    const float eps = (1.05f - preserve / 100.0f) * base * base;
    const auto q = guided_filter_plane(Y, Y, w, h, r, eps);
    // The square root lifts weak settings: strength 2.5 gives s 0.25 and a mix of 0.5.
    const float mix = std::sqrt(s);
    for (size_t i = 0; i < n; ++i) Y[i] = Y[i] + (q[i] - Y[i]) * mix;
  }
  if (c > 0.0f && !grey) {
    const uint32_t r = rounded_radius(8.0f * c + 1.0f, 9);
    const float base = 0.05f * c + 0.01f;
    for (std::vector<float>* d : {&D1, &D2}) {
      const auto q = guided_filter_plane(Y, *d, w, h, r, base * base);
      for (size_t i = 0; i < n; ++i) (*d)[i] = (*d)[i] + (q[i] - (*d)[i]) * c;
    }
  }
  if (k > 0.0f) {
    std::vector<float> blurred = Y;
    gaussian_blur_plane(blurred, w, h, 1, 1.0f);
    // Adds back up to 1.2 times the detail the blur removed; smoothing comes first so that less
    // noise is sharpened.
    for (size_t i = 0; i < n; ++i) Y[i] = Y[i] + (Y[i] - blurred[i]) * k * 1.2f;
  }
  const int64_t tw = tile.width();
  for (int32_t yy = tile.y0; yy < tile.y1; ++yy)
    for (int32_t xx = tile.x0; xx < tile.x1; ++xx) {
      // A tile pixel outside the source region keeps its copied value.
      const int64_t at = detail::region_index(in, xx, yy);
      if (at < 0) continue;
      const size_t i = static_cast<size_t>(at) / ch;
      float* px = out.data() + ((int64_t{yy} - tile.y0) * tw + (int64_t{xx} - tile.x0)) * ch;
      if (grey) {
        px[0] = Y[i];
        continue;
      }
      if (lab) {
        px[0] = Y[i], px[1] = D1[i], px[2] = D2[i];
        continue;
      }
      const float r = Y[i] + D2[i], bl = Y[i] + D1[i];
      // Solves the brightness formula for green: Y 0.5, r 0.7 and bl 0.5 give about 0.398.
      const float g = (Y[i] - 0.299f * r - 0.114f * bl) / 0.587f;
      if (rgb) {
        px[0] = r, px[1] = g, px[2] = bl;
        continue;
      }
      const float a = has_alpha ? px[ch - 1] : 1.0f;
      const color::PixelSamples back = color::rgba_to_pixel(format, {r, g, bl, a});
      for (size_t j = 0; j < ch && j < back.count; ++j) px[j] = back.values[j];
    }
  return out;
}

}  // namespace qv::algo
