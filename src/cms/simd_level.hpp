// Vector instruction sets the block kernels of the pixel conversions are compiled for. The release build
// targets any x86-64, so the wider levels are chosen at run time; tests run each level the processor has
// against the scalar reference.
#pragma once

#include <cstdint>

namespace qv::cms {

enum class SimdLevel : uint8_t { Sse2, Avx2, Avx512 };

// The widest level this processor runs (Sse2 off x86-64 too: the kernels then use plain vectors).
SimdLevel best_simd_level();

}  // namespace qv::cms
