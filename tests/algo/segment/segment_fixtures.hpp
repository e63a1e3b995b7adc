// Images drawn for the segmentation tests, and a pixel source that counts its full-resolution reads.
#pragma once

#include <atomic>
#include <cmath>
#include <random>
#include <utility>

#include "algo/region_mask.hpp"
#include "algo/segment/pixel_source.hpp"

namespace qv::algo::segment_fixtures {

inline RgbImage flat(uint64_t w, uint64_t h, Rgb c) { return RgbImage{std::vector<Rgb>(size_t(w * h), c), w, h}; }

// A red disc of radius r around (cx, cy) on a flat grey-blue backdrop, or on coloured clutter.
inline RgbImage disc_image(uint64_t w, uint64_t h, double cx, double cy, double r, bool clutter = false) {
  RgbImage img = flat(w, h, {0.45f, 0.5f, 0.55f});
  std::mt19937 rng(21);
  std::uniform_real_distribution<float> u(0.2f, 0.7f);
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      Rgb& p = img.pixels[size_t(y * w + x)];
      if (clutter && ((x / 7) + (y / 5)) % 3 == 0) p = {u(rng) * 0.6f, u(rng), u(rng)};
      if (std::hypot(double(x) + 0.5 - cx, double(y) + 0.5 - cy) < r) p = {0.85f, 0.2f, 0.15f};
    }
  return img;
}

// Blue sky over the top `horizon` rows, textured brown ground below.
inline RgbImage sky_over_ground(uint64_t w, uint64_t h, uint64_t horizon) {
  RgbImage img = flat(w, h, {0.3f, 0.5f, 0.9f});
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> u(-0.25f, 0.25f);
  for (uint64_t y = horizon; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      const float t = u(rng);
      img.pixels[size_t(y * w + x)] = {0.4f + t, 0.3f + t, 0.15f + t * 0.5f};
    }
  return img;
}

// Intersection over union of the mask (bytes >= 128) and the disc, over the box (x0, y0)..(x1, y1).
inline double disc_iou(const RegionMask& m, double cx, double cy, double r, int32_t x0, int32_t y0, int32_t x1,
                       int32_t y1) {
  double inter = 0, uni = 0;
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) {
      const bool truth = std::hypot(double(x) + 0.5 - cx, double(y) + 0.5 - cy) < r;
      const bool got = m.rect.contains(x, y) &&
                       m.coverage[size_t(y - m.rect.y0) * size_t(m.rect.width()) + size_t(x - m.rect.x0)] >= 128;
      inter += truth && got;
      uni += truth || got;
    }
  return uni ? inter / uni : 0;
}

class CountingSource final : public PixelSource {
 public:
  explicit CountingSource(RgbImage img) : inner_(std::move(img)) {}
  std::vector<float> read_rgba(const geom::Rect& r) const override { return inner_.read_rgba(r); }
  RgbImage read_rgb(const geom::Rect& r) const override {
    ++reads;
    return inner_.read_rgb(r);
  }
  RgbImage read_rgb_downsampled(const geom::Rect& r, uint64_t f) const override {
    return box_downsample_rgb(inner_.read_rgb(r), f);
  }
  mutable std::atomic<int> reads{0};

 private:
  ImagePixelSource inner_;
};

}  // namespace qv::algo::segment_fixtures
