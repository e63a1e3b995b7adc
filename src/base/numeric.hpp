// Overflow-checked size arithmetic and saturating float-to-integer conversion. Every size derived from
// outside input goes through these before anything is allocated.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

namespace qv::base {

// Keys whose integer order is the IEEE total order of the floats: negative NaN < -inf < ... < -0 < +0 <
// ... < +inf < positive NaN. Sorting or taking minima by them never meets an unordered NaN.
constexpr int32_t total_order_key(float v) {
  const auto bits = std::bit_cast<int32_t>(v);
  return bits < 0 ? bits ^ std::numeric_limits<int32_t>::max() : bits;
}
constexpr int64_t total_order_key(double v) {
  const auto bits = std::bit_cast<int64_t>(v);
  return bits < 0 ? bits ^ std::numeric_limits<int64_t>::max() : bits;
}

// a * b, or nothing when the product does not fit in 64 bits.
constexpr std::optional<uint64_t> checked_mul(uint64_t a, uint64_t b) {
  uint64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}

constexpr std::optional<uint64_t> checked_add(uint64_t a, uint64_t b) {
  uint64_t r;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}

// Product of all factors, or nothing on overflow.
template <typename... T>
constexpr std::optional<uint64_t> checked_product(uint64_t first, T... rest) {
  std::optional<uint64_t> acc = first;
  ((acc = acc ? checked_mul(*acc, static_cast<uint64_t>(rest)) : std::nullopt), ...);
  return acc;
}

// True when [off, off + len) lies within a buffer of `size` bytes; never wraps.
constexpr bool range_within(uint64_t off, uint64_t len, uint64_t size) {
  return off <= size && len <= size - off;
}

// The largest single buffer outside input may make us allocate (bytes). Callers refuse larger
// requests with their own error instead of letting the allocation end the process.
inline constexpr uint64_t kMaxBufferBytes = uint64_t{16} << 30;

// Bytes for `count` elements of `elem` bytes, or nothing when it overflows or exceeds the limit.
constexpr std::optional<uint64_t> buffer_bytes(uint64_t count, uint64_t elem,
                                               uint64_t limit = kMaxBufferBytes) {
  auto n = checked_mul(count, elem);
  if (!n || *n > limit) return std::nullopt;
  return n;
}

// v clamped to the i32 range.
constexpr int32_t saturate_i32(int64_t v) {
  constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v < lo ? lo : (v > hi ? hi : v));
}

// a + b clamped to the i32 range. The sum is formed without wrapping for any pair of 64-bit values, so a
// far offset added to a pixel position lands on the range's edge instead of the other side.
constexpr int32_t saturating_add_i32(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r))
    return b > 0 ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
  return saturate_i32(r);
}

// The double as the nearest f32 when both are finite; nothing for NaN, infinities and magnitudes at or
// above FLT_MAX plus half an ulp, which round to an infinity. Numbers that outside input gives for f32
// fields pass through here, so an overflow is refused where it enters instead of stored as infinity.
constexpr std::optional<float> to_finite_f32(double d) {
  constexpr double kOverflow = 0x1.ffffffp127;
  if (!(d > -kOverflow && d < kOverflow)) return std::nullopt;
  return static_cast<float>(d);
}

// Float to integer that saturates at the target's range and maps NaN to `nan_value`. A plain cast of a
// NaN or out-of-range float is undefined behaviour.
template <typename Int, typename Float>
constexpr Int saturate_cast(Float v, Int nan_value = 0) {
  static_assert(std::is_integral_v<Int> && std::is_floating_point_v<Float>);
  if (std::isnan(v)) return nan_value;
  constexpr Float lo = static_cast<Float>(std::numeric_limits<Int>::min());
  // The max of a 32/64-bit integer is not exactly representable; compare against 2^bits instead.
  constexpr Float hi_excl = static_cast<Float>(std::numeric_limits<Int>::max() / 2 + 1) * Float(2);
  if (v <= lo) return std::numeric_limits<Int>::min();
  if (v >= hi_excl) return std::numeric_limits<Int>::max();
  return static_cast<Int>(v);
}

}  // namespace qv::base
