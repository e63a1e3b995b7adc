// One row of a dab's coverage accumulated into stroke alpha where the stroke keeps no dab colours.
// The vector form does the scalar formula's operations in its order on every lane, so every level
// gives the same bits.
#pragma once

#include <cstddef>

#include "raster/vector_level.hpp"

namespace qv::paint {

// The alpha one pixel moves to under coverage v > 0, which the caller keeps only when it is above `old`.
inline float accumulated_alpha(float old, float v, float opacity, bool wet_edges) {
  if (wet_edges) {
    const float vo = v * opacity;
    return vo == vo ? (old < vo ? vo : old) : old;  // std::max(old, vo)
  }
  return opacity > old ? old + v * (opacity - old) : old;
}

// For each of `count` pixels whose coverage v is above 0: alpha moves to alpha + v (opacity - alpha)
// when opacity is above it, or with wet edges to v x opacity when that is above it (a NaN product
// leaves it); alpha never goes down. Runs on the widest vector unit the processor has, or at most
// `level`.
void accumulate_row(float* alpha, const float* coverage, size_t count, float opacity, bool wet_edges,
                    raster::VectorLevel level = raster::VectorLevel::Avx512);
// The same one pixel at a time: the reference the vector rows are tested against.
void accumulate_row_scalar(float* alpha, const float* coverage, size_t count, float opacity, bool wet_edges);

}  // namespace qv::paint
