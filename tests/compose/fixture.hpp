// Small documents and layers built by hand for the compositor tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "doc/document.hpp"
#include "doc/layer.hpp"
#include "raster/surface.hpp"

namespace qv::compose::test {

inline raster::PixelFormat rgba(raster::SampleType st = raster::SampleType::U8) {
  return {raster::ColorMode::Rgb, st, true};
}

// A raster layer whose pixels in `r` are `color` (straight RGBA in the surface's format).
inline doc::Layer solid_layer(const geom::Rect& r, std::vector<float> color, raster::PixelFormat fmt = rgba()) {
  raster::Surface s = raster::new_surface(fmt);
  if (!r.empty()) {
    const auto fill = raster::fill_region(s, r, color);
    if (!fill) throw std::runtime_error("fill failed");
  }
  return doc::new_layer("layer", std::move(s));
}

// A layer with a smooth, position-dependent pattern in `r`, so tile seams would show.
inline doc::Layer pattern_layer(const geom::Rect& r, uint32_t seed, raster::PixelFormat fmt = rgba()) {
  raster::Surface s = raster::new_surface(fmt);
  const size_t spp = raster::samples_per_pixel(fmt);
  std::vector<float> v(static_cast<size_t>(r.area()) * spp);
  size_t i = 0;
  for (int32_t y = r.y0; y < r.y1; ++y) {
    for (int32_t x = r.x0; x < r.x1; ++x) {
      uint32_t h = (static_cast<uint32_t>(x) * 2654435761u) ^ (static_cast<uint32_t>(y) * 40503u) ^ seed;
      h ^= h >> 13;
      for (size_t c = 0; c < spp; ++c) {
        v[i++] = static_cast<float>((h >> (c * 5)) & 255u) / 255.0f;
      }
    }
  }
  if (!raster::write_region(s, r, v)) throw std::runtime_error("write failed");
  return doc::new_layer("pattern", std::move(s));
}

inline doc::Document make_doc(uint32_t w, uint32_t h, raster::ColorMode mode = raster::ColorMode::Rgb,
                              raster::SampleType depth = raster::SampleType::U8) {
  return doc::new_document("test", w, h, mode, depth);
}

}  // namespace qv::compose::test
