// Vector units the pixel row kernels are compiled for. The release build targets any x86-64, so the
// wider levels are chosen at run time, and tests run every level the processor has against the scalar
// row of the same kernel.
#pragma once

namespace qv::raster {

enum class VectorLevel { Scalar, Avx2, Avx512 };

// The widest level this processor runs: Avx2 needs AVX2 and FMA, Avx512 the AVX-512 foundation. A
// kernel that needs more at a level (byte permutes, say) checks for it and steps down itself.
VectorLevel best_vector_level();

}  // namespace qv::raster
