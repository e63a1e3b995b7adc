// Generic vectors of N lanes for the block kernels. A kernel body is a template on N, always inlined
// into one function per level (target attributes), so each level gets its own code from one body and
// every lane does the scalar reference's operations in the same order. Include only in kernel sources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cms/simd_level.hpp"

// The vector helpers are always inlined, so no call passes a vector by value across an ABI boundary
// (gcc and clang both warn of one).
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#define QV_CMS_INLINE [[gnu::always_inline]] inline

namespace qv::cms::simd {

template <int N>
struct Lanes {
  typedef float F __attribute__((vector_size(N * sizeof(float))));
  typedef int32_t I __attribute__((vector_size(N * sizeof(int32_t))));
  typedef double D __attribute__((vector_size(N * sizeof(double))));
  typedef int64_t L __attribute__((vector_size(N * sizeof(int64_t))));
};

template <class V, class T>
QV_CMS_INLINE V load(const T* p) {
  V v;
  std::memcpy(&v, p, sizeof(V));
  return v;
}

template <class V, class T>
QV_CMS_INLINE void store(T* p, V v) {
  std::memcpy(p, &v, sizeof(V));
}

template <class V, class T>
QV_CMS_INLINE V splat(T x) {
  return V{} + x;
}

// Lanes of `a` where the mask is set, else of `b`.
template <class M, class V>
QV_CMS_INLINE V select(M mask, V a, V b) {
  return mask ? a : b;
}

}  // namespace qv::cms::simd
