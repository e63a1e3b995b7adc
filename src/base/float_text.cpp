#include "base/float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace qv::base {
namespace {

// std::to_chars without a precision gives the shortest digits that round-trip for the argument's own
// type, nearest the exact value among ties; the scientific form hands them over as "d.ddde±xx".
template <typename F>
ShortestDigits digits_of(F v) {
  ShortestDigits d;
  d.negative = std::signbit(v);
  char buf[48];
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  const char* p = buf;
  for (; p < res.ptr && *p != 'e'; ++p)
    if (*p != '.') d.digits[d.count++] = *p;
  int e = 0;
  std::from_chars(p + 1 + (p[1] == '+'), res.ptr, e);
  d.exponent = static_cast<int16_t>(e);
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
  const ShortestDigits d = shortest_digits(v);
  const int n = d.count, e = d.exponent;
  if (d.negative) *out++ = '-';
  if (e < lo || e > hi) {
    *out++ = d.digits[0];
    if (n > 1) {
      *out++ = '.';
      std::memcpy(out, d.digits + 1, n - 1);
      out += n - 1;
    }
    *out++ = 'e';
    *out++ = e < 0 ? '-' : '+';
    return std::to_chars(out, out + 8, e < 0 ? -e : e).ptr;
  }
  if (e < 0) {
    *out++ = '0';
    *out++ = '.';
    std::memset(out, '0', -e - 1);
    out += -e - 1;
    std::memcpy(out, d.digits, n);
    return out + n;
  }
  if (e < n - 1) {
    std::memcpy(out, d.digits, e + 1);
    out += e + 1;
    *out++ = '.';
    std::memcpy(out, d.digits + e + 1, n - e - 1);
    return out + (n - e - 1);
  }
  std::memcpy(out, d.digits, n);
  out += n;
  std::memset(out, '0', e - n + 1);
  out += e - n + 1;
  std::memcpy(out, ".0", 2);
  return out + 2;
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
