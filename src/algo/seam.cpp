// Seam energy, the dynamic-programming seam search, seam removal and insertion in batches.
#include "algo/seam.hpp"

#include <algorithm>
#include <cmath>

#include "base/fault.hpp"
#include "base/numeric.hpp"

namespace qv::algo {

namespace {

constexpr float kProtect = 10000.0f;

// The plane padded (with 0) or cut to width x height, so it can travel with the image's seams.
std::vector<float> full_plane(std::span<const float> plane, size_t count) {
  std::vector<float> out(count, 0.0f);
  std::copy_n(plane.begin(), std::min(plane.size(), count), out.begin());
  return out;
}

void add_protection(std::vector<float>& energy, std::span<const float> protection) {
  for (size_t i = 0; i < std::min(energy.size(), protection.size()); ++i) {
    const float p = protection[i];
    energy[i] += kProtect * (p >= 1.0f ? 1.0f : (p > 0.0f ? p : 0.0f));  // NaN counts as unprotected
  }
}

void report(const InpaintHooks& hooks, double f) {
  if (hooks.progress && std::isfinite(f)) hooks.progress(static_cast<float>(std::clamp(f, 0.0, 1.0)));
}

bool cancelled(const InpaintHooks& hooks) { return hooks.cancelled && hooks.cancelled(); }

}  // namespace

std::vector<float> seam_energy(uint32_t width, uint32_t height, uint32_t channels, std::span<const float> image) {
  const size_t w = width, h = height, ch = channels;
  QV_ASSERT(image.size() >= w * h * ch, "seam_energy: image smaller than its size");
  std::vector<float> e(w * h, 0.0f);
  for (size_t y = 0; y < h; ++y) {
    const size_t up = y == 0 ? 0 : y - 1, down = std::min(y + 1, h - 1);
    for (size_t x = 0; x < w; ++x) {
      const size_t left = x == 0 ? 0 : x - 1, right = std::min(x + 1, w - 1);
      float sum = 0.0f;
      for (size_t c = 0; c < ch; ++c) {
        const float v = image[(y * w + x) * ch + c];
        sum += std::fabs(v - image[(y * w + left) * ch + c]) + std::fabs(image[(y * w + right) * ch + c] - v) +
               std::fabs(v - image[(up * w + x) * ch + c]) + std::fabs(image[(down * w + x) * ch + c] - v);
      }
      e[y * w + x] = 0.5f * sum;
    }
  }
  return e;
}

Seam find_vertical_seam(uint32_t width, uint32_t height, std::span<const float> energy) {
  const size_t w = width, h = height;
  Seam seam(h, 0);
  if (w == 0 || h == 0) return seam;
  QV_ASSERT(energy.size() >= w * h, "find_vertical_seam: energy smaller than its size");
  std::vector<float> prev(energy.begin(), energy.begin() + static_cast<std::ptrdiff_t>(w)), cur(w);
  std::vector<uint8_t> dir(w * h, 1);
  for (size_t y = 1; y < h; ++y) {
    for (size_t x = 0; x < w; ++x) {
      float best = prev[x];
      uint8_t d = 1;
      if (x > 0 && prev[x - 1] < best) {
        best = prev[x - 1];
        d = 0;
      }
      if (x + 1 < w && prev[x + 1] < best) {
        best = prev[x + 1];
        d = 2;
      }
      cur[x] = best + energy[y * w + x];
      dir[y * w + x] = d;
    }
    std::swap(prev, cur);
  }
  size_t end = 0;
  for (size_t x = 1; x < w; ++x)
    if (base::total_order_key(prev[x]) < base::total_order_key(prev[end])) end = x;
  size_t x = end;
  for (size_t y = h; y-- > 0;) {
    seam[y] = static_cast<uint32_t>(x);
    if (y == 0) break;
    const uint8_t d = dir[y * w + x];
    if (d == 0) --x;
    else if (d == 2) ++x;
  }
  return seam;
}

std::vector<float> remove_vertical_seam(uint32_t width, uint32_t height, uint32_t channels,
                                        std::span<const float> image, const Seam& seam) {
  const size_t w = width, h = height, ch = channels;
  QV_ASSERT(w > 0 && seam.size() >= h && image.size() >= w * h * ch, "remove_vertical_seam: size mismatch");
  std::vector<float> out;
  out.reserve((w - 1) * h * ch);
  for (size_t y = 0; y < h; ++y) {
    QV_ASSERT(seam[y] < w, "remove_vertical_seam: seam outside the row");
    const float* row = image.data() + y * w * ch;
    out.insert(out.end(), row, row + size_t{seam[y]} * ch);
    out.insert(out.end(), row + (size_t{seam[y]} + 1) * ch, row + w * ch);
  }
  return out;
}

std::vector<float> transpose_image(uint32_t width, uint32_t height, uint32_t channels, std::span<const float> image) {
  const size_t w = width, h = height, ch = channels;
  QV_ASSERT(image.size() >= w * h * ch, "transpose_image: image smaller than its size");
  std::vector<float> out(w * h * ch);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x)
      for (size_t c = 0; c < ch; ++c) out[(x * h + y) * ch + c] = image[(y * w + x) * ch + c];
  return out;
}

