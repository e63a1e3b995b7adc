#include "base/float_text.hpp"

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
  char digits[24];
  const int n = static_cast<int>(std::to_chars(digits, digits + sizeof digits, dec.significand).ptr - digits);
  const int e = dec.exponent + n - 1;  // the first digit stands at 10^e
  if (e < lo || e > hi) {
    // "d.ddde±x": no point after a single digit, no leading zeros in the exponent.
    *out++ = digits[0];
    if (n > 1) {
      *out++ = '.';
      std::memcpy(out, digits + 1, static_cast<size_t>(n - 1));
      out += n - 1;
    }
    *out++ = 'e';
    *out++ = e < 0 ? '-' : '+';
    return std::to_chars(out, out + 8, e < 0 ? -e : e).ptr;
  }
  if (e < 0) {
    // "0." then -e - 1 zeros then the digits.
    *out++ = '0';
    *out++ = '.';
    std::memset(out, '0', static_cast<size_t>(-e - 1));
    out += -e - 1;
    std::memcpy(out, digits, static_cast<size_t>(n));
    return out + n;
  }
  if (e < n - 1) {
    // The point after the digit at 10^0.
    std::memcpy(out, digits, static_cast<size_t>(e + 1));
    out[e + 1] = '.';
    std::memcpy(out + e + 2, digits + e + 1, static_cast<size_t>(n - e - 1));
    return out + n + 1;
  }
  // Integral: the digits, e - n + 1 zeros, ".0".
  std::memcpy(out, digits, static_cast<size_t>(n));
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
