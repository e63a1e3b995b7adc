// Normal painting of a stroke's alpha over decoded pixels, the blend nearly every brush stroke uses:
// no dual brush, texture, dab colours, dissolve or erasing. The vector form does the scalar formula's
// operations in its order on every lane, so every level gives the same bits.
#pragma once

#include <cstddef>

#include "raster/vector_level.hpp"

namespace qv::paint {

struct NormalPaint {
  const float* paint = nullptr;  // the brush colour as the pixels' samples, its alpha last
  size_t channels = 0;           // colour channels; a pixel holds them and then its alpha
  float opacity = 1;
  bool lock = false;  // transparency locked: alpha kept, pixels without alpha left alone
};

// Each of `count` pixels at `px` whose stroke alpha a is above 0 takes the paint by
// e = min(1, a x opacity x selection) (selection 1 where `sel` is null) when e is above 0:
// k = e x paint alpha, m = alpha x (1 - k) + k, colours (c x alpha x (1 - k) + paint x k) / m where m is
// above 0, alpha m unless locked. Runs on the widest vector unit the processor has, or at most `level`.
void paint_normal_row(const NormalPaint& paint, const float* alpha, const float* sel, float* px, size_t count,
                      raster::VectorLevel level = raster::VectorLevel::Avx512);
// The same one pixel at a time: the reference the vector rows are tested against.
void paint_normal_row_scalar(const NormalPaint& paint, const float* alpha, const float* sel, float* px,
                             size_t count);

}  // namespace qv::paint
