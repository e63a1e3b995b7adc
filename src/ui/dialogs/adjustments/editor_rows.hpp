// The pieces the kind editors share: reading numbers and flags from a parameter object, writing them
// back, the temporary state under ids derived from the editor's, the row that tells when an edit
// finished, the channel selector and the two-colour bar.
#pragma once

#include <imgui.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "ui/dialogs/adjustments/adjust_editor.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui::adjust_rows {

// A number only when the key holds a JSON number; anything else the fallback.
float number_or(const nlohmann::json& object, std::string_view key, float fallback);
// A flag only when the key holds a JSON boolean.
bool flag_or(const nlohmann::json& object, std::string_view key, bool fallback);
// Halves away from zero; hundredths, or whole numbers, in 32-bit arithmetic.
inline float round_to(float v, float step) { return std::round(v / step) * step; }
// The value as a floating-point JSON number, null when it is not finite.
nlohmann::json json_number(float v);

// The toolkit's temporary state key of `part` of editor `editor`.
ImGuiID state_key(uint64_t editor, std::string_view part);

// Whether an edit finished this frame for a control that is `active` now and changed its value or
// not: a change without the control held, or the frame it is let go. Remembers the activity under `key`.
bool edit_finished(ImGuiID key, bool active, bool changed);

// The histogram table at `index`: zeros past the end or without a histogram.
std::span<const uint32_t, 256> histogram_table(const AdjustEditorContext& context, size_t index);

// "Channel:" and a combo box 110 points wide over the table's labels; the chosen index is kept under
// the editor's id (an index no longer valid reads as 0).
size_t indexed_choice_row(std::string_view caption, std::span<const AdjustChannelEntry> table, uint64_t editor);

// A bar filled from `from` to `to`, left to right or bottom to top.
void gradient_rect_mesh(ImDrawList* painter, RectF rect, Rgba8 from, Rgba8 to, bool vertical);

// The colour a channel's histogram and gradients are drawn in: white (or the text colour for graphs)
// for the composite, "black" and "lightness"; else the channel's own.
Rgba8 channel_display_colour(std::string_view key);

// The palette's dark flag.
bool dark_palette();

// One slider row over `value` under the salt of the editor's `part`: changed when the user moved it
// this frame, commit when that edit finished (see `edit_finished`).
AdjustEditResult slider_edit(std::string_view label, float& value, ValueRange range, std::string_view unit,
                             std::span<const Rgba8> stops, uint64_t editor, std::string_view part);

// Four numbers from the array under `key`: each element that is a number, else the default at its place.
std::array<float, 4> json_get_f32x4_or(const nlohmann::json& object, std::string_view key,
                                       const std::array<float, 4>& defaults);
// An array of the values rounded to whole numbers, each a floating-point number (null when not finite).
nlohmann::json whole_numbers(std::span<const float> values);
// "#rrggbb" in lower case, each component clamped to 0..1.
std::string hex_rgb(const std::array<float, 3>& rgb);
// The toolkit's colour button with its picker over an opaque colour, shown as bytes; greyed and taking
// no click unless `enabled`. True when the user picked another colour, stored as the bytes / 255.
bool rgb_color_button(std::array<float, 3>& rgb, uint64_t editor, std::string_view part, bool enabled = true);

// A total as the Channel Mixer shows it: whole, with its sign, then "%" ("+100%", "-20%", "+0%").
std::string signed_percent_text(float v);

AdjustEditResult levels_editor(nlohmann::json& params, const AdjustEditorContext& context);
AdjustEditResult curves_editor(nlohmann::json& params, const AdjustEditorContext& context);
AdjustEditResult gradient_map_editor(nlohmann::json& params, const AdjustEditorContext& context);
AdjustEditResult black_white_editor(nlohmann::json& params, const AdjustEditorContext& context);
AdjustEditResult photo_filter_editor(nlohmann::json& params, const AdjustEditorContext& context);
AdjustEditResult color_balance_editor(nlohmann::json& params, const AdjustEditorContext& context);
AdjustEditResult channel_mixer_editor(nlohmann::json& params, const AdjustEditorContext& context);
AdjustEditResult hue_saturation_editor(nlohmann::json& params, const AdjustEditorContext& context);
AdjustEditResult selective_color_editor(nlohmann::json& params, const AdjustEditorContext& context);
AdjustEditResult lut_looks_panel(nlohmann::json& params, const AdjustEditorContext& context);

}  // namespace qv::ui::adjust_rows

namespace qv::ui {

// The Hue/Saturation hue bar's pieces. The default limits of colour range 1..6 (Reds .. Magentas):
// 45° and 15° either side of its centre, 60° apart from 0°.
std::array<float, 4> hue_range_defaults(int range);
// The limits after handle 0..3 is dragged to hue `t` (0..360): the angle equal to t nearest the old
// lower limit (handle 0) or at or above r0 (the others), kept between its neighbours; limits that have
// crossed leave the handle where it was.
std::array<float, 4> drag_hue_limit(std::array<float, 4> limits, int handle, float t);
// "315° / 345°  ·  15° \ 45°": each limit taken into 0..360 and shown whole.
std::string hue_range_readout(const std::array<float, 4>& limits);
// The 37 colours of the upper spectrum (every 10°, sRGB-encoded) and those of the lower one: the hue
// circle at 10° steps through the parameters' Hue/Saturation (its defaults when they do not read).
std::array<Rgba8, 37> hue_bar_input_colours();
std::array<Rgba8, 37> hue_bar_output_colours(const nlohmann::json& params);

// The Color Lookup look a layer's table is: "none" without one, the built-in look whose label is its
// name exactly, else "custom".
std::string lut_current_look(const AdjustEditorContext::LookupTable& table);

}  // namespace qv::ui