std::vector<float> resize_bilinear(uint32_t width, uint32_t height, uint32_t channels, std::span<const float> image,
                                   uint32_t target_width, uint32_t target_height) {
  const size_t ch = channels;
  std::vector<float> out(size_t{target_width} * target_height * ch, 0.0f);
  if (width == 0 || height == 0 || target_height == 0 || target_width == 0) return out;
  QV_ASSERT(image.size() >= size_t{width} * height * ch, "resize_bilinear: image smaller than its size");
  auto source = [](uint32_t i, uint32_t src, uint32_t dst, uint32_t& a, uint32_t& b, float& f) {
    const float s = std::clamp((static_cast<float>(i) + 0.5f) * static_cast<float>(src) / static_cast<float>(dst) - 0.5f,
                               0.0f, static_cast<float>(src - 1));
    a = static_cast<uint32_t>(std::floor(s));
    f = s - static_cast<float>(a);
    b = std::min(a + 1, src - 1);
  };
  for (uint32_t i = 0; i < target_height; ++i) {
    uint32_t y0, y1;
    float fy;
    source(i, height, target_height, y0, y1, fy);
    for (uint32_t j = 0; j < target_width; ++j) {
      uint32_t x0, x1;
      float fx;
      source(j, width, target_width, x0, x1, fx);
      for (size_t c = 0; c < ch; ++c) {
        auto at = [&](uint32_t x, uint32_t y) { return image[(size_t{y} * width + x) * ch + c]; };
        const float top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * fx;
        const float bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * fx;
        out[(size_t{i} * target_width + j) * ch + c] = top + (bottom - top) * fy;
      }
    }
  }
  return out;
}

std::vector<float> skin_tone_mask(uint32_t width, uint32_t height, uint32_t channels, std::span<const float> image) {
  const size_t count = size_t{width} * height;
  std::vector<float> out(count, 0.0f);
  if (channels < 3) return out;
  QV_ASSERT(image.size() >= count * channels, "skin_tone_mask: image smaller than its size");
  for (size_t p = 0; p < count; ++p) {
    const float r = image[p * channels] * 255.0f, g = image[p * channels + 1] * 255.0f,
                b = image[p * channels + 2] * 255.0f;
    const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
    if (r > 95 && g > 40 && b > 20 && mx - mn > 15 && r > b && r > g && std::fabs(r - g) > 15) out[p] = 1.0f;
  }
  return out;
}

uint32_t seam_batch_size(uint32_t current, uint32_t target) {
  return current >= target ? 0 : std::min(std::max(current / 2, 1u), target - current);
}

