// Compositor records: buffer sizing and the context filled from a document.
#include "compose/records.hpp"

#include <algorithm>
#include <cstdint>

#include "base/fault.hpp"
#include "base/numeric.hpp"
#include "doc/document.hpp"

namespace qv::compose {

// The limit is tested on the bytes of four floats per pixel, not on the pixel count, so callers
// can multiply the result by 4 to size a plane without overflow.
size_t checked_pixel_count(const geom::Rect& rect) {
  const uint64_t n = rect.area();
  QV_ASSERT(base::buffer_bytes(n, 4 * sizeof(float)).has_value(), "capacity overflow");
  return static_cast<size_t>(n);
}

RgbaBuffer::RgbaBuffer(const geom::Rect& r) : rect(r) {
  const size_t n = checked_pixel_count(r) * 4;
  prefault_plane(pixels, n);
  pixels.assign(n, 0.0f);
}

RgbaBuffer::RgbaBuffer(const geom::Rect& r, Unfilled) : rect(r) {
  const size_t n = checked_pixel_count(r) * 4;
  prefault_plane(pixels, n);
  // The plane's allocator makes this resize leave the new floats indeterminate, unlike the assign
  // in the zero-filling constructor.
  pixels.resize(n);
}

CompositeContext new_composite_context(const doc::Document& document, const PatternCache* patterns) {
  using raster::ColorMode;
  using raster::SampleType;
  CompositeContext ctx;
  const bool grey_like = document.mode == ColorMode::Bitmap || document.mode == ColorMode::Grayscale ||
                         document.mode == ColorMode::Duotone;
  // Grayscale U8 gets the flag with 1.732, RGB F32 gets it with 1.0, and RGB U8 leaves it off with
  // 1.732 still stored.
  ctx.exposure_gamma_set = grey_like || document.depth == SampleType::F32;
  ctx.exposure_gamma = document.depth == SampleType::F32 ? 1.0f : 1.732f;
  ctx.patterns = patterns;
  // Saturation clamps a size beyond the int32 range to 2147483647 instead of wrapping to a
  // negative edge.
  ctx.canvas = {0, 0, base::saturate_cast<int32_t>(static_cast<double>(document.width)),
                base::saturate_cast<int32_t>(static_cast<double>(document.height))};
  ctx.light = document.global_light;
  ctx.sample_type = document.depth;
  ctx.color_mode = document.mode;
  return ctx;
}

}  // namespace qv::compose
