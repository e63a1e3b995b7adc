// One row of the plain round dab's coverage: the soft or hard round tip without aliasing, noise,
// wet edges, projection, per-tip texture or a sampled tip, the shape nearly every brush stroke stamps.
// The vector form does the scalar formula's operations in its order on every lane, so every level
// gives the same bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/vector_level.hpp"

namespace qv::paint {

struct RoundRow {
  float x0 = 0;  // dx of the row's first pixel (its centre's offset from the dab centre)
  float y = 0;   // the row's y, upward from the dab centre
  float cos = 1, sin = 0, roundness = 1;
  float outer = 0, core = 0, inv_falloff = 0;  // b + 0.5, the hard core, 1 / (b - core) or 0
  float flow = 1;
};

// Pixels lo..hi-1 of `row`: with dx = x0 + i, u = (dx cos + y sin) roundness, v = y cos - dx sin and
// q = sqrt(u^2 + v^2), the edge min(max(outer - q, 0), 1) times 1 - smoothstep of
// z = min(max((q - core) inv_falloff, 0), 1), times the flow. Runs on the widest vector unit the
// processor has, or at most `level`.
void shade_round_row(const RoundRow& r, float* row, int64_t lo, int64_t hi,
                     raster::VectorLevel level = raster::VectorLevel::Avx512);
// The same one pixel at a time: the reference the vector rows are tested against.
void shade_round_row_scalar(const RoundRow& r, float* row, int64_t lo, int64_t hi);

}  // namespace qv::paint
