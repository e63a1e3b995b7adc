// Compositor records: buffer sizing and the context filled from a document.
#include "compose/records.hpp"

#include <sys/mman.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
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

void prefault_memory(float* values, size_t n) {
  // Whole-document composites, preview strips and effect maps run to hundreds of MiB. Zero-filling
  // them through 4 KiB page faults on the one allocating thread costs several times the fill itself,
  // so large planes ask for huge pages and have the pool fault them in, 16 MiB per task, before the
  // fill.
  constexpr size_t kHuge = size_t{1} << 21;
  static_assert(kPrefaultBytes == 8 * kHuge);
  const auto first = reinterpret_cast<uintptr_t>(values);
  const auto last = reinterpret_cast<uintptr_t>(values + n);
  const uintptr_t huge0 = (first + kHuge - 1) & ~uintptr_t{kHuge - 1}, huge1 = last & ~uintptr_t{kHuge - 1};
  if (huge1 > huge0) (void)madvise(reinterpret_cast<void*>(huge0), huge1 - huge0, MADV_HUGEPAGE);
  const uintptr_t page0 = first & ~uintptr_t{4095};
  constexpr size_t kChunk = 8 * kHuge;
  const size_t chunks = (last - page0 + kChunk - 1) / kChunk;
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(size_t{0}, chunks, [&](size_t c) {
      const uintptr_t a = page0 + c * kChunk;
      // Only a hint: where the kernel cannot populate, the fill faults the pages itself.
      (void)madvise(reinterpret_cast<void*>(a), std::min<uintptr_t>(kChunk, last - a), MADV_POPULATE_WRITE);
    });
  });
}

RgbaBuffer::RgbaBuffer(const geom::Rect& r) : rect(r) {
  const size_t n = checked_pixel_count(r) * 4;
  prefault_plane(pixels, n);
  pixels.assign(n, 0.0f);
}

RgbaBuffer::RgbaBuffer(const geom::Rect& r, Unfilled) : rect(r) {
  const size_t n = checked_pixel_count(r) * 4;
  prefault_plane(pixels, n);
  pixels.resize(n);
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
  ctx.canvas = {0, 0, base::saturate_cast<int32_t>(static_cast<double>(document.width)),
                base::saturate_cast<int32_t>(static_cast<double>(document.height))};
  ctx.light = document.global_light;
  ctx.sample_type = document.depth;
  ctx.color_mode = document.mode;
  return ctx;
}

}  // namespace qv::compose
