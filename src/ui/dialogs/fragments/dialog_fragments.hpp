// Small pieces that several dialogs place in their own rows: the Raw Develop dialog's Hue, Saturation
// and Luminance tabs, the brush tip editor's Angle and Roundness captions, the area around the Check
// Spelling dialog's suggestions, and a notice card's Dismiss button. None keeps state of its own: the
// values are their hosts'.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "ui/state/app_state.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

// "Hue", "Saturation" and "Luminance" as tabs in a row, the one at `shown` (0..2) selected; a click
// makes its index the shown one, so the sliders below switch in the same frame.
void camera_raw_hsl_tabs(uint64_t& shown);

// A 72 × 24 box with the muted caption "Angle:" or "Roundness:", centred vertically.
void tip_angle_label();
void tip_roundness_label();

// At least 240 × 110 points around a vertical scroll area at most 110 points tall (never under 64 × 64
// when it scrolls) that holds what `list` draws: the dialog's suggestion list.
void spelling_suggestions_area(const std::function<void()>& list);

// "×" in `glyph` colour, then "Dismiss": a click sets `dismissed` to the card's notice id.
void notice_dismiss_button(Rgba8 glyph, const Notice& notice, std::optional<uint64_t>& dismissed);
// What the cards' host does once every card is drawn: each notice with the dismissed id goes, the
// others keep their order.
void remove_dismissed_notices(std::vector<Notice>& notices, std::optional<uint64_t> dismissed);

}  // namespace qv::ui
