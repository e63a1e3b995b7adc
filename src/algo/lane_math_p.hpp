// Element-wise loops over long float rows that the blur and sharpen kernels spend their time in,
// written with explicit vectors (the release build's cost model leaves runtime-length loops scalar)
// and picked once per process for AVX2 where the CPU has it. Every lane does exactly the scalar
// operations in the scalar order, without fused multiply-adds, so results never depend on the path.
#pragma once

#include <cstddef>

namespace qv::algo::detail {

// d[i] += w * s[i] for i < n.
void lanes_axpy(float* d, const float* s, float w, size_t n);
// d[i] += s[i] for i < n.
void lanes_add(float* d, const float* s, size_t n);
// One step of a running box mean over n lanes: out[i] = sum[i] * f, then sum[i] += add[i] - sub[i].
void lanes_box_step(float* out, float* sum, const float* add, const float* sub, float f, size_t n);

}  // namespace qv::algo::detail
