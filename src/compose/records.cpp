// Compositor records: buffer sizing and the context filled from a document.
#include "compose/records.hpp"

#include <sys/mman.h>

#include <cstdint>

#include "base/fault.hpp"
#include "base/numeric.hpp"
#include "doc/document.hpp"

namespace qv::compose {

size_t checked_pixel_count(const geom::Rect& rect) {
  const uint64_t n = rect.area();
  QV_ASSERT(base::buffer_bytes(n, 4 * sizeof(float)).has_value(), "capacity overflow");
  return static_cast<size_t>(n);
}

RgbaBuffer::RgbaBuffer(const geom::Rect& r) : rect(r) {
  const size_t n = checked_pixel_count(r) * 4;
  // Whole-document composites and preview strips run to hundreds of MiB. Zero-filling them through
  // 4 KiB page faults costs several times the fill itself, on the one thread that allocates, so large
  // buffers ask for huge pages before their first touch.
  constexpr size_t kHuge = size_t{1} << 21;
  if (n * sizeof(float) >= 8 * kHuge) {
    pixels.reserve(n);
    const auto begin = (reinterpret_cast<uintptr_t>(pixels.data()) + kHuge - 1) & ~uintptr_t{kHuge - 1};
    const auto end = reinterpret_cast<uintptr_t>(pixels.data() + n) & ~uintptr_t{kHuge - 1};
    if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
  pixels.assign(n, 0.0f);
}

CompositeContext new_composite_context(const doc::Document& document, const PatternCache* patterns) {
  using raster::ColorMode;
  using raster::SampleType;
  CompositeContext ctx;
  const bool grey_like = document.mode == ColorMode::Bitmap || document.mode == ColorMode::Grayscale ||
                         document.mode == ColorMode::Duotone;
  ctx.exposure_gamma_set = grey_like || document.depth == SampleType::F32;
  ctx.exposure_gamma = document.depth == SampleType::F32 ? 1.0f : 1.732f;
  ctx.patterns = patterns;
  ctx.canvas = {0, 0, base::saturate_cast<int32_t>(double{document.width}),
                base::saturate_cast<int32_t>(double{document.height})};
  ctx.light = document.global_light;
  ctx.sample_type = document.depth;
  ctx.color_mode = document.mode;
  return ctx;
}

}  // namespace qv::compose
