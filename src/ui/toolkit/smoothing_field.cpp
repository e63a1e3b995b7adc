#include "ui/toolkit/smoothing_field.hpp"

#include <algorithm>
#include <cmath>

#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

float smoothing_display_percent(float amount) { return std::round(amount * 100.0f); }

float smoothing_from_percent(float percent) {
  if (std::isnan(percent)) return 0;
  return std::clamp(percent / 100.0f, 0.0f, 1.0f);
}

bool smoothing_percent_field(paint::Smoothing& smoothing, float width) {
  float shown = smoothing_display_percent(smoothing.amount);
  const Response r = numeric_unit_field(shown, ValueRange{0, 100}, "%", width);
  // An untouched field writes nothing, so a stored 0.105 stays until the user edits it.
  if (!r.changed) return false;
  smoothing.amount = smoothing_from_percent(shown);
  return true;
}

}  // namespace qv::ui
