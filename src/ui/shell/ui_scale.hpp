// The interface's scale: the "uiScale" preference against the display's own pixels per point. The
// window draws every point as `zoom` times the display's pixels, so a scale of 200 doubles the bars,
// the text and the spacing alike; the font atlas is baked at the scaled size between frames so text
// stays sharp.
#pragma once

#include <array>
#include <optional>

#include "prefs/preferences.hpp"

namespace qv::ui {

// The zoom over the display's native pixels per point (`native`: missing, not finite or not above 0
// counts as 1) for the preference, given the monitor's size in physical pixels when known. "auto" is
// the native scale, but at least 2 on a monitor of at least 3840 x 2160 (either orientation).
float ui_scale_zoom(prefs::UiScale scale, std::optional<float> native,
                    std::optional<std::array<float, 2>> monitor_pixels);

}  // namespace qv::ui
