/*
 * Turns pointer positions into handle hits and handle values into screen points, keeping no state.
 * The bar test splits on the pointer's height first, so a pointer level with the bar itself hits
 * nothing. The snap works on offsets from the start point, and the dial handle builds on the pin's
 * centre, both reading their JSON parameters with a fallback for a missing or non-numeric entry.
 */
#include "ui/canvas/gestures/handle_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace qv::ui {

GradientBarHit gradient_bar_hit_test(std::array<float, 2> p, const CanvasRect& bar, float x0, float x1,
                                     std::span<const float> stops, std::span<const float> midpoints,
                                     std::span<const GradientBarOpacityStop> opacity) {
  const auto at = [&](float l) { return x0 + (x1 - x0) * std::clamp(l, 0.0f, 1.0f); };
  if (p[1] > bar.bottom) {
    if (p[1] >= bar.bottom + 3)
      for (size_t i = 0; i < stops.size(); ++i)
        if (std::abs(at(stops[i]) - p[0]) <= 6) return {0, i};
    for (size_t i = 0; i + 1 < stops.size(); ++i) {
      const float lo = stops[i], hi = stops[i + 1];
      // Written as a negated test so that a distance that is no number is skipped as well as a
      // pair of stops lying on each other.
      if (!(std::abs(hi - lo) > 0.001f)) continue;
      const float m = i < midpoints.size() ? midpoints[i] : 0.5f;
      if (std::abs(at(lo + (hi - lo) * m) - p[0]) <= 4) return {2, i};
    }
    return {};
  }
  if (p[1] < bar.top) {
    for (size_t i = 0; i < opacity.size(); ++i)
      if (std::abs(at(opacity[i].location) - p[0]) <= 6) return {1, i};
  }
  return {};
}

std::array<double, 2> snap_gradient_end(bool snap, std::array<double, 2> start, std::array<double, 2> end) {
  if (!snap) return end;
  const double dx = end[0] - start[0], dy = end[1] - start[1];
  const double len = std::hypot(dx, dy);
  if (!std::isfinite(len) || len < 1e-9) return end;
  const double step = 0.7853981633974483;
  // Rounding the angle in units of 45° picks the direction: an offset of (10, 8) lies at 38.7°,
  // which rounds to 45°.
  const double theta = std::round(std::atan2(dy, dx) / step) * step;
  const double c = std::cos(theta), s = std::sin(theta);
  // The length is the dot product with that direction, not the drag's own length: (10, 8) gives k
  // = 12.73 and an end offset of (9, 9).
  const double k = dx * c + dy * s;
  return {start[0] + c * k, start[1] + s * k};
}

namespace {

double number_or(const nlohmann::json& params, const char* key, double fallback) {
  // Parameters that are no object, null included, take the fallback too.
  if (!params.is_object()) return fallback;
  const auto it = params.find(key);
  return it != params.end() && it->is_number() ? it->get<double>() : fallback;
}

}  // namespace

std::array<float, 2> blur_pin_screen_centre(const CanvasMapping& view, std::array<float, 2> origin,
                                            std::array<float, 2> size, const nlohmann::json& params) {
  const double x = origin[0] + number_or(params, "centerX", 0.5) * size[0];
  const double y = origin[1] + number_or(params, "centerY", 0.5) * size[1];
  const auto s = view.doc_to_screen(x, y);
  return {static_cast<float>(s[0]), static_cast<float>(s[1])};
}

std::optional<std::array<float, 2>> blur_pin_dial_handle(std::string_view kind, const CanvasMapping& view,
                                                         std::array<float, 2> origin, std::array<float, 2> size,
                                                         const nlohmann::json& params) {
  double scale = 0;
  const char* key = nullptr;
  if (kind == "fieldBlur" || kind == "irisBlur") {
    key = "blur";
    scale = 200;
  } else if (kind == "spinBlur") {
    key = "blurAngle";
    scale = 360;
  } else {
    return std::nullopt;
  }
  const double value = number_or(params, key, 15);
  // The −90° puts zero straight above the centre, as screen y grows downwards. A "blur" of 15
  // gives 15 / 200 × 360 − 90 = −63°, about 13.6 points right of and 26.7 above the centre.
  const double theta = (value / scale * 360.0 - 90.0) * 0.017453292;
  const auto c = blur_pin_screen_centre(view, origin, size, params);
  return std::array<float, 2>{static_cast<float>(c[0] + 30.0 * std::cos(theta)), static_cast<float>(c[1] + 30.0 * std::sin(theta))};
}

}  // namespace qv::ui