std::optional<std::vector<float>> seam_carve_width(uint32_t width, uint32_t height, uint32_t channels,
                                                   std::span<const float> image, std::span<const float> protection,
                                                   uint32_t target_width, const InpaintHooks& hooks) {
  const size_t h = height, ch = channels;
  const uint32_t t = std::max(target_width, 1u);
  const uint32_t w0 = width;
  QV_ASSERT(image.size() >= size_t{width} * h * ch, "seam_carve_width: image smaller than its size");
  std::vector<float> img(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(size_t{width} * h * ch));
  if (height == 0 || width == 0 || width == t) return img;
  const bool has_protection = !protection.empty();
  std::vector<float> prot = has_protection ? full_plane(protection, size_t{width} * h) : std::vector<float>{};
  uint32_t cur = width;
  if (t < w0) {
    while (cur > t) {
      if (cancelled(hooks)) return std::nullopt;
      report(hooks, static_cast<double>(w0 - cur) / static_cast<double>(w0 - t));
      std::vector<float> energy = seam_energy(cur, height, channels, img);
      if (has_protection) add_protection(energy, prot);
      const Seam seam = find_vertical_seam(cur, height, energy);
      img = remove_vertical_seam(cur, height, channels, img, seam);
      if (has_protection) prot = remove_vertical_seam(cur, height, 1, prot, seam);
      --cur;
    }
    return img;
  }
  while (cur < t) {
    const uint32_t k = seam_batch_size(cur, t);
    std::vector<std::vector<uint32_t>> columns(h), chosen(h);
    for (auto& row : columns) {
      row.resize(cur);
      for (uint32_t x = 0; x < cur; ++x) row[x] = x;
    }
    std::vector<float> work = img, work_prot = prot;
    uint32_t l = cur;
    for (uint32_t s = 0; s < k && l > 0; ++s) {
      if (cancelled(hooks)) return std::nullopt;
      report(hooks, static_cast<double>(std::max<int64_t>(2 * int64_t{cur} - l - w0, 0)) / static_cast<double>(t - w0));
      std::vector<float> energy = seam_energy(l, height, channels, work);
      if (has_protection) add_protection(energy, work_prot);
      const Seam seam = find_vertical_seam(l, height, energy);
      for (size_t y = 0; y < h; ++y) {
        chosen[y].push_back(columns[y][seam[y]]);
        columns[y].erase(columns[y].begin() + seam[y]);
      }
      work = remove_vertical_seam(l, height, channels, work, seam);
      if (has_protection) work_prot = remove_vertical_seam(l, height, 1, work_prot, seam);
      --l;
    }
    const auto n = static_cast<uint32_t>(chosen[0].size());
    const uint32_t wide = cur + n;
    std::vector<float> grown(size_t{wide} * h * ch);
    std::vector<float> grown_prot(has_protection ? size_t{wide} * h : 0);
    for (size_t y = 0; y < h; ++y) {
      std::sort(chosen[y].begin(), chosen[y].end());
      size_t o = 0, next = 0;
      for (uint32_t x = 0; x < cur; ++x) {
        const float* p = img.data() + (y * cur + x) * ch;
        const float* q = img.data() + (y * cur + std::min(x + 1, cur - 1)) * ch;
        std::copy_n(p, ch, grown.data() + (y * wide + o) * ch);
        if (has_protection) grown_prot[y * wide + o] = prot[y * cur + x];
        ++o;
        for (; next < chosen[y].size() && chosen[y][next] == x; ++next, ++o) {
          for (size_t c = 0; c < ch; ++c) grown[(y * wide + o) * ch + c] = (p[c] + q[c]) * 0.5f;
          if (has_protection) grown_prot[y * wide + o] = prot[y * cur + x];
        }
      }
    }
    img = std::move(grown);
    prot = std::move(grown_prot);
    cur = wide;
    if (n == 0) break;  // nothing could be chosen: keep what exists instead of looping
  }
  return img;
}

std::optional<std::vector<float>> seam_carve(uint32_t width, uint32_t height, uint32_t channels,
                                             std::span<const float> image, std::span<const float> protection,
                                             uint32_t target_width, uint32_t target_height, const InpaintHooks& hooks) {
  const uint32_t tw = std::max(target_width, 1u), th = std::max(target_height, 1u);
  if (width == 0 || height == 0) return std::vector<float>(size_t{tw} * th * channels, 0.0f);
  const double dw = std::fabs(double(width) - tw), dh = std::fabs(double(height) - th);
  const double weight = dw + dh > 0 ? dw / (dw + dh) : 1.0;
  InpaintHooks first;
  first.cancelled = hooks.cancelled;
  if (hooks.progress)
    first.progress = [&hooks, weight](float p) { report(hooks, weight * static_cast<double>(p)); };
  auto wide = seam_carve_width(width, height, channels, image, protection, tw, first);
  if (!wide) return std::nullopt;
  if (height == th) return wide;
  std::vector<float> prot;
  if (!protection.empty()) {
    const std::vector<float> plane = full_plane(protection, size_t{width} * height);
    prot = transpose_image(tw, height, 1, resize_bilinear(width, height, 1, plane, tw, height));
  }
  InpaintHooks second;
  second.cancelled = hooks.cancelled;
  if (hooks.progress)
    second.progress = [&hooks, weight](float p) { report(hooks, weight + (1 - weight) * static_cast<double>(p)); };
  const std::vector<float> turned = transpose_image(tw, height, channels, *wide);
  auto tall = seam_carve_width(height, tw, channels, turned, prot, th, second);
  if (!tall) return std::nullopt;
  return transpose_image(th, tw, channels, *tall);
}

}  // namespace qv::algo
