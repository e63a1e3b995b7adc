// Controls bound to a key of a dialog's field map: each reads the key with a default, shows its
// control, and writes back. Combo boxes write only when the user picks an entry; checkboxes and number
// rows write their value in every frame, so a dialog's map holds their keys after its first frame.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/value_entry.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

// The box `salt`, `width` points wide, over `choices`, showing `key` read as text (the first entry's id
// when missing or not a text; "—" for a text outside the table). A pick writes its id as text.
// True when the user picked an entry.
bool param_combo(std::string_view salt, nlohmann::json& fields, std::string_view key,
                 std::span<const StaticChoice> choices, float width);
// A checkbox with the translated label over `key` read as a bool (`fallback` when missing or of another
// type); the bool is written back every frame.
bool param_checkbox(nlohmann::json& fields, std::string_view key, std::string_view label, bool fallback);
// The translated label and a field 64 points wide over `key`'s number (`fallback` when missing, not a
// number or not finite), kept within `range`; the value is written back every frame as a floating-point
// number rounded to `decimals` places (whole numbers unless asked), null when not finite.
void param_number_row(nlohmann::json& fields, std::string_view key, std::string_view label, ValueRange range,
                      std::string_view unit, double fallback, int decimals = 0);
// `value` rounded to `decimals` places (0 to 6).
double rounded_to(double value, int decimals);

// The rows of a Layer Style page, each over one key of the page's parameter object: the translated
// label in `label_colour` on the left, the control after it on the same row. The combo boxes' ids
// include the page key, so two instances of one effect never share an open list; each box is noted
// for the control port under "qv-" and its id text.
//
// A swatch of the colour under `key` ("#rrggbb", every leading "#" skipped, an unreadable pair 0,
// black for anything but a text); true when it was clicked, and the caller opens the Color Picker,
// whose OK stores the colour back as "#rrggbb". Noted under "qv-fx-color:{key}".
bool layer_style_color_row(std::string_view label, Rgba8 label_colour, const nlohmann::json& params,
                           std::string_view key);
// A box 150 wide ("fx-blend-{page}") over the 27 blend modes from "Normal" to "Luminosity"; the value
// is the key's text ("Normal" when missing); a pick stores the mode's name.
void layer_style_blend_row(std::string_view label, Rgba8 label_colour, nlohmann::json& params, std::string_view key,
                           std::string_view page);
// A box 150 wide ("fx-{page}-{key}") over `options` (stored value, English label); the value is the
// key's text, else the first option's; a pick stores the option's value.
void layer_style_choice_row(std::string_view label, Rgba8 label_colour, nlohmann::json& params, std::string_view key,
                            std::span<const StaticChoice> options, std::string_view page);
// A box 180 wide ("fx-{page}-{key}") over the patterns (id, name); the value is the key's non-empty
// text, else the first pattern's id, else ""; a pick stores the pattern's id.
void layer_style_pattern_row(std::string_view label, Rgba8 label_colour, nlohmann::json& params, std::string_view key,
                             std::span<const TextChoice> patterns, std::string_view page);
// "Blend If" in `label_colour` and a box ("fx-blendif-channel") over the channels (index, name); a
// pick sets `current`.
void blend_if_channel_row(Rgba8 label_colour, std::span<const std::pair<uint64_t, std::string>> channels,
                          uint64_t& current);

// The (pattern id, pattern name) pairs of a dialog's "patternList": each element that is an array whose
// first two elements are texts; anything else is skipped (nothing for a value that is no array).
std::vector<TextChoice> pattern_list_entries(const nlohmann::json& list);

}  // namespace qv::ui
