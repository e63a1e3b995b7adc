#include "base/float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace qv::base {
namespace {

// std::to_chars without a precision gives the shortest digits that round-trip for the argument's own
// type, nearest the exact value among ties; the scientific form hands them over as "d.ddde±xx".
// std::to_chars' scientific form "d.ddde±xx" of a finite magnitude: the digits without the point
// go to `digits`, their count and the exponent are returned through the arguments.
template <typename F>
void scientific_digits(F magnitude, char* digits, int& count, int& exponent) {
  char buf[48];
  const char* end = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific).ptr;
  const char* p = buf;
  int n = 0;
  digits[n++] = *p++;
  if (*p == '.')
    for (++p; *p != 'e'; ++p) digits[n++] = *p;
  // p is at 'e', then a sign and at least two exponent digits.
  const bool negative = p[1] == '-';
  int e = 0;
  for (p += 2; p < end; ++p) e = e * 10 + (*p - '0');
  count = n;
  exponent = negative ? -e : e;
}

template <typename F>
ShortestDigits digits_of(F v) {
  ShortestDigits d;
  d.negative = std::signbit(v);
  int count = 0, exponent = 0;
  scientific_digits(std::fabs(v), d.digits, count, exponent);
  d.count = static_cast<uint8_t>(count);
  d.exponent = static_cast<int16_t>(exponent);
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
  // The scientific text "d.ddde±xx" goes straight into the output; the exponent form keeps it but
  // for the exponent's leading zeros, the positional forms rearrange its digits.
  const char* end = std::to_chars(out, out + (kFloatTextMax - 1), std::fabs(v), std::chars_format::scientific).ptr;
  // The exponent has two digits, or three for doubles beyond 1e±99.
  const char* epos = end - 4;
  if (*epos != 'e') --epos;
  const int n = epos - out == 1 ? 1 : static_cast<int>(epos - out) - 1;
  int e = 0;
  for (const char* q = epos + 2; q < end; ++q) e = e * 10 + (*q - '0');
  if (epos[1] == '-') e = -e;
  if (e < lo || e > hi) {
    char* q = const_cast<char*>(epos) + 2;
    return std::to_chars(q, q + 8, e < 0 ? -e : e).ptr;
  }
  // Positional forms, rearranged in place: out[0] is the first digit, out[2 .. n] the others.
  if (e < 0) {
    // "0." then -e - 1 zeros then the digits: the later digits move right first.
    for (int i = n - 2; i >= 0; --i) out[2 - e + i] = out[2 + i];
    out[1 - e] = out[0];
    for (int i = 2; i < 1 - e; ++i) out[i] = '0';
    out[0] = '0';
    out[1] = '.';
    return out + 1 - e + n;
  }
  if (e < n - 1) {
    // The point moves right past e digits.
    for (int i = 0; i < e; ++i) out[1 + i] = out[2 + i];
    out[1 + e] = '.';
    return out + n + 1;
  }
  // Integral: the digits, e - n + 1 zeros, ".0".
  for (int i = 0; i < n - 1; ++i) out[1 + i] = out[2 + i];
  for (int i = n; i <= e; ++i) out[i] = '0';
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
