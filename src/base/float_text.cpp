#include "base/float_text.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

namespace qv::base {
namespace {

// The shortest digits that round-trip for the value's own type, nearest the exact value among ties
// (the digits std::to_chars gives), as an integer significand without trailing zeros and the power of
// ten of its last digit. The shortest-digits routine of the fmt library computes them from the bits
// directly, several times faster than producing and reading back a scientific text.
template <typename F>
auto decimal_of(F magnitude) {
  return fmt::detail::dragonbox::to_decimal(magnitude);
}

template <typename F>
ShortestDigits digits_of(F v) {
  ShortestDigits d;
  d.negative = std::signbit(v);
  const auto dec = decimal_of(std::fabs(v));
  const int n = static_cast<int>(std::to_chars(d.digits, d.digits + sizeof d.digits, dec.significand).ptr - d.digits);
  d.count = static_cast<uint8_t>(n);
  d.exponent = static_cast<int16_t>(dec.exponent + n - 1);
  return d;
}

constexpr auto kPow10 = [] {
  std::array<uint64_t, 20> t{};
  t[0] = 1;
  for (size_t i = 1; i < t.size(); ++i) t[i] = t[i - 1] * 10;
  return t;
}();

constexpr auto kDigitPairs = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) t[2 * i] = static_cast<char>('0' + i / 10), t[2 * i + 1] = static_cast<char>('0' + i % 10);
  return t;
}();

int digit_count(uint64_t v) {
  // floor(log10(2) * bit width) is the digit count or one short of it.
  const int t = (std::bit_width(v) * 1233) >> 12;
  return t + (v >= kPow10[static_cast<size_t>(t)]);
}

// Writes the n lowest decimal digits of v (with leading zeros) at p .. p + n, two at a time from the
// end: the digits go straight to their places in the text, none is written twice.
// Floats' significands take the narrower, cheaper division.
template <typename U>
void put_digits(char* p, U v, int n) {
  char* q = p + n;
  for (; n >= 2; n -= 2) {
    q -= 2;
    std::memcpy(q, &kDigitPairs[2 * (v % 100)], 2);
    v /= 100;
  }
  if (n) *--q = static_cast<char>('0' + v % 10);
}

template <typename F>
char* write_text(char* out, F v, int lo, int hi) {
  if (!std::isfinite(v)) {
    std::memcpy(out, "null", 4);
    return out + 4;
  }
  if (v == 0) {
    if (std::signbit(v)) *out++ = '-';
    std::memcpy(out, "0.0", 3);
    return out + 3;
  }
  if (std::signbit(v)) *out++ = '-';
  const auto dec = decimal_of(std::fabs(v));
  const auto sig = dec.significand;  // 32 bits for floats, 64 for doubles
  const int n = digit_count(sig);
  const int e = dec.exponent + n - 1;  // the first digit stands at 10^e
  if (e < lo || e > hi) {
    // "d.ddde±x": no point after a single digit, no leading zeros in the exponent.
    *out = static_cast<char>('0' + sig / kPow10[n - 1]);
    if (n > 1) {
      out[1] = '.';
      put_digits(out + 2, sig % kPow10[n - 1], n - 1);
      out += n + 1;
    } else {
      ++out;
    }
    *out++ = 'e';
    *out++ = e < 0 ? '-' : '+';
    const int x = e < 0 ? -e : e;
    const int xn = x >= 100 ? 3 : x >= 10 ? 2 : 1;
    put_digits(out, static_cast<unsigned>(x), xn);
    return out + xn;
  }
  if (e < 0) {
    // "0." then -e - 1 zeros (at most six) then the digits.
    std::memcpy(out, "0.000000", 8);
    put_digits(out + 1 - e, sig, n);
    return out + 1 - e + n;
  }
  if (e < n - 1) {
    // The point after the digit at 10^0.
    const auto scale = static_cast<decltype(sig)>(kPow10[n - 1 - e]);
    put_digits(out, sig / scale, e + 1);
    out[e + 1] = '.';
    put_digits(out + e + 2, sig % scale, n - e - 1);
    return out + n + 1;
  }
  // Integral: the digits, e - n + 1 zeros, ".0".
  put_digits(out, sig, n);
  std::memset(out + n, '0', static_cast<size_t>(e - n + 1));
  out[e + 1] = '.';
  out[e + 2] = '0';
  return out + e + 3;
}

}  // namespace

ShortestDigits shortest_digits(float v) { return digits_of(v); }
ShortestDigits shortest_digits(double v) { return digits_of(v); }

char* write_float_text(char* out, float v) { return write_text(out, v, -6, 12); }
char* write_float_text(char* out, double v) { return write_text(out, v, -5, 15); }

void append_float_text(std::string& out, float v) {
  char buf[kFloatTextMax];
  out.append(buf, write_float_text(buf, v));
}
void append_float_text(std::string& out, double v) {
  char buf[kFloatTextMax];
  out.append(buf, write_float_text(buf, v));
}

}  // namespace qv::base
