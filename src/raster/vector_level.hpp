// Vector units the pixel row kernels are compiled for. The release build targets any x86-64, so the
// wider levels are chosen at run time, and tests run every level the processor has against the scalar
// row of the same kernel.
#pragma once

// For loops over long rows that should run in the baseline vector unit: gcc's cheapest cost model at
// -O2 leaves a loop scalar when it needs a remainder loop. The operations stay the scalar ones (no
// contraction), so the values do not change.
#if defined(__GNUC__) && !defined(__clang__)
#define QV_VECTORIZE_LOOPS __attribute__((optimize("tree-vectorize", "vect-cost-model=dynamic")))
#else
#define QV_VECTORIZE_LOOPS
#endif

namespace qv::raster {

enum class VectorLevel { Scalar, Avx2, Avx512 };

// The widest level this processor runs: Avx2 needs AVX2 and FMA, Avx512 the AVX-512 foundation. A
// kernel that needs more at a level (byte permutes, say) checks for it and steps down itself.
VectorLevel best_vector_level();

}  // namespace qv::raster
