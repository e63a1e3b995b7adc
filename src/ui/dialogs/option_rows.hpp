// Controls bound to a key of a dialog's field map: each reads the key with a default, shows its
// control, and writes back. Combo boxes write only when the user picks an entry; checkboxes and number
// rows write their value in every frame, so a dialog's map holds their keys after its first frame.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string_view>

#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/value_entry.hpp"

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

}  // namespace qv::ui
