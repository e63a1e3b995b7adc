/*
 * Turns the scale preference into a zoom over the display's native pixels per point.
 */
#include "ui/shell/ui_scale.hpp"

#include <algorithm>
#include <cmath>

namespace qv::ui {

float ui_scale_zoom(prefs::UiScale scale, std::optional<float> native, std::optional<std::array<float, 2>> monitor_pixels) {
  const float n = native && std::isfinite(*native) && *native > 0 ? *native : 1.0f;
  float target = n;
  switch (scale) {
    case prefs::UiScale::Scale100: target = 1.0f; break;
    case prefs::UiScale::Scale200: target = 2.0f; break;
    case prefs::UiScale::Auto:
      if (monitor_pixels) {
        const auto [w, h] = *monitor_pixels;
        if (std::isfinite(w) && std::isfinite(h) && std::max(w, h) >= 3840 && std::min(w, h) >= 2160)
          target = std::max(n, 2.0f);
      }
      break;
  }
  // Native is divided out because the zoom multiplies it: Scale200 over a native 1.5 returns about
  // 1.33, Auto over a native 3 returns 1.
  return target / n;
}

}  // namespace qv::ui
