// The rows the Brush Settings pages are stacked from: percent, whole-number and logarithmic size
// sliders, the "Control:" row under each jitter with its "Fade steps" field, the jitter block, the two
// blend mode rows, the flip rows and the notes. Each edits the frame's copy of the brush in place and
// sends nothing; the rules by which a shown value becomes a stored one are plain functions so the tests
// check them without a window. Rows note their places for control clients as "qv-brush-row:{label}"
// (sliders; their fields add "-field"), "qv-brush-check:{label}" (checkboxes) and "qv-{salt}" (boxes).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "paint/brush_settings.hpp"
#include "ui/toolkit/value_entry.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

// What drives a jitter, in list order; the brush stores it by its name.
enum class DynamicControl : uint8_t { Off, Fade, PenPressure, PenTilt, StylusWheel, Rotation, InitialDirection, Direction };
struct DynamicControlEntry {
  DynamicControl value;
  std::string_view label, name;
};
std::span<const DynamicControlEntry> dynamic_control_table();
// The control a stored name stands for; none for a name the table lacks.
std::optional<DynamicControl> dynamic_control_value(std::string_view name);
// How many entries of the table the control box lists: all eight where directions are allowed or the
// control already is Initial Direction or Direction (so it stays shown and selectable), else Off to
// Rotation.
size_t dynamic_control_list_length(std::string_view control, bool directional);
// A typed fade step count: to the nearest whole number within 1…9999; no number keeps `current`.
uint32_t stored_fade_steps(float entered, uint32_t current);

// A percent slider's shown value: round(stored × 100); no number shows 0.
float percent_shown(float stored);
// The value a changed percent slider stores: round(shown) / 100 within lo…hi.
float percent_stored(float shown, float lo, float hi);
// A whole-number slider's stored value: round(shown) within lo…hi.
float whole_stored(float shown, float lo, float hi);
// "Contrast": the stored −1…1 shown as −50…100 (negative values count 50 a unit, the others 100).
float contrast_shown(float stored);
float contrast_stored(float shown);
// "Tilt X" and "Tilt Y": degrees −90…90 shown as −100…100 %.
float tilt_shown(float degrees);
float tilt_stored(float shown);

// The ten blend modes of the texture and the dual brush by their stored names ("multiply" …
// "height"), as the mode box shows them; none for a name the table lacks.
std::optional<size_t> brush_mode_index(std::string_view mode);

// A slider row over a fraction shown as a percentage: `shown` percent from `shown_lo` to `shown_hi`,
// stored within `lo`…`hi`; `stops` paint the track. True when it changed.
bool percent_slider_row(std::string_view label, float& stored, float shown_lo, float shown_hi, float lo, float hi,
                        std::span<const Rgba8> stops = {});
// A slider row over a whole number within `range`, with `unit`; stores round(value) clamped.
bool int_slider_row(std::string_view label, float& value, ValueRange range, std::string_view unit);
// The same over an unsigned count.
bool int_slider_row(std::string_view label, uint32_t& value, ValueRange range, std::string_view unit);
// "Control:", the control box (130 points) keyed by `salt`, and for Fade the 56-point "Fade steps"
// field; 2 points of space after the row.
void dynamics_control_row(std::string_view salt, paint::Dynamic& dynamic, bool directional);
// The percent slider over the jitter, the control row, the minimum's slider when `minimum_label` is
// given (noted as "qv-brush-row:{label}/{minimum label}"), then 6 points of space.
void jitter_block(std::string_view salt, std::string_view label, paint::Dynamic& dynamic,
                  std::optional<std::string_view> minimum_label, bool directional);
// The box of the ten blend modes, `width` points wide; a pick stores the mode's name.
bool brush_mode_combo(std::string_view salt, std::string& mode, float width);
// "Mode:" with the dual brush's box (120 points), 8 points, "Flip".
void dual_brush_mode_row(std::string& mode, bool& flip);
// "Mode:" with the texture's box (130 points).
void texture_mode_row(std::string& mode);
// "Flip X Jitter" and "Flip Y Jitter" in one row, 8 points apart.
void flip_jitter_row(bool& flip_x, bool& flip_y);
// "Flip X" and "Flip Y" in one row, 8 points apart.
void tip_flip_row(bool& flip_x, bool& flip_y);
// A checkbox with the translated label, noted as "qv-brush-check:{label}", with an optional hover text.
bool brush_checkbox(std::string_view label, bool& value, std::string_view hover = {});
// The Size row (label, field, "Restore original size" for a sampled tip) over the slider on the
// logarithm of the size, then 4 points of space.
void log_size_row(float& size, float maximum, std::optional<float> sampled, std::string_view salt);

}  // namespace qv::ui
