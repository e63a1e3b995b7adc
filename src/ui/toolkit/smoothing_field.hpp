// The options bar's "Smoothing" field: the brush's smoothing amount (a fraction) shown as a whole
// percentage, written back as a fraction only when the user edits it.
#pragma once

#include "paint/brush_settings.hpp"

namespace qv::ui {

// round(amount × 100), halves away from zero.
float smoothing_display_percent(float amount);
// percent / 100 held within 0 … 1 (a value that is no number counts as 0).
float smoothing_from_percent(float percent);
// The field, `width` wide and 24 high; true when the user changed the amount.
bool smoothing_percent_field(paint::Smoothing& smoothing, float width);

}  // namespace qv::ui
