// Filling a hole of a masked region with texture from the rest of it: the multi-scale patch inpainter
// (a pyramid of nearest-neighbour patch searches and weighted votes), a tiled texture fill and a search
// for one displacement to copy the whole hole from. Pixels are interleaved f32 samples, row-major; masks
// are one byte a pixel, 1 for the hole. Every result depends only on the inputs and the seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "raster/vector_level.hpp"

namespace qv::algo {

struct InpaintParams {
  size_t patch_radius = 3;       // 0 counts as 1
  size_t coarse_iterations = 8;  // at the coarsest level
  size_t min_iterations = 2;     // at least this many at a finer level
  size_t passes = 2;             // search passes per iteration
  size_t large_extent = 96;      // a finer level whose hole is wider gets one light pass
  size_t seed = 0;
};

struct InpaintHooks {
  std::function<bool()> cancelled;      // may be called from worker threads at once
  std::function<void(float)> progress;  // the calling thread only
};

enum class InpaintStatus : uint8_t { Filled, Cancelled, NoSource };
struct InpaintOutcome {
  InpaintStatus status = InpaintStatus::Filled;
  std::vector<float> pixels;  // Filled: known pixels unchanged, hole pixels filled
};

InpaintOutcome inpaint_multiscale(size_t width, size_t height, size_t channels, std::span<const float> pixels,
                                  std::span<const uint8_t> mask, const InpaintParams& params,
                                  const InpaintHooks& hooks);

// How candidate patches are compared. `Plain` sums every candidate's squared differences in order;
// `Bounded` (the default) rejects or accepts most candidates from a vector sum whose error is bounded,
// sums in order only where that bound cannot decide, and runs the bands of a level at once, each as a
// wavefront of blocks. Both give the same bits; the plain search is the reference the bounded one is
// tested against, at every vector level up to `level` (the processor's widest is used when it is
// narrower).
// `row_wait_ns` is how long a row of a band's wavefront spins waiting for the row above it before it is
// put aside, to be resumed as a task when that row gets there (0: at once, as tests use to take that
// path everywhere); it changes only the scheduling, never the bits.
enum class PatchSearch : uint8_t { Plain, Bounded };
inline constexpr int64_t kRowWaitNs = 3'000;
InpaintOutcome inpaint_multiscale(size_t width, size_t height, size_t channels, std::span<const float> pixels,
                                  std::span<const uint8_t> mask, const InpaintParams& params,
                                  const InpaintHooks& hooks, PatchSearch search, raster::VectorLevel level,
                                  int64_t row_wait_ns = kRowWaitNs);

// The filled pixels, or nothing when the inpainter found no source or was cancelled.
std::optional<std::vector<float>> content_aware_inpaint(size_t width, size_t height, size_t channels,
                                                        std::span<const float> pixels,
                                                        std::span<const uint8_t> mask,
                                                        const InpaintParams& params,
                                                        const InpaintHooks& hooks);

// The summed-area table of a mask ((width + 1) x (height + 1) sums) and the sum over a half-open box,
// clamped to the mask.
std::vector<uint32_t> mask_integral(size_t width, size_t height, std::span<const uint8_t> mask);
uint32_t mask_box_count(std::span<const uint32_t> table, size_t width, size_t height, int32_t x0, int32_t y0,
                        int32_t x1, int32_t y1);

// The mean squared difference per sample between the patches of radius r centred on (x, y) and (sx, sy),
// counting only offsets whose target pixel lies inside the image; +inf once the running sum exceeds
// (2r + 1)^2 x channels x cap after a patch row, or when nothing was counted.
float patch_distance(std::span<const float> image, size_t width, size_t height, size_t channels, int32_t r,
                     int32_t x, int32_t y, int32_t sx, int32_t sy, float cap);

// The hole's bounding box tiled with mask-free windows chosen among 48 random candidates each, blended
// half and half where windows overlap; the membrane fill when no window fits.
std::vector<float> inpaint_region(size_t width, size_t height, size_t channels, std::span<const float> pixels,
                                  std::span<const uint8_t> mask, size_t tile_size, size_t seed);

// The displacement from which the whole hole is best copied, judged on a ring of known pixels of radius
// `ring_radius` around it within `search_radius`; nothing when none keeps the grown hole box inside the
// region and free of hole pixels.
std::optional<std::pair<int32_t, int32_t>> find_proximity_offset(size_t width, size_t height, size_t channels,
                                                                 std::span<const float> pixels,
                                                                 std::span<const uint8_t> mask,
                                                                 size_t ring_radius, int32_t search_radius);

}  // namespace qv::algo
