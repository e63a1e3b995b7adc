// The coarse-to-fine membrane solver and the fills built on it.
#include "algo/poisson.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "base/fault.hpp"

namespace qv::algo {

namespace {

using Cancelled = std::function<bool()>;

// Gauss-Seidel over-relaxation of the hole pixels, in raster order, in place.
void relax_sor(uint32_t w, uint32_t h, std::span<const uint8_t> hole, std::span<float> v, int max_sweeps,
               float omega, const Cancelled& cancelled) {
  struct Entry {
    uint32_t index;
    uint8_t sides;
  };
  std::vector<Entry> list;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t i = y * w + x;
      if (hole[i] != 1) continue;
      const uint8_t sides =
          static_cast<uint8_t>((x > 0 ? 1 : 0) | (x + 1 < w ? 2 : 0) | (y > 0 ? 4 : 0) | (y + 1 < h ? 8 : 0));
      list.push_back({i, sides});
    }
  for (int sweep = 0; sweep < max_sweeps; ++sweep) {
    if (cancelled()) return;
    float largest = 0;
    for (const Entry& e : list) {
      const uint32_t i = e.index;
      float avg;
      if (e.sides == 15) {
        avg = (v[i - 1] + v[i + 1] + v[i - w] + v[i + w]) / 4.0f;
      } else {
        float sum = 0;
        int n = 0;
        if (e.sides & 1) sum += v[i - 1], ++n;
        if (e.sides & 2) sum += v[i + 1], ++n;
        if (e.sides & 4) sum += v[i - w], ++n;
        if (e.sides & 8) sum += v[i + w], ++n;
        if (n == 0) continue;
        avg = sum / static_cast<float>(n);
      }
      const float delta = (avg - v[i]) * omega;
      v[i] += delta;
      if (std::abs(delta) > largest) largest = std::abs(delta);
    }
    if (largest < 0.00002f) return;
  }
}

void solve_membrane(uint32_t w, uint32_t h, std::span<const uint8_t> hole, std::span<float> v, int depth,
                    const Cancelled& cancelled) {
  if (cancelled() || hole.empty()) return;
  size_t holes = 0;
  for (uint8_t b : hole) holes += b == 1;
  if (holes == 0) return;
  const size_t n = std::min(hole.size(), v.size());
  float known_sum = 0;
  size_t known = 0;
  for (size_t i = 0; i < n; ++i)
    if (hole[i] == 0) known_sum += v[i], ++known;
  if (known == 0) return;
  if (depth > 15 || w < 8 || h < 8 || holes <= 64) {
    const float mean = known_sum / static_cast<float>(known);
    for (size_t i = 0; i < n; ++i)
      if (hole[i] == 1) v[i] = mean;
    relax_sor(w, h, hole, v, 2000, 1.85f, cancelled);
    return;
  }
  const uint32_t cw = w - w / 2, ch = h - h / 2;
  std::vector<uint8_t> chole(size_t{cw} * ch, 1);
  std::vector<float> cv(size_t{cw} * ch, 0.0f);
  for (uint32_t cy = 0; cy < ch; ++cy)
    for (uint32_t cx = 0; cx < cw; ++cx) {
      float sum = 0;
      int cnt = 0;
      for (uint32_t dy = 0; dy < 2; ++dy)
        for (uint32_t dx = 0; dx < 2; ++dx) {
          const uint32_t x = 2 * cx + dx, y = 2 * cy + dy;
          if (x >= w || y >= h) continue;
          const size_t i = size_t{y} * w + x;
          if (hole[i] == 0) sum += v[i], ++cnt;
        }
      if (cnt > 0) {
        chole[size_t{cy} * cw + cx] = 0;
        cv[size_t{cy} * cw + cx] = sum / static_cast<float>(cnt);
      }
    }
  solve_membrane(cw, ch, chole, cv, depth + 1, cancelled);
  for (uint32_t y = 0; y < h; ++y) {
    const float fv =
        std::clamp((static_cast<float>(y) + 0.5f) * 0.5f - 0.5f, 0.0f, static_cast<float>(ch - 1));
    const uint32_t y0 = static_cast<uint32_t>(fv), y1 = std::min(y0 + 1, ch - 1);
    const float fy = fv - static_cast<float>(y0);
    for (uint32_t x = 0; x < w; ++x) {
      const size_t i = size_t{y} * w + x;
      if (hole[i] != 1) continue;
      const float fu =
          std::clamp((static_cast<float>(x) + 0.5f) * 0.5f - 0.5f, 0.0f, static_cast<float>(cw - 1));
      const uint32_t x0 = static_cast<uint32_t>(fu), x1 = std::min(x0 + 1, cw - 1);
      const float fx = fu - static_cast<float>(x0);
      auto c = [&](uint32_t xx, uint32_t yy) { return cv[size_t{yy} * cw + xx]; };
      const float top = c(x0, y0) + (c(x1, y0) - c(x0, y0)) * fx;
      const float bottom = c(x0, y1) + (c(x1, y1) - c(x0, y1)) * fx;
      v[i] = top + (bottom - top) * fy;
    }
  }
  relax_sor(w, h, hole, v, 30, 1.7f, cancelled);
}

// Builds each channel's plane with `plane_value`, solves it and writes it out with `write`; channels run
// as pool tasks from 4096 pixels on.
template <class PlaneValue, class Write>
void solve_channels(uint32_t w, uint32_t h, uint32_t channels, std::span<const uint8_t> hole,
                    const Cancelled& cancelled, PlaneValue plane_value, Write write) {
  const size_t n = size_t{w} * h;
  auto one = [&](uint32_t c) {
    std::vector<float> plane(n);
    for (size_t i = 0; i < n; ++i) plane[i] = hole[i] == 0 ? plane_value(i, c) : 0.0f;
    solve_membrane(w, h, hole, plane, 0, cancelled);
    for (size_t i = 0; i < n; ++i) write(i, c, plane[i]);
  };
  if (n < 4096) {
    for (uint32_t c = 0; c < channels; ++c) one(c);
  } else {
    tbb::parallel_for(uint32_t{0}, channels, [&](uint32_t c) { one(c); });
  }
}

void check_lengths(uint32_t w, uint32_t h, uint32_t channels, size_t image, size_t hole) {
  QV_ASSERT(image == size_t{w} * h * channels, "membrane fill: image length does not match its size");
  QV_ASSERT(hole == size_t{w} * h, "membrane fill: mask length does not match its size");
}

const Cancelled kNever = [] { return false; };

}  // namespace

