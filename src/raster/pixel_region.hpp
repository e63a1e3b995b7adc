// A rectangle of pixels detached from any surface: normalised f32 samples, row-major, colour channels of
// the mode first and straight alpha last, exactly width x height x channels values. Filters read their
// padded input in it, and the retouching brushes keep their working copy of a stroke in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "geom/geom.hpp"

namespace qv::raster {

struct PixelRegion {
  std::vector<float> samples;
  geom::Rect rect;
  uint32_t channels = 0;  // colour channels of the mode plus one for alpha

  // The first sample of pixel (x, y), which must lie inside `rect`.
  float* px(int32_t x, int32_t y) {
    return samples.data() + (static_cast<size_t>(int64_t{y} - rect.y0) * static_cast<size_t>(rect.width()) +
                             static_cast<size_t>(int64_t{x} - rect.x0)) *
                                channels;
  }
  const float* px(int32_t x, int32_t y) const { return const_cast<PixelRegion*>(this)->px(x, y); }
};

}  // namespace qv::raster
