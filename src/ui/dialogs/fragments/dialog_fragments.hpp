// Small pieces that several dialogs place in their own rows: the Raw Develop dialog's Hue, Saturation
// and Luminance tabs, the brush tip editor's Angle and Roundness captions, the area around the Check
// Spelling dialog's suggestions, and a notice card's Dismiss button. None keeps state of its own: the
// values are their hosts'.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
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

// How the generic prompt dialog was answered.
enum class PromptAnswer : uint8_t { Confirmed, Cancelled };
// The confirm button's English label: "Delete" for a "deleteWorkspace" prompt, "Replace" for a
// "replaceFile" one (the file browser's question before a Save writes over a file), "OK" for any other.
std::string_view prompt_confirm_label(std::string_view kind);
// The prompt's buttons from the right end of the row: the confirm button (primary), then "Cancel",
// each at least 70 points wide; a click sets the outcome. The button of `ring` has the keys: it is
// drawn with the focus ring.
void prompt_confirm_buttons(std::string_view kind, std::optional<PromptAnswer>& outcome,
                            std::optional<PromptAnswer> ring = std::nullopt);

// The numeric field at the right end of a filter parameter's row, placed next in `row` (right to left):
// 74 points wide over the value within the parameter's range, the unit after the number. Its response
// tells the dialog that the value changed.
Response filter_param_field(RightToLeftRow& row, float& value, float min, float max, std::string_view unit,
                            std::string_view salt);

// "×" in `glyph` colour, then "Dismiss": a click sets `dismissed` to the card's notice id.
void notice_dismiss_button(Rgba8 glyph, const Notice& notice, std::optional<uint64_t>& dismissed);
// What the cards' host does once every card is drawn: each notice with the dismissed id goes, the
// others keep their order.
void remove_dismissed_notices(std::vector<Notice>& notices, std::optional<uint64_t> dismissed);

}  // namespace qv::ui
