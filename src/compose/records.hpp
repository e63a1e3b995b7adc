// The two records every compositor operation shares: the RgbaBuffer of composited pixels and the
// CompositeContext one composite request carries through the layer tree, with its per-request caches
// (prepared vector masks and memoised effect maps).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/memory.hpp"
#include "base/uninit_buffer.hpp"
#include "doc/effects.hpp"
#include "geom/geom.hpp"
#include "raster/pixel_format.hpp"
#include "vector/coverage.hpp"
#include "vector/path.hpp"

namespace qv::doc {
struct Document;
}

namespace qv::compose {

class PatternCache;
struct FxMaps;

// Display RGB with straight alpha, four f32 per pixel, row-major over `rect`. Pixel (x, y) is at
// index (y - y0) * width + (x - x0). A fresh buffer is transparent black; an empty rect holds no pixels
// but keeps its rect.
// The pixel values of a buffer. Their allocator leaves new values uninitialised, so a composite that
// writes every pixel on the pool does not first zero hundreds of MiB on one thread.
using PixelPlane = std::vector<float, base::UninitAllocator<float>>;

struct RgbaBuffer {
  PixelPlane pixels;
  geom::Rect rect;

  // Tag of the constructor that leaves the values to the caller.
  struct Unfilled {};

  RgbaBuffer() = default;
  // Zero-filled over `rect`. A size that cannot be represented is an internal fault.
  explicit RgbaBuffer(const geom::Rect& rect);
  // Sized for `rect` with values not yet written: the caller writes every pixel before any is read.
  RgbaBuffer(const geom::Rect& rect, Unfilled);

  int64_t width() const { return rect.width(); }
  int64_t height() const { return rect.height(); }
  size_t pixel_count() const { return pixels.size() / 4; }
  float* px(size_t j) { return pixels.data() + 4 * j; }
  const float* px(size_t j) const { return pixels.data() + 4 * j; }
};

// Large planes are faulted in on the pool before they are filled (base/memory.hpp).
using base::kPrefaultBytes;
using base::prefault_plane;

// Number of pixels of `rect`, checked so that a four-float buffer of it fits in memory limits.
size_t checked_pixel_count(const geom::Rect& rect);

// A vector mask as the compositor reads it: either a constant coverage or the flattened path, with the
// density rule (c -> 1 - (1 - c) * density) when `apply_density` is set.
using PreparedVectorMask = vector::MaskCoverageSource;

// One cache cell: filled at most once; threads that find it being filled wait for it.
struct VectorMaskCell {
  std::once_flag once;
  PreparedVectorMask mask;
};

struct VectorMaskCache {
  std::mutex mutex;
  std::unordered_map<const vector::VectorMask*, std::shared_ptr<VectorMaskCell>> cells;
};

struct FxMemo {
  std::mutex mutex;
  std::unordered_map<uint64_t, std::shared_ptr<const FxMaps>> maps;
};

// Per-request state. Borrows the document (cache keys are addresses inside that snapshot) and the
// pattern cache: neither may be dropped while the context lives, and a context serves one document only.
struct CompositeContext {
  bool exposure_gamma_set = false;
  float exposure_gamma = 1.732f;
  const PatternCache* patterns = nullptr;
  geom::Rect canvas;
  doc::GlobalLight light;
  // Shared so that the context can be moved while staying one cache for all its tiles.
  std::shared_ptr<VectorMaskCache> vector_masks = std::make_shared<VectorMaskCache>();
  std::shared_ptr<FxMemo> fx_memo = std::make_shared<FxMemo>();
  raster::SampleType sample_type = raster::SampleType::U8;
  raster::ColorMode color_mode = raster::ColorMode::Rgb;
};

CompositeContext new_composite_context(const doc::Document& document, const PatternCache* patterns);

}  // namespace qv::compose
