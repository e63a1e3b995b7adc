/*
 * Turns slider positions, arrow-key presses and numbers into each other for the value-entry
 * widgets. The slider functions go through a fraction of the range, so a range with min above max
 * works too, and NaN is caught before each clamp, which would let it through. The formatters round
 * first and then choose the shortest text.
 */
#include "ui/toolkit/value_entry.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fmt/format.h>
#include <limits>

namespace qv::ui {

float slider_fraction(float value, ValueRange range) {
  const float span = range.max - range.min;
  if (!(span != 0.0f) || !std::isfinite(span)) return 0.0f;
  const float t = (value - range.min) / span;
  return std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
}

std::optional<float> slider_value_at(float x, float left, float right, float current, ValueRange range) {
  const float width = right - left;
  // A track with no width, or with its ends swapped, reads as the start of the range.
  float t = width > 0.0f ? (x - left) / width : 0.0f;
  t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
  const float candidate = range.min + t * (range.max - range.min);
  // Written as a negated comparison so that a NaN difference also reports no change.
  if (!(std::fabs(candidate - current) > 1.1920929e-7f)) return std::nullopt;
  return candidate;
}

float stepped_slider_value(float value, ValueRange range, int steps) {
  const float lo = std::min(range.min, range.max), hi = std::max(range.min, range.max);
  if (steps == 0) return value;
  if (std::isnan(value)) value = steps > 0 ? lo : hi;
  const double step = range.key_step();
  // A thousandth of a step counts as on it: a value the field wrote as 0.3 is 0.29999998 as a float.
  const double at = static_cast<double>(value) / step;
  // With a step of 1, one press up from 2.5 floors to 2 and gives 3; one press down ceils to 3 and
  // gives 2.
  const double from = steps > 0 ? std::floor(at + 1e-3) : std::ceil(at - 1e-3);
  const double to = (from + steps) * step;
  return static_cast<float>(std::clamp(to, static_cast<double>(lo), static_cast<double>(hi)));
}

std::string format_one_decimal(double x) {
  const double r = std::round(x * 10.0) / 10.0;
  if (std::isnan(r)) return "0";  // the field never shows "nan"
  if (std::fabs(r - std::round(r)) < 1e-9) {
    const double whole = std::round(r);
    // Casting a double beyond the int64 range is undefined, so such values are pinned to its ends
    // first.
    int64_t n = 0;
    if (std::isnan(whole)) n = 0;
    else if (whole >= 9.2233720368547758e18) n = std::numeric_limits<int64_t>::max();
    else if (whole <= -9.2233720368547758e18) n = std::numeric_limits<int64_t>::min();
    else n = static_cast<int64_t>(whole);
    // The integer also loses the sign of a negative zero, so -0.04 shows no minus.
    return std::to_string(n);
  }
  return fmt::format("{:.1f}", r);
}

std::string format_two_decimals(double x) {
  std::string s = fmt::format("{:.2f}", std::round(x * 100.0) / 100.0);
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    while (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s;
}

}  // namespace qv::ui