std::vector<float> poisson_blend(uint32_t width, uint32_t height, uint32_t channels,
                                 std::span<const float> image, std::span<const uint8_t> hole) {
  return *poisson_fill(width, height, channels, image, hole, kNever);
}

std::optional<std::vector<float>> poisson_fill(uint32_t width, uint32_t height, uint32_t channels,
                                               std::span<const float> image, std::span<const uint8_t> hole,
                                               const std::function<bool()>& cancelled) {
  check_lengths(width, height, channels, image.size(), hole.size());
  if (cancelled()) return std::nullopt;
  std::vector<float> out(image.size(), 0.0f);
  solve_channels(
      width, height, channels, hole, cancelled, [&](size_t i, uint32_t c) { return image[i * channels + c]; },
      [&](size_t i, uint32_t c, float v) { out[i * channels + c] = v; });
  if (cancelled()) return std::nullopt;
  return out;
}

std::vector<float> poisson_heal(uint32_t width, uint32_t height, uint32_t channels,
                                std::span<const float> source, std::span<const float> target,
                                std::span<const uint8_t> hole) {
  QV_ASSERT(target.size() == source.size(), "healing blend: source and target differ in length");
  check_lengths(width, height, channels, source.size(), hole.size());
  std::vector<float> out(source.size(), 0.0f);
  solve_channels(
      width, height, channels, hole, kNever,
      [&](size_t i, uint32_t c) { return target[i * channels + c] - source[i * channels + c]; },
      [&](size_t i, uint32_t c, float v) {
        const size_t k = i * channels + c;
        out[k] = hole[i] == 1 ? source[k] + v : target[k];
      });
  return out;
}

std::vector<uint8_t> dilate_mask_square(uint32_t width, uint32_t height, std::span<const uint8_t> mask,
                                        uint32_t r) {
  QV_ASSERT(mask.size() == size_t{width} * height, "dilate_mask_square: mask length does not match its size");
  std::vector<uint8_t> rows(mask.size(), 0), out(mask.size(), 0);
  for (uint32_t y = 0; y < height; ++y) {
    const size_t row = size_t{y} * width;
    // Distance to the last set pixel on the left, carried along the row, then the same from the right.
    int64_t last = -int64_t{r} - 1 - 1;
    for (uint32_t x = 0; x < width; ++x) {
      if (mask[row + x]) last = x;
      if (int64_t{x} - last <= r) rows[row + x] = 1;
    }
    last = int64_t{width} + r + 1;
    for (uint32_t x = width; x-- > 0;) {
      if (mask[row + x]) last = x;
      if (last - int64_t{x} <= r) rows[row + x] = 1;
    }
  }
  for (uint32_t x = 0; x < width; ++x) {
    int64_t last = -int64_t{r} - 2;
    for (uint32_t y = 0; y < height; ++y) {
      if (rows[size_t{y} * width + x]) last = y;
      if (int64_t{y} - last <= r) out[size_t{y} * width + x] = 1;
    }
    last = int64_t{height} + r + 1;
    for (uint32_t y = height; y-- > 0;) {
      if (rows[size_t{y} * width + x]) last = y;
      if (last - int64_t{y} <= r) out[size_t{y} * width + x] = 1;
    }
  }
  return out;
}

}  // namespace qv::algo
