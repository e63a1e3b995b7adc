// Pictures for the photo merge tests: one drawn scene (overlapping rectangles and disks of many tones,
// so corners and texture are everywhere) and documents cut from it, shifted or darkened, as the
// merges' sources.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "doc/document.hpp"
#include "doc/tree.hpp"
#include "raster/surface.hpp"

namespace qv::test {

// Linear RGB in 0..1, w x h x 3, the same for the same arguments.
inline std::vector<float> drawn_scene(uint32_t w, uint32_t h, uint64_t seed = 7) {
  std::vector<float> rgb(size_t{w} * h * 3, 0.45f);
  uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<double>(state % 1000003) / 1000003.0;
  };
  const int shapes = static_cast<int>(w * h / 900);
  for (int s = 0; s < shapes; ++s) {
    const double cx = next() * w, cy = next() * h, rx = 6 + next() * 30, ry = 6 + next() * 30;
    const float r = static_cast<float>(next()), g = static_cast<float>(next()), b = static_cast<float>(next());
    const bool disk = next() < 0.4;
    const int x0 = std::max(0, int(cx - rx)), x1 = std::min(int(w), int(cx + rx));
    const int y0 = std::max(0, int(cy - ry)), y1 = std::min(int(h), int(cy + ry));
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        if (disk && std::pow((x - cx) / rx, 2) + std::pow((y - cy) / ry, 2) > 1) continue;
        float* p = rgb.data() + (size_t(y) * w + size_t(x)) * 3;
        p[0] = r, p[1] = g, p[2] = b;
      }
  }
  return rgb;
}

// A document of the scene's part [x0, x0 + w) x [y0, y0 + h), each value times `gain` and a lens
// fall-off e^(vignette r^2) (r^2 = 1 at the corners), clamped, then encoded by `encode` when given (the
// scene being linear light, as a profile's curve stores it), in `depth`; one opaque layer.
inline doc::Document scene_document(const std::vector<float>& scene, uint32_t scene_width, int32_t x0, int32_t y0,
                                    uint32_t w, uint32_t h, const std::string& name, float gain = 1.0f,
                                    raster::SampleType depth = raster::SampleType::U8, float vignette = 0.0f,
                                    float (*encode)(float) = nullptr) {
  doc::Document d = doc::new_document(name, w, h, raster::ColorMode::Rgb, depth);
  std::vector<float> px(size_t{w} * h * 4);
  const uint32_t scene_height = static_cast<uint32_t>(scene.size() / 3 / scene_width);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t sx = std::clamp<int64_t>(int64_t{x0} + x, 0, scene_width - 1);
      const uint32_t sy = std::clamp<int64_t>(int64_t{y0} + y, 0, scene_height - 1);
      const float* s = scene.data() + (size_t{sy} * scene_width + sx) * 3;
      float* p = px.data() + (size_t{y} * w + x) * 4;
      const double dx = x + 0.5 - w / 2.0, dy = y + 0.5 - h / 2.0;
      const float fall = static_cast<float>(std::exp(vignette * (dx * dx + dy * dy) / (0.25 * (double(w) * w + double(h) * h))));
      for (int c = 0; c < 3; ++c) {
        p[c] = std::clamp(s[c] * gain * fall, 0.0f, 1.0f);
        if (encode) p[c] = encode(p[c]);
      }
      p[3] = 1.0f;
    }
  raster::Surface s = raster::new_surface(doc::layer_pixel_format(d));
  EXPECT_TRUE(raster::write_region(s, doc::canvas_rect(d), px));
  d.layers.push_back(doc::new_layer("Background", std::move(s)));
  return d;
}

}  // namespace qv::test
