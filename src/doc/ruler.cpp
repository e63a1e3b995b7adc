#include "doc/ruler.hpp"

#include <cmath>
#include <nlohmann/json.hpp>
#include <numbers>
#include <string>

namespace qv::doc {

namespace {

std::optional<double> finite(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// To 4 decimals, halves away from zero (std::round's rule).
std::optional<double> four_decimals(double v) {
  const double r = std::round(v * 10000.0) / 10000.0;
  return finite(r);
}

double arm_angle(PointF64 from, PointF64 to) {
  // Up the screen is positive: document y grows downwards. The rise is the negated difference, so a
  // level line drawn to the right reads -0 and one drawn to the left -180, not +0 and 180.
  return std::atan2(-(to[1] - from[1]), to[0] - from[0]) * 57.29577951308232;
}

nlohmann::json number_or_null(const std::optional<double>& v) { return v ? nlohmann::json(*v) : nlohmann::json(nullptr); }

}  // namespace

RulerReadout ruler_readout(const Ruler& ruler, const MeasurementScale& scale) {
  RulerReadout r;
  r.x = finite(ruler.start[0]);
  r.y = finite(ruler.start[1]);
  r.w = finite(ruler.end[0] - ruler.start[0]);
  r.h = finite(ruler.end[1] - ruler.start[1]);
  const double l1 = std::hypot(ruler.end[0] - ruler.start[0], ruler.end[1] - ruler.start[1]);
  r.l1 = four_decimals(l1);
  const double first = arm_angle(ruler.start, ruler.end);
  if (ruler.protractor) {
    r.protractor = true;
    const PointF64 p = *ruler.protractor;
    r.l2 = four_decimals(std::hypot(p[0] - ruler.start[0], p[1] - ruler.start[1]));
    double between = std::fabs(first - arm_angle(ruler.start, p));
    if (between > 180.0) between = 360.0 - between;
    r.angle = four_decimals(between);
  } else {
    r.angle = four_decimals(first);
  }
  if (scale.pixel_length > 0) r.length = four_decimals(l1 * scale.logical_length / scale.pixel_length);
  else r.length = r.l1;  // no scale to read by: the pixels themselves
  r.units = scale.units;
  return r;
}

nlohmann::json ruler_readout_json(const Ruler& ruler, const MeasurementScale& scale) {
  const RulerReadout r = ruler_readout(ruler, scale);
  return nlohmann::json{{"x", number_or_null(r.x)},          {"y", number_or_null(r.y)},
                        {"w", number_or_null(r.w)},          {"h", number_or_null(r.h)},
                        {"angle", number_or_null(r.angle)},  {"l1", number_or_null(r.l1)},
                        {"l2", number_or_null(r.l2)},        {"length", number_or_null(r.length)},
                        {"units", std::string(r.units)},     {"protractor", r.protractor}};
}

}  // namespace qv::doc
