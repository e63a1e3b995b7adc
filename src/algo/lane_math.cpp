// The vector loops of lane_math_p.hpp: one generic body, compiled for the baseline ISA and for AVX2.
#include <cstring>

#include "algo/lane_math_p.hpp"

// The vector helpers below are always inlined into their callers, so the vector ABI of a
// non-inlined call never arises.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace qv::algo::detail {

namespace {

template <int N>
struct Vec {
  typedef float type __attribute__((vector_size(N * sizeof(float))));
};

template <class V>
[[gnu::always_inline]] inline V load(const float* p) {
  V v;
  std::memcpy(&v, p, sizeof(V));
  return v;
}

template <class V>
[[gnu::always_inline]] inline void store(float* p, V v) {
  std::memcpy(p, &v, sizeof(V));
}

template <int N>
[[gnu::always_inline]] inline void axpy_body(float* d, const float* s, float w, size_t n) {
  using V = typename Vec<N>::type;
  size_t i = 0;
  for (; i + 2 * N <= n; i += 2 * N) {
    V a = load<V>(d + i), b = load<V>(d + i + N);
    a += w * load<V>(s + i);
    b += w * load<V>(s + i + N);
    store(d + i, a);
    store(d + i + N, b);
  }
  for (; i < n; ++i) d[i] += w * s[i];
}

template <int N>
[[gnu::always_inline]] inline void add_body(float* d, const float* s, size_t n) {
  using V = typename Vec<N>::type;
  size_t i = 0;
  for (; i + N <= n; i += N) store(d + i, load<V>(d + i) + load<V>(s + i));
  for (; i < n; ++i) d[i] += s[i];
}

template <int N>
[[gnu::always_inline]] inline void box_step_body(float* out, float* sum, const float* add, const float* sub,
                                                 float f, size_t n) {
  using V = typename Vec<N>::type;
  size_t i = 0;
  for (; i + N <= n; i += N) {
    const V s = load<V>(sum + i);
    store(out + i, s * f);
    store(sum + i, s + (load<V>(add + i) - load<V>(sub + i)));
  }
  for (; i < n; ++i) {
    out[i] = sum[i] * f;
    sum[i] += add[i] - sub[i];
  }
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void axpy_avx2(float* d, const float* s, float w, size_t n) {
  axpy_body<8>(d, s, w, n);
}
[[gnu::target("avx2")]] void add_avx2(float* d, const float* s, size_t n) {
  add_body<8>(d, s, n);
}
[[gnu::target("avx2")]] void box_step_avx2(float* out, float* sum, const float* add, const float* sub,
                                           float f, size_t n) {
  box_step_body<8>(out, sum, add, sub, f, n);
}
bool have_avx2() {
  static const bool yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return yes;
}
#endif

}  // namespace

void lanes_axpy(float* d, const float* s, float w, size_t n) {
#if defined(__x86_64__)
  if (have_avx2()) return axpy_avx2(d, s, w, n);
#endif
  axpy_body<4>(d, s, w, n);
}

void lanes_add(float* d, const float* s, size_t n) {
#if defined(__x86_64__)
  if (have_avx2()) return add_avx2(d, s, n);
#endif
  add_body<4>(d, s, n);
}

void lanes_box_step(float* out, float* sum, const float* add, const float* sub, float f, size_t n) {
#if defined(__x86_64__)
  if (have_avx2()) return box_step_avx2(out, sum, add, sub, f, n);
#endif
  box_step_body<4>(out, sum, add, sub, f, n);
}

}  // namespace qv::algo::detail
