#include "base/text.hpp"

#include <charconv>
#include <cmath>

namespace qv::base {
namespace {

template <typename F>
std::string format_impl(F v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, res.ptr);
  // Keep a visible fraction on integral values; leave exponent forms alone.
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

}  // namespace

std::string format_float(double v) { return format_impl(v); }
std::string format_float(float v) { return format_impl(v); }

}  // namespace qv::base
