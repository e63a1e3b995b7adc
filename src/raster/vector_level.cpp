// The processor's vector level, read once.
#include "raster/vector_level.hpp"

namespace qv::raster {

VectorLevel best_vector_level() {
#if defined(__x86_64__)
  // The static runs the probe on the first call and keeps its answer. The widest level is tested
  // first because a processor with it can pass the narrower test too.
  static const VectorLevel level =
      __builtin_cpu_supports("avx512f")                                     ? VectorLevel::Avx512
      : __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? VectorLevel::Avx2
                                                                          : VectorLevel::Scalar;
  return level;
#else
  return VectorLevel::Scalar;
#endif
}

}  // namespace qv::raster
