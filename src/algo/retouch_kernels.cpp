// Dodge, burn, sponge, and the blur and sharpen of one rectangle.
#include "algo/retouch_kernels.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv::algo {

namespace {

float luma(const Rgb3& c) {
  return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
}

// Pulls the colour towards grey of luma t until it fits 0..1, keeping the hue.
Rgb3 fit_into_range(float t, Rgb3 c) {
  float lo = std::numeric_limits<float>::infinity(), hi = -std::numeric_limits<float>::infinity();
  for (float v : c) {
    if (std::isnan(v)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  float f = 1.0f;
  if (hi > 1.0f && hi - t > 1e-9f && (1.0f - t) / (hi - t) < 1.0f) f = (1.0f - t) / (hi - t);
  if (lo < 0.0f && t - lo > 1e-9f) {
    const float v = t / (t - lo);
    if (!std::isnan(v) && v <= f) f = v;
  }
  for (float& v : c) v = t + (v - t) * f;
  return c;
}

}  // namespace

Rgb3 dodge_burn_pixel(const Rgb3& color, float strength, ToneRange range, bool burn, bool protect_tones) {
  if (!(strength > 0.0f)) return color;
  const float d = std::min(strength, 1.0f);
  const float g = burn ? 1.0f + d : 1.0f / (1.0f + d);
  if (protect_tones) {
    const float l = luma(color);
    const float m = std::max(l, 0.0f), o = std::min(m, 1.0f);
    float nl;
    switch (range) {
      case ToneRange::Highlights: {
        const float w = d * o * o;
        nl = burn ? m - w * m : m + (1.0f - o) * w;
        break;
      }
      case ToneRange::Shadows: {
        const float w = d * (1.0f - o) * (1.0f - o);
        nl = burn ? m - w * m : m + (1.0f - o) * w;
        break;
      }
      default:
        nl = m + (std::pow(o, g) - m) * std::clamp(4.0f * m * (1.0f - m), 0.0f, 1.0f);
    }
    Rgb3 c = color;
    if (l > 1e-6f) {
      for (float& v : c) v *= nl / l;
    } else {
      c = {nl, nl, nl};
    }
    return fit_into_range(std::clamp(nl, 0.0f, 1.0f), c);
  }
  Rgb3 c;
  for (int k = 0; k < 3; ++k) {
    const float v = std::max(color[k], 0.0f), u = std::min(v, 1.0f);
    switch (range) {
      case ToneRange::Shadows:
        c[k] = burn ? v - d * (1.0f - u) * (1.0f - u) * v : v + d * (1.0f - u) * (1.0f - u) * (1.0f - u);
        break;
      case ToneRange::Highlights:
        c[k] = burn ? v - u * u * d * v : v + (1.0f - u) * u * u * d;
        break;
      default:
        c[k] = v + (std::pow(u, g) - v) * std::clamp(4.0f * v * (1.0f - v), 0.0f, 1.0f);
    }
  }
  return c;
}

Rgb3 sponge_pixel(const Rgb3& color, float strength, bool saturate, bool vibrance) {
  const float x = std::isnan(strength) ? 0.0f : std::clamp(strength, 0.0f, 1.0f);
  if (!(x > 0.0f)) return color;
  float lo = std::numeric_limits<float>::infinity(), hi = -std::numeric_limits<float>::infinity();
  for (float v : color) {
    if (std::isnan(v)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  const float s = hi > 1e-6f ? std::clamp((hi - lo) / hi, 0.0f, 1.0f) : 0.0f;
  const float k = saturate ? (vibrance ? 1.0f + x * (1.0f - s) : 1.0f + x)
                           : (vibrance ? 1.0f - x * (0.75f * s + 0.25f) : 1.0f - x);
  const float l = luma(color);
  Rgb3 c;
  for (int i = 0; i < 3; ++i) c[i] = l + (color[i] - l) * k;
  return fit_into_range(std::clamp(l, 0.0f, 1.0f), c);
}

std::vector<float> blur_region(std::span<const float> pixels, uint32_t width, uint32_t height,
                               uint32_t channels, std::optional<uint32_t> alpha_index, const geom::Rect& rect,
                               float sigma) {
  if (rect.empty()) return {};
  const double r3 = std::ceil(3.0 * double{sigma});
  const int32_t radius =
      std::max(std::isnan(r3) ? 0 : static_cast<int32_t>(std::clamp(r3, -2147483648.0, 2147483647.0)), 1);
  std::vector<float> kernel(static_cast<size_t>(2 * radius + 1));
  float sum = 0;
  const float denom = std::max(2.0f * sigma * sigma, 1e-6f);
  for (int32_t i = -radius; i <= radius; ++i)
    sum += kernel[size_t(i + radius)] = std::exp(-float(i) * float(i) / denom);
  for (float& k : kernel) k /= sum;
  const size_t rw = static_cast<size_t>(rect.width()), rh = static_cast<size_t>(rect.height());
  const size_t ch = channels, taps = kernel.size();
  const bool premul = alpha_index.has_value();
  const uint32_t ai = alpha_index.value_or(0);
  // One source row at a time, edge-clamped to rw + 2R pixels and premultiplied, then the horizontal taps
  // into the intermediate row; the vertical pass adds whole weighted rows.
  const size_t padded = rw + 2 * static_cast<size_t>(radius);
  const size_t rows = rh + 2 * static_cast<size_t>(radius);
  std::vector<float> mid(rows * rw * ch, 0.0f);
  // Large dabs split their rows over the pool; every row is computed the same way either way.
  auto rows_of = [&](size_t count, const auto& body) {
    if (rw * rh < 65536) {
      body(size_t{0}, count);
    } else {
      tbb::parallel_for(tbb::blocked_range<size_t>(0, count, 16),
                        [&](const tbb::blocked_range<size_t>& r) { body(r.begin(), r.end()); });
    }
  };
  rows_of(rows, [&](size_t first, size_t last) {
    std::vector<float> line(padded * ch);
    for (size_t j = first; j < last; ++j) {
      const int64_t y =
          std::clamp<int64_t>(int64_t{rect.y0} - radius + static_cast<int64_t>(j), 0, int64_t{height} - 1);
      const float* src_row = pixels.data() + static_cast<size_t>(y) * width * ch;
      for (size_t i = 0; i < padded; ++i) {
        const int64_t x =
            std::clamp<int64_t>(int64_t{rect.x0} - radius + static_cast<int64_t>(i), 0, int64_t{width} - 1);
        const float* p = src_row + static_cast<size_t>(x) * ch;
        float* l = line.data() + i * ch;
        for (size_t c = 0; c < ch; ++c) l[c] = p[c];
        if (premul)
          for (size_t c = 0; c < ch; ++c)
            if (c != ai) l[c] *= p[ai];
      }
      float* m = mid.data() + j * rw * ch;
      for (size_t k = 0; k < taps; ++k) {
        const float wgt = kernel[k];
        const float* l = line.data() + k * ch;
        for (size_t v = 0; v < rw * ch; ++v) m[v] += l[v] * wgt;
      }
    }
  });
  std::vector<float> out(rw * rh * ch, 0.0f);
  rows_of(rh, [&](size_t first, size_t last) {
    for (size_t j = first; j < last; ++j) {
      float* o = out.data() + j * rw * ch;
      for (size_t k = 0; k < taps; ++k) {
        const float wgt = kernel[k];
        const float* m = mid.data() + (j + k) * rw * ch;
        for (size_t v = 0; v < rw * ch; ++v) o[v] += m[v] * wgt;
      }
      if (!premul) continue;
      const float* own =
          pixels.data() + ((static_cast<size_t>(rect.y0) + j) * width + static_cast<size_t>(rect.x0)) * ch;
      for (size_t i = 0; i < rw; ++i) {
        float* px = o + i * ch;
        const float a = px[ai];
        for (size_t c = 0; c < ch; ++c)
          if (c != ai) px[c] = a > 1e-6f ? px[c] / a : own[i * ch + c];
      }
    }
  });
  return out;
}

std::vector<float> sharpen_region(std::span<const float> pixels, uint32_t width, uint32_t height,
                                  uint32_t channels, std::optional<uint32_t> alpha_index,
                                  const geom::Rect& rect, float amount, bool protect_detail) {
  std::vector<float> out = blur_region(pixels, width, height, channels, alpha_index, rect, 1.0f);
  const size_t rw = static_cast<size_t>(rect.width()), ch = channels;
  auto at = [&](int64_t x, int64_t y, size_t c) {
    x = std::clamp<int64_t>(x, 0, int64_t{width} - 1);
    y = std::clamp<int64_t>(y, 0, int64_t{height} - 1);
    return pixels[(static_cast<size_t>(y) * width + static_cast<size_t>(x)) * ch + c];
  };
  for (int32_t y = rect.y0; y < rect.y1; ++y)
    for (int32_t x = rect.x0; x < rect.x1; ++x) {
      float* o = out.data() + (static_cast<size_t>(y - rect.y0) * rw + static_cast<size_t>(x - rect.x0)) * ch;
      for (size_t c = 0; c < ch; ++c) {
        const float v = at(x, y, c);
        if (alpha_index && c == *alpha_index) {
          o[c] = v;
          continue;
        }
        float r = v + (v - o[c]) * amount;
        if (protect_detail) {
          float lo = std::numeric_limits<float>::infinity(), hi = -lo;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              const float n = at(int64_t{x} + dx, int64_t{y} + dy, c);
              if (std::isnan(n)) continue;
              lo = std::min(lo, n);
              hi = std::max(hi, n);
            }
          if (lo <= hi) r = std::clamp(r, lo, hi);
        }
        o[c] = r;
      }
    }
  return out;
}

}  // namespace qv::algo
